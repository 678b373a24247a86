// A page's script engine: its heap, its time budget, the page's set-up and every entry into
// script. The native functions are in PageNatives.cpp, values between script and COM in
// PageBridge.cpp.
#include "Page.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "ImageLoader.h"
#include "PageScript.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform::browser {

namespace {

// Also the value SetScriptTimeBudget falls back to when it is given 0.
constexpr DWORD kDefaultBudget = 2000;     // ms for one entry into script
// Counted over the sizes the engine asks for; the kHeader bytes in front of each block are not
// part of the count.
constexpr size_t kHeapLimit = 256u << 20;  // bytes a page's engine may hold

// Read by ScriptTimeBudget and written only by SetScriptTimeBudget, so every page shares one
// budget.
std::atomic<DWORD> g_budget{kDefaultBudget};
// Starts at 1 and each Page takes the next value, so no two pages in one process share a serial.
std::atomic<uint64_t> g_nextSerial{1};

// Evaluated once by SetUp; its result is called with the native functions and the page's info, and
// what that call returns becomes the stash's dispatcher.
const char kPrelude[] =
#include "Prelude.inc"
    ;

// Every block carries its size in front, so that the engine's bytes can be counted and capped.
constexpr size_t kHeader = 16;

}  // namespace

// The udata of the heap's memory functions is the Page that duk_create_heap was given as `this`,
// so this holds only for heaps made by Page's constructor.
Page* PageOf(duk_context* ctx)
{
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<Page*>(functions.udata);
}

// Refuses before touching the count, so the engine sees an out-of-memory failure rather than the
// heap growing past the cap. Example: with 255 MiB held, a request for 2 MiB gives null. Checking
// size alone first keeps m_heapBytes + size from wrapping. The size is stored in the block's first
// bytes, and the 16-byte header keeps the returned pointer aligned as malloc's own.
void* PageAlloc(void* udata, size_t size)
{
    Page* page = static_cast<Page*>(udata);
    if (size > kHeapLimit || page->m_heapBytes + size > kHeapLimit)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    page->m_heapBytes += size;
    return block + kHeader;
}

// Reads back the size PageAlloc or PageRealloc stored in front, so the count drops by exactly what
// was added.
void PageFree(void* udata, void* pointer)
{
    if (!pointer)
        return;
    Page* page = static_cast<Page*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    page->m_heapBytes -= size;
    std::free(block);
}

// A null pointer acts as allocation and a zero size as freeing. Only growth is checked against the
// cap, net of the block's old size: with 200 MiB held, a 10 MiB block growing to 70 MiB needs 200
// - 10 + 70 = 260 MiB and is refused. The old block and the count are then left as they were,
// which is also the case when realloc fails.
void* PageRealloc(void* udata, void* pointer, size_t size)
{
    if (!pointer)
        return PageAlloc(udata, size);
    if (size == 0) {
        PageFree(udata, pointer);
        return nullptr;
    }
    Page* page = static_cast<Page*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    size_t old;
    std::memcpy(&old, block, sizeof old);
    if (size > old && (size > kHeapLimit || page->m_heapBytes - old + size > kHeapLimit))
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    page->m_heapBytes = page->m_heapBytes - old + size;
    return grown + kHeader;
}

DWORD ScriptTimeBudget()
{
    return g_budget.load();
}

}  // namespace platform::browser

// The engine's execution-time check, called every so many instructions with the heap's udata.
int kv_duk_exec_timeout(void* udata)
{
    // Nonzero makes the engine throw out of the running code; a heap without udata is never
    // stopped.
    return udata && static_cast<platform::browser::Page*>(udata)->TimedOut() ? 1 : 0;
}

namespace platform::testing {

void SetScriptTimeBudget(DWORD milliseconds)
{
    // 0 restores the default of 2000 ms.
    platform::browser::g_budget = milliseconds ? milliseconds : platform::browser::kDefaultBudget;
}

}  // namespace platform::testing

