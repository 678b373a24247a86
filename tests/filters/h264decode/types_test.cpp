// The decoder's media types: which inputs it takes, what it offers and accepts downstream, the
// buffers it asks for, and the decoder configuration record it builds from a format block.
#include <gtest/gtest.h>

#include "DecoderTesting.h"
#include "FilterChain.h"
#include "MediaTypes.h"
#include "NullRenderer.h"
#include "PushSource.h"
#include "filters/h264decode/AvcDecoderConfig.h"

using namespace h264test;

namespace {

// Drives the decoder filter through its type checks. Tables of media types go to CheckInputType
// and CheckTransform, each on a fresh decoder. Connected chains of a push source, the decoder and
// a null renderer then show what QueryAccept, SetMediaType, GetMediaType and DecideBufferSize do
// once an input type is set. The input's width, height and frame duration flow into every offered
// output type and into the buffer size asked of the allocator. The last test feeds MPEG2VIDEOINFO
// blocks straight to BuildAvcConfig and compares the record bytes it returns.
constexpr DWORD kAvc1 = MAKEFOURCC('A', 'V', 'C', '1');
constexpr DWORD kH264 = MAKEFOURCC('H', '2', '6', '4');

// Shrinks only the declared length of the format block; the bytes behind it stay allocated, so a
// refusal can only come from the decoder reading cbFormat. For example, 87 is one byte less than
// the 88-byte VIDEOINFOHEADER that the output test expects for cbFormat.
CMediaType Truncated(CMediaType type, ULONG length)
{
    type.cbFormat = length;
    return type;
}

// Writes the height straight into the block, which must be an MPEG2VIDEOINFO such as
// Mpeg2VideoType builds; it lets a test set a value like INT32_MIN without passing it through the
// builder.
CMediaType WithHeight(CMediaType type, LONG height)
{
    reinterpret_cast<MPEG2VIDEOINFO*>(type.Format())->hdr.bmiHeader.biHeight = height;
    return type;
}

}  // namespace

