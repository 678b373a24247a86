/*
 * Builds and drives a DirectShow playback graph that shows one recording in two windows.
 * BuildGraph creates the filters, OnMovieOpen loads the file and counts its video streams and
 * sound, and ConnectGraph wires each video output through its own decoder to a windowless VMR9
 * renderer. The graph object and both renderers outlive a recording: Close and a failed open
 * remove the other filters and keep these for the next open. Graph events reach the owner window
 * as WM_VIDEO_GRAPHNOTIFY, which HandleGraphEvent drains. m_bReverse swaps which renderer draws
 * into which window, and m_rcMainDest carries the zoom and pan of the main picture.
 */
#include "playback/VideoMgr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/dualsource/KVMP4DualSourceInfo.h"
#include "platform/kernel.h"
#include "playback/FileAnalysis.h"
#include "ui/DebugLog.h"

// The three filters that CreateFilter can load from the program's folder when they are not
// registered. FilterFileFor looks a class up here by identity.
const FilterFileEntry FilterFileTable[3] = {
    {&CLSID_KVMP4DualSourceFilter, L"KVMP4DualSourceFilter.ax"},
    {&CLSID_KVH264DecodeFilter, L"KVH264DecodeFilter.ax"},
    {&CLSID_KVBrightnessFilter, L"kv_transform.dll"},
};

namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;  // media time: 100 ns
// Used as the seek step by SeekBackwards and SeekForwards.
constexpr LONGLONG kTenSeconds = 10 * kUnitsPerSecond;

// Formats with FormatText and writes one line to the log.
template <class... Args>
void Trace(const wchar_t* format, Args... args)
{
    LogWrite(FormatText(format, args...));
}

// The program's folder with a trailing backslash; empty when the program's path is unknown.
std::wstring ProgramFolder()
{
    // Starts at MAX_PATH and doubles until the whole path fits.
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return std::wstring();
        // A length near the buffer size together with ERROR_INSUFFICIENT_BUFFER means the path was
        // cut short, so the loop retries with twice the room. Any other result is taken as the
        // whole path.
        if (length < buffer.size() - 1 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            std::wstring path(buffer.data(), length);
            size_t slash = path.find_last_of(L"\\/");
            // Keeps everything up to and including the last separator, so CreateObject can append
            // a bare file name.
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Frees a media type an enumerator handed out.
void DeleteEnumeratedType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return;
    // Frees the format block, drops the media type's own interface reference, and then frees the
    // structure itself, in the order the enumerator allocated them.
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk)
        type->pUnk->Release();
    CoTaskMemFree(type);
}

// The filter's pins in enumeration order with their directions; false, with the failing
// result in *result, when the enumeration or a direction query fails.
struct PinEntry {
    // Each entry holds its own pin reference, so the list keeps the pins alive after the
    // enumerator is gone.
    ComPtr<IPin> pin;
    PIN_DIRECTION direction;
};
bool ListPins(IBaseFilter* filter, std::vector<PinEntry>* pins, HRESULT* result)
{
    ComPtr<IEnumPins> pinEnum;
    HRESULT hr = filter->EnumPins(&pinEnum);
    if (FAILED(hr)) {
        *result = hr;
        return false;
    }
    for (;;) {
        ComPtr<IPin> pin;
        // Next gives S_FALSE and no pin at the end of the list, which ends the loop with success.
        hr = pinEnum->Next(1, &pin, nullptr);
        if (FAILED(hr)) {
            *result = hr;
            return false;
        }
        if (hr != S_OK || !pin)
            return true;
        // The direction starts as input and is overwritten by QueryDirection before the entry is
        // stored.
        PinEntry entry{pin, PINDIR_INPUT};
        hr = pin->QueryDirection(&entry.direction);
        if (FAILED(hr)) {
            *result = hr;
            return false;
        }
        // On any failure the entries gathered so far stay in *pins. Callers report the error
        // instead of using them.
        pins->push_back(entry);
    }
}

// The output pin whose name is `name`, or null.
ComPtr<IPin> OutputPinNamed(const std::vector<PinEntry>& pins, const wchar_t* name)
{
    for (const PinEntry& entry : pins) {
        if (entry.direction != PINDIR_OUTPUT)
            continue;
        PIN_INFO info = {};
        if (FAILED(entry.pin->QueryPinInfo(&info)))
            continue;
        // QueryPinInfo adds a reference to the owning filter, which is released here because only
        // the name is needed.
        if (info.pFilter)
            info.pFilter->Release();
        // Forces a terminator so that wcscmp never reads past the name array.
        info.achName[MAX_PIN_NAME - 1] = 0;
        if (std::wcscmp(info.achName, name) == 0)
            return entry.pin;
    }
    return nullptr;
}

// The `index`th output pin (counted from 0) of the major type, or null.
ComPtr<IPin> OutputPinOfType(const std::vector<PinEntry>& pins, REFGUID major, int index)
{
    for (const PinEntry& entry : pins) {
        // Short-circuiting means index is counted down only on output pins of the major type. With
        // index 1, the first such pin turns 1 into 0, and the second one matches. A pin whose
        // media type query fails is skipped.
        if (entry.direction == PINDIR_OUTPUT && HasMajorType(entry.pin.Get(), major) == S_OK &&
            index-- == 0) {
            return entry.pin;
        }
    }
    return nullptr;
}

// A device context of the window for one RepaintVideo, released after it.
void RepaintInto(IVMRWindowlessControl9* control, HWND window)
{
    // GetDC may return null; the repaint is still asked for, but only a real context is released.
    HDC dc = GetDC(window);
    control->RepaintVideo(window, dc);
    if (dc)
        ReleaseDC(window, dc);
}

// Whether the renderer's input is connected: one without a stream has no picture to repaint.
bool IsFed(IBaseFilter* renderer)
{
    ComPtr<IEnumPins> pins;
    if (!renderer || FAILED(renderer->EnumPins(&pins)) || !pins)
        return false;
    ComPtr<IPin> pin;
    // Looks for an input pin that reports a peer. Output pins and unconnected inputs are passed
    // over.
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
            SUCCEEDED(pin->ConnectedTo(&peer)) && peer)
            return true;
        // Drops the reference before Next fills the pointer again.
        pin = nullptr;
    }
    return false;
}

