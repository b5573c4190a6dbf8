/*
 * Looks up what the process keeps for each journal path, in one map that drops its least recently
 * used entry when a ninth path comes in.
 */
#include "JournalFileState.h"

#include <QFile>

#include <algorithm>
#include <map>

namespace {

// A few journals a process writes to.
constexpr std::size_t kKeptFiles = 8;

} // namespace

FileMark FileMark::At(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? Of(status) : FileMark{};
}

JournalFileState& JournalFileState::Of(const QString& path)
{
    static std::map<QString, JournalFileState> states;
    static std::uint64_t uses = 0;
    auto [found, made] = states.try_emplace(path);
    found->second.lastUse = ++uses;
    // The entry just made has the highest lastUse, so it is not the one erased, and std::map keeps
    // the reference to it valid.
    if (made && states.size() > kKeptFiles) {
        const auto oldest = std::min_element(states.begin(), states.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        states.erase(oldest);
    }
    return found->second;
}

std::mutex& JournalFilesLock()
{
    static std::mutex lock;
    return lock;
}
