// The map page's script texts, the coordinate conversions, the track text and the area search
// over the page's extent answer.
#include <gtest/gtest.h>

#include <cmath>

#include "app/MapScript.h"

namespace {

CGPSData Fix(double lat, double lon, BOOL valid = TRUE)
{
    CGPSData fix;
    fix.m_dLatitude = lat;
    fix.m_dLongitude = lon;
    fix.m_bValid = valid;
    return fix;
}

RecFileInfo Entry(std::initializer_list<CGPSData> fixes)
{
    RecFileInfo entry;
    for (const CGPSData& fix : fixes)
        entry.m_TextData.m_GPSList.push_back(fix);
    return entry;
}

}  // namespace

TEST(MapScript, ConvertsBetweenNmeaAndDecimalDegreesTowardZero)
{
    struct {
        double nmea;
        double degrees;
    } cases[] = {
        {3723.4500, 37.390833},   {-3351.0000, -33.850000},   {15112.5000, 151.208333},
        {-3345.5000, -33.758333}, {-11830.0000, -118.500000}, {0.0, 0.0},
        {-0.5, -0.008333},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ToDecimalDegrees(c.nmea), c.degrees, 5e-7) << c.nmea;
    EXPECT_NEAR(ToNmeaDegrees(126.9), 12654.0, 1e-6);
    EXPECT_NEAR(ToNmeaDegrees(37.4), 3724.0, 1e-6);
    EXPECT_NEAR(ToNmeaDegrees(-118.5), -11830.0, 1e-6);
}

TEST(MapScript, CallTextsUseSixDecimalsLongitudeFirstAndAnsiBytes)
{
    EXPECT_EQ(MapMoveToScript(ToDecimalDegrees(-11830.0), ToDecimalDegrees(-3345.5)),
              L"MapMoveToAuto('-118.500000','-33.758333',-1)");
    EXPECT_EQ(MapScriptBytes(kMapMoveToOrigin), "MapMoveToAuto('0','0',-1)");
    EXPECT_EQ(MapScriptBytes(L"initialize()"), "initialize()");
    // The code page is UTF-8 here: a non-ASCII character goes out as its bytes.
    EXPECT_EQ(MapScriptBytes(L"x\u00e9"), "x\xc3\xa9");
    EXPECT_EQ(MapScriptBytes(L""), "");
}

TEST(MapScript, TrackTextSkipsRepeatsAndNoReception)
{
    const std::list<CGPSData> fixes = {
        Fix(3723.4500, 12209.0000),
        Fix(3723.4500, 12209.0000),
        Fix(0, 0),
        Fix(3723.4600, 12209.0100),
    };
    const std::wstring track = MapTrackText(fixes);
    EXPECT_EQ(AddPolyLineScript(track),
              L"addPolyLine('122.150000,37.390833|122.150167,37.391000',\"red\",4,0.5)");
    EXPECT_EQ(MapTrackText({Fix(-3351.0, 15112.5)}), L"151.208333,-33.850000");
    // Only the last drawn point counts as a repeat.
    EXPECT_EQ(MapTrackText({Fix(100, 200), Fix(100, 300), Fix(100, 200)}),
              L"2.000000,1.000000|3.000000,1.000000|2.000000,1.000000");
    EXPECT_EQ(MapTrackText({Fix(0, 0), Fix(0, 0, FALSE)}), L"");
}

TEST(MapScript, CoordinatesDecideTrackMarkerAndAreaSearch)
{
    // A fix with a position moves the marker (when valid) and lies in the area that holds it;
    // the track also leaves out a coordinate of exactly 0. Fixes come from numbers, as a
    // sample record's floats give them, or from a sentence's fields, which the reader takes
    // with atof (no NaN nor infinity words: "nan" reads as 0; 1e400 is beyond a double).
    struct {
        double lat;
        double lon;
        const char* fields;  // the sentence's four coordinate fields, in place of lat and lon
        bool track;
        bool position;
    } cases[] = {
        {3723.45, 12209.0, nullptr, true, true},
        {-3351.0, -15112.5, nullptr, true, true},
        {9000.0, 18000.0, nullptr, true, true},  // the edges themselves
        {-9000.0, -18000.0, nullptr, true, true},
        {0.0, 12209.0, nullptr, false, true},   // on the equator
        {3723.45, -0.0, nullptr, false, true},  // on the prime meridian
        {0.0, 0.0, nullptr, false, true},
        {NAN, 12209.0, nullptr, false, false},
        {3723.45, -NAN, nullptr, false, false},
        {INFINITY, 12209.0, nullptr, false, false},
        {3723.45, -INFINITY, nullptr, false, false},
        {1e19, 12209.0, nullptr, false, false},  // beyond a 64-bit integer
        {3723.45, -3e38, nullptr, false, false},
        {9130.0, 12209.0, nullptr, false, false},    // 91.5 degrees
        {-8970.0, 12209.0, nullptr, false, false},   // 90.17 degrees
        {3723.45, 18130.0, nullptr, false, false},   // 181.5 degrees
        {3723.45, -18060.0, nullptr, false, false},  // 181 degrees
        {0.0, NAN, nullptr, false, false},
        {0, 0, "1e400,N,12209.0000,E", false, false},
        {0, 0, "3723.4500,N,1e400,W", false, false},
        {0, 0, "-1e400,S,12209.0000,E", false, false},
        {0, 0, "9130.0000,N,12209.0000,E", false, false},
        {0, 0, "3723.4500,N,18130.0000,W", false, false},
        {0, 0, "nan,N,12209.0000,E", false, true},  // read as 0: the equator
        {0, 0, "3723.4500,N,12209.0000,E", true, true},
    };
    // Wider than the globe, so that only the position decides.
    const MapExtent everywhere{-300.0, 100.0, 300.0, -100.0};
    for (const auto& c : cases) {
        CGPSData fix = Fix(c.lat, c.lon);
        if (c.fields) {
            const std::string sentence =
                std::string("GPRMC,120000.00,A,") + c.fields + ",30.0,90.0,140526,,,A*00";
            ASSERT_TRUE(fix.ParseRMC(sentence)) << sentence;
            ASSERT_TRUE(fix.m_bValid) << sentence;
        }
        SCOPED_TRACE(std::to_string(fix.m_dLatitude) + "," + std::to_string(fix.m_dLongitude));
        const std::wstring track = MapTrackText({fix});
        EXPECT_EQ(!track.empty(), c.track) << std::string(track.begin(), track.end());
        EXPECT_EQ(fix.IsValidFix(), c.position);
        RecFileMap from, to;
        from[L"REC"] = Entry({fix});
        FindRecordsInExtent(everywhere, from, to);
        EXPECT_EQ(to.size(), c.position ? 1u : 0u);
    }
    // Fixes that are no position leave the others of the track as they are.
    const std::list<CGPSData> fixes = {Fix(3723.45, 12209.0), Fix(NAN, 12209.0),
                                       Fix(3723.46, INFINITY), Fix(3723.46, 12209.01)};
    EXPECT_EQ(MapTrackText(fixes), L"122.150000,37.390833|122.150167,37.391000");
    // The valid flag is not looked at: a fix the receiver did not mark draws all the same.
    EXPECT_EQ(MapTrackText({Fix(3723.45, 12209.0, FALSE)}), L"122.150000,37.390833");
}