ComPtr<IVMRWindowlessControl9> WindowlessControl(IBaseFilter* renderer)
{
    ComPtr<IVMRWindowlessControl9> control;
    // A null or non-VMR9 filter gives a null control. Callers test for that and then skip the
    // renderer.
    if (renderer)
        renderer->QueryInterface(IID_PPV_ARGS(&control));
    return control;
}

RECT ClientRect(HWND window)
{
    RECT rect = {};
    // A null window gives an empty rectangle.
    if (window)
        GetClientRect(window, &rect);
    return rect;
}

}  // namespace

// Returns null for classes that are not in the table, such as CLSID_FilterGraph; CreateFilter then
// has no fallback and reports the CoCreateInstance failure.
const wchar_t* FilterFileFor(REFCLSID clsid)
{
    for (const FilterFileEntry& entry : FilterFileTable) {
        if (*entry.clsid == clsid)
            return entry.file;
    }
    return nullptr;
}

BOOL CreateObject(LPCWSTR file, REFCLSID clsid, void** out)
{
    // The program's folder only: a bare name would also search the loader's usual places.
    const std::wstring path = ProgramFolder() + file;
    // The library is never freed, because the filter created from it runs its code.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        Trace(L"CreateObject : LoadLibrary [%ls] Failed.", file);
        return FALSE;
    }
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        Trace(L"CreateObject : GetProcAddress DllGetClassObject Failed [%ls]", file);
        return FALSE;
    }
    ComPtr<IUnknown> object;
    // The class object is first asked for IUnknown, and only then is IClassFactory queried from
    // it.
    if (FAILED(getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&object))) || !object) {
        return FALSE;
    }
    ComPtr<IClassFactory> factory;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&factory)))) {
        Trace(L"CreateObject : IClassFactory E_NOINTERFACE [%ls] hResult(0x%x)", file,
              unsigned(E_NOINTERFACE));
        return FALSE;
    }
    // Writes the new filter's IBaseFilter pointer straight into the caller's out parameter.
    HRESULT hr = factory->CreateInstance(nullptr, IID_IBaseFilter, out);
    if (FAILED(hr)) {
        Trace(L"CreateObject : CreateInstance IID_IBaseFilter Failed [%ls] hResult(0x%x)", file,
              unsigned(hr));
        return FALSE;
    }
    return TRUE;
}

int RoundedDurationSeconds(LONGLONG d)
{
    // Outside 20 to 70 seconds the duration is rounded to the nearest second: 15.6 s gives 16.
    // Inside that band, anything strictly between 58 and 62 seconds reports 60, and the rest is
    // truncated: 45.9 s gives 45, and exactly 58 s gives 58.
    if (d < 20 * kUnitsPerSecond || d > 70 * kUnitsPerSecond)
        return int(float(d) / float(kUnitsPerSecond) + 0.5f);
    if (d >= 580000001 && d <= 619999999)
        return 60;
    return int(d / kUnitsPerSecond);
}

LONG VolumeToAttenuation(int volume)
{
    // Maps 0..100 to a 0..1 gain; values outside that range are clamped, so 150 acts as 100.
    float f = float(double(volume) / 100.0);
    f = std::clamp(f, 0.0f, 1.0f);
    // A floor of -100 dB: log10 of c is -10, so 0 gives just above -10000.
    const double c = double(float(std::pow(10.0, -10.0)));
    // The result is in hundredths of a decibel, as IBasicAudio::put_Volume expects. Volume 100
    // gives log10(1) = 0. Volume 50 gives about log10(0.5) × 1000, or -301. The small constant
    // keeps log10 away from zero at volume 0.
    return LONG(std::log10((1.0 - c) * double(f) + c) * 10.0 * 100.0);
}

HRESULT HasMajorType(IPin* pin, REFGUID majorType)
{
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = pin->EnumMediaTypes(&types);
    if (FAILED(hr))
        return hr;
    // S_OK if any enumerated type has the major type, S_FALSE if none does (including a pin that
    // offers no types), or the enumeration's failure code.
    HRESULT found = S_FALSE;
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        hr = types->Next(1, &type, nullptr);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK || !type)
            return found;
        // Enumeration goes on after a match, so every type handed out is freed.
        if (type->majortype == majorType)
            found = S_OK;
        DeleteEnumeratedType(type);
    }
}

HRESULT IsVideoPin(IPin* pin)
{
    return HasMajorType(pin, MEDIATYPE_Video);
}

// ---------------------------------------------------------------------------------------------
// Object

CVideoMgr::CVideoMgr()
{
    // S_FALSE (COM already initialized on this thread) also counts as success, because it too
    // needs a matching CoUninitialize.
    m_bComInitialized = SUCCEEDED(CoInitialize(nullptr));
}

CVideoMgr::~CVideoMgr()
{
    // Close releases every filter except the two renderers, which are kept across recordings; they
    // are dropped here.
    if (m_pGraph)
        Close();
    m_pVideoRendererMain = nullptr;
    m_pVideoRendererSub = nullptr;
    // Uninitializes last, after every COM reference this object held is gone.
    if (m_bComInitialized)
        CoUninitialize();
}

int CVideoMgr::SetOwnerWnd(HWND owner)
{
    m_hOwnerWnd = owner;
    return 0;
}

