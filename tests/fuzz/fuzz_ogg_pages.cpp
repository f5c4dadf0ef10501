// Feeds arbitrary bytes, as a file, to the read of an Ogg file's page
// headers that tells a lost first sound page. The read must end, stay inside
// the bytes it is allowed, and never count more pages lost than a page's
// sequence number can name.

#include "container/ogg_pages.h"
#include "tests/fuzz/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

const std::filesystem::path& scratch_path()
{
    return fuzzing::scratch_path("fuzz_ogg_pages", ".ogg");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzing::write_scratch(scratch_path(), data, size))
        return 0;
    try {
        // The whole file, and a limit that falls inside it.
        for (uint64_t most : {uint64_t(size) + 1, uint64_t(size / 2)})
            for (const char* signature : {"\x01vorbis", "OpusHead"})
                for (uint32_t ordinal = 0; ordinal < 2; ++ordinal) {
                    (void)ogg_pages_lost_before_data(scratch_path(), signature, ordinal, most);
                    (void)ogg_stream_end_lost(scratch_path(), signature, ordinal, most, most);
                }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
