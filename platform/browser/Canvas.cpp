// The 2D context of a page's canvas, drawn with Cairo into a DIB section.
#include "Canvas.h"

#include "Text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::browser {

namespace {

// A colour keyword and its 0xRRGGBB value; the table must stay in strcmp order for the lower_bound
// lookup in ParseCssColor to find every entry.
struct NamedColor {
    const char* name;
    uint32_t rgb;
};

// Sorted by name for the binary search.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00FFFF},      {"black", 0x000000},     {"blue", 0x0000FF},
    {"brown", 0xA52A2A},     {"cyan", 0x00FFFF},      {"darkblue", 0x00008B},
    {"darkgray", 0xA9A9A9},  {"darkgreen", 0x006400}, {"darkgrey", 0xA9A9A9},
    {"darkred", 0x8B0000},   {"fuchsia", 0xFF00FF},   {"gold", 0xFFD700},
    {"gray", 0x808080},      {"green", 0x008000},     {"grey", 0x808080},
    {"lightblue", 0xADD8E6}, {"lightgray", 0xD3D3D3}, {"lightgrey", 0xD3D3D3},
    {"lime", 0x00FF00},      {"magenta", 0xFF00FF},   {"maroon", 0x800000},
    {"navy", 0x000080},      {"olive", 0x808000},     {"orange", 0xFFA500},
    {"pink", 0xFFC0CB},      {"purple", 0x800080},    {"red", 0xFF0000},
    {"silver", 0xC0C0C0},    {"teal", 0x008080},      {"white", 0xFFFFFF},
    {"yellow", 0xFFFF00},
};

// Drops every blank, inner ones too, and lowercases the rest: " RGB( 1, 2 ,3 )" becomes
// "rgb(1,2,3)" and "dark blue" matches "darkblue".
std::string Lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only lowercase letters are needed because callers pass text that has already been through Lower;
// -1 makes ParseCssColor reject the colour.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads numbers separated by commas (blanks already removed), each optionally ending in '%'.
bool ReadNumbers(std::string_view body, std::vector<std::pair<double, bool>>* numbers)
{
    // The copy gives strtod a terminating null, which a string_view slice lacks.
    std::string text(body);
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        double value = std::strtod(p, &end);
        // Rejects "inf", "nan" and overflowing values such as "1e999", all of which strtod
        // accepts.
        if (end == p || !std::isfinite(value))
            return false;
        bool percent = *end == '%';
        if (percent)
            ++end;
        numbers->push_back({value, percent});
        // "255,50%,0" gives {255,false}, {50,true}, {0,false}; a trailing comma just ends the
        // loop, so "1,2," is two numbers, while "1,,2" fails at the second comma.
        if (*end == ',')
            ++end;
        else if (*end)
            return false;
        p = end;
    }
    return true;
}

double Clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Cairo refuses text that is not UTF-8 (and its context then draws nothing more): what is not
// well-formed text of scalar values becomes U+FFFD.
std::string ValidUtf8(const std::string& text)
{
    return WideToUtf8(Utf8ToWide(text));
}

// Cairo keeps its fonts (and fontconfig's patterns behind them) in static caches, and the
// fontconfig configuration it loaded; they are handed back when the process ends, once no
// canvas is left. Guarded by the canvases' thread
// (the browser window's), since canvases never change threads.
std::atomic<int> g_liveCanvases{0};

// Runs at exit, registered by the first Canvas built; while any canvas is alive it resets nothing.
// Cairo's caches go first because their fonts hold fontconfig patterns.
void ReleaseCairoCaches()
{
    if (g_liveCanvases == 0) {
        cairo_debug_reset_static_data();
        FcFini();
    }
}

}  // namespace

