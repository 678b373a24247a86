// What a viewer sees of the system renderers playing a 1080p30 front/rear pair (60 seconds at
// the camera's bit rate) through the dual source filter, two H.264 decoders and two windowless
// video renderers painting into a 960x540 and a 320x180 window, the sound on the null device.
//
// Every picture painted is taken with its lateness at paint time: the graph's clock's stream
// time when it was painted less the picture's start time (the renderers' presentations). The
// source divides the pictures' times by the play rate and the stream time runs in real time, so
// at 4x too the lateness is in real time; a frame interval is 1/30 s of the recording, 1/120 s
// of stream time at 4x. At 1x the graph's clock is the sound's clock (the sound renderer's, fed
// by a null device that takes the sound at the pace of the monotonic clock and catches up at once
// after a hold-up, as a sound card plays on), so the lateness is the offset between picture and
// sound.
//
// Each run measures a span of stream time: from the end of its warm-up (when the renderers'
// statistics are reset) to the capture of what they painted (at 4x, to the recording's end).
// Each window is expected to paint every picture of the recording due in the span that it could
// still paint on time before the span ends; a recording that ends inside the span leaves the
// run unmeasured. Counted as bench/PaintCounting.h says (tests/bench checks it), both windows
// together:
//   - pictures painted on time (no later than one frame interval at 1x; no later than one 60 Hz
//     refresh, 16.7 ms, at 4x), as a share of the pictures due ("of N" is that count); painted
//     late; skipped, or lost: due in the span and never painted, whether the decoder or the
//     renderer left them out;
//   - the offset between picture and sound, |lateness|: median, 99th percentile and worst (at 4x
//     the lateness itself);
//   - the longest freeze: the longest time a window's picture stood unchanged, from the span's
//     start to its first new picture, between two new pictures, and from its last new picture to
//     the span's end (a window that stops painting freezes to the end), on the graph's clock
//     (which runs in real time; the table's clock_vs_wall_ms shows how far it wandered from the
//     monotonic clock during the run), in frame intervals at 1x and in milliseconds at 4x;
//   - the still share: the share of the windows' span during which their picture had stood
//     still for longer than 100 ms, and the pictures painted on time a second;
//   - the machine's own hold-ups: a thread of this program that sleeps 1 ms in a loop during the
//     whole run (on the processors the slow run leaves to the machine), and how often it woke
//     more than one frame interval (33.3 ms) late, a minute, but for the run's own disturbances.
//
// The runs and their goals:
//   - 1x, quiet and beside four busy loops (processes that keep four processors busy at normal
//     priority), 20 s from 1 s in: at least 99 % of the pictures on time, offset p99 at most
//     45 ms and worst under 100 ms, and, quiet, no freeze longer than 3 frame intervals beyond
//     the machine's longest hold-up in that run (a 134 ms hold-up of the whole machine once froze
//     a quiet run 4.3 intervals, which no player can help);
//     against ffplay, offset p99 at most ffplay's, and the share of the pictures on time at
//     least ffplay's less a hundredth (ffplay's share over ours at most 1.01). Both players
//     lose next to no picture there, so that a ratio of the pictures missed (0 against 1) would
//     be chance; it is printed without a goal;
//   - 1x, a hold-up of a second, 4.5 s into the playback (midway between two of the pair's key
//     frames, a second apart, so that whether the key frame due as the hold-up ends is in time is
//     no toss-up), measured for 10 s from 1 s in: every thread of the player's process stopped
//     as SIGSTOP and SIGCONT of the process do. ffplay's processes get exactly that; this
//     program gets it from a child process that stops and continues it (HoldThisProcess), so
//     the decoders, renderers, sound device and clock of ours stop wherever they are, as
//     ffplay's do, and the monotonic clock runs on. Goals: the longest freeze at most 1.25 s,
//     and pictures lost at most those the two windows show in 1.25 s (75);
//   - 1x, a storm: 32 busy loops on every processor for 0.5 s, 4.5 s into the playback, measured
//     for 10 s from 1 s in: the longest freeze at most 0.75 s and pictures lost at most those
//     of 0.75 s (45);
//   - 1x on a recording whose key frames are at 0, 1, 2 and 18 s (written once by ffmpeg, 20 s
//     with sound, the same file as front and rear), a hold-up of a second at 0.8 s, measured
//     from 0.5 s to 19 s: the longest freeze at most the hold-up plus a second, 2 s, and
//     pictures lost at most those of 2 s (120);
//     ffplay's freeze and pictures lost are printed beside ours in these three runs, without a
//     ratio: under a hold-up both freezes are the hold-up itself, so that their ratio is chance,
//     and under the storm each swings by a factor of two or three from run to run;
//   - 4x, sound muted, quiet and beside four busy loops: lateness p99 at most 16.7 ms, and, quiet,
//     no freeze of 100 ms or more; the share of the pictures painted is printed without a goal;
//   - a machine too slow for the recording: every thread of this program on one processor,
//     sharing it with eight busy loops on that same processor, where neither player decodes the
//     pair in real time. The goals there are on figures that hold from run to run, each against
//     ffplay's in the same run: the pictures on time a second (ffplay's at most ours; over six
//     runs on a loaded machine ffplay's were 0.18 to 0.47 of ours; a starved ffplay may show
//     nothing after its first picture) and the offset p99 (ours at most ffplay's; 0.36 to 0.76
//     of it). The still share and the longest freeze are printed beside ffplay's without a
//     goal: the still share's ratio ran from 0.4 to 0.94, and the longest freeze, a single gap
//     of one window, swings from some 12 to 290 frame intervals between two runs of the same
//     code, so that a ratio of two of them is chance.
// The absolute goals hold on a machine that held the sleeping thread up past one frame interval
// at most once a minute over the runs that add no load of their own (each run's own rate is
// printed too); on a machine that
// held it up more often they are printed without a goal, beside the hold-ups, one line
// ("ABSOLUTE GOALS WAIVED: ...") says so, and the ratios to ffplay remain the goals.
//
// Beside ffplay: each 1x run also plays the front and the rear file in two ffplay processes at
// the windows' sizes, in the same run, under the same load and disturbance (and, slow, pinned to
// the same processor with the same busy loops), with SDL's dummy video and audio drivers and
// -stats. A library preloaded into ffplay (ffplay_playback_record.c) records each new picture's
// present and each status line on the monotonic clock, and plays ffplay's sound on a stand-in
// device paced by the monotonic clock as our null device is (SDL's dummy driver runs about 1 %
// fast). From that record, over a span as long as ours from its warm-up after ffplay's first
// picture (the disturbance comes as long after the later of the two first pictures as ours
// comes into our stream):
//   - the offset: ffplay's "A-V" (its sound clock less its video clock, which it sets to the
//     picture's time when it takes the picture from its queue, so the picture's lateness then on
//     the sound's clock) plus the time ffplay then took to draw and present it (from its clear
//     of the window to its present), so the lateness when it appeared, as ours is taken after
//     the paint; each picture gets the first status line printed after it and before the next
//     picture (ffplay prints at most every 30 ms, so some pictures get none). ffplay leaves
//     a drift under 40 ms between picture and sound alone, so its offset settles where its start
//     put it, different in every run;
//   - skipped: the pictures due in a span of that length less those presented in it; late:
//     pictures whose offset passed one frame interval, scaled from the pictures with a status
//     line to all pictures painted;
//   - the longest freeze and the still share: from the new pictures' presents, as ours.
// ffplay plays a second longer than the span; a starved one, which decodes every picture even
// those it drops and so plays slower than the recording, is ended two seconds after its span,
// its record covering the span by then.
// At 1x quiet and beside busy loops, our offset p99 against ffplay's (ffplay's taken as at least
// 1 ms, the resolution of its "A-V"), and our skipped plus late pictures against ffplay's (each
// count plus one, so that a run without any compares): goal at most 1.
//
// Also measured, at 1x quiet: CPU seconds per played second against the two ffplay processes
// (ours over the span, less the thread that measures hold-ups; ffplay's over all it played), as a
// ratio (goal at most 1.0); and SetPositions while playing to the first picture of the new position
// in both windows (goal: median under 100 ms). The program runs its benchmarks in a child process,
// so that a hold-up of it is no job stopped at the terminal it was started from. All the runs
// take about five minutes. Run it with PLATFORM_PRESENTER=headless (set here when missing).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PaintCounting.h"
#include "RecordingInputs.h"
#include "RendererStats.h"
#include "SecondsReporter.h"
#include "filters/dualsource/KVMP4DualSourceInfo.h"
#include "filters/h264decode/KVH264.h"
#include "platform/dshow/streams.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"