int CVideoMgr::SetVideoWnd(HWND main, HWND sub)
{
    m_hMainWnd = main;
    m_hSubWnd = sub;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

BOOL CVideoMgr::OnMovieOpen(const std::wstring& path, BOOL singleFile, BOOL oneStream)
{
    Trace(L"Tessaly----->CVideoMgr::OnMovieOpen START");
    Trace(L"Tessaly----->FilePath: ");
    LogWrite(path);
    // A previous recording is closed first, so its source filter and its graph notifications do
    // not linger.
    if (m_pSource)
        Close();

    CFileAnalysis* analysis = CFileAnalysis::GetInstance();
    // The singleton is held only for the MP4 test and released at once.
    const BOOL isMP4 = analysis->IsMP4Recording(path);
    CFileAnalysis::ReleaseInstance();

    try {
        // Every failing step inside this block throws OpenFailure with a code: -1 for creating
        // filters or loading, -2 for adding a filter, -3 for connecting. The catch below turns
        // each one into a FALSE return.
        BuildGraph(isMP4);
        // Windowless mode is set here, after the renderers are created and before any pin is
        // connected, because a VMR9 accepts its rendering mode only before it is connected.
        SetupVideoRendererSettings(FALSE, FALSE);

        if (isMP4 && singleFile) {
            ComPtr<IKVMP4DualSourceInfo> info;
            HRESULT hr = m_pSource->QueryInterface(IID_PPV_ARGS(&info));
            if (FAILED(hr)) {
                std::wstring text = FormatText(
                    L"Error : Fail QueryInterface IKVMP4DualSourceInfo(0x%x).0", unsigned(hr));
                LogWrite(text);
                MessageBoxW(m_hOwnerWnd, text.c_str(), nullptr, MB_OK);
                throw OpenFailure{-1};
            }
            // Single-file mode is set on the dual source before Load, so it already applies when
            // the file is read.
            info->SetSingleFileMode(TRUE);
        }

        if (!LoadMovieFile(path))
            throw OpenFailure{-1};

        // Both counts are reset before either branch. GetVideoStreamCount, or the MP4 track count,
        // clears m_bNoAudio only when a sound output exists.
        m_nVideoStreams = 0;
        m_bNoAudio = TRUE;
        IBaseFilter* upstream = nullptr;
        if (isMP4) {
            ComPtr<IKVMP4DualSourceInfo> info;
            ComPtr<IKVTrackInfo> tracks;
            HRESULT hr = m_pSource->QueryInterface(IID_PPV_ARGS(&info));
            const wchar_t* missing = L"Error : Fail QueryInterface IKVMP4DualSourceInfo(0x%x)";
            if (SUCCEEDED(hr)) {
                hr = m_pSource->QueryInterface(IID_PPV_ARGS(&tracks));
                missing = L"Error : Fail QueryInterface IKVTrackInfo(0x%x)";
            }
            if (FAILED(hr)) {
                std::wstring text = FormatText(missing, unsigned(hr));
                LogWrite(text);
                MessageBoxW(m_hOwnerWnd, text.c_str(), nullptr, MB_OK);
                throw OpenFailure{-1};
            }
            int front = 0;
            int rear = 0;
            info->GetChannelInfo(&front, &rear);
            // A nonzero rear channel means two pictures; otherwise only the front one is shown.
            m_nVideoStreams = rear ? 2 : 1;
            short audioTracks = 0;
            if (SUCCEEDED(tracks->GetAudioTrackCount(&audioTracks)) && audioTracks > 0)
                m_bNoAudio = FALSE;
            upstream = m_pSource.Get();
        } else {
            // The AVI splitter exposes its outputs only after it is connected to the file source,
            // so streams can be counted only after this step.
            ConnectFilter(m_pSource.Get(), m_pAviSplitter.Get(), L"Source to AVI Splitter", 0);
            const int count = GetVideoStreamCount();
            // A negative count is a failed HRESULT from the pin queries. A count of 0 goes on to
            // ConnectGraph, which finds no video output and fails with -3.
            if (count < 0) {
                ReportError(L"AVI Splitter Check Error", count, FALSE);
                throw OpenFailure{-3};
            }
            m_nVideoStreams = count;
            upstream = m_pAviSplitter.Get();
        }

        // With oneStream, only the first video chain is connected, and the second decoder and
        // renderer stay unfed. Repaint then skips that renderer through IsFed.
        ConnectGraph(isMP4, oneStream ? 1 : m_nVideoStreams, upstream);
    } catch (const OpenFailure& failure) {
        Trace(L"Tessaly----->CVideoMgr::OnMovieOpen Failed(%d)", failure.code);
        // Nothing of the failed open may stay alive until the next one: a loaded source
        // filter keeps its reading threads. The graph object itself is kept for reuse.
        ReleaseFilters();
        m_nVideoStreams = 0;
        m_nState = STATE_STOP;
        // Detaches both renderers from their windows, so the windows paint their own idle picture.
        SetupVideoRendererSettings(FALSE, TRUE);
        return FALSE;
    }

    // Applies the kept volume and a normal speed to the new graph. Both setters also work with no
    // graph, but then only store their value.
    SetVolume(m_nVolume);
    SetVideoSpeed(1.0f);
    // Starts the main picture unzoomed and fitted to the main window, and the owner is sent
    // WM_VIDEO_SIZECHANGED.
    SetVideoViewSize(1.0f);
    // The sub picture starts fitted to its window as well.
    m_rcSubDest = ClientRect(m_hSubWnd);
    PlacePicture(SubViewRenderer(), m_rcSubDest, m_hSubWnd, false);
    Trace(L"CVideoMgr::OnMovieOpen Init Value(Vol/Bri/Speed)");

    ComPtr<IMediaEventEx> events;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&events))))
        events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hOwnerWnd), WM_VIDEO_GRAPHNOTIFY, 0);

    // Must come before SetReverseMode: in STATE_STOP that call would only store the flag and move
    // no picture. The seek commands also act only in STATE_PLAY or STATE_PAUSE.
    m_nState = STATE_PAUSE;
    if (m_bReverse) {
        Trace(L"Tessaly----->OpenVideo::SetReverseMode");
        SetReverseMode(m_bReverse);
    }
    Trace(L"Tessaly----->CVideoMgr::OnMovieOpen End");
    return TRUE;
}

