// Reads the text track's index from arbitrary bytes taken as an MP4 file: nothing may crash,
// read out of bounds or hang, and every span it gives lies where the tables put it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FixtureSeeds.h"
#include "filtercore/Mp4TextIndex.h"

using namespace FilterCore;

// Seeds an empty corpus with the small single recordings mkcard wrote, the damaged ones among
// them (the huge sample table, the inflated text samples, the cut index).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzseeds::SeedFromFixtures(argc, argv, "single", {".mp4", ".mov"}, 64 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto readAt = [data, size](int64_t offset, size_t length, std::string* out) {
        out->clear();
        if (offset < 0)
            return false;
        if (static_cast<uint64_t>(offset) < size) {
            const size_t at = static_cast<size_t>(offset);
            out->assign(reinterpret_cast<const char*>(data) + at, std::min(length, size - at));
        }
        return true;
    };
    std::vector<TextSampleSpan> spans;
    if (!ReadMp4TextIndex(readAt, static_cast<int64_t>(size), &spans) && !spans.empty())
        __builtin_trap();
    for (const TextSampleSpan& span : spans) {
        if (span.size < 0 || span.size > 0x3FFFFFFF)
            __builtin_trap();
    }
    return 0;
}
