#pragma once

// Makes SQLite's default file system one that counts every write, sync and
// truncation and ends the process on the chosen one, as a crash would: the
// files keep what was written before it, nothing after. Nothing is ended
// for crashAt 0; IoCount() tells how many there were.
void InstallCrashingVfs(long crashAt);
[[nodiscard]] long IoCount();