namespace {

constexpr LONGLONG kUnits = 10000000;
constexpr int kWidths[2] = {960, 320};
constexpr int kHeights[2] = {540, 180};
constexpr double kFramesPerSecond = 30;
constexpr double kFrameInterval = 1 / kFramesPerSecond;  // seconds of the recording
constexpr double kRefresh = 1 / 60.0;                    // one refresh of a 60 Hz screen
constexpr int kBusyLoops = 4;
// A 1x run: its pictures are measured from one second after the start, for 20 seconds.
constexpr int kWarmUpSeconds = 1;
constexpr int kMeasuredSeconds = 20;
// The machine too slow for the recording: busy loops sharing the one processor the players get.
// With six the pair starts to lose pictures in either player on a 2.6 GHz processor; with eight
// neither can decode it in real time.
constexpr int kSlowBusyLoops = 8;

// Seconds on the monotonic clock, the clock of the record ffplay's preloaded library writes.
double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

pid_t ThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

// The processors this program was started on; restored after a run that pinned it.
const cpu_set_t& StartingProcessors()
{
    static const cpu_set_t processors = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            for (int i = 0; i < CPU_SETSIZE; ++i)
                CPU_SET(i, &set);
        return set;
    }();
    return processors;
}

// The processor the slow machine's run is given: the last one this program may use.
int SlowProcessor()
{
    for (int i = CPU_SETSIZE - 1; i >= 0; --i)
        if (CPU_ISSET(i, &StartingProcessors()))
            return i;
    return 0;
}

cpu_set_t OnlyProcessor(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return set;
}

// Puts every thread of this program but `except` on `processors`. Threads started later by a
// thread so placed inherit the placement.
void PlaceThreads(const cpu_set_t& processors, pid_t except)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (dirent* entry = readdir(tasks)) {
        const pid_t thread = pid_t(std::atoi(entry->d_name));
        if (thread > 0 && thread != except)
            sched_setaffinity(thread, sizeof processors, &processors);
    }
    closedir(tasks);
}

// Child processes that each keep a processor busy at normal priority for as long as the object
// lives (they end with the benchmark, also when it dies), on any processor or, when `processor`
// is not negative, on that one. Processes rather than threads, so that the benchmark's own CPU
// figures leave them out. Held ones are made stopped and start spinning at Release, all within
// a few signals, however long making them took.
class BusyLoops {
public:
    explicit BusyLoops(int count, int processor = -1, bool held = false)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const cpu_set_t set =
                    processor >= 0 ? OnlyProcessor(processor) : StartingProcessors();
                sched_setaffinity(0, sizeof set, &set);
                if (held)
                    raise(SIGSTOP);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0) {
                m_children.push_back(child);
                int status = 0;
                if (held)
                    waitpid(child, &status, WUNTRACED);
            }
        }
    }
    void Release()
    {
        for (pid_t child : m_children)
            kill(child, SIGCONT);
    }
    ~BusyLoops()
    {
        for (pid_t child : m_children)
            kill(child, SIGKILL);
        for (pid_t child : m_children)
            waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_children;
};

// A thread that sleeps 1 ms at a time for as long as the program runs and notes how long each
// sleep was held up beyond that, between Begin and End, but for sleeps that overlap a hold-up or
// a storm the run makes itself (Excuse). While a run watches a clock, it also notes how far that
// clock wanders from the monotonic one. While a run is pinned, it keeps every other thread of the
// program on the pinned processor and stays off it itself, measuring the machine rather than the
// pinned processor and its busy loops.
class Sampler {
public:
    struct HoldUps {
        int overFrame = 0;   // sleeps held up more than one frame interval
        double worst = 0;    // seconds, the longest hold-up
        double seconds = 0;  // how long the run was watched
        double PerMinute() const { return seconds > 0 ? overFrame * 60.0 / seconds : NAN; }
    };

    Sampler() : m_thread([this] { Loop(); }) {}
    ~Sampler()
    {
        m_stop = true;
        m_thread.join();
    }
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    void Begin()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdUps = HoldUps{};
        m_excused.clear();
        m_begin = Now();
        m_measuring = true;
    }
    HoldUps End()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_measuring = false;
        m_holdUps.seconds = Now() - m_begin;
        return m_holdUps;
    }

    // A hold-up or storm of the run's own from `from` (monotonic seconds) on, until ExcuseUntil:
    // sleeps that overlap it are not counted.
    void ExcuseFrom(double from)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_excused.push_back({from, std::numeric_limits<double>::infinity()});
    }
    void ExcuseUntil(double until)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_excused.empty())
            m_excused.back().second = until;
    }

    // Notes the clock's distance from the monotonic clock until the next call; returns the
    // range that distance covered since the previous call (seconds), NaN when no clock was
    // watched or it gave no time.
    double WatchClock(IReferenceClock* clock)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const double range = m_clockReadings > 0 ? m_clockHigh - m_clockLow : NAN;
        m_clock = ComPtr<IReferenceClock>(clock);
        m_clockReadings = 0;
        return range;
    }

    // Puts every other thread of the program on `processor` now and keeps new ones there, and
    // this one on the others, or, with a negative processor, all back on the processors the
    // program started with.
    void Pin(int processor)
    {
        while (m_self.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> guard(m_placeLock);
        m_pinned = processor;
        PlaceThreads(processor >= 0 ? OnlyProcessor(processor) : StartingProcessors(),
                     m_self.load());
        cpu_set_t own = StartingProcessors();
        if (processor >= 0)
            CPU_CLR(processor, &own);
        if (CPU_COUNT(&own) > 0)
            sched_setaffinity(m_self.load(), sizeof own, &own);
    }

    // CPU seconds this thread has used, so that a figure of the program's CPU can leave it out.
    double CpuSeconds() const { return m_cpu.load(); }

private:
    void Loop()
    {
        pthread_setname_np(pthread_self(), "bench-holdups");
        m_self = ThreadId();
        for (unsigned round = 0; !m_stop; ++round) {
            const double asked = Now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double woke = Now();
            const double heldUp = std::max(0.0, woke - asked - 1e-3);
            ComPtr<IReferenceClock> clock;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                const bool excused = std::any_of(
                    m_excused.begin(), m_excused.end(),
                    [&](const auto& span) { return asked <= span.second && woke >= span.first; });
                if (m_measuring && !excused) {
                    if (heldUp > kFrameInterval)
                        ++m_holdUps.overFrame;
                    m_holdUps.worst = std::max(m_holdUps.worst, heldUp);
                }
                if (round % 10 == 0)
                    clock = m_clock;
            }
            if (clock) {
                REFERENCE_TIME time = 0;
                const double before = Now();
                if (SUCCEEDED(clock->GetTime(&time))) {
                    const double distance = double(time) / kUnits - (before + Now()) / 2;
                    std::lock_guard<std::mutex> guard(m_lock);
                    if (m_clock.Get() == clock.Get()) {
                        m_clockLow = m_clockReadings ? std::min(m_clockLow, distance) : distance;
                        m_clockHigh = m_clockReadings ? std::max(m_clockHigh, distance) : distance;
                        ++m_clockReadings;
                    }
                }
            }
            if (round % 50 == 0) {
                std::lock_guard<std::mutex> guard(m_placeLock);
                if (m_pinned >= 0)
                    PlaceThreads(OnlyProcessor(m_pinned), m_self);
            }
            m_cpu = ThreadCpuSeconds();
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_self{0};
    std::atomic<double> m_cpu{0};
    std::mutex m_lock;
    bool m_measuring = false;  // guarded by m_lock
    double m_begin = 0;        // guarded by m_lock
    HoldUps m_holdUps;         // guarded by m_lock
    // The run's own hold-ups and storms, monotonic seconds from and until; guarded by m_lock.
    std::vector<std::pair<double, double>> m_excused;
    ComPtr<IReferenceClock> m_clock;  // guarded by m_lock
    int m_clockReadings = 0;          // guarded by m_lock
    double m_clockLow = 0;            // guarded by m_lock, seconds
    double m_clockHigh = 0;           // guarded by m_lock, seconds
    std::mutex m_placeLock;           // held while threads are placed on processors
    int m_pinned = -1;                // guarded by m_placeLock
    std::thread m_thread;             // last: the others are ready when it starts
};

Sampler& TheSampler()
{
    static Sampler sampler;
    return sampler;
}

ComPtr<IBaseFilter> FromLibrary(const char* file, REFCLSID clsid)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, LPVOID*);
    const std::wstring path = platform::ToWindowsPath((bench::BuildDir() / "bin" / file).string());
    HMODULE module = LoadLibraryW(path.c_str());
    auto get = module
                   ? reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"))
                   : nullptr;
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> filter;
    if (!get || FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter))))
        return nullptr;
    return filter;
}

