#include "Clock.h"

#include <cstdlib>
#include <fstream>

#ifdef __linux__
#include <time.h>
#endif

namespace {

#ifdef __linux__
std::string ReadBootId()
{
    // The kernel's; or, where /proc shows processes only (ProcSubset=pid),
    // the one systemd hands the service (%b). The same id either way, once
    // without its dashes.
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    if (id.empty()) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here sets the environment
        const char* given = std::getenv("VORLANE_BOOT_ID");
        id = given != nullptr ? given : "";
    }
    std::erase(id, '-');
    return id;
}
#endif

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
    [[nodiscard]] BootInstant SinceBoot() const override
    {
#ifdef __linux__
        static const std::string boot = ReadBootId();
        timespec now{};
        if (!boot.empty() && ::clock_gettime(CLOCK_BOOTTIME, &now) == 0)
            return {boot, std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000};
#endif
        // Without a boot's id, no age is counted on it: the wall clock is all
        // there is.
        return {};
    }
};

} // namespace

const Clock& Clock::System()
{
    static const SystemClock clock;
    return clock;
}
