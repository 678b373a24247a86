/*
 * Keeps the process-wide table that maps handle values to shared KernelObject references, along
 * with each thread's last-error code and the Windows entry points built on them. NewHandle stores
 * a reference under a fresh value, HandleObject hands out a copy, and ReleaseHandle drops the
 * table's reference; all three hold the table's mutex. WaitForSingleObject waits outside that lock
 * on its copied reference, so another thread can close the handle during the wait.
 */
#include "handle.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct HandleTable {
    std::mutex lock;
    // Guarded by `lock`. Handle values are multiples of 4, as on Windows, and never 0 or -1.
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 4;  // guarded by `lock`
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // lives until the process ends
    return *table;
}

// Per thread, so one thread's failure never overwrites another's error code.
thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

DWORD KernelObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE NewHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    // Values step by 4 and wrap to 4 before reaching 2^30, so 0 is never issued; the loop skips
    // values still held after a wrap.
    table.next += 4;
    if (table.next >= (uintptr_t(1) << 30))
        table.next = 4;
    while (table.objects.count(value)) {
        value = table.next;
        table.next += 4;
    }
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> HandleObject(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool ReleaseHandle(HANDLE handle)
{
    // A destructor that closes handles itself would otherwise try to relock the same non-recursive
    // mutex.
    std::shared_ptr<KernelObject> doomed;  // destroyed outside the table's lock
    HandleTable& table = Table();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        doomed = std::move(it->second);
        table.objects.erase(it);
    }
    return true;
}

}  // namespace platform

DWORD GetLastError()
{
    return platform::t_lastError;
}

void SetLastError(DWORD code)
{
    platform::t_lastError = code;
}

BOOL CloseHandle(HANDLE object)
{
    return platform::ReleaseHandle(object) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto object = platform::HandleObject(handle);
    if (!object)
        return WAIT_FAILED;
    return object->Wait(milliseconds);
}

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // A zero-size request asks for one byte, since malloc(0) may return null.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(LPVOID memory)
{
    std::free(memory);
}
