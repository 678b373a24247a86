/*
 * Builds a whole AVI recording in memory, then writes it in one go. AviSession::Build opens one
 * libx264 encoder per video stream and walks the telemetry lines in time order. For each line it
 * appends a sound block, the telemetry chunk and the pictures due before the next line to
 * m_chunks; encoded packets reach m_chunks through Drain. Assemble turns the collected chunks into
 * the hdrl list, the movi list and an idx1 index, applying the chosen AviDamage at the field it
 * changes. AviWriter::Write checks the spec, runs one session and moves the bytes into place
 * through a .partial file.
 */
#include "AviWriter.h"

#include "FFmpegCheck.h"
#include "Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace fs = std::filesystem;

namespace mkcard {

namespace {

// kKeyFrame goes in each index entry's flags and kHasIndex in the main header's flags, so their
// equal values never share a field.
constexpr uint32_t kKeyFrame = 0x10;      // AVIIF_KEYFRAME
constexpr uint32_t kHasIndex = 0x10;      // AVIF_HASINDEX
constexpr uint32_t kInterleaved = 0x100;  // AVIF_ISINTERLEAVED
// Zero bytes in the optional JUNK chunk; with its 8-byte header it moves the movi list 508 bytes
// further into the file.
constexpr size_t kJunkBytes = 500;

// Appends the low 16 bits of v, low byte first; any higher bits are dropped.
void PutLe16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void PutLe32(std::string& s, uint32_t v)
{
    PutLe16(s, v & 0xFFFF);
    PutLe16(s, v >> 16);
}
// Overwrites four bytes in place, little-endian, for a field that is set after its chunk is built;
// at + 3 must lie inside s.
void SetLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A chunk: id, size, data and the pad byte that keeps chunks on even positions.
std::string Chunk(const char* id, const std::string& data)
{
    // The id is read as exactly four bytes. The size field counts the data but not the pad byte: 5
    // data bytes give a size of 5 and a 14-byte chunk.
    std::string c(id, 4);
    PutLe32(c, static_cast<uint32_t>(data.size()));
    c += data;
    if (data.size() % 2)
        c += '\0';
    return c;
}

std::string List(const char* type, const std::string& body)
{
    // The size counts the four-byte type code as well as the body, so an empty body gives 4; no
    // pad is added, so the list stays even only when its body is even.
    std::string l = "LIST";
    PutLe32(l, static_cast<uint32_t>(body.size() + 4));
    l.append(type, 4);
    l += body;
    return l;
}

// The stream header fields that differ between streams. handler must hold exactly four bytes
// because Strh appends it unchecked; width and height become the right and bottom of the frame
// rectangle.
struct StreamHeader {
    const char* type;
    std::string handler;  // 4 bytes
    uint32_t scale, rate, length, bufferSize, sampleSize;
    uint16_t width, height;
};

// Lays down the 56-byte stream header in its fixed field order. For each stream, rate divided by
// scale gives the stream's units a second.
std::string Strh(const StreamHeader& h)
{
    std::string d(h.type, 4);
    d += h.handler;
    PutLe32(d, 0);  // flags
    PutLe16(d, 0);  // priority
    PutLe16(d, 0);  // language
    PutLe32(d, 0);  // initial frames
    PutLe32(d, h.scale);
    PutLe32(d, h.rate);
    PutLe32(d, 0);  // start
    PutLe32(d, h.length);
    PutLe32(d, h.bufferSize);
    PutLe32(d, 0xFFFFFFFFu);  // quality: the default
    PutLe32(d, h.sampleSize);
    PutLe16(d, 0);  // frame rectangle
    PutLe16(d, 0);
    PutLe16(d, h.width);
    PutLe16(d, h.height);
    return Chunk("strh", d);
}

// One chunk of the movi list, with what its index entry needs.
struct MoviChunk {
    std::string id;
    std::string data;
    // Becomes the key-frame flag of this chunk's index entry.
    bool key;
    // Marks text chunks, so that IndexPastEnd counts only those.
    bool telemetry;
    size_t position = 0;  // of its header within the movi list's body
};

// Holds one recording's build: the encoders, the chunks in file order and the largest video
// packet. Build appends to m_chunks and m_largestFrame without clearing them, so each session
// serves one Build.
class AviSession {
public:
    // Keeps references to spec and options, so both must outlive the session; Write creates the
    // session and drops it within one call.
    AviSession(const RecordingSpec& spec, const AviOptions& options)
        : m_spec(spec), m_options(options)
    {
    }

