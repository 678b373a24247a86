// The H.264 decoder filter: H.264 samples from the source filter (or an AVI splitter) in,
// packed 4:2:2 pictures (or YV12) for the video renderer out.
//
// Threads. Receive and EndOfStream run on the upstream pin's streaming thread under the base
// class's m_csReceive; connections, state changes and flushes on the graph's thread under the
// state lock m_csFilter. EndFlush takes m_csReceive after the state lock, in the base class's
// Stop order, and the streaming thread never takes the state lock, so the two cannot cross.
// AlterQuality may come on any thread. FFmpeg's decoding threads never call back here. The
// streaming thread reads the graph's clock and the run's start through m_timingLock, a lock of
// its own that the state changes take after the state lock and that is held only to copy them.
// While catching up it also asks the pin upstream where the next key frame lies (IKVKeyFrames),
// under m_csReceive: the pin answers on that same thread, from inside its delivery, without
// calling downstream.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/h264decode/AvcDecoderConfig.h"
#include "filters/h264decode/KVH264DecodeFilterId.h"
#include "filters/h264decode/VideoDecoder.h"
#include "platform/dshow/streams.h"

class KVH264 : public CTransformFilter {
public:
    // The class factory's creation function: a new filter without references, or null with
    // E_OUTOFMEMORY.
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr);
    ~KVH264() override;

    // The registration data of the filter: "KESTROVAN H264 Decoding Filter", MERIT_DO_NOT_USE.
    static const AMOVIESETUP_FILTER g_FilterSetup;
    const AMOVIESETUP_FILTER* GetSetupData() override { return &g_FilterSetup; }

    // H.264 video (FOURCC "AVC1" or "H264" for the first type) described by a VIDEOINFOHEADER,
    // VIDEOINFOHEADER2 or MPEG2VIDEOINFO block long enough for its structure, with a positive
    // width and a height that is not 0, neither side above 16,384 pixels and the picture no
    // larger than the largest H.264 frame (8192 x 4352 pixels). Checking changes nothing: a type
    // takes effect when the pin is connected with it or a sample brings it.
    HRESULT CheckInputType(const CMediaType* input) override;
    // Output types the filter can write: YUY2, YVYU, UYVY or YV12 video with a VIDEOINFOHEADER
    // or VIDEOINFOHEADER2 block whose stride (biWidth, in pixels) holds the picture's width.
    HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
    // One output buffer of width x height x 4 bytes.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Positions 0 to 2: YUY2, YVYU and UYVY at the input's size and frame duration.
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    // A renderer's lateness report (Late in 100 ns on the graph's clock, TimeStamp the start of
    // the picture it is about) of a frame interval or more makes the filter catch up, from the
    // next picture decoded on: see m_behindLeft. A flush, or a new run, forgets it. Always S_OK:
    // quality messages end here.
    HRESULT AlterQuality(Quality quality) override;
    // The input direction takes what CheckInputType reads and refuses the rest with
    // VFW_E_TYPE_NOT_ACCEPTED; the output direction maps the subtype (SelectOutputFormat).
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mediaType) override;

    // Decodes the sample and delivers every picture the decoder has finished, each with the
    // times of the sample it was decoded from.
    HRESULT Receive(IMediaSample* sample) override;
    // Delivers the pictures still in the decoder, then the end of the stream.
    HRESULT EndOfStream() override;
    // Empties the decoder, so that nothing from before the flush comes out after it, and waits
    // for the next key frame.
    HRESULT EndFlush() override;
    // The first picture of a run is marked as a discontinuity.
    HRESULT StartStreaming() override;

    // The state changes and the clock, noted for the lateness of decoded pictures.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;

    // What SelectOutputFormat maps a subtype to; AV_PIX_FMT_NONE for GUID_NULL and for
    // subtypes the filter cannot write.
    static AVPixelFormat PixelFormatOf(const GUID& subtype);

