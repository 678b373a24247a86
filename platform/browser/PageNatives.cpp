// The native functions under a page's window, document and canvases: what the script prelude
// (Prelude.js) calls for forms, canvases, timers, messages and the 2D context.
#include <algorithm>
#include <cmath>

#include "Page.h"
#include "PageScript.h"
#include "Picture.h"

namespace platform::browser {

namespace {

// Cap on live timers per page. SetTimer throws a RangeError once m_timers holds this many.
constexpr size_t kTimerLimit = 10000;

// Cap on image slots. ImageNew throws a RangeError once m_images holds this many.
constexpr size_t kImageLimit = 100000;

// Numbers of a drawing call, from argument `first` on; false when one is not finite (the call is
// then ignored).
bool Numbers(duk_context* ctx, int count, double* values, int first = 0)
{
    // Arguments are converted in order, and the loop stops at the first NaN or infinity, leaving
    // the later entries unset. An argument the script left out arrives as undefined, which
    // converts to NaN and so cancels the call.
    for (int i = 0; i < count; ++i) {
        values[i] = duk_to_number(ctx, first + i);
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

}  // namespace

// The native functions, as static members so that they reach the page's private state.
struct Page::Natives {
    using ImageSlot = Page::ImageSlot;
    // The canvas index is the magic of the running function, which Context sets. An unknown index
    // raises a ReferenceError that does not return, so callers only ever get a non-null canvas.
    static Canvas* CanvasOf(duk_context* ctx)
    {
        Canvas* canvas = PageOf(ctx)->CanvasAt(duk_get_current_magic(ctx));
        if (!canvas)
            (void)duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "no such canvas");
        return canvas;
    }

    // ---- document
    static duk_ret_t FieldGet(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        // An index past the end of m_fields gives undefined, not an error.
        size_t index = size_t(duk_to_uint(ctx, 0));
        if (index >= page->m_fields.size())
            return 0;
        PushUtf8(ctx, page->m_fields[index]->value);
        return 1;
    }
    static duk_ret_t FieldSet(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        size_t index = size_t(duk_to_uint(ctx, 0));
        // The value is converted before the range check, so a conversion error is raised even for
        // a bad index. A write past the end is silently dropped.
        std::string value = ToUtf8(ctx, 1);
        if (index < page->m_fields.size())
            page->m_fields[index]->value = std::move(value);
        return 0;
    }
    static duk_ret_t CanvasWidth(duk_context* ctx)
    {
        // An unknown canvas index reads as a width of 0.
        Canvas* canvas = PageOf(ctx)->CanvasAt(duk_to_int(ctx, 0));
        duk_push_int(ctx, canvas ? canvas->Width() : 0);
        return 1;
    }
    static duk_ret_t CanvasHeight(duk_context* ctx)
    {
        Canvas* canvas = PageOf(ctx)->CanvasAt(duk_to_int(ctx, 0));
        duk_push_int(ctx, canvas ? canvas->Height() : 0);
        return 1;
    }
    // The shown canvas keeps the window's size; others take the new size, as a canvas does.
    static duk_ret_t CanvasResize(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        int index = duk_to_int(ctx, 0);
        double width = duk_to_number(ctx, 1);
        double height = duk_to_number(ctx, 2);
        Canvas* canvas = page->CanvasAt(index);
        // Canvas 0 is the shown canvas. It, an unknown index and a non-finite size all leave the
        // call a no-op.
        if (!canvas || index == 0 || !std::isfinite(width) || !std::isfinite(height))
            return 0;
        // Each side is clamped to [0, kMaxSide] and then truncated. For example, 300.7 gives 300
        // and -5 gives 0.
        int w = int(std::clamp(width, 0.0, double(Canvas::kMaxSide)));
        int h = int(std::clamp(height, 0.0, double(Canvas::kMaxSide)));
        // The budget adds the pixels of every other canvas to the new size, counting each side as
        // at least 1. For example, with m_canvasPixels at 500 and this canvas at 10 by 10, others
        // is 400. A 0 by 30 request then counts as 30, so 430 is compared with kCanvasPixelLimit.
        size_t others = page->m_canvasPixels - size_t(canvas->Width()) * size_t(canvas->Height());
        if (others + size_t(std::max(w, 1)) * size_t(std::max(h, 1)) > kCanvasPixelLimit)
            return duk_error(ctx, DUK_ERR_RANGE_ERROR, "canvas too large");
        canvas->Resize(w, h);
        // The total is rebuilt from the canvas's size after Resize, not from w and h.
        page->m_canvasPixels = others + size_t(canvas->Width()) * size_t(canvas->Height());
        return 0;
    }
    static duk_ret_t NewCanvas(duk_context* ctx)
    {
        int index = PageOf(ctx)->AddCanvas(duk_to_int(ctx, 0), duk_to_int(ctx, 1));
        // A negative index from AddCanvas means no canvas was added, and it is reported as a
        // RangeError.
        if (index < 0)
            return duk_error(ctx, DUK_ERR_RANGE_ERROR, "too many canvases");
        duk_push_int(ctx, index);
        return 1;
    }
    static duk_ret_t Url(duk_context* ctx)
    {
        PushUtf8(ctx, WideToUtf8(PageOf(ctx)->m_url));
        return 1;
    }
    static duk_ret_t Navigate(duk_context* ctx)
    {
        std::wstring url = Utf8ToWide(ToUtf8(ctx, 0));
        PageOf(ctx)->m_host->PageNavigate(url);
        return 0;
    }
    // A message box is no script time: the budget starts again when it is answered.
    static duk_ret_t Alert(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        std::wstring text = Utf8ToWide(ToUtf8(ctx, 0));
        // Only the remaining budget is carried across the box. For example, with 200 ms left and
        // the box open for five seconds, the deadline moves to 200 ms after the box closes.
        auto left = page->m_deadline - std::chrono::steady_clock::now();
        page->m_host->PageAlert(text);
        page->m_deadline = std::chrono::steady_clock::now() + left;
        return 0;
    }
    static duk_ret_t Log(duk_context* ctx)
    {
        std::wstring text = Utf8ToWide(ToUtf8(ctx, 0));
        // Each message goes to the debugger output as its own line.
        OutputDebugStringW((text + L"\n").c_str());
        return 0;
    }
    static duk_ret_t ViewWidth(duk_context* ctx)
    {
        RECT rect{};
        // The size is the host window's client area. If GetClientRect fails, rect stays zero.
        GetClientRect(PageOf(ctx)->m_host->PageWindow(), &rect);
        duk_push_int(ctx, rect.right - rect.left);
        return 1;
    }
    static duk_ret_t ViewHeight(duk_context* ctx)
    {
        RECT rect{};
        GetClientRect(PageOf(ctx)->m_host->PageWindow(), &rect);
        duk_push_int(ctx, rect.bottom - rect.top);
        return 1;
    }
    static duk_ret_t External(duk_context* ctx)
    {
        // With no external object from the host the result is undefined. Otherwise the object is
        // wrapped as a host proxy, which also registers it.
        IDispatch* external = PageOf(ctx)->m_host->PageExternal();
        if (!external)
            return 0;
        PageOf(ctx)->PushDispatch(external);
        return 1;
    }

    // ---- timers: the callbacks live in the global stash under "timers", by id
    static duk_ret_t SetTimer(duk_context* ctx, bool repeat)
    {
        Page* page = PageOf(ctx);
        duk_idx_t count = duk_get_top(ctx);
        // Arguments are (callback, delay, extra...), where the callback is a function or a string
        // of code.
        if (count < 1 || (!duk_is_function(ctx, 0) && !duk_is_string(ctx, 0)))
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "timer needs a function or code");
        // A missing, negative or non-finite delay becomes 0. The delay is capped at 2147483647 ms
        // before it is cast for the Win32 timer.
        double delay = count > 1 ? duk_to_number(ctx, 1) : 0;
        if (!std::isfinite(delay) || delay < 0)
            delay = 0;
        if (page->m_timers.size() >= kTimerLimit)
            return duk_error(ctx, DUK_ERR_RANGE_ERROR, "too many timers");
        // The same id names the Win32 timer on the host window and the callback's entry in the
        // stash.
        int id = page->AddTimer(repeat);
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, "timers");
        // The stored array holds the callback at 0 and the extra arguments from 1 on, skipping the
        // delay. For example, setTimeout(f, 50, a, b) stores [f, a, b].
        duk_push_array(ctx);
        for (duk_idx_t i = 0; i < count; ++i) {
            if (i == 1)
                continue;
            duk_dup(ctx, i);
            duk_put_prop_index(ctx, -2, duk_uarridx_t(i == 0 ? 0 : i - 1));
        }
        duk_put_prop_index(ctx, -2, duk_uarridx_t(id));
        duk_pop_2(ctx);
        ::SetTimer(page->m_host->PageWindow(), UINT_PTR(id), UINT(std::min(delay, 2147483647.0)),
                   nullptr);
        duk_push_int(ctx, id);
        return 1;
    }
    static duk_ret_t SetTimeout(duk_context* ctx) { return SetTimer(ctx, false); }
    static duk_ret_t SetInterval(duk_context* ctx) { return SetTimer(ctx, true); }
    static duk_ret_t ClearTimer(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        int id = duk_to_int(ctx, 0);
        // An unknown or already cleared id does nothing. A known id loses both its Win32 timer and
        // its stash entry.
        if (page->m_timers.erase(id)) {
            KillTimer(page->m_host->PageWindow(), UINT_PTR(id));
            duk_push_global_stash(ctx);
            duk_get_prop_string(ctx, -1, "timers");
            duk_del_prop_index(ctx, -1, duk_uarridx_t(id));
            duk_pop_2(ctx);
        }
        return 0;
    }

