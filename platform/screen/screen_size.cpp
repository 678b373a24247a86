/*
 * Decides the virtual screen's size and the presenter window that shows it. ScreenSizeAtStart
 * takes PLATFORM_SCREEN first, else, when the SDL presenter will show the screen, the display's
 * usable area clamped by ScreenSizeForWindow, else the default; it records in an atomic whether
 * the size follows the display. RoomFor and PlanWindow fit a window of that screen into the usable
 * area minus decorations.
 */
#include "screen_size.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "presenter.h"
#include "sdl_presenter.h"

namespace platform::screen {

namespace {

// Set once, by ScreenSizeAtStart, before the window manager exists; read by the presenter.
std::atomic<bool> g_followsDisplay{false};

LONG Bounded(LONG side)
{
    return std::clamp(side, kMinScreenSide, kMaxScreenSide);
}

}  // namespace

bool ParseScreenSize(const char* text, SIZE* size)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    long width = std::strtol(text, &end, 10);
    // The width must be followed directly by 'x' or 'X'; a sign or leading spaces get past strtol,
    // but the bounds check below refuses negative sides.
    if (end == text || (*end != 'x' && *end != 'X'))
        return false;
    const char* second = end + 1;
    long height = std::strtol(second, &end, 10);
    // Trailing text, as in "800x600px", refuses the whole value.
    if (end == second || *end != '\0')
        return false;
    if (width < kMinScreenSide || height < kMinScreenSide || width > kMaxScreenSide ||
        height > kMaxScreenSide)
        return false;
    *size = SIZE{LONG(width), LONG(height)};
    return true;
}

ScreenStart ChooseScreenSize(const char* setting, bool shown,
                             const std::function<bool(SIZE*)>& measureUsable)
{
    ScreenStart start;
    if (ParseScreenSize(setting, &start.size))
        return start;
    if (!shown)
        return start;
    SIZE usable = {0, 0};
    if (!measureUsable || !measureUsable(&usable) || usable.cx <= 0 || usable.cy <= 0)
        return start;
    start.size = ScreenSizeForWindow(usable);
    start.followsDisplay = true;
    return start;
}

SIZE ScreenSizeForWindow(SIZE client)
{
    return SIZE{Bounded(client.cx), Bounded(client.cy)};
}

SIZE RoomFor(SIZE usable, const Decorations& decorations)
{
    if (usable.cx <= 0 || usable.cy <= 0)
        return SIZE{0, 0};
    // Decorations wider than the area still leave a one-pixel side rather than zero or less, which
    // would read as unknown.
    return SIZE{std::max<LONG>(1, usable.cx - decorations.left - decorations.right),
                std::max<LONG>(1, usable.cy - decorations.top - decorations.bottom)};
}

WindowPlan PlanWindow(SIZE screen, SIZE room, bool followsDisplay)
{
    WindowPlan plan;
    plan.window = screen;
    if (room.cx <= 0 || room.cy <= 0 || (screen.cx <= room.cx && screen.cy <= room.cy))
        return plan;
    if (followsDisplay) {
        plan.window = SIZE{std::min(screen.cx, room.cx), std::min(screen.cy, room.cy)};
        return plan;
    }
    // Example: screen 1920x1080, room 1900x1000: scale = min(0.9896, 0.9259) = 0.9259, giving
    // 1778x1000; the clamp keeps rounding from passing the room.
    const double scale = std::min(double(room.cx) / screen.cx, double(room.cy) / screen.cy);
    plan.window = SIZE{std::clamp<LONG>(LONG(std::lround(screen.cx * scale)), 1, room.cx),
                       std::clamp<LONG>(LONG(std::lround(screen.cy * scale)), 1, room.cy)};
    plan.scaled = true;
    return plan;
}

bool ScreenFollowsDisplay()
{
    return g_followsDisplay.load(std::memory_order_acquire);
}

SIZE ScreenSizeAtStart()
{
    const bool shown = ChoosePresenter(std::getenv("PLATFORM_PRESENTER"), DisplayExists()).kind ==
                       PresenterKind::Sdl;
    ScreenStart start = ChooseScreenSize(std::getenv("PLATFORM_SCREEN"), shown, MeasureUsableArea);
    // Release pairs with the acquire in ScreenFollowsDisplay, read on the presenter's thread.
    g_followsDisplay.store(start.followsDisplay, std::memory_order_release);
    return start.size;
}

}  // namespace platform::screen