    std::string Build()
    {
        const int frames = m_spec.video != VideoCodec::None ? m_spec.FrameCount() : 0;
        if (frames == 0)
            throw std::invalid_argument("an AVI recording needs video");
        const double length = m_spec.LengthSeconds();
        const bool sound = m_spec.audio != AudioCodec::None;
        const bool rear = m_options.rearVideo;
        // Streams: the front video, the rear video when there is one, sound, telemetry.
        const int soundStream = rear ? 2 : 1;
        // Ids follow the stream order that Assemble declares. With a rear stream and sound they
        // are 02wb and 03tx; without rear video or sound the telemetry takes 01tx.
        const std::string soundId = "0" + std::to_string(soundStream) + "wb";
        const std::string textId = "0" + std::to_string(soundStream + (sound ? 1 : 0)) + "tx";

        // m_front must still be empty while the front encoder opens, because OpenEncoder picks
        // 00dc only then. Once m_front is assigned, the rear call picks 01dc.
        m_front = OpenEncoder();
        if (rear)
            m_rear = OpenEncoder();
        // The plan's length is taken from the spec, so the telemetry covers the recording exactly.
        TelemetryPlan plan = m_spec.telemetry;
        plan.lengthSeconds = length;
        std::vector<AviTelemetryChunk> telemetry = AviTelemetryChunks(
            plan, m_options.style, m_options.damage == AviDamage::CraftedCoordinates);
        // Needs at least ten text lines, so that indices 1 to 9 exist. Each of those lines is
        // replaced by kTextChunkData + line bytes, padded with 'x' and holding no zero byte.
        if (m_options.damage == AviDamage::OversizedTextChunks) {
            if (m_options.style == AviTelemetryStyle::Samples || telemetry.size() < 10)
                throw std::invalid_argument("oversized text chunks need text telemetry of 1 s");
            for (int line = 1; line <= 9; ++line) {
                const size_t size = kTextChunkData + static_cast<size_t>(line);
                std::string text = "gsensor," + std::to_string(size) + "," + std::to_string(line) +
                                   ",-" + std::to_string(line) + ",";
                text.resize(size, 'x');
                telemetry[static_cast<size_t>(line)].payload = text;
            }
        }

        // Sound in tenth-second blocks, one per telemetry line, so all three streams step
        // together: at each step the sound block, the telemetry chunk, then the pictures that
        // start before the next step.
        const int rate = m_spec.sampleRate;
        // Block bounds come from cumulative rounded sample positions, so rounding never drifts and
        // the blocks add up to totalSamples exactly.
        const int64_t totalSamples = sound ? std::llround(length * rate) : 0;
        Tone tone(440.0, rate, totalSamples);
        int64_t samplesDone = 0;
        int framesDone = 0;
        for (size_t j = 0; j < telemetry.size(); ++j) {
            if (sound) {
                // Block j ends at round((j + 1) * rate / kLinesPerSecond), capped at the total,
                // and the last block takes whatever is left. At 16 kHz and tenth-second lines,
                // block 0 holds 1600 samples.
                const bool last = j + 1 == telemetry.size();
                const int64_t end =
                    last ? totalSamples
                         : std::min<int64_t>(totalSamples,
                                             std::llround(double(j + 1) * rate / kLinesPerSecond));
                // Skips empty blocks, for example when the recording ends before a line's nominal
                // time.
                if (end > samplesDone) {
                    m_chunks.push_back(
                        {soundId, Pcm(tone, static_cast<int>(end - samplesDone)), true, false});
                    samplesDone = end;
                }
            }
            // Telemetry, sound and undeclared chunks are all marked as key; only video entries
            // take their flag from the encoder.
            m_chunks.push_back({textId, telemetry[j].payload, true, true});
            if (m_options.damage == AviDamage::UndeclaredStream)
                m_chunks.push_back({kUndeclaredId, std::string(64, char(0xA5)), true, false});
            const double next = double(j + 1) / kLinesPerSecond;
            while (framesDone < frames &&
                   (double(framesDone) / m_spec.fps < next || j + 1 == telemetry.size())) {
                EncodeFrame(m_front, m_spec.channel, framesDone);
                if (rear)
                    EncodeFrame(m_rear, Channel::Rear, framesDone);
                ++framesDone;
            }
        }
        // Flushing drains any packets the encoder still holds, so they come after all telemetry
        // and sound chunks.
        Flush(m_front);
        if (rear)
            Flush(m_rear);
        return Assemble(frames, sound, static_cast<uint32_t>(totalSamples),
                        static_cast<uint32_t>(telemetry.size()));
    }

private:
    // One video stream: its encoder, the picture it encodes from and its chunk id.
    struct VideoStream {
        platform::ffmpeg::CodecContextPtr encoder;
        platform::ffmpeg::FramePtr picture;
        std::string id;
    };