void CVideoMgr::BuildGraph(BOOL isMP4)
{
    // The graph object is created once and reused by every later open; only Close releases it.
    if (!m_pGraph) {
        CreateFilter(CLSID_FilterGraph, IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph),
                     L"Graph Builder");
    }
    if (isMP4) {
        CreateFilter(CLSID_KVMP4DualSourceFilter, IID_IBaseFilter,
                     reinterpret_cast<void**>(&m_pSource), L"KV MP4 Dual Source Filter");
        AddFilter(m_pSource.Get(), L"DirectShow KV MP4 Dual Source");
    } else {
        CreateFilter(CLSID_AsyncReader, IID_IBaseFilter, reinterpret_cast<void**>(&m_pSource),
                     L"DirectShow Async File Source");
        AddFilter(m_pSource.Get(), L"DirectShow Async File Source");
        CreateFilter(CLSID_AviSplitter, IID_IBaseFilter, reinterpret_cast<void**>(&m_pAviSplitter),
                     L"DirectShow AVI Splitter");
        AddFilter(m_pAviSplitter.Get(), L"DirectShow AVI Splitter");
        CreateFilter(CLSID_ACMWrapper, IID_IBaseFilter, reinterpret_cast<void**>(&m_pAudioWrapper),
                     L"ACMWrapper");
        AddFilter(m_pAudioWrapper.Get(), L"ACM Audio Wrapper");
    }

    // A missing sound device is tolerated: the flag makes ConnectGraph leave sound out. Every
    // other creation failure throws.
    m_bAudioRendererFailed = FALSE;
    HRESULT hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&m_pAudioRenderer));
    if (FAILED(hr)) {
        Trace(L"Error : Fail Create DSoundRender(0x%x)", unsigned(hr));
        m_bAudioRendererFailed = TRUE;
    } else {
        Trace(L"PASS Create DSoundRender");
        AddFilter(m_pAudioRenderer.Get(), L"Audio Renderer");
    }

    // Both decoders are created and added even for a single-stream recording. An unused one stays
    // unconnected.
    CreateFilter(CLSID_KVH264DecodeFilter, IID_IBaseFilter,
                 reinterpret_cast<void**>(&m_pDecoderSub), L"KV Video Decoder Sub");
    AddFilter(m_pDecoderSub.Get(), L"KV Video Decoder Sub");
    CreateFilter(CLSID_KVH264DecodeFilter, IID_IBaseFilter,
                 reinterpret_cast<void**>(&m_pDecoderMain), L"KV Video Decoder Main");
    AddFilter(m_pDecoderMain.Get(), L"KV Video Decoder Main");

    // Renderers survive ReleaseFilters and are only created the first time, but they must be added
    // to the graph again on each open, because ReleaseFilters removed them.
    if (!m_pVideoRendererSub) {
        CreateFilter(CLSID_VideoMixingRenderer9, IID_IBaseFilter,
                     reinterpret_cast<void**>(&m_pVideoRendererSub), L"Video Mixing Renderer Sub");
    }
    AddFilter(m_pVideoRendererSub.Get(), L"Video Mixing Renderer Sub");
    if (!m_pVideoRendererMain) {
        CreateFilter(CLSID_VideoMixingRenderer9, IID_IBaseFilter,
                     reinterpret_cast<void**>(&m_pVideoRendererMain),
                     L"Video Mixing Renderer Main");
    }
    AddFilter(m_pVideoRendererMain.Get(), L"Video Mixing Renderer Main");
}

void CVideoMgr::CreateFilter(REFCLSID clsid, REFIID iid, void** out, LPCWSTR label)
{
    // Registered filters come from COM first. Only when that fails are the three classes in
    // FilterFileTable loaded from the program's folder.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    if (FAILED(hr)) {
        if (const wchar_t* file = FilterFileFor(clsid))
            hr = CreateObject(file, clsid, out) ? S_OK : E_FAIL;
    }
    if (FAILED(hr)) {
        ReportError(FormatText(L"Failed to Create Filter '%ls'", label).c_str(), hr, TRUE);
        // Throws OpenFailure{-1}, which OnMovieOpen catches; CreateFilter is only called inside
        // its try block.
        throw OpenFailure{-1};
    }
    Trace(L"PASS Create %ls", label);
}

void CVideoMgr::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    HRESULT hr = m_pGraph->AddFilter(filter, name);
    if (FAILED(hr)) {
        ReportError(name, hr, TRUE);
        throw OpenFailure{-2};
    }
    Trace(L"PASS AddFilter %ls", name);
}

void CVideoMgr::ConnectFilter(IBaseFilter* upstream, IBaseFilter* downstream, LPCWSTR label,
                              int outPinIndex)
{
    std::vector<PinEntry> pins;
    HRESULT hr = S_OK;
    // When ListPins fails, its HRESULT goes into the report.
    if (!ListPins(upstream, &pins, &hr)) {
        ReportError(FormatText(L"Connection failed: %ls", label).c_str(), hr, FALSE);
        throw OpenFailure{-3};
    }
    ComPtr<IPin> out;
    int outputs = 0;
    // Stops at output number outPinIndex, counted from 0. With fewer outputs than that, `out`
    // holds the last output seen; with none it stays null, and ConnectPins reports "no output
    // pin".
    for (const PinEntry& entry : pins) {
        if (entry.direction != PINDIR_OUTPUT)
            continue;
        out = entry.pin;
        if (outputs++ == outPinIndex)
            break;
    }
    ConnectPins(out.Get(), downstream, label);
}

void CVideoMgr::ConnectPins(IPin* out, IBaseFilter* downstream, LPCWSTR label)
{
    std::vector<PinEntry> pins;
    HRESULT hr = S_OK;
    ComPtr<IPin> in;
    // When the downstream pins cannot be listed, the step report is skipped, and only the label
    // report below is written, with the listing's HRESULT.
    if (ListPins(downstream, &pins, &hr)) {
        // Uses the first input pin in enumeration order.
        for (const PinEntry& entry : pins) {
            if (entry.direction == PINDIR_INPUT) {
                in = entry.pin;
                break;
            }
        }
        const wchar_t* step = nullptr;
        if (!out || !in) {
            hr = VFW_E_NOT_FOUND;
            step = out ? L"no input pin" : L"no output pin";
        } else if (FAILED(hr = m_pGraph->Disconnect(out))) {
            step = L"pGB->Disconnect(pOutPin)";
        } else if (FAILED(hr = m_pGraph->Disconnect(in.Get()))) {
            step = L"pGB->Disconnect(pInPin)";
        } else if (FAILED(hr = m_pGraph->Connect(out, in.Get()))) {
            step = L"pGB->Connect(pOutPin,pInPin)";
        } else {
            return;
        }
        // A failed step is logged by itself and then again under the caller's label, both without
        // a message box.
        ReportError(step, hr, FALSE);
    }
    ReportError(FormatText(L"Connection failed: %ls", label).c_str(), hr, FALSE);
    throw OpenFailure{-3};
}