TEST(MapScript, ExtentAnswersAreReadOrRefused)
{
    struct {
        const wchar_t* answer;
        bool ok;
        MapExtent extent;
    } cases[] = {
        {L"126.9,37.6,127.1,37.4", true, {126.9, 37.6, 127.1, 37.4}},
        {L" 126.9 ,37.6,, 127.1,37.4 ,5,6", true, {126.9, 37.6, 127.1, 37.4}},
        {L"-1.5,2,3,-4", true, {-1.5, 2, 3, -4}},
        {L"", false, {}},
        {L"126.9,37.6,127.1", false, {}},
        {L"126.9,,37.6,,127.1,", false, {}},
        {L"126.9,37.6,abc,37.4", false, {}},
        {L"126.9,37.6,127.1x,37.4", false, {}},
        {L"126.9,37.6,nan,37.4", false, {}},
    };
    for (const auto& c : cases) {
        MapExtent extent{9, 9, 9, 9};
        EXPECT_EQ(ParseMapExtent(c.answer, extent), c.ok) << c.answer;
        const MapExtent expected = c.ok ? c.extent : MapExtent{9, 9, 9, 9};
        EXPECT_DOUBLE_EQ(extent.west, expected.west) << c.answer;
        EXPECT_DOUBLE_EQ(extent.north, expected.north) << c.answer;
        EXPECT_DOUBLE_EQ(extent.east, expected.east) << c.answer;
        EXPECT_DOUBLE_EQ(extent.south, expected.south) << c.answer;
    }
}

TEST(MapScript, AreaSearchTakesFixesStrictlyInsideTheExtent)
{
    RecFileMap from;
    from[L"INSIDE"] = Entry({Fix(0, 0), Fix(3730.0, 12700.0)});
    from[L"EDGE"] = Entry({Fix(3724.0, 12700.0)});  // on the south edge
    from[L"OUTSIDE"] = Entry({Fix(3730.0, 12710.0)});
    from[L"NOFIX"] = Entry({});
    MapExtent extent;
    ASSERT_TRUE(ParseMapExtent(L"126.9, 37.6 ,127.1,37.4", extent));
    RecFileMap to;
    FindRecordsInExtent(extent, from, to);
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(to.begin()->first, L"INSIDE");
}

TEST(MapScript, AreaSearchAcrossTheAntimeridian)
{
    RecFileMap from;
    from[L"EAST"] = Entry({Fix(-1700.0, 17930.0)});    // 179.5 E, Fiji
    from[L"WEST"] = Entry({Fix(-1700.0, -17930.0)});   // 179.5 W
    from[L"FAR"] = Entry({Fix(-1700.0, 17000.0)});     // 170 E, west of the area
    from[L"GREENWICH"] = Entry({Fix(-1700.0, 30.0)});  // nowhere near
    struct {
        MapExtent extent;
        std::vector<std::wstring> found;
    } cases[] = {
        // West edge east of the east edge, as a page in -180..180 answers.
        {{178.0, -16.0, -178.0, -18.0}, {L"EAST", L"WEST"}},
        // The same area with the east edge beyond 180.
        {{178.0, -16.0, 182.0, -18.0}, {L"EAST", L"WEST"}},
        // And with the west edge below -180.
        {{-182.0, -16.0, -178.0, -18.0}, {L"EAST", L"WEST"}},
        // An area wider than the globe takes every longitude.
        {{-300.0, -16.0, 300.0, -18.0}, {L"EAST", L"FAR", L"GREENWICH", L"WEST"}},
        // An ordinary area still works.
        {{169.0, -16.0, 171.0, -18.0}, {L"FAR"}},
    };
    for (const auto& c : cases) {
        RecFileMap to;
        FindRecordsInExtent(c.extent, from, to);
        std::vector<std::wstring> keys;
        for (const auto& [key, entry] : to)
            keys.push_back(key);
        EXPECT_EQ(keys, c.found) << c.extent.west << ".." << c.extent.east;
    }
}
