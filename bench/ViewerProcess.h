// The program as a process, for benchmarks that watch it as its user does: build/bin/tessaly
// started on an Xvfb display of its own with the SDL presenter and the null sound device, read
// back through the X server's own pixels and driven with synthetic X input (XTest).
#pragma once

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Where the main dialog's parts sit on the 1920x1080 screen: the dialog opens at the top left.
// The viewer's screen is set to the display's size, so that the presenter shows it pixel for
// pixel wherever it runs.
struct Box {
    int x, y, w, h;
};
// The boxes are read every 2 ms while a moment is awaited, so they are kept small: reading the
// screen goes through the same X server the viewer draws to.
constexpr Box kFirstRow = {660, 474, 280, 12};  // the Continuous list's first row
// A column through the centred splash beside the dialog: the bare root window once the splash
// is gone (the dialog shows only after it).
constexpr Box kSplashAside = {1100, 390, 1, 300};
constexpr Box kFront = {320, 120, 1, 340};         // a column down the front video window
constexpr int kFirstRowX = 732, kFirstRowY = 480;  // a point of the first row's text
constexpr int kCloseX = 934, kCloseY = 13;         // the dialog's close button

inline double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The median of a benchmark's runs; NaN (a figure not measured) when there are none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prints the median of a figure's runs against its goal, each run beside it.
inline void FigureOfRuns(SecondsReporter& reporter, const std::string& what,
                         const std::vector<double>& values, Unit unit, Limit goal)
{
    std::string runs;
    for (double v : values) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.0f", runs.empty() ? "" : " ", v * unit.scale);
        runs += one;
    }
    reporter.Figure(what + ", median (runs: " + runs + ")", Median(values), unit, goal);
}