// Every failing path returns before writing *color, so SetFillStyle and SetStrokeStyle keep the
// previous colour when given a bad string.
bool ParseCssColor(std::string_view input, Rgba* color)
{
    std::string text = Lower(input);
    if (text.empty())
        return false;
    if (text == "transparent") {
        *color = {0, 0, 0, 0};
        return true;
    }
    if (text[0] == '#') {
        std::string hex = text.substr(1);
        for (char c : hex)
            if (HexDigit(c) < 0)
                return false;
        // Multiplying by 17 repeats the digit as CSS short forms do: "8" means 0x88, so 136 / 255
        // ≈ 0.533.
        auto nibble = [&](size_t i) { return HexDigit(hex[i]) * 17 / 255.0; };
        auto byte = [&](size_t i) {
            return (HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])) / 255.0;
        };
        if (hex.size() == 3 || hex.size() == 4) {
            *color = {nibble(0), nibble(1), nibble(2), hex.size() == 4 ? nibble(3) : 1.0};
            return true;
        }
        if (hex.size() == 6 || hex.size() == 8) {
            *color = {byte(0), byte(2), byte(4), hex.size() == 8 ? byte(6) : 1.0};
            return true;
        }
        return false;
    }
    // Either prefix takes three or four numbers: "rgb(1,2,3,0.5)" gets alpha 0.5 and "rgba(1,2,3)"
    // alpha 1.
    bool rgba = text.rfind("rgba(", 0) == 0;
    if ((rgba || text.rfind("rgb(", 0) == 0) && text.back() == ')') {
        size_t open = text.find('(');
        std::vector<std::pair<double, bool>> n;
        // The body lies between the first '(' and the final ')': for "rgb(255,0,0)", open is 3 and
        // 12 - 3 - 2 = 7 characters give "255,0,0".
        if (!ReadNumbers(std::string_view(text).substr(open + 1, text.size() - open - 2), &n))
            return false;
        if (n.size() != 3 && n.size() != 4)
            return false;
        // Percentages divide by 100, plain numbers by 255, then clamp: "rgb(300,50%,-5)" gives 1,
        // 0.5, 0. A plain alpha is already 0..1, so "rgba(0,0,0,128)" clamps to 1.
        auto channel = [&](size_t i) {
            return Clamp01(n[i].second ? n[i].first / 100.0 : n[i].first / 255.0);
        };
        double alpha = n.size() == 4 ? Clamp01(n[3].second ? n[3].first / 100.0 : n[3].first) : 1.0;
        *color = {channel(0), channel(1), channel(2), alpha};
        return true;
    }
    // lower_bound finds the first name not less than the text, hence the equality test: "dark"
    // lands on "darkblue" and fails.
    auto found = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), text,
                                  [](const NamedColor& c, const std::string& t) {
                                      return std::strcmp(c.name, t.c_str()) < 0;
                                  });
    if (found == std::end(kNamedColors) || text != found->name)
        return false;
    *color = {((found->rgb >> 16) & 0xFF) / 255.0, ((found->rgb >> 8) & 0xFF) / 255.0,
              (found->rgb & 0xFF) / 255.0, 1.0};
    return true;
}

// A zero or negative side becomes 1. The static registers the exit handler once, on the first
// canvas; the count that handler checks drops in the destructor after Destroy.
Canvas::Canvas(int width, int height)
    : m_width(std::clamp(width, 1, kMaxSide)), m_height(std::clamp(height, 1, kMaxSide))
{
    static const bool registered = std::atexit(ReleaseCairoCaches) == 0;
    (void)registered;
    ++g_liveCanvases;
    Create();
}

Canvas::~Canvas()
{
    Destroy();
    --g_liveCanvases;
}

void Canvas::Create()
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_width;
    // A negative height makes the DIB top-down, matching Cairo's row order; 32-bit rows need no
    // padding, hence the stride of m_width * 4.
    info.bmiHeader.biHeight = -m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    // Without a DIB, Cairo allocates its own pixels and Bitmap() returns null, but drawing still
    // works.
    if (m_bitmap && m_bits)
        m_surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_bits),
                                                        CAIRO_FORMAT_ARGB32, m_width, m_height,
                                                        m_width * 4);
    else
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    m_cr = cairo_create(m_surface);
    // A new context has the identity matrix and no clip, so the stack restarts with one default
    // state; after Resize every style, font and saved state is default again.
    m_states.assign(1, CanvasState{});
    dirty = true;
}

void Canvas::Destroy()
{
    // The context goes before the surface it draws on, and the surface before the DIB memory it
    // uses without owning.
    if (m_cr)
        cairo_destroy(m_cr);
    if (m_surface)
        cairo_surface_destroy(m_surface);
    if (m_bitmap)
        DeleteObject(m_bitmap);
    m_cr = nullptr;
    m_surface = nullptr;
    m_bitmap = nullptr;
    m_bits = nullptr;
}

