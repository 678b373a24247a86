// Sending, posting and retrieving messages, and timers.
#include <algorithm>
#include <chrono>

#include "remote.h"
#include "wm.h"

namespace platform::user {

namespace {

// Cap on each thread's posted queue. PostMessageW and PostThreadMessageW refuse a post that would
// go past it, and a broadcast skips threads that are full.
constexpr size_t kMaxPosted = 10000;

// The procedure is read under the lock but called after the guard is released, so it can send,
// post or take the lock itself. An unknown handle gives 0, and a window without a procedure goes
// to DefWindowProcW.
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return 0;
        proc = w->proc;
    }
    if (!proc)
        return DefWindowProcW(window, message, wParam, lParam);
    return proc(window, message, wParam, lParam);
}

}  // namespace

// Handles a message that another thread sent to one of this thread's windows and wakes the
// sender with the result, also when the window procedure throws.
void Deliver(const std::shared_ptr<SentMessage>& sent)
{
    // The destructor runs however Deliver leaves. A work item leaves result at 0, so its sender
    // sees 0.
    struct Finish {
        const std::shared_ptr<SentMessage>& sent;
        LRESULT result = 0;
        ~Finish()
        {
            std::lock_guard<std::mutex> guard(G().lock);
            sent->result = result;
            sent->done = true;
            // Notify and RunOnWindowThread queue messages with no sender, and nobody waits on
            // those.
            if (sent->sender)
                sent->sender->wake.notify_all();
        }
    } finish{sent};
    if (sent->work)
        sent->work();
    else
        finish.result = CallProc(sent->window, sent->message, sent->wParam, sent->lParam);
}

// The caller must hold `lock`. The oldest queued sent message is handled with the lock released
// and then taken again. With an empty queue it returns false and the lock is never dropped.
bool DeliverNextSentL(ThreadState* me, std::unique_lock<std::mutex>& lock)
{
    if (me->incoming.empty())
        return false;
    auto sent = me->incoming.front();
    me->incoming.pop_front();
    // Unlocked because the window procedure may send, post or look up windows, and all of these
    // take the same lock.
    lock.unlock();
    Deliver(sent);
    lock.lock();
    return true;
}

