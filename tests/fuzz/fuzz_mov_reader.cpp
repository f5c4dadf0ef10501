// Feeds arbitrary bytes to the movie reader as a file. The open must either
// throw or leave an index and chunk tables that lie inside the file and list
// no more samples than it has bytes; audio reads must stay inside it too.
// The sample times of its first tracks, as many as its bytes could list,
// are read from the same file: none, or exactly that many, each decoded
// one step after the one before.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/mov_reader.h"
#include "container/mov_sample_times.h"
#include "tests/fuzz/scratch_file.h"

namespace {

const std::filesystem::path& scratch_path()
{
    return fuzzing::scratch_path("fuzz_mov_reader", ".mov");
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void exercise(size_t size, uint64_t flags)
{
    MovReader r;
    mov_reader_init(&r);
    try {
        MovOpenOptions o;
        o.path = scratch_path();
        o.open_flags = flags;
        mov_reader_open(&r, o);
        for (const MovSampleRef& s : r.video_index)
            check(s.offset <= size && s.size <= size - s.offset);
        // The stored samples never outnumber the file's bytes (a mapping
        // onto a constant rate may repeat them).
        if (flags & kMovOpenKeepSamples)
            check(r.video_index.size() <= size);
        for (uint32_t t = 0; t < r.audio_track_count; ++t) {
            const MovAudioTrack& track = r.audio_tracks[t];
            uint64_t frames = 0;
            for (const MovSampleRef& c : track.chunks) {
                check(c.offset <= size && uint64_t(c.size) * track.bytes_per_frame <= size - c.offset);
                frames += c.size;
            }
            check(frames <= size);
            if (!track.readable || track.bytes_per_frame == 0 || track.bytes_per_frame > 4096)
                continue;
            std::vector<uint8_t> buf(64 * track.bytes_per_frame);
            try {
                uint64_t at = 0;
                for (int i = 0; i < 8 && at < track.total_samples; ++i) {
                    const uint64_t n = mov_reader_read_audio(&r, buf.data(), t, at, 64);
                    if (n == 0)
                        break;
                    at += n + 13;
                }
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    mov_reader_close(&r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzing::write_scratch(scratch_path(), data, size))
        return 0;
    // Quiet: the reader reports every problem on standard output.
    static bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;
    exercise(size, 0);
    exercise(size, 4 | 16);
    exercise(size, 2);
    for (uint32_t track = 1; track <= 2; ++track) {
        const uint64_t count = size / 8;
        const std::vector<MovSampleTime> samples = mov_file_sample_times(scratch_path().string(), track, count);
        check(samples.empty() || samples.size() == count);
        for (size_t i = 1; i < samples.size(); ++i)
            check(samples[i].decoded == samples[i - 1].decoded + samples[i - 1].duration);
    }
    return 0;
}
