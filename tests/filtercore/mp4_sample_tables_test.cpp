// The test every reader of recordings applies before FFmpeg: an MP4 whose tables claim more
// samples than the file can hold is refused by the reading core, the probe and the text-track
// reader alike (FFmpeg would index every sample claimed, gigabytes for a file of kilobytes),
// while every recording mkcard writes, a fragmented copy of one and honest rewrites still open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Mp4Tree.h"
#include "Recordings.h"
#include "filtercore/KVMP4SourceCore.h"
#include "filtercore/Mp4SampleTables.h"
#include "filtercore/ProbeRecording.h"
#include "filtercore/TextTrackReader.h"

using namespace mp4tree;
using FilterCore::KVMP4SourceCore;

namespace {

// Every reader's answer for the file: whether the core opens it, whether the probe does, and
// how many telemetry lines the text-track reader gives.
struct Answers {
    bool plausible;
    bool opens;
    bool probes;
    int lines;
};

Answers Ask(const std::string& native)
{
    const std::wstring path = platform::ToWindowsPath(native);
    Answers a{};
    a.plausible = FilterCore::Mp4FileSampleTablesPlausible(native);
    KVMP4SourceCore core;
    a.opens = core.Open(path);
    a.probes = FilterCore::ProbeRecording(path, nullptr);
    FilterCore::TextTrackReader reader;
    FilterCore::TextTrackList list;
    a.lines = reader.Read(path, &list);
    return a;
}

void ExpectRefusedEverywhere(const std::string& native)
{
    const Answers a = Ask(native);
    EXPECT_FALSE(a.plausible);
    EXPECT_FALSE(a.opens);
    EXPECT_FALSE(a.probes);
    EXPECT_EQ(a.lines, 0);
}

Node Leaf(const std::string& type, const std::string& payload)
{
    Node node;
    node.type = type;
    node.payload = payload;
    return node;
}

Node Container(const std::string& type, std::vector<Node> children)
{
    Node node;
    node.type = type;
    node.container = true;
    node.children = std::move(children);
    return node;
}

// A movie fragment of one track fragment holding one run: version and flags, the sample count,
// then `entries` as they stand.
Node Fragment(uint32_t flags, uint32_t count, const std::string& entries)
{
    return Container(
        "moof", {Leaf("mfhd", PutBe(0, 4) + PutBe(1, 4)),
                 Container("traf", {Leaf("tfhd", PutBe(0x20000, 4) + PutBe(1, 4)),
                                    Leaf("trun", PutBe(flags, 4) + PutBe(count, 4) + entries)})});
}

}  // namespace

TEST(Mp4SampleTables, RecordingsMkcardWritesPassAndTheHugeTableIsRefused)
{
    for (const char* fixture :
         {"single/normal.mp4", "single/noaudio.mp4", "single/pcm_s16le.mov", "single/pcm_s16be.mov",
          "single/mp3.mp4", "single/mpeg4.mp4", "single/bframes.mp4", "single/tiny16.mp4",
          "single/oneframe.mp4", "single/audioonly.mp4", "single/notext.mp4",
          "single/truncated.mp4", "single/empty.mp4", "single/badavcc.mp4", "single/hugetext.mp4",
          "card/cont_rec/REC_2026_05_14_08_30_00_F.mp4", "avi/lines.avi"}) {
        SCOPED_TRACE(fixture);
        EXPECT_TRUE(FilterCore::Mp4FileSampleTablesPlausible(recordings::Native(fixture)));
    }
    ExpectRefusedEverywhere(recordings::Native("single/hugetable.mp4"));
}

