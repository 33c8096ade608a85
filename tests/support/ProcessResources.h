#pragma once

// What this process holds, read from /proc: for checks that closing things
// gives everything back.

#include <dirent.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

namespace torvex::test {

inline size_t directoryEntries(const char* directory) {
    size_t count = 0;
    if (DIR* d = opendir(directory)) {
        while (const dirent* entry = readdir(d)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(d);
    }
    return count;
}

inline size_t threadCount() { return directoryEntries("/proc/self/task"); }

// Less the descriptor of the listing itself.
inline size_t openFileCount() { return directoryEntries("/proc/self/fd") - 1; }

// A field of /proc/self/status in KiB, such as "RssAnon:"; -1 when absent.
inline long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    }
    return -1;
}

}  // namespace torvex::test
