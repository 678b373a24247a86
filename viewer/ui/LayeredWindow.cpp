/*
 * Lets the floating pop-ups show a composed picture through its own per-pixel alpha. ComposePanel
 * asks RenewFace whether the face must be made again, refills it only then from the background and
 * an optional fill callback, and pushes it through PushLayeredPicture in every case. BlendSurface
 * lays one alpha surface over another, and WheelToOwner hands the wheel of a pop-up to the window
 * that owns it.
 */
#include "ui/LayeredWindow.h"

BOOL PushLayeredPicture(CWnd& window, const COffscreenDC& picture)
{
    if (!window.GetSafeHwnd() || !picture.IsCreated())
        return FALSE;
    // The styles are added on every push, so a window never made layered becomes layered the first
    // time its picture is pushed.
    window.ModifyStyleEx(0, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    CRect client;
    window.GetClientRect(&client);
    CRect bounds;
    window.GetWindowRect(&bounds);
    POINT destination = {bounds.left, bounds.top};
    SIZE size = {client.Width(), client.Height()};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // A null screen device context lets the system use the screen's own; the source point 0, 0
    // means the surface's top-left corner is shown.
    return UpdateLayeredWindow(window.GetSafeHwnd(), nullptr, &destination, &size,
                               picture.GetDC()->GetSafeHdc(), &source, 0, &blend, ULW_ALPHA);
}

void BlendSurface(const COffscreenDC& target, int x, int y, int width, int height,
                  const COffscreenDC& source)
{
    if (!target.IsCreated() || !source.IsCreated() || source.GetWidth() <= 0 ||
        source.GetHeight() <= 0)
        return;
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    target.GetDC()->AlphaBlend(x, y, width, height, source.GetDC(), 0, 0, source.GetWidth(),
                               source.GetHeight(), blend);
}

LPCWSTR PopupWindowClass()
{
    // The brush is given as the system colour index plus one, the framework's form for a
    // system-colour class brush.
    return AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr,
                               reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
}

BOOL RenewFace(CWnd& window, CDC* target, COffscreenDC& face, int& dirty)
{
    // A face that exists and is clean is kept, so the caller skips the fill and only pushes it
    // again.
    if (!dirty && face.IsCreated())
        return FALSE;
    CRect client;
    window.GetClientRect(&client);
    if (!face.Create(target, client.Width(), client.Height()))
        return FALSE;
    dirty = 0;
    return TRUE;
}

void ComposePanel(CWnd& window, CDC* target, COffscreenDC& face, int& dirty,
                  const COffscreenDC& background, void (*fill)(CWnd&, COffscreenDC&))
{
    // Only a renewed face is drawn on; a kept face already holds the last background and fill.
    if (RenewFace(window, target, face, dirty)) {
        if (background.IsCreated())
            face.GetDC()->BitBlt(0, 0, face.GetWidth(), face.GetHeight(), background.GetDC(), 0, 0,
                                 SRCCOPY);
        if (fill)
            fill(window, face);
    }
    PushLayeredPicture(window, face);
}

std::optional<BOOL> WheelToOwner(CWnd& popup, UINT flags, short delta, CPoint point)
{
    CWnd* owner = popup.GetParent();
    if (!owner)
        return std::nullopt;
    // The point is passed on unchanged in screen coordinates, as WM_MOUSEWHEEL carries it, with
    // each coordinate cut to 16 bits.
    return BOOL(::SendMessageW(owner->GetSafeHwnd(), WM_MOUSEWHEEL,
                               MAKEWPARAM(WORD(flags), WORD(delta)),
                               MAKELPARAM(WORD(SHORT(point.x)), WORD(SHORT(point.y)))));
}
