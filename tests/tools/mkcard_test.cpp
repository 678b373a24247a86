// mkcard writes every recording and card that later tests read; these tests check that what it
// writes is what those tests assume: the streams and telemetry of recordings, their timing, the
// card layout and device record, the damaged kinds, determinism, and its command line.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "platform/ffmpeg.h"

// Passed to posix_spawnp so that each program started here gets this test's environment, PATH
// included.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Returns the path held by a variable that ctest sets. When it is unset or empty, it records a
// non-fatal failure and gives an empty path, so paths built from it name nothing and the checks on
// them fail.
fs::path EnvPath(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        ADD_FAILURE() << name << " is not set; run the test through ctest";
        return {};
    }
    return v;
}

// The root of the recordings and cards that mkcard wrote for the tests.
fs::path Fixtures()
{
    return EnvPath("KV_FIXTURES");
}
// mkcard's program in the build tree's bin folder.
fs::path Mkcard()
{
    return EnvPath("KV_BUILD_DIR") / "bin" / "mkcard";
}

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    // Standard output and standard error, each captured whole.
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell), capturing its output.
RunResult RunProgram(const fs::path& program, const std::vector<std::string>& args)
{
    // The child writes into two files in a folder of its own, not into pipes, so it can never
    // block on a full pipe while this process waits. The files are read before the folder is
    // removed on return.
    testsupport::TempFolder capture("mkcard_test");
    const std::string outPath = (capture.Path() / "out").string();
    const std::string errPath = (capture.Path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult r;
    // posix_spawnp searches PATH for a name without a slash, which lets "ffprobe" be given bare; a
    // path with a slash is used as it is.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the program cannot start, status stays -1 and err carries the message.
    if (rc != 0) {
        r.err = "cannot start " + program.string();
        return r;
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, which the tests treat as a crash.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

RunResult RunMkcard(const std::vector<std::string>& args)
{
    return RunProgram(Mkcard(), args);
}

using platform::ffmpeg::CodecContextPtr;
using platform::ffmpeg::FramePtr;
using platform::ffmpeg::InputContextPtr;
using platform::ffmpeg::PacketPtr;

// Opens a recording with FFmpeg's logging silenced, or returns null when it cannot be opened. Only
// the header is read; there is no stream info pass.
InputContextPtr Open(const fs::path& p)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, p.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    return InputContextPtr(raw);
}

// One stream's kind, codec, and picture or sound parameters, copied out of the open context so
// they outlive it.
struct StreamInfo {
    AVMediaType type;
    AVCodecID codec;
    int width, height, sampleRate, channels;
};

// One packet as read: its stream index, its timestamps in stream units, its presentation time in
// seconds, and a copy of its bytes.
struct Packet {
    int stream;
    int64_t pts, dts;
    double ptsSeconds;
    std::string bytes;
};

// What libavformat reads from a recording: its streams and every packet in file order.
struct Recording {
    std::vector<StreamInfo> streams;
    std::vector<Packet> packets;
    double videoSeconds = 0;  // the video stream's duration

    // Returns the index of the first stream of that kind, or -1 when there is none. PacketsOf(-1)
    // then gives nothing, since every packet carries a real stream index.
    int StreamOf(AVMediaType type) const
    {
        for (size_t i = 0; i < streams.size(); ++i)
            if (streams[i].type == type)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<const Packet*> PacketsOf(int stream) const
    {
        std::vector<const Packet*> r;
        for (const Packet& p : packets)
            if (p.stream == stream)
                r.push_back(&p);
        return r;
    }
    // The text track's lines, each packet's bytes after the 2-byte length.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Packet* p : PacketsOf(StreamOf(AVMEDIA_TYPE_SUBTITLE)))
            lines.push_back(p->bytes.substr(2));
        return lines;
    }
};

// Opens the file, runs the stream info pass, copies every stream's parameters and reads every
// packet in file order. Returns no value when the file does not open.
std::optional<Recording> Read(const fs::path& p)
{
    InputContextPtr in = Open(p);
    if (!in)
        return std::nullopt;
    // Some sample descriptions (MPEG-4 part 2) reach the parameters only through this pass,
    // which the viewer's reading core runs as well.
    avformat_find_stream_info(in.get(), nullptr);
    Recording r;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        const AVCodecParameters* c = s->codecpar;
        r.streams.push_back({c->codec_type, c->codec_id, c->width, c->height, c->sample_rate,
                             c->ch_layout.nb_channels});
        // Set only when the stream states its duration; with several video streams, the last one
        // wins.
        if (c->codec_type == AVMEDIA_TYPE_VIDEO && s->duration != AV_NOPTS_VALUE)
            r.videoSeconds = s->duration * av_q2d(s->time_base);
    }
    // Each packet's bytes are copied before unref releases them.
    PacketPtr pkt(av_packet_alloc());
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        const AVStream* s = in->streams[pkt->stream_index];
        r.packets.push_back({pkt->stream_index, pkt->pts, pkt->dts, pkt->pts * av_q2d(s->time_base),
                             std::string(reinterpret_cast<const char*>(pkt->data),
                                         static_cast<size_t>(pkt->size))});
        av_packet_unref(pkt.get());
    }
    return r;
}

// The number of pictures the video stream decodes to; -1 when the decoder cannot be opened.
int DecodedPictures(const fs::path& p)
{
    InputContextPtr in = Open(p);
    if (!in)
        return -1;
    // The stream that libavformat ranks best among the video ones.
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0)
        return -1;
    const AVCodec* codec = avcodec_find_decoder(in->streams[v]->codecpar->codec_id);
    CodecContextPtr dec(avcodec_alloc_context3(codec));
    if (avcodec_parameters_to_context(dec.get(), in->streams[v]->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0)
        return -1;
    PacketPtr pkt(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    int pictures = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0)
            ++pictures;
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == v) {
            // Send failures are not checked, so a damaged stream still runs to the end and only
            // the pictures that actually come out are counted. A stream that decodes nothing gives
            // 0.
            avcodec_send_packet(dec.get(), pkt.get());
            drain();
        }
        av_packet_unref(pkt.get());
    }
    // An empty packet flushes the decoder, so reordered or delayed pictures are counted too.
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    return pictures;
}

