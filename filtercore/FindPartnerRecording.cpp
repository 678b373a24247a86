#include "filtercore/FindPartnerRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "filtercore/RecordingName.h"
#include "platform/kernel.h"

namespace FilterCore {

namespace {

// Seconds since the epoch of a local time; mktime normalises its argument, so it gets a copy.
time_t LocalSeconds(const struct tm& time)
{
    struct tm copy = time;
    copy.tm_isdst = -1;
    return mktime(&copy);
}

// Parses the given file's name: false when it does not parse. Sets *isRear (0 as well when the
// name does not parse) and the channel the partner has.
bool ParseGiven(const std::wstring& path, RecordingName* name, int* isRear, int* wanted)
{
    if (isRear)
        *isRear = 0;
    if (!name->Parse(path))
        return false;
    if (isRear)
        *isRear = name->channel == RECORDING_REAR ? 1 : 0;
    *wanted = name->channel == RECORDING_REAR ? RECORDING_FRONT : RECORDING_REAR;
    return true;
}

// The name after the last separator of a path.
const wchar_t* FileNameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

}  // namespace

bool FindPartnerRecording(const std::wstring& path,
                          const std::function<bool(const std::wstring& candidate)>& exists,
                          std::wstring* partner, int* isRear)
{
    RecordingName name;
    int wanted = RECORDING_REAR;
    if (!ParseGiven(path, &name, isRear, &wanted))
        return false;
    name.channel = wanted;
    std::wstring candidate;
    name.Compose(candidate);
    // A lower-case "f" is a rear letter whose partner is composed with "F": on a card, whose
    // names compare without regard to case, that partner is the file itself, and a file is
    // never its own partner.
    if (CompareStringOrdinal(FileNameOf(candidate), -1, FileNameOf(path), -1, TRUE) == CSTR_EQUAL)
        return false;
    if (!exists(candidate))
        return false;
    if (partner)
        *partner = candidate;
    return true;
}

bool FindPartnerRecording(const std::wstring& path, std::wstring* partner, int* isRear,
                          int tolerance)
{
    if (tolerance <= 0) {
        return FindPartnerRecording(
            path, [](const std::wstring& candidate) { return PathFileExistsW(candidate.c_str()); },
            partner, isRear);
    }
    RecordingName name;
    int wanted = RECORDING_REAR;
    if (!ParseGiven(path, &name, isRear, &wanted))
        return false;

    // A name without a folder is looked for, and returned, relative to the current folder.
    const std::wstring folderPrefix = name.folder.empty() ? std::wstring() : name.folder + L"\\";
    const time_t start = LocalSeconds(name.time);
    std::vector<PartnerCandidate> candidates;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folderPrefix + L"*.mp4").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            RecordingName other;
            if (!other.Parse(found.cFileName) || other.channel != wanted)
                continue;
            double difference = std::fabs(difftime(LocalSeconds(other.time), start));
            if (difference > tolerance)
                continue;
            candidates.push_back(PartnerCandidate{static_cast<int>(difference), found.cFileName});
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    if (candidates.empty())
        return false;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PartnerCandidate& a, const PartnerCandidate& b) {
                         return a.distance < b.distance;
                     });
    if (partner)
        *partner = folderPrefix + candidates.front().name;
    return true;
}

}  // namespace FilterCore
