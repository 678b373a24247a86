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

// For LLVMFuzzerInitialize: the corpus folder (the first argument that is not an option)
// when it is empty and $KV_FIXTURES names the fixtures, with that folder in *fixtures; else
// empty.
inline std::filesystem::path EmptyCorpus(int* argc, char*** argv, std::filesystem::path* fixtures)
{
    namespace fs = std::filesystem;
    const char* folder = std::getenv("KV_FIXTURES");
    if (!folder)
        return {};
    *fixtures = folder;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-')
            continue;
        std::error_code error;
        if (!fs::is_directory(arg, error) || !fs::is_empty(arg, error))
            return {};
        return arg;
    }
    return {};
}

// Copies into an empty corpus folder every file of $KV_FIXTURES/<folder> whose extension is
// one of `extensions` (".mp4") and whose size is 1 to `maxBytes` bytes.
inline void SeedFromFixtures(int* argc, char*** argv, const char* folder,
                             std::initializer_list<const char*> extensions, uintmax_t maxBytes)
{
    namespace fs = std::filesystem;
    fs::path fixtures;
    const fs::path corpus = EmptyCorpus(argc, argv, &fixtures);
    if (corpus.empty())
        return;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fixtures / folder, error)) {
        bool wanted = false;
        for (const char* extension : extensions)
            wanted |= entry.path().extension() == extension;
        if (wanted && entry.is_regular_file() && entry.file_size() > 0 &&
            entry.file_size() <= maxBytes) {
            fs::copy_file(entry.path(), corpus / entry.path().filename(), error);
        }
    }
}

}  // namespace fuzzseeds