namespace {

// Queues a SentMessage on the target's incoming list and blocks until Deliver on the target marks
// it done. A target that is no longer alive gives 0 without queuing.
LRESULT SendAcross(const std::shared_ptr<ThreadState>& target, HWND window, UINT message,
                   WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadState> me = CurrentThread();
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = me;
    std::unique_lock<std::mutex> lock(G().lock);
    if (!target->alive)
        return 0;
    target->incoming.push_back(sent);
    WakeL(target.get());
    // A target that waits for another thread to go idle handles sends meanwhile.
    G().idleChanged.notify_all();
    // While waiting, this thread handles what is sent to its own windows, so that the target
    // (or a third thread) may send back into it without deadlocking.
    while (!sent->done) {
        if (DeliverNextSentL(me.get(), lock))
            continue;
        // Deliver's notify_all on this thread's wake ends the wait. Each wake-up checks done and
        // the own incoming queue again, so spurious or unrelated wake-ups just loop.
        me->wake.wait(lock);
    }
    return sent->result;
}

// The first posted message in queue order that passes the filter is copied out and erased only
// when remove is set, so a peek leaves it queued. The loop returns right after erasing, so the
// invalidated iterator is never advanced.
bool TakePostedL(ThreadState* me, MSG* out, HWND filter, UINT min, UINT max, bool remove)
{
    for (auto it = me->posted.begin(); it != me->posted.end(); ++it) {
        if (!MatchesFilter(*it, filter, min, max))
            continue;
        *out = *it;
        if (remove)
            me->posted.erase(it);
        return true;
    }
    return false;
}

// Of this thread's due timers that pass the filter, the earliest is reported as WM_TIMER. On
// removal its deadline moves one period on, and if that is still past it moves to a full period
// from now. Example: elapse 100, due 1000, now 1350 gives 1100, which is still past, so 1450.
// Missed ticks therefore collapse into one.
bool TakeTimerL(ThreadState* me, MSG* out, HWND filter, UINT min, UINT max, bool remove)
{
    // The filter is tested against a probe carrying each timer's window and WM_TIMER.
    MSG probe = {};
    probe.message = WM_TIMER;
    uint64_t now = NowL();
    Timer* chosen = nullptr;
    for (Timer& t : me->timers) {
        probe.hwnd = t.window;
        if (t.due > now || !MatchesFilter(probe, filter, min, max))
            continue;
        if (!chosen || t.due < chosen->due)
            chosen = &t;
    }
    if (!chosen)
        return false;
    out->hwnd = chosen->window;
    out->message = WM_TIMER;
    out->wParam = chosen->id;
    // lParam carries the callback. DispatchMessageW calls it only after finding a live timer with
    // the same window, id and callback.
    out->lParam = reinterpret_cast<LPARAM>(chosen->proc);
    out->time = DWORD(now);
    out->pt = G().cursor;
    if (remove) {
        chosen->due += chosen->elapse;
        if (chosen->due <= now)
            chosen->due = now + chosen->elapse;
    }
    return true;
}

// Earliest deadline of all timers, or 0 for none, which Fetch reads as no deadline. It ignores the
// filter, so Fetch may wake for a timer it then passes over and wait again.
uint64_t NextTimerDueL(ThreadState* me)
{
    uint64_t next = 0;
    for (const Timer& t : me->timers)
        if (!next || t.due < next)
            next = t.due;
    return next;
}

// The retrieval loop behind GetMessageW, PeekMessageW and WaitMessage. With `out` null it only
// waits until something is there.
bool Fetch(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait)
{
    Wm& g = G();
    std::unique_lock<std::mutex> lock(g.lock);
    std::shared_ptr<ThreadState> me = CurrentThreadL();
    MSG scratch = {};
    MSG* msg = out ? out : &scratch;
    // With no out message nothing is ever removed. The scratch message only receives what a peek
    // would see.
    bool take = out ? remove : false;
    // Sources are tried in a fixed order: sent, posted, input, quit, paint, posted again after
    // hovers fire, then timers. A sent message is handled here and the loop restarts instead of
    // returning it.
    for (;;) {
        if (DeliverNextSentL(me.get(), lock)) {
            if (!out)
                return true;
            continue;
        }
        if (TakePostedL(me.get(), msg, filter, min, max, take))
            break;
        // TakeInput is handed the lock. Retry restarts the whole order from sent messages.
        InputResult input = TakeInput(me.get(), msg, filter, min, max, take, lock);
        if (input == InputResult::Got)
            break;
        if (input == InputResult::Retry)
            continue;
        // WM_QUIT is reported only to a thread-wide filter, null or (HWND)-1. A 0,0 range means
        // every message.
        bool threadFilter = !filter || filter == reinterpret_cast<HWND>(-1);
        bool quitInRange = (min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max);
        if (me->quit && threadFilter && quitInRange) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(me->quitCode);
            msg->time = DWORD(NowL());
            msg->pt = g.cursor;
            // A peek leaves the flag set, so a later GetMessageW still gets WM_QUIT.
            if (take)
                me->quit = false;
            break;
        }
        // WM_PAINT is made up from the update region rather than queued. Fetch does not clear the
        // region itself.
        MSG paint = {};
        paint.message = WM_PAINT;
        // The probe has no window, so only the range is tested here; the window filter is applied
        // in FindPaintWindowL.
        if (MatchesFilter(paint, nullptr, min, max)) {
            if (Window* w = FindPaintWindowL(me.get(), filter)) {
                *msg = paint;
                msg->hwnd = w->handle;
                msg->time = DWORD(NowL());
                msg->pt = g.cursor;
                break;
            }
        }
        // The posted queue is looked at again after FireHoversL, so anything queued meanwhile wins
        // over timers. hoverDue is the next hover deadline, or 0.
        uint64_t hoverDue = FireHoversL(me.get());
        if (!me->posted.empty() && TakePostedL(me.get(), msg, filter, min, max, take))
            break;
        if (TakeTimerL(me.get(), msg, filter, min, max, take))
            break;
        if (!wait)
            return false;
        // WaitMessage returns at once when a posted message or quit is pending, even if the
        // filtered takes above passed it over.
        if (!out && (!me->posted.empty() || me->quit))
            return true;

        // Threads waiting on idleChanged for this thread to go idle can now proceed.
        me->idle = true;
        g.idleChanged.notify_all();
        // The wait ends at the nearer deadline. Example: now 1000, timer due 1250, hover due 1100
        // waits 100 ms. With a manual clock the wait is untimed and ends only on a wake.
        uint64_t due = NextTimerDueL(me.get());
        if (hoverDue && (!due || hoverDue < due))
            due = hoverDue;
        if (due && !g.manualClock) {
            uint64_t now = NowL();
            // A deadline already past gives a zero wait, and the loop then takes the timer.
            auto wait_for = std::chrono::milliseconds(due > now ? due - now : 0);
            me->wake.wait_for(lock, wait_for);
        } else {
            me->wake.wait(lock);
        }
        me->idle = false;
        // WaitMessage returns after one wake-up without checking what caused it.
        if (!out)
            return true;
    }
    // Only a removed message becomes the thread's last message, which GetMessageTime reads.
    if (take)
        me->last = *msg;
    return true;
}

}  // namespace

