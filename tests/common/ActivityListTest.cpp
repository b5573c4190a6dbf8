#include "ActivityList.h"

#include <gtest/gtest.h>

namespace {

// A cycle of n lines, then its end.
void Cycle(CycleGroups& groups, int n)
{
    for (int i = 0; i < n; ++i)
        groups.Added();
    groups.CycleEnded();
}

TEST(CycleGroups, TheOldestCyclesGoWholeOnceTheCapIsPassed)
{
    CycleGroups groups;
    Cycle(groups, 17);
    Cycle(groups, 20);
    EXPECT_EQ(groups.LinesToDrop(40), 0);
    Cycle(groups, 17); // 54 lines
    EXPECT_EQ(groups.LinesToDrop(40), 17);
    // A cycle still being listed is never cut, even past the cap.
    for (int i = 0; i < 30; ++i)
        groups.Added();
    EXPECT_EQ(groups.LinesToDrop(40), 37);
    EXPECT_EQ(groups.LinesToDrop(10), 0);
    groups.Clear();
    Cycle(groups, 17);
    EXPECT_EQ(groups.LinesToDrop(16), 17);
}

} // namespace