// getline drops a trailing empty field, so it is added back: "a,b," gives {"a", "b", ""}, while an
// empty string gives no fields at all.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!s.empty() && s.back() == sep)
        parts.push_back("");
    return parts;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    // rfind from position 0 can match only at position 0, so this tests the prefix without
    // scanning the rest.
    return s.rfind(prefix, 0) == 0;
}

// Every .mp4 file below root at any depth, sorted by full path so that every run lists them in the
// same order.
std::vector<fs::path> RecordingsUnder(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".mp4")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Resolves a card-relative path with either separator, each component without regard to case,
// as a FAT card is read.
std::optional<fs::path> ResolveOnCard(const fs::path& root, std::string relative)
{
    // Backslashes become '/', so "SETTING\\blackbox.cfg" and "setting/blackbox.cfg" resolve alike.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::path at = root;
    // An empty component, from a doubled or trailing separator, matches no entry and fails the
    // whole path.
    for (const std::string& part : Split(relative, '/')) {
        std::optional<fs::path> next;
        // When several entries match a component without regard to case, the last one the folder
        // listing gives is taken.
        for (const auto& e : fs::directory_iterator(at))
            if (strcasecmp(e.path().filename().c_str(), part.c_str()) == 0)
                next = e.path();
        if (!next)
            return std::nullopt;
        at = *next;
    }
    return at;
}

// A zero-terminated text field of the device record.
std::string RecordText(const std::string& record, size_t offset, size_t size)
{
    const std::string field = record.substr(offset, size);
    // A field without any zero byte keeps all of its bytes, because find then gives npos.
    return field.substr(0, field.find('\0'));
}

// Reads the signed little-endian 32-bit word at offset, so bytes F9 FF FF FF give -7.
int32_t RecordInt(const std::string& record, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(record[offset + i]);
    return static_cast<int32_t>(v);
}

// The moment a recording's file name gives: "REC_YYYY_MM_DD_hh_mm_ss_C.mp4".
struct NameTime {
    int year, month, day, hour, minute, second;
    char channel;
};
// The whole name must match, down to the upper-case F or R channel and the .mp4 ending; anything
// else gives no value.
std::optional<NameTime> ParseName(const std::string& name)
{
    static const std::regex form(
        R"(REC_(\d{4})_(\d{2})_(\d{2})_(\d{2})_(\d{2})_(\d{2})_([FR])\.mp4)");
    std::smatch m;
    if (!std::regex_match(name, m, form))
        return std::nullopt;
    return NameTime{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                    std::stoi(m[5]), std::stoi(m[6]), m[7].str()[0]};
}

// Seconds since 1970 of a civil time taken as UTC.
int64_t ToEpoch(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC, unlike mktime, so the result does not depend on the
    // machine's time zone.
    return static_cast<int64_t>(timegm(&t));
}

// One telemetry line read back: the G-sensor sample in 1/128 g when it has one, and the RMC
// sentence's fields when it has one.
struct LineReading {
    std::optional<std::array<double, 3>> g;  // x, y, z in g
    std::vector<std::string> rmc;            // tokens of the RMC sentence, token 0 "GPRMC"
    // Whether the line holds a ",CAR," field.
    bool car = false;
};

// Splits the line on commas. "gsensor,x,y,z" carries counts of 1/128 g, while "gsensori,a,b,x,y,z"
// carries b counts per a g, so "gsensori,1,256,0,0,256" reads z = 1 g. The RMC part may follow
// anything; its tokens start at "GPRMC", and the last token keeps the checksum.
LineReading ReadLine(const std::string& line)
{
    LineReading r;
    const std::vector<std::string> t = Split(line, ',');
    if (t.empty())
        return r;
    // A gsensor line needs three values and a gsensori line five; shorter lines leave g empty.
    if (t[0] == "gsensor" && t.size() >= 4) {
        r.g = std::array<double, 3>{std::stod(t[1]) / 128, std::stod(t[2]) / 128,
                                    std::stod(t[3]) / 128};
    } else if (t[0] == "gsensori" && t.size() >= 6) {
        const double perG = std::stod(t[2]) / std::stod(t[1]);
        r.g = std::array<double, 3>{std::stod(t[3]) / perG, std::stod(t[4]) / perG,
                                    std::stod(t[5]) / perG};
    }
    r.car = line.find(",CAR,") != std::string::npos;
    const size_t rmc = line.find("GPRMC,");
    if (rmc != std::string::npos)
        r.rmc = Split(line.substr(rmc), ',');
    return r;
}

// ddmm.mmmm (or dddmm.mmmm) to degrees; NaN when the text is not of that form.
double NmeaDegrees(const std::string& text, int degreeDigits)
{
    static const std::regex form(R"(\d+\.\d{4})");
    // The point must fall right after the degree digits and two minute digits. "1230.0000" with 2
    // gives 12 + 30 / 60 = 12.5, and "12730.0000" with 3 gives 127.5.
    if (!std::regex_match(text, form) || text.find('.') != static_cast<size_t>(degreeDigits + 2))
        return NAN;
    const double minutes = std::stod(text.substr(static_cast<size_t>(degreeDigits)));
    // Minutes of 60 or more are not a valid reading.
    if (minutes >= 60.0)
        return NAN;
    return std::stod(text.substr(0, static_cast<size_t>(degreeDigits))) + minutes / 60.0;
}

