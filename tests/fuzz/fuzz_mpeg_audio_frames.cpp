// Feeds arbitrary bytes to the split of MPEG audio by the headers of one
// kind, as the audio reader splits a part's held packets, from a place
// inside them and to their end. The split must end, return a place inside
// the bytes, and give frames in order, apart, inside the bytes, each
// beginning with a header of the kind whose length it has.

#include "container/mpeg_audio_frames.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (int layer = 1; layer <= 3; ++layer) {
        MpegAudioKind kind;
        if (!mpeg_audio_kind(layer, kRates[size > 0 ? data[0] % 9 : 0], &kind))
            std::abort();
        for (const size_t from : {size_t(0), size / 3})
            for (const bool last : {false, true}) {
                std::vector<MpegAudioFrame> frames;
                const size_t stopped = split_mpeg_audio(data, size, from, kind, last, &frames);
                if (stopped < from || stopped > size)
                    std::abort();
                size_t end = from;
                for (const MpegAudioFrame& f : frames) {
                    MpegAudioHeader h;
                    if (f.offset < end || f.bytes <= 0 || f.offset + size_t(f.bytes) > size ||
                        !mpeg_audio_header(data + f.offset, &h) || !(h.kind == kind) || h.bytes != f.bytes)
                        std::abort();
                    end = f.offset + size_t(f.bytes);
                }
            }
    }
    return 0;
}
