// The open and save file dialogs: zenity's, or the answers tests script.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/testing.h"
#include "platform/user.h"
#include "../user/modal.h"
#include "programs.h"

// Implements the Windows open and save file dialogs. RunDialog turns an OPENFILENAMEW into a
// ShownFileDialog. Ask then answers it from a test script, or from a zenity process that runs
// while the calling thread keeps dispatching its own messages. WriteResult copies the chosen paths
// back in the Windows buffer layout. Each running zenity process is kept in a shared set, so
// EndFileDialogs can end it from any thread. Once tests have scripted answers, each later dialog
// takes the next queued answer and is recorded instead of being shown.
extern char** environ;

namespace platform::shell {
namespace {

using platform::testing::FileDialogAnswer;
using platform::testing::ShownFileDialog;

// Per thread, and reset to 0 at the start of each RunDialog, so CommDlgExtendedError reports only
// that thread's latest dialog.
thread_local DWORD t_lastError = 0;

// Nothing shown here sets scripted back to false, so once AnswerFileDialogs runs, zenity is never
// used again.
struct Script {
    std::mutex lock;
    bool scripted = false;                 // guarded by lock
    std::deque<FileDialogAnswer> answers;  // guarded by lock
    std::vector<ShownFileDialog> shown;    // guarded by lock
};

Script& Scripted()
{
    // Never deleted, so no static destructor runs on it while another thread may still use it.
    static Script* script = new Script;  // lives until the process ends
    return *script;
}

// Reads the filter as pairs of null-terminated strings, ended by an empty string:
// L"Videos\0*.avi;*.mp4\0\0" gives one pair. A description with no pattern string after it ends
// the list and is dropped.
std::vector<std::pair<std::wstring, std::wstring>> Filters(LPCWSTR filter)
{
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    if (!filter)
        return pairs;
    while (*filter) {
        std::wstring description = filter;
        filter += description.size() + 1;
        if (!*filter)
            break;
        std::wstring patterns = filter;
        filter += patterns.size() + 1;
        pairs.emplace_back(description, patterns);
    }
    return pairs;
}

std::wstring Field(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

// A zenity pattern list for Windows patterns ("*.avi;*.mp4"): GTK matches letter case, so each
// pattern also goes in upper case.
std::string ZenityPatterns(const std::wstring& patterns)
{
    std::string out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(L';', start);
        if (end == std::wstring::npos)
            end = patterns.size();
        std::wstring pattern = patterns.substr(start, end - start);
        if (!pattern.empty()) {
            std::wstring upper = pattern;
            for (WCHAR& c : upper)
                c = static_cast<WCHAR>(std::towupper(c));
            out += " " + WideToAnsi(pattern);
            if (upper != pattern)
                out += " " + WideToAnsi(upper);
        }
        start = end + 1;
    }
    return out;
}

// The zenity processes of the dialogs open in any thread; guarded by `lock`. A process leaves
// the set before it is reaped, so that no other process that takes its number is signalled.
struct RunningDialogs {
    std::mutex lock;
    std::set<pid_t> pids;
};

RunningDialogs& Running()
{
    static RunningDialogs* running = new RunningDialogs;  // lives until the process ends
    return *running;
}

// Runs zenity for the dialog, keeping the calling thread's windows served. Returns the
// chosen files (Windows paths), an empty list for a cancel, or nullopt when zenity cannot run.
std::optional<std::vector<std::wstring>> RunZenity(const ShownFileDialog& dialog, bool multiple)
{
    std::string zenity = FindOnPath("zenity");
    if (zenity.empty())
        return std::nullopt;
    std::vector<std::string> args = {zenity, "--file-selection"};
    if (dialog.save)
        args.push_back("--save");
    if (multiple)
        args.push_back("--multiple");
    // Each chosen path comes back on its own line, which the split at the end relies on.
    args.push_back("--separator=\n");
    if (!dialog.title.empty())
        args.push_back("--title=" + WideToAnsi(dialog.title));
    std::string folder =
        dialog.initialFolder.empty() ? std::string() : ToNativePath(dialog.initialFolder);
    // A name with '*' or '?' is a pattern, not a file, so zenity starts in the folder itself (the
    // trailing '/').
    bool pattern = dialog.fileName.find_first_of(L"*?") != std::wstring::npos;
    std::string start = folder.empty() ? std::string(".") : folder;
    if (!dialog.fileName.empty() && !pattern) {
        std::string named = ToNativePath(dialog.fileName);
        // A name with a separator or drive colon is taken as a whole path. Otherwise it goes under
        // the folder: with no initial folder, "clip.mp4" gives "./clip.mp4".
        start = dialog.fileName.find_first_of(L"\\/:") != std::wstring::npos
                    ? named
                    : start + "/" + WideToAnsi(dialog.fileName);
    } else {
        start += "/";
    }
    args.push_back("--filename=" + start);
    size_t count = dialog.filters.size();
    // nFilterIndex counts from 1. The chosen filter comes first and the rest follow in turn: with
    // 3 filters and index 2 the order is 1, 2, 0. Index 0 or out of range starts at 0. With no
    // filters the loop never runs, so there is no modulo by zero.
    size_t first =
        dialog.filterIndex >= 1 && dialog.filterIndex <= count ? dialog.filterIndex - 1 : 0;
    for (size_t i = 0; i < count; ++i) {
        const auto& [description, patterns] = dialog.filters[(first + i) % count];
        args.push_back("--file-filter=" + WideToAnsi(description) + " |" +
                       ZenityPatterns(patterns));
    }

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output loses O_CLOEXEC, so zenity keeps it while the pipe's own
    // ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, zenity.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must close, or reading would never see end of file after zenity
    // exits.
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        return std::nullopt;
    }
    {
        // Registered before the wait, so a CloseApplication during the dialog can end it.
        std::lock_guard<std::mutex> guard(Running().lock);
        Running().pids.insert(pid);
    }

