// Feeds arbitrary bytes, as a file, to the read of an Ogg file's page
// headers that tells a lost first sound page. The read must end, stay inside
// the bytes it is allowed, and never count more pages lost than a page's
// sequence number can name.

#include "container/ogg_pages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

const std::filesystem::path& scratch_path()
{
    static const std::filesystem::path p = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::filesystem::path(dir ? dir : "/tmp") / ("fuzz_ogg_pages_" + std::to_string(getpid()) + ".ogg");
    }();
    static const bool cleanup = [] { return std::atexit([] { std::remove(scratch_path().c_str()); }) == 0; }();
    (void)cleanup;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(scratch_path().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        // The whole file, and a limit that falls inside it.
        for (uint64_t most : {uint64_t(size) + 1, uint64_t(size / 2)})
            for (const char* signature : {"\x01vorbis", "OpusHead"})
                for (uint32_t ordinal = 0; ordinal < 2; ++ordinal)
                    (void)ogg_pages_lost_before_data(scratch_path(), signature, ordinal, most);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