    // ---- the 2D context; the function's magic is the canvas index
    static duk_ret_t Path(duk_context* ctx, int op)
    {
        // op selects the drawing call, as the KV_PATH_OP list below names them. Non-finite
        // arguments make a call a no-op. A negative arc radius throws instead.
        Canvas* c = CanvasOf(ctx);
        cairo_t* cr = c->Cr();
        double v[8];
        switch (op) {
            case 0:
                cairo_new_path(cr);
                break;
            case 1:
                cairo_close_path(cr);
                break;
            case 2:
                if (Numbers(ctx, 2, v))
                    cairo_move_to(cr, v[0], v[1]);
                break;
            case 3:
                if (Numbers(ctx, 2, v))
                    cairo_line_to(cr, v[0], v[1]);
                break;
            case 4:
                if (Numbers(ctx, 4, v))
                    cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
                break;
            case 5: {
                if (!Numbers(ctx, 5, v))
                    break;
                if (v[2] < 0)
                    return duk_error(ctx, DUK_ERR_RANGE_ERROR, "negative radius");
                bool ccw = duk_to_boolean(ctx, 5);
                const double tau = 2 * M_PI;
                // The sweep is measured in the drawing direction and folded into [0, 2π). A sweep
                // of a full turn or more, either way, draws a full circle. For example, clockwise
                // from 0 to -π/2 gives -π/2, which fmod leaves negative, and adding 2π turns it
                // into 3π/2.
                double sweep = ccw ? v[3] - v[4] : v[4] - v[3];
                if (sweep >= tau)
                    sweep = tau;
                else if (sweep <= -tau)
                    sweep = tau;
                else if ((sweep = std::fmod(sweep, tau)) < 0)
                    sweep += tau;
                if (ccw)
                    cairo_arc_negative(cr, v[0], v[1], v[2], v[3], v[3] - sweep);
                else
                    cairo_arc(cr, v[0], v[1], v[2], v[3], v[3] + sweep);
                break;
            }
            case 6: {
                if (!Numbers(ctx, 4, v))
                    break;
                double x0, y0;
                // With no current point the path first moves to the control point. The quadratic
                // is then drawn as the equal cubic, whose control points lie two thirds of the way
                // from each end toward the quadratic's control point. For example, start (0,0),
                // control (3,3) and end (6,0) give (2,2) and (4,2).
                if (!cairo_has_current_point(cr))
                    cairo_move_to(cr, v[0], v[1]);
                cairo_get_current_point(cr, &x0, &y0);
                cairo_curve_to(cr, x0 + 2.0 / 3 * (v[0] - x0), y0 + 2.0 / 3 * (v[1] - y0),
                               v[2] + 2.0 / 3 * (v[0] - v[2]), v[3] + 2.0 / 3 * (v[1] - v[3]), v[2],
                               v[3]);
                break;
            }
            case 7:
                if (Numbers(ctx, 6, v))
                    cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case 8:
                c->Fill();
                break;
            case 9:
                c->Stroke();
                break;
            case 10:
                // The path survives the clip, so a later fill or stroke can still use it.
                cairo_clip_preserve(cr);
                break;
            case 11:
                if (Numbers(ctx, 4, v))
                    c->FillRect(v[0], v[1], v[2], v[3]);
                break;
            case 12:
                if (Numbers(ctx, 4, v))
                    c->StrokeRect(v[0], v[1], v[2], v[3]);
                break;
            case 13:
                if (Numbers(ctx, 4, v))
                    c->ClearRect(v[0], v[1], v[2], v[3]);
                break;
            case 14:
                c->Save();
                break;
            case 15:
                c->Restore();
                break;
        }
        // Runs after every op, including calls that were skipped for bad numbers.
        c->CheckStatus();
        return 0;
    }
// Each wrapper is a plain duk_c_function bound to one op code, which is the form the method table
// in Context needs.
#define KV_PATH_OP(name, op)                \
    static duk_ret_t name(duk_context* ctx) \
    {                                       \
        return Path(ctx, op);               \
    }
    KV_PATH_OP(BeginPath, 0)
    KV_PATH_OP(ClosePath, 1)
    KV_PATH_OP(MoveTo, 2)
    KV_PATH_OP(LineTo, 3)
    KV_PATH_OP(Rect, 4)
    KV_PATH_OP(Arc, 5)
    KV_PATH_OP(QuadraticCurveTo, 6)
    KV_PATH_OP(BezierCurveTo, 7)
    KV_PATH_OP(Fill, 8)
    KV_PATH_OP(Stroke, 9)
    KV_PATH_OP(Clip, 10)
    KV_PATH_OP(FillRect, 11)
    KV_PATH_OP(StrokeRect, 12)
    KV_PATH_OP(ClearRect, 13)
    KV_PATH_OP(Save, 14)
    KV_PATH_OP(Restore, 15)
#undef KV_PATH_OP