void CVideoMgr::ConnectGraph(BOOL isMP4, int streams, IBaseFilter* upstream)
{
    // Each chain takes its pin by name (the dual source's "Front Video", "Rear Video" and
    // "Front Audio") or by media type (the AVI splitter's first and second video output and
    // its first sound output), so that a missing track never shifts another into its place.
    std::vector<PinEntry> pins;
    HRESULT hr = S_OK;
    // Pins are listed once, and every chain below picks its pin from this list.
    if (!ListPins(upstream, &pins, &hr)) {
        ReportError(L"Connection failed: upstream pins", hr, FALSE);
        throw OpenFailure{-3};
    }
    auto videoPin = [&](int index) {
        if (isMP4)
            return OutputPinNamed(pins, index == 0 ? L"Front Video" : L"Rear Video");
        return OutputPinOfType(pins, MEDIATYPE_Video, index);
    };

    // Pin 0 feeds the main decoder and main renderer, and pin 1 feeds the sub pair. Which window
    // each renderer draws into depends on m_bReverse, not on this order.
    if (streams == 2) {
        Trace(L"Tessaly----->VIDEO STREAM 2");
        ConnectPins(videoPin(0).Get(), m_pDecoderMain.Get(), L"AVI Splitter to Decoder");
        ConnectFilter(m_pDecoderMain.Get(), m_pVideoRendererMain.Get(),
                      L"Decoder to Video Renderer", 0);
        ConnectPins(videoPin(1).Get(), m_pDecoderSub.Get(), L"Decoder 2 to AVI Splitter");
        ConnectFilter(m_pDecoderSub.Get(), m_pVideoRendererSub.Get(),
                      L"Decoder 2 to Video Renderer 2", 0);
    } else {
        Trace(L"Tessaly----->VIDEO STREAM 1");
        ConnectPins(videoPin(0).Get(), m_pDecoderMain.Get(), L"AVI Splitter to Decoder");
        ConnectFilter(m_pDecoderMain.Get(), m_pVideoRendererMain.Get(),
                      L"Decoder to Video Renderer", 0);
    }

    // Sound is connected only when a sound output was seen during the open and the DirectSound
    // renderer could be created.
    if (!m_bNoAudio && !m_bAudioRendererFailed) {
        // Only the front recording's sound is played; a front file without sound beside a
        // rear file with sound plays silently.
        ComPtr<IPin> audio = isMP4 ? OutputPinNamed(pins, L"Front Audio")
                                   : OutputPinOfType(pins, MEDIATYPE_Audio, 0);
        if (!audio) {
            // With no matching output, the recording is treated as silent instead of failing the
            // open.
            m_bNoAudio = TRUE;
        } else if (isMP4) {
            // MP4 sound goes straight to the audio renderer. AVI sound goes through the ACM
            // wrapper first.
            ConnectPins(
                audio.Get(), m_pAudioRenderer.Get(),
                streams == 2 ? L"AVI Splitter to Audio Wrapper" : L"Source to Audio Renderer");
        } else {
            ConnectPins(audio.Get(), m_pAudioWrapper.Get(), L"AVI Splitter to Audio Wrapper");
            ConnectFilter(m_pAudioWrapper.Get(), m_pAudioRenderer.Get(),
                          L"Audio Wrapper to Audio Renderer", 0);
        }
    }
    Trace(L"PASS Filter Connect");
}

BOOL CVideoMgr::LoadMovieFile(const std::wstring& path)
{
    ComPtr<IFileSourceFilter> file;
    if (FAILED(m_pSource->QueryInterface(IID_PPV_ARGS(&file)))) {
        // Only sources that implement IFileSourceFilter can be given a path.
        ReportError(L"Fail QueryInterface IID_IFileSourceFilter", 1, TRUE);
        return FALSE;
    }
    // The path goes whole to the filter, whatever its length.
    HRESULT hr = file->Load(path.c_str(), nullptr);
    if (FAILED(hr)) {
        ReportError(L"Failed to Load File", hr, TRUE);
        return FALSE;
    }
    Trace(L"PASS Load Movie File");
    return TRUE;
}

int CVideoMgr::GetVideoStreamCount()
{
    std::vector<PinEntry> pins;
    HRESULT hr = S_OK;
    // A listing failure is returned as a negative HRESULT, which OnMovieOpen treats as an error.
    if (!ListPins(m_pAviSplitter.Get(), &pins, &hr))
        return hr;
    int count = 0;
    for (const PinEntry& entry : pins) {
        if (entry.direction != PINDIR_OUTPUT)
            continue;
        hr = IsVideoPin(entry.pin.Get());
        if (FAILED(hr))
            return hr;
        // A pin counts as video if any of its media types is video. Only the remaining outputs are
        // checked for sound.
        if (hr == S_OK) {
            ++count;
            continue;
        }
        // Only a sound output makes an audio branch; a text stream is no sound.
        hr = HasMajorType(entry.pin.Get(), MEDIATYPE_Audio);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            m_bNoAudio = FALSE;
    }
    return count;
}

void CVideoMgr::ReportError(LPCWSTR text, HRESULT code, BOOL showBox)
{
    // Logs every error; showBox also raises a modal box owned by m_hOwnerWnd.
    std::wstring line = FormatText(L"Error : %ls (0x%x)", text, unsigned(code));
    LogWrite(line);
    if (showBox)
        MessageBoxW(m_hOwnerWnd, line.c_str(), nullptr, MB_OK);
}

void CVideoMgr::ReleaseFilters()
{
    if (m_pGraph) {
        // Removes all eight filters from the graph, the renderers included, so the graph holds
        // nothing of this recording.
        for (IBaseFilter* filter : {m_pDecoderMain.Get(), m_pDecoderSub.Get(), m_pAviSplitter.Get(),
                                    m_pSource.Get(), m_pAudioWrapper.Get(), m_pAudioRenderer.Get(),
                                    m_pVideoRendererMain.Get(), m_pVideoRendererSub.Get()}) {
            if (filter)
                m_pGraph->RemoveFilter(filter);
        }
    }
    // Drops the references to the six per-recording filters. The two renderers stay referenced,
    // and BuildGraph adds them again to the next graph.
    m_pAudioRenderer = nullptr;
    m_pAudioWrapper = nullptr;
    m_pDecoderMain = nullptr;
    m_pDecoderSub = nullptr;
    m_pAviSplitter = nullptr;
    m_pSource = nullptr;
}

BOOL CVideoMgr::Close()
{
    Trace(L"Tessaly-----> CVideoMgr::Close START");
    m_nState = STATE_STOP;
    // With no graph, nothing is open; the state is still set to stopped, and 1 is returned as on
    // success.
    if (!m_pGraph)
        return 1;
    ComPtr<IMediaEventEx> events;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&events))))
        events->SetNotifyWindow(0, 0, 0);
    // Stop also resets the zoom and refits both pictures while the renderers are still in the
    // graph.
    Stop();
    m_pGraph->Abort();
    ReleaseFilters();
    Trace(L"Tessaly-----> CVideoMgr::OnClose End");
    m_pGraph = nullptr;
    m_nVideoStreams = 0;
    // Detaches both renderers from their windows once the graph is gone.
    SetupVideoRendererSettings(FALSE, TRUE);
    return 1;
}

