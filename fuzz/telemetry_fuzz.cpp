// The telemetry line grammar on arbitrary bytes: the first byte chooses the parser (a line of
// either grammar, an RMC sentence, a vehicle-information part, a sentence-and-values pair, a
// sample record's bytes), the rest is its text. Nothing may crash or read outside the text,
// every fix converts to decimal degrees without undefined behaviour, and the records keep their
// invariants: raw G-sensor values stay within -512..512, an incomplete sentence is no fix, a
// fix with a position lies on the globe.
//
// The corpus folder (the first argument that is not an option) is seeded with the GPS chunks of
// mkcard's crafted-coordinate recordings, each behind the byte that chooses its parser.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "AviChunks.h"
#include "platform/kernel.h"
#include "playback/AviTelemetry.h"
#include "playback/TextData.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckFix(const CGPSData& fix)
{
    const double lat = ToDecimalDegrees(fix.m_dLatitude);
    const double lon = ToDecimalDegrees(fix.m_dLongitude);
    if (fix.HasPosition())
        Check(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0);
}

// The parser choices of the first byte ('0' + choice is a seed's first byte).
enum Choice { kLine, kNewLine, kSentence, kCarInfo, kPair, kSample, kChoices };

void WriteSeeds(const std::filesystem::path& folder)
{
    mkcard::TelemetryPlan plan;
    plan.lengthSeconds = static_cast<double>(mkcard::CraftedCoordinates().size());
    int n = 0;
    const auto write = [&](Choice choice, const std::string& bytes) {
        std::ofstream(folder / ("crafted-" + std::to_string(n++)), std::ios::binary)
            << char('0' + choice) << bytes;
    };
    const auto samples = mkcard::AviTelemetryChunks(plan, mkcard::AviTelemetryStyle::Samples, true);
    const auto lines = mkcard::AviTelemetryChunks(plan, mkcard::AviTelemetryStyle::Lines, true);
    for (size_t j = 0; j < lines.size(); j += mkcard::kLinesPerSecond) {
        const mkcard::AviTelemetryChunk& gps = lines[j];
        write(kSample, samples[j].payload);
        write(kSentence, gps.pair ? gps.sentence : gps.line);
        if (gps.pair)
            write(kPair, gps.sentence + "\n" + gps.values);
        else
            write(kLine, gps.line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-')
            continue;
        std::error_code error;
        if (std::filesystem::is_directory(arg, error))
            WriteSeeds(arg);
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::wstring text = platform::AnsiToWide(bytes);
    CTextData records;
    switch (data[0] % kChoices) {
        case kLine: {
            records.ParseLine(text);
            if (text.rfind(L"gsensori,", 0) == 0) {
                Check(records.m_GSensorList.size() == 1);
                const CGSensorData& s = records.m_GSensorList.front();
                for (int v : {s.m_nX, s.m_nY, s.m_nZ})
                    Check(v >= -512 && v <= 512);
            }
            Check(records.m_GPSList.size() <= 1 && records.m_CarInfoList.size() <= 1);
            break;
        }
        case kNewLine:
            records.ParseNewLine(text);
            Check(records.m_GSensorList.size() + records.m_GPSList.size() <= 1);
            for (const CGSensorData& s : records.m_GSensorList)
                Check(s.m_nX >= -1280 && s.m_nX <= 1270);
            break;
        case kSentence: {
            CGPSData fix;
            if (!fix.ParseRMC(bytes))
                Check(!fix.m_bValid);
            CheckFix(fix);
            break;
        }
        case kCarInfo: {
            CCarInfoData car;
            car.Parse(text);
            break;
        }
        case kPair: {
            const size_t split = text.find(L'\n');
            records.AddGPSPair(text.substr(0, split),
                               split == std::wstring::npos ? L"" : text.substr(split + 1));
            Check(records.m_GSensorList.size() == 1 && records.m_GPSList.size() == 1);
            break;
        }
        case kSample: {
            // A sample record's bytes, zero-filled where the input is shorter.
            TelemetrySample sample;
            std::memset(&sample, 0, sizeof sample);
            std::memcpy(&sample, data + 1, std::min(size - 1, sizeof sample));
            records.AddGPSSample(&sample);
            records.AddGSensorSample(&sample);
            break;
        }
    }
    for (const CGPSData& fix : records.m_GPSList)
        CheckFix(fix);
    return 0;
}