    static duk_ret_t Transform(duk_context* ctx, int op)
    {
        Canvas* c = CanvasOf(ctx);
        double v[6];
        cairo_matrix_t m;
        // Ops 0 to 2 build a translate, scale or rotate matrix. Ops 3 and 4 take the six given
        // values, and any other op gives the identity. Op 4 and above pass true as Transform's
        // second argument, which is what sets setTransform and resetTransform apart from the other
        // three.
        switch (op) {
            case 0:
                // One non-finite value makes the whole call a no-op, so Transform is never
                // reached.
                if (!Numbers(ctx, 2, v))
                    return 0;
                cairo_matrix_init_translate(&m, v[0], v[1]);
                break;
            case 1:
                if (!Numbers(ctx, 2, v))
                    return 0;
                cairo_matrix_init_scale(&m, v[0], v[1]);
                break;
            case 2:
                if (!Numbers(ctx, 1, v))
                    return 0;
                cairo_matrix_init_rotate(&m, v[0]);
                break;
            case 3:
            case 4:
                if (!Numbers(ctx, 6, v))
                    return 0;
                cairo_matrix_init(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            default:
                cairo_matrix_init_identity(&m);
                break;
        }
        c->Transform(m, op >= 4);
        return 0;
    }
    static duk_ret_t Translate(duk_context* ctx)
    {
        return Transform(ctx, 0);
    }
    static duk_ret_t Scale(duk_context* ctx)
    {
        return Transform(ctx, 1);
    }
    static duk_ret_t Rotate(duk_context* ctx)
    {
        return Transform(ctx, 2);
    }
    static duk_ret_t TransformBy(duk_context* ctx)
    {
        return Transform(ctx, 3);
    }
    static duk_ret_t SetTransform(duk_context* ctx)
    {
        return Transform(ctx, 4);
    }
    static duk_ret_t ResetTransform(duk_context* ctx)
    {
        return Transform(ctx, 5);
    }

    static duk_ret_t Text(duk_context* ctx, bool stroke)
    {
        Canvas* c = CanvasOf(ctx);
        std::string text = ToUtf8(ctx, 0);
        double v[2] = {duk_to_number(ctx, 1), duk_to_number(ctx, 2)};
        // A non-finite x or y skips the drawing, but the status is still checked.
        if (std::isfinite(v[0]) && std::isfinite(v[1]))
            c->FillText(text, v[0], v[1], stroke);
        c->CheckStatus();
        return 0;
    }
    static duk_ret_t FillText(duk_context* ctx)
    {
        return Text(ctx, false);
    }
    static duk_ret_t StrokeText(duk_context* ctx)
    {
        return Text(ctx, true);
    }
    static duk_ret_t MeasureText(duk_context* ctx)
    {
        Canvas* c = CanvasOf(ctx);
        double width = c->MeasureText(ToUtf8(ctx, 0));
        c->CheckStatus();
        // The result object carries only a width.
        duk_push_object(ctx);
        duk_push_number(ctx, width);
        duk_put_prop_string(ctx, -2, "width");
        return 1;
    }
    static duk_ret_t SetLineDash(duk_context* ctx)
    {
        Canvas* c = CanvasOf(ctx);
        std::vector<double> dash;
        // A non-array argument leaves dash empty, which clears any dash.
        if (duk_is_array(ctx, 0)) {
            // At most the first 64 entries are read. A single negative or non-finite entry makes
            // the whole call a no-op and keeps the current dash.
            duk_size_t length = std::min<duk_size_t>(duk_get_length(ctx, 0), 64);
            for (duk_size_t i = 0; i < length; ++i) {
                duk_get_prop_index(ctx, 0, duk_uarridx_t(i));
                double v = duk_to_number(ctx, -1);
                duk_pop(ctx);
                if (!std::isfinite(v) || v < 0)
                    return 0;
                dash.push_back(v);
            }
        }
        if (dash.size() % 2)
            dash.insert(dash.end(), dash.begin(), dash.end());
        // A list of all zeros is stored as empty, giving solid lines as with no dash at all.
        bool zero = std::all_of(dash.begin(), dash.end(), [](double v) { return v == 0; });
        c->State().dash = zero ? std::vector<double>{} : dash;
        return 0;
    }
    static duk_ret_t GetLineDash(duk_context* ctx)
    {
        Canvas* c = CanvasOf(ctx);
        duk_push_array(ctx);
        // Returns the stored list, which can differ from what setLineDash was given.
        for (size_t i = 0; i < c->State().dash.size(); ++i) {
            duk_push_number(ctx, c->State().dash[i]);
            duk_put_prop_index(ctx, -2, duk_uarridx_t(i));
        }
        return 1;
    }
    // drawImage(image, dx, dy), (image, dx, dy, dw, dh) and (image, sx, sy, sw, sh, dx, dy, dw,
    // dh), where image is a canvas or an image; an image without a picture draws nothing.
    static duk_ret_t DrawImage(duk_context* ctx)
    {
        Canvas* c = CanvasOf(ctx);
        Page* page = PageOf(ctx);
        cairo_surface_t* surface = nullptr;
        int width = 0, height = 0;
        bool image = false;
        // The source names a canvas by its __ci number or an image slot by its __ii number. The
        // canvas is tried first.
        if (duk_is_object(ctx, 0)) {
            duk_get_prop_string(ctx, 0, "__ci");
            duk_get_prop_string(ctx, 0, "__ii");
            if (Canvas* source = duk_is_number(ctx, -2) ? page->CanvasAt(duk_get_int(ctx, -2))
                                                         : nullptr) {
                // Drawing a canvas onto itself is skipped.
                if (source == c)
                    return 0;
                surface = source->Surface();
                width = source->Width();
                height = source->Height();
            } else if (ImageSlot* slot =
                           duk_is_number(ctx, -1) ? page->ImageAt(duk_get_int(ctx, -1)) : nullptr) {
                image = true;
                if (slot->picture) {
                    surface = slot->picture->surface;
                    width = slot->picture->width;
                    height = slot->picture->height;
                }
            }
            duk_pop_2(ctx);
        }
        // An object that is neither a canvas nor an image throws a TypeError. An image whose
        // picture has not arrived yet draws nothing.
        if (!surface && !image)
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "drawImage needs a canvas or an image");
        if (!surface)
            return 0;
        duk_idx_t count = duk_get_top(ctx);
        double v[8];
        // v holds the source x, y, w and h, then the destination x, y, w and h. With nine or more
        // arguments all eight come from arguments 1 to 8. Otherwise the source is the whole
        // picture.
        if (count >= 9) {
            if (!Numbers(ctx, 8, v, 1))
                return 0;
        } else {
            v[0] = v[1] = 0;
            v[2] = width;
            v[3] = height;
            // With five to eight arguments the full destination rectangle is given. With fewer,
            // only its origin is given, and it takes the picture's size. For example,
            // drawImage(img, 10, 20) on a 64 by 32 picture gives v = {0, 0, 64, 32, 10, 20, 64,
            // 32}.
            if (!Numbers(ctx, count >= 5 ? 4 : 2, v + 4, 1))
                return 0;
            if (count < 5) {
                v[6] = width;
                v[7] = height;
            }
        }
        c->DrawSurface(surface, width, height, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        c->CheckStatus();
        return 0;
    }

    // ---- images: the prelude's Image objects over the page's image slots
    static duk_ret_t ImageNew(duk_context* ctx)
    {
        Page* page = PageOf(ctx);
        if (!duk_is_object(ctx, 0))
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "not an image");
        if (page->m_images.size() >= kImageLimit)
            return duk_error(ctx, DUK_ERR_RANGE_ERROR, "too many images");
        // The slot keeps the object's heap pointer. The finalizer set on the object drops the slot
        // when the engine collects the object.
        int id = page->AddImage(duk_get_heapptr(ctx, 0));
        duk_push_c_function(ctx, ImageFinalize, 1);
        duk_set_finalizer(ctx, 0);
        duk_push_int(ctx, id);
        return 1;
    }
    // The image object is going: its slot, and its load, go with it.
    static duk_ret_t ImageFinalize(duk_context* ctx)
    {
        // The slot id is read from the dying object's __ii property. An object without one changes
        // nothing.
        duk_get_prop_string(ctx, 0, "__ii");
        if (duk_is_number(ctx, -1))
            PageOf(ctx)->DropImage(duk_get_int(ctx, -1));
        return 0;
    }
    static duk_ret_t ImageSet(duk_context* ctx)
    {
        // The string that SetImageSource returns for the slot is what script gets back.
        std::string url = PageOf(ctx)->SetImageSource(duk_to_int(ctx, 0), ToUtf8(ctx, 1));
        PushUtf8(ctx, url);
        return 1;
    }
    // What an image answers: 0 complete, 1 natural width, 2 natural height.
    static duk_ret_t ImageGet(duk_context* ctx)
    {
        ImageSlot* slot = PageOf(ctx)->ImageAt(duk_to_int(ctx, 0));
        int what = duk_to_int(ctx, 1);
        // complete is true when there is no slot, no pending load, or a picture. The natural width
        // and height read 0 until a picture is there.
        if (what == 0)
            duk_push_boolean(ctx, !slot || !slot->load || slot->picture);
        else
            duk_push_int(ctx, slot && slot->picture
                                  ? (what == 1 ? slot->picture->width : slot->picture->height)
                                  : 0);
        return 1;
    }

