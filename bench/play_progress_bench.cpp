// One step of the play-progress timer in the real main dialog while a one-minute 1080p
// front/rear pair with its telemetry plays from a card: the seek slider, the play time, the
// G-sensor and speed numbers, the graph's cursor and the map page's position call, as the
// timer's WM_TIMER runs them on the dialog's thread. Printed against the 2 ms a step may take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RecordingInputs.h"
#include "SecondsReporter.h"
#include "app/TessalyDlg.h"
#include "platform/gdiplus.h"
#include "platform/testing.h"
#include "ui/DPIScale.h"
#include "ui/Settings.h"
#include "ui/SkinImage.h"

namespace {

namespace fs = std::filesystem;

// The card: a real card's settings files, its continuous folder holding the one pair.
const fs::path& CardFolder()
{
    static const fs::path card = bench::CardOfPairs("progress-card", 1);
    return card;
}

// The dialog's thread runs the dialog modally, as the application does; a window of that
// thread runs the benchmark's code there.
struct Run {
    std::atomic<HWND> runner{nullptr};
    CTessalyDlg* dialog = nullptr;
};

class CRunner : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP + 1) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

DWORD WINAPI DialogThread(LPVOID param)
{
    Run* run = static_cast<Run*>(param);
    CRunner runner;
    runner.CreateEx(0, AfxRegisterWndClass(0), L"runner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    {
        CTessalyDlg dialog;
        run->dialog = &dialog;
        run->runner = runner.m_hWnd;
        dialog.DoModal();
        run->runner = nullptr;
    }
    runner.DestroyWindow();
    return 0;
}

void OnUi(Run& run, const std::function<void()>& fn)
{
    if (HWND runner = run.runner.load())
        SendMessageW(runner, WM_APP + 1, 0, reinterpret_cast<LPARAM>(&fn));
}

// Waits on the benchmark's thread until `done` holds on the dialog's thread.
bool WaitFor(Run& run, const std::function<bool()>& done, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        bool held = false;
        if (run.runner.load())
            OnUi(run, [&] { held = done(); });
        if (held)
            return true;
        if (GetTickCount() - start >= milliseconds)
            return false;
        Sleep(10);
    }
}

std::vector<double> g_steps;  // every measured step, seconds

void BM_PlayProgressStep(benchmark::State& state)
{
    const fs::path card = CardFolder();
    const std::wstring root = platform::testing::AddRemovableDrive(card.string());
    const fs::path home = bench::BuildDir() / "bench-inputs" / "progress-home";
    fs::create_directories(home);
    platform::testing::SetHomeFolder(home.string());
    g_hSkinModule = GetModuleHandleW(L"KvImageDll.dll");
    if (!g_hSkinModule)
        g_hSkinModule = LoadLibraryW(L"KvImageDll.dll");
    LoadLanguage(L"english");
    g_DPIScale.SetDPI(96);

    Run run;
    HANDLE thread = CreateThread(nullptr, 0, DialogThread, &run, 0, nullptr);
    const char* failure = nullptr;
    auto listed = [&] {
        CTessalyDlg& d = *run.dialog;
        return d.m_bInitDone && d.IsWindowVisible() && d.m_listPlay.GetItemCount() == 2;
    };
    auto playing = [&] {
        CTessalyDlg& d = *run.dialog;
        // Playing for two seconds, with the map page loaded and the graph drawn from the
        // recording's G-sensor samples.
        return d.m_VideoMgr.GetState() == STATE_PLAY && d.m_VideoMgr.GetPosition() >= 2 &&
               d.m_pWebForm && d.m_GPSViewer.GetSampleCount() > 0;
    };
    if (!WaitFor(run, listed, 20000))
        failure = "the dialog did not list the card's pair";
    // The front recording opened as a double click opens it, its telemetry read, and playing
    // for a moment so that the pictures flow.
    if (!failure) {
        OnUi(run, [&] {
            CTessalyDlg& d = *run.dialog;
            d.m_listPlay.SetSelectedItem(d.m_listPlay.GetItem(0).title);
            d.SendMessage(WM_COMMAND, ID_BTN_PLAY_FORCE, 0);
        });
        if (!WaitFor(run, playing, 20000))
            failure = "the pair did not play with its map page and graph";
    }

    int steps = 0, moved = 0, withFix = 0;
    for (auto _ : state) {
        if (failure)
            break;
        // The timer fires every 100 ms and does its work when the position (whole seconds) has
        // moved since the last shown one; each step here starts as the first tick after an
        // open or a seek does, with no position shown yet, so that every step does it all.
        Sleep(20);
        double seconds = 0;
        OnUi(run, [&] {
            CTessalyDlg& d = *run.dialog;
            d.m_nShownPosition = -1;
            const auto start = std::chrono::steady_clock::now();
            d.SendMessage(WM_TIMER, IDT_PLAY_PROGRESS, 0);
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++steps;
            moved += d.m_nShownPosition >= 0;
            withFix += d.m_numSpeed.GetNumber() >= 0;
        });
        state.SetIterationTime(seconds);
        g_steps.push_back(seconds);
    }
    if (!failure && (moved < steps * 9 / 10 || withFix < steps * 9 / 10))
        failure = "the steps did not move the displays with the recording's telemetry";

    if (run.runner.load())
        PostMessageW(run.dialog->m_hWnd, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    platform::testing::RemoveRemovableDrive(root);
    if (failure)
        state.SkipWithError(failure);
}
BENCHMARK(BM_PlayProgressStep)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    setenv("PLATFORM_PRESENTER", "headless", 0);
    setenv("PLATFORM_AUDIO", "null", 0);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    benchmark::Initialize(&argc, argv);
    bench::SecondsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> step = reporter.Seconds("BM_PlayProgressStep");
    reporter.Figure("one step of the play-progress timer while a 1080p pair plays, mean", step,
                    bench::kMilliseconds, bench::AtMost(2e-3));
    if (step && !g_steps.empty()) {
        std::sort(g_steps.begin(), g_steps.end());
        reporter.Figure("median step", g_steps[g_steps.size() / 2], bench::kMilliseconds);
        reporter.Figure("slowest step", g_steps.back(), bench::kMilliseconds);
    }
    benchmark::Shutdown();
    Gdiplus::GdiplusShutdown(token);
    return reporter.Finish();
}
