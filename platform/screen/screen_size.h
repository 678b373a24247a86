// The virtual screen's size and the SDL presenter's window for it. With PLATFORM_SCREEN=WxH the
// screen has that size for the life of the process, and the presenter shows it scaled down only
// when it does not fit the display. Without it, a screen the SDL presenter shows takes the size of
// the display's usable area, so that the presenter's window shows it pixel for pixel, and then
// follows that window's size (the user resizing or maximising it); a screen nobody shows keeps
// 1920 x 1080. Not part of Windows; exported for the layer's own tests.
#pragma once

#include <functional>

#include "platform/gdi.h"

namespace platform::screen {

// The screen when neither PLATFORM_SCREEN nor a display gives one.
constexpr SIZE kDefaultScreenSize = {1920, 1080};
// Each side of the screen lies within these bounds: larger screens are refused rather than
// allocated, smaller ones could not hold a window.
constexpr LONG kMinScreenSide = 16;
constexpr LONG kMaxScreenSide = 16384;

// Reads a PLATFORM_SCREEN value, "WxH" (or "WXH") in decimal with both sides within the bounds.
// False, with *size untouched, for null, empty or anything else.
PLATFORM_API bool ParseScreenSize(const char* text, SIZE* size);

// The screen's size at start and whether it follows the display from then on.
struct ScreenStart {
    SIZE size = kDefaultScreenSize;
    bool followsDisplay = false;
};

// The screen for a PLATFORM_SCREEN value (`setting`, null when unset) in a process whose screen
// the SDL presenter will show (`shown`). `measureUsable` is asked for the display's usable area
// only when the display decides (shown, and no valid setting); it answers false when it cannot
// tell, which leaves the default size.
PLATFORM_API ScreenStart ChooseScreenSize(const char* setting, bool shown,
                                          const std::function<bool(SIZE*)>& measureUsable);

// The screen a presenter window of `client` pixels shows pixel for pixel: the same size, brought
// within the bounds.
PLATFORM_API SIZE ScreenSizeForWindow(SIZE client);

// What a window manager adds around a window, in pixels.
struct Decorations {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The client area a window can have inside the display's usable area once its decorations are
// added; {0, 0} (unknown) stays unknown. At least one pixel a side.
PLATFORM_API SIZE RoomFor(SIZE usable, const Decorations& decorations);

// The presenter window for a screen of `screen` pixels on a display with `room` for its client
// area ({0, 0} when unknown: the screen is taken to fit): the screen's own size where it fits.
// Where it does not, a screen that follows the display gets a window cut to the room, whose size
// the screen then takes; any other screen the largest size of its proportions that fits, shown
// scaled (`scaled` set).
struct WindowPlan {
    SIZE window = {0, 0};
    bool scaled = false;
};
PLATFORM_API WindowPlan PlanWindow(SIZE screen, SIZE room, bool followsDisplay);

// Whether the screen's size came from the display and follows the presenter's window: what the
// window manager's first use decided (through ChooseScreenSize). False before that.
bool ScreenFollowsDisplay();

// Decides the screen's size at the window manager's first use: PLATFORM_SCREEN, else the
// display's usable area when the SDL presenter will show the screen (SDL is asked on a short-lived
// thread of its own), else the default. Records whether it follows the display.
SIZE ScreenSizeAtStart();

}  // namespace platform::screen