template <class T>
ComPtr<T> Make(REFCLSID clsid)
{
    ComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object));
    return object;
}

// A pin by its identifier, else by its name.
ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* id)
{
    ComPtr<IPin> pin;
    if (!filter)
        return nullptr;
    if (SUCCEEDED(filter->FindPin(id, &pin)) && pin)
        return pin;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info{};
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            if (info.pFilter)
                info.pFilter->Release();
            if (std::wstring(info.achName) == id)
                return pin;
        }
    }
    return nullptr;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (!filter || FAILED(filter->EnumPins(&pins)))
        return nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction)
            return pin;
    }
    return nullptr;
}

std::vector<KvPresentation> Presentations(IUnknown* renderer)
{
    std::vector<KvPresentation> all(8192);
    ULONG count = 0;
    ComPtr<IKvRendererStats> stats;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_PPV_ARGS(&stats))))
        stats->GetPresentations(all.data(), ULONG(all.size()), &count);
    all.resize(count);
    return all;
}

void ResetStats(IUnknown* renderer)
{
    ComPtr<IKvRendererStats> stats;
    if (renderer && SUCCEEDED(renderer->QueryInterface(IID_PPV_ARGS(&stats))))
        stats->Reset();
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The viewer's graph on the pair, pictures into two windows.
struct Graph {
    explicit Graph(const bench::Pair& pair)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"KvRendererBenchWindow";
        RegisterClassW(&wc);
        graph = Make<IGraphBuilder>(CLSID_FilterGraph);
        source = FromLibrary("KVMP4DualSourceFilter.ax", CLSID_KVMP4DualSourceFilter);
        sound = Make<IBaseFilter>(CLSID_DSoundRender);
        if (!graph || !source || !sound) {
            std::fprintf(stderr, "cannot make the graph, the source or the sound renderer\n");
            return;
        }
        graph.As(&control);
        graph.As(&seeking);
        graph.As(&events);
        graph->AddFilter(source.Get(), L"Source");
        graph->AddFilter(sound.Get(), L"Audio Renderer");
        ComPtr<IFileSourceFilter> load;
        source.As(&load);
        if (FAILED(load->Load(platform::ToWindowsPath(pair.front).c_str(), nullptr))) {
            std::fprintf(stderr, "cannot open %s\n", pair.front.c_str());
            return;
        }
        if (FAILED(graph->Connect(FindPin(source.Get(), L"Front Audio").Get(),
                                  FirstPin(sound.Get(), PINDIR_INPUT).Get()))) {
            std::fprintf(stderr, "cannot connect the sound\n");
            return;
        }
        const wchar_t* videoPins[2] = {L"Front Video", L"Rear Video"};
        for (int i = 0; i < 2; ++i) {
            windows[i] =
                CreateWindowExW(0, L"KvRendererBenchWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                kWidths[i], kHeights[i], nullptr, nullptr, nullptr, nullptr);
            decoders[i] = FromLibrary("KVH264DecodeFilter.ax", CLSID_KVH264DecodeFilter);
            videos[i] = Make<IBaseFilter>(CLSID_VideoMixingRenderer9);
            if (!decoders[i] || !videos[i]) {
                std::fprintf(stderr, "cannot make decoder or renderer %d\n", i);
                return;
            }
            graph->AddFilter(decoders[i].Get(),
                             i ? L"KV Video Decoder Sub" : L"KV Video Decoder Main");
            graph->AddFilter(videos[i].Get(), i ? L"Renderer Sub" : L"Renderer Main");
            ComPtr<IVMRFilterConfig9> config;
            videos[i].As(&config);
            config->SetRenderingMode(VMR9Mode_Windowless);
            ComPtr<IVMRWindowlessControl9> windowless;
            videos[i].As(&windowless);
            windowless->SetVideoClippingWindow(windows[i]);
            RECT client{0, 0, kWidths[i], kHeights[i]};
            windowless->SetVideoPosition(nullptr, &client);
            if (FAILED(graph->Connect(FindPin(source.Get(), videoPins[i]).Get(),
                                      FindPin(decoders[i].Get(), L"In").Get())) ||
                FAILED(graph->Connect(FindPin(decoders[i].Get(), L"Out").Get(),
                                      FirstPin(videos[i].Get(), PINDIR_INPUT).Get()))) {
                std::fprintf(stderr, "cannot connect video chain %d\n", i);
                return;
            }
        }
        ok = true;
    }
    ~Graph()
    {
        if (control)
            control->Stop();
        control = nullptr;
        seeking = nullptr;
        events = nullptr;
        graph = nullptr;
        for (HWND w : windows)
            if (w)
                DestroyWindow(w);
    }
    bool WaitForComplete(double seconds)
    {
        const double end = Now() + seconds;
        while (Now() < end) {
            LONG code = 0;
            LONG_PTR a = 0;
            LONG_PTR b = 0;
            if (events->GetEvent(&code, &a, &b, 50) == S_OK) {
                events->FreeEventParams(code, a, b);
                if (code == EC_COMPLETE)
                    return true;
            }
        }
        return false;
    }
    void ResetAll()
    {
        for (auto& v : videos)
            ResetStats(v.Get());
        ResetStats(sound.Get());
    }

    bool ok = false;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaEvent> events;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> sound;
    ComPtr<IBaseFilter> decoders[2];
    ComPtr<IBaseFilter> videos[2];
    HWND windows[2] = {};
};

struct World {
    World()
    {
        setenv("PLATFORM_PRESENTER", "headless", 0);
        setenv("PLATFORM_AUDIO", "null", 1);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
};

bench::Pair Input()
{
    static World world;
    static const bench::Pair pair = bench::RecordingPair(1920, 1080, 60, 30);
    StartingProcessors();
    TheSampler();
    return pair;
}

// The recording with irregular key frames, 20 s of 1080p30 with sound, its key frames at 0, 1,
// 2 and 18 s, written once by ffmpeg into the build tree; one file named as front and rear.
bench::Pair IrregularKeyFrames()
{
    namespace fs = std::filesystem;
    Input();
    const fs::path folder =
        bench::BuildDir() / "bench-inputs" / "1920x1080-20s-30fps-keys-0-1-2-18";
    const bench::Pair pair{(folder / "REC_2026_05_14_08_30_00_F.mp4").string(),
                           (folder / "REC_2026_05_14_08_30_00_R.mp4").string()};
    if (fs::exists(pair.front) && fs::exists(pair.rear))
        return pair;
    fs::create_directories(folder);
    const std::string written = (folder / "written.mp4").string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine "
        "-t 20 -c:v libx264 -bf 0 -g 1000 -sc_threshold 0 -force_key_frames 0,1,2,18 -c:a aac '" +
        written + "'";
    std::fprintf(stderr, "writing the benchmark input %s ...\n", folder.filename().c_str());
    if (std::system(command.c_str()) != 0 || !fs::exists(written))
        throw std::runtime_error("ffmpeg failed: " + command);
    fs::rename(written, pair.front);
    std::error_code error;
    fs::create_hard_link(pair.front, pair.rear, error);
    if (error)
        fs::copy_file(pair.front, pair.rear);
    return pair;
}

// ---------------------------------------------------------------------------------------------
// What a player showed over a measured span, both windows (or both ffplay processes) together,
// counted as bench/PaintCounting.h says.

using bench::Playback;

// A picture stands still past this (seconds) on the slow machine's figure of the still share.
constexpr double kStillAfter = 0.1;

// The value below which a share `q` of the values lie (nearest rank), NaN for none.
double Percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(q * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

std::vector<double> Magnitudes(std::vector<double> values)
{
    for (double& value : values)
        value = std::fabs(value);
    return values;
}

// Our pictures painted since the renderers' statistics were reset, one list per window, at play
// rate `rate`, over the span [begin, end] of stream time (seconds). Every picture due in the span
// is expected of each window; late beyond `tolerance` seconds of stream time.
Playback OurPlayback(const std::vector<std::vector<KvPresentation>>& windows, double begin,
                     double end, double rate, double tolerance)
{
    Playback all;
    for (const auto& shown : windows) {
        std::vector<bench::Paint> paints;
        for (const KvPresentation& p : shown)
            paints.push_back({double(p.sampleStart) / kUnits, double(p.clockTime) / kUnits});
        all.Add(
            bench::CountPaints(paints, begin, end, kFrameInterval / rate, tolerance, kStillAfter));
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// ffplay

// What the library preloaded into ffplay recorded (ffplay_playback_record.c), times in seconds
// on the monotonic clock.
struct FfplayRecord {
    struct Status {
        double at = 0;
        double clock = NAN;            // ffplay's master clock, seconds of the recording
        double audioMinusVideo = NAN;  // "A-V", seconds
        int dropped = -1;              // "fd="
        size_t afterPicture = 0;       // how many pictures had been presented before it
    };
    std::vector<double> pictures;  // when each new picture was presented
    std::vector<double> drawing;   // and how long ffplay drew it before presenting, seconds
    std::vector<Status> statuses;
};

double NumberOrNan(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value) ? value : NAN;
}

FfplayRecord ReadFfplayRecord(const std::string& path)
{
    FfplayRecord record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3)
            continue;
        char* rest = nullptr;
        const double at = double(std::strtoll(line.c_str() + 2, &rest, 10)) / 1e9;
        if (line[0] == 'P') {
            const double drawn = double(std::strtoll(rest, nullptr, 10)) / 1e9;
            record.pictures.push_back(at);
            record.drawing.push_back(drawn > 0 && drawn <= at ? at - drawn : 0);
        } else if (line[0] == 'S') {
            // "   12.34 A-V:  0.012 fd=   3 aq=  10KB vq= 100KB sq=    0B f=0/0"
            FfplayRecord::Status status;
            status.at = at;
            status.afterPicture = record.pictures.size();
            const std::string text = rest ? rest : "";
            const size_t av = text.find("A-V:");
            const size_t fd = text.find("fd=");
            if (av == std::string::npos || fd == std::string::npos)
                continue;
            status.clock = NumberOrNan(text.substr(0, av));
            status.audioMinusVideo = NumberOrNan(text.substr(av + 4));
            status.dropped = std::atoi(text.c_str() + fd + 3);
            record.statuses.push_back(status);
        }
    }
    return record;
}

struct FfplayFigures {
    Playback playback;
    double clockSpeed = NAN;  // ffplay's master clock against the monotonic one over the span
};

// One ffplay process's playback over [first picture + warm-up, + measured seconds], counted as
// CountPresents says; not measured when its record does not reach past the span, or when a
// recording of `recordingSeconds` ends inside the span.
FfplayFigures FfplayPlayback(const FfplayRecord& record, double warmUp, double measured,
                             double recordingSeconds)
{
    FfplayFigures figures;
    // A starved ffplay may show its first picture and none after it for longer than the span.
    if (record.pictures.empty() || warmUp + measured > recordingSeconds) {
        std::fprintf(stderr, "ffplay: %zu pictures, or the recording ends inside the span\n",
                     record.pictures.size());
        return figures;
    }
    const double begin = record.pictures.front() + warmUp;
    const double end = begin + measured;
    auto inSpan = [&](double at) { return at >= begin && at < end; };
    Playback playback = bench::CountPresents(record.pictures, begin, end, kFrameInterval,
                                             kFrameInterval, kStillAfter);
    // Each picture's offset: the first status line after it, before the next picture.
    size_t sampled = 0;
    size_t lastSampled = 0;  // pictures presented before the last status line taken
    double sampledLate = 0;
    const FfplayRecord::Status* atBegin = nullptr;
    const FfplayRecord::Status* atEnd = nullptr;
    for (const FfplayRecord::Status& status : record.statuses) {
        if (status.at < begin)
            atBegin = &status;
        if (status.at <= end)
            atEnd = &status;
        const size_t picture = status.afterPicture;  // 1-based: the picture it follows
        if (picture == 0 || picture == lastSampled || !inSpan(record.pictures[picture - 1]) ||
            std::isnan(status.audioMinusVideo))
            continue;
        lastSampled = picture;
        ++sampled;
        // A-V is the lateness when ffplay took the picture from its queue; it appeared once
        // drawn, as ours are timed after their paint.
        const double lateness = status.audioMinusVideo + record.drawing[picture - 1];
        playback.lateness.push_back(lateness);
        if (lateness > kFrameInterval)
            ++sampledLate;
    }
    // The record must reach past the span: ffplay played all of it.
    const double recordEnd =
        std::max(record.pictures.back(),
                 record.statuses.empty() ? record.pictures.back() : record.statuses.back().at);
    // A starved ffplay may present nothing in the span, which leaves no status line to take.
    if ((sampled == 0 && playback.painted > 0) || !atBegin || !atEnd || atBegin == atEnd ||
        recordEnd < end) {
        std::fprintf(stderr,
                     "ffplay: its record does not cover the span (%g pictures presented in it, "
                     "%zu status lines taken, the record ends %.2f s after the start of the "
                     "%.1f s span)\n",
                     playback.painted, sampled, recordEnd - begin, measured);
        return figures;
    }
    playback.late = sampled > 0 ? sampledLate * playback.painted / double(sampled) : 0;
    playback.onTime = playback.painted - playback.late;
    figures.playback = playback;
    if (std::isfinite(atBegin->clock) && std::isfinite(atEnd->clock))
        figures.clockSpeed = (atEnd->clock - atBegin->clock) / (atEnd->at - atBegin->at);
    return figures;
}

// When the record at `path` has its first new picture (monotonic seconds), NaN before that.
double FirstPictureIn(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("P ", 0) == 0)
            return double(std::strtoll(line.c_str() + 2, nullptr, 10)) / 1e9;
    return NAN;
}

void SleepSeconds(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------------------------------------
// Runs at 1x

// What a run does to both players while they play, `at` seconds into the playback (ours: of
// stream time; ffplay's: after its first picture): nothing; a hold-up, every thread of the
// player's process stopped for `seconds` as SIGSTOP and SIGCONT do; or a storm, `loops` busy loops
// on every processor for `seconds`.
struct Disturbance {
    enum Kind { kNone, kHold, kStorm };
    Kind kind = kNone;
    double at = 0;
    double seconds = 0;
    int loops = 0;
};

// A 1x run of a pair from its start: its pictures are measured over [warm-up, warm-up +
// measured] seconds of the playback, beside `busy` busy loops, all on `processor` when it is not
// negative, with a disturbance.
struct NormalSpeedRun {
    bench::Pair pair;
    double recordingSeconds = 60;
    double warmUp = kWarmUpSeconds;
    double measured = kMeasuredSeconds;
    int busy = 0;
    int processor = -1;
    bool cpu = false;  // also the CPU figures
    Disturbance disturbance;
};

// Stops every thread of this program for `seconds` as a SIGSTOP and a SIGCONT of its process do:
// a child process sends both, so the threads stop wherever they are, with no signal handler of
// ours running on them and no wait of theirs cut short. The monotonic clock, and with it the
// sound device's pace, runs on meanwhile, as ffplay's does when its process is held the same way.
void HoldThisProcess(double seconds)
{
    const pid_t self = getpid();
    timespec length{};
    length.tv_sec = time_t(seconds);
    length.tv_nsec = long((seconds - double(length.tv_sec)) * 1e9);
    const pid_t holder = fork();
    if (holder == 0) {
        // Only calls that are safe in the child of a program with threads.
        kill(self, SIGSTOP);
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &length, &length) == EINTR) {
        }
        kill(self, SIGCONT);
        _exit(0);
    }
    if (holder > 0)
        waitpid(holder, nullptr, 0);
}

