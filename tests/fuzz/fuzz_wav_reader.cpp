// Feeds arbitrary bytes to the WAV reader as a file. The open must either
// throw or describe samples that lie inside the file, and reads stay there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/wav_reader.h"
#include "tests/fuzz/scratch_file.h"

namespace {

const std::filesystem::path& scratch_path()
{
    return fuzzing::scratch_path("fuzz_wav_reader", ".wav");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzing::write_scratch(scratch_path(), data, size))
        return 0;
    static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;

    WavReader r;
    wav_reader_init(&r);
    try {
        wav_reader_open(&r, scratch_path());
        if (r.data_offset > size || r.sample_count * r.bytes_per_frame > size - r.data_offset)
            __builtin_trap();
        (void)wav_reader_pcm_codec(&r);
        if (r.bytes_per_frame <= 4096) {
            std::vector<uint8_t> buf(50 * r.bytes_per_frame);
            for (uint64_t at = 0; at < r.sample_count; at += 97)
                wav_reader_read_samples(&r, buf.data(), at, 50);
        }
    } catch (const std::exception&) {
    }
    wav_reader_close(&r);
    return 0;
}
