// Events, critical sections and the named mutex, within a process and across two.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/kernel.h"

namespace {

// The tests' names are ASCII.
std::wstring Widen(const std::string& text)
{
    // Copies each char into one wchar_t, so ASCII text comes through unchanged; UniqueName builds
    // names from ASCII parts only.
    return std::wstring(text.begin(), text.end());
}
std::string Narrow(const std::wstring& text)
{
    // Truncates each wide unit to one char, which reverses Widen for the ASCII names UniqueName
    // makes, so a name can travel to a child in an environment variable and be widened back there.
    std::string narrow;
    for (wchar_t c : text)
        narrow += char(c);
    return narrow;
}

// Child roles: "mutex" creates the mutex named by KV_CHILD_NAME, tells the parent it is
// ready, holds the mutex until released, and exits with 0 when the name was new, 1 when it
// already existed, 2 when the creation failed.
int ChildRoles(const std::string& role)
{
    // Any role other than "mutex" exits with 100, a code none of the mutex tests expect.
    if (role != "mutex")
        return 100;
    std::wstring name = Widen(kvtest::ChildArgument("KV_CHILD_NAME"));
    SetLastError(ERROR_ALREADY_EXISTS);  // a stale value must not leak into the answer
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    // A null handle gives 2 before the last error is read; otherwise ERROR_ALREADY_EXISTS gives 1
    // and anything else 0.
    int result = !mutex ? 2 : GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    // The handle stays open while the child waits, so the name stays taken until the parent
    // releases the child.
    kvtest::ReadyAndWait();
    if (mutex)
        CloseHandle(mutex);
    return result;
}
KV_CHILD_ROLES(ChildRoles);

// A name no other test run uses at the same time.
std::wstring UniqueName(const char* what)
{
    // Static and atomic, so every call in one process gets a new suffix, even from several
    // threads; the process id keeps concurrent runs apart, as in "kvtest-<pid>-event-0".
    static std::atomic<int> counter{0};
    return L"kvtest-" + std::to_wstring(getpid()) + L"-" + Widen(what) + L"-" +
           std::to_wstring(counter++);
}

// Guards the harness's own waits so that a broken event fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(30);

// ---------------------------------------------------------------------------------------------
// Critical sections

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Probes from a fresh thread, because the owner's own TryEnter always succeeds; a probe that
    // gets in leaves at once, so it never changes the owner's count.
    auto otherThreadGetsIn = [&] {
        BOOL entered = FALSE;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered)
                LeaveCriticalSection(&section);
        });
        other.join();
        return entered;
    };

    // After Enter, TryEnter and Enter this thread holds the section three times.
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // the owner enters again
    EnterCriticalSection(&section);
    EXPECT_FALSE(otherThreadGetsIn());
    // Entries are counted: three entries need three leaves before another thread can get in, so
    // after two leaves the probe still fails.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(otherThreadGetsIn()) << "still held once by its owner";
    LeaveCriticalSection(&section);
    // Only after the third leave can the probe thread enter.
    EXPECT_TRUE(otherThreadGetsIn());
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesNestedUpdatesFromManyThreads)
{
    struct Shared {
        CRITICAL_SECTION section;
        long counter = 0;  // guarded by section
    } shared;
    InitializeCriticalSection(&shared.section);
    constexpr int kThreads = 4, kRounds = 20000;
    // The lambda captures nothing, so it converts to the function pointer CreateThread takes; the
    // shared state comes in through the parameter, and kRounds, being constexpr, needs no capture.
    auto work = [](LPVOID parameter) -> DWORD {
        auto* shared = static_cast<Shared*>(parameter);
        for (int i = 0; i < kRounds; ++i) {
            // Entering twice checks that nested entries still exclude the other threads.
            EnterCriticalSection(&shared->section);
            EnterCriticalSection(&shared->section);
            // A separate read and write leave room for a lost update if exclusion ever failed, and
            // such a loss would lower the final count.
            long seen = shared->counter;
            shared->counter = seen + 1;
            LeaveCriticalSection(&shared->section);
            LeaveCriticalSection(&shared->section);
        }
        return 0;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(CreateThread(nullptr, 0, work, &shared, 0, nullptr));
    for (HANDLE thread : threads) {
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    // With no lost update the total is 4 × 20000 = 80000.
    EXPECT_EQ(shared.counter, long(kThreads) * kRounds);
    DeleteCriticalSection(&shared.section);
}

// ---------------------------------------------------------------------------------------------
// Events

TEST(Event, SignalStateFollowsItsResetMode)
{
    // Steps: 'S' SetEvent, 'R' ResetEvent, '+' a wait of 0 that must succeed, '-' one that
    // must time out.
    struct Case {
        BOOL manualReset;
        BOOL initialState;
        const char* steps;
    } cases[] = {
        {FALSE, FALSE, "-S+-"},    // an auto-reset event is consumed by the wait it releases
        {FALSE, TRUE, "+-"},       // an initial signal counts once
        {FALSE, FALSE, "SS+-"},    // signals do not add up
        {FALSE, FALSE, "SR-"},     // a reset takes back an unconsumed signal
        {TRUE, FALSE, "-S+++R-"},  // a manual-reset event stays signalled until reset
        {TRUE, TRUE, "++R-S+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << ", initial "
                                        << c.initialState << ", steps " << c.steps);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        // Each character is one step, and both wait steps use a zero timeout so they never block;
        // for {FALSE, FALSE, "-S+-"} the first wait times out, SetEvent signals, the next wait
        // succeeds and consumes the signal, and the last wait times out.
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'S':
                    EXPECT_TRUE(SetEvent(event));
                    break;
                case 'R':
                    EXPECT_TRUE(ResetEvent(event));
                    break;
                case '+':
                    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0)
                        << "step " << step - c.steps;
                    break;
                case '-':
                    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT)
                        << "step " << step - c.steps;
                    break;
            }
        }
        CloseHandle(event);
    }
}