// Delivers without waiting for a result. On the owning thread the procedure is called directly;
// otherwise a SentMessage with no sender is queued and handled ahead of posted messages. An
// unknown window drops the message.
void Notify(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadState> target;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return;
        target = w->thread;
        if (target->id != GetCurrentThreadId()) {
            auto sent = std::make_shared<SentMessage>();
            sent->window = window;
            sent->message = message;
            sent->wParam = wParam;
            sent->lParam = lParam;
            target->incoming.push_back(sent);
            WakeL(target.get());
            G().idleChanged.notify_all();
            return;
        }
    }
    CallProc(window, message, wParam, lParam);
}

// Runs work on the window's owning thread: inline for the caller's own windows, otherwise queued
// for Deliver there, without waiting. If the window is gone, work is dropped unrun.
void RunOnWindowThread(HWND window, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return;
        std::shared_ptr<ThreadState> target = w->thread;
        if (target->id != GetCurrentThreadId()) {
            auto sent = std::make_shared<SentMessage>();
            sent->work = std::move(work);
            sent->window = window;
            target->incoming.push_back(sent);
            WakeL(target.get());
            G().idleChanged.notify_all();
            return;
        }
    }
    work();
}

// Pre-order depth-first search over top-levels and then children, each in list order; the reversed
// pushes keep that order on the stack. An invisible window hides its whole subtree. Returns the
// first match or null.
Window* FindPaintWindowL(ThreadState* thread, HWND filter)
{
    std::vector<Window*> stack(G().topLevels.rbegin(), G().topLevels.rend());
    while (!stack.empty()) {
        Window* w = stack.back();
        stack.pop_back();
        if (!(w->style & WS_VISIBLE))
            continue;
        if (w->thread.get() == thread && !w->update.Empty() && (!filter || filter == w->handle))
            return w;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
            stack.push_back(*it);
    }
    return nullptr;
}

}  // namespace platform::user

using namespace platform::user;