TEST(DecoderInputTypes, TakesH264DescribedByAWholeVideoFormat)
{
    // Each of these three keeps a valid AVC1 video block and breaks one thing: the major type
    // becomes audio, the format type is relabelled as a wave format, or the block is removed
    // altogether.
    CMediaType audio = VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1);
    audio.SetType(&MEDIATYPE_Audio);
    CMediaType wave = VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1);
    wave.SetFormatType(&FORMAT_WaveFormatEx);
    CMediaType noBlock = VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1);
    noBlock.ResetFormatBuffer();

    // The FOURCC in biCompression decides, not the subtype: every VIDEOINFO case carries
    // MEDIASUBTYPE_AVC1, yet MJPG and a lower-case avc1 are refused while H264 and AVC1 pass. The
    // short cases each fall below their structure's size, 87 under VIDEOINFOHEADER's 88 and 111
    // under VIDEOINFOHEADER2's 112.
    const struct {
        const char* name;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"MPEG2VIDEOINFO, AVC1", Mpeg2VideoType(320, 180, 666666), S_OK},
        {"VIDEOINFOHEADER, H264", VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, kH264), S_OK},
        {"VIDEOINFOHEADER2, AVC1", VideoInfo2Type(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1), S_OK},
        {"bottom-up height", VideoInfoType(MEDIASUBTYPE_AVC1, 320, -180, 24, kAvc1), S_OK},
        {"MJPG", VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, MAKEFOURCC('M', 'J', 'P', 'G')),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"lower-case avc1",
         VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, MAKEFOURCC('a', 'v', 'c', '1')),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"audio", audio, VFW_E_TYPE_NOT_ACCEPTED},
        {"wave format", wave, VFW_E_TYPE_NOT_ACCEPTED},
        {"no format block", noBlock, VFW_E_TYPE_NOT_ACCEPTED},
        {"short VIDEOINFOHEADER",
         Truncated(VideoInfoType(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1), 87),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"short VIDEOINFOHEADER2",
         Truncated(VideoInfo2Type(MEDIASUBTYPE_AVC1, 320, 180, 24, kAvc1), 111),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"short MPEG2VIDEOINFO", Truncated(Mpeg2VideoType(320, 180, 0), 131),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"width 0", Mpeg2VideoType(0, 180, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"negative width", Mpeg2VideoType(-320, 180, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"height 0", Mpeg2VideoType(320, 0, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"buffer beyond 2 GB", Mpeg2VideoType(30000, 30000, 0), VFW_E_TYPE_NOT_ACCEPTED},
        // Camera sizes up to the largest H.264 frame are taken; a header that claims more asks
        // for more than the renderer shows, in each decoder's output buffer.
        {"4K", Mpeg2VideoType(3840, 2160, 333333), S_OK},
        {"DCI 4K, bottom-up", VideoInfoType(MEDIASUBTYPE_AVC1, 4096, -2160, 24, kH264), S_OK},
        {"5.7K", Mpeg2VideoType(5760, 2880, 333333), S_OK},
        {"8K", Mpeg2VideoType(7680, 4320, 333333), S_OK},
        {"largest H.264 frame", Mpeg2VideoType(8192, 4352, 333333), S_OK},
        {"upright 4K", Mpeg2VideoType(2160, 3840, 333333), S_OK},
        {"a row as wide as the renderer shows", Mpeg2VideoType(16384, 16, 0), S_OK},
        {"wider than the renderer shows", Mpeg2VideoType(16385, 16, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"higher than the renderer shows", Mpeg2VideoType(16, -16385, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"beyond the largest H.264 frame", Mpeg2VideoType(8192, 4353, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"buffer of 1.6 GB", Mpeg2VideoType(16384, 16384, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"most negative height", WithHeight(Mpeg2VideoType(320, 180, 0), INT32_MIN),
         VFW_E_TYPE_NOT_ACCEPTED},
    };
    // A new decoder for each case, so an earlier acceptance cannot affect a later check.
    for (const auto& c : cases) {
        Decoder decoder = MakeDecoder();
        // The table fixes these limits. A width of 16384 passes and 16385 fails. A bottom-up
        // height of -16385 fails as well, so the sign is dropped before the check. 2160 x 3840 and
        // 16384 x 16 pass, but 8192 x 4353, one row more than the largest frame, fails, so the
        // frame limit applies to the area rather than to each side. Zero or negative widths and a
        // zero height are refused.
        EXPECT_EQ(decoder.object->CheckInputType(&c.type), c.expected) << c.name;
    }
}

// Asking whether a type would do must not change what the filter has connected with, and
// once a type was taken, later ones are not asked for their FOURCC again.
TEST(DecoderInputTypes, CheckingATypeChangesNothing)
{
    Decoder decoder = MakeDecoder();
    auto* source = new CPushSource(Mpeg2VideoType(320, 180, 666666), 4096);
    FilterChain chain({source, decoder.filter.Get()});
    // The connected type, 320 x 180 at 666666, is what everything below is compared with.
    ASSERT_EQ(chain.Connect(source->OutputPin(), decoder.Input()), S_OK);

    CMediaType other = Mpeg2VideoType(640, 360, 333333);
    CMediaType mjpg =
        VideoInfoType(MEDIASUBTYPE_AVC1, 1280, 720, 24, MAKEFOURCC('M', 'J', 'P', 'G'));
    CMediaType broken = Truncated(Mpeg2VideoType(1920, 1080, 0), 100);
    // Once connected, a complete block is enough: 640 x 360 and even an MJPG FOURCC get S_OK,
    // while a block cut to 100 bytes still gets S_FALSE.
    EXPECT_EQ(decoder.Input()->QueryAccept(&other), S_OK);
    EXPECT_EQ(decoder.Input()->QueryAccept(&mjpg), S_OK);
    EXPECT_EQ(decoder.Input()->QueryAccept(&broken), S_FALSE);

    // The offer still carries the connected 320 x 180 and 666666, so none of the queries above
    // replaced the input type.
    CMediaType offered;
    ASSERT_EQ(decoder.object->GetMediaType(0, &offered), S_OK);
    const VIDEOINFOHEADER info = VideoInfoOf(offered);
    EXPECT_EQ(info.bmiHeader.biWidth, 320);
    EXPECT_EQ(info.bmiHeader.biHeight, 180);
    EXPECT_EQ(info.AvgTimePerFrame, 666666);
}

// A type too large for the renderer is refused when it is set as well as when it is checked,
// and a sample that brings one is refused: the decoder keeps the size it has, and so the
// output buffer it asks for.
TEST(DecoderInputTypes, KeepsItsSizeWhenATypeTooLargeIsSetOrBrought)
{
    Decoder decoder = MakeDecoder();
    auto* source = new CPushSource(Mpeg2VideoType(320, 180, 666666), 4096);
    auto* renderer = new dshowtest::CNullRenderer();
    FilterChain chain({source, decoder.filter.Get(), renderer});
    ASSERT_EQ(chain.Connect(source->OutputPin(), decoder.Input()), S_OK);

    // 20000 is past the 16384 width the input check allows.
    const CMediaType huge = Mpeg2VideoType(20000, 20000, 666666);
    // Refused by SetMediaType itself, not only by CheckInputType.
    EXPECT_EQ(decoder.object->SetMediaType(PINDIR_INPUT, &huge), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(decoder.Input()->QueryAccept(&huge), S_FALSE);
    // The output is connected after the refusal, so the renderer connection follows the 320 x 180
    // input.
    ASSERT_EQ(chain.Connect(decoder.Output(), renderer->InputPin()), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    PushOptions options;
    options.sync = true;
    options.mediaType = &huge;
    const std::vector<BYTE> bytes(64, 0);
    // A sample that brings the huge type as a new media type fails with VFW_E_INVALIDMEDIATYPE and
    // does not switch the decoder to it.
    EXPECT_EQ(source->Push(bytes.data(), LONG(bytes.size()), options), VFW_E_INVALIDMEDIATYPE);

    // The offer, and with it the buffer size, still follows 320 x 180.
    CMediaType offered;
    ASSERT_EQ(decoder.object->GetMediaType(0, &offered), S_OK);
    const VIDEOINFOHEADER info = VideoInfoOf(offered);
    EXPECT_EQ(info.bmiHeader.biWidth, 320);
    EXPECT_EQ(info.bmiHeader.biHeight, 180);
}

TEST(DecoderOutputTypes, OffersPackedYuvAtTheInputsSizeAndFrameDuration)
{
    Decoder decoder = MakeDecoder();
    CMediaType unconnected;
    // Before an input is connected there is no size to offer, so GetMediaType fails with
    // E_UNEXPECTED.
    EXPECT_EQ(decoder.object->GetMediaType(0, &unconnected), E_UNEXPECTED);

    auto* source = new CPushSource(Mpeg2VideoType(1280, 720, 333333), 4096);
    FilterChain chain({source, decoder.filter.Get()});
    ASSERT_EQ(chain.Connect(source->OutputPin(), decoder.Input()), S_OK);

    // Positions 0 to 2 in this order, each a 16-bit packed layout.
    const struct {
        const GUID* subtype;
        DWORD fourcc;
    } offers[] = {{&MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2')},
                  {&MEDIASUBTYPE_YVYU, MAKEFOURCC('Y', 'V', 'Y', 'U')},
                  {&MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y')}};
    for (int position = 0; position < 3; ++position) {
        CMediaType type;
        ASSERT_EQ(decoder.object->GetMediaType(position, &type), S_OK) << position;
        EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(type.subtype, *offers[position].subtype)) << position;
        EXPECT_TRUE(IsEqualGUID(type.formattype, FORMAT_VideoInfo));
        // 88 bytes means the block is a bare VIDEOINFOHEADER.
        EXPECT_EQ(type.cbFormat, 88u);
        EXPECT_FALSE(type.bTemporalCompression);
        const VIDEOINFOHEADER info = VideoInfoOf(type);
        EXPECT_EQ(info.rcSource.right, 1280);
        EXPECT_EQ(info.rcTarget.bottom, 720);
        EXPECT_EQ(info.AvgTimePerFrame, 333333);
        EXPECT_EQ(info.bmiHeader.biBitCount, 16);
        EXPECT_EQ(info.bmiHeader.biCompression, offers[position].fourcc);
        // 1280 x 720 pixels at 2 bytes each gives 1,843,200, and the type's sample size is the
        // same figure.
        EXPECT_EQ(info.bmiHeader.biSizeImage, 1843200u);
        EXPECT_EQ(type.lSampleSize, 1843200u);
    }
    CMediaType none;
    // Index 3 is one past the last offer; a negative index is an error rather than the end of the
    // list.
    EXPECT_EQ(decoder.object->GetMediaType(3, &none), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(decoder.object->GetMediaType(-1, &none), E_INVALIDARG);
}

// The output's frame duration is the input's own: 29.97 frames per second stay 333,667 and a
// picture every two seconds stays 20,000,000; an input that gives none counts 25 frames a second.
TEST(DecoderOutputTypes, KeepsTheInputsFrameDuration)
{
    const struct {
        REFERENCE_TIME input;
        REFERENCE_TIME output;
    } cases[] = {
        {333333, 333333}, {0, 400000}, {-5, 400000}, {333667, 333667}, {20000000, 20000000}};
    for (const auto& c : cases) {
        Decoder decoder = MakeDecoder();
        auto* source = new CPushSource(Mpeg2VideoType(320, 180, c.input), 4096);
        FilterChain chain({source, decoder.filter.Get()});
        ASSERT_EQ(chain.Connect(source->OutputPin(), decoder.Input()), S_OK);
        CMediaType type;
        // Only the third offer, UYVY, is read here.
        ASSERT_EQ(decoder.object->GetMediaType(2, &type), S_OK);
        EXPECT_EQ(VideoInfoOf(type).AvgTimePerFrame, c.output) << c.input;
    }
}

// Downstream types are taken only when the filter can write them.
TEST(DecoderOutputTypes, AcceptsOnlyLayoutsItCanWrite)
{
    Decoder decoder = MakeDecoder();
    // CheckTransform is handed the input type directly, so this decoder needs no connection.
    CMediaType input = Mpeg2VideoType(320, 180, 666666);
    // Packed UYVY and YUY2 and planar YV12 pass. The output's width acts as its stride, so YUY2 at
    // 384 over a 320-wide picture is taken while 300 is too narrow. RGB24, a null subtype and a
    // 60-byte block are refused.
    const struct {
        const char* name;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"UYVY", VideoInfoType(MEDIASUBTYPE_UYVY, 320, 180, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')),
         S_OK},
        {"YUY2 with a wider stride",
         VideoInfo2Type(MEDIASUBTYPE_YUY2, 384, 180, 16, MAKEFOURCC('Y', 'U', 'Y', '2')), S_OK},
        {"YV12", VideoInfoType(MEDIASUBTYPE_YV12, 320, 180, 12, MAKEFOURCC('Y', 'V', '1', '2')),
         S_OK},
        {"RGB24", VideoInfoType(kSubtypeRgb24, 320, 180, 24, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"no subtype", VideoInfoType(GUID_NULL, 320, 180, 16, 0), VFW_E_TYPE_NOT_ACCEPTED},
        {"stride narrower than the picture",
         VideoInfoType(MEDIASUBTYPE_UYVY, 300, 180, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"short block",
         Truncated(VideoInfoType(MEDIASUBTYPE_UYVY, 320, 180, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')),
                   60),
         VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder.object->CheckTransform(&input, &c.type), c.expected) << c.name;
    }
}

// One buffer of width x height x 4 bytes: a 1280 x 720 input gets 3,686,400 bytes, twice its
// UYVY picture.
TEST(DecoderOutputTypes, AsksForOneBufferOfFourBytesAPixel)
{
    Decoder decoder = MakeDecoder();
    {
        HRESULT hr = S_OK;
        ComPtr<IMemAllocator> allocator;
        // An allocator made before any input is connected, so DecideBufferSize has no size to work
        // from and returns E_UNEXPECTED.
        CMemAllocator* made = new CMemAllocator(NAME("test"), nullptr, &hr);
        // The ComPtr holds the interface the query returns and releases it when the block ends.
        made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
        ALLOCATOR_PROPERTIES request = {};
        EXPECT_EQ(decoder.object->DecideBufferSize(allocator.Get(), &request), E_UNEXPECTED);
    }

    auto* source = new CPushSource(Mpeg2VideoType(1280, 720, 333333), 4096);
    auto* renderer = new dshowtest::CNullRenderer();
    FilterChain chain({source, decoder.filter.Get(), renderer});
    ASSERT_EQ(chain.Connect(source->OutputPin(), decoder.Input()), S_OK);
    ASSERT_EQ(chain.Connect(decoder.Output(), renderer->InputPin()), S_OK);

    // The allocator agreed between the decoder's output and the renderer is read back through the
    // renderer's input pin.
    ComPtr<IMemInputPin> input;
    ASSERT_EQ(renderer->InputPin()->QueryInterface(IID_PPV_ARGS(&input)), S_OK);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 1);
    // 1280 x 720 x 4 = 3,686,400 bytes, in a single buffer.
    EXPECT_EQ(actual.cbBuffer, 3686400);
}

// The record the decoder opens with, rebuilt from an MPEG2VIDEOINFO: version 1, profile,
// compatibility 0, level, the length size less one, the count of whole sets, the sets, and a
// zero count of separate picture sets.
TEST(AvcDecoderConfig, RebuildsTheRecordFromWholeParameterSets)
{
    // Each set is stored behind a two-byte big-endian length: 0x00 0x04 before four bytes of SPS,
    // 0x00 0x02 before two bytes of PPS.
    const std::vector<BYTE> sps = {0x00, 0x04, 0x67, 0x42, 0xC0, 0x1E};
    const std::vector<BYTE> pps = {0x00, 0x02, 0x68, 0xCE};
    std::vector<BYTE> both = sps;
    both.insert(both.end(), pps.begin(), pps.end());
    // The appended entry claims nine bytes but brings one, so it must be dropped and the two whole
    // sets before it kept.
    std::vector<BYTE> partial = both;
    partial.insert(partial.end(), {0x00, 0x09, 0x06});  // a third set cut short

    // Expected record: six header bytes, the sets as they stand in the block with their length
    // prefixes, and a trailing zero. lengthByte is the NAL length size less one: 4 gives 3, 2
    // gives 1.
    auto record = [](std::vector<BYTE> sets, BYTE lengthByte, BYTE count) {
        std::vector<BYTE> bytes = {1, 66, 0, 30, lengthByte, count};
        bytes.insert(bytes.end(), sets.begin(), sets.end());
        bytes.push_back(0);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<BYTE> sets;
        // 0 means not given; the record then uses 4 and writes 3.
        DWORD nalLengthSize;
        LONG trim;  // bytes taken off the end of the block
        std::vector<BYTE> expected;
    } cases[] = {
        {"SPS and PPS", both, 4, 0, record(both, 3, 2)},
        {"length size 2", both, 2, 0, record(both, 1, 2)},
        {"length size not given", both, 0, 0, record(both, 3, 2)},
        {"a set cut short is left out", partial, 4, 0, record(both, 3, 2)},
        {"the block ends inside the PPS", both, 4, 4 + 2, record(sps, 3, 1)},
        {"no sets", {}, 4, 0, {}},
    };
    // A block with no sets gives an empty record rather than a header with a zero count.
    for (const auto& c : cases) {
        CMediaType type = Mpeg2VideoType(320, 180, 0, kAvc1, c.sets, c.nalLengthSize);
        const AvcDecoderConfig config =
            BuildAvcConfig(type.Format(), type.FormatLength() - ULONG(c.trim));
        EXPECT_EQ(config.bytes, c.expected) << c.name;
    }
    CMediaType type = Mpeg2VideoType(320, 180, 0, kAvc1, both);
    // A length one byte short of the fixed MPEG2VIDEOINFO header, or no block at all, gives an
    // empty config.
    EXPECT_TRUE(BuildAvcConfig(type.Format(), SIZE_MPEG2VIDEOINFO_HEADER - 1).Empty());
    EXPECT_TRUE(BuildAvcConfig(nullptr, 0).Empty());
}