void CVideoMgr::SetupVideoRendererSettings(BOOL subOnly, BOOL detach)
{
    auto setup = [&](IBaseFilter* renderer, HWND window) {
        if (!renderer)
            return;
        ComPtr<IVMRFilterConfig9> config;
        if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&config))))
            return;
        // The result is not checked: once a renderer is connected the mode is already set, and
        // only the clipping window below changes.
        config->SetRenderingMode(VMR9Mode_Windowless);
        config = nullptr;
        if (ComPtr<IVMRWindowlessControl9> control = WindowlessControl(renderer)) {
            // A null clipping window stops the renderer from drawing into the window. Attaching
            // also letterboxes the picture inside the window.
            if (detach) {
                control->SetVideoClippingWindow(nullptr);
            } else {
                control->SetVideoClippingWindow(window);
                control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX);
            }
        }
    };
    // subOnly leaves the main renderer as it is; the sub renderer is always handled.
    if (!subOnly)
        setup(m_pVideoRendererMain.Get(), m_hMainWnd);
    Trace(L"CVideoMgr::SetupVideoRendererSettings FVR::QueryInterface(IID_IVMRFilterConfig)");
    setup(m_pVideoRendererSub.Get(), m_hSubWnd);
}

void CVideoMgr::SetupSubRendererSettings()
{
    // Detaches only the sub renderer from its window.
    SetupVideoRendererSettings(TRUE, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Control

HRESULT CVideoMgr::Play()
{
    return RunOrPause(true);
}

HRESULT CVideoMgr::Pause()
{
    return RunOrPause(false);
}

HRESULT CVideoMgr::RunOrPause(bool run)
{
    const wchar_t* trace = run ? L"CVideoMgr::Play" : L"CVideoMgr::Pause";
    // With no graph there is nothing to run or pause: 0 is returned and the state stays unchanged.
    if (!m_pGraph) {
        Trace(trace);
        return 0;
    }
    ComPtr<IMediaControl> control;
    HRESULT hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&control));
    if (FAILED(hr))
        return hr;
    hr = run ? control->Run() : control->Pause();
    Trace(trace);
    // A graph that refused keeps the engine in the state it had.
    if (FAILED(hr))
        return hr;
    // Any success, including a transition still in progress, counts as done, and 0 is returned.
    m_nState = run ? STATE_PLAY : STATE_PAUSE;
    return 0;
}

HRESULT CVideoMgr::Stop()
{
    Trace(L"CVideoMgr::Stopping");
    // The state becomes stopped even when there is no graph or no IMediaControl; 1 is returned in
    // those cases.
    m_nState = STATE_STOP;
    ComPtr<IMediaControl> control;
    if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&control))))
        return 1;
    Trace(L"CVideoMgr::Stopped");
    // The zoom ends with the stop, and both pictures are fitted again to match it.
    m_fViewSize = 1.0f;
    ResetSize(m_nAspectMode);
    // Returns IMediaControl::Stop's own result, unlike Play and Pause, which return 0.
    return control->Stop();
}

int CVideoMgr::GetDuration()
{
    ComPtr<IMediaSeeking> seeking;
    LONGLONG d = 0;
    if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&seeking))) ||
        FAILED(seeking->GetDuration(&d))) {
        Trace(L"CVideoMgr::GetDuration");
        return 0;
    }
    // Reports 0 seconds whenever no graph or no duration is available.
    return RoundedDurationSeconds(d);
}

int CVideoMgr::GetPosition()
{
    ComPtr<IMediaSeeking> seeking;
    LONGLONG position = 0;
    if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&seeking))) ||
        FAILED(seeking->GetCurrentPosition(&position))) {
        Trace(L"CVideoMgr::GetPosition");
        return 0;
    }
    // The duration is rounded (up to 60 for 58 to 62 s); the position never passes it, so
    // the dialog never shows a time beyond the end.
    return std::clamp(int(position / kUnitsPerSecond), 0, GetDuration());
}

namespace {

void SeekTo(IGraphBuilder* graph, LONGLONG position)
{
    ComPtr<IMediaSeeking> seeking;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_PPV_ARGS(&seeking)))) {
        // Absolute seek of the start position only; the stop position is left as it was.
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                              AM_SEEKING_NoPositioning);
    }
}

// The graph's current position and duration in media time; false without IMediaSeeking.
bool ReadTimes(IGraphBuilder* graph, LONGLONG* current, LONGLONG* duration)
{
    ComPtr<IMediaSeeking> seeking;
    if (!graph || FAILED(graph->QueryInterface(IID_PPV_ARGS(&seeking))))
        return false;
    *current = 0;
    *duration = 0;
    seeking->GetCurrentPosition(current);
    seeking->GetDuration(duration);
    return true;
}

}  // namespace

void CVideoMgr::SetPosition(int percent)
{
    LONGLONG current = 0;
    LONGLONG duration = 0;
    if (!ReadTimes(m_pGraph.Get(), &current, &duration))
        return;
    // Out-of-range percentages land on the start or the end. For 60 s (600000000 units), 25
    // percent seeks to 150000000, or 15 s.
    percent = std::clamp(percent, 0, 100);
    SeekTo(m_pGraph.Get(), duration * percent / 100);
}

void CVideoMgr::SeekBackwards()
{
    // Only an open recording that is playing or paused can be seeked.
    if (m_nState != STATE_PLAY && m_nState != STATE_PAUSE)
        return;
    LONGLONG current = 0;
    LONGLONG duration = 0;
    if (!ReadTimes(m_pGraph.Get(), &current, &duration))
        return;
    // Never seeks before the start: at 4 s the target is 0.
    SeekTo(m_pGraph.Get(), std::max<LONGLONG>(current - kTenSeconds, 0));
    Trace(L"CVideoMgr::SeekBackwards");
}