// Broadcast gathers handles under the lock and sends after releasing it, because each send may
// block; the results are dropped and 0 is returned. Otherwise the message goes remote, goes
// directly to a same-thread window, or goes through SendAcross.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == HWND_BROADCAST) {
        std::vector<HWND> targets;
        {
            std::lock_guard<std::mutex> guard(G().lock);
            for (Window* w : G().topLevels)
                targets.push_back(w->handle);
        }
        for (HWND target : targets)
            SendMessageW(target, message, wParam, lParam);
        return 0;
    }
    if (IsRemoteWindow(window))
        return SendToRemote(window, message, wParam, lParam);
    std::shared_ptr<ThreadState> target;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(window);
        if (!w)
            return 0;
        target = w->thread;
    }
    if (target->id == GetCurrentThreadId())
        return CallProc(window, message, wParam, lParam);
    return SendAcross(target, window, message, wParam, lParam);
}

// Time and cursor are stamped at posting. A null window posts to the caller's own queue. A full
// queue fails with ERROR_NOT_ENOUGH_QUOTA, but a broadcast skips full threads and still returns
// TRUE.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = DWORD(NowL());
    msg.pt = g.cursor;
    if (window == HWND_BROADCAST) {
        for (Window* w : g.topLevels) {
            if (w->thread->posted.size() >= kMaxPosted)
                continue;
            msg.hwnd = w->handle;
            PostL(w->thread.get(), msg);
        }
        return TRUE;
    }
    ThreadState* target = nullptr;
    if (!window) {
        target = CurrentThreadL().get();
    } else {
        Window* w = FindL(window);
        if (!w)
            return FALSE;
        target = w->thread.get();
    }
    if (target->posted.size() >= kMaxPosted) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    PostL(target, msg);
    return TRUE;
}

// An unknown or no longer alive thread fails with ERROR_INVALID_THREAD_ID. The message carries no
// window.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = g.threads.find(threadId);
    if (it == g.threads.end() || !it->second->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (it->second->posted.size() >= kMaxPosted) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    MSG msg = {};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = DWORD(NowL());
    msg.pt = g.cursor;
    PostL(it->second.get(), msg);
    return TRUE;
}

// A flag, not a queue entry: Fetch reports WM_QUIT only when no sent, posted or input message is
// waiting, and a second call before that only replaces the exit code.
void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::mutex> guard(G().lock);
    auto me = CurrentThreadL();
    me->quit = true;
    me->quitCode = exitCode;
    WakeL(me.get());
}

// Returns -1 for a null msg, or for a window filter that is neither null, (HWND)-1 nor a live
// window. Otherwise it blocks, and returns FALSE only for WM_QUIT.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (window && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Fetch(msg, window, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Never blocks, though sent messages are still handled inside. PM_REMOVE decides whether the
// message found is removed.
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Fetch(msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0, false) ? TRUE
                                                                                      : FALSE;
}

// Returns after one sent message is handled, when something is pending, or after one wake-up.
BOOL WaitMessage()
{
    Fetch(nullptr, nullptr, 0, 0, false, true);
    return TRUE;
}