// Rewritten copies of a recording whose moov box ends the file, so that no sample moves: each
// claim beyond what the file can hold is refused by every reader; the bounds themselves pass.
TEST(Mp4SampleTables, ClaimsBeyondTheFileAreRefusedByEveryReader)
{
    const std::string original = ReadBytes(recordings::Native("single/normal.mp4"));
    const uint64_t fileSize = original.size();
    struct Case {
        const char* what;
        bool plausible;
        std::function<void(std::vector<Node>& top, Node& moov)> change;
    };
    const auto video = [](Node& moov, const char* type) { return Table(moov, "vide", type); };
    // One size, the first sample's, for `count` samples; the table's bytes stay in its box.
    const auto oneSize = [video](Node& moov, uint64_t count) {
        std::string& p = video(moov, "stsz")->payload;
        p.replace(4, 4, p.substr(12, 4));
        p.replace(8, 4, PutBe(count, 4));
    };
    const Case cases[] = {
        {"unchanged", true, [](auto&, auto&) {}},
        {"one size for as many samples as the file has bytes", true,
         [&](auto&, Node& moov) { oneSize(moov, fileSize); }},
        {"one size for a sample more than the file has bytes", false,
         [&](auto&, Node& moov) { oneSize(moov, fileSize + 1); }},
        {"more sample sizes counted than the box holds", false,
         [&](auto&, Node& moov) { video(moov, "stsz")->payload.replace(8, 4, PutBe(100000, 4)); }},
        {"more chunk offsets counted than the box holds", false,
         [&](auto&, Node& moov) { video(moov, "stco")->payload.replace(4, 4, PutBe(100000, 4)); }},
        {"a time run of more samples than the file has bytes", false,
         [&](auto&, Node& moov) {
             video(moov, "stts")->payload.replace(8, 4, PutBe(fileSize + 1, 4));
         }},
        {"chunks holding more samples than the file has bytes", false,
         [&](auto&, Node& moov) {
             video(moov, "stsc")->payload.replace(12, 4, PutBe(0xFFFFFFFFu, 4));
         }},
        {"a composition-offset table longer than its box", false,
         [&](auto&, Node& moov) {
             Node* stbl =
                 Find(Find(Find(Track(moov, "vide")->children, "mdia")->children, "minf")->children,
                      "stbl");
             stbl->children.push_back(Leaf("ctts", PutBe(0, 4) + PutBe(1000, 4) + PutBe(1, 8)));
         }},
        {"a huge size table outside the sample table box", false,
         [&](auto&, Node& moov) {
             Track(moov, "vide")
                 ->children.push_back(
                     Leaf("stsz", PutBe(0, 4) + PutBe(1, 4) + PutBe(0xFFFFFFFFu, 4)));
         }},
        {"a compressed movie header", false,
         [](auto&, Node& moov) { moov.children.push_back(Leaf("cmov", std::string(16, '\0'))); }},
        {"a second movie box, which FFmpeg passes over", true,
         [&](std::vector<Node>& top, Node& moov) {
             Node second = moov;
             oneSize(second, 0xFFFFFFFFu);
             top.push_back(second);
         }},
        {"a fragment run of more samples than the file has bytes", false,
         [](std::vector<Node>& top, auto&) { top.push_back(Fragment(0, 0x10000000, "")); }},
        {"a fragment run whose sample sizes run past its box", false,
         [](std::vector<Node>& top, auto&) { top.push_back(Fragment(0x200, 1000, PutBe(1, 4))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Node> top = Parse(original);
        Node* moov = Find(top, "moov");
        ASSERT_NE(moov, nullptr);
        ASSERT_EQ(&top.back(), moov) << "the moov box ends the file";
        c.change(top, *moov);
        const std::string bytes = Write(top);
        ScratchFile file(bytes);
        if (!c.plausible) {
            ExpectRefusedEverywhere(file.Path());
            continue;
        }
        const Answers a = Ask(file.Path());
        EXPECT_TRUE(a.plausible);
        EXPECT_TRUE(a.opens);
        EXPECT_TRUE(a.probes);
    }
}

// A fragmented copy of a recording (an empty index in its moov box, the samples described by
// the runs of its fragments) passes and opens.
TEST(Mp4SampleTables, FragmentedRecordingsOpen)
{
    const std::string source = recordings::Native("single/normal.mp4");
    const std::string target = (std::filesystem::temp_directory_path() /
                                ("kv-fragmented-" + std::to_string(getpid()) + ".mp4"))
                                   .string();
    AVFormatContext* in = nullptr;
    ASSERT_GE(avformat_open_input(&in, ("file:" + source).c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    AVFormatContext* out = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "mp4", target.c_str()), 0);
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* st = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(st->codecpar, par);
        st->codecpar->codec_tag = 0;
        st->time_base = in->streams[i]->time_base;
        map[i] = st->index;
    }
    ASSERT_GE(avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE), 0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    ASSERT_GE(avformat_write_header(out, &options), 0);
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in, packet) >= 0) {
        if (map[size_t(packet->stream_index)] >= 0) {
            const AVRational from = in->streams[packet->stream_index]->time_base;
            packet->stream_index = map[size_t(packet->stream_index)];
            av_packet_rescale_ts(packet, from, out->streams[packet->stream_index]->time_base);
            packet->pos = -1;
            EXPECT_GE(av_interleaved_write_frame(out, packet), 0);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);

    const std::string bytes = ReadBytes(target);
    EXPECT_NE(bytes.find("moof"), std::string::npos) << "the copy is fragmented";
    EXPECT_NE(bytes.find("trun"), std::string::npos);
    const Answers a = Ask(target);
    std::filesystem::remove(target);
    EXPECT_TRUE(a.plausible);
    EXPECT_TRUE(a.opens);
    EXPECT_TRUE(a.probes);
}
