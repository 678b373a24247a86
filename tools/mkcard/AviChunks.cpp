/*
 * Builds the bytes of every AVI telemetry chunk from the telemetry points of a plan.
 * AviTelemetryChunks walks the points in order and groups them into seconds of kLinesPerSecond
 * lines. When asked, it picks one crafted coordinate per second, then builds each chunk as a
 * 72-byte sample record, a sentence-and-values pair or a single text line, depending on the style.
 * Small helpers write little-endian integers and the bit patterns of floats. Every builder throws
 * logic_error when its bytes would not fit the chunk's layout.
 */
#include "AviChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace mkcard {

namespace {

// The least significant byte goes first: 0x1FF becomes FF 01 00 00.
void PutLe32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutFloat(std::string& s, float f)
{
    // memcpy copies the float's bit pattern into an integer, which is then written little-endian
    // like any other field.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutLe32(s, bits);
}

// The record of a line; its position is the drive's, or the crafted one when given.
std::string SampleRecord(const TelemetryPoint& p, int line, const CraftedCoordinate* crafted)
{
    std::string r;
    PutLe32(r, kSampleMagic);
    PutLe32(r, kSampleFormat);
    PutLe32(r, line == kFlaggedSampleLine ? 0x23u : 0x20u);  // only the low 4 bits count
    PutLe32(r, static_cast<uint32_t>(UnixSeconds(p.utc)));
    PutLe32(r, 0x4B56);  // bytes 16-23: not read
    PutLe32(r, 0);
    int tick = line % kLinesPerSecond;
    if (line == kRepeatedTickLine)
        --tick;
    // The tick is scaled and offset by 4096: tick 6 gives 6 × 3276800 + 4096 = 19664896. The
    // largest tick, 9, still fits 32 bits easily.
    PutLe32(r, static_cast<uint32_t>(tick) * kSampleTickUnits + 4096u);
    r.append(12, '\0');  // bytes 28-39: not read
    // The three G-sensor axes occupy bytes 40 to 51, a zero word fills 52 to 55, and the speed
    // goes into bytes 56 to 59.
    PutFloat(r, static_cast<float>(p.gx));
    PutFloat(r, static_cast<float>(p.gy));
    PutFloat(r, static_cast<float>(p.gz));
    PutLe32(r, 0);
    // The speed is converted from km/h to knots, at 1.852 km/h per knot.
    PutFloat(r, static_cast<float>(p.speedKmh / 1.852));
    if (crafted) {
        // strtof turns "nan" into NaN and an out-of-range text such as "1e400" into infinity, so
        // those values reach the record as such.
        PutFloat(r, std::strtof(crafted->latitude, nullptr));
        PutFloat(r, std::strtof(crafted->longitude, nullptr));
    } else {
        PutFloat(r, static_cast<float>(NmeaCoordinate(p.latDeg)));
        PutFloat(r, static_cast<float>(NmeaCoordinate(p.lonDeg)));
    }
    PutLe32(r, 0);
    // The writes above must add up to 72 bytes: 28 bytes of header words, 12 zero bytes, then
    // eight 4-byte fields.
    if (r.size() != kSampleRecordBytes)
        throw std::logic_error("a sample record must be 72 bytes");
    return r;
}

// "z,y,x" in 1/128 g.
std::string Values(const TelemetryPoint& p)
{
    char buf[64];
    // The axis order is z, y, x, each rounded to the nearest 1/128 g; for example, gz = 1.0
    // becomes 128.
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld", std::lround(p.gz * 128.0),
                  std::lround(p.gy * 128.0), std::lround(p.gx * 128.0));
    return buf;
}

// A pair of the sentence (without its dollar sign) and the point's values.
AviTelemetryChunk Pair(const std::string& sentence, const TelemetryPoint& p)
{
    AviTelemetryChunk c;
    c.pair = true;
    c.sentence = "$" + sentence;
    c.values = Values(p);
    // The limits leave a zero byte after each text. A sentence of at most 89 bytes ends before
    // byte 89. Values of at most 19 bytes, starting at byte 92, end by byte 110. Values shorter
    // than 2 bytes are refused.
    if (c.sentence.size() >= 90 || c.values.size() >= 20 || c.values.size() < 2)
        throw std::logic_error("a pair's texts do not fit their fields");
    // The payload is zero-filled to exactly 112 bytes before both texts are copied in.
    c.payload.assign(kTextChunkData, '\0');
    std::memcpy(&c.payload[0], c.sentence.data(), c.sentence.size());
    std::memcpy(&c.payload[92], c.values.data(), c.values.size());
    return c;
}