namespace platform::browser {

Page::Page(PageHost* host, std::wstring url, std::string folder, const HtmlPage& html, bool scripts,
           int width, int height)
    : m_host(host),
      m_url(std::move(url)),
      m_folder(std::move(folder)),
      m_scripts(scripts),
      m_serial(g_nextSerial++)
{
    // Each Field is shared by its form and m_fields, so m_fields holds every field in document
    // order and a field's position there is the index SetUp gives the script.
    for (const HtmlForm& f : html.forms) {
        auto form = std::make_shared<Form>();
        form->name = f.name;
        form->id = f.id;
        for (const HtmlField& d : f.fields) {
            auto field = std::make_shared<Field>(Field{d.name, d.id, d.type, d.value});
            form->fields.push_back(field);
            m_fields.push_back(field);
        }
        m_forms.push_back(form);
    }
    // The first canvas is the shown one and takes the window's size; the others take their
    // declared sizes. The first canvas AddCanvas refuses ends the loop, so m_canvases holds a
    // prefix of html.canvases and its indices still match theirs.
    for (size_t i = 0; i < html.canvases.size(); ++i)
        if (AddCanvas(i == 0 ? width : html.canvases[i].width,
                      i == 0 ? height : html.canvases[i].height) < 0)
            break;
    m_pendingScripts = html.scripts;
    m_hasBodyOnload = html.hasBodyOnload;
    m_scriptsBeforeBody = html.scriptsBeforeBody;
    // Without scripts no heap is made and m_ctx stays null.
    if (!m_scripts)
        return;
    // `this` as udata is what PageOf, the three allocator functions and kv_duk_exec_timeout
    // receive. A fatal engine error ends the process.
    m_ctx = duk_create_heap(PageAlloc, PageRealloc, PageFree, this, [](void*, const char* message) {
        std::fprintf(stderr, "script engine: fatal error: %s\n", message);
        std::abort();
    });
    // m_ctx stays null here, so ExecScript answers E_FAIL.
    if (!m_ctx) {
        OutputDebugStringW(L"Script engine could not start\n");
        return;
    }
    SetUp(html);
}

Page::~Page()
{
    // Kills every live page timer so none of its WM_TIMER messages reaches the page after this
    // point.
    for (auto& [id, repeat] : m_timers)
        KillTimer(m_host->PageWindow(), UINT_PTR(id));
    m_timers.clear();
    // The empty-source timer is only set while m_emptied holds ids, so it is only killed then.
    if (!m_emptied.empty())
        KillTimer(m_host->PageWindow(), kEmptySourceTimer);
    // The page's loads end with it; the images' finalizers then find nothing under way.
    if (ImageLoader* loader = m_host->PageImages(false))
        loader->CancelOwner(m_serial);
    // Both the map and the slots' loads are emptied before the heap is destroyed, since destroying
    // the heap runs the images' finalizers.
    m_loads.clear();
    for (auto& [id, slot] : m_images)
        slot.load = 0;
    // The heap goes before m_hostObjects, so the references held for the script are released only
    // after no script can reach them.
    if (m_ctx)
        duk_destroy_heap(m_ctx);
    m_ctx = nullptr;
    m_hostObjects.clear();
}

int Page::AddCanvas(int width, int height)
{
    // At most 0x7FFF canvases. Pixels are counted at the clamped size the canvas will have: width
    // 0 by height 500 counts 1 × 500. Answers the new canvas's index, or -1 when refused.
    if (m_canvases.size() >= 0x7FFF)
        return -1;
    size_t pixels = size_t(std::clamp(width, 1, Canvas::kMaxSide)) *
                    size_t(std::clamp(height, 1, Canvas::kMaxSide));
    if (m_canvasPixels + pixels > kCanvasPixelLimit)
        return -1;
    m_canvases.push_back(std::make_unique<Canvas>(width, height));
    m_canvasPixels += pixels;
    return int(m_canvases.size() - 1);
}

Canvas* Page::CanvasAt(int index)
{
    if (index < 0 || size_t(index) >= m_canvases.size())
        return nullptr;
    return m_canvases[size_t(index)].get();
}

int Page::AddTimer(bool repeat)
{
    // Skips ids in use, ids at or below zero and kEmptySourceTimer, because the id doubles as the
    // window timer id. Example: with 1 and 2 live and m_nextTimer at 1, the loop moves on to 3.
    while (m_timers.count(m_nextTimer) || m_nextTimer <= 0 ||
           UINT_PTR(m_nextTimer) == kEmptySourceTimer)
        m_nextTimer = m_nextTimer <= 0 ? 1 : m_nextTimer + 1;
    int id = m_nextTimer++;
    m_timers[id] = repeat;
    return id;
}

int Page::AddImage(void* object)
{
    // The same scheme as AddTimer, but no id is reserved, since image ids are not timer ids.
    while (m_images.count(m_nextImage) || m_nextImage <= 0)
        m_nextImage = m_nextImage <= 0 ? 1 : m_nextImage + 1;
    int id = m_nextImage++;
    m_images[id].object = object;
    return id;
}

Page::ImageSlot* Page::ImageAt(int id)
{
    auto found = m_images.find(id);
    // The pointer stays valid until that id's entry is erased from m_images.
    return found == m_images.end() ? nullptr : &found->second;
}

std::string Page::ResolveUrl(const std::string& source) const
{
    // A source of only whitespace resolves to an empty string, which SetImageSource treats as a
    // broken image.
    size_t begin = source.find_first_not_of(" \t\r\n\f");
    if (begin == std::string::npos)
        return std::string();
    std::string text = source.substr(begin, source.find_last_not_of(" \t\r\n\f") - begin + 1);
    // A drive path, or a scheme of two letters or more.
    if (text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
        (text[2] == '\\' || text[2] == '/')) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return "file:///" + text;
    }
    size_t colon = text.find(':');
    if (colon != std::string::npos && colon >= 2 &&
        text.find_first_of("/?#") > colon)
        return text;
    // Relative to the page's folder (pages are local files).
    if (m_folder.empty())
        return text;
    // A leading '/' keeps the text as the path; anything else is joined to the page's folder.
    std::string path = text[0] == '/' ? text : m_folder + "/" + text;
    std::replace(path.begin(), path.end(), '\\', '/');
    return "file://" + path;
}

