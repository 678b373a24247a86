// The camera's device data read from its memory card.
#include "app/DeviceData.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "platform/mfc.h"

namespace {

// Appended to a drive root such as "E:\", so there is no leading separator. This file is tried
// before blackbox.cfg on each drive.
constexpr const wchar_t* kSetupCfg = L"setting\\setup.cfg";
constexpr const wchar_t* kBlackboxCfg = L"SETTING\\blackbox.cfg";
// The blackbox.cfg path reads no program name, so this fixed card-relative path is stored for it.
constexpr const char* kOldSettingsProgram = "SETTING\\R208_Setting.exe";

// A missing path yields INVALID_FILE_ATTRIBUTES and so false, as does a directory.
bool IsFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Zero-filled, so any text field not written ends at its first byte and unread numbers are 0.
std::unique_ptr<BlackBoxData> NewRecord()
{
    auto record = std::make_unique<BlackBoxData>();
    std::memset(record.get(), 0, sizeof(BlackBoxData));
    return record;
}

// The real location of a native path, or empty when it does not exist.
std::string RealPath(const std::string& native)
{
    // With a null buffer realpath allocates the result, which must be released with free.
    char* resolved = realpath(native.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    free(resolved);
    return result;
}

}  // namespace

// Reads the text up to the first zero within size bytes. A field with no zero gives all size
// bytes; e.g. "AB\0C" with size 4 gives "AB".
std::string FieldText(const char* field, size_t size)
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, size));
    return std::string(field, end ? size_t(end - field) : size);
}

std::wstring AnsiFieldToWide(const std::string& bytes)
{
    return platform::AnsiToWide(bytes);
}

// Null when the file is missing, cannot be opened or fails mid-read. A file shorter than the
// record still gives a record, its missing bytes zero.
std::unique_ptr<BlackBoxData> ReadSetupCfg(const std::wstring& drive)
{
    std::wstring path = drive + kSetupCfg;
    if (!IsFile(path))
        return nullptr;
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return nullptr;
    BYTE bytes[sizeof(BlackBoxData)] = {};
    size_t filled = 0;
    try {
        // A longer file holds more than the record: only the record's bytes are read.
        while (filled < sizeof bytes) {
            UINT n = file.Read(bytes + filled, UINT(sizeof bytes - filled));
            if (n == 0)
                break;
            filled += n;
        }
        file.Close();
    } catch (CException* error) {
        // The card went away in the middle of the read: no record.
        error->Delete();
        // Abort closes the file without raising a further exception.
        file.Abort();
        return nullptr;
    }
    return DeviceRecordFromBytes(bytes, filled);
}

// Copies at most 764 bytes into a zeroed record. E.g. a model "AB(C)" becomes "AB".
std::unique_ptr<BlackBoxData> DeviceRecordFromBytes(const void* data, size_t size)
{
    auto record = NewRecord();
    if (size > 0)
        std::memcpy(record.get(), data, std::min(size, sizeof(BlackBoxData)));
    // The model text ends at its first "(", looked for within the model's text only.
    size_t length = FieldText(record->szModel).size();
    // Searching only within the text's length means a "(" after the terminator is left alone.
    if (char* open = static_cast<char*>(std::memchr(record->szModel, '(', length)))
        *open = 0;
    return record;
}