AviTelemetryChunk Line(std::string line)
{
    // A plain line is neither padded nor terminated, so it must fit the 112 bytes and contain no
    // zero byte.
    if (line.size() > kTextChunkData || line.find('\0') != std::string::npos)
        throw std::logic_error("a text chunk's line must fit 112 bytes without a zero byte");
    AviTelemetryChunk c;
    // The line is copied into c.line before it is moved into the payload; a move first would leave
    // c.line empty.
    c.line = line;
    c.payload = std::move(line);
    return c;
}

// One axis of an "M" line: 128 + value / 10 (value in 1/128 g), kept within 1..255 so that no
// axis byte is zero.
char AxisByte(double g)
{
    // For example, 1.0 g gives 128 + lround(12.8) = 141. −11 g would give −13, which the clamp
    // raises to 1.
    long v = 128 + std::lround(g * 128.0 / 10.0);
    return static_cast<char>(std::clamp(v, 1L, 255L));
}

}  // namespace

double NmeaCoordinate(double degrees)
{
    // The sign is taken from the input and reapplied at the end: −37.5 gives 37 × 100 + 0.5 × 60 =
    // 3730, returned as −3730.
    const double a = std::fabs(degrees);
    const double whole = std::floor(a);
    const double value = whole * 100.0 + (a - whole) * 60.0;
    return degrees < 0 ? -value : value;
}

const std::vector<CraftedCoordinate>& CraftedCoordinates()
{
    // The list is built once, and every call returns the same vector.
    static const std::vector<CraftedCoordinate> coordinates = {
        {"nan", "1e400"},
        {"1e400", "nan"},
        {"-1e400", "12659.2900"},
        {"3733.0700", "-1e400"},
        {"inf", "-1e400"},
        {"1e19", "12659.2900"},
        {"3733.0700", "-3e38"},
        {"9130.0000", "12659.2900"},
        {"8970.0000", "12659.2900"},
        {"3733.0700", "18130.0000"},
        {"3733.0700", "-18100.6"},
        {"0", "1e400"},
    };
    return coordinates;
}

std::vector<AviTelemetryChunk> AviTelemetryChunks(const TelemetryPlan& plan,
                                                  AviTelemetryStyle style, bool crafted)
{
    const std::vector<TelemetryPoint> points = TelemetryPoints(plan);
    const std::vector<CraftedCoordinate>& craftedCoordinates = CraftedCoordinates();
    std::vector<AviTelemetryChunk> chunks;
    // There is one chunk per point, so the reserve covers the whole result.
    chunks.reserve(points.size());
    for (size_t j = 0; j < points.size(); ++j) {
        const TelemetryPoint& p = points[j];
        // The second index picks the crafted case, cycling through the list, and decides between a
        // pair and a line on GPS lines.
        const size_t second = j / kLinesPerSecond;
        const bool evenSecond = second % 2 == 0;
        const CraftedCoordinate* position =
            crafted ? &craftedCoordinates[second % craftedCoordinates.size()] : nullptr;
        const std::string sentence =
            position ? RmcSentence(p, position->latitude, position->longitude) : RmcSentence(p);
        switch (style) {
            case AviTelemetryStyle::Samples: {
                AviTelemetryChunk c;
                c.payload = SampleRecord(p, static_cast<int>(j), position);
                chunks.push_back(std::move(c));
                break;
            }
            case AviTelemetryStyle::Lines:
                if (p.gpsLine) {
                    // Even seconds carry a pair and odd seconds a bare sentence line.
                    chunks.push_back(evenSecond ? Pair(sentence, p) : Line(sentence));
                } else {
                    char buf[64];
                    // The "gsensor" line lists the axes as x, y, z, the reverse of a pair's z, y,
                    // x values.
                    std::snprintf(buf, sizeof buf, "gsensor,%ld,%ld,%ld", std::lround(p.gx * 128.0),
                                  std::lround(p.gy * 128.0), std::lround(p.gz * 128.0));
                    chunks.push_back(Line(buf));
                }
                break;
            case AviTelemetryStyle::NewLines:
                if (p.gpsLine) {
                    chunks.push_back(evenSecond ? Pair(sentence, p) : Line("G$" + sentence));
                } else {
                    std::string m = "M";
                    m += AxisByte(p.gx);
                    m += AxisByte(p.gy);
                    m += AxisByte(p.gz);
                    // After the axis bytes, each between 1 and 255, the three bytes of 1 leave the
                    // line free of zero bytes, which Line requires.
                    m += "\x01\x01\x01";
                    chunks.push_back(Line(m));
                }
                break;
        }
    }
    return chunks;
}

}  // namespace mkcard
