/*
 * Writes single AVI fixture files, one per named kind. Each kind selects an AviOptions telemetry
 * style, a damage or a second video stream. The kind's SingleOptions supply the picture, rate and
 * length, and AviWriter writes the file. WriteAviFixtures writes every kind into one folder, then
 * a card whose AVI recordings use new-style telemetry.
 */
#include "AviSingles.h"

#include "AviWriter.h"
#include "Card.h"

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

namespace mkcard {

const std::vector<std::string>& AviKinds()
{
    // AviFixtureName and WriteAviFixtures walk this list in this order; only names in it are
    // accepted.
    static const std::vector<std::string> kinds = {
        "samples",   "lines",      "newstyle",  "short",      "pastend",
        "hugeindex", "sizes",      "lowercase", "dualvideo",  "undeclared",
        "nosound",   "badsamples", "badlines",  "indexflood", "hugescale"};
    return kinds;
}

std::string AviFixtureName(const std::string& kind)
{
    // "newstyle" is the one kind whose file name is not the kind plus ".avi".
    return kind == "newstyle" ? "Rec_0001.avi" : kind + ".avi";
}

void WriteAvi(const std::string& kind, const fs::path& out, const SingleOptions& options)
{
    // An unknown kind is refused before any folder or file is created.
    if (std::find(AviKinds().begin(), AviKinds().end(), kind) == AviKinds().end())
        throw std::invalid_argument("unknown AVI kind \"" + kind + "\"");
    AviOptions avi;
    // Both sample kinds switch to sample records and turn junk off. The chain below then gives
    // "badsamples" its crafted coordinates as well, and leaves "badlines" with the style the
    // options start with.
    if (kind == "samples" || kind == "badsamples") {
        avi.style = AviTelemetryStyle::Samples;
        avi.junk = false;
    }
    if (kind == "badsamples" || kind == "badlines") {
        avi.damage = AviDamage::CraftedCoordinates;
    } else if (kind == "newstyle") {
        avi.style = AviTelemetryStyle::NewLines;
    } else if (kind == "short") {
        avi.damage = AviDamage::CutIndex;
    } else if (kind == "pastend") {
        avi.damage = AviDamage::IndexPastEnd;
    } else if (kind == "hugeindex") {
        avi.damage = AviDamage::HugeIndexSize;
    } else if (kind == "sizes") {
        avi.damage = AviDamage::OversizedTextChunks;
    } else if (kind == "lowercase") {
        avi.damage = AviDamage::LowerCaseHandler;
    } else if (kind == "undeclared") {
        avi.damage = AviDamage::UndeclaredStream;
    } else if (kind == "indexflood") {
        avi.damage = AviDamage::IndexFlood;
    } else if (kind == "hugescale") {
        avi.damage = AviDamage::HugeAudioScale;
    } else if (kind == "dualvideo") {
        avi.rearVideo = true;
    }
    RecordingSpec spec;
    spec.width = options.width;
    spec.height = options.height;
    spec.fps = options.fps;
    spec.videoKbps = options.videoKbps;
    spec.seconds = options.seconds;
    // Every fixture uses a 16000 Hz sample rate, whatever the options say.
    spec.sampleRate = 16000;
    if (kind == "nosound")
        spec.audio = AudioCodec::None;
    // Parent folders are created first, so a fixture path in a new folder can be written.
    if (out.has_parent_path())
        fs::create_directories(out.parent_path());
    AviWriter(avi).Write(spec, out);
}

void WriteAviFixtures(const fs::path& dir)
{
    fs::create_directories(dir);
    SingleOptions single;  // 3 s: the sample kind's special records lie in seconds 1 and 2
    // Every crafted case once, in small pictures.
    SingleOptions crafted;
    crafted.width = 160;
    crafted.height = 90;
    // Crafted coordinates change once a second, so one second per case gives each case exactly one
    // second of the recording: 12 cases, 12 seconds.
    crafted.seconds = static_cast<double>(CraftedCoordinates().size());
    for (const std::string& kind : AviKinds())
        WriteAvi(kind, dir / AviFixtureName(kind),
                 kind == "badsamples" || kind == "badlines" ? crafted : single);
    CardOptions card;
    card.avi = true;
    card.setupCfg = false;
    AviOptions style;
    style.style = AviTelemetryStyle::NewLines;
    // The card is written with new-style telemetry only, without a setup file.
    WriteCard(dir / "card", card, AviWriter(style));
}

}  // namespace mkcard