    // Properties: getter and setter per name; magic is the canvas index.
    enum Property {
        // Each tag picks one branch of Get and Set. KV_PROPERTY below makes one getter and one
        // setter per tag.
        FillStyle,
        StrokeStyle,
        LineWidth,
        GlobalAlpha,
        Font,
        TextAlign,
        TextBaseline,
        LineCap,
        LineJoin,
        ImageSmoothingEnabled
    };
    static duk_ret_t Get(duk_context* ctx, Property property)
    {
        // Styles, font, cap and join return their stored strings. textAlign and textBaseline come
        // from the canvas's own names for them.
        Canvas* c = CanvasOf(ctx);
        const CanvasState& s = c->State();
        switch (property) {
            case FillStyle:
                PushUtf8(ctx, s.fillText);
                break;
            case StrokeStyle:
                PushUtf8(ctx, s.strokeText);
                break;
            case LineWidth:
                duk_push_number(ctx, s.lineWidth);
                break;
            case GlobalAlpha:
                duk_push_number(ctx, s.globalAlpha);
                break;
            case Font:
                PushUtf8(ctx, s.font);
                break;
            case TextAlign:
                PushUtf8(ctx, c->TextAlignName());
                break;
            case TextBaseline:
                PushUtf8(ctx, c->TextBaselineName());
                break;
            case LineCap:
                PushUtf8(ctx, s.lineCap);
                break;
            case LineJoin:
                PushUtf8(ctx, s.lineJoin);
                break;
            case ImageSmoothingEnabled:
                duk_push_boolean(ctx, s.smoothing);
                break;
        }
        return 1;
    }
    static duk_ret_t Set(duk_context* ctx, Property property)
    {
        Canvas* c = CanvasOf(ctx);
        CanvasState& s = c->State();
        switch (property) {
            case FillStyle:
                // A fill or stroke style that is not a string is ignored.
                if (duk_is_string(ctx, 0))
                    c->SetFillStyle(ToUtf8(ctx, 0));
                break;
            case StrokeStyle:
                if (duk_is_string(ctx, 0))
                    c->SetStrokeStyle(ToUtf8(ctx, 0));
                break;
            case LineWidth: {
                double v = duk_to_number(ctx, 0);
                // A line width must be finite and above 0, and it is capped at 1e6. For example, 0
                // and -1 are ignored, and 5e9 becomes 1e6.
                if (std::isfinite(v) && v > 0)
                    s.lineWidth = std::min(v, 1e6);
                break;
            }
            case GlobalAlpha: {
                double v = duk_to_number(ctx, 0);
                // An alpha that is not finite or lies outside [0, 1] is ignored, so the current
                // value stays.
                if (std::isfinite(v) && v >= 0 && v <= 1)
                    s.globalAlpha = v;
                break;
            }
            case Font:
                c->SetFont(ToUtf8(ctx, 0));
                break;
            case TextAlign:
                c->SetTextAlign(ToUtf8(ctx, 0));
                break;
            case TextBaseline:
                c->SetTextBaseline(ToUtf8(ctx, 0));
                break;
            case LineCap: {
                std::string v = ToUtf8(ctx, 0);
                // Any value other than these three keywords is ignored.
                if (v == "butt" || v == "round" || v == "square")
                    s.lineCap = v;
                break;
            }
            case LineJoin: {
                std::string v = ToUtf8(ctx, 0);
                if (v == "miter" || v == "round" || v == "bevel")
                    s.lineJoin = v;
                break;
            }
            case ImageSmoothingEnabled:
                s.smoothing = duk_to_boolean(ctx, 0);
                break;
        }
        return 0;
    }
#define KV_PROPERTY(name)                        \
    static duk_ret_t Get##name(duk_context* ctx) \
    {                                            \
        return Get(ctx, name);                   \
    }                                            \
    static duk_ret_t Set##name(duk_context* ctx) \
    {                                            \
        return Set(ctx, name);                   \
    }
    KV_PROPERTY(FillStyle)
    KV_PROPERTY(StrokeStyle)
    KV_PROPERTY(LineWidth)
    KV_PROPERTY(GlobalAlpha)
    KV_PROPERTY(Font)
    KV_PROPERTY(TextAlign)
    KV_PROPERTY(TextBaseline)
    KV_PROPERTY(LineCap)
    KV_PROPERTY(LineJoin)
    KV_PROPERTY(ImageSmoothingEnabled)
#undef KV_PROPERTY