// XORs every byte before '*' and compares the result with the hex number after it, which must be
// exactly two digits ending the text. The text given starts at "GPRMC", so no leading '$' enters
// the sum; "A*41" matches, as 'A' is 0x41.
bool ChecksumMatches(const std::string& sentence)
{
    const size_t star = sentence.find('*');
    if (star == std::string::npos || star + 3 != sentence.size())
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i < star; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    return std::stoul(sentence.substr(star + 1), nullptr, 16) == sum;
}

// ---------------------------------------------------------------------------------------------

TEST(MkcardPair, FfprobeShowsH264AacAndATextTrackOfTelemetryLines)
{
    const fs::path pair = Fixtures() / "single" / "pair";
    for (const char* name : {"REC_2026_05_14_08_30_00_F.mp4", "REC_2026_05_14_08_30_00_R.mp4"}) {
        SCOPED_TRACE(name);
        // ffprobe, found on PATH, prints one codec name per stream in stream order, with no
        // section labels.
        const RunResult probe =
            RunProgram("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                   "csv=p=0", (pair / name).string()});
        ASSERT_EQ(probe.status, 0) << probe.err;
        // Exactly three streams, in this order.
        EXPECT_EQ(probe.out, "h264\naac\nmov_text\n");

        const auto rec = Read(pair / name);
        ASSERT_TRUE(rec);
        const auto text = rec->PacketsOf(rec->StreamOf(AVMEDIA_TYPE_SUBTITLE));
        ASSERT_FALSE(text.empty());
        for (const Packet* p : text) {
            // Readers take packets of 3 to 150 bytes: a 2-byte big-endian length, then the line.
            ASSERT_GE(p->bytes.size(), 3u);
            ASSERT_LE(p->bytes.size(), 150u);
            // The length is big-endian, so bytes 00 2A give 42, which must equal the line's
            // length.
            const size_t length =
                (static_cast<uint8_t>(p->bytes[0]) << 8) | static_cast<uint8_t>(p->bytes[1]);
            EXPECT_EQ(length, p->bytes.size() - 2);
            const std::string line = p->bytes.substr(2);
            EXPECT_TRUE(StartsWith(line, "gsensori,") || StartsWith(line, "gsensor,") ||
                        StartsWith(line, "GPRMC,"))
                << line;
            // The line carries no zero byte within its counted length.
            EXPECT_EQ(line.find('\0'), std::string::npos) << line;
        }
    }
}

// The lines of a front and a rear recording together use every line form readers know, and
// each second starts with a line that carries a GPS fix.
TEST(MkcardTelemetry, PairUsesEveryLineFormWithAFixEachSecond)
{
    std::set<std::string> forms;
    for (const char* name : {"REC_2026_05_14_08_30_00_F.mp4", "REC_2026_05_14_08_30_00_R.mp4"}) {
        SCOPED_TRACE(name);
        const auto rec = Read(Fixtures() / "single" / "pair" / name);
        ASSERT_TRUE(rec);
        const std::vector<std::string> lines = rec->Lines();
        for (size_t j = 0; j < lines.size(); ++j) {
            const LineReading r = ReadLine(lines[j]);
            EXPECT_EQ(!r.rmc.empty(), j % 10 == 0) << "line " << j << ": " << lines[j];
            // The combined form is tested first, since such a line also starts with "gsensori,".
            if (StartsWith(lines[j], "gsensori,") && r.car && !r.rmc.empty())
                forms.insert("gsensori+CAR+GPRMC");
            else if (StartsWith(lines[j], "gsensori,"))
                forms.insert("gsensori");
            else if (StartsWith(lines[j], "gsensor,"))
                forms.insert("gsensor");
            else if (StartsWith(lines[j], "GPRMC,"))
                forms.insert("GPRMC");
        }
    }
    // All four forms must appear across the two files together, not necessarily in each one.
    EXPECT_EQ(forms, (std::set<std::string>{"gsensori+CAR+GPRMC", "gsensori", "gsensor", "GPRMC"}));
}

// Text packets sit on the video timeline: line j starts at j/10 s, and the lines cover the
// video exactly, whatever the frame rate and length.
TEST(MkcardTelemetry, LinesFollowTheVideoTimeline)
{
    struct Case {
        const char* fixture;
        double seconds;
    };
    const Case cases[] = {{"single/normal.mp4", 2.0},
                          {"single/bframes.mp4", 2.0},
                          {"single/oneframe.mp4", 1.0 / 15},
                          {"card/cont_rec/REC_2026_05_14_08_30_00_R.mp4", 3.0},
                          {"card-long/cont_rec/REC_2026_05_14_08_32_00_F.mp4", 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto rec = Read(Fixtures() / c.fixture);
        ASSERT_TRUE(rec);
        EXPECT_NEAR(rec->videoSeconds, c.seconds, 1e-3);
        const auto text = rec->PacketsOf(rec->StreamOf(AVMEDIA_TYPE_SUBTITLE));
        // One line per started tenth of a second: 2 s gives 20, with the 1e-6 keeping a product
        // like 20.0000001 from making 21. One frame at 15 a second, about 0.0667 s, gives 1.
        EXPECT_EQ(text.size(), static_cast<size_t>(std::ceil(c.seconds * 10 - 1e-6)));
        // Line j must start at j / 10 s, within a millisecond.
        for (size_t j = 0; j < text.size(); ++j)
            EXPECT_NEAR(text[j]->ptsSeconds, j * 0.1, 1e-3) << "line " << j;
        // The first picture is shown at 0, like the first line.
        double firstPicture = 1e9;
        // The smallest presentation time is taken, because with B-frames the packet stored first
        // need not be shown first.
        for (const Packet* p : rec->PacketsOf(rec->StreamOf(AVMEDIA_TYPE_VIDEO)))
            firstPicture = std::min(firstPicture, p->ptsSeconds);
        EXPECT_NEAR(firstPicture, 0.0, 1e-3);
    }
}

// Across the card the GPS fixes tell one drive: each fix's UTC time is its file's local time
// minus 9 hours plus its second in the recording, coordinates are valid NMEA, the car moves at
// changing speed, and every recording's G-sensor curve rests at about 1 g with a bump.
TEST(MkcardTelemetry, CardTelemetryDescribesAPlausibleDrive)
{
    std::set<std::string> positions;
    double slowest = 1e9, fastest = 0;
    const std::vector<fs::path> files = RecordingsUnder(Fixtures() / "card");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto name = ParseName(file.filename().string());
        ASSERT_TRUE(name);
        // File names give local time nine hours ahead of UTC, so the first RMC time is the name's
        // time minus 32400 s.
        const int64_t utcStart =
            ToEpoch(name->year, name->month, name->day, name->hour, name->minute, name->second) -
            9 * 3600;
        const auto rec = Read(file);
        ASSERT_TRUE(rec);
        int fix = 0;
        double peak = 0;
        std::vector<double> z;
        for (const std::string& line : rec->Lines()) {
            const LineReading r = ReadLine(line);
            if (r.g) {
                // peak follows the largest |x| or |y|; z readings are kept apart for their median.
                peak = std::max({peak, std::fabs((*r.g)[0]), std::fabs((*r.g)[1])});
                z.push_back((*r.g)[2]);
            }
            if (r.rmc.empty())
                continue;
            ASSERT_GE(r.rmc.size(), 10u) << line;
            // The checksum covers the sentence from "GPRMC" to the end of the line.
            const std::string sentence = line.substr(line.find("GPRMC,"));
            EXPECT_TRUE(ChecksumMatches(sentence)) << sentence;
            const std::string& hms = r.rmc[1];
            const std::string& dmy = r.rmc[9];
            ASSERT_EQ(hms.size(), 9u) << line;
            ASSERT_EQ(dmy.size(), 6u) << line;
            // The RMC date is ddmmyy, read as 20yy, and its time is hhmmss.ss, whose hundredths
            // are dropped.
            const int64_t at =
                ToEpoch(2000 + std::stoi(dmy.substr(4, 2)), std::stoi(dmy.substr(2, 2)),
                        std::stoi(dmy.substr(0, 2)), std::stoi(hms.substr(0, 2)),
                        std::stoi(hms.substr(2, 2)), std::stoi(hms.substr(4, 2)));
            // The n-th RMC sentence of a file, counting from 0, lies n seconds after the file's
            // start.
            EXPECT_EQ(at, utcStart + fix) << line;
            EXPECT_EQ(r.rmc[2], "A");
            EXPECT_FALSE(std::isnan(NmeaDegrees(r.rmc[3], 2))) << r.rmc[3];
            EXPECT_FALSE(std::isnan(NmeaDegrees(r.rmc[5], 3))) << r.rmc[5];
            EXPECT_TRUE(r.rmc[4] == "N" && r.rmc[6] == "E") << line;
            // Latitude and longitude together form one key, so repeated places count once.
            positions.insert(r.rmc[3] + r.rmc[5]);
            const double knots = std::stod(r.rmc[7]);
            slowest = std::min(slowest, knots);
            fastest = std::max(fastest, knots);
            ++fix;
        }
        EXPECT_EQ(fix, 3) << "one fix per second of a 3-second recording";
        ASSERT_FALSE(z.empty());
        std::sort(z.begin(), z.end());
        // After sorting, the middle value is the median, which a short bump does not move far from
        // the resting 1 g.
        EXPECT_NEAR(z[z.size() / 2], 1.0, 0.15) << "at rest the sensor reads 1 g upwards";
        EXPECT_GT(peak, 1.0) << "the curve has a bump";
        EXPECT_LT(peak, 4.0) << "the bump stays within the sensor's range";
    }
    // Each file reporting a single place would give at most one place per file, so more places
    // than files means some recording moves within itself.
    EXPECT_GT(positions.size(), files.size()) << "the car moves between fixes";
    // More than 10 knots between the slowest and the fastest sentence.
    EXPECT_GT(fastest - slowest, 10.0) << "the speed changes";
}

// ---------------------------------------------------------------------------------------------

TEST(MkcardSingle, EachKindHasTheStreamsItIsNamedFor)
{
    // An absent stream compares as AV_CODEC_ID_NONE, so each row states both what must be there
    // and what must not.
    const AVCodecID none = AV_CODEC_ID_NONE;
    struct Case {
        const char* file;
        AVCodecID video, audio;
        bool text;
        int width, height;
    };
    const Case cases[] = {
        {"normal.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, true, 320, 180},
        {"noaudio.mp4", AV_CODEC_ID_H264, none, true, 320, 180},
        {"pcm_s16le.mov", AV_CODEC_ID_H264, AV_CODEC_ID_PCM_S16LE, true, 320, 180},
        {"pcm_s16be.mov", AV_CODEC_ID_H264, AV_CODEC_ID_PCM_S16BE, true, 320, 180},
        {"mp3.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_MP3, true, 320, 180},
        {"mpeg4.mp4", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, true, 320, 180},
        {"bframes.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, true, 320, 180},
        {"tiny16.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, true, 16, 16},
        {"oneframe.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, true, 320, 180},
        {"audioonly.mp4", none, AV_CODEC_ID_AAC, true, 0, 0},
        {"notext.mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, false, 320, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto rec = Read(Fixtures() / "single" / c.file);
        ASSERT_TRUE(rec);
        const int v = rec->StreamOf(AVMEDIA_TYPE_VIDEO), a = rec->StreamOf(AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(v < 0 ? none : rec->streams[v].codec, c.video);
        EXPECT_EQ(a < 0 ? none : rec->streams[a].codec, c.audio);
        EXPECT_EQ(rec->StreamOf(AVMEDIA_TYPE_SUBTITLE) >= 0, c.text);
        if (v >= 0) {
            EXPECT_EQ(rec->streams[v].width, c.width);
            EXPECT_EQ(rec->streams[v].height, c.height);
            // At least one picture must decode for every kind that has video.
            EXPECT_GT(DecodedPictures(Fixtures() / "single" / c.file), 0);
        }
        // Every sound stream here is stereo.
        if (a >= 0)
            EXPECT_EQ(rec->streams[a].channels, 2);
    }

    const auto one = Read(Fixtures() / "single" / "oneframe.mp4");
    ASSERT_TRUE(one);
    // oneframe.mp4 holds exactly one stored picture.
    EXPECT_EQ(one->PacketsOf(one->StreamOf(AVMEDIA_TYPE_VIDEO)).size(), 1u);

    // With B-frames some picture is stored before one it is shown after.
    const auto b = Read(Fixtures() / "single" / "bframes.mp4");
    ASSERT_TRUE(b);
    const auto video = b->PacketsOf(b->StreamOf(AVMEDIA_TYPE_VIDEO));
    bool reordered = false;
    // A packet whose presentation time is below its predecessor's, in file order, shows
    // reordering.
    for (size_t i = 1; i < video.size(); ++i)
        reordered = reordered || video[i]->pts < video[i - 1]->pts;
    EXPECT_TRUE(reordered);
    const auto n = Read(Fixtures() / "single" / "normal.mp4");
    ASSERT_TRUE(n);
    // Without B-frames each picture is shown in the order stored, so pts equals dts for every
    // packet.
    for (const Packet* p : n->PacketsOf(n->StreamOf(AVMEDIA_TYPE_VIDEO)))
        EXPECT_EQ(p->pts, p->dts);
}

// The top-level boxes of an MP4 file, by type.
std::multiset<std::string> TopLevelBoxes(const std::string& bytes)
{
    std::multiset<std::string> types;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | static_cast<uint8_t>(bytes[at + i]);
        types.insert(bytes.substr(at + 4, 4));
        // Each box starts with a big-endian 32-bit size that includes its 8-byte header. Sizes 0
        // and 1 (running to the end of the file, and a 64-bit size) end the walk here, as does any
        // size under 8. A box running past the end stops the loop at the next check.
        if (size < 8)
            break;
        at += size;
    }
    return types;
}

TEST(MkcardSingle, DamagedKindsAreReallyDamaged)
{
    const fs::path single = Fixtures() / "single";

    // The file has zero bytes, and libavformat refuses to open it.
    EXPECT_EQ(fs::file_size(single / "empty.mp4"), 0u);
    EXPECT_FALSE(Open(single / "empty.mp4"));

    // Cut before its index: the media data is there, the moov box is not, and it does not open.
    const std::string truncated = ReadFile(single / "truncated.mp4");
    EXPECT_GT(truncated.size(), 1000u);
    const auto boxes = TopLevelBoxes(truncated);
    EXPECT_EQ(boxes.count("mdat"), 1u);
    EXPECT_EQ(boxes.count("moov"), 0u);
    EXPECT_FALSE(Open(single / "truncated.mp4"));
    // truncated.mp4 must be a prefix of normal.mp4.
    EXPECT_EQ(truncated, ReadFile(single / "normal.mp4").substr(0, truncated.size()))
        << "a cut, not a different file";

    // The configuration record keeps version 1 but its first parameter-set length runs past its
    // end, and the video no longer decodes, while the same recording undamaged does.
    InputContextPtr in = Open(single / "badavcc.mp4");
    ASSERT_TRUE(in);
    const int v = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(v, 0);
    const AVCodecParameters* par = in->streams[v]->codecpar;
    // In the avcC record, byte 0 is the version, followed by profile, compatibility, level, length
    // size and SPS count. So the first SPS length is the big-endian word at bytes 6 and 7.
    ASSERT_GE(par->extradata_size, 8);
    EXPECT_EQ(par->extradata[0], 1);
    const int spsLength = (par->extradata[6] << 8) | par->extradata[7];
    // The SPS would run past the end of the record.
    EXPECT_GT(8 + spsLength, par->extradata_size);
    // Gives -1 when the decoder does not open and 0 when it opens but no picture comes out; both
    // count as not decoding.
    EXPECT_LE(DecodedPictures(single / "badavcc.mp4"), 0);
    EXPECT_GT(DecodedPictures(single / "normal.mp4"), 0);

    // Every text sample claims a million bytes at the first sample's offset, in a file that
    // holds far fewer; the pictures still decode.
    InputContextPtr huge = Open(single / "hugetext.mp4");
    ASSERT_TRUE(huge);
    // The stream info pass must succeed despite the damaged text track.
    ASSERT_GE(avformat_find_stream_info(huge.get(), nullptr), 0);
    const int t = av_find_best_stream(huge.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    ASSERT_GE(t, 0);
    AVStream* text = huge->streams[t];
    // The text stream's sample index, as libavformat built it from the sample tables.
    const int entries = avformat_index_get_entries_count(text);
    EXPECT_GE(entries, 10);
    const AVIndexEntry* first = avformat_index_get_entry(text, 0);
    ASSERT_TRUE(first);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(text, i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size, 1000000);
        EXPECT_EQ(entry->pos, first->pos);
    }
    // Each sample claims a million bytes, in a file smaller than one such sample.
    EXPECT_LT(fs::file_size(single / "hugetext.mp4"), 1000000u);
    EXPECT_GT(DecodedPictures(single / "hugetext.mp4"), 0);

    // The tiny16 recording whose video track claims 85,000,000 samples of one size, in a file
    // of the same few kilobytes: its tables are patched in place. (Not opened here: FFmpeg
    // would index every sample.)
    const std::string table = ReadFile(single / "hugetable.mp4");
    // The file is the same size as tiny16.mp4: the damage changes table values only and adds no
    // bytes.
    EXPECT_EQ(table.size(), fs::file_size(single / "tiny16.mp4"));
    const size_t stsz = table.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    // Big-endian 32-bit read within the file.
    const auto be32 = [&table](size_t at) {
        return uint32_t(uint8_t(table[at])) << 24 | uint32_t(uint8_t(table[at + 1])) << 16 |
               uint32_t(uint8_t(table[at + 2])) << 8 | uint32_t(uint8_t(table[at + 3]));
    };
    // After the 4-byte type come 4 bytes of version and flags, then stsz's common sample size at
    // +8 and its sample count at +12.
    EXPECT_NE(be32(stsz + 8), 0u) << "one size for every sample";
    EXPECT_EQ(be32(stsz + 12), 85000000u);
    const size_t stsc = table.find("stsc");
    ASSERT_NE(stsc, std::string::npos);
    // In stsc the entry count is at +8, and the first entry's first chunk is at +12 and its
    // samples per chunk at +16.
    EXPECT_EQ(be32(stsc + 8), 1u) << "one run of chunks";
    EXPECT_EQ(be32(stsc + 16), 85000000u) << "all in one chunk";
}

TEST(MkcardSingle, SameArgumentsWriteTheSameBytes)
{
    // Two folders, so the two runs write to different paths and the comparison also shows that the
    // output does not depend on its path.
    testsupport::TempFolder first("mkcard_test"), second("mkcard_test");
    for (const char* kind : {"pair", "normal", "bframes", "mp3", "mpeg4", "pcm_s16be", "badavcc"}) {
        SCOPED_TRACE(kind);
        for (const testsupport::TempFolder* dir : {&first, &second}) {
            const RunResult r = RunMkcard({"single", kind, (dir->Path() / kind).string(), "--size",
                                           "64x36", "--seconds", "1.2", "--fps", "10"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const fs::path a = first.Path() / kind, b = second.Path() / kind;
        // A kind that writes a folder must write exactly two files there, each equal to its
        // namesake from the other run.
        if (fs::is_directory(a)) {
            for (const auto& e : fs::directory_iterator(a))
                EXPECT_EQ(ReadFile(e.path()), ReadFile(b / e.path().filename())) << e.path();
            EXPECT_EQ(std::distance(fs::directory_iterator(a), {}), 2);
        } else {
            const std::string bytes = ReadFile(a);
            // An empty file would compare equal trivially, so some bytes are required.
            EXPECT_GT(bytes.size(), 0u);
            EXPECT_EQ(bytes, ReadFile(b));
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MkcardCard, LayoutHasEveryFolderWithPairsAndOrphans)
{
    const fs::path card = Fixtures() / "card";
    for (const char* folder : {"cont_rec", "evt_rec", "manual_rec", "motion_rec",
                               "motion_timelapse_rec", "parking_rec", "DUALSAVE"})
        EXPECT_TRUE(fs::is_directory(card / folder)) << folder;

    std::map<std::string, std::set<char>> moments;  // folder/time -> channels
    std::set<std::string> names;
    int rearsWithSound = 0, rearsWithout = 0;
    for (const fs::path& file : RecordingsUnder(card)) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const auto parsed = ParseName(name);
        ASSERT_TRUE(parsed);
        // A name may appear only once on the whole card.
        EXPECT_TRUE(names.insert(name).second)
            << "two recordings of one moment in different folders";
        // The key drops the 6-character "_F.mp4" or "_R.mp4" ending, so the front and rear of one
        // moment in one folder share it.
        moments[file.parent_path().filename().string() + "/" + name.substr(0, name.size() - 6)]
            .insert(parsed->channel);
        const auto rec = Read(file);
        ASSERT_TRUE(rec);
        ASSERT_GE(rec->StreamOf(AVMEDIA_TYPE_VIDEO), 0);
        EXPECT_EQ(rec->streams[rec->StreamOf(AVMEDIA_TYPE_VIDEO)].codec, AV_CODEC_ID_H264);
        EXPECT_GE(rec->StreamOf(AVMEDIA_TYPE_SUBTITLE), 0);
        const int a = rec->StreamOf(AVMEDIA_TYPE_AUDIO);
        if (a >= 0) {
            EXPECT_EQ(rec->streams[a].codec, AV_CODEC_ID_AAC);
            EXPECT_EQ(rec->streams[a].channels, 2);
            EXPECT_TRUE(rec->streams[a].sampleRate == 44100 || rec->streams[a].sampleRate == 48000);
        }
        // Every front must have sound, while rears are counted both ways and both kinds must
        // occur.
        if (parsed->channel == 'F')
            EXPECT_GE(a, 0) << "every front records sound";
        else
            ++(a >= 0 ? rearsWithSound : rearsWithout);
    }
    int pairs = 0, frontOnly = 0, rearOnly = 0;
    for (const auto& [moment, channels] : moments) {
        // A moment with both channels is a pair; otherwise it counts as front-only or rear-only.
        if (channels.size() == 2)
            ++pairs;
        else
            ++(channels.count('F') ? frontOnly : rearOnly);
    }
    EXPECT_GE(pairs, 7);
    EXPECT_GE(frontOnly, 1);
    EXPECT_GE(rearOnly, 1);
    EXPECT_GE(rearsWithSound, 1);
    EXPECT_GE(rearsWithout, 1);
}

TEST(MkcardCard, DeviceRecordAndSettingsProgram)
{
    const fs::path card = Fixtures() / "card";
    const std::string record = ReadFile(card / "setting" / "setup.cfg");
    // The record has a fixed size of 764 bytes, and the text and integer fields below are read at
    // fixed offsets.
    ASSERT_EQ(record.size(), 764u);
    // The model name field: 32 bytes at offset 8, zero-terminated.
    EXPECT_EQ(RecordText(record, 8, 32), "Q914");
    EXPECT_FALSE(RecordText(record, 40, 184).empty());
    EXPECT_FALSE(RecordText(record, 356, 104).empty());
    // The integer at 460 is 0 on this card; OptionsShapeTheCard sets it through --local-id.
    EXPECT_EQ(RecordInt(record, 460), 0);
    EXPECT_FALSE(fs::exists(card / "setting" / "blackbox.cfg"));

    // The settings program is where the record says, relative to the card root, and runs.
    const std::string program = RecordText(record, 228, 128);
    const auto path = ResolveOnCard(card, program);
    ASSERT_TRUE(path) << program;
    // Run without arguments, the program must exit with 0 and print something.
    const RunResult r = RunProgram(*path, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());

    // Only the older settings file, and its program at the fixed path.
    const fs::path old = Fixtures() / "card-blackbox";
    // card-blackbox has no setup.cfg, in any case and with either separator.
    EXPECT_FALSE(ResolveOnCard(old, "setting/setup.cfg"));
    const auto ini = ResolveOnCard(old, "SETTING\\blackbox.cfg");
    ASSERT_TRUE(ini);
    // The file uses CRLF line ends, so splitting on '\n' leaves '\r' at the end of each line.
    const std::vector<std::string> lines = Split(ReadFile(*ini), '\n');
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[blackbox]\r");
    // A version of 1 to 9 characters, none of them '\r'.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("version=[^\r]{1,9}\r"))) << lines[1];
    EXPECT_EQ(lines[2], "model=Q914\r");
    const auto oldProgram = ResolveOnCard(old, "SETTING\\R208_Setting.exe");
    ASSERT_TRUE(oldProgram);
    EXPECT_EQ(RunProgram(*oldProgram, {}).status, 0);
    EXPECT_FALSE(RecordingsUnder(old / "cont_rec").empty());
}

// A card of tiny recordings (0.5 s of 32x18 at 4 frames a second) with further options.
RunResult WriteSmallCard(const fs::path& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> args{"card",      dir.string(), "--size", "32x18",
                                  "--seconds", "0.5",        "--fps",  "4"};
    args.insert(args.end(), options.begin(), options.end());
    return RunMkcard(args);
}

// The card options reach the device record and the layout.
TEST(MkcardCard, OptionsShapeTheCard)
{
    struct Case {
        std::vector<std::string> options;
        std::string model;
        int32_t localId;
        bool dualSave, setupCfg, blackboxCfg;
    };
    // Rows without --model or --local-id show the values left in the record otherwise: the default
    // model name and a local id of 0.
    const Case cases[] = {
        {{"--model", "Q914 (A)", "--local-id", "45"}, "Q914 (A)", 45, false, true, false},
        {{"--blackbox-cfg", "--local-id", "-7"}, "Q914", -7, true, true, true},
        {{"--model", "Q800", "--no-setup-cfg", "--blackbox-cfg"}, "Q800", 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        testsupport::TempFolder dir("mkcard_test");
        // Each row writes a fresh card into a folder of its own.
        const RunResult r = WriteSmallCard(dir.Path(), c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::exists(dir.Path() / "DUALSAVE"), c.dualSave);
        EXPECT_EQ(fs::exists(dir.Path() / "setting" / "setup.cfg"), c.setupCfg);
        EXPECT_EQ(fs::exists(dir.Path() / "setting" / "blackbox.cfg"), c.blackboxCfg);
        if (c.setupCfg) {
            const std::string record = ReadFile(dir.Path() / "setting" / "setup.cfg");
            ASSERT_EQ(record.size(), 764u);
            EXPECT_EQ(RecordText(record, 8, 32), c.model);
            EXPECT_EQ(RecordInt(record, 460), c.localId);
        }
        // blackbox.cfg must hold the model line with a CRLF ending.
        if (c.blackboxCfg)
            EXPECT_NE(
                ReadFile(dir.Path() / "setting" / "blackbox.cfg").find("model=" + c.model + "\r\n"),
                std::string::npos);
        const auto rec = Read(dir.Path() / "cont_rec" / "REC_2026_05_14_08_30_00_F.mp4");
        ASSERT_TRUE(rec);
        const int v = rec->StreamOf(AVMEDIA_TYPE_VIDEO);
        ASSERT_GE(v, 0);
        // The size and frame rate options reach the recordings as well.
        EXPECT_EQ(rec->streams[v].width, 32);
        EXPECT_EQ(rec->streams[v].height, 18);
        EXPECT_EQ(rec->PacketsOf(v).size(), 2u) << "0.5 s at 4 frames per second";
    }
}

// A large card: the continuous folder alone, N moments a minute apart, the first moment's
// recordings encoded and every later one linked to them, with the usual settings files.
TEST(MkcardCard, MomentsWriteALargeCardOfLinks)
{
    struct Case {
        std::vector<std::string> options;
        bool rears;
    };
    const Case cases[] = {{{"--moments", "70", "--front-only"}, false},
                          {{"--moments", "70"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rears ? "pairs" : "fronts");
        testsupport::TempFolder dir("mkcard_test");
        const RunResult r = WriteSmallCard(dir.Path(), c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> top;
        for (const auto& e : fs::directory_iterator(dir.Path()))
            top.insert(e.path().filename().string());
        // Only the continuous folder and the settings folder may appear at the top.
        EXPECT_EQ(top, (std::set<std::string>{"cont_rec", "setting"}));
        EXPECT_TRUE(fs::exists(dir.Path() / "setting" / "setup.cfg"));

        const std::vector<fs::path> files = RecordingsUnder(dir.Path());
        // 70 moments, doubled when rears are written.
        ASSERT_EQ(files.size(), c.rears ? 140u : 70u);
        std::map<char, std::set<int64_t>> starts;  // channel -> start times
        for (const fs::path& file : files) {
            const auto name = ParseName(file.filename().string());
            ASSERT_TRUE(name) << file;
            starts[name->channel].insert(ToEpoch(name->year, name->month, name->day, name->hour,
                                                 name->minute, name->second));
            // The first moment's file of the same channel.
            const fs::path first = file.parent_path() / (std::string("REC_2026_05_14_08_30_00_") +
                                                         name->channel + ".mp4");
            // fs::equivalent compares the files on disk, so a link to that file passes, as does
            // the file itself.
            EXPECT_TRUE(fs::equivalent(file, first)) << file << " is no link to the first moment";
        }
        ASSERT_EQ(starts['F'].size(), 70u);
        EXPECT_EQ(*starts['F'].begin(), ToEpoch(2026, 5, 14, 8, 30, 0));
        // 70 moments leave 69 gaps of 60 s between the first and the last.
        EXPECT_EQ(*starts['F'].rbegin() - *starts['F'].begin(), 69 * 60) << "a minute apart";
        if (c.rears)
            EXPECT_EQ(starts['R'], starts['F']);
        // Every file shares the first moment's content, so reading one shows that all of them read
        // as recordings.
        const auto rec = Read(files.front());
        ASSERT_TRUE(rec);
        EXPECT_GE(rec->StreamOf(AVMEDIA_TYPE_VIDEO), 0);
        EXPECT_GE(rec->StreamOf(AVMEDIA_TYPE_SUBTITLE), 0);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MkcardCommandLine, BadArgumentsFailWithAMessageAndWriteNothing)
{
    testsupport::TempFolder dir("mkcard_test");
    const std::string out = (dir.Path() / "out").string();
    // Each row is invalid in one way: a missing or unknown command, kind or argument, a malformed
    // or out-of-range value, or an option that does not fit the command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bake", out},
        {"card"},
        {"card", out, "--size", "0x0"},
        {"card", out, "--size", "33x32"},
        {"card", out, "--size", "320"},
        {"card", out, "--size", "320x180x2"},
        {"card", out, "--fps", "0"},
        {"card", out, "--fps", "ten"},
        {"card", out, "--seconds", "-1"},
        {"card", out, "--seconds", "nan"},
        {"card", out, "--seconds"},
        {"card", out, "--local-id", "4294967296"},
        {"card", out, "--model", ""},
        {"card", out, "--model", "a model name far longer than thirty-one bytes"},
        {"card", out, "--bogus"},
        {"card", out, "extra"},
        {"card", out, "--front-only"},
        {"card", out, "--moments", "0"},
        {"card", out, "--moments", "many"},
        {"single", "nosuchkind", out},
        {"single", "normal"},
        {"single", "normal", out, "--model", "Q914"},
        {"fixtures"},
        {"info", (dir.Path() / "missing").string()},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        SCOPED_TRACE("mkcard" + shown);
        const RunResult r = RunMkcard(args);
        EXPECT_NE(r.status, 0);
        // -1 means the program ended by a signal instead of reporting the error.
        EXPECT_NE(r.status, -1) << "crashed";
        // Errors go to standard error, prefixed with "mkcard: ".
        EXPECT_TRUE(StartsWith(r.err, "mkcard: ")) << r.err;
        // The same out path serves every row, so a row that wrote it would make every later row
        // fail as well.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(MkcardCommandLine, FixturesRefuseToReplaceAFolderTheyDidNotWrite)
{
    testsupport::TempFolder dir("mkcard_test");
    const fs::path target = dir.Path() / "mine";
    fs::create_directories(target);
    // A folder holding a file that mkcard did not write.
    std::ofstream(target / "keep.txt") << "precious";
    const RunResult r = RunMkcard({"fixtures", target.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(target / "keep.txt"), "precious");
    // Still one entry: mkcard neither removed nor added anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), {}), 1);
}

// `info` lists every recording with the telemetry count a reader finds, and reports the
// unreadable ones without stopping.
TEST(MkcardInfo, ListsEachRecordingWithItsTelemetryLines)
{
    const RunResult card = RunMkcard({"info", (Fixtures() / "card").string()});
    ASSERT_EQ(card.status, 0) << card.err;
    const std::vector<fs::path> files = RecordingsUnder(Fixtures() / "card");
    for (const fs::path& file : files) {
        const std::string shown = fs::relative(file, Fixtures() / "card").generic_string();
        SCOPED_TRACE(shown);
        // Each recording appears under its card-relative path with '/' separators, followed by a
        // newline. Its block runs to the next blank line, or to the end of the output when none
        // follows.
        const size_t at = card.out.find(shown + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string block = card.out.substr(at, card.out.find("\n\n", at) - at);
        const auto rec = Read(file);
        ASSERT_TRUE(rec);
        const size_t lines = rec->Lines().size();
        // The count that info reports must equal the number of text packets libavformat reads.
        EXPECT_NE(block.find(", " + std::to_string(lines) + " telemetry lines"), std::string::npos)
            << block;
        EXPECT_NE(block.find("h264, 320x180"), std::string::npos) << block;
    }
    EXPECT_NE(card.out.find(std::to_string(files.size()) + " recordings"), std::string::npos);

    const RunResult single = RunMkcard({"info", (Fixtures() / "single").string()});
    // Exit status 1 marks unreadable files, and the listing goes on past them, as the later names
    // show.
    EXPECT_EQ(single.status, 1);
    EXPECT_NE(single.out.find("truncated.mp4\n  "), std::string::npos);
    EXPECT_NE(single.out.find("empty.mp4\n  cannot open"), std::string::npos);
    // The huge table is refused before FFmpeg would index it, as the viewer refuses it.
    const size_t huge = single.out.find("hugetable.mp4\n  ");
    ASSERT_NE(huge, std::string::npos) << single.out;
    EXPECT_NE(single.out.substr(huge, single.out.find("\n\n", huge) - huge)
                  .find("cannot open: its sample tables claim more samples"),
              std::string::npos)
        << single.out;
    // The summary counts three unreadable files.
    EXPECT_NE(single.out.find("3 unreadable"), std::string::npos) << single.out;
    // A .mov recording is listed as well, though RecordingsUnder looks only at .mp4 files.
    EXPECT_NE(single.out.find("pcm_s16le.mov\n"), std::string::npos);
}

}  // namespace