std::string Page::SetImageSource(int id, const std::string& source)
{
    ImageSlot* slot = ImageAt(id);
    // An unknown id changes nothing and gives the source back unresolved.
    if (!slot)
        return source;
    // The earlier load is cancelled and unmapped, so its result can neither arrive nor be matched
    // to this image.
    if (slot->load) {
        if (ImageLoader* loader = m_host->PageImages(false))
            loader->Cancel(slot->load);
        m_loads.erase(slot->load);
        slot->load = 0;
    }
    slot->picture.reset();
    // Keeps each id in the list at most once, even when its source is set empty twice.
    std::erase(m_emptied, id);
    std::string url = ResolveUrl(source);
    if (url.empty()) {
        // Nothing to load: the image is broken, and its error event comes after the running
        // script, as a failed load's would.
        if (m_emptied.empty())
            ::SetTimer(m_host->PageWindow(), kEmptySourceTimer, 0, nullptr);
        m_emptied.push_back(id);
        return url;
    }
    // The first image source creates the loader. Without a loader the image keeps no picture and
    // no event fires for it.
    ImageLoader* loader = m_host->PageImages(true);
    if (!loader)
        return url;
    std::shared_ptr<Picture> cached;
    // `cached` is filled at once when memory holds the picture. The load's result still comes
    // later through ImageLoaded, and it fires the load event.
    slot->load = loader->Load(url, m_serial, &cached);
    slot->picture = cached;
    m_loads[slot->load] = id;
    return url;
}

void Page::DropImage(int id)
{
    auto found = m_images.find(id);
    if (found == m_images.end())
        return;
    // A load under way is cancelled so its result is dropped rather than delivered to an image
    // that is gone.
    if (uint64_t load = found->second.load) {
        if (ImageLoader* loader = m_host->PageImages(false))
            loader->Cancel(load);
        m_loads.erase(load);
    }
    std::erase(m_emptied, id);
    m_images.erase(found);
}

void Page::EmptySourceErrors()
{
    // A window timer repeats until it is killed, so it is killed before any handler runs and set
    // again below if needed.
    KillTimer(m_host->PageWindow(), kEmptySourceTimer);
    // Only the images waiting now: a handler that empties a source again (its own, say) waits
    // for the next turn. A handler may also give an image of the list a new source, or let it
    // go, which takes it off the list.
    for (size_t due = m_emptied.size(); due > 0 && !m_emptied.empty(); --due) {
        int id = m_emptied.front();
        m_emptied.erase(m_emptied.begin());
        if (ImageSlot* slot = ImageAt(id))
            FireImageEvent(slot->object, false);
    }
    if (!m_emptied.empty())
        ::SetTimer(m_host->PageWindow(), kEmptySourceTimer, 0, nullptr);
}

