// Throughput of the audio chain's stages on one-second stereo blocks.
// Prints one line per stage: "stage=<name> msamples_per_s=<float>", where a
// sample is one value of one channel.

#include "audio/audio_analyser.h"
#include "audio/audio_convert.h"
#include "audio/audio_gain.h"
#include "audio/audio_mapping.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr double kMinSeconds = 0.5;

void fill_sine(AudioFrame* f)
{
    for (uint32_t i = 0; i < f->capacity; ++i) {
        for (uint32_t c = 0; c < f->channels; ++c) {
            const double v = 0.5 * std::sin(2 * M_PI * 440.0 * (c + 1) * i / f->frequency);
            const size_t index = f->planar ? size_t(c) * f->capacity + i : size_t(i) * f->channels + c;
            if (f->codec == PcmCodec_S16LE) {
                const int16_t s = int16_t(std::lround(v * 32767));
                std::memcpy(f->data + 2 * index, &s, 2);
            } else {
                const float s = float(v);
                std::memcpy(f->data + 4 * index, &s, 4);
            }
        }
    }
    f->sample_count = f->capacity;
}

// Runs `block` until kMinSeconds have passed; each call handles
// `samples_per_block` samples.
void measure(const char* stage, double samples_per_block, const std::function<void()>& block)
{
    block(); // warm-up
    uint64_t blocks = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        block();
        ++blocks;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < kMinSeconds);
    std::printf("stage=%s msamples_per_s=%.3f\n", stage, samples_per_block * double(blocks) / elapsed / 1e6);
}

struct Frame {
    AudioFrame f;
    Frame(PcmCodec codec, uint32_t channels, uint32_t rate, uint8_t planar)
    {
        audio_frame_init(&f);
        audio_frame_alloc(&f, codec, channels, rate, planar, rate);
        fill_sine(&f);
    }
    ~Frame() { audio_frame_free_data(&f); }
};

AudioFilterNode* convert_node(PcmCodec src, uint8_t src_planar, uint32_t src_rate, uint32_t dst_rate)
{
    AudioConvertNodeParams p{};
    p.seconds = 1;
    p.channels = 2;
    p.src_codec = src;
    p.src_planar = src_planar;
    p.src_frequency = src_rate;
    p.dst_codec = PcmCodec_F32LE;
    p.dst_planar = 1;
    p.dst_frequency = dst_rate;
    return create_audio_convert_node(&p);
}

} // namespace

int main()
{
    {
        Frame in(PcmCodec_S16LE, 2, 48000, 0);
        AudioFilterNode* node = convert_node(PcmCodec_S16LE, 0, 48000, 48000);
        node->inputs[0] = &in.f;
        measure("convert", 2.0 * 48000, [&] { node->process(node); });
        audio_filter_node_free(node);
    }
    {
        Frame in(PcmCodec_F32LE, 2, 44100, 1);
        AudioFilterNode* node = convert_node(PcmCodec_F32LE, 1, 44100, 48000);
        node->inputs[0] = &in.f;
        audio_convert_node_prime(node); // a stream's steady state: one block ahead
        measure("resample", 2.0 * 44100, [&] { node->process(node); });
        audio_filter_node_free(node);
    }
    {
        Frame a(PcmCodec_F32LE, 2, 48000, 1), b(PcmCodec_F32LE, 2, 48000, 1);
        const uint64_t masks[4] = {1, 2, 1, 2};
        AudioMappingNodeParams p{48000, 48000, 2, 4, 2, masks};
        AudioFilterNode* node = create_audio_mapping_node(&p);
        node->inputs[0] = &a.f;
        node->inputs[1] = &b.f;
        measure("mix", 4.0 * 48000, [&] { node->process(node); });
        audio_filter_node_free(node);
    }
    {
        Frame in(PcmCodec_F32LE, 2, 48000, 1);
        const float gains[2] = {3.0f, -3.0f};
        AudioGainNodeParams p{48000, 48000, 2, gains, 1};
        AudioFilterNode* node = create_audio_gain_node(&p);
        node->inputs[0] = &in.f;
        measure("gain", 2.0 * 48000, [&] { node->process(node); });
        audio_filter_node_free(node);
    }
    {
        Frame in(PcmCodec_F32LE, 2, 48000, 0);
        R128AnalyserParams p{1, 2, PcmCodec_F32LE, 0, 48000, 0, 0};
        const R128AnalyserFlags flags{1, 1, 1, 1, 0};
        AudioAnalyser* a = create_r128_analyser(&p, &flags);
        measure("loudness", 2.0 * 48000, [&] { audio_analyser_process(a, &in.f); });
        audio_analyser_compute_results(a);
        audio_analyser_close(a);
    }
    return 0;
}