std::unique_ptr<BlackBoxData> ReadBlackboxCfg(const std::wstring& drive)
{
    std::wstring path = drive + kBlackboxCfg;
    if (!IsFile(path))
        return nullptr;
    {
        // Opened only to confirm the file can be read; the scope closes it before the profile API
        // opens it by name.
        CFile probe;
        if (!probe.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
            return nullptr;
    }
    auto record = NewRecord();
    std::string ansiPath = platform::WideToAnsi(path);
    // At most 9 and 14 characters, and always a zero after them inside the field.
    GetPrivateProfileStringA("blackbox", "version", "0", record->szFirmware, 10, ansiPath.c_str());
    GetPrivateProfileStringA("blackbox", "model", "0", record->szModel, 15, ansiPath.c_str());
    // No terminator is copied; the zero-filled record supplies it.
    std::memcpy(record->szSettingProgram, kOldSettingsProgram, std::strlen(kOldSettingsProgram));
    return record;
}

// Takes drives in the order the system lists them. The first removable drive where either file
// reads wins, with setup.cfg tried first. Without one the default CameraCard is returned.
CameraCard SearchCameraCard()
{
    CameraCard card;
    WCHAR buffer[260] = {};
    DWORD length = GetLogicalDriveStringsW(260, buffer);
    // Too small a buffer is left as it was (zero): nothing to walk.
    length = std::min<DWORD>(length, 259);
    std::vector<std::wstring> removable;
    // The list is zero-separated roots ending in an extra zero. "C:\" has size 3, so pos moves 4
    // to the next root.
    for (size_t pos = 0; pos < length && buffer[pos];) {
        std::wstring drive(buffer + pos);
        pos += drive.size() + 1;
        if (GetDriveTypeW(drive.c_str()) == DRIVE_REMOVABLE)
            removable.push_back(drive);
    }
    for (const std::wstring& drive : removable) {
        if (auto record = ReadSetupCfg(drive)) {
            card.kind = CardKind::SetupCfg;
            card.drive = drive;
            card.record = std::move(record);
            return card;
        }
        if (auto record = ReadBlackboxCfg(drive)) {
            card.kind = CardKind::BlackboxCfg;
            card.drive = drive;
            card.record = std::move(record);
            return card;
        }
    }
    return card;
}

// Total size, not free space, with 0 on failure. E.g. 64 sectors * 512 bytes * 30000 clusters =
// 983,040,000 bytes, and >> 20 gives 937.
ULONGLONG CardCapacityMB(const std::wstring& root)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters))
        return 0;
    return (ULONGLONG(sectorsPerCluster) * bytesPerSector * totalClusters) >> 20;
}

std::wstring ResolveSettingsProgram(const std::wstring& drive, const BlackBoxData& record)
{
    std::wstring relative = FieldTextW(record.szSettingProgram);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    // Rejects empty, rooted and drive or stream forms, the latter all containing ':'.
    if (relative.empty() || relative[0] == L'\\' || relative.find(L':') != std::wstring::npos)
        return std::wstring();
    // Every component is a plain name.
    size_t start = 0;
    // The "<=" lets a trailing separator yield an empty last part, so "SETTING\" is rejected.
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        std::wstring part = relative.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..")
            return std::wstring();
        start = end + 1;
    }
    std::wstring path = drive + relative;
    if (!IsFile(path))
        return std::wstring();
    // A link on the card may still point elsewhere: the real file must lie under the card.
    std::string root = RealPath(platform::ToNativePath(drive));
    std::string target = RealPath(platform::ToNativePath(path));
    // The separator check keeps "/mnt/card2/x" from matching root "/mnt/card"; a target equal to
    // the root fails the size check.
    if (root.empty() || target.size() <= root.size() || target.compare(0, root.size(), root) != 0 ||
        (root != "/" && target[root.size()] != '/'))
        return std::wstring();
    return path;
}

// A null record gives the all-zero notice. Fields are copied byte for byte, so a text filling its
// field has no terminator. A drive root longer than 10 bytes is cut.
LauncherInfo MakeLauncherInfo(const BlackBoxData* record, const std::wstring& drive)
{
    LauncherInfo info;
    std::memset(&info, 0, sizeof info);
    if (!record)
        return info;
    std::memcpy(info.szFirmware, record->szFirmware, sizeof info.szFirmware);
    std::memcpy(info.szModel, record->szModel, sizeof info.szModel);
    std::string root = platform::WideToAnsi(drive);
    std::memcpy(info.szDrive, root.data(), std::min(root.size(), sizeof info.szDrive));
    return info;
}