void Page::ImageLoaded(const LoadResult& result)
{
    auto found = m_loads.find(result.id);
    // Loads that were cancelled, or that belong to no image of this page, are not in m_loads and
    // are ignored.
    if (found == m_loads.end())
        return;
    int id = found->second;
    m_loads.erase(found);
    ImageSlot* slot = ImageAt(id);
    // Also drops a result whose image has since started another load.
    if (!slot || slot->load != result.id)
        return;
    slot->load = 0;
    slot->picture = result.picture;
    // A null picture means a failure; the loader's reason goes to the debug output and the error
    // event fires.
    if (!result.picture)
        OutputDebugStringW((L"The picture " + Utf8ToWide(result.url) + L" cannot be shown: " +
                            Utf8ToWide(result.error) + L"\n")
                               .c_str());
    FireImageEvent(slot->object, result.picture != nullptr);
}

void Page::FireImageEvent(void* object, bool loaded)
{
    const char* type = loaded ? "load" : "error";
    Enter(loaded ? "the image load handler" : "the image error handler",
          [&](duk_context* ctx) {
              // Calls dispatcher.image(object, type) with the dispatcher as `this`; a heap without
              // a dispatcher runs nothing.
              duk_push_global_stash(ctx);
              if (!duk_get_prop_string(ctx, -1, "dispatcher"))
                  return;
              duk_push_string(ctx, "image");
              duk_push_heapptr(ctx, object);
              duk_push_string(ctx, type);
              duk_call_prop(ctx, -4, 2);
          });
}

bool Page::TimedOut()
{
    // Outside script the check never stops anything. Once set, m_timedOut stays true, so every
    // later check in the same entry stops as well.
    if (m_depth == 0)
        return false;
    if (!m_timedOut && std::chrono::steady_clock::now() > m_deadline)
        m_timedOut = true;
    return m_timedOut;
}

void Page::ReportError(const char* origin)
{
    std::string message;
    // A timed-out entry gets this fixed text instead of the thrown value's stack trace.
    if (m_timedOut)
        message = "the script ran longer than its time budget and was stopped";
    else
        message = duk_safe_to_stacktrace(m_ctx, -1);
    std::wstring text = L"Script error in " + Utf8ToWide(origin) + L" of " + m_url + L": " +
                        Utf8ToWide(message) + L"\n";
    OutputDebugStringW(text.c_str());
}

void Page::AfterScript()
{
    Canvas* shown = ShownCanvas();
    // The window is repainted only when script drew on the shown canvas; Paint clears dirty again.
    if (shown && shown->dirty)
        InvalidateRect(m_host->PageWindow(), nullptr, FALSE);
}

void Page::SetUp(const HtmlPage& html)
{
    Enter("the page set-up", [&](duk_context* ctx) {
        // The stash's timers object must exist before any timer fires, because Timer reads it.
        duk_push_global_stash(ctx);
        duk_push_object(ctx);
        duk_put_prop_string(ctx, -2, "timers");
        duk_pop(ctx);

        // Leaves the prelude's result on the stack as the function that duk_call below invokes
        // with the natives and the info object.
        duk_eval_string(ctx, kPrelude);
        PushNativeFunctions(ctx);
        // info: forms with their fields (each with its index among all fields), canvases.
        duk_push_object(ctx);
        PushUtf8(ctx, html.title);
        duk_put_prop_string(ctx, -2, "title");
        PushUtf8(ctx, html.bodyOnload);
        duk_put_prop_string(ctx, -2, "bodyOnload");
        duk_push_array(ctx);
        size_t fieldIndex = 0;
        for (size_t f = 0; f < m_forms.size(); ++f) {
            const Form& form = *m_forms[f];
            duk_push_object(ctx);
            PushUtf8(ctx, form.name);
            duk_put_prop_string(ctx, -2, "name");
            PushUtf8(ctx, form.id);
            duk_put_prop_string(ctx, -2, "id");
            duk_push_array(ctx);
            for (size_t i = 0; i < form.fields.size(); ++i) {
                const Field& field = *form.fields[i];
                duk_push_object(ctx);
                PushUtf8(ctx, field.name);
                duk_put_prop_string(ctx, -2, "name");
                PushUtf8(ctx, field.id);
                duk_put_prop_string(ctx, -2, "id");
                PushUtf8(ctx, field.type);
                duk_put_prop_string(ctx, -2, "type");
                duk_push_uint(ctx, duk_uint_t(fieldIndex++));
                duk_put_prop_string(ctx, -2, "index");
                duk_put_prop_index(ctx, -2, duk_uarridx_t(i));
            }
            duk_put_prop_string(ctx, -2, "fields");
            duk_put_prop_index(ctx, -2, duk_uarridx_t(f));
        }
        duk_put_prop_string(ctx, -2, "forms");
        duk_push_array(ctx);
        for (size_t c = 0; c < m_canvases.size(); ++c) {
            duk_push_object(ctx);
            PushUtf8(ctx, html.canvases[c].id);
            duk_put_prop_string(ctx, -2, "id");
            duk_push_uint(ctx, duk_uint_t(c));
            duk_put_prop_string(ctx, -2, "index");
            duk_put_prop_index(ctx, -2, duk_uarridx_t(c));
        }
        duk_put_prop_string(ctx, -2, "canvases");
        // Calls the prelude's function with two arguments; its return value is then stored as the
        // stash's dispatcher, which FireImageEvent, RunDispatcher and Timer look up.
        duk_call(ctx, 2);
        // The dispatcher the browser calls for input and window events.
        duk_push_global_stash(ctx);
        duk_swap_top(ctx, -2);
        duk_put_prop_string(ctx, -2, "dispatcher");
        duk_pop(ctx);
    });
}