    VideoStream OpenEncoder()
    {
        VideoStream stream;
        // The first stream opened gets 00dc and a second one gets 01dc, chosen by whether m_front
        // already holds an encoder.
        stream.id = m_front.encoder ? "01dc" : "00dc";
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            throw std::runtime_error("video encoder libx264 is not available");
        stream.encoder.reset(avcodec_alloc_context3(codec));
        if (!stream.encoder)
            throw std::bad_alloc();
        AVCodecContext* c = stream.encoder.get();
        c->width = m_spec.width;
        c->height = m_spec.height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, m_spec.fps};
        c->framerate = AVRational{m_spec.fps, 1};
        // Gives a key frame at least once a second. With no B-frames, packets come out in display
        // order; one thread and the bit-exact flag keep the output the same from run to run.
        c->gop_size = m_spec.fps;
        c->max_b_frames = 0;
        c->thread_count = 1;
        c->flags |= AV_CODEC_FLAG_BITEXACT;  // no global header: SPS and PPS in the stream
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", "ultrafast", 0);
        // With a target rate, peaks may reach 1.5 times that rate and the buffer holds one second
        // of bits: 2000 kbit/s gives a 3,000,000 maximum and a 2,000,000-bit buffer. Without a
        // target rate, CRF 26 decides the size.
        if (m_spec.videoKbps > 0) {
            c->bit_rate = int64_t(m_spec.videoKbps) * 1000;
            c->rc_max_rate = c->bit_rate * 3 / 2;
            c->rc_buffer_size = static_cast<int>(c->bit_rate);
        } else {
            av_dict_set(&options, "crf", "26", 0);
        }
        // The options dictionary is freed before the result is checked, so it is released whether
        // or not the encoder opened.
        const int rc = avcodec_open2(c, codec, &options);
        av_dict_free(&options);
        AvCheck(rc, "opening the libx264 encoder");
        stream.picture.reset(av_frame_alloc());
        if (!stream.picture)
            throw std::bad_alloc();
        AVFrame* picture = stream.picture.get();
        picture->format = c->pix_fmt;
        picture->width = c->width;
        picture->height = c->height;
        // The picture is allocated once and reused for every frame of this stream.
        AvCheck(av_frame_get_buffer(picture, 0), "allocating a picture");
        return stream;
    }

    void EncodeFrame(VideoStream& stream, Channel channel, int index)
    {
        AVFrame* picture = stream.picture.get();
        // The encoder may still hold a reference to the previous picture's buffer, so the frame is
        // made writable before painting, which may give it a new buffer.
        AvCheck(av_frame_make_writable(picture), "preparing a picture");
        PaintFrame(picture, channel, index, m_spec.fps, m_spec.videoKbps > 0);
        // pts counts frames in the 1/fps time base.
        picture->pts = index;
        AvCheck(avcodec_send_frame(stream.encoder.get(), picture), "encoding a picture");
        Drain(stream);
    }

    void Flush(VideoStream& stream)
    {
        // A null frame puts the encoder into draining mode; it accepts no more frames after that.
        AvCheck(avcodec_send_frame(stream.encoder.get(), nullptr), "finishing the encoder");
        Drain(stream);
    }

