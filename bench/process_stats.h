#pragma once

// Clocks and counters of the running process, shared by the floor programs and the swap probe
// (which is preloaded into the game, so this header pulls in nothing but libc).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace procstats {

inline double clockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double monotonicSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

// CPU time of every thread of the process: less disturbed by other load than the wall clock.
inline double processCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Minor page faults so far: fresh memory touched, which is dear on some virtual machines.
inline double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// How long ago, in seconds, the kernel started this process (to 1 / USER_HZ): field 22 of
// /proc/self/stat, counted on the boot clock. The command name (field 2) may hold spaces,
// so the fields are counted from its closing parenthesis.
inline double secondsSinceProcessStart() {
    FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1.0;
    char line[4096] = {};
    const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    const char* field = std::strrchr(line, ')');
    // After ')' comes field 3; starttime is field 22.
    for (int i = 3; i <= 22 && field; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return -1.0;
    const double ticks = std::strtod(field + 1, nullptr);
    return clockSeconds(CLOCK_BOOTTIME) - ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/self/status in kB ("VmHWM" is the peak resident set).
inline long statusKb(const char* key) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            value = std::strtol(line + keyLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

} // namespace procstats
