/*
 * Builds the script texts that the map page runs and reads its answers back. MapTrackText joins
 * usable fixes into a "lon,lat|lon,lat" track, which AddPolyLineScript wraps in an addPolyLine
 * call. MapScriptBytes turns any script into system-code-page bytes. In the other direction,
 * ParseMapExtent reads the page's four-number extent answer. FindRecordsInExtent turns that extent
 * into one or two latitude/longitude area queries, in the degree-minute units that ToNmeaDegrees
 * produces.
 */
#include "app/MapScript.h"

#include <cmath>
#include <cwchar>
#include <limits>
#include <vector>

#include "platform/kernel.h"
#include "playback/FileAnalysis.h"
#include "ui/DebugLog.h"

const wchar_t kMapInitialize[] = L"initialize()";
const wchar_t kMapRemovePolyLine[] = L"removePolyLine()";
const wchar_t kMapRemovePoint[] = L"removePoint()";
const wchar_t kMapMoveToOrigin[] = L"MapMoveToAuto('0','0',-1)";
const char kMapGetExtent[] = "fnGetExtentWGS84()";

// Decimal degrees to degree-minute form: 37.5 gives 37*100 + 0.5*60 = 3730, and -122.25 gives
// -12200 + -0.25*60 = -12215, so the sign applies to both parts.
double ToNmeaDegrees(double degrees)
{
    const double i = std::trunc(degrees);
    return i * 100.0 + (degrees - i) * 60.0;
}

// The first call only measures and the second fills. The explicit length keeps a terminating zero
// out of the result. An empty script or a failed conversion gives an empty string.
std::string MapScriptBytes(const std::wstring& script)
{
    if (script.empty())
        return std::string();
    const int length = static_cast<int>(script.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, script.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, script.c_str(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// %f writes six decimals, longitude first, the order the page's call takes.
std::wstring MapMoveToScript(double lonDegrees, double latDegrees)
{
    return FormatText(L"MapMoveToAuto('%f','%f',-1)", lonDegrees, latDegrees);
}

// A zero latitude or longitude counts as no position, so such fixes never reach the track.
bool IsTrackPoint(const CGPSData& fix)
{
    return fix.HasPosition() && fix.m_dLatitude != 0.0 && fix.m_dLongitude != 0.0;
}

// A fix equal to the last kept point is dropped; e.g. A, A, B, A gives "A|B|A". No usable fix
// gives an empty track.
std::wstring MapTrackText(const std::list<CGPSData>& fixes)
{
    std::wstring track;
    double previousLat = 0;
    double previousLon = 0;
    bool havePrevious = false;
    for (const CGPSData& fix : fixes) {
        if (!IsTrackPoint(fix))
            continue;
        if (havePrevious && fix.m_dLatitude == previousLat && fix.m_dLongitude == previousLon)
            continue;
        previousLat = fix.m_dLatitude;
        previousLon = fix.m_dLongitude;
        havePrevious = true;
        if (!track.empty())
            track += L'|';
        track += FormatText(L"%f,%f", ToDecimalDegrees(fix.m_dLongitude),
                            ToDecimalDegrees(fix.m_dLatitude));
    }
    return track;
}

std::wstring AddPolyLineScript(const std::wstring& track)
{
    return L"addPolyLine('" + track + L"',\"red\",4,0.5)";
}

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// One trimmed field as a finite number; false for anything else.
bool ReadNumber(const std::wstring& field, double& value)
{
    // The whole field must be consumed: "12abc", inf and nan are all rejected.
    if (field.empty())
        return false;
    // The C locale's decimal point: wcstod follows LC_NUMERIC, which the viewer never changes
    // from "C".
    wchar_t* end = nullptr;
    const double v = std::wcstod(field.c_str(), &end);
    if (end != field.c_str() + field.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// A longitude in degrees brought into -180..180.
double WrapLongitude(double lon)
{
    // E.g. 190 gives fmod(370,360)=10, then -170; -190 gives -10, +360 = 350, then 170; 180 itself
    // comes out as -180.
    double wrapped = std::fmod(lon + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

}  // namespace

// Fields are west, north, east, south. Blank fields are skipped, not counted, so "1,,2,3,4" still
// yields four; text after the fourth field is ignored. On failure the extent is left untouched.
bool ParseMapExtent(const std::wstring& answer, MapExtent& extent)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    while (start <= answer.size() && fields.size() < 4) {
        size_t comma = answer.find(L',', start);
        if (comma == std::wstring::npos)
            comma = answer.size();
        size_t first = start;
        size_t last = comma;
        while (first < last && IsBlank(answer[first]))
            ++first;
        while (last > first && IsBlank(answer[last - 1]))
            --last;
        if (last > first)
            fields.push_back(answer.substr(first, last - first));
        start = comma + 1;
    }
    if (fields.size() < 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!ReadNumber(fields[static_cast<size_t>(i)], v[i]))
            return false;
    extent.west = v[0];
    extent.north = v[1];
    extent.east = v[2];
    extent.south = v[3];
    return true;
}

void FindRecordsInExtent(const MapExtent& extent, const RecFileMap& from, RecFileMap& to)
{
    const double latMin = ToNmeaDegrees(extent.south);
    const double latMax = ToNmeaDegrees(extent.north);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A view 360 degrees wide or wider covers every longitude, so only latitude limits the search.
    if (extent.east - extent.west >= 360.0) {
        CFileAnalysis::FindRecordsInArea(latMin, latMax, -kInf, kInf, from, to);
        return;
    }
    const double west = WrapLongitude(extent.west);
    const double east = WrapLongitude(extent.east);
    if (west <= east) {
        CFileAnalysis::FindRecordsInArea(latMin, latMax, ToNmeaDegrees(west), ToNmeaDegrees(east),
                                         from, to);
        return;
    }
    // Across the antimeridian: from the west edge up to 180 degrees east, and from 180 degrees
    // west up to the east edge, both ends at 180 included.
    CFileAnalysis::FindRecordsInArea(latMin, latMax, ToNmeaDegrees(west),
                                     std::nextafter(18000.0, kInf), from, to);
    CFileAnalysis::FindRecordsInArea(latMin, latMax, std::nextafter(-18000.0, -kInf),
                                     ToNmeaDegrees(east), from, to);
}