TEST(Event, AutoResetLetsOneBlockedWaiterThroughPerSet)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    constexpr int kWaiters = 8, kSets = 5;
    // sets is raised before each SetEvent, so a waiter released by that set always sees the new
    // count; released counts the waiters let through.
    std::atomic<int> sets{0}, released{0}, overtakes{0};
    std::atomic<bool> stopping{false};
    std::counting_semaphore<kWaiters> oneReleased(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            for (;;) {
                if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0)
                    return;
                if (stopping) {
                    SetEvent(event);  // passes the signal on to the next waiter
                    return;
                }
                // A correct event never lets more waiters through than there were sets.
                if (++released > sets)
                    ++overtakes;
                // Tells the main thread that this set released someone; the next set comes only
                // after that, so signals never pile up.
                oneReleased.release();
            }
        });
    }
    for (int i = 0; i < kSets; ++i) {
        ++sets;
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(oneReleased.try_acquire_for(kPatience)) << "set " << i << " released nobody";
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "every signal was consumed";
    // Each stopping waiter signals again before it returns, so this one SetEvent wakes all eight
    // waiters in turn.
    stopping = true;
    SetEvent(event);
    for (auto& waiter : waiters)
        waiter.join();
    // A stopping waiter returns before it touches released, so the count holds only the waiters
    // freed by the kSets sets, here 5.
    EXPECT_EQ(released, kSets);
    EXPECT_EQ(overtakes, 0);
    CloseHandle(event);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSignalled)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    constexpr int kWaiters = 6;
    // Every released waiter adds one, and the main thread takes one per waiter, each within
    // kPatience.
    std::counting_semaphore<kWaiters> released(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                released.release();
        });
    // One SetEvent with no reset must let all six waiters through.
    ASSERT_TRUE(SetEvent(event));
    for (int i = 0; i < kWaiters; ++i)
        ASSERT_TRUE(released.try_acquire_for(kPatience)) << "only " << i << " released";
    for (auto& waiter : waiters)
        waiter.join();
    // The event is still signalled after every waiter has passed, because no wait consumes a
    // manual-reset signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Event, TimedWaitOnAnUnsignalledEventTimesOutNoSooner)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // GetTickCount64 counts milliseconds; the test checks only a lower bound, since a thread may
    // wake later than asked.
    ULONGLONG before = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - before, 30u);
    CloseHandle(event);
}