    // Modal: the owner is disabled and the thread's messages are handled until zenity ends.
    HWND owner = dialog.owner ? GetAncestor(dialog.owner, GA_ROOT) : nullptr;
    bool disabled = owner && IsWindowEnabled(owner);
    if (disabled)
        EnableWindow(owner, FALSE);
    std::string text;
    for (;;) {
        pollfd wait = {out[0], POLLIN, 0};
        // The 20 ms timeout keeps the thread's windows served. A timeout or an interrupted poll
        // falls through to the message pump.
        int ready = poll(&wait, 1, 20);
        if (ready > 0) {
            char chunk[4096];
            ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got > 0) {
                text.append(chunk, size_t(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break;  // zenity closed its output: it is ending
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The inner loop stops, but the outer loop keeps waiting for zenity. The reposted
                // WM_QUIT reaches the caller's loop only after the dialog.
                PostQuitMessage(int(msg.wParam));  // for the loop outside, after the dialog
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    close(out[0]);
    {
        std::lock_guard<std::mutex> guard(Running().lock);
        // Leaves the set before waitpid, so a later process given the same number is never sent
        // SIGTERM.
        Running().pids.erase(pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (disabled)
        EnableWindow(owner, TRUE);

    std::vector<std::wstring> files;
    // A failure status or an end by signal, including EndFileDialogs' SIGTERM, counts as a cancel.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return files;  // cancelled
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            files.push_back(ToWindowsPath(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    return files;
}

// The next answer: scripted, or from zenity; nullopt when no dialog can be shown.
std::optional<FileDialogAnswer> Ask(ShownFileDialog& dialog, bool multiple)
{
    Script& script = Scripted();
    {
        std::lock_guard<std::mutex> guard(script.lock);
        if (script.scripted) {
            FileDialogAnswer answer;
            // When the script runs out of answers, a default FileDialogAnswer is used.
            if (!script.answers.empty()) {
                answer = std::move(script.answers.front());
                script.answers.pop_front();
            }
            // A refused answer drops its files, so the record matches what the caller gets.
            if (!answer.ok)
                answer.files.clear();
            dialog.answer = answer;
            script.shown.push_back(dialog);
            return answer;
        }
    }
    std::optional<std::vector<std::wstring>> files = RunZenity(dialog, multiple);
    if (!files)
        return std::nullopt;
    FileDialogAnswer answer;
    answer.ok = !files->empty();
    answer.files = std::move(*files);
    return answer;
}

std::wstring NameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return std::wstring();
    // "E:\clip.mp4" gives "E:\" (slash at 2 after a drive colon), while "E:\a\b.mp4" gives "E:\a".
    return path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);  // "E:\" keeps its slash
}

// Writes the result into the caller's buffer; false (FNERR_BUFFERTOOSMALL) when it does not fit.
bool WriteResult(LPOPENFILENAMEW ofn, const std::vector<std::wstring>& files)
{
    std::wstring result;
    size_t nameStart = 0;
    if (files.size() == 1) {
        result = files[0];
        size_t slash = result.find_last_of(L"\\/");
        nameStart = slash == std::wstring::npos ? 0 : slash + 1;
        result.push_back(L'\0');
    } else {
        // The folder that holds them all, then each name below it.
        std::wstring folder = FolderOf(files[0]);
        for (const std::wstring& file : files) {
            // Moves up one folder until every file lies below it. For E:\a\x.mp4 and E:\b\y.mp4 it
            // goes from "E:\a" to "E:\". FolderOf("E:\") returns itself, which empties the folder.
            while (!folder.empty() &&
                   !(file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
                     (folder.back() == L'\\' || file[folder.size()] == L'\\'))) {
                std::wstring parent = FolderOf(folder);
                folder = parent == folder ? std::wstring() : parent;
            }
        }
        result = folder;
        result.push_back(L'\0');
        nameStart = result.size();
        for (const std::wstring& file : files) {
            // Skips the folder and its backslash, unless the folder already ends in one. The
            // example above gives "E:\\0a\x.mp4\0b\y.mp4\0\0".
            size_t skip = folder.size() + (folder.empty() || folder.back() == L'\\' ? 0 : 1);
            result += file.substr(skip);
            result.push_back(L'\0');
        }
        result.push_back(L'\0');
    }
    if (!ofn->lpstrFile || result.size() > ofn->nMaxFile) {
        // The first character carries the needed length, capped at 0xFFFF, so the caller can size
        // its buffer.
        if (ofn->lpstrFile && ofn->nMaxFile > 0)
            ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(result.size(), 0xFFFF));
        t_lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::wmemcpy(ofn->lpstrFile, result.data(), result.size());
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(nameStart, 0xFFFF));
    std::wstring first =
        files.size() == 1 ? NameOf(files[0]) : std::wstring(result.c_str() + nameStart);
    size_t dot = first.rfind(L'.');
    size_t extension = dot == std::wstring::npos ? first.size() : dot + 1;
    // Single file only. For "E:\v\clip.mp4" the name starts at 5 and the dot is 4 into the name,
    // so the extension offset is 10. With no dot it points at the terminating null.
    ofn->nFileExtension = files.size() == 1 ? static_cast<WORD>(nameStart + extension) : 0;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        // The title is cut to leave room for its null.
        size_t n = std::min<size_t>(first.size(), ofn->nMaxFileTitle - 1);
        std::wmemcpy(ofn->lpstrFileTitle, first.data(), n);
        ofn->lpstrFileTitle[n] = L'\0';
    }
    return true;
}

BOOL RunDialog(LPOPENFILENAMEW ofn, bool save)
{
    t_lastError = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    ShownFileDialog dialog;
    dialog.save = save;
    dialog.owner = ofn->hwndOwner;
    dialog.title = Field(ofn->lpstrTitle);
    if (dialog.title.empty())
        dialog.title = save ? L"Save As" : L"Open";
    dialog.filters = Filters(ofn->lpstrFilter);
    dialog.filterIndex = ofn->nFilterIndex;
    if (ofn->lpstrFile && ofn->nMaxFile > 0)
        dialog.fileName.assign(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile));
    dialog.defaultExtension = Field(ofn->lpstrDefExt);
    dialog.initialFolder = Field(ofn->lpstrInitialDir);
    dialog.flags = ofn->Flags;
    bool multiple = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);

    for (;;) {
        std::optional<FileDialogAnswer> answer = Ask(dialog, multiple);
        if (!answer) {
            // Dropping files on the window still opens them, which is worth saying when the
            // user wanted to open something; a save has no such way round.
            std::wstring text = L"No file dialog can be shown: the program zenity is not installed.";
            if (!save)
                text += L"\nRecordings can also be opened by dropping their files on the window.";
            MessageBoxW(ofn->hwndOwner, text.c_str(), dialog.title.c_str(), MB_OK | MB_ICONERROR);
            t_lastError = CDERR_INITIALIZATION;
            return FALSE;
        }
        if (!answer->ok || answer->files.empty())
            return FALSE;  // cancelled
        std::vector<std::wstring> files = answer->files;
        // Without multiple selection, only the first returned file is kept.
        if (!multiple)
            files.resize(1);
        if (save) {
            std::wstring& file = files[0];
            // The default extension is added only when the name has no dot at all.
            if (!dialog.defaultExtension.empty() && NameOf(file).find(L'.') == std::wstring::npos)
                file += L"." + dialog.defaultExtension;
            if ((ofn->Flags & OFN_OVERWRITEPROMPT) &&
                GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
                std::wstring question =
                    NameOf(file) + L" already exists.\nDo you want to replace it?";
                if (MessageBoxW(ofn->hwndOwner, question.c_str(), dialog.title.c_str(),
                                MB_YESNO | MB_ICONWARNING) != IDYES) {
                    // Asks again with the same settings. In scripted mode this takes the next
                    // queued answer.
                    continue;  // the dialog again
                }
            }
        }
        return WriteResult(ofn, files) ? TRUE : FALSE;
    }
}

}  // namespace

// Holding the lock keeps the set fixed while it is signalled. Each dialog then reaps its own
// process and returns a cancel.
void EndFileDialogs()
{
    // zenity ends on SIGTERM with a failure status, which its dialog takes as a cancel.
    std::lock_guard<std::mutex> guard(Running().lock);
    for (pid_t pid : Running().pids)
        kill(pid, SIGTERM);
}

}  // namespace platform::shell

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn)
{
    return platform::shell::RunDialog(ofn, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn)
{
    return platform::shell::RunDialog(ofn, true);
}

DWORD CommDlgExtendedError()
{
    return platform::shell::t_lastError;
}

namespace platform::testing {

// Replaces any answers still queued and switches every later dialog to scripted mode.
void AnswerFileDialogs(std::vector<FileDialogAnswer> answers)
{
    platform::shell::Script& script = platform::shell::Scripted();
    std::lock_guard<std::mutex> guard(script.lock);
    script.scripted = true;
    script.answers.assign(answers.begin(), answers.end());
}

std::vector<ShownFileDialog> ShownFileDialogs()
{
    platform::shell::Script& script = platform::shell::Scripted();
    std::lock_guard<std::mutex> guard(script.lock);
    // A copy, so the caller can read it without the lock.
    return script.shown;
}

void ClearShownFileDialogs()
{
    platform::shell::Script& script = platform::shell::Scripted();
    std::lock_guard<std::mutex> guard(script.lock);
    script.shown.clear();
}

}  // namespace platform::testing