void Canvas::Resize(int width, int height)
{
    Destroy();
    m_width = std::clamp(width, 1, kMaxSide);
    m_height = std::clamp(height, 1, kMaxSide);
    Create();
}

HBITMAP Canvas::Bitmap()
{
    cairo_surface_flush(m_surface);
    return m_bitmap;
}

// Cairo's ARGB32 word: native-endian, alpha in the top byte, colours premultiplied, so opaque red
// reads 0xFFFF0000; outside the canvas it gives 0, as for transparent black.
uint32_t Canvas::PixelAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    uint32_t pixel;
    std::memcpy(&pixel, data + size_t(y) * stride + size_t(x) * 4, 4);
    return pixel;
}

void Canvas::CheckStatus()
{
    if (cairo_status(m_cr) == CAIRO_STATUS_SUCCESS)
        return;
    // A context in an error state draws nothing more: start a fresh one over the same pixels.
    cairo_destroy(m_cr);
    m_cr = cairo_create(m_surface);
    // The fresh context has also lost its transform, clip and path, so the states restart at one
    // default, paired with Cairo's empty save stack.
    m_states.assign(1, CanvasState{});
}

// Without replace the new matrix is multiplied before the current one, so it acts in the current
// user space. A non-finite or singular result, such as a scale by zero, is refused and leaves the
// matrix as it was, since Cairo would put the context into an error state.
bool Canvas::Transform(const cairo_matrix_t& matrix, bool replace)
{
    cairo_matrix_t result = matrix;
    if (!replace) {
        cairo_matrix_t current;
        cairo_get_matrix(m_cr, &current);
        cairo_matrix_multiply(&result, &matrix, &current);
    }
    for (double v : {result.xx, result.yx, result.xy, result.yy, result.x0, result.y0})
        if (!std::isfinite(v))
            return false;
    cairo_matrix_t inverse = result;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_set_matrix(m_cr, &result);
    return true;
}

void Canvas::Save()
{
    // Beyond 1024 states cairo_save is skipped too, so m_states and Cairo's save stack grow
    // together.
    if (m_states.size() >= 1024)
        return;
    cairo_save(m_cr);
    m_states.push_back(m_states.back());
}

void Canvas::Restore()
{
    // The base state is never popped, so an unmatched Restore never calls cairo_restore without a
    // save.
    if (m_states.size() <= 1)
        return;
    cairo_restore(m_cr);
    m_states.pop_back();
}

void Canvas::SetFillStyle(const std::string& text)
{
    if (ParseCssColor(text, &State().fill))
        State().fillText = text;
}

void Canvas::SetStrokeStyle(const std::string& text)
{
    if (ParseCssColor(text, &State().stroke))
        State().strokeText = text;
}

// "[italic] [bold] <size>px <family>"; other forms are ignored.
void Canvas::SetFont(const std::string& text)
{
    // Parsing a copy lets a rejected string leave the font untouched; bold and italic restart
    // false since each string sets them anew.
    CanvasState parsed = State();
    parsed.bold = false;
    parsed.italic = false;
    size_t pos = 0;
    bool sized = false;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        size_t end = text.find(' ', pos);
        std::string word =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (word.empty())
            break;
        if (word == "bold" || word == "bolder" || word == "600" || word == "700")
            parsed.bold = true;
        else if (word == "italic" || word == "oblique")
            parsed.italic = true;
        else if (word == "normal")
            ;
        else if (!sized && word.size() > 2 && word.compare(word.size() - 2, 2, "px") == 0) {
            // strtod reads the word's leading number: "12.5px" gives 12.5, "abcpx" gives 0, which
            // the range test rejects like "0px" and "1000px".
            double size = std::strtod(word.c_str(), nullptr);
            if (!(size > 0 && size < 1000))
                return;
            parsed.fontSize = size;
            sized = true;
            // The family is the rest of the text as written: "italic bold 14px My Font, serif"
            // gives "My Font, serif".
            parsed.family = end == std::string::npos ? "sans-serif" : text.substr(end + 1);
            break;
        } else
            return;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (!sized)
        return;
    parsed.font = text;
    State() = parsed;
}