void CVideoMgr::SeekForwards()
{
    if (m_nState != STATE_PLAY && m_nState != STATE_PAUSE)
        return;
    LONGLONG current = 0;
    LONGLONG duration = 0;
    if (!ReadTimes(m_pGraph.Get(), &current, &duration))
        return;
    // Within the last second, nothing is done. With a 30 s duration, a current position of 29.5 s
    // is past 29 s and returns here.
    if (current > duration - kUnitsPerSecond)
        return;
    LONGLONG target = current + kTenSeconds;
    // A jump past the end lands 0.1 s before it. At 25 s in a 30 s recording, the target of 35 s
    // becomes 29.9 s.
    if (target > duration)
        target = duration - kUnitsPerSecond / 10;
    SeekTo(m_pGraph.Get(), target);
    Trace(L"CVideoMgr::SeekForwards");
}

void CVideoMgr::SetVideoSpeed(float rate)
{
    // The rate is stored even with no graph. The result of put_Rate is only logged, and m_fSpeed
    // keeps the rate asked for even when the graph refuses it.
    m_fSpeed = rate;
    if (m_pGraph) {
        ComPtr<IMediaPosition> position;
        if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&position)))) {
            HRESULT hr = position->put_Rate(double(rate));
            if (hr == S_OK) {
                Trace(L"SetRate() S_OK");
            } else if (hr == E_INVALIDARG) {
                Trace(L"SetRate() E_INVALIDARG");
                double current = 0;
                position->get_Rate(&current);
                Trace(L"CVideoMgr::get_Rate(%f)", current);
            } else if (hr == E_NOTIMPL) {
                Trace(L"SetRate() E_NOTIMPL");
            }
        }
    }
    Trace(L"CVideoMgr::SetVideoSpeed(%f)", double(rate));
}

void CVideoMgr::SetVolume(int volume)
{
    // Stored first, so OnMovieOpen can apply the last volume to the next graph.
    m_nVolume = volume;
    ComPtr<IBasicAudio> audio;
    if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_PPV_ARGS(&audio))))
        return;
    // The graph forwards IBasicAudio to its sound renderer; the level comes from
    // VolumeToAttenuation.
    audio->put_Volume(VolumeToAttenuation(volume));
    Trace(L"CVideoMgr::SetVolume(%d)", volume);
}

void CVideoMgr::SetBrightness(int value)
{
    // Writes the value to the log only; no filter is touched.
    Trace(L"CVideoMgr::SetBrightness(%d)", value);
}

HRESULT CVideoMgr::HandleGraphEvent(LPARAM)
{
    if (!m_pGraph)
        return E_ABORT;
    ComPtr<IMediaEventEx> events;
    HRESULT hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&events));
    if (FAILED(hr))
        return hr;
    // Our own reference to the event interface keeps the queue readable after Close has
    // released the graph.
    hr = S_OK;
    bool ended = false;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A zero timeout reads only the events already queued and stops when the queue is empty.
    while (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
        if (code == EC_COMPLETE) {
            Trace(L"CVideoMgr::HandleGraphEvent EC_COMPLETE");
            // Close releases the graph in the middle of the loop, and `events` keeps the old queue
            // readable until it is drained.
            Close();
            ended = true;
        } else if (code == EC_PAUSED) {
            Trace(L"CVideoMgr::HandleGraphEvent EC_PAUSED");
            // A pause reached while the state says playing gets both windows repainted by their
            // current renderers.
            if (m_nState == STATE_PLAY)
                ReDrawVideo();
        } else {
            Trace(L"CVideoMgr::HandleGraphEvent %d (0x%x)", int(code), unsigned(code));
        }
        // Every event's parameters are freed. The function returns the last FreeEventParams
        // result, or S_OK when the queue was empty.
        hr = events->FreeEventParams(code, param1, param2);
    }
    events = nullptr;
    // The owner learns of the end only once the old graph's queue is drained, so that the next
    // recording it opens in response starts from a finished event loop.
    if (ended)
        SendMessageW(m_hOwnerWnd, WM_VIDEO_END, 0, 0);
    return hr;
}

// ---------------------------------------------------------------------------------------------
// The view

IBaseFilter* CVideoMgr::MainViewRenderer() const
{
    // In reverse mode the sub renderer draws in the main window, and the main renderer in the sub
    // window.
    return m_bReverse ? m_pVideoRendererSub.Get() : m_pVideoRendererMain.Get();
}

IBaseFilter* CVideoMgr::SubViewRenderer() const
{
    return m_bReverse ? m_pVideoRendererMain.Get() : m_pVideoRendererSub.Get();
}

void CVideoMgr::PlacePicture(IBaseFilter* renderer, const RECT& dest, HWND window, bool paint)
{
    if (ComPtr<IVMRWindowlessControl9> control = WindowlessControl(renderer)) {
        // Only the destination changes; a null source rectangle keeps the whole picture.
        control->SetVideoPosition(nullptr, &dest);
        if (paint)
            RepaintInto(control.Get(), window);
    }
}

void CVideoMgr::Repaint(IBaseFilter* renderer, HWND window)
{
    // A renderer without a stream (the second one beside a recording with one video stream)
    // would only paint black over the picture the window draws itself in its place.
    if (!IsFed(renderer))
        return;
    if (ComPtr<IVMRWindowlessControl9> control = WindowlessControl(renderer))
        RepaintInto(control.Get(), window);
}

int CVideoMgr::SetReverseMode(BOOL reverse)
{
    Trace(L"Tessaly----->CVideoMgr::SetReverseMode START");
    // While stopped, only the flag is stored. OnMovieOpen calls this again after setting
    // STATE_PAUSE, and that call moves the pictures.
    if (m_nState == STATE_STOP) {
        m_bReverse = reverse;
        Trace(L"Tessaly----->CVideoMgr::SetReverseMode Return::STATE_STOP");
        return 0;
    }
    ComPtr<IVMRWindowlessControl9> main = WindowlessControl(m_pVideoRendererMain.Get());
    ComPtr<IVMRWindowlessControl9> sub = WindowlessControl(m_pVideoRendererSub.Get());
    // Each renderer is moved to the other window when reverse is on, and back to its own when it
    // is off.
    if (main)
        main->SetVideoClippingWindow(reverse ? m_hSubWnd : m_hMainWnd);
    if (sub)
        sub->SetVideoClippingWindow(reverse ? m_hMainWnd : m_hSubWnd);
    m_bReverse = reverse;
    // Refits both pictures for the new pairing; any nonzero aspect mode is passed on as 1
    // (letterbox).
    ResetSize(m_nAspectMode ? 1 : 0);
    // A windowless renderer paints a new clipping window only with its next picture or when
    // asked to repaint. Paused, no next picture comes, so each window is repainted at once by
    // the renderer that now shows in it: the moved pictures appear, and neither window keeps
    // the picture that left it.
    ReDrawVideo();
    Trace(L"Tessaly----->CVideoMgr::SetReverseMode END");
    return 0;
}