// A WM_TIMER with a callback calls that callback with the message time as its last argument, and
// the window procedure is skipped. Other messages reach the procedure only on the owning thread;
// another thread gets 0 and ERROR_WINDOW_OF_OTHER_THREAD.
LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only the procedure of a live timer is called, never an arbitrary lParam.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(G().lock);
            auto me = CurrentThreadL();
            for (const Timer& t : me->timers)
                if (t.window == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    {
        std::lock_guard<std::mutex> guard(G().lock);
        Window* w = FindL(msg->hwnd);
        if (!w)
            return 0;
        if (w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {

// The character a key makes on the US layout, or 0.
WCHAR CharacterOf(UINT vk, bool shift, bool control)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter gives its control code, 1 for A through 26 for Z.
        if (control)
            return WCHAR(vk - 'A' + 1);
        return shift ? WCHAR(vk) : WCHAR(vk - 'A' + 'a');
    }
    // With Control, only Return, Escape and Backspace make a character; digits and punctuation
    // give 0.
    if (control) {
        if (vk == VK_RETURN)
            return L'\n';
        if (vk == VK_ESCAPE)
            return 27;
        if (vk == VK_BACK)
            return 127;
        return 0;
    }
    // Shifted digits index the string by digit: Shift+1 gives '!', and Shift+0 gives ')'.
    if (vk >= '0' && vk <= '9')
        return shift ? L")!@#$%^&*("[vk - '0'] : WCHAR(vk);
    struct Oem {
        UINT vk;
        WCHAR plain;
        WCHAR shifted;
    };
    // Punctuation keys by virtual-key code, with their unshifted and shifted characters.
    static const Oem oem[] = {{0xBA, L';', L':'}, {0xBB, L'=', L'+'}, {0xBC, L',', L'<'},
                              {0xBD, L'-', L'_'}, {0xBE, L'.', L'>'}, {0xBF, L'/', L'?'},
                              {0xC0, L'`', L'~'}, {0xDB, L'[', L'{'}, {0xDC, L'\\', L'|'},
                              {0xDD, L']', L'}'}, {0xDE, L'\'', L'"'}};
    for (const Oem& o : oem)
        if (o.vk == vk)
            return shift ? o.shifted : o.plain;
    switch (vk) {
        case VK_SPACE:
            return L' ';
        case VK_RETURN:
            return L'\r';
        case VK_ESCAPE:
            return 27;
        case VK_BACK:
            return 8;
        case VK_TAB:
            return 9;
        default:
            return 0;
    }
}

}  // namespace

// Only key-downs make a character: WM_SYSCHAR for system keys and WM_CHAR otherwise, posted with
// the key's lParam. Shift and Control are read from the key state at translation time. Key-ups and
// Control+Alt return TRUE without posting.
BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP)
        return FALSE;
    if (m == WM_KEYUP || m == WM_SYSKEYUP)
        return TRUE;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool control = GetKeyState(VK_CONTROL) < 0;
    bool alt = GetKeyState(VK_MENU) < 0;
    if (control && alt)
        return TRUE;
    WCHAR ch = CharacterOf(UINT(msg->wParam), shift, control);
    if (ch)
        PostMessageW(msg->hwnd, m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
    return TRUE;
}

DWORD GetMessageTime()
{
    std::lock_guard<std::mutex> guard(G().lock);
    return CurrentThreadL()->last.time;
}

// A null proc gives 0. Otherwise proc is called on the calling thread without any window lookup.
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!proc)
        return 0;
    return proc(window, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    Wm& g = G();
    std::lock_guard<std::mutex> guard(g.lock);
    auto me = CurrentThreadL();
    if (window) {
        Window* w = FindL(window);
        if (!w)
            return 0;
        if (w->threadId != me->id) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // Clamped, so an elapse of 0 still fires, every USER_TIMER_MINIMUM.
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, 0x7FFFFFFF);
    uint64_t due = NowL() + elapse;
    for (Timer& t : me->timers) {
        // A timer with the same window and id is reset in place rather than duplicated. A thread
        // timer with id 0 never matches here and always makes a new one.
        if (t.window == window && t.id == id && (window || id)) {
            t.elapse = elapse;
            t.due = due;
            t.proc = timerProc;
            // A window timer returns its id, or 1 when the id is 0; a thread timer returns its own
            // id.
            return window ? (id ? id : 1) : id;
        }
    }
    Timer t;
    t.window = window;
    // A new thread timer takes the thread's next counter value, whatever id was passed.
    t.id = window ? id : me->nextTimerId++;
    t.elapse = elapse;
    t.due = due;
    t.proc = timerProc;
    me->timers.push_back(t);
    WakeL(me.get());
    return window ? (id ? id : 1) : t.id;
}

// Looks only at the calling thread's timers, matching window and id exactly, and removes the first
// match. No match fails with ERROR_INVALID_PARAMETER.
BOOL KillTimer(HWND window, UINT_PTR id)
{
    std::lock_guard<std::mutex> guard(G().lock);
    auto me = CurrentThreadL();
    auto it = std::find_if(me->timers.begin(), me->timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == me->timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    me->timers.erase(it);
    return TRUE;
}
