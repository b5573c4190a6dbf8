#include "Clock.h"

namespace {

class SystemClock final : public Clock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point Wall() const override
    {
        return std::chrono::system_clock::now();
    }
    [[nodiscard]] std::chrono::steady_clock::time_point Steady() const override
    {
        return std::chrono::steady_clock::now();
    }
};

} // namespace

const Clock& Clock::System()
{
    static const SystemClock clock;
    return clock;
}
