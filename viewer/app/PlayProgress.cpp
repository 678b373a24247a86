/*
 * Free functions behind the playback panel: clock texts, G-sensor sample choice and labels, the
 * GPS fix for a play position, speed and gauge figures, volume level, play-speed lookup and
 * repeated-click detection. They share no state; PickGpsFix turns fix dates into seconds through
 * GpsFixTime and DaysFromCivil, and both speed functions first cut the speed down with WholeKmh.
 */
#include "app/PlayProgress.h"

#include <algorithm>
#include <cmath>

#include "ui/DebugLog.h"
#include "ui/TDropBriSpd.h"

namespace {

// Negative seconds show as zero; 3725 seconds gives 01:02:05, and hours are not wrapped at 24.
std::wstring ClockText(const wchar_t* format, int seconds)
{
    if (seconds < 0)
        seconds = 0;
    return FormatText(format, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Days since 1970-01-01 of a proleptic Gregorian date; linear in the day, so that a day beyond
// the month's end runs on into the next month.
long long DaysFromCivil(long long year, int month, int day)
{
    // Worked check for 1970-01-01: year becomes 1969, era 4, yoe 369, mp 10, doy 306, doe 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long mp = (month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The speed truncated to whole km/h; values beyond the displays' reach stop at a bound.
int WholeKmh(double kmh)
{
    // Written as !(kmh > 0) so that NaN falls to 0 along with zero and negative speeds.
    if (!(kmh > 0))
        return 0;
    return kmh >= 100000.0 ? 100000 : static_cast<int>(kmh);
}

}  // namespace

std::wstring PlayTimeText(int seconds)
{
    return ClockText(L"%02d:%02d:%02d /", seconds);
}

std::wstring TotalTimeText(int seconds)
{
    return ClockText(L"%02d:%02d:%02d", seconds);
}

size_t GSensorSampleIndex(size_t n, int pos, int dur)
{
    if (n == 0 || dur <= 0 || pos <= 0)
        return 0;
    // Computed in 64 bits so that n * pos cannot overflow; n = 50, pos = 30, dur = 60 gives 25,
    // and pos == dur gives n, which is clamped to n - 1.
    const unsigned long long index = static_cast<unsigned long long>(n) *
                                     static_cast<unsigned long long>(pos) /
                                     static_cast<unsigned long long>(dur);
    return index >= n ? n - 1 : static_cast<size_t>(index);
}

std::wstring GSensorLabelText(wchar_t axis, int value)
{
    const double g = static_cast<double>(value) / 128.0;
    // A non-negative value gets a blank where a negative one has its minus sign, so both line up;
    // 64 gives "X : 0.50".
    return FormatText(value >= 0 ? L"%lc : %0.2f" : L"%lc :%0.2f", static_cast<wint_t>(axis), g);
}

std::wstring GSensorEmptyText(wchar_t axis)
{
    return FormatText(L"%lc :%0.2f", static_cast<wint_t>(axis), 0.0);
}

std::wstring GSensorStoppedText(wchar_t axis)
{
    return FormatText(L"%lc : %04d", static_cast<wint_t>(axis), 0);
}

bool GpsFixTime(const CGPSData& fix, long long& seconds)
{
    // A month up to 0 or a day up to 0 is not rejected but raised to 1 below; a day 31 in a
    // shorter month runs into the next month. Years count from 2000.
    if (fix.m_nYear < 0 || fix.m_nMonth > 12 || fix.m_nDay > 31 || fix.m_nHour < 0 ||
        fix.m_nHour > 23 || fix.m_nMinute < 0 || fix.m_nMinute > 59 || fix.m_nSecond < 0 ||
        fix.m_nSecond > 59)
        return false;
    const int month = fix.m_nMonth < 1 ? 1 : fix.m_nMonth;
    const int day = fix.m_nDay < 1 ? 1 : fix.m_nDay;
    seconds = DaysFromCivil(2000LL + fix.m_nYear, month, day) * 86400LL + fix.m_nHour * 3600LL +
              fix.m_nMinute * 60LL + fix.m_nSecond;
    return true;
}

const CGPSData* PickGpsFix(const std::list<CGPSData>& fixes, int pos, int dur)
{
    if (fixes.empty() || dur <= 0)
        return nullptr;
    if (pos < 0)
        pos = 0;
    const size_t g = fixes.size();
    // With at least one fix per second of duration, the position is used as a plain index into the
    // list.
    if (g >= static_cast<size_t>(dur)) {
        if (static_cast<size_t>(pos) >= g || pos == dur)
            return &fixes.back();
        auto it = fixes.begin();
        std::advance(it, pos);
        return &*it;
    }
    // Otherwise the target is the first readable fix's time plus pos, and the first fix at or
    // after it is taken; fixes whose time is out of range are skipped.
    const CGPSData* chosen = nullptr;
    bool haveStart = false;
    long long target = 0;
    for (const CGPSData& fix : fixes) {
        long long t = 0;
        if (!GpsFixTime(fix, t))
            continue;
        if (!haveStart) {
            haveStart = true;
            target = t + pos;
        }
        if (t >= target) {
            chosen = &fix;
            break;
        }
    }
    if (chosen)
        return pos == dur ? &fixes.back() : chosen;
    // No fix reached the target: a position within the fix count still gets the last fix, a later
    // one gets nullptr.
    if (static_cast<size_t>(pos) <= g)
        return &fixes.back();
    return nullptr;
}

int SpeedNumber(double kmh, BOOL mph)
{
    const int s = WholeKmh(kmh);
    // The 8 km/h threshold is applied before any conversion; 100 km/h in mph gives 62.1 + 0.5,
    // shown as 62.
    if (s < 8)
        return -1;
    if (mph)
        return static_cast<int>(s * 0.621371192 + 0.5);
    return s;
}

float SpeedGauge(double kmh)
{
    const int s = WholeKmh(kmh);
    if (s <= 8)
        return 0.0f;
    // A percentage of 200 km/h, capped at 100: 150 km/h gives 75.
    return std::min(static_cast<float>(s) / 200.0f * 100.0f, 100.0f);
}

int VolumeLevel(int volume)
{
    // Steps of 20: 0 gives 0, 1 to 19 gives 1, 80 and above gives 5; negative gives -1.
    if (volume < 0)
        return -1;
    if (volume >= 80)
        return 5;
    if (volume >= 60)
        return 4;
    if (volume >= 40)
        return 3;
    if (volume >= 20)
        return 2;
    if (volume >= 1)
        return 1;
    return 0;
}

float PlaySpeedForIndex(LPARAM index)
{
    // An index outside the table gives 0.
    if (index < 0 || index >= static_cast<LPARAM>(std::size(g_PlaySpeedTable)))
        return 0.0f;
    return g_PlaySpeedTable[index];
}

BOOL IsRepeatedClickAt(int& lastId, DWORD& lastTick, int id, DWORD interval, DWORD now)
{
    // The unsigned difference stays right across a tick-count wrap; a repeat leaves lastTick
    // alone, so the interval counts from the first click of the series.
    if (id == lastId && static_cast<DWORD>(now - lastTick) < interval)
        return TRUE;
    lastId = id;
    lastTick = now;
    return FALSE;
}
