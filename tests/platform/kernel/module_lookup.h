// Shared by the module tests and KvModuleLookupTest.dll: what a thread that looks modules up saw
// while a load or a free of that library was under way on another thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/kernel.h"

struct KvLookupReport {
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // the lookup thread has ended
    bool inTime = false;    // the initializer or finalizer saw it end within its bound
    // What the lookup thread found: KvModuleTest.dll (which the test loaded before) by name, its
    // file name and the start of its resource IDB_BI; the program; the layer's library by the
    // system module's name; and whether it found KvModuleLookupTest.dll itself by name.
    HMODULE library = nullptr;
    std::wstring libraryFile;
    std::string resource;
    HMODULE program = nullptr;
    HMODULE layer = nullptr;
    bool lookupLibraryFound = true;
    // From the initializer's own thread: KvModuleLookupTest.dll by name, and what
    // KvModuleTestAnswer gives through GetProcAddress.
    HMODULE lookupLibraryHere = nullptr;
    int answerHere = -1;
};

// The lookup thread's body, for pthread_create. It makes only lookups that never wait for a load
// or free under way (not GetProcAddress, which waits for the dynamic loader's lock).
static void* KvLookUpModules(void* context)
{
    auto* report = static_cast<KvLookupReport*>(context);
    HMODULE library = GetModuleHandleW(L"KvModuleTest.dll");
    std::wstring file;
    std::string resource;
    if (library) {
        WCHAR buffer[1024];
        file.assign(buffer, GetModuleFileNameW(library, buffer, 1024));
        if (HRSRC found = FindResourceW(library, L"IDB_BI", L"PNG")) {
            const char* bytes =
                static_cast<const char*>(LockResource(LoadResource(library, found)));
            if (bytes)
                resource.assign(bytes, SizeofResource(library, found));
        }
    }
    HMODULE program = GetModuleHandleW(nullptr);
    HMODULE layer = GetModuleHandleW(L"user32.dll");
    bool self = GetModuleHandleW(L"KvModuleLookupTest.dll") != nullptr;
    // Told under the lock: the report may go away as soon as its waiter sees the end.
    std::lock_guard<std::mutex> guard(report->lock);
    report->library = library;
    report->libraryFile = std::move(file);
    report->resource = std::move(resource);
    report->program = program;
    report->layer = layer;
    report->lookupLibraryFound = self;
    report->finished = true;
    report->ended.notify_all();
    return nullptr;
}

// The bound on the wait for the lookup thread: lookups take microseconds; this only keeps a
// lookup that waits for the loader from hanging the test.
constexpr int kLookupBoundSeconds = 30;

// Exports of KvModuleLookupTest.dll.
using KvLookupLoadReportFn = KvLookupReport* (*)();  // "KvLookupLoadReport"
// "KvLookupAtUnload": the finalizer runs a lookup thread that starts at `body` (code that must
// outlive the library) with `report`.
using KvLookupAtUnloadFn = void (*)(void* (*body)(void*), KvLookupReport* report);