// Does the disturbance to `processes` (this program's when empty), the storm's loops made held
// beforehand; the sampler leaves the time it takes out of the machine's hold-ups.
void Disturb(const Disturbance& d, const std::vector<pid_t>& processes,
             std::optional<BusyLoops>& storm, Sampler& sampler)
{
    sampler.ExcuseFrom(Now());
    if (d.kind == Disturbance::kHold && processes.empty()) {
        HoldThisProcess(d.seconds);
    } else if (d.kind == Disturbance::kHold) {
        for (pid_t process : processes)
            kill(process, SIGSTOP);
        SleepSeconds(d.seconds);
        for (pid_t process : processes)
            kill(process, SIGCONT);
    } else if (d.kind == Disturbance::kStorm && storm) {
        storm->Release();
        SleepSeconds(d.seconds);
        storm.reset();
    }
    // The sleeping thread may wake a moment after the disturbance ended.
    sampler.ExcuseUntil(Now() + 0.05);
}

void MakeStorm(const Disturbance& d, std::optional<BusyLoops>& storm)
{
    if (d.kind == Disturbance::kStorm)
        storm.emplace(d.loops, -1, true);
}

struct FfplayRun {
    Playback playback;        // both processes together
    double clockSpeed = NAN;  // the slower process's
    double cpuSeconds = NAN;  // both processes'
    double playedSeconds = 0;
};

