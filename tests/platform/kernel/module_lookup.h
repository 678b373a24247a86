// Shared by the module tests and KvModuleLookupTest.dll: what a thread that looks modules up saw
// while a load or a free of that library was under way on another thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/kernel.h"

struct KvLookupReport {
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // the lookup thread has ended
    bool inTime = false;    // the initializer or finalizer saw it end within its bound
    int answer = -1;        // KvModuleTestAnswer() found by name from the lookup thread
    bool programFound = false;
    bool lookupLibraryFound = true;       // KvModuleLookupTest.dll found by name from the thread
    HMODULE lookupLibraryHere = nullptr;  // the same, from the initializer's own thread
};

// The lookup thread's body, for pthread_create: looks up KvModuleTest.dll (which the test loaded
// before) and its export, the program, and KvModuleLookupTest.dll itself, then reports the end.
static void* KvLookUpModules(void* context)
{
    auto* report = static_cast<KvLookupReport*>(context);
    int answer = -1;
    if (HMODULE module = GetModuleHandleW(L"KvModuleTest.dll")) {
        if (auto function =
                reinterpret_cast<int (*)()>(GetProcAddress(module, "KvModuleTestAnswer")))
            answer = function();
    }
    bool program = GetModuleHandleW(nullptr) != nullptr;
    bool self = GetModuleHandleW(L"KvModuleLookupTest.dll") != nullptr;
    // Told under the lock: the report may go away as soon as its waiter sees the end.
    std::lock_guard<std::mutex> guard(report->lock);
    report->answer = answer;
    report->programFound = program;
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
