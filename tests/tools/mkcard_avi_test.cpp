// mkcard's AVI recordings: the layout the viewer's walk expects, every index entry pointing at
// its chunk, the damage each damaged kind is named for, pictures and sound that FFmpeg reads,
// the AVI card's names, and determinism.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "platform/ffmpeg.h"

// Passed to posix_spawn so that mkcard runs with this test's environment, including the variables
// ctest sets.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Returns the path held by a variable that ctest sets. When the variable is unset or empty, the
// test gets a non-fatal failure and an empty path, so the file reads that follow find nothing and
// the size checks fail in their turn.
fs::path Env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        ADD_FAILURE() << name << " is not set; run the test through ctest";
        return {};
    }
    return v;
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, because the
// stream copy then moves nothing.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the little-endian 32-bit word at `at`, so bytes 38 00 00 00 give 56. When fewer than four
// bytes remain it returns 0, so a cut or lying header reads as a zero size instead of reaching
// past the string.
uint32_t Le32(const std::string& s, size_t at)
{
    if (at + 4 > s.size())
        return 0;
    uint32_t v = 0;
    // Builds the value from the highest byte down, so bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// One 16-byte idx1 entry: the chunk id from its first four bytes, and the offset and size words at
// +8 and +12. The flags word at +4 is not kept.
struct IndexEntry {
    std::string id;
    uint32_t offset, size;
};

// The top-level layout of an AVI file as the viewer's walk reads it.
struct Layout {
    // Whether a JUNK chunk lies between the header list and the movi list.
    bool junk = false;
    size_t moviType = 0;  // position of the "movi" type code
    size_t index = 0;     // position of the "idx1" header
    // The byte count that idx1's header declares, which may differ from what the file holds.
    uint32_t indexSize = 0;
    std::vector<IndexEntry> entries;  // the whole entries the file holds
};

// Follows the top-level chunks by their size words: the 12-byte RIFF header, the hdrl list, an
// optional JUNK chunk, the movi list, then idx1. Entries are taken from idx1's data to the end of
// the file in whole 16-byte steps, not up to the declared size. So a cut index gives fewer entries
// than indexSize / 16, and a partial last entry is dropped.
Layout Walk(const std::string& f)
{
    Layout l;
    // The hdrl list begins at 12, and its size word at 16 counts from its type code at 20; a size
    // of 1000 puts the next chunk at 1020.
    size_t at = 12 + 8 + Le32(f, 16);
    if (f.compare(at, 4, "JUNK") == 0) {
        l.junk = true;
        at += 8 + Le32(f, at + 4);
    }
    EXPECT_EQ(f.compare(at, 4, "LIST"), 0);
    EXPECT_EQ(f.compare(at + 8, 4, "movi"), 0);
    // Relative index offsets count from this "movi" code, so an offset of 4 names the first chunk
    // of the list.
    l.moviType = at + 8;
    // The list's size also counts from its type code, so the type's position plus the size is the
    // first byte after the list.
    l.index = at + 8 + Le32(f, at + 4);
    EXPECT_EQ(f.compare(l.index, 4, "idx1"), 0);
    l.indexSize = Le32(f, l.index + 4);
    for (size_t e = l.index + 8; e + 16 <= f.size(); e += 16)
        l.entries.push_back({f.substr(e, 4), Le32(f, e + 8), Le32(f, e + 12)});
    return l;
}

// Runs bin/mkcard from the build tree with `args`, sending its output and errors to /dev/null.
// Returns its exit status, or -1 when it cannot be started or ends by a signal. posix_spawn takes
// argv[0] as a path and does not search PATH.
int RunMkcard(const std::vector<std::string>& args)
{
    std::vector<std::string> all{(Env("KV_BUILD_DIR") / "bin" / "mkcard").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A wait cut short by a signal is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MkcardAvi, EveryKindHasTheLayoutAndTheDamageItIsNamedFor)
{
    struct Case {
        const char* file;
        bool junk;
        bool absolute;  // index offsets from the start of the file
        const char* handler;
    };
    // Only samples.avi has no JUNK chunk and uses absolute offsets, and only lowercase.avi names
    // its handler in lower case.
    const Case cases[] = {
        {"samples.avi", false, true, "H264"},    {"lines.avi", true, false, "H264"},
        {"Rec_0001.avi", true, false, "H264"},   {"short.avi", true, false, "H264"},
        {"pastend.avi", true, false, "H264"},    {"hugeindex.avi", true, false, "H264"},
        {"sizes.avi", true, false, "H264"},      {"lowercase.avi", true, false, "h264"},
        {"undeclared.avi", true, false, "H264"}, {"indexflood.avi", true, false, "H264"},
        {"hugescale.avi", true, false, "H264"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string f = ReadFile(Env("KV_FIXTURES") / "avi" / c.file);
        // Requiring 200 bytes keeps every fixed offset checked below inside the file.
        ASSERT_GT(f.size(), 200u);
        const std::string name = c.file;
        // The headers sit at fixed places. avih's 56 bytes of data start at 32, so the strl list
        // begins at 32 + 56 = 88, and its strh type and handler fall at 108 and 112.
        EXPECT_EQ(f.substr(0, 4), "RIFF");
        EXPECT_EQ(f.substr(8, 4), "AVI ");
        EXPECT_EQ(f.substr(12, 4), "LIST");
        EXPECT_EQ(f.substr(20, 4), "hdrl");
        EXPECT_EQ(f.substr(24, 4), "avih");
        EXPECT_EQ(Le32(f, 28), 56u);
        EXPECT_EQ(f.substr(88, 4), "LIST");
        EXPECT_EQ(f.substr(96, 4), "strl");
        EXPECT_EQ(f.substr(100, 4), "strh");
        EXPECT_EQ(f.substr(108, 4), "vids");
        EXPECT_EQ(f.substr(112, 4), c.handler);

        const Layout l = Walk(f);
        EXPECT_EQ(l.junk, c.junk);
        // The entry count that the index header claims, at 16 bytes per entry.
        const size_t stated = l.indexSize / 16;
        if (name == "hugeindex.avi") {
            // 0xFFFFFFF0 bytes would be 268435455 entries; only the claim itself is checked here.
            EXPECT_EQ(l.indexSize, 0xFFFFFFF0u);
        } else if (name == "short.avi") {
            // The cut leaves more than ten of the stated entries missing and a partial entry at
            // the end.
            EXPECT_GT(stated, l.entries.size() + 10) << "the file ends inside the index";
            EXPECT_NE((f.size() - l.index - 8) % 16, 0u);
        } else {
            EXPECT_EQ(stated, l.entries.size());
            // The RIFF size counts everything after its own 8-byte header.
            EXPECT_EQ(Le32(f, 4), f.size() - 8);
        }

        size_t telemetry = 0, pastEnd = 0, undeclared = 0;
        std::set<size_t> sizes;
        for (const IndexEntry& e : l.entries) {
            const bool text = e.id == "02tx";
            telemetry += text;
            undeclared += e.id == "07dc";
            // Telemetry entries that point at or past the end of the file are counted but not
            // read.
            if (text && e.offset >= f.size()) {
                ++pastEnd;
                continue;
            }
            // With absolute offsets the entry points at the chunk header itself. Otherwise the
            // offset is added to the movi code's position, so with that code at 2040 an offset of
            // 4 lands at 2044.
            const size_t header = c.absolute ? e.offset : l.moviType + e.offset;
            // The chunk's id and its size word must both lie inside the file.
            ASSERT_LT(header + 8, f.size());
            EXPECT_EQ(f.substr(header, 4), e.id);
            EXPECT_EQ(Le32(f, header + 4), e.size);
            if (text)
                sizes.insert(e.size);
        }
        // The cut index keeps only part of the 30 telemetry entries, so the checks below, which
        // assume the whole index, are skipped.
        if (name == "short.avi") {
            EXPECT_GT(telemetry, 0u);
            EXPECT_LT(telemetry, 30u);
            continue;
        }
        // The flood names the 30 chunks again and again, each time where they lie.
        EXPECT_EQ(telemetry, name == "indexflood.avi" ? 1000000u : 30u)
            << "ten chunks a second for 3 s";
        // The sound's stream header: scale and rate after type, handler, flags, priority,
        // language and initial frames.
        const size_t auds = f.find("auds");
        ASSERT_NE(auds, std::string::npos);
        const bool hugeScale = name == "hugescale.avi";
        // A rate over scale of 16000 / 1 gives 16000 samples a second, while hugescale.avi's 1 /
        // 0xFFFFFFFF would give almost none.
        EXPECT_EQ(Le32(f, auds + 20), hugeScale ? 0xFFFFFFFFu : 1u);
        EXPECT_EQ(Le32(f, auds + 24), hugeScale ? 1u : 16000u);
        EXPECT_EQ(pastEnd, name == "pastend.avi" ? 4u : 0u);
        // Stream 07 lies beside every telemetry chunk; the header declares three streams.
        EXPECT_EQ(undeclared, name == "undeclared.avi" ? 30u : 0u);
        // avih's data starts at 32, and its stream count is the seventh word, at 32 + 24 = 56.
        EXPECT_EQ(Le32(f, 56), 3u) << "avih's stream count";
        if (name == "samples.avi") {
            // In samples.avi every telemetry chunk is 72 bytes.
            EXPECT_EQ(sizes, std::set<size_t>{72});
        } else if (name == "sizes.avi") {
            // sizes.avi holds telemetry chunks of every size from 113 to 121, each larger than the
            // 112 data bytes.
            for (size_t s = 113; s <= 121; ++s)
                EXPECT_TRUE(sizes.count(s)) << s;
        } else {
            // In the other kinds the largest telemetry chunk is exactly 112 bytes.
            EXPECT_TRUE(sizes.count(112)) << "pairs fill the 112 data bytes";
            EXPECT_LT(*sizes.rbegin(), 113u);
        }
    }
}

// Opens three recordings with libavformat and checks the H.264 picture stream at index 0 and the
// 16 kHz stereo PCM stream at index 1. It then decodes every picture and adds up the sound
// packets' bytes.
TEST(MkcardAvi, FfmpegReadsThePicturesAndTheSound)
{
    av_log_set_level(AV_LOG_QUIET);
    for (const char* file : {"samples.avi", "lines.avi", "Rec_0001.avi"}) {
        SCOPED_TRACE(file);
        const std::string path = (Env("KV_FIXTURES") / "avi" / file).string();
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
        platform::ffmpeg::InputContextPtr in(raw);
        // Fills in stream parameters that the header alone may not give; its result is not
        // checked.
        avformat_find_stream_info(in.get(), nullptr);
        ASSERT_GE(in->nb_streams, 2u);
        const AVCodecParameters* video = in->streams[0]->codecpar;
        EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 180);
        const AVCodecParameters* sound = in->streams[1]->codecpar;
        EXPECT_EQ(sound->codec_id, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(sound->sample_rate, 16000);
        EXPECT_EQ(sound->ch_layout.nb_channels, 2);

        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        platform::ffmpeg::CodecContextPtr dec(avcodec_alloc_context3(codec));
        ASSERT_EQ(avcodec_parameters_to_context(dec.get(), video), 0);
        ASSERT_EQ(avcodec_open2(dec.get(), codec, nullptr), 0);
        platform::ffmpeg::PacketPtr pkt(av_packet_alloc());
        platform::ffmpeg::FramePtr frame(av_frame_alloc());
        int pictures = 0;
        int64_t soundBytes = 0;
        // Packets arrive in file order; packets of any stream past index 1, such as the telemetry,
        // are read and dropped.
        while (av_read_frame(in.get(), pkt.get()) >= 0) {
            if (pkt->stream_index == 0) {
                EXPECT_EQ(avcodec_send_packet(dec.get(), pkt.get()), 0);
                while (avcodec_receive_frame(dec.get(), frame.get()) == 0)
                    ++pictures;
            } else if (pkt->stream_index == 1) {
                soundBytes += pkt->size;
            }
            av_packet_unref(pkt.get());
        }
        // An empty packet starts draining, so pictures the decoder still holds come out and are
        // counted.
        avcodec_send_packet(dec.get(), nullptr);
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0)
            ++pictures;
        EXPECT_EQ(pictures, 45) << "3 s at 15 frames per second";
        // 3 s × 16000 samples × 2 channels × 2 bytes = 192000 bytes.
        EXPECT_EQ(soundBytes, 3 * 16000 * 4);
    }
}

// Front and rear in one file: two H.264 streams (the front's list first, so the handler stays
// at offset 112), then the sound and the telemetry, each index entry on its chunk; FFmpeg
// decodes every picture of both cameras, and the two show different scenes.
TEST(MkcardAvi, TheTwoCameraKindHoldsBothPicturesThenSoundAndTelemetry)
{
    av_log_set_level(AV_LOG_QUIET);
    const fs::path file = Env("KV_FIXTURES") / "avi" / "dualvideo.avi";
    const std::string f = ReadFile(file);
    ASSERT_GT(f.size(), 200u);
    EXPECT_EQ(f.substr(108, 4), "vids");
    EXPECT_EQ(f.substr(112, 4), "H264");
    // avih's data begins at 24 + 8, and the stream count sits 24 bytes into it.
    EXPECT_EQ(Le32(f, 24 + 8 + 24), 4u) << "four streams in the main header";
    const Layout l = Walk(f);
    std::map<std::string, size_t> perId;
    for (const IndexEntry& e : l.entries) {
        ++perId[e.id];
        // In this kind every index offset is relative to the movi code.
        const size_t header = l.moviType + e.offset;
        ASSERT_LT(header + 8, f.size());
        EXPECT_EQ(f.substr(header, 4), e.id);
        EXPECT_EQ(Le32(f, header + 4), e.size);
    }
    // 45 pictures per camera (3 s at 15 a second), plus 30 sound chunks and 30 telemetry chunks.
    const std::map<std::string, size_t> expected = {
        {"00dc", 45}, {"01dc", 45}, {"02wb", 30}, {"03tx", 30}};
    EXPECT_EQ(perId, expected);

    AVFormatContext* raw = nullptr;
    ASSERT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0);
    platform::ffmpeg::InputContextPtr in(raw);
    avformat_find_stream_info(in.get(), nullptr);
    ASSERT_GE(in->nb_streams, 3u);
    EXPECT_EQ(in->streams[2]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
    std::vector<platform::ffmpeg::CodecContextPtr> decoders;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    for (int i = 0; i < 2; ++i) {
        const AVCodecParameters* video = in->streams[i]->codecpar;
        EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 180);
        decoders.emplace_back(avcodec_alloc_context3(codec));
        ASSERT_EQ(avcodec_parameters_to_context(decoders.back().get(), video), 0);
        ASSERT_EQ(avcodec_open2(decoders.back().get(), codec, nullptr), 0);
    }
    int pictures[2] = {0, 0};
    // The mean blue-difference of each stream's first picture: the front's day sky is blue,
    // the rear's dusk orange.
    double meanU[2] = {0, 0};
    platform::ffmpeg::PacketPtr pkt(av_packet_alloc());
    platform::ffmpeg::FramePtr frame(av_frame_alloc());
    // Drains decoder i. For its first picture, it averages plane 1 over height / 2 by width / 2
    // samples, which is the whole blue-difference plane of a 4:2:0 picture.
    auto receive = [&](int i) {
        while (avcodec_receive_frame(decoders[i].get(), frame.get()) == 0) {
            if (pictures[i]++ == 0) {
                double sum = 0;
                for (int y = 0; y < frame->height / 2; ++y)
                    for (int x = 0; x < frame->width / 2; ++x)
                        sum += frame->data[1][y * frame->linesize[1] + x];
                meanU[i] = sum / (frame->height / 2) / (frame->width / 2);
            }
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        const int i = pkt->stream_index;
        // Streams 0 and 1 are the two cameras; sound and telemetry packets go to no decoder.
        if (i < 2) {
            EXPECT_EQ(avcodec_send_packet(decoders[i].get(), pkt.get()), 0);
            receive(i);
        }
        av_packet_unref(pkt.get());
    }
    // Flushes each decoder so that held-back pictures are counted as well.
    for (int i = 0; i < 2; ++i) {
        avcodec_send_packet(decoders[i].get(), nullptr);
        receive(i);
    }
    EXPECT_EQ(pictures[0], 45);
    EXPECT_EQ(pictures[1], 45);
    // On the 0..255 scale, the front's mean must exceed the rear's by more than 10.
    EXPECT_GT(meanU[0], meanU[1] + 10) << "front " << meanU[0] << ", rear " << meanU[1];
}

TEST(MkcardAvi, CardNamesAndDeterminism)
{
    const fs::path card = Env("KV_FIXTURES") / "avi" / "card";
    // Card-relative paths in byte order, so the upper-case DUALSAVE sorts first.
    const std::vector<std::string> expected = {"DUALSAVE/Event_0011.avi",
                                               "cont_rec/Rec_0001.avi",
                                               "cont_rec/Rec_0002.avi",
                                               "cont_rec/Rec_0003.avi",
                                               "evt_rec/Event_0004.avi",
                                               "manual_rec/Manual_0006.avi",
                                               "motion_rec/Park_0007.avi",
                                               "motion_rec/Park_0008.avi",
                                               "motion_timelapse_rec/Park_0009.avi",
                                               "parking_rec/Park_0010.avi"};
    std::vector<std::string> found;
    // Only files count; folders are left out of the list.
    for (const auto& e : fs::recursive_directory_iterator(card))
        if (e.is_regular_file())
            found.push_back(fs::relative(e.path(), card).generic_string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);

    testsupport::TempFolder dir("mkcard_avi");
    const fs::path a = dir.Path() / "a.avi", b = dir.Path() / "b.avi";
    // Two runs with the same arguments but different output names must give the same bytes, so the
    // output depends neither on the time nor on its own path.
    ASSERT_EQ(RunMkcard({"avi", "newstyle", a.string(), "--size", "64x36", "--seconds", "1.5"}), 0);
    ASSERT_EQ(RunMkcard({"avi", "newstyle", b.string(), "--size", "64x36", "--seconds", "1.5"}), 0);
    EXPECT_EQ(ReadFile(a), ReadFile(b));
    // The written file must walk like the fixtures and hold at least one index entry.
    EXPECT_EQ(Walk(ReadFile(a)).entries.size() > 0, true);
    // An unknown kind exits with 2 and leaves no file.
    EXPECT_EQ(RunMkcard({"avi", "nosuchkind", (dir.Path() / "c.avi").string()}), 2);
    EXPECT_FALSE(fs::exists(dir.Path() / "c.avi"));
    // Oversized chunks need a whole second of text chunks.
    EXPECT_EQ(RunMkcard({"avi", "sizes", (dir.Path() / "d.avi").string(), "--seconds", "0.5"}), 1);
    // The failing run leaves no partial file behind.
    EXPECT_FALSE(fs::exists(dir.Path() / "d.avi"));
}

}  // namespace
