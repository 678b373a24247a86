// What the system's controls ("Button", "Edit") share: their classes, their font, the
// notification to the parent and their outline. Their background is painted by
// PaintControlBackground (platform/user.h), which the framework's static control uses as well.
#pragma once

#include <memory>

#include "platform/user.h"

namespace platform::user {

struct WindowClass;

// The system classes, made once with the window manager's state; each control file gives its
// own.
std::shared_ptr<WindowClass> ButtonClass();
std::shared_ptr<WindowClass> EditClass();

// The font given by WM_SETFONT, kept at window-data offset 0 by both classes.
constexpr int kControlFontOffset = 0;
inline HFONT ControlFont(HWND control)
{
    return reinterpret_cast<HFONT>(GetWindowLongPtrW(control, kControlFontOffset));
}

// Sends the parent WM_COMMAND with the control's id and a notification code.
void NotifyParent(HWND control, WORD code);

// A rectangle's outline, one pixel wide, inside it.
void FrameOutline(HDC dc, const RECT& rect, COLORREF color);

}  // namespace platform::user