void CVideoMgr::SetVideoViewSize(float factor)
{
    Trace(L"Tessaly----->CVideoMgr::SetVideoViewSize START(%f)", double(factor));
    const RECT client = ClientRect(m_hMainWnd);
    const LONG width = client.right - client.left;
    const LONG height = client.bottom - client.top;
    m_rcMainDest = client;
    // The destination is the client size scaled by factor and anchored at the top-left, because a
    // client rectangle starts at 0,0. An 800 x 450 client at factor 2 gives 0,0 to 1600,900.
    m_rcMainDest.right = LONG(float(width) * factor);
    m_rcMainDest.bottom = LONG(float(height) * factor);
    // Below 1.0 the picture is centred: at factor 0.5 the 400 x 225 picture is moved by 200 and
    // 112 to 200,112 to 600,337.
    if (factor < 1.0f) {
        const LONG left = (width - m_rcMainDest.right) / 2;
        const LONG top = (height - m_rcMainDest.bottom) / 2;
        m_rcMainDest.left += left;
        m_rcMainDest.right += left;
        m_rcMainDest.top += top;
        m_rcMainDest.bottom += top;
    }
    if (ComPtr<IVMRWindowlessControl9> control = WindowlessControl(MainViewRenderer())) {
        control->SetVideoPosition(nullptr, &m_rcMainDest);
        // A shrunk picture leaves margins the renderer does not cover, so the whole window is
        // invalidated to paint them. At 1.0 or more the picture covers the window, and the
        // renderer repaints it directly.
        if (factor < 1.0f)
            InvalidateRect(m_hMainWnd, nullptr, TRUE);
        else
            RepaintInto(control.Get(), m_hMainWnd);
        // The factor is kept only when the main view has a renderer that accepts the position.
        m_fViewSize = factor;
    }
    // The owner is told of every size change, even when no renderer took the new size.
    PostMessageW(m_hOwnerWnd, WM_VIDEO_SIZECHANGED, 0, 0);
    Trace(L"Tessaly----->CVideoMgr::SetVideoViewSize END");
}

int CVideoMgr::ResetSize(int aspectMode)
{
    Trace(L"Tessaly-----> CVideoMgr::ResetSize START");
    m_rcSubDest = ClientRect(m_hSubWnd);
    // Zoomed: the aspectMode argument is ignored, and m_nAspectMode keeps its value.
    if (m_fViewSize != 1.0f) {
        // Zoomed: the sub picture (which may have been the zoomed one before a swap) fits its
        // window again in the mode in force, and the main picture keeps its zoom.
        if (ComPtr<IVMRWindowlessControl9> sub = WindowlessControl(SubViewRenderer())) {
            sub->SetAspectRatioMode(m_nAspectMode ? VMR_ARMODE_LETTER_BOX : VMR_ARMODE_NONE);
            sub->SetVideoPosition(nullptr, &m_rcSubDest);
        }
        // Applies the zoom again to whichever renderer now draws in the main window.
        SetVideoViewSize(m_fViewSize);
        return 0;
    }
    m_rcMainDest = ClientRect(m_hMainWnd);
    m_nAspectMode = aspectMode;
    // Any nonzero mode letterboxes. Zero stretches the picture to fill the window.
    const DWORD mode = aspectMode ? VMR_ARMODE_LETTER_BOX : VMR_ARMODE_NONE;
    if (ComPtr<IVMRWindowlessControl9> main = WindowlessControl(MainViewRenderer())) {
        main->SetAspectRatioMode(mode);
        main->SetVideoPosition(nullptr, &m_rcMainDest);
    }
    if (ComPtr<IVMRWindowlessControl9> sub = WindowlessControl(SubViewRenderer())) {
        sub->SetAspectRatioMode(mode);
        sub->SetVideoPosition(nullptr, &m_rcSubDest);
    }
    Trace(L"Tessaly-----> CVideoMgr::ResetSize END");
    return 0;
}

void CVideoMgr::MoveVideoPosByPercent(int x, int y)
{
    Trace(L"Tessaly----->CVideoMgr::MoveVideoPosByPercent START");
    const RECT client = ClientRect(m_hMainWnd);
    // Pan by percentage of the overflow. With a 1600-wide destination in an 800-wide client, x =
    // -50 gives dx = -400, which shows the middle; -100 shows the right edge.
    const LONG dx =
        ((m_rcMainDest.right - m_rcMainDest.left) - (client.right - client.left)) * x / 100;
    const LONG dy =
        ((m_rcMainDest.bottom - m_rcMainDest.top) - (client.bottom - client.top)) * y / 100;
    RECT moved = m_rcMainDest;
    // The vertical offset is negated: with a 900-high destination in a 450-high client, y = 100
    // gives dy = 450, and the picture moves up 450 to show its bottom edge.
    OffsetRect(&moved, dx, -dy);
    // The moved rectangle is not stored: m_rcMainDest stays the unpanned base, so each call places
    // the picture absolutely from it.
    PlacePicture(MainViewRenderer(), moved, m_hMainWnd, true);
    Trace(L"Tessaly----->CVideoMgr::MoveVideoPosByPercent END");
}

void CVideoMgr::MoveVideoPosByPixel(int dx, int dy)
{
    // Unlike the percentage pan, this moves m_rcMainDest itself, so drags add up. The picture
    // moves opposite to the given delta: dx = 10 shifts it 10 pixels left.
    OffsetRect(&m_rcMainDest, -dx, -dy);
    PlacePicture(MainViewRenderer(), m_rcMainDest, m_hMainWnd, true);
}

void CVideoMgr::ReDrawVideo()
{
    Trace(L"Tessaly----->CVideoMgr::ReDrawVideo Start");
    // Each window is repainted by the renderer that currently draws in it; an unfed renderer is
    // skipped.
    Repaint(MainViewRenderer(), m_hMainWnd);
    Repaint(SubViewRenderer(), m_hSubWnd);
    Trace(L"Tessaly----->CVideoMgr::ReDrawVideo End");
}