// The front and the rear file in two ffplay processes side by side, each at its window's size,
// for the warm-up and the measured seconds and one more (at most the recording), under the run's
// load and disturbance. Their records are read back and measured as FfplayPlayback says.
FfplayRun RunFfplay(const NormalSpeedRun& setup, Sampler& sampler)
{
    FfplayRun run;
    const double seconds = std::min(setup.warmUp + setup.measured + 1, setup.recordingSeconds);
    run.playedSeconds = seconds;
    const std::string files[2] = {setup.pair.front, setup.pair.rear};
    std::string records[2];
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("SDL_", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0 &&
            entry.rfind("KV_FFPLAY_", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("SDL_VIDEODRIVER=dummy");
    environment.push_back("SDL_AUDIODRIVER=dummy");
    environment.push_back("KV_FFPLAY_PACED_AUDIO=1");
    environment.push_back(std::string("LD_PRELOAD=") + KV_FFPLAY_RECORDER);
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", seconds);
    const cpu_set_t processors =
        setup.processor >= 0 ? OnlyProcessor(setup.processor) : StartingProcessors();
    std::optional<BusyLoops> storm;
    MakeStorm(setup.disturbance, storm);
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    pid_t children[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        char name[] = "/tmp/kv-ffplay-record-XXXXXX";
        const int made = mkstemp(name);
        if (made < 0)
            continue;
        close(made);
        records[i] = name;
        std::vector<std::string> variables = environment;
        variables.push_back("KV_FFPLAY_RECORD=" + records[i]);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string x = std::to_string(kWidths[i]);
        const std::string y = std::to_string(kHeights[i]);
        const char* argv[] = {"ffplay", "-v",      "quiet", "-stats",  "-autoexit",      "-t",   t,
                              "-x",     x.c_str(), "-y",    y.c_str(), files[i].c_str(), nullptr};
        children[i] = fork();
        if (children[i] == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sched_setaffinity(0, sizeof processors, &processors);
            if (quiet >= 0) {
                dup2(quiet, STDIN_FILENO);
                dup2(quiet, STDOUT_FILENO);
                dup2(quiet, STDERR_FILENO);
            }
            execvpe("ffplay", const_cast<char**>(argv), envp.data());
            _exit(127);
        }
    }
    if (quiet >= 0)
        close(quiet);
    const bool started = children[0] > 0 && children[1] > 0;
    const double begun = Now();
    // The first pictures: a starved ffplay, which probes its file by decoding, may take seconds.
    double first[2] = {NAN, NAN};
    const auto look = [&] {
        for (int i = 0; i < 2; ++i)
            if (std::isnan(first[i]) && !records[i].empty())
                first[i] = FirstPictureIn(records[i]);
        return !std::isnan(first[0]) && !std::isnan(first[1]);
    };
    // The disturbance comes its seconds after the later of the two first pictures.
    if (started && setup.disturbance.kind != Disturbance::kNone) {
        while (!look() && Now() - begun < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (look()) {
            SleepSeconds(std::max(first[0], first[1]) + setup.disturbance.at - Now());
            Disturb(setup.disturbance, {children[0], children[1]}, storm, sampler);
        }
    }
    // Each ends by itself after its seconds of the recording. One still playing two seconds after
    // its span (a starved one decodes every picture, even those it then drops, and plays slower
    // than the recording) is ended: its record is written as it plays, and it is measured if that
    // record covers the span. One that showed no picture within a minute is ended too.
    const double spanEnd = setup.warmUp + setup.measured + setup.disturbance.seconds + 2;
    for (int i = 0; i < 2; ++i) {
        if (children[i] <= 0)
            continue;
        int status = 0;
        while (waitpid(children[i], &status, WNOHANG) == 0) {
            look();
            const double deadline = std::isnan(first[i]) ? begun + 60 : first[i] + spanEnd;
            if (Now() > deadline) {
                kill(children[i], SIGKILL);
                waitpid(children[i], &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    run.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    bool measured = started;
    for (const std::string& path : records) {
        if (path.empty())
            continue;
        const FfplayFigures one = FfplayPlayback(ReadFfplayRecord(path), setup.warmUp,
                                                 setup.measured, setup.recordingSeconds);
        std::remove(path.c_str());
        if (!one.playback.measured)
            measured = false;
        run.playback.Add(one.playback);
        if (!(run.clockSpeed <= one.clockSpeed))
            run.clockSpeed = one.clockSpeed;
    }
    run.playback.measured = measured;
    if (!measured) {
        std::fprintf(stderr, "ffplay did not play the measured span\n");
        run.cpuSeconds = NAN;
    }
    return run;
}

// The counters of one player's playback, names prefixed with `prefix`.
void Publish(benchmark::State& state, const std::string& prefix, const Playback& p)
{
    const double nan = NAN;
    const auto ms = [&](double seconds) { return p.measured ? seconds * 1e3 : nan; };
    const auto count = [&](double value) { return p.measured ? value : nan; };
    const std::vector<double> offsets = Magnitudes(p.lateness);
    state.counters[prefix + "expected"] = count(p.expected);
    state.counters[prefix + "painted"] = count(p.painted);
    state.counters[prefix + "on_time_%"] =
        p.measured && p.expected > 0 ? 100 * p.onTime / p.expected : nan;
    state.counters[prefix + "on_time_per_s"] = count(p.OnTimePerSecond());
    state.counters[prefix + "late"] = count(p.late);
    state.counters[prefix + "skipped"] = count(p.skipped);
    state.counters[prefix + "offset_median_ms"] = ms(Percentile(offsets, 0.5));
    state.counters[prefix + "offset_p99_ms"] = ms(Percentile(offsets, 0.99));
    state.counters[prefix + "offset_worst_ms"] = ms(Percentile(offsets, 1));
    state.counters[prefix + "lateness_p99_ms"] = ms(Percentile(p.lateness, 0.99));
    state.counters[prefix + "freeze_ms"] = ms(p.freeze);
    state.counters[prefix + "still_%"] = count(100 * p.StillShare());
}

void PublishHoldUps(benchmark::State& state, const Sampler::HoldUps& holdUps)
{
    state.counters["holdups"] = holdUps.overFrame;
    state.counters["holdup_s"] = holdUps.seconds;
    state.counters["holdups_per_min"] = holdUps.PerMinute();
    state.counters["holdup_worst_ms"] = holdUps.worst * 1e3;
}

std::vector<std::vector<KvPresentation>> WindowsShown(Graph& g)
{
    std::vector<std::vector<KvPresentation>> windows;
    for (auto& v : g.videos)
        windows.push_back(Presentations(v.Get()));
    return windows;
}

ComPtr<IReferenceClock> ClockOf(Graph& g)
{
    ComPtr<IMediaFilter> filter;
    ComPtr<IReferenceClock> clock;
    if (SUCCEEDED(g.graph.As(&filter)))
        filter->GetSyncSource(&clock);
    return clock;
}

// The graph's stream time in seconds at play rate `rate`, from its position (which a run from
// the start without a seek has at the stream time times the rate).
double StreamSeconds(Graph& g, double rate = 1)
{
    LONGLONG position = 0;
    g.seeking->GetCurrentPosition(&position);
    return double(position) / kUnits / rate;
}

// Waits until the stream time reaches `seconds`, or `patience` wall seconds more than that;
// false in the second case.
bool WaitForStream(Graph& g, double seconds, double patience = 30)
{
    const double until = Now() + std::max(0.0, seconds - StreamSeconds(g)) + patience;
    while (StreamSeconds(g) < seconds) {
        if (Now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double DurationSeconds(Graph& g)
{
    LONGLONG duration = 0;
    return SUCCEEDED(g.seeking->GetDuration(&duration)) ? double(duration) / kUnits : NAN;
}

// 1x from the start: ours over the run's span, then the two ffplay processes under the same load
// and disturbance. With a processor, every player thread and the busy loops share that one.
void PlayAtNormalSpeed(benchmark::State& state, const NormalSpeedRun& setup)
{
    Sampler& sampler = TheSampler();
    for (auto _ : state) {
        sampler.Begin();
        const BusyLoops loops(setup.busy, setup.processor);
        std::optional<BusyLoops> storm;
        MakeStorm(setup.disturbance, storm);
        if (setup.processor >= 0)
            sampler.Pin(setup.processor);
        Playback ours;
        double ourCpu = NAN;
        double clockRange = NAN;
        const char* error = nullptr;
        {
            Graph g(setup.pair);
            const double end = setup.warmUp + setup.measured;
            if (!g.ok)
                error = "cannot build the graph";
            else if (!(DurationSeconds(g) >= end))
                error = "the recording ends inside the measured span";
            if (!error) {
                g.control->Run();
                if (!WaitForStream(g, setup.warmUp))
                    error = "the stream time did not reach the span's start";
            }
            if (!error) {
                g.ResetAll();
                const double begin = StreamSeconds(g);
                sampler.WatchClock(ClockOf(g).Get());  // the clock the run chose
                const double cpu0 = CpuSeconds(RUSAGE_SELF) - sampler.CpuSeconds();
                const double wall0 = Now();
                if (setup.disturbance.kind != Disturbance::kNone &&
                    WaitForStream(g, setup.disturbance.at))
                    Disturb(setup.disturbance, {}, storm, sampler);
                if (!WaitForStream(g, end))
                    error = "the stream time did not reach the span's end";
                const double captured = StreamSeconds(g);
                const auto shown = WindowsShown(g);
                ourCpu = (CpuSeconds(RUSAGE_SELF) - sampler.CpuSeconds() - cpu0) / (Now() - wall0);
                clockRange = sampler.WatchClock(nullptr);
                g.control->Stop();
                if (!error)
                    ours = OurPlayback(shown, begin, captured, 1.0, kFrameInterval);
            }
        }
        storm.reset();
        if (setup.processor >= 0)
            sampler.Pin(-1);
        if (error) {
            sampler.End();
            state.SkipWithError(error);
            return;
        }
        const FfplayRun theirs = RunFfplay(setup, sampler);
        const Sampler::HoldUps holdUps = sampler.End();
        Publish(state, "", ours);
        Publish(state, "ffplay_", theirs.playback);
        PublishHoldUps(state, holdUps);
        state.counters["clock_vs_wall_ms"] = clockRange * 1e3;
        state.counters["ffplay_clock_speed"] = theirs.clockSpeed;
        if (setup.cpu) {
            state.counters["cpu_s_per_s"] = ourCpu;
            state.counters["ffplay_cpu_s_per_s"] = theirs.cpuSeconds / theirs.playedSeconds;
        }
    }
}

NormalSpeedRun OnPair()
{
    NormalSpeedRun run;
    run.pair = Input();
    return run;
}

// 1x on a quiet machine, with the CPU figures.
void BM_NormalSpeed(benchmark::State& state)
{
    NormalSpeedRun run = OnPair();
    run.cpu = true;
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_NormalSpeed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1x beside four busy loops.
void BM_NormalSpeedBesideBusyLoops(benchmark::State& state)
{
    NormalSpeedRun run = OnPair();
    run.busy = kBusyLoops;
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_NormalSpeedBesideBusyLoops)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The runs with a disturbance on the pair are measured over 10 s from the warm-up's end, the
// disturbance midway between two key frames.
constexpr double kDisturbedSeconds = 10;
constexpr double kDisturbedAt = 4.5;
constexpr double kHoldSeconds = 1;
constexpr double kStormSeconds = 0.5;
constexpr int kStormLoops = 32;

// 1x, a hold-up of both players for a second.
void BM_HoldUp(benchmark::State& state)
{
    NormalSpeedRun run = OnPair();
    run.measured = kDisturbedSeconds;
    run.disturbance = {Disturbance::kHold, kDisturbedAt, kHoldSeconds, 0};
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_HoldUp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1x, a storm of busy loops on every processor for half a second.
void BM_Storm(benchmark::State& state)
{
    NormalSpeedRun run = OnPair();
    run.measured = kDisturbedSeconds;
    run.disturbance = {Disturbance::kStorm, kDisturbedAt, kStormSeconds, kStormLoops};
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_Storm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The recording with irregular key frames: 20 s, key frames at 0, 1, 2 and 18 s, measured from
// 0.5 s to 19 s, a hold-up of a second at 0.8 s.
constexpr double kIrregularSeconds = 20;
constexpr double kIrregularHoldAt = 0.8;

void BM_HoldUpBeforeSparseKeyFrames(benchmark::State& state)
{
    NormalSpeedRun run;
    run.pair = IrregularKeyFrames();
    run.recordingSeconds = kIrregularSeconds;
    run.warmUp = 0.5;
    run.measured = kIrregularSeconds - 1 - run.warmUp;
    run.disturbance = {Disturbance::kHold, kIrregularHoldAt, kHoldSeconds, 0};
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_HoldUpBeforeSparseKeyFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 4x from the start to the end beside as many busy loops as the argument says, measured from
// one second after the start to the recording's end.
void BM_FourTimesSpeed(benchmark::State& state)
{
    const bench::Pair pair = Input();
    Sampler& sampler = TheSampler();
    for (auto _ : state) {
        sampler.Begin();
        const BusyLoops busy(int(state.range(0)));
        Graph g(pair);
        if (!g.ok) {
            sampler.End();
            state.SkipWithError("cannot build the graph");
            return;
        }
        const double end = DurationSeconds(g) / 4;
        g.seeking->SetRate(4.0);
        g.control->Run();
        const ComPtr<IReferenceClock> clock = ClockOf(g);  // chosen by the run
        std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
        g.ResetAll();
        const double begin = StreamSeconds(g, 4);
        sampler.WatchClock(clock.Get());
        const bool ended = g.WaitForComplete(60);
        const auto shown = WindowsShown(g);
        const double clockRange = sampler.WatchClock(nullptr);
        g.control->Stop();
        const Sampler::HoldUps holdUps = sampler.End();
        const Playback ours = OurPlayback(shown, begin, end, 4.0, kRefresh);
        Publish(state, "", ours);
        PublishHoldUps(state, holdUps);
        state.counters["painted_%"] =
            ours.expected > 0 ? 100 * ours.painted / ours.expected : double(NAN);
        state.counters["clock_vs_wall_ms"] = clockRange * 1e3;
        if (!ended)
            state.SkipWithError("4x playback: no end within 60 s");
    }
}
BENCHMARK(BM_FourTimesSpeed)
    ->Arg(0)
    ->Arg(kBusyLoops)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// SetPositions while playing to the first picture of the new position in both windows.
void BM_SeekWhilePlaying(benchmark::State& state)
{
    const bench::Pair pair = Input();
    for (auto _ : state) {
        Graph g(pair);
        if (!g.ok) {
            state.SkipWithError("cannot build the graph");
            return;
        }
        g.control->Run();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<double> delays;
        const int targets[] = {30, 10, 45, 5, 50, 20, 40, 15, 35, 25, 55, 12};
        for (int target : targets) {
            g.ResetAll();
            LONGLONG position = LONGLONG(target) * kUnits;
            const double asked = Now();
            g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning);
            // The new position's pictures start at stream time 0.
            auto shown = [&] {
                for (auto& v : g.videos) {
                    const auto all = Presentations(v.Get());
                    if (std::none_of(all.begin(), all.end(), [](const KvPresentation& p) {
                            return p.sampleStart >= 0 && p.sampleStart < kUnits / 2;
                        }))
                        return false;
                }
                return true;
            };
            while (!shown() && Now() - asked < 5)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            delays.push_back((Now() - asked) * 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        const double median = Median(delays);
        state.counters["seek_median_ms"] = median;
        state.counters["seek_worst_ms"] = *std::max_element(delays.begin(), delays.end());
    }
}
BENCHMARK(BM_SeekWhilePlaying)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 1x on a machine too slow for the recording: one processor, shared with busy loops.
void BM_TooSlowMachine(benchmark::State& state)
{
    NormalSpeedRun run = OnPair();
    run.busy = kSlowBusyLoops;
    run.processor = SlowProcessor();
    PlayAtNormalSpeed(state, run);
}
BENCHMARK(BM_TooSlowMachine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The runs that watch the machine's own hold-ups: not those beside busy loops, in a storm or on
// the starved processor, whose loads hold the sleeping thread up as well (the slow run's did
// 2.7 times a minute with the thread kept off its processor), so that this program's own loads
// never switch the absolute goals off. The hold-up runs excuse their hold-up. Each run still
// prints its own rate.
const char* const kWatchedRuns[] = {"BM_NormalSpeed", "BM_HoldUp", "BM_HoldUpBeforeSparseKeyFrames",
                                    "BM_FourTimesSpeed/0"};

// How often the machine held the sleeping thread up past one frame interval, a minute, over
// the runs that watch it (kWatchedRuns, those of them the program was asked for).
std::optional<double> MachineHoldUpsPerMinute(const bench::SecondsReporter& reporter)
{
    double count = 0;
    double seconds = 0;
    for (const char* run : kWatchedRuns) {
        const std::optional<double> over = reporter.Counter(run, "holdups");
        const std::optional<double> watched = reporter.Counter(run, "holdup_s");
        if (over && watched) {
            count += *over;
            seconds += *watched;
        }
    }
    return seconds > 0 ? std::optional<double>(count * 60 / seconds) : std::nullopt;
}

// The figures of one run, printed under its title. The absolute goals hold on a machine that
// held the sleeping thread up past one frame interval at most once a minute over the runs that
// add no load of their own; on one that did so more often those figures are printed without a
// goal, beside the hold-ups (the machine's, and each run's own).
class RunReport {
public:
    RunReport(bench::SecondsReporter& reporter, std::string benchmark, std::string title,
              std::optional<double> machineHoldUps)
        : m_reporter(reporter), m_benchmark(std::move(benchmark)), m_title(std::move(title))
    {
        m_steady = machineHoldUps && *machineHoldUps <= 1;
        if (machineHoldUps && !m_steady) {
            char note[160];
            std::snprintf(note, sizeof note,
                          " [no goal: a sleeping thread was held up past 33 ms %.1f times a "
                          "minute over the runs]",
                          *machineHoldUps);
            m_note = note;
        }
    }

    std::optional<double> Counter(const std::string& name) const
    {
        return m_reporter.Counter(m_benchmark, name);
    }
    // A counter kept in milliseconds, in seconds.
    std::optional<double> Seconds(const std::string& name) const
    {
        const std::optional<double> value = Counter(name);
        return value ? std::optional<double>(*value / 1e3) : std::nullopt;
    }
    // A freeze in frame intervals of the recording at 1x.
    std::optional<double> Frames(const std::string& name) const
    {
        const std::optional<double> value = Seconds(name);
        return value ? std::optional<double>(*value / kFrameInterval) : std::nullopt;
    }

    void Plain(const std::string& what, std::optional<double> value, bench::Unit unit)
    {
        m_reporter.Figure(m_title + ", " + what, value, unit);
    }
    void Absolute(const std::string& what, std::optional<double> value, bench::Unit unit,
                  bench::Limit goal)
    {
        m_reporter.Figure(m_title + ", " + what + m_note, value, unit,
                          m_steady ? std::optional<bench::Limit>(goal) : std::nullopt);
    }
    void Ratio(const std::string& what, std::optional<double> ours, std::optional<double> theirs,
               std::optional<bench::Limit> goal)
    {
        m_reporter.Ratio(m_title + ", " + what, ours, theirs, goal);
    }
    void HoldUps()
    {
        Plain("a sleeping thread held up past 33 ms, times a minute in this run",
              Counter("holdups_per_min"), bench::kPlain);
        Plain("its longest hold-up", Seconds("holdup_worst_ms"), bench::kMilliseconds);
    }

    // What a player showed at 1x: the share on time, late and skipped pictures, the offsets and
    // the longest freeze. With `goals`, the share on time and the offset's p99 and worst are
    // printed against their absolute goals, and so is the freeze with `freezeGoal`.
    void Showed(const std::string& player, const std::string& prefix, bool goals, bool freezeGoal)
    {
        const auto figure = [&](const std::string& what, std::optional<double> value,
                                bench::Unit unit, bool hasGoal, bench::Limit goal) {
            if (hasGoal)
                Absolute(player + " " + what, value, unit, goal);
            else
                Plain(player + " " + what, value, unit);
        };
        const std::string of = Of(prefix);
        figure("pictures on time (no later than one frame interval)" + of,
               Counter(prefix + "on_time_%"), bench::kPercent, goals, bench::AtLeast(99));
        Plain(player + " pictures painted late" + of, Counter(prefix + "late"), bench::kPlain);
        Plain(player + " pictures skipped" + of, Counter(prefix + "skipped"), bench::kPlain);
        Plain(player + " picture-to-sound offset, median", Seconds(prefix + "offset_median_ms"),
              bench::kMilliseconds);
        figure("picture-to-sound offset, 99th percentile", Seconds(prefix + "offset_p99_ms"),
               bench::kMilliseconds, goals, bench::AtMost(45e-3));
        figure("picture-to-sound offset, worst", Seconds(prefix + "offset_worst_ms"),
               bench::kMilliseconds, goals, bench::Under(0.1));
        // A hold-up of the whole machine freezes any player for as long, so the goal is three
        // frame intervals beyond the longest the sleeping thread saw in this run.
        const double heldUp = Frames("holdup_worst_ms").value_or(0);
        figure("longest freeze, frame intervals", Frames(prefix + "freeze_ms"), bench::kPlain,
               goals && freezeGoal, bench::AtMost(3 + heldUp));
        Plain(player + " share of the span the picture stood still past 100 ms",
              Counter(prefix + "still_%"), bench::kPercent);
        Plain(player + " pictures on time a second, both windows",
              Counter(prefix + "on_time_per_s"), bench::kPlain);
    }

    // " (of N)": the pictures due in the span, both windows, when measured.
    std::string Of(const std::string& prefix) const
    {
        const std::optional<double> expected = Counter(prefix + "expected");
        return expected && std::isfinite(*expected)
                   ? " (of " + std::to_string(int(std::lround(*expected))) + ")"
                   : "";
    }

    // Our offset p99 against ffplay's, ffplay's taken as at least 1 ms (its A-V's resolution).
    void OffsetRatio()
    {
        std::optional<double> theirs = Seconds("ffplay_offset_p99_ms");
        if (theirs)
            theirs = std::max(*theirs, 1e-3);
        Ratio("offset p99, ratio to ffplay's (ffplay's at least 1 ms)", Seconds("offset_p99_ms"),
              theirs, bench::AtMost(1.0));
    }
    // Our skipped plus late pictures against ffplay's dropped plus late, each plus one.
    void MissedRatio(std::optional<bench::Limit> goal)
    {
        const auto plusOne = [&](const std::string& a, const std::string& b) {
            const std::optional<double> x = Counter(a);
            const std::optional<double> y = Counter(b);
            return x && y ? std::optional<double>(*x + *y + 1) : std::nullopt;
        };
        Ratio("skipped + late pictures, ratio to ffplay's (each count + 1)",
              plusOne("skipped", "late"), plusOne("ffplay_skipped", "ffplay_late"), goal);
    }

private:
    bench::SecondsReporter& m_reporter;
    std::string m_benchmark;
    std::string m_title;
    bool m_steady = false;
    std::string m_note;
};

void ReportNormalSpeed(bench::SecondsReporter& reporter, const std::string& benchmark,
                       const std::string& title, bool quiet, std::optional<double> machineHoldUps)
{
    RunReport run(reporter, benchmark, title, machineHoldUps);
    run.HoldUps();
    run.Showed("our", "", true, quiet);
    run.Showed("ffplay's", "ffplay_", false, false);
    run.OffsetRatio();
    // ffplay's over ours, the pictures missed being a hundredth at most (see the header).
    run.Ratio("pictures on time, ffplay's share to ours", run.Counter("ffplay_on_time_%"),
              run.Counter("on_time_%"), bench::AtMost(1.01));
    run.MissedRatio(std::nullopt);
}

// A run with a disturbance: our longest freeze at most `freezeGoal` seconds and our pictures lost
// (never painted, both windows) at most those the windows would show in that time; ffplay's beside.
void ReportDisturbed(bench::SecondsReporter& reporter, const std::string& benchmark,
                     const std::string& title, double freezeGoal,
                     std::optional<double> machineHoldUps)
{
    RunReport run(reporter, benchmark, title, machineHoldUps);
    run.HoldUps();
    run.Absolute("our longest freeze", run.Seconds("freeze_ms"), bench::kMilliseconds,
                 bench::AtMost(freezeGoal));
    run.Absolute("our pictures lost" + run.Of(""), run.Counter("skipped"), bench::kPlain,
                 bench::AtMost(std::round(2 * freezeGoal * kFramesPerSecond)));
    run.Plain("our pictures painted late" + run.Of(""), run.Counter("late"), bench::kPlain);
    run.Plain("our picture-to-sound offset, 99th percentile", run.Seconds("offset_p99_ms"),
              bench::kMilliseconds);
    run.Plain("ffplay's longest freeze", run.Seconds("ffplay_freeze_ms"), bench::kMilliseconds);
    run.Plain("ffplay's pictures lost" + run.Of("ffplay_"), run.Counter("ffplay_skipped"),
              bench::kPlain);
    run.Plain("ffplay's pictures painted late" + run.Of("ffplay_"), run.Counter("ffplay_late"),
              bench::kPlain);
    run.Plain("ffplay's picture-to-sound offset, 99th percentile",
              run.Seconds("ffplay_offset_p99_ms"), bench::kMilliseconds);
}

}  // namespace

// The benchmarks run in a child of the program: a hold-up stops that child's process, which the
// shell the program was started from would otherwise take for a job stopped at the terminal.
int main(int argc, char** argv)
{
    const pid_t runner = fork();
    if (runner > 0) {
        int status = 0;
        while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    if (runner == 0)
        prctl(PR_SET_PDEATHSIG, SIGKILL);

    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::optional<double> holdUps = MachineHoldUpsPerMinute(reporter);
    reporter.Figure(
        "the machine: a sleeping thread held up past 33 ms, times a minute over the "
        "runs",
        holdUps, bench::kPlain);
    if (holdUps && *holdUps > 1) {
        char note[200];
        std::snprintf(note, sizeof note,
                      "ABSOLUTE GOALS WAIVED: the machine held a sleeping thread up past 33 ms "
                      "%.1f times a minute (more than once); only the ratios to ffplay are goals",
                      *holdUps);
        reporter.Note(note);
    }
    ReportNormalSpeed(reporter, "BM_NormalSpeed", "1x quiet", true, holdUps);
    const std::optional<double> ours = reporter.Counter("BM_NormalSpeed", "cpu_s_per_s");
    const std::optional<double> ffplay = reporter.Counter("BM_NormalSpeed", "ffplay_cpu_s_per_s");
    reporter.Figure("1x quiet, CPU s per played s", ours, bench::kPlain);
    reporter.Figure("1x quiet, two ffplay, CPU s per played s", ffplay, bench::kPlain);
    reporter.Ratio("1x quiet, CPU, ratio to two ffplay", ours, ffplay, bench::AtMost(1.0));

    ReportNormalSpeed(reporter, "BM_NormalSpeedBesideBusyLoops",
                      "1x beside " + std::to_string(kBusyLoops) + " busy loops", false, holdUps);

    ReportDisturbed(reporter, "BM_HoldUp", "1x, a 1 s hold-up of the player's process",
                    kHoldSeconds + 0.25, holdUps);
    ReportDisturbed(reporter, "BM_Storm",
                    "1x, a 0.5 s storm of " + std::to_string(kStormLoops) + " busy loops",
                    kStormSeconds + 0.25, holdUps);
    ReportDisturbed(reporter, "BM_HoldUpBeforeSparseKeyFrames",
                    "1x, key frames at 0, 1, 2 and 18 s, a 1 s hold-up at 0.8 s", kHoldSeconds + 1,
                    holdUps);

    {
        RunReport run(
            reporter, "BM_TooSlowMachine",
            "1x on one processor shared with " + std::to_string(kSlowBusyLoops) + " busy loops",
            holdUps);
        run.HoldUps();
        run.Showed("our", "", false, false);
        run.Showed("ffplay's", "ffplay_", false, false);
        run.Plain("ffplay's sound clock against the monotonic clock",
                  run.Counter("ffplay_clock_speed"), bench::kPlain);
        run.OffsetRatio();
        run.Ratio("share of the span the picture stood still past 100 ms, ratio to ffplay's",
                  run.Counter("still_%"), run.Counter("ffplay_still_%"), std::nullopt);
        // ffplay's over ours: a starved ffplay may show no picture on time at all.
        run.Ratio("pictures on time a second, ffplay's to ours",
                  run.Counter("ffplay_on_time_per_s"), run.Counter("on_time_per_s"),
                  bench::AtMost(1.0));
        run.Ratio("longest freeze, ratio to ffplay's", run.Seconds("freeze_ms"),
                  run.Seconds("ffplay_freeze_ms"), std::nullopt);
        run.MissedRatio(std::nullopt);
    }

    for (int busy : {0, kBusyLoops}) {
        RunReport run(reporter, "BM_FourTimesSpeed/" + std::to_string(busy),
                      busy ? "4x beside " + std::to_string(busy) + " busy loops" : "4x quiet",
                      holdUps);
        run.HoldUps();
        run.Absolute("painted pictures' lateness, 99th percentile", run.Seconds("lateness_p99_ms"),
                     bench::kMilliseconds, bench::AtMost(kRefresh));
        if (busy == 0)
            run.Absolute("longest freeze", run.Seconds("freeze_ms"), bench::kMilliseconds,
                         bench::Under(0.1));
        else
            run.Plain("longest freeze", run.Seconds("freeze_ms"), bench::kMilliseconds);
        const std::optional<double> expected = run.Counter("expected");
        const std::string of = expected && std::isfinite(*expected)
                                   ? " (of " + std::to_string(int(std::lround(*expected))) + ")"
                                   : "";
        run.Plain("share of the pictures painted" + of, run.Counter("painted_%"), bench::kPercent);
        run.Plain("pictures on time (no later than 16.7 ms)", run.Counter("on_time_%"),
                  bench::kPercent);
        run.Plain("pictures painted late", run.Counter("late"), bench::kPlain);
    }

    const auto milliseconds = [&](const char* benchmark, const char* counter) {
        const std::optional<double> value = reporter.Counter(benchmark, counter);
        return value ? std::optional<double>(*value / 1e3) : std::nullopt;
    };
    reporter.Figure(
        "SetPositions while playing to the new position's first picture in both "
        "windows, median",
        milliseconds("BM_SeekWhilePlaying", "seek_median_ms"), bench::kMilliseconds,
        bench::Under(0.1));
    reporter.Figure("the same, worst", milliseconds("BM_SeekWhilePlaying", "seek_worst_ms"),
                    bench::kMilliseconds);
    benchmark::Shutdown();
    return reporter.Finish();
}