    void Drain(VideoStream& stream)
    {
        // Pulls every packet the encoder has ready: EAGAIN means it needs more input, and EOF
        // means a flush is complete. Each packet becomes a chunk at the current end of the movi
        // order, and the largest packet size feeds the header's buffer and rate fields.
        platform::ffmpeg::PacketPtr pkt(av_packet_alloc());
        if (!pkt)
            throw std::bad_alloc();
        for (;;) {
            const int rc = avcodec_receive_packet(stream.encoder.get(), pkt.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            AvCheck(rc, "encoding");
            m_chunks.push_back({stream.id,
                                std::string(reinterpret_cast<const char*>(pkt->data),
                                            static_cast<size_t>(pkt->size)),
                                (pkt->flags & AV_PKT_FLAG_KEY) != 0, false});
            m_largestFrame = std::max(m_largestFrame, static_cast<uint32_t>(pkt->size));
            // Unreferencing lets the same packet be reused for the next receive.
            av_packet_unref(pkt.get());
        }
    }

    // count stereo samples of the tone, 16-bit little-endian, interleaved.
    std::string Pcm(Tone& tone, int count)
    {
        // The frame is packed 16-bit stereo, so data[0] holds the interleaved samples and count *
        // 4 bytes is the whole block; 1600 samples give 6400 bytes.
        platform::ffmpeg::FramePtr frame(av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = m_spec.sampleRate;
        frame->nb_samples = count;
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AvCheck(av_channel_layout_copy(&frame->ch_layout, &stereo), "setting the channel layout");
        AvCheck(av_frame_get_buffer(frame.get(), 0), "allocating sound");
        tone.Fill(frame.get());
        return std::string(reinterpret_cast<const char*>(frame->data[0]),
                           static_cast<size_t>(count) * 4);
    }

    std::string Assemble(int frames, bool sound, uint32_t samples, uint32_t telemetryChunks)
    {
        const uint16_t w = static_cast<uint16_t>(m_spec.width);
        const uint16_t h = static_cast<uint16_t>(m_spec.height);
        // Front video and telemetry are always present; sound and rear video add one stream each.
        const uint32_t streams = (sound ? 3 : 2) + (m_options.rearVideo ? 1 : 0);

        std::string avih;
        // Main header fields in order: microseconds per frame (66666 at 15 fps), maximum bytes a
        // second, padding granularity, flags, total frames, initial frames, streams, suggested
        // buffer, width and height, then 16 reserved bytes, 56 bytes in all.
        PutLe32(avih, static_cast<uint32_t>(1000000 / m_spec.fps));
        PutLe32(avih, m_largestFrame * static_cast<uint32_t>(m_spec.fps));
        PutLe32(avih, 0);
        PutLe32(avih, kHasIndex | kInterleaved);
        PutLe32(avih, static_cast<uint32_t>(frames));
        PutLe32(avih, 0);
        PutLe32(avih, streams);
        PutLe32(avih, m_largestFrame);
        PutLe32(avih, w);
        PutLe32(avih, h);
        avih.append(16, '\0');

        const std::string handler =
            m_options.damage == AviDamage::LowerCaseHandler ? "h264" : "H264";
        std::string bih;
        // A 40-byte bitmap info header: size, width, height, one plane, 24 bits, the handler as
        // compression and an image size of w * h * 3 (172800 at 320x180), followed by four zero
        // fields.
        PutLe32(bih, 40);
        PutLe32(bih, w);
        PutLe32(bih, h);
        PutLe16(bih, 1);
        PutLe16(bih, 24);
        bih += handler;
        PutLe32(bih, uint32_t(w) * h * 3);
        bih.append(16, '\0');
        std::string hdrl = Chunk("avih", avih);
        const std::string videoList =
            List("strl", Strh({"vids", handler, 1, static_cast<uint32_t>(m_spec.fps),
                               static_cast<uint32_t>(frames), m_largestFrame, 0, w, h}) +
                             Chunk("strf", bih));
        hdrl += videoList;
        // The rear stream reuses the front stream's list, so both declare the same frame count,
        // size and handler.
        if (m_options.rearVideo)
            hdrl += videoList;
        if (sound) {
            std::string wave;
            // Wave format: PCM, 2 channels, the sample rate, rate * 4 bytes a second, 4-byte
            // blocks, 16 bits and no extra bytes.
            PutLe16(wave, 1);  // PCM
            PutLe16(wave, 2);
            PutLe32(wave, static_cast<uint32_t>(m_spec.sampleRate));
            PutLe32(wave, static_cast<uint32_t>(m_spec.sampleRate) * 4);
            PutLe16(wave, 4);
            PutLe16(wave, 16);
            PutLe16(wave, 0);
            // The suggested sound buffer is one line's worth of bytes plus 4: 16000 * 4 / 10 + 4 =
            // 6404 at tenth-second lines.
            const bool hugeScale = m_options.damage == AviDamage::HugeAudioScale;
            hdrl += List(
                "strl", Strh({"auds", std::string(4, '\0'), hugeScale ? 0xFFFFFFFFu : 1,
                              hugeScale ? 1 : static_cast<uint32_t>(m_spec.sampleRate), samples,
                              static_cast<uint32_t>(m_spec.sampleRate) * 4 / kLinesPerSecond + 4, 4,
                              0, 0}) +
                            Chunk("strf", wave));
        }
        // Telemetry runs at kLinesPerSecond chunks a second, with a 128-byte suggested buffer and
        // no strf.
        hdrl += List("strl", Strh({"txts", std::string(4, '\0'), 1, kLinesPerSecond,
                                   telemetryChunks, 128, 0, 0, 0}));
        const std::string header = List("hdrl", hdrl);

        std::string movi;
        for (MoviChunk& c : m_chunks) {
            // The offset of the chunk's header within the movi body, which starts after the "movi"
            // type code.
            c.position = movi.size();
            movi += Chunk(c.id.c_str(), c.data);
        }
        const std::string junk = m_options.junk ? Chunk("JUNK", std::string(kJunkBytes, '\0')) : "";
        // Where the "movi" type code lies in the file.
        const size_t moviType = 12 + header.size() + junk.size() + 8;

        std::string index;
        size_t telemetrySeen = 0;
        for (const MoviChunk& c : m_chunks) {
            // The standard offset counts from the "movi" type code, whose four bytes come before
            // the body, hence position + 4. The sample style gives the file offset instead:
            // moviType is 12 bytes for RIFF, its size and "AVI ", plus the header and junk, plus 8
            // for the movi LIST and its size.
            uint32_t offset = static_cast<uint32_t>(c.position + 4);  // from the type code
            if (m_options.style == AviTelemetryStyle::Samples)
                offset = static_cast<uint32_t>(moviType + 4 + c.position);
            // Only telemetry entries are counted, so the 7th, 14th and every later 7th text entry
            // points past the end, while all other entries stay true.
            if (c.telemetry && m_options.damage == AviDamage::IndexPastEnd &&
                ++telemetrySeen % 7 == 0)
                offset = kPastEndOffset;
            index += c.id;
            PutLe32(index, c.key ? kKeyFrame : 0);
            PutLe32(index, offset);
            PutLe32(index, static_cast<uint32_t>(c.data.size()));
        }
        // Telemetry entries are found by "tx" at characters 2 and 3 of each 16-byte entry. Copies
        // cycle through them in order, counting from those already present, until the index names
        // kFloodTextEntries of them.
        if (m_options.damage == AviDamage::IndexFlood) {
            std::vector<std::string> telemetryEntries;
            for (size_t at = 0; at < index.size(); at += 16) {
                if (index.compare(at + 2, 2, "tx") == 0)
                    telemetryEntries.push_back(index.substr(at, 16));
            }
            index.reserve(size_t(kFloodTextEntries) * 16 + index.size());
            for (size_t n = telemetryEntries.size(); n < kFloodTextEntries; ++n)
                index += telemetryEntries[n % telemetryEntries.size()];
        }
        std::string idx1 = Chunk("idx1", index);
        // Only the size field at bytes 4 to 7 of the built chunk changes; the entries stay whole.
        if (m_options.damage == AviDamage::HugeIndexSize)
            SetLe32(idx1, 4, 0xFFFFFFF0u);

        std::string body = "AVI " + header + junk + List("movi", movi) + idx1;
        std::string file = "RIFF";
        // The RIFF size counts everything after its own field, "AVI " included.
        PutLe32(file, static_cast<uint32_t>(body.size()));
        file += body;
        if (m_options.damage == AviDamage::CutIndex) {
            const size_t indexStart = file.size() - idx1.size();
            // Keeps idx1's 8-byte header, half the entries and 5 bytes of the next entry, while
            // every size field still describes the full file. With 100 entries, 813 bytes of idx1
            // remain.
            file.resize(indexStart + 8 + (index.size() / 16 / 2) * 16 + 5);
        }
        return file;
    }

    const RecordingSpec& m_spec;
    const AviOptions& m_options;
    VideoStream m_front;
    VideoStream m_rear;
    std::vector<MoviChunk> m_chunks;
    uint32_t m_largestFrame = 0;
};

}  // namespace

void AviWriter::Write(const RecordingSpec& spec, const fs::path& path) const
{
    // Sizes must be even and from 2 to 4096 on each side: 320x180 passes and 321x180 is refused.
    if (spec.width < 2 || spec.height < 2 || spec.width % 2 || spec.height % 2 ||
        spec.width > 4096 || spec.height > 4096)
        throw std::invalid_argument("the picture size must be even, 2x2 to 4096x4096");
    if (spec.fps < 1 || !(spec.LengthSeconds() > 0))
        throw std::invalid_argument("the frame rate and the length must be above 0");
    const std::string bytes = AviSession(spec, m_options).Build();
    // The bytes go to path.partial and are then renamed over path, so path never holds part of a
    // file.
    const fs::path partial = fs::path(path).concat(".partial");
    try {
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            // close flushes the buffer, so checking the stream after it also catches late write
            // errors.
            if (!out)
                throw std::runtime_error("cannot write " + partial.string());
        }
        fs::rename(partial, path);
    } catch (...) {
        // Removal errors are ignored, so the original exception is the one rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

}  // namespace mkcard
