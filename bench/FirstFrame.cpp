// Times a program's start-up from the outside, with nothing loaded into it: starts the command,
// watches the middle of the screen (where a centred window shows its middle) and reports when
// the command's window was mapped and when its first frame, which is black for the game and its
// floor, reached the screen.
//
// Usage: first-frame [--memory-after SECONDS] COMMAND [ARG...]
//   prints   window_s, first_frame_s (from the start of the command) and cpu_s (its CPU time
//            when the frame was seen), then ends the command
//   --memory-after SECONDS   prints only vmhwm_mib, the command's peak resident memory that
//            many seconds after its first frame
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int sampleSide = 64;
constexpr double giveUpSeconds = 120.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of a process, from fields 14 and 15 of /proc/PID/stat.
double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The command name (field 2) may hold spaces; count fields after its closing parenthesis.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double peakResidentMib(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1.0;
}

bool middleIsBlack(Display* display, Window root, int width, int height) {
    XImage* image = XGetImage(display, root, (width - sampleSide) / 2, (height - sampleSide) / 2,
                              sampleSide, sampleSide, AllPlanes, ZPixmap);
    if (!image) {
        return false;
    }
    bool black = true;
    for (int y = 0; y < sampleSide && black; ++y) {
        for (int x = 0; x < sampleSide && black; ++x) {
            black = (XGetPixel(image, x, y) & 0xffffff) == 0;
        }
    }
    XDestroyImage(image);
    return black;
}

void endCommand(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    double memoryAfter = -1.0;
    if (argc > 2 && std::strcmp(argv[1], "--memory-after") == 0) {
        memoryAfter = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: first-frame [--memory-after SECONDS] COMMAND [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first-frame: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    // A white background, so the area a window has not drawn yet is never taken for its frame.
    XSetWindowBackground(display, root, WhitePixel(display, screen));
    XClearWindow(display, root);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    if (middleIsBlack(display, root, width, height)) {
        std::fprintf(stderr, "first-frame: the middle of the screen is black already\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "first-frame: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }
    double mapped = -1.0;
    double shown = -1.0;
    while (shown < 0.0) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && mapped < 0.0) {
                mapped = secondsSince(start);
            }
        }
        if (middleIsBlack(display, root, width, height)) {
            shown = secondsSince(start);
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "first-frame: %s ended before showing a frame\n", argv[first]);
            return 1;
        }
        if (secondsSince(start) > giveUpSeconds) {
            std::fprintf(stderr, "first-frame: no frame from %s\n", argv[first]);
            endCommand(pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double cpu = cpuSeconds(pid);
    if (memoryAfter < 0.0) {
        std::printf("window_s %.4f\nfirst_frame_s %.4f\ncpu_s %.3f\n", mapped, shown, cpu);
        endCommand(pid);
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(memoryAfter));
    const double peak = peakResidentMib(pid);
    endCommand(pid);
    if (peak < 0.0) {
        std::fprintf(stderr, "first-frame: %s ended before its memory was read\n", argv[first]);
        return 1;
    }
    std::printf("vmhwm_mib %.1f\n", peak);
    return 0;
}