void Page::Load()
{
    std::vector<HtmlScript> scripts;
    // Swapping empties m_pendingScripts, so a second Load runs no scripts again.
    scripts.swap(m_pendingScripts);
    // Runs to size() inclusive so bodyOnload can fire after the last script. With 3 scripts and
    // m_scriptsBeforeBody 1, the order is script 0, bodyOnload, scripts 1 and 2, then the window's
    // load event.
    for (size_t i = 0; i <= scripts.size(); ++i) {
        if (m_hasBodyOnload && i == m_scriptsBeforeBody)
            RunDispatcher("bodyOnload", "", 0, 0, 0, 0, 0);
        if (i == scripts.size())
            break;
        const HtmlScript& script = scripts[i];
        std::string code = script.code;
        std::string name = WideToUtf8(m_url);
        if (!script.src.empty()) {
            // Only files beside the page (or below its folder) are read.
            bool local = script.src.find(':') == std::string::npos && script.src[0] != '/' &&
                         script.src[0] != '\\' && script.src.find("..") == std::string::npos;
            std::ifstream file;
            if (local) {
                std::string path = m_folder + "/" + script.src;
                std::replace(path.begin(), path.end(), '\\', '/');
                file.open(path, std::ios::binary);
            }
            if (!file) {
                OutputDebugStringW(
                    (L"Cannot read the script " + Utf8ToWide(script.src) + L" of " + m_url + L"\n")
                        .c_str());
                // An unreadable script is skipped and the rest still run; a script error is also
                // contained by Enter.
                continue;
            }
            std::ostringstream text;
            text << file.rdbuf();
            code = text.str();
            name = script.src;
        } else {
            // Line numbers of errors count from the page's first line.
            code.insert(0, std::string(size_t(std::max(0, script.line - 1)), '\n'));
        }
        Enter("a script block", [&](duk_context* ctx) {
            duk_push_lstring(ctx, code.data(), code.size());
            PushUtf8(ctx, name);
            duk_compile(ctx, DUK_COMPILE_EVAL);
            duk_call(ctx, 0);
        });
    }
    RunDispatcher("window", "load", 0, 0, 0, 0, 0);
}

bool Page::RunDispatcher(const char* member, const char* type, int x, int y, int button,
                         int buttons, int wheel)
{
    bool allowed = true;
    // "the click handler", or "the bodyOnload handler" when the type is empty.
    std::string origin = std::string("the ") + (*type ? type : member) + " handler";
    Enter(origin.c_str(), [&](duk_context* ctx) {
        duk_push_global_stash(ctx);
        if (!duk_get_prop_string(ctx, -1, "dispatcher"))
            return;
        duk_push_string(ctx, member);
        duk_push_string(ctx, type);
        duk_push_int(ctx, x);
        duk_push_int(ctx, y);
        duk_push_int(ctx, button);
        duk_push_int(ctx, buttons);
        duk_push_int(ctx, wheel);
        // Calls dispatcher[member](type, x, y, button, buttons, wheel); the dispatcher sits at -8,
        // below the member name and the six arguments.
        duk_call_prop(ctx, -8, 6);
        // Only a falsy result other than undefined cancels the default action. A missing
        // dispatcher or a script error leaves `allowed` true.
        allowed = duk_to_boolean(ctx, -1) || duk_is_undefined(ctx, -1);
    });
    return allowed;
}

