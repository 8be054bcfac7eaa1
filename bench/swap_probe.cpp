// An LD_PRELOAD shim that times a GL program from the outside: it wraps glXSwapBuffers and
// writes, once, the time from process start to the first swap, the median interval between
// swaps and the peak resident memory.
//
// Environment:
//   SWAP_PROBE_OUT     file to write the report to (default: standard error)
//   SWAP_PROBE_FRAMES  write the report at this swap (default: only at exit)
//   SWAP_PROBE_SKIP    intervals before this swap are left out of the median (default 50)
//   SWAP_PROBE_TRACE   when set, also one line per swap: wall and CPU milliseconds since the last
#include "process_stats.h"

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

using procstats::minorFaults;
using procstats::monotonicSeconds;
using procstats::processCpuSeconds;
using procstats::secondsSinceProcessStart;
using procstats::statusKb;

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
