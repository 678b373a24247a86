/*
 * Prints a plain-text report of one recording, or of every recording file under a folder tree.
 * PrintRecordings gathers and sorts the files and hands each to Describe. Describe screens out
 * unreadable, empty and implausibly indexed files before FFmpeg opens them, then counts the
 * telemetry packets and lists each stream. The result is the number of recordings that could not
 * be read, so a single file yields 0 or 1. FFmpeg's log level is lowered for the whole process
 * before any file is opened.
 */
#include "Info.h"

#include "FFmpegCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "filtercore/Mp4SampleTables.h"

namespace fs = std::filesystem;

namespace mkcard {

namespace {

bool IsRecording(const fs::path& p)
{
    // Lower-cased first, so ".MP4", ".Mov" and ".avi" all count; every other extension is skipped.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".mp4" || ext == ".mov" || ext == ".avi";
}

std::string Format(const char* fmt, double a)
{
    char buf[64];
    // snprintf cuts anything past 63 characters and always ends the buffer with a zero byte.
    std::snprintf(buf, sizeof buf, fmt, a);
    return buf;
}

// Describes one recording; false when it cannot be read (the reason is printed).
bool Describe(const fs::path& file, const std::string& shownName, std::ostream& out)
{
    std::error_code ec;
    // The error_code overload does not throw; a file that vanished or cannot be queried is
    // reported in its block instead.
    const uintmax_t size = fs::file_size(file, ec);
    out << shownName << '\n';
    if (ec) {
        out << "  cannot read: " << ec.message() << "\n\n";
        return false;
    }
    // A zero-byte file is reported here, before either the table check or FFmpeg sees it.
    if (size == 0) {
        out << "  cannot open: empty file (0 bytes)\n\n";
        return false;
    }
    // The viewer's own test comes first: FFmpeg would index every sample such tables claim.
    if (!FilterCore::Mp4FileSampleTablesPlausible(file.string())) {
        out << "  " << size << " bytes; cannot open: its sample tables claim more samples than "
            << "the file can hold\n\n";
        return false;
    }
    int err = 0;
    platform::ffmpeg::InputContextPtr in = OpenInput(file.string(), &err);
    if (!in) {
        out << "  " << size << " bytes; cannot open: " << AvErrorText(err) << "\n\n";
        return false;
    }
    // The result is ignored: stream info is best effort, and the duration or frame rate may stay
    // unknown, which the printing below allows for.
    avformat_find_stream_info(in.get(), nullptr);

    // Telemetry lines: the packets of the first text track, as the viewer reads them.
    int textStream = -1;
    // Only the first subtitle stream is counted; the loop stops as soon as one is found.
    for (unsigned i = 0; i < in->nb_streams && textStream < 0; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            textStream = static_cast<int>(i);
    int lines = 0;
    if (textStream >= 0) {
        platform::ffmpeg::PacketPtr pkt(av_packet_alloc());
        if (!pkt)
            throw std::bad_alloc();
        // Reads the whole file to count. Packets of every stream are unreferenced too, so no
        // packet's buffer outlives its turn.
        while (av_read_frame(in.get(), pkt.get()) >= 0) {
            if (pkt->stream_index == textStream)
                ++lines;
            av_packet_unref(pkt.get());
        }
    }

    out << "  " << size << " bytes";
    // The duration is in AV_TIME_BASE units (microseconds); 3,000,000 prints as "3.00 s".
    if (in->duration != AV_NOPTS_VALUE)
        out << ", " << Format("%.2f", in->duration / double(AV_TIME_BASE)) << " s";
    out << '\n';
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        const char* codec = avcodec_get_name(par->codec_id);
        switch (par->codec_type) {
            case AVMEDIA_TYPE_VIDEO: {
                const AVRational fr = in->streams[i]->avg_frame_rate;
                out << "  video  " << codec << ", " << par->width << 'x' << par->height;
                // An unknown rate has a zero term and is left out rather than printed as 0 or nan.
                if (fr.num > 0 && fr.den > 0)
                    out << ", " << Format("%.2f", av_q2d(fr)) << " fps";
                out << '\n';
                break;
            }
            case AVMEDIA_TYPE_AUDIO:
                out << "  audio  " << codec << ", " << par->sample_rate << " Hz, "
                    << par->ch_layout.nb_channels << " channels\n";
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                out << "  text   " << codec;
                // Further subtitle streams are listed without a count, since only the first was
                // read.
                if (static_cast<int>(i) == textStream)
                    out << ", " << lines << (lines == 1 ? " telemetry line" : " telemetry lines");
                out << '\n';
                break;
            default:
                out << "  other  " << codec << '\n';
                break;
        }
    }
    if (textStream < 0)
        out << "  no telemetry\n";
    out << '\n';
    return true;
}

}  // namespace

int PrintRecordings(const fs::path& path, std::ostream& out)
{
    // Damaged recordings are reported in their block; FFmpeg's own complaints would bury it.
    av_log_set_level(AV_LOG_FATAL);
    if (!fs::exists(path))
        throw std::runtime_error(path.string() + " does not exist");
    // A single file gives 0 when it was described and 1 when it could not be read.
    if (!fs::is_directory(path))
        return Describe(path, path.string(), out) ? 0 : 1;

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file() && IsRecording(entry.path()))
            files.push_back(entry.path());
    // Sorting the relative paths with '/' separators gives the same order on every platform; the
    // comparison is byte-wise, so upper-case names sort before lower-case ones.
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        return a.lexically_relative(path).generic_string() <
               b.lexically_relative(path).generic_string();
    });

    int unreadable = 0;
    for (const fs::path& f : files)
        if (!Describe(f, f.lexically_relative(path).generic_string(), out))
            ++unreadable;
    out << files.size() << " recordings under " << path.string();
    if (unreadable)
        out << ", " << unreadable << " unreadable";
    out << '\n';
    return unreadable;
}

}  // namespace mkcard
