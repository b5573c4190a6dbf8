#include "SteadyReading.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

struct Answer {
    double celsius;
    std::uint8_t signByte = 0;
};

struct Sequence {
    const char* what;
    std::vector<Answer> answers;
    std::optional<double> steady; // the newest steady value after them
};

void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.what; }

class SteadySequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(SteadySequences, OnlyTwoAgreeingWellFormedAnswersInARowCount)
{
    const Sequence& sequence = GetParam();
    SteadyReading steady;
    auto at = std::chrono::steady_clock::time_point{} + 1h;
    for (const Answer& answer : sequence.answers) {
        steady.Answered({answer.celsius, at, {}, answer.signByte});
        at += 1s;
    }
    if (!sequence.steady) {
        EXPECT_FALSE(steady.Newest()) << steady.Newest()->celsius;
        return;
    }
    ASSERT_TRUE(steady.Newest());
    EXPECT_EQ(steady.Newest()->celsius, *sequence.steady);
}

INSTANTIATE_TEST_SUITE_P(
    Line, SteadySequences,
    ::testing::Values(Sequence{"one answer is not enough", {{21.5}}, {}},
                      Sequence{"two agreeing answers: the newer", {{21.5}, {22.0}}, 22.0},
                      Sequence{"one degree apart still agree", {{21.5}, {22.5}}, 22.5},
                      Sequence{"more than a degree apart", {{21.5}, {23.0}}, {}},
                      Sequence{"a jump is not steady until it repeats", {{21.5}, {22.0}, {40.0}}, 22.0},
                      Sequence{"a repeated jump is", {{21.5}, {22.0}, {40.0}, {40.5}}, 40.5},
                      // -44.5 decoded from a sign byte of 0x37: noise, and it
                      // breaks the pair around it.
                      Sequence{"a sign byte other than 0 or 1", {{-44.5, 0x37}, {-44.5, 0x37}}, {}},
                      Sequence{"noise between agreeing values", {{21.5}, {-44.5, 0x37}, {21.5}}, {}},
                      Sequence{"negative words are well formed", {{-10.5, 0x01}, {-10.0, 0x01}}, -10.0},
                      Sequence{"outside the device's range", {{-100.0, 0x01}, {-100.0, 0x01}}, {}},
                      Sequence{
                          "noise never hides the last steady value", {{4.0}, {4.5}, {99.0, 0x02}}, 4.5}));

TEST(SteadyReading, NewestWithinAgesAndForgetStartsAfresh)
{
    SteadyReading steady;
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    steady.Answered({5.0, start, {}, 0});
    steady.Answered({5.5, start + 1s, {}, 0});
    EXPECT_TRUE(steady.NewestWithin(10s, start + 11s));
    EXPECT_FALSE(steady.NewestWithin(10s, start + 12s));
    steady.Forget();
    EXPECT_FALSE(steady.Newest());
    EXPECT_FALSE(steady.Last());
    // The answer before Forget() has no say in what follows.
    steady.Answered({5.5, start + 3s, {}, 0});
    EXPECT_FALSE(steady.Newest());
    EXPECT_EQ(steady.Last()->celsius, 5.5);
}

} // namespace