    // Builds the 2D context object of one canvas.
    static duk_ret_t Context(duk_context* ctx)
    {
        int index = duk_to_int(ctx, 0);
        CanvasOf(ctx);  // throws for a bad index
        // A Duktape function's magic is a 16-bit signed value, so only indices 0 to 32767 can be
        // carried to the methods.
        if (index < 0 || index > 0x7FFF)
            return duk_error(ctx, DUK_ERR_RANGE_ERROR, "no such canvas");
        struct Method {
            const char* name;
            duk_c_function function;
            duk_idx_t args;
        };
        // Each method's argument count is fixed, so missing arguments arrive as undefined and
        // extra ones are dropped. drawImage alone takes any count, because its form depends on how
        // many arguments it gets.
        static const Method methods[] = {
            {"beginPath", BeginPath, 0},
            {"closePath", ClosePath, 0},
            {"moveTo", MoveTo, 2},
            {"lineTo", LineTo, 2},
            {"rect", Rect, 4},
            {"arc", Arc, 6},
            {"quadraticCurveTo", QuadraticCurveTo, 4},
            {"bezierCurveTo", BezierCurveTo, 6},
            {"fill", Fill, 0},
            {"stroke", Stroke, 0},
            {"clip", Clip, 0},
            {"fillRect", FillRect, 4},
            {"strokeRect", StrokeRect, 4},
            {"clearRect", ClearRect, 4},
            {"save", Save, 0},
            {"restore", Restore, 0},
            {"translate", Translate, 2},
            {"scale", Scale, 2},
            {"rotate", Rotate, 1},
            {"transform", TransformBy, 6},
            {"setTransform", SetTransform, 6},
            {"resetTransform", ResetTransform, 0},
            {"fillText", FillText, 3},
            {"strokeText", StrokeText, 3},
            {"measureText", MeasureText, 1},
            {"setLineDash", SetLineDash, 1},
            {"getLineDash", GetLineDash, 0},
            {"drawImage", DrawImage, DUK_VARARGS},
        };
        struct Accessor {
            const char* name;
            duk_c_function get;
            duk_c_function set;
        };
        static const Accessor accessors[] = {
            {"fillStyle", GetFillStyle, SetFillStyle},
            {"strokeStyle", GetStrokeStyle, SetStrokeStyle},
            {"lineWidth", GetLineWidth, SetLineWidth},
            {"globalAlpha", GetGlobalAlpha, SetGlobalAlpha},
            {"font", GetFont, SetFont},
            {"textAlign", GetTextAlign, SetTextAlign},
            {"textBaseline", GetTextBaseline, SetTextBaseline},
            {"lineCap", GetLineCap, SetLineCap},
            {"lineJoin", GetLineJoin, SetLineJoin},
            {"imageSmoothingEnabled", GetImageSmoothingEnabled, SetImageSmoothingEnabled},
        };
        // Every method and accessor gets the canvas index as its magic, and CanvasOf reads that
        // magic back to find the canvas.
        duk_push_object(ctx);
        for (const Method& m : methods) {
            duk_push_c_function(ctx, m.function, m.args);
            duk_set_magic(ctx, -1, index);
            duk_put_prop_string(ctx, -2, m.name);
        }
        for (const Accessor& a : accessors) {
            duk_push_string(ctx, a.name);
            duk_push_c_function(ctx, a.get, 0);
            duk_set_magic(ctx, -1, index);
            duk_push_c_function(ctx, a.set, 1);
            duk_set_magic(ctx, -1, index);
            // The new object sits below the name, the getter and the setter, hence -4. Each
            // property is enumerable and has both a getter and a setter.
            duk_def_prop(
                ctx, -4,
                DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE);
        }
        return 1;
    }
};