void Canvas::SetTextAlign(const std::string& text)
{
    static const std::pair<const char*, TextAlign> names[] = {{"start", TextAlign::Start},
                                                              {"left", TextAlign::Left},
                                                              {"center", TextAlign::Center},
                                                              {"right", TextAlign::Right},
                                                              {"end", TextAlign::End}};
    for (auto& [name, value] : names)
        if (text == name)
            State().align = value;
}

void Canvas::SetTextBaseline(const std::string& text)
{
    static const std::pair<const char*, TextBaseline> names[] = {
        {"alphabetic", TextBaseline::Alphabetic}, {"top", TextBaseline::Top},
        {"middle", TextBaseline::Middle},         {"bottom", TextBaseline::Bottom},
        {"hanging", TextBaseline::Hanging},       {"ideographic", TextBaseline::Ideographic}};
    for (auto& [name, value] : names)
        if (text == name)
            State().baseline = value;
}

std::string Canvas::TextAlignName() const
{
    static const char* names[] = {"start", "left", "center", "right", "end"};
    // Indexes by enumerator value, so TextAlign must keep this order, start through end, as values
    // 0 to 4.
    return names[int(m_states.back().align)];
}

std::string Canvas::TextBaselineName() const
{
    static const char* names[] = {"alphabetic", "top",     "middle",
                                  "bottom",     "hanging", "ideographic"};
    return names[int(m_states.back().baseline)];
}

void Canvas::SetSource(const Rgba& c)
{
    // Cairo has one source for fill and stroke, so each draw sets it just before use; a fill alpha
    // of 0.5 with globalAlpha 0.4 draws at 0.2.
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a * Clamp01(State().globalAlpha));
}

