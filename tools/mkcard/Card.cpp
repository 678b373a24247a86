/*
 * Lays out a test memory card under a root directory. It writes recording folders through a
 * RecordingWriter and, optionally, a setting folder with a binary device record, a text config and
 * executable shell scripts at the settings programs' paths. WriteCard checks the model, the
 * folders and the moment count, then takes one of two paths. WriteLayoutFolders walks the fixed
 * Layout() table and gives every moment a minute of drive time. WriteMomentsFolder fills only
 * cont_rec, encoding each channel's first moment and linking the later moments to it.
 */
#include "Card.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mkcard {

namespace {

// One moment of a folder: which channels recorded it, and whether the rear recorded sound.
struct Moment {
    // Each true flag asks for one recording; rearSound matters only when rear is set.
    bool front;
    bool rear;
    bool rearSound;
};

struct FolderLayout {
    const char* name;
    std::vector<Moment> moments;
};

// Every folder holds a few moments a minute apart; the minutes run on across folders so that
// no two recordings of the card share a name. Fronts always record sound, rears sometimes; a
// few fronts have no rear (the rear camera was unplugged) and one rear has no front.
const std::vector<FolderLayout>& Layout()
{
    // Minutes are numbered down this list, so moving or adding a moment shifts the time and number
    // of every later recording.
    static const std::vector<FolderLayout> layout = {
        {"cont_rec", {{true, true, true}, {true, true, false}, {true, false, false}}},
        {"evt_rec", {{true, true, true}, {false, true, false}}},
        {"manual_rec", {{true, true, false}}},
        {"motion_rec", {{true, true, true}, {true, false, false}}},
        {"motion_timelapse_rec", {{true, true, false}}},
        {"parking_rec", {{true, true, true}}},
        {"DUALSAVE", {{true, true, true}}},
    };
    return layout;
}

void PutText(std::string& record, size_t offset, size_t field, const std::string& text)
{
    // The text must be shorter than its field, so at least one of the record's zero bytes remains
    // as a terminator: a 31-byte model fits the 32-byte field, and a 32-byte one throws.
    if (text.size() >= field)
        throw std::invalid_argument("\"" + text + "\" does not fit its field of the device record");
    std::memcpy(&record[offset], text.data(), text.size());
}

void PutLe32(std::string& record, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the buffer before the state is checked, so late write errors are caught.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The settings program's stand-in: a shell script, executable, that says what it is.
void WriteSettingsProgram(const fs::path& root, const std::string& recordedPath,
                          const std::string& model)
{
    std::string relative = recordedPath;
    // Backslashes become slashes and everything after the first separator is kept, so a path a\b
    // writes root/setting/b. A path without a separator is kept whole, because npos + 1 wraps to
    // 0.
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    // The folder part is the card's one "setting" folder, whatever its spelling in the path.
    const std::string name = relative.substr(relative.find('/') + 1);
    const fs::path path = root / "setting" / name;
    WriteFile(path, "#!/bin/sh\necho \"" + name + ": dash camera settings for " + model +
                        " (stand-in)\"\n");
    // Mode 0755: the owner may read, write and execute; group and others may read and execute.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void ValidateModel(const std::string& model)
{
    if (model.empty())
        throw std::invalid_argument("the model name must not be empty");
    // 31 bytes leave room for the terminator in the record's 32-byte model field; bytes above 0x7F
    // are allowed.
    if (model.size() > 31)
        throw std::invalid_argument("the model name holds at most 31 bytes");
    for (unsigned char c : model)
        if (c < 0x20 || c == 0x7F)
            throw std::invalid_argument("the model name must not contain control characters");
}

// The recording of one channel of the moment `offset` seconds into the drive. Fronts always
// record sound (48 kHz), rears when rearSound says so (44.1 kHz); an AVI camera's at 16 kHz.
RecordingSpec SpecOf(const CardOptions& options, Channel channel, int64_t offset, bool rearSound)
{
    RecordingSpec spec;
    spec.channel = channel;
    spec.width = options.width;
    spec.height = options.height;
    spec.fps = options.fps;
    spec.videoKbps = options.videoKbps;
    spec.seconds = options.seconds;
    const bool sound = channel == Channel::Front || rearSound;
    // Sound is marked AAC whatever the container; the AVI writer writes any sound as PCM at this
    // rate.
    spec.audio = sound ? AudioCodec::Aac : AudioCodec::None;
    spec.sampleRate = options.avi ? 16000 : channel == Channel::Front ? 48000 : 44100;
    spec.telemetry.localStart = AddSeconds(kDriveStart, offset);
    spec.telemetry.driveOffsetSeconds = offset;
    return spec;
}

// The folders of the camera's layout that `folders` names, each moment's recordings encoded.
// Returns the number of recordings written.
int WriteLayoutFolders(const fs::path& root, const CardOptions& options,
                       const std::vector<std::string>& folders, const RecordingWriter& writer)
{
    int written = 0;
    int minute = 0;
    for (const FolderLayout& layout : Layout()) {
        const bool wanted = std::find(folders.begin(), folders.end(), layout.name) != folders.end();
        for (const Moment& moment : layout.moments) {
            // The minute advances for every moment, wanted or not, so a recording's time and
            // number do not depend on the folders chosen. cont_rec's moments get 0, 60 and 120 s
            // and evt_rec's first moment gets 180 s. NewStyleFileName receives the minute after
            // the increment, so its numbers start at 1: Rec_0001 up to Event_0004.
            const int64_t offset = int64_t(minute++) * 60;
            if (!wanted)
                continue;
            fs::create_directories(root / layout.name);
            const CivilTime start = AddSeconds(kDriveStart, offset);
            for (Channel channel : {Channel::Front, Channel::Rear}) {
                if (channel == Channel::Front ? !moment.front : !moment.rear)
                    continue;
                // AVI cards write fronts only, so a moment without a front, such as evt_rec's
                // second, writes nothing.
                if (options.avi && channel == Channel::Rear)
                    continue;
                const RecordingSpec spec = SpecOf(options, channel, offset, moment.rearSound);
                const std::string name =
                    options.avi ? NewStyleFileName(layout.name, minute, writer.Extension())
                                : RecordingFileName(start, channel, writer.Extension());
                writer.Write(spec, root / layout.name / name);
                ++written;
            }
        }
    }
    return written;
}

// The continuous folder of a large card (CardOptions::moments): the first moment's recordings
// written, every later moment's linked to them. Returns the number of recordings on the card.
int WriteMomentsFolder(const fs::path& root, const CardOptions& options,
                       const RecordingWriter& writer)
{
    // The folders option and Layout() play no part here: every moment goes to cont_rec, a minute
    // apart.
    const char* folder = "cont_rec";
    fs::create_directories(root / folder);
    std::vector<Channel> channels{Channel::Front};
    // Rears are added only when neither fronts-only nor AVI is chosen; rears written here never
    // have sound.
    if (!options.frontOnly && !options.avi)
        channels.push_back(Channel::Rear);
    int written = 0;
    for (Channel channel : channels) {
        fs::path first;
        for (int moment = 0; moment < options.moments; ++moment) {
            const int64_t offset = int64_t(moment) * 60;
            const CivilTime start = AddSeconds(kDriveStart, offset);
            const std::string name = options.avi
                                         ? NewStyleFileName(folder, moment + 1, writer.Extension())
                                         : RecordingFileName(start, channel, writer.Extension());
            const fs::path path = root / folder / name;
            // Only each channel's first moment is encoded. Later paths are removed first, since
            // create_hard_link fails on an existing file, then linked to the first file, with a
            // full copy where linking fails.
            if (moment == 0) {
                writer.Write(SpecOf(options, channel, offset, false), path);
                first = path;
            } else {
                std::error_code error;
                fs::remove(path, error);
                fs::create_hard_link(first, path, error);
                if (error)
                    fs::copy_file(first, path);
            }
            // Links and copies count too, so the result is moments times channels.
            ++written;
        }
    }
    return written;
}

}  // namespace

std::string RecordingFileName(const CivilTime& t, Channel channel, const std::string& extension)
{
    char buf[64];
    // Gives REC_YYYY_MM_DD_hh_mm_ss_F.<ext> for fronts and ..._R.<ext> for rears.
    std::snprintf(buf, sizeof buf, "REC_%4d_%02d_%02d_%02d_%02d_%02d_%c.%s", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, channel == Channel::Front ? 'F' : 'R',
                  extension.c_str());
    return buf;
}

std::string NewStyleFileName(const std::string& folder, int number, const std::string& extension)
{
    // Picks a prefix by folder, then a four-digit number: cont_rec 1 gives Rec_0001 and evt_rec 4
    // gives Event_0004. Numbers above 9999 grow wider, and unlisted folders use Rec_.
    const char* prefix = "Rec_";
    if (folder == "evt_rec" || folder == "DUALSAVE")
        prefix = "Event_";
    else if (folder == "manual_rec")
        prefix = "Manual_";
    else if (folder == "motion_rec" || folder == "motion_timelapse_rec" || folder == "parking_rec")
        prefix = "Park_";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04d.%s", prefix, number, extension.c_str());
    return buf;
}

std::string DeviceRecord(const CardOptions& options)
{
    ValidateModel(options.model);
    // The record is zero-filled, and each field is written at a fixed offset: the model at 8 (32
    // bytes), the firmware at 40 (184), the database version at 224 to 227, the program path at
    // 228 (128), a version text at 356 (104) and the local id at 460, little-endian.
    std::string record(kDeviceRecordSize, '\0');
    PutText(record, 8, 32, options.model);
    PutText(record, 40, 184, kFirmwareVersion);
    // Safety-camera database version 2.1.3.7, shown from the highest byte down.
    record[224] = 7;
    record[225] = 3;
    record[226] = 1;
    record[227] = 2;
    PutText(record, 228, 128, kSettingsProgramPath);
    PutText(record, 356, 104, "MC1.20");
    // The local id is narrowed to 32 bits.
    PutLe32(record, 460, static_cast<uint32_t>(options.localId));
    return record;
}

std::vector<std::string> CardFolders(const std::string& model)
{
    std::vector<std::string> folders;
    // DUALSAVE is kept only for that one model; the other folders keep Layout()'s order.
    for (const FolderLayout& f : Layout())
        if (std::strcmp(f.name, "DUALSAVE") != 0 || model == "Q914")
            folders.push_back(f.name);
    return folders;
}

int WriteCard(const fs::path& root, const CardOptions& options, const RecordingWriter& writer)
{
    ValidateModel(options.model);
    const std::vector<std::string> folders =
        options.folders.empty() ? CardFolders(options.model) : options.folders;
    // Names are checked against Layout() even when a positive moment count leaves the list unused.
    for (const std::string& f : folders) {
        bool known = false;
        for (const FolderLayout& layout : Layout())
            known = known || f == layout.name;
        if (!known)
            throw std::invalid_argument("unknown recording folder " + f);
    }
    if (options.moments < 0)
        throw std::invalid_argument("the number of moments must not be negative");
    if (options.frontOnly && options.moments == 0)
        throw std::invalid_argument("fronts only is a choice for a card of many moments");
    fs::create_directories(root);

    // A positive moment count replaces the folder layout entirely.
    const int written = options.moments > 0 ? WriteMomentsFolder(root, options, writer)
                                            : WriteLayoutFolders(root, options, folders, writer);

    if (options.setupCfg || options.blackboxCfg)
        fs::create_directories(root / "setting");
    // Each config comes with a script at the program path its format names: kSettingsProgramPath
    // for setup.cfg and kOldSettingsProgramPath for blackbox.cfg.
    if (options.setupCfg) {
        WriteFile(root / "setting" / "setup.cfg", DeviceRecord(options));
        WriteSettingsProgram(root, kSettingsProgramPath, options.model);
    }
    if (options.blackboxCfg) {
        // The lines end in CR LF.
        WriteFile(root / "setting" / "blackbox.cfg", std::string("[blackbox]\r\nversion=") +
                                                         kFirmwareVersion +
                                                         "\r\nmodel=" + options.model + "\r\n");
        WriteSettingsProgram(root, kOldSettingsProgramPath, options.model);
    }
    return written;
}

}  // namespace mkcard