// Leaves one object on the stack, with each native function under the name the prelude calls it
// by. The caller decides where that object goes.
void PushNativeFunctions(duk_context* ctx)
{
    struct Function {
        const char* name;
        duk_c_function function;
        duk_idx_t args;
    };
    static const Function functions[] = {
        {"fieldGet", Page::Natives::FieldGet, 1},
        {"fieldSet", Page::Natives::FieldSet, 2},
        {"canvasWidth", Page::Natives::CanvasWidth, 1},
        {"canvasHeight", Page::Natives::CanvasHeight, 1},
        {"canvasResize", Page::Natives::CanvasResize, 3},
        {"newCanvas", Page::Natives::NewCanvas, 2},
        {"context", Page::Natives::Context, 1},
        {"url", Page::Natives::Url, 0},
        {"navigate", Page::Natives::Navigate, 1},
        {"alert", Page::Natives::Alert, 1},
        {"log", Page::Natives::Log, 1},
        {"viewWidth", Page::Natives::ViewWidth, 0},
        {"viewHeight", Page::Natives::ViewHeight, 0},
        {"external", Page::Natives::External, 0},
        {"setTimeout", Page::Natives::SetTimeout, DUK_VARARGS},
        {"setInterval", Page::Natives::SetInterval, DUK_VARARGS},
        {"clearTimer", Page::Natives::ClearTimer, 1},
        {"imageNew", Page::Natives::ImageNew, 1},
        {"imageSet", Page::Natives::ImageSet, 2},
        {"imageGet", Page::Natives::ImageGet, 2},
    };
    duk_push_object(ctx);
    for (const Function& f : functions) {
        duk_push_c_function(ctx, f.function, f.args);
        duk_put_prop_string(ctx, -2, f.name);
    }
}

}  // namespace platform::browser
