// Feeds arbitrary bytes to the WAV reader as a file. The open must either
// throw or describe samples that lie inside the file, and reads stay there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "container/wav_reader.h"

namespace {

const std::filesystem::path& scratch_path()
{
    static const std::filesystem::path p = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::filesystem::path(dir ? dir : "/tmp") / ("fuzz_wav_reader_" + std::to_string(getpid()) + ".wav");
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
