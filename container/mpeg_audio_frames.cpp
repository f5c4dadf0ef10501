#include "container/mpeg_audio_frames.h"

namespace {

// Kilobits per second by bit rate index (1 to 14).
constexpr int kRatesV1[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
};
constexpr int kRatesV2[2][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers II and III
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

} // namespace

bool mpeg_audio_kind(int layer, int sample_rate, MpegAudioKind* kind)
{
    if (layer < 1 || layer > 3)
        return false;
    for (const int version : {1, 2, 25}) {
        const int divide = version == 1 ? 1 : version == 2 ? 2 : 4;
        for (const int rate : kSampleRates)
            if (rate / divide == sample_rate) {
                *kind = MpegAudioKind{version, layer, sample_rate};
                return true;
            }
    }
    return false;
}

bool mpeg_audio_header(const uint8_t* p, MpegAudioHeader* header)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version_bits = (p[1] >> 3) & 3, layer_bits = (p[1] >> 1) & 3;
    const int rate_index = p[2] >> 4, sample_index = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (version_bits == 1 || layer_bits == 0 || rate_index == 0 || rate_index == 15 || sample_index == 3 ||
        (p[3] & 3) == 2)
        return false;
    const int version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    const int layer = 4 - layer_bits;
    const int sample_rate = kSampleRates[sample_index] / (version == 1 ? 1 : version == 2 ? 2 : 4);
    const int kbits = version == 1 ? kRatesV1[layer - 1][rate_index - 1] : kRatesV2[layer == 1 ? 0 : 1][rate_index - 1];
    const int bits = kbits * 1000;
    header->kind = MpegAudioKind{version, layer, sample_rate};
    if (layer == 1) {
        header->bytes = (12 * bits / sample_rate + padding) * 4;
        header->samples = 384;
    } else if (layer == 2 || version == 1) {
        header->bytes = 144 * bits / sample_rate + padding;
        header->samples = 1152;
    } else {
        header->bytes = 72 * bits / sample_rate + padding;
        header->samples = 576;
    }
    return true;
}

size_t split_mpeg_audio(const uint8_t* bytes, size_t size, size_t from, const MpegAudioKind& kind, bool last,
    std::vector<MpegAudioFrame>* frames)
{
    const auto of_kind = [&](size_t at, MpegAudioHeader* h) {
        return at + 4 <= size && mpeg_audio_header(bytes + at, h) && h->kind == kind;
    };
    size_t at = from;
    while (at + 4 <= size) {
        MpegAudioHeader h;
        if (!of_kind(at, &h)) {
            ++at;
            continue;
        }
        const size_t end = at + size_t(h.bytes);
        MpegAudioHeader next;
        if (end + 4 <= size) {
            if (!of_kind(end, &next)) {
                ++at;
                continue;
            }
        } else if (!(last && end == size)) {
            return at; // the frame or the header after it is still to come
        }
        frames->push_back(MpegAudioFrame{at, h.bytes, h.samples});
        at = end;
    }
    return at;
}