inline bool OnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((std::filesystem::path(folder) / tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A child process of the benchmark: killed with the benchmark if that dies first, and ended
// (then reaped) by its destructor if it still runs.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& log, int keepFd = -1)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            if (keepFd >= 0)
                fcntl(keepFd, F_SETFD, 0);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (out >= 0)
            close(out);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // Waits up to `seconds` for the process to end by itself.
    bool WaitEnd(double seconds)
    {
        const auto start = Clock::now();
        while (Running() && Since(start) < seconds)
            SleepSeconds(0.02);
        return !Running();
    }
    void Stop()
    {
        if (!Running())
            return;
        kill(m_pid, SIGTERM);
        if (!WaitEnd(3)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

// CPU seconds (user and system, every thread) a running process has used so far.
inline double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return NAN;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

inline double ResidentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return NAN;
}

// An Xvfb display of its own, read and driven through Xlib and the X test extension.
class Display {
public:
    // Empty on success, else why the display cannot be had.
    std::string Open(const std::filesystem::path& work)
    {
        m_xtest = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_xtest)
            return "the X test extension's library (libXtst.so.6) is missing";
        m_motion = reinterpret_cast<FakeMotion>(dlsym(m_xtest, "XTestFakeMotionEvent"));
        m_button = reinterpret_cast<FakeButton>(dlsym(m_xtest, "XTestFakeButtonEvent"));
        if (!m_motion || !m_button)
            return "libXtst.so.6 lacks XTestFakeMotionEvent or XTestFakeButtonEvent";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe for Xvfb";
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1920x1080x24", "-nolisten", "tcp", "-br"},
            Environment({}), (work / "xvfb.log").string(), fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        const auto start = Clock::now();
        while (Since(start) < 20 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return "Xvfb gave no display number";
        m_name = ":" + number;
        m_display = XOpenDisplay(m_name.c_str());
        if (!m_display)
            return "cannot open the display " + m_name;
        return {};
    }
    ~Display()
    {
        if (m_display)
            XCloseDisplay(m_display);
        m_server.reset();
        if (m_xtest)
            dlclose(m_xtest);
    }

    const std::string& Name() const { return m_name; }

    // The current environment without any display of the desktop, plus `extra`.
    static std::vector<std::string> Environment(const std::vector<std::string>& extra)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
                continue;
            bool replaced = false;
            for (const std::string& x : extra)
                replaced = replaced ||
                           entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // The pixels of a box of the screen as 0xRRGGBB, row by row.
    std::vector<uint32_t> Read(const Box& box)
    {
        std::vector<uint32_t> pixels;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), box.x, box.y,
                                  unsigned(box.w), unsigned(box.h), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.reserve(size_t(box.w) * size_t(box.h));
        for (int y = 0; y < box.h; ++y)
            for (int x = 0; x < box.w; ++x)
                pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    void Move(int x, int y)
    {
        m_motion(m_display, DefaultScreen(m_display), x, y, 0);
        XSync(m_display, False);
    }
    void Button(bool press)
    {
        m_button(m_display, 1, press ? True : False, 0);
        XSync(m_display, False);
    }
    // A click where the pointer is, the presenter having seen the pointer arrive there first.
    void ClickAt(int x, int y)
    {
        Move(x - 3, y - 3);
        SleepSeconds(0.2);
        Move(x, y);
        SleepSeconds(0.3);
        Button(true);
        Button(false);
    }

private:
    typedef int (*FakeMotion)(::Display*, int, int, int, unsigned long);
    typedef int (*FakeButton)(::Display*, unsigned int, int, unsigned long);

    std::unique_ptr<Child> m_server;
    ::Display* m_display = nullptr;
    std::string m_name;
    void* m_xtest = nullptr;
    FakeMotion m_motion = nullptr;
    FakeButton m_button = nullptr;
};

inline size_t DistinctColours(const std::vector<uint32_t>& pixels)
{
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// The share of pixels that differ clearly between two reads of one box.
inline double ChangedShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.empty() || a.size() != b.size())
        return 1;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
        changed += d > 30;
    }
    return double(changed) / double(a.size());
}

// Polls `ready` every 2 ms or so; the seconds from `start` to the first true, or NAN
// when `timeout` seconds pass first or `alive` turns false.
inline double Until(Clock::time_point start, double timeout, const std::function<bool()>& ready,
                    const std::function<bool()>& alive)
{
    while (Since(start) < timeout) {
        if (ready())
            return Since(start);
        if (!alive())
            return NAN;
        SleepSeconds(0.002);
    }
    return NAN;
}

// Waits until the process uses less than 5 % of one core over half a second (the start-up's
// work, the parsing thread's included, done), at most `timeout` seconds.
inline bool WaitIdle(pid_t pid, double timeout)
{
    const auto start = Clock::now();
    double cpu = CpuSeconds(pid);
    while (Since(start) < timeout) {
        SleepSeconds(0.5);
        const double now = CpuSeconds(pid);
        if (now - cpu < 0.025)
            return true;
        cpu = now;
    }
    return false;
}

// A card of 100 recordings: 50 one-minute 1080p front/rear pairs in the continuous folder, hard
// links to one pair, beside a real card's settings files.
inline std::filesystem::path HundredRecordingCard()
{
    return CardOfPairs("process-startup-card", 50);
}

// The viewer as a process on a display of its own, started on a card and watched until its list
// shows. Usable when `skip` is empty.
class ViewerOnDisplay {
public:
    std::string skip;  // why the viewer cannot be run, empty when it can
    Display display;
    std::filesystem::path
        work;  // the benchmark's folder under the benchmark inputs: logs, registries
    int runs = 0;

    // `name` names the work folder and the viewer's session; `tools` must be on the PATH
    // besides Xvfb.
    ViewerOnDisplay(const std::string& name, const std::vector<const char*>& tools = {})
        : m_session(name)
    {
        work = BuildDir() / "bench-inputs" / name;
        std::filesystem::create_directories(work);
        std::vector<const char*> needed{"Xvfb"};
        needed.insert(needed.end(), tools.begin(), tools.end());
        for (const char* tool : needed)
            if (!OnPath(tool)) {
                skip = std::string(tool) + " is not installed";
                return;
            }
        if (!std::filesystem::exists(BuildDir() / "bin" / "tessaly")) {
            skip = "the program build/bin/tessaly is not built";
            return;
        }
        skip = display.Open(work);
    }

    // The viewer on `card`, with a fresh registry and a session of its own.
    std::unique_ptr<Child> StartViewer(const std::filesystem::path& card)
    {
        const std::filesystem::path home = work / ("home-" + std::to_string(++runs));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        const std::vector<std::string> env = Display::Environment({
            "DISPLAY=" + display.Name(),
            "PLATFORM_PRESENTER=sdl",
            "PLATFORM_SCREEN=1920x1080",
            "PLATFORM_AUDIO=null",
            "PLATFORM_HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + home.string(),
            "PLATFORM_REMOVABLE_DRIVES=" + card.string(),
            "PLATFORM_SESSION=" + m_session + "-" + std::to_string(getpid()),
        });
        return std::make_unique<Child>(
            std::vector<std::string>{(BuildDir() / "bin" / "tessaly").string()}, env,
            (work / "viewer.log").string());
    }

    // Starts the viewer on `card` and waits until its first recording is listed: `*listed` is
    // the time from the start, NaN when nothing was listed within `timeout` seconds.
    std::unique_ptr<Child> StartUntilListed(const std::filesystem::path& card, double* listed,
                                            double timeout = 20)
    {
        const auto start = Clock::now();
        auto viewer = StartViewer(card);
        Child* child = viewer.get();
        *listed = Until(
            start, timeout, [this] { return Listed(); }, [child] { return child->Running(); });
        return viewer;
    }

    // One run of a benchmark: the viewer started on `card` and listed, *listed (the run's
    // time) seconds from its start. Null, the benchmark marked as failed, when the viewer cannot
    // be run here or listed nothing within `timeout` seconds.
    std::unique_ptr<Child> StartRun(benchmark::State& state, const std::filesystem::path& card,
                                    double* listed, double timeout = 20)
    {
        if (!skip.empty()) {
            state.SkipWithError(("skipped: " + skip).c_str());
            return nullptr;
        }
        auto viewer = StartUntilListed(card, listed, timeout);
        if (std::isnan(*listed)) {
            state.SkipWithError("the viewer showed no listed card in time");
            return nullptr;
        }
        state.SetIterationTime(*listed);
        return viewer;
    }

    // Double-clicks the list's first row and waits for the front window's first picture (a
    // column of many colours that differs from what it showed before). The seconds from the
    // second press, when the list gets the double click; NaN when no picture came within 5 s of
    // three double clicks. *retried counts the double clicks that were given again.
    double DoubleClickFirstRow(Child& viewer, int* retried)
    {
        const std::vector<uint32_t> before = display.Read(kFront);
        auto picture = [&] {
            const std::vector<uint32_t> now = display.Read(kFront);
            return ChangedShare(before, now) > 0.5 && DistinctColours(now) > 16;
        };
        auto alive = [&] { return viewer.Running(); };
        double shown = NAN;
        for (int attempt = 0; attempt < 3 && std::isnan(shown); ++attempt) {
            if (attempt)
                ++*retried;
            display.ClickAt(kFirstRowX, kFirstRowY);
            SleepSeconds(0.08);
            const auto second = Clock::now();
            display.Button(true);
            display.Button(false);
            shown = Until(second, 5, picture, alive);
        }
        return shown;
    }

    // The splash is gone and the list's first row carries text: the dialog is shown with the
    // card listed.
    bool Listed()
    {
        return DistinctColours(display.Read(kFirstRow)) > 6 &&
               DistinctColours(display.Read(kSplashAside)) == 1;
    }

    // Closes the viewer with its close button, else ends it. *ended, when asked for: the seconds
    // from the click to the process's end, NaN when it did not end within 10 s.
    void Close(std::unique_ptr<Child>& viewer, double* ended = nullptr)
    {
        if (ended)
            *ended = NAN;
        if (viewer->Running()) {
            display.ClickAt(kCloseX, kCloseY);
            const auto click = Clock::now();
            if (!viewer->WaitEnd(10))
                std::fprintf(stderr, "the viewer did not end after its close button\n");
            else if (ended)
                *ended = Since(click);
        }
        viewer.reset();
        display.Move(1900, 1070);  // out of the way of the next run
    }

private:
    std::string m_session;
};

// The main of a program that benchmarks the viewer as a process: runs the benchmarks, says why
// the viewer was not measured when it could not be run (`world` gives the program's viewer),
// then `report` prints the figures. Returns the program's exit status (SecondsReporter::Finish).
inline int RunViewerBenchmarks(int argc, char** argv,
                               const std::function<ViewerOnDisplay&()>& world,
                               const std::function<void(SecondsReporter&)>& report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!world().skip.empty())
        std::printf("the viewer as a process was not measured: %s\n", world().skip.c_str());
    report(reporter);
    benchmark::Shutdown();
    return reporter.Finish();
}

}  // namespace bench
