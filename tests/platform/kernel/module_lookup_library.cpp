// A library for the module tests whose initializer starts a thread that looks modules up and
// waits for it, as its finalizer does too: the lookups must not wait for this library's own load
// or free, which is under way meanwhile on the thread that runs the initializer or finalizer.
// That thread calls no GetProcAddress, which would wait (as Windows' loader lock would make it).
#include <pthread.h>

#include <chrono>

#include "module_lookup.h"

namespace {

// Waits for the lookup thread within the bound; records whether it ended in time.
bool WaitForLookup(KvLookupReport& report)
{
    std::unique_lock<std::mutex> hold(report.lock);
    report.inTime = report.ended.wait_for(hold, std::chrono::seconds(kLookupBoundSeconds),
                                          [&] { return report.finished; });
    return report.inTime;
}

struct Lookups {
    KvLookupReport atLoad;
    pthread_t loadThread{};
    bool loadThreadRunning = false;  // until joined
    void* (*unloadBody)(void*) = nullptr;
    KvLookupReport* atUnload = nullptr;

    Lookups()
    {
        atLoad.lookupLibraryHere = GetModuleHandleW(L"KvModuleLookupTest.dll");
        // GetProcAddress from the thread that runs the load does not wait for that load.
        if (HMODULE library = GetModuleHandleW(L"KvModuleTest.dll")) {
            if (auto answer =
                    reinterpret_cast<int (*)()>(GetProcAddress(library, "KvModuleTestAnswer")))
                atLoad.answerHere = answer();
        }
        loadThreadRunning = pthread_create(&loadThread, nullptr, KvLookUpModules, &atLoad) == 0;
        // A lookup that waits for the load keeps running after the bound; it is joined once the
        // load has ended, at the latest before the library goes away.
        if (loadThreadRunning && WaitForLookup(atLoad)) {
            pthread_join(loadThread, nullptr);
            loadThreadRunning = false;
        }
    }

    ~Lookups()
    {
        if (loadThreadRunning)
            pthread_join(loadThread, nullptr);
        if (!unloadBody || !atUnload)
            return;
        // The body lies outside this library, so that a thread still waiting after the bound
        // never runs code that the free unmaps; the test waits for its end.
        pthread_t thread;
        if (pthread_create(&thread, nullptr, unloadBody, atUnload) != 0)
            return;
        if (WaitForLookup(*atUnload))
            pthread_join(thread, nullptr);
        else
            pthread_detach(thread);
    }
};

Lookups g_lookups;

}  // namespace

extern "C" __attribute__((visibility("default"))) KvLookupReport* KvLookupLoadReport()
{
    return &g_lookups.atLoad;
}

extern "C" __attribute__((visibility("default"))) void KvLookupAtUnload(void* (*body)(void*),
                                                                        KvLookupReport* report)
{
    g_lookups.unloadBody = body;
    g_lookups.atUnload = report;
}
