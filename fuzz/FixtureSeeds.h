// Seeding a fuzz target's corpus from the recordings mkcard writes into $KV_FIXTURES (the
// ctest fixture "recordings"), so that mutation starts from real structure, damaged
// recordings among it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace fuzzseeds {

// For LLVMFuzzerInitialize: copies into the corpus folder (the first argument that is not an
// option), when it is empty, every file of $KV_FIXTURES/<folder> whose extension is one of
// `extensions` (".mp4") and whose size is 1 to `maxBytes` bytes. Nothing when $KV_FIXTURES is
// not set or the folder already holds a corpus.
inline void SeedFromFixtures(int* argc, char*** argv, const char* folder,
                             std::initializer_list<const char*> extensions, uintmax_t maxBytes)
{
    namespace fs = std::filesystem;
    const char* fixtures = std::getenv("KV_FIXTURES");
    if (!fixtures)
        return;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-')
            continue;
        std::error_code error;
        if (!fs::is_directory(arg, error) || !fs::is_empty(arg, error))
            return;
        for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / folder, error)) {
            bool wanted = false;
            for (const char* extension : extensions)
                wanted |= entry.path().extension() == extension;
            if (wanted && entry.is_regular_file() && entry.file_size() > 0 &&
                entry.file_size() <= maxBytes) {
                fs::copy_file(entry.path(), fs::path(arg) / entry.path().filename(), error);
            }
        }
        return;
    }
}

}  // namespace fuzzseeds