private:
    KVH264(LPUNKNOWN outer, HRESULT* phr);

    // What an input type says, read without changing the filter.
    struct InputFormat {
        int width = 0;                     // pixels
        int height = 0;                    // rows, always positive
        REFERENCE_TIME frameDuration = 0;  // 100 ns, never 0
        DWORD fourcc = 0;
        AvcDecoderConfig config;  // empty unless the type is FORMAT_MPEG2Video with sets
        bool hasConfig = false;   // the type is FORMAT_MPEG2Video with a sequence header
    };
    static bool ReadInputFormat(const AM_MEDIA_TYPE& type, InputFormat* format);
    void ApplyInputType(const AM_MEDIA_TYPE& type);

    // Maps an output subtype and its format block to the pixel format and stride that the
    // conversion writes. S_FALSE for a subtype outside the table (the pixel format becomes
    // none) and for a block that is missing a stride it needs (the pixel format stays set).
    HRESULT SelectOutputFormat(const GUID& subtype, const GUID& formatType, const BYTE* format,
                               ULONG formatLength);

    // The times and flags of one input sample, kept until its picture comes out.
    struct SampleInfo {
        int64_t key = -1;  // -1: the slot is free
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        DWORD flags = 0;  // AM_SAMPLE_* of the input sample
    };
    // Pictures come out at most thread count plus reordering depth behind their packets.
    static constexpr int kPendingSamples = 128;

    bool EnsureDecoder();
    // Takes every finished picture from the decoder and delivers it. S_OK, or what the
    // downstream pin answered when it refused a picture (the caller passes it upstream).
    HRESULT DeliverPictures();
    HRESULT DeliverPicture(const SampleInfo& info);
    // Whether the picture of the sample `info`, just decoded, is to be dropped for lateness the
    // renderer reported; takes the newest report and keeps the catching up's state.
    bool SkipForLateness(const SampleInfo& info);
    // What each of the last kGainPictures pictures decoded while catching up gained on the
    // clock, on average (100 ns; 0 or less: decoding is not catching up); false while fewer
    // than two were measured.
    bool GainedLately(REFERENCE_TIME* gained) const;
    // Whether the picture starting at `start`, dropped `late` (> 0) behind the clock, is where
    // a skip is worth making (see the catching up below); *target := the start of the key frame
    // it skips to, *inTime := whether that key frame was chosen to be in time.
    bool WorthSkipping(REFERENCE_TIME start, REFERENCE_TIME late, REFERENCE_TIME interval,
                       REFERENCE_TIME* target, bool* inTime);
    // Notes a decoded picture's lateness on the clock (`known` false: none could be read) for
    // the pace of decoding and in the run of late pictures; a picture not late on the clock
    // ends the run.
    void NoteLateness(bool known, REFERENCE_TIME start, REFERENCE_TIME late);
    // Whether the pin upstream names a key frame after the picture starting at `start`.
    bool KeyFrameNamedAfter(REFERENCE_TIME start);
    // Forgets the pace and the run (a skip's key frame, the end of the catching up).
    void ForgetPace();
    // Learns the path's delay from a report on a delivered picture (see m_pathDelay).
    void LearnPathDelay(REFERENCE_TIME reportedStart, REFERENCE_TIME reportedLate,
                        REFERENCE_TIME interval);
    // Forgets reports and the catching up: after a flush or a stop they were about another
    // position or run.
    void ForgetLateness();
    // The picture's frame interval on the graph's clock (100 ns): its sample's duration, which
    // the source has divided by the rate, else the input type's frame duration.
    REFERENCE_TIME FrameIntervalOf(const SampleInfo& info);
    // How late, in 100 ns, a picture starting at `start` (stream time) is on the graph's clock
    // now; false while the graph is not running on a clock.
    bool LatenessNow(REFERENCE_TIME start, REFERENCE_TIME* late);
    void NoteSkipped();
    void ForgetPending();

    // Guarded by m_csFormat, which is taken only for these fields and never while calling out.
    // Written when a pin connects (graph thread) or a sample brings a new type (streaming
    // thread); read by both.
    CCritSec m_csFormat;
    AVCodecID m_codecId = AV_CODEC_ID_NONE;  // set by the first input type accepted
    int m_width = 0;
    int m_height = 0;
    REFERENCE_TIME m_frameDuration = 400000;  // 100 ns; 25 frames per second when not told
    AvcDecoderConfig m_config;
    int m_outputStride = 0;  // pixels: the output type's biWidth
    AVPixelFormat m_outputPixelFormat = AV_PIX_FMT_NONE;
    bool m_outputTypeError = false;  // an output type brought by a sample could not be used

    // Guarded by m_csReceive.
    std::unique_ptr<VideoDecoder> m_decoder;
    bool m_waitForKeyFrame = false;
    bool m_discontinuity = true;  // the next delivered picture starts a new run
    int64_t m_nextKey = 0;
    SampleInfo m_pending[kPendingSamples];

    // Catching up, guarded by m_csReceive. A report of lateness past one frame interval means
    // that pictures reach the renderer too late: for the next kBehindPictures pictures every
    // picture that would reach the window late (its lateness on the graph's clock plus the
    // path's delay) is dropped after its decoding, before its conversion. After
    // kMostDroppedInARow drops in a row a late picture is shown where decoding is not gaining on
    // the clock (see below), so that a machine too slow for the recording still shows pictures
    // (one that gains waits for the pictures to come back to the clock): any late picture where
    // the pin upstream names no key frame to skip to, else only one that reaches the window at
    // most a frame interval late, since a skip will show a picture in time. Each new report
    // starts the count again; a flush or a new run ends it.
    //
    // Where decoding alone is too slow for the recording, the samples up to a key frame are
    // passed over without decoding (a skip). A skip freezes the window until that key frame's
    // picture, so it is made only where it is worth it, at a dropped picture, when all hold:
    //   - the pictures are late on the clock itself (the path's delay not counted), every one
    //     decoded for kSustainedLateness of the clock (a burst of load that passes within that
    //     time is left to dropping), at least kDroppedBeforeSkip of them; once a skip has been
    //     made, the catching up no longer waits that second for the next one;
    //   - decoding on would not bring them back to the clock before the key frame's picture
    //     would be shown: at the pace measured over the last kGainPictures pictures decoded
    //     (what each gained on the clock: its frame interval less what decoding it took),
    //     their lateness takes more pictures to make up than lie before the key frame;
    //   - the pin upstream names the key frame (IKVKeyFrames): the first that starts far enough
    //     ahead of the clock for its picture to be in time (a picture's decoding and the path's
    //     delay), if it starts at most kNearestKeyFrame after that point; or, where the pin
    //     names none that far ahead (it names only what its source has read ahead, about two
    //     seconds of the recording), the last it names before that point, which brings the
    //     pictures nearer the clock for one picture's decoding (a hop). A pin that names none,
    //     or only one farther ahead, leaves the decoder to decode on and drop: a skip never
    //     waits for a key frame whose distance is not known.
    // The skip passes over every sample that starts before that key frame (earlier key frames
    // too) and ends at the first that does not (the key frame itself). A key frame chosen to be
    // in time has its picture shown whatever its time: passing it over would freeze the window
    // for another interval between key frames; a hop's key frame is shown only if in time.
    // Should that picture never come out (a broken or a preroll picture), the next key frame's
    // takes its place.
    static constexpr int kBehindPictures = 150;
    static constexpr int kMostDroppedInARow = 10;
    static constexpr int kDroppedBeforeSkip = 3;
    static constexpr int kGainPictures = 8;
    static constexpr REFERENCE_TIME kSustainedLateness = 10000000;  // 1 s
    static constexpr REFERENCE_TIME kNearestKeyFrame = 10000000;    // 1 s
    int m_behindLeft = 0;
    int m_droppedInARow = 0;
    // The lateness on the clock of the last kGainPictures pictures decoded while catching up (a
    // ring, the newest at m_measured - 1), and how many were measured.
    REFERENCE_TIME m_recentLate[kGainPictures] = {};
    int m_measured = 0;
    // The run of pictures decoded late on the clock, one after another: how many, and the
    // stream time on the clock when the first was looked at.
    int m_lateRun = 0;
    REFERENCE_TIME m_lateRunSince = 0;
    bool m_skipMade = false;          // a skip was made since the catching up began
    bool m_skipToKey = false;         // samples are passed over until m_skipTarget
    bool m_skipShowsKey = false;      // the key frame was chosen to be in time
    REFERENCE_TIME m_skipTarget = 0;  // the start of the key frame a skip ends at
    int64_t m_keyAfterSkip = -1;      // the packet key of the key frame that ends a skip
    // How much later than its lateness when it leaves this filter a picture is painted (100 ns):
    // the conversion, the renderer's queue, the wait for the renderer's thread and the paint,
    // which on a starved processor come to several frame intervals. Learnt from the reports on
    // delivered pictures that left less than a frame interval early (one that left earlier
    // waited for its time in the renderer, and a hold-up after that made it late, not the
    // path); forgotten when the catching up ends.
    REFERENCE_TIME m_pathDelay = 0;
    struct Delivered {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME late = 0;  // on the graph's clock as it left this filter
        bool known = false;
    };
    // The pictures delivered last, the oldest overwritten first: the renderer reports on a
    // picture at most its queue's depth after this filter let it go.
    static constexpr int kRemembered = 16;
    Delivered m_delivered[kRemembered];
    int m_nextDelivered = 0;

    // The newest report: its lateness (100 ns, 0 once the streaming thread has taken it) and the
    // start of the picture it was about. Written by AlterQuality on any thread and taken by the
    // streaming thread with the next picture, both under m_reportLock, which guards nothing else.
    std::mutex m_reportLock;
    REFERENCE_TIME m_reportedLate = 0;
    REFERENCE_TIME m_reportedStart = 0;

    // Guarded by m_timingLock: copies of the base filter's clock, run start and state.
    std::mutex m_timingLock;
    ComPtr<IReferenceClock> m_timingClock;
    REFERENCE_TIME m_timingStart = 0;  // reference time of stream time 0 of the run
    bool m_timingRunning = false;
};
