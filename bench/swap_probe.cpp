// An LD_PRELOAD shim that times a GL program from the outside: it wraps glXSwapBuffers and
// writes, once, the time from process start to the first swap, the median interval between
// swaps and the peak resident memory.
//
// Environment:
//   SWAP_PROBE_OUT     file to write the report to (default: standard error)
//   SWAP_PROBE_FRAMES  write the report at this swap (default: only at exit)
//   SWAP_PROBE_SKIP    intervals before this swap are left out of the median (default 50)
//   SWAP_PROBE_TRACE   when set, also one line per swap: wall and CPU milliseconds since the last
#include <GL/glx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using SwapFn = void (*)(Display*, GLXDrawable);

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of every thread of the process: less disturbed by other load than the wall clock.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Minor page faults so far: fresh memory touched, which is dear on some virtual machines.
double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

double bootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// How long ago, in seconds, the kernel started this process (to 1 / USER_HZ): field 22 of
// /proc/self/stat, counted on the boot clock. The command name (field 2) may hold spaces,
// so the fields are counted from its closing parenthesis.
double secondsSinceProcessStart() {
    FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1.0;
    char line[4096] = {};
    const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    const char* field = std::strrchr(line, ')');
    if (!field)
        return -1.0;
    // After ')' comes field 3; starttime is field 22.
    for (int i = 3; i <= 22 && field; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return -1.0;
    const double ticks = std::strtod(field + 1, nullptr);
    return bootSeconds() - ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long statusKb(const char* key) {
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

long envLong(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

struct Probe {
    std::mutex lock;
    double loadedAt = monotonicSeconds();
    // Process age when the shim was loaded: start-up before main() (exec, dynamic linking).
    double ageAtLoad = secondsSinceProcessStart();
    double ageAtFirstSwap = -1.0;
    std::vector<double> swapTimes;
    std::vector<double> cpuTimes;
    std::vector<double> faultCounts;
    long reportAt = envLong("SWAP_PROBE_FRAMES", 0);
    long skip = envLong("SWAP_PROBE_SKIP", 50);
    bool reported = false;

    void report();
};

// Constructed when the library loads, before the program's own main().
Probe probe;

double median(std::vector<double> values) {
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) * 0.5;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void Probe::report() {
    if (reported)
        return;
    reported = true;
    std::vector<double> intervals, cpuIntervals, faultIntervals;
    for (std::size_t i = static_cast<std::size_t>(std::max(skip, 1L)); i < swapTimes.size(); ++i) {
        intervals.push_back((swapTimes[i] - swapTimes[i - 1]) * 1e3);
        cpuIntervals.push_back((cpuTimes[i] - cpuTimes[i - 1]) * 1e3);
        faultIntervals.push_back(faultCounts[i] - faultCounts[i - 1]);
    }

    FILE* out = stderr;
    const char* path = std::getenv("SWAP_PROBE_OUT");
    if (path && *path) {
        // Written whole to a side file, then renamed, so a reader never sees half a report.
        const std::string partial = std::string(path) + ".part";
        out = std::fopen(partial.c_str(), "w");
        if (!out)
            return;
    }
    const double firstSinceLoad = swapTimes.empty() ? -1.0 : swapTimes.front() - loadedAt;
    std::fprintf(out, "first_swap_s=%.4f\n", ageAtFirstSwap);
    std::fprintf(out, "first_swap_since_load_s=%.4f\n", firstSinceLoad);
    std::fprintf(out, "age_at_load_s=%.4f\n", ageAtLoad);
    std::fprintf(out, "cpu_at_first_swap_s=%.4f\n", cpuTimes.empty() ? -1.0 : cpuTimes.front());
    std::fprintf(out, "swaps=%zu\n", swapTimes.size());
    std::fprintf(out, "intervals=%zu\n", intervals.size());
    std::fprintf(out, "median_interval_ms=%.3f\n", median(intervals));
    std::fprintf(out, "p10_interval_ms=%.3f\n", percentile(intervals, 0.10));
    std::fprintf(out, "p90_interval_ms=%.3f\n", percentile(intervals, 0.90));
    std::fprintf(out, "median_cpu_per_frame_ms=%.3f\n", median(cpuIntervals));
    std::fprintf(out, "median_faults_per_frame=%.0f\n", median(faultIntervals));
    std::fprintf(out, "vmhwm_kb=%ld\n", statusKb("VmHWM"));
    std::fprintf(out, "vmrss_kb=%ld\n", statusKb("VmRSS"));
    if (std::getenv("SWAP_PROBE_TRACE")) {
        for (std::size_t i = 1; i < swapTimes.size(); ++i)
            std::fprintf(out, "swap %zu wall_ms=%.3f cpu_ms=%.3f\n", i + 1,
                         (swapTimes[i] - swapTimes[i - 1]) * 1e3,
                         (cpuTimes[i] - cpuTimes[i - 1]) * 1e3);
    }
    if (out != stderr) {
        std::fclose(out);
        const std::string partial = std::string(path) + ".part";
        std::rename(partial.c_str(), path);
    }
}

__attribute__((destructor)) void reportAtExit() {
    std::lock_guard<std::mutex> guard(probe.lock);
    probe.report();
}

} // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (real)
        real(display, drawable);
    const double now = monotonicSeconds();
    const double cpu = processCpuSeconds();
    const double faults = minorFaults();
    std::lock_guard<std::mutex> guard(probe.lock);
    if (probe.swapTimes.empty())
        probe.ageAtFirstSwap = secondsSinceProcessStart();
    probe.swapTimes.push_back(now);
    probe.cpuTimes.push_back(cpu);
    probe.faultCounts.push_back(faults);
    if (probe.reportAt > 0 && static_cast<long>(probe.swapTimes.size()) == probe.reportAt)
        probe.report();
}