TEST(Event, NamedEventIsSharedUntilItsLastHandleCloses)
{
    std::wstring name = UniqueName("event");
    // Setting the error in advance proves that the call itself reports ERROR_SUCCESS for a new
    // name.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "a new name clears the last error";

    // The second creation's reset mode and initial state are ignored.
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_NE(second, first);
    // The existing event stays unsignalled although this call asked for an initial signal, and two
    // successful waits below show it is still manual-reset although auto-reset was asked for.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "still manual-reset";

    // Names compare with regard to case.
    std::wstring upper = name;
    for (wchar_t& c : upper)
        c = towupper(c);
    // Upper-casing gives a different string, so this call creates a separate, unsignalled event
    // instead of opening the existing one.
    HANDLE other = CreateEventW(nullptr, FALSE, FALSE, upper.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    CloseHandle(other);

    CloseHandle(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "alive through its other handle";
    CloseHandle(second);
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << "the name went with its last handle";
    // The new event is unsignalled, so it is not the old, signalled one.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Event, BadHandlesAreRefused)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    // Covers null, a closed handle, a live handle of the wrong type and INVALID_HANDLE_VALUE; the
    // mutex case shows the object's type is checked, not just whether the handle is open.
    for (HANDLE handle : {HANDLE(nullptr), closed, mutex, INVALID_HANDLE_VALUE}) {
        // Cleared first so the check below sees the error set by this SetEvent.
        SetLastError(0);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ResetEvent(handle));
    }
    // A wait on the closed handle fails outright instead of timing out.
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    CloseHandle(mutex);
}

// ---------------------------------------------------------------------------------------------
// The named mutex

TEST(NamedMutex, ReportsAnExistingNameWithinTheProcess)
{
    std::wstring name = UniqueName("mutex");
    // Set in advance so the ERROR_SUCCESS check below proves the call cleared it.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // Events and mutexes share one namespace.
    SetLastError(0);
    // The name already belongs to a mutex, so creating an event with it returns null and
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    // The mutex cannot be owned, so waiting on it fails rather than pretending.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);

    CloseHandle(first);
    CloseHandle(second);
    // Both handles are closed, so this creation finds the name new again.
    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(again);

    SetLastError(0);
    // Asking for initial ownership is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateMutexW(nullptr, TRUE, name.c_str()), nullptr) << "initial ownership";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(NamedMutex, AnotherProcessSeesTheNameWhileThisOneHoldsIt)
{
    std::wstring name = UniqueName("held-here");
    // The name goes to the child as ASCII in KV_CHILD_NAME, and ChildRoles widens it back.
    std::string variable = "KV_CHILD_NAME=" + Narrow(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    {
        // The scope ends this child before the handle closes, so it runs only while the name is
        // held here.
        kvtest::ChildProcess child("mutex", {variable});
        ASSERT_TRUE(child.Started());
        // Release lets the child close its handle and exit; Wait gives its exit code, here 1 for a
        // name that already existed.
        child.Release();
        EXPECT_EQ(child.Wait(), 1) << "the child should have found the name taken";
    }
    CloseHandle(mutex);
    kvtest::ChildProcess child("mutex", {variable});
    ASSERT_TRUE(child.Started());
    child.Release();
    EXPECT_EQ(child.Wait(), 0) << "closed here, the name is free again";
}

TEST(NamedMutex, NamesAreSharedWithinOneSessionOnly)
{
    std::wstring name = UniqueName("session");
    std::string variable = "KV_CHILD_NAME=" + Narrow(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    const char* ours = std::getenv("PLATFORM_SESSION");
    // The "other-" prefix keeps the second value different from ours, even when ours is unset and
    // becomes empty.
    std::string other = std::string("other-") + (ours ? ours : "");
    // A child given this process's PLATFORM_SESSION value must find the name taken (1); a child
    // given the other value must find it new (0).
    for (const auto& [session, expected] :
         {std::pair{std::string(ours ? ours : ""), 1}, std::pair{other, 0}}) {
        kvtest::ChildProcess child("mutex", {variable, "PLATFORM_SESSION=" + session});
        ASSERT_TRUE(child.Started());
        child.Release();
        EXPECT_EQ(child.Wait(), expected) << "session \"" << session << "\"";
    }
    CloseHandle(mutex);
}

TEST(NamedMutex, TheNameIsFreedWhenTheHoldingProcessEndsHoweverItEnds)
{
    // Each ending gets a fresh name, so the first pass cannot leave the name taken for the second.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "child killed" : "child exits");
        std::wstring name = UniqueName("held-there");
        kvtest::ChildProcess child("mutex", {"KV_CHILD_NAME=" + Narrow(name)});
        ASSERT_TRUE(child.Started());
        // WaitReady returns once the child holds its handle, so the check below must see the name
        // as taken.
        ASSERT_TRUE(child.WaitReady());

        HANDLE seen = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        CloseHandle(seen);

        if (killed) {
            child.Kill();
            // After Kill, Wait is expected to report 128 plus the signal number, as a shell
            // reports a killed process.
            EXPECT_EQ(child.Wait(), 128 + SIGKILL);
        } else {
            child.Release();
            EXPECT_EQ(child.Wait(), 0);
        }
        // Either way the name is new again, so the child's handle went away with its process.
        HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        CloseHandle(mine);
    }
}

TEST(NamedMutex, OfProcessesCreatingTogetherExactlyOneFindsTheNameNew)
{
    std::wstring name = UniqueName("together");
    std::string variable = "KV_CHILD_NAME=" + Narrow(name);
    constexpr int kChildren = 4;
    std::vector<std::unique_ptr<kvtest::ChildProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        // The children are held by pointer, so the vector never has to move a ChildProcess as it
        // grows.
        children.push_back(std::make_unique<kvtest::ChildProcess>("mutex", std::vector{variable}));
        ASSERT_TRUE(children.back()->Started());
    }
    // All hold their handles at once before any lets go.
    for (auto& child : children)
        ASSERT_TRUE(child->WaitReady());
    // Only exit codes 0 and 1 are counted, so a child that reports 2 for a failed creation makes
    // both sums miss their targets.
    int fresh = 0, existing = 0;
    for (auto& child : children) {
        child->Release();
        int result = child->Wait();
        fresh += result == 0;
        existing += result == 1;
    }
    // Of four children exactly one created the name and the other three found it, 1 + 3 = 4.
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(existing, kChildren - 1);
}

}  // namespace