HRESULT Page::ExecScript(const std::string& code)
{
    if (!m_ctx)
        return E_FAIL;
    bool ok = Enter("execScript", [&](duk_context* ctx) {
        duk_push_lstring(ctx, code.data(), code.size());
        // "execScript" is the name the engine gives in this code's error traces.
        duk_push_string(ctx, "execScript");
        duk_compile(ctx, DUK_COMPILE_EVAL);
        duk_call(ctx, 0);
    });
    return ok ? S_OK : DISP_E_EXCEPTION;
}

bool Page::Mouse(const char* type, int x, int y, int button, int buttons, int wheel)
{
    return RunDispatcher("mouse", type, x, y, button, buttons, wheel);
}

void Page::Resize(int width, int height)
{
    if (Canvas* shown = ShownCanvas()) {
        // The same size after clamping changes nothing and fires no resize event.
        if (shown->Width() == std::clamp(width, 1, Canvas::kMaxSide) &&
            shown->Height() == std::clamp(height, 1, Canvas::kMaxSide))
            return;
        // The pixel count follows the canvas's actual size after Resize, which may clamp it.
        m_canvasPixels -= size_t(shown->Width()) * size_t(shown->Height());
        shown->Resize(width, height);
        m_canvasPixels += size_t(shown->Width()) * size_t(shown->Height());
    }
    RunDispatcher("window", "resize", 0, 0, 0, 0, 0);
    InvalidateRect(m_host->PageWindow(), nullptr, FALSE);
}

void Page::Timer(UINT_PTR id)
{
    // The empty-source timer shares the window's timer ids and is routed first.
    if (id == kEmptySourceTimer) {
        EmptySourceErrors();
        return;
    }
    auto found = m_timers.find(int(id));
    // A WM_TIMER can still arrive for a timer already cleared; it is killed and ignored.
    if (found == m_timers.end()) {
        KillTimer(m_host->PageWindow(), id);
        return;
    }
    bool repeat = found->second;
    // A one-shot timer leaves the map and the window before it runs, so its callback never finds
    // it live.
    if (!repeat) {
        m_timers.erase(found);
        KillTimer(m_host->PageWindow(), id);
    }
    Enter("a timer", [&](duk_context* ctx) {
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, "timers");
        // stash.timers[id] is an array; a missing entry runs nothing. A one-shot entry is deleted
        // before it is called.
        if (!duk_get_prop_index(ctx, -1, duk_uarridx_t(id)))
            return;
        if (!repeat) {
            duk_del_prop_index(ctx, -2, duk_uarridx_t(id));
        }
        duk_get_prop_index(ctx, -1, 0);
        // A string in element 0 is evaluated as code under the name "timer".
        if (duk_is_string(ctx, -1)) {
            duk_push_string(ctx, "timer");
            duk_compile(ctx, DUK_COMPILE_EVAL);
            duk_call(ctx, 0);
            return;
        }
        duk_push_undefined(ctx);
        duk_size_t count = duk_get_length(ctx, -3);
        // Element 0 is the function and `this` is undefined; elements 1 to count-1 are pushed as
        // arguments. The entry sits at -3 when the first one is fetched and one slot deeper for
        // each further one.
        for (duk_size_t i = 1; i < count; ++i)
            duk_get_prop_index(ctx, -2 - duk_idx_t(i), duk_uarridx_t(i));
        duk_call_method(ctx, duk_idx_t(count - 1));
    });
}

void Page::Paint(HDC dc, const RECT& area)
{
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // The whole update area is painted white first, so anything outside the canvas stays white.
    FillRect(dc, &area, white);
    DeleteObject(white);
    Canvas* shown = ShownCanvas();
    if (!shown)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, shown->Bitmap());
    RECT canvas{0, 0, shown->Width(), shown->Height()};
    RECT part;
    // Only the overlap of the canvas, drawn at the client origin, and the update area is blended.
    // Per-pixel alpha lets the white show through the canvas's transparent pixels.
    if (IntersectRect(&part, &canvas, &area)) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory,
                   part.left, part.top, part.right - part.left, part.bottom - part.top, blend);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    shown->dirty = false;
}

}  // namespace platform::browser