void Canvas::ApplyStrokeSettings()
{
    const CanvasState& s = State();
    cairo_set_line_width(m_cr, s.lineWidth);
    cairo_set_line_cap(m_cr, s.lineCap == "round"    ? CAIRO_LINE_CAP_ROUND
                             : s.lineCap == "square" ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, s.lineJoin == "round"   ? CAIRO_LINE_JOIN_ROUND
                              : s.lineJoin == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
    // An empty dash list gives a count of zero, which turns dashing off; unknown cap and join
    // names fall back to butt and miter.
    cairo_set_dash(m_cr, s.dash.data(), int(s.dash.size()), 0);
}

void Canvas::ApplyFont()
{
    const CanvasState& s = State();
    std::string family = s.family;
    // Only three faces are ever chosen, matched case-sensitively: "sans-serif" contains both words
    // and gets DejaVu Sans, "serif" gets DejaVu Serif, and "monospace" gets DejaVu Sans Mono.
    if (family.find("serif") != std::string::npos && family.find("sans") == std::string::npos)
        family = "DejaVu Serif";
    else if (family.find("mono") != std::string::npos)
        family = "DejaVu Sans Mono";
    else
        family = "DejaVu Sans";
    cairo_select_font_face(m_cr, family.c_str(),
                           s.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           s.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, s.fontSize);
}

template <class Draw>
void Canvas::WithOwnPath(Draw draw)
{
    // The drawing runs on an empty path and the caller's path under construction is put back
    // afterwards; if the copy failed, it stays empty. Draws that change the matrix wrap themselves
    // in cairo_save and cairo_restore, so the kept path returns under the transform it was copied
    // in.
    cairo_path_t* kept = cairo_copy_path(m_cr);
    cairo_new_path(m_cr);
    draw();
    cairo_new_path(m_cr);
    if (kept) {
        if (kept->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(m_cr, kept);
        cairo_path_destroy(kept);
    }
    dirty = true;
}

void Canvas::Fill()
{
    SetSource(State().fill);
    cairo_fill_preserve(m_cr);
    dirty = true;
}

void Canvas::Stroke()
{
    SetSource(State().stroke);
    ApplyStrokeSettings();
    cairo_stroke_preserve(m_cr);
    dirty = true;
}

void Canvas::FillRect(double x, double y, double width, double height)
{
    WithOwnPath([&] {
        cairo_rectangle(m_cr, x, y, width, height);
        SetSource(State().fill);
        cairo_fill(m_cr);
    });
}

void Canvas::StrokeRect(double x, double y, double width, double height)
{
    WithOwnPath([&] {
        cairo_rectangle(m_cr, x, y, width, height);
        SetSource(State().stroke);
        ApplyStrokeSettings();
        cairo_stroke(m_cr);
    });
}

void Canvas::ClearRect(double x, double y, double width, double height)
{
    WithOwnPath([&] {
        cairo_save(m_cr);
        // CLEAR zeroes the covered pixels whatever the source; the restore puts the previous
        // operator back.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(m_cr, x, y, width, height);
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    });
}

double Canvas::MeasureText(const std::string& text)
{
    // The font lives only in CanvasState, so it is set before measuring; the advance width counts
    // trailing spaces, unlike the inked extent.
    ApplyFont();
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, ValidUtf8(text).c_str(), &extents);
    return extents.x_advance;
}

void Canvas::FillText(const std::string& input, double x, double y, bool stroke)
{
    std::string text = ValidUtf8(input);
    ApplyFont();
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(m_cr, &font);
    // Start acts as Left and End as Right, whatever the writing direction.
    switch (State().align) {
        case TextAlign::Center:
            x -= extents.x_advance / 2;
            break;
        case TextAlign::Right:
        case TextAlign::End:
            x -= extents.x_advance;
            break;
        default:
            break;
    }
    // Cairo's descent is positive below the baseline: with ascent 12 and descent 3, Top moves the
    // baseline down 12, Middle down 4.5, Bottom up 3.
    switch (State().baseline) {
        case TextBaseline::Top:
        case TextBaseline::Hanging:
            y += font.ascent;
            break;
        case TextBaseline::Middle:
            y += (font.ascent - font.descent) / 2;
            break;
        case TextBaseline::Bottom:
        case TextBaseline::Ideographic:
            y -= font.descent;
            break;
        default:
            break;
    }
    WithOwnPath([&] {
        cairo_move_to(m_cr, x, y);
        if (stroke) {
            cairo_text_path(m_cr, text.c_str());
            SetSource(State().stroke);
            ApplyStrokeSettings();
            cairo_stroke(m_cr);
        } else {
            SetSource(State().fill);
            cairo_show_text(m_cr, text.c_str());
        }
    });
}

cairo_surface_t* Canvas::Surface()
{
    cairo_surface_flush(m_surface);
    return m_surface;
}

void Canvas::DrawSurface(cairo_surface_t* source, int width, int height, double sx, double sy,
                         double sw, double sh, double dx, double dy, double dw, double dh)
{
    auto normalise = [](double& origin, double& size) {
        if (size < 0) {
            origin += size;
            size = -size;
        }
    };
    normalise(sx, sw);
    normalise(sy, sh);
    normalise(dx, dw);
    normalise(dy, dh);
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return;
    double scaleX = dw / sw, scaleY = dh / sh;
    // A scale Cairo cannot invert or represent would put the context into an error state.
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX > 1e9 || scaleY > 1e9 ||
        scaleX < 1e-9 || scaleY < 1e-9)
        return;
    // The source rectangle is cut to the picture and the destination shifted and shrunk in
    // proportion: with width 100, sx -10, sw 40, dx 0 and dw 80, the scale is 2 and right is 30,
    // so dx becomes 20 and dw 60.
    double left = std::max(sx, 0.0), top = std::max(sy, 0.0);
    double right = std::min(sx + sw, double(width)), bottom = std::min(sy + sh, double(height));
    if (right <= left || bottom <= top)
        return;
    dx += (left - sx) * scaleX;
    dy += (top - sy) * scaleY;
    dw = (right - left) * scaleX;
    dh = (bottom - top) * scaleY;
    WithOwnPath([&] {
        cairo_save(m_cr);
        cairo_rectangle(m_cr, dx, dy, dw, dh);
        // The clip confines the paint to the destination; cairo_paint would otherwise spread the
        // padded pattern over the whole clip area.
        cairo_clip(m_cr);
        // Read from the last step back, the source point (left, top) moves to the origin, is
        // scaled, then placed at (dx, dy).
        cairo_translate(m_cr, dx, dy);
        cairo_scale(m_cr, scaleX, scaleY);
        cairo_translate(m_cr, -left, -top);
        // Pixels just outside the picture repeat its edge, so that the edges of pictures laid
        // side by side do not fade.
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern,
                                 State().smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
        cairo_set_source(m_cr, pattern);
        cairo_paint_with_alpha(m_cr, Clamp01(State().globalAlpha));
        cairo_pattern_destroy(pattern);
        cairo_restore(m_cr);
    });
}

}  // namespace platform::browser
