#pragma once
// PCM sample codecs and the audio frame: one block of samples of one codec,
// 1 to 64 channels, planar (one plane per channel) or interleaved, sized to a
// whole number of seconds. F32 LE planar is the working format of the audio
// chain. All functions work on caller-owned records and throw
// std::runtime_error (fixed texts) or std::bad_alloc.

#include <cstdint>
#include <string>

enum PcmCodec : uint32_t {
    PcmCodec_U8 = 0,
    PcmCodec_S16LE = 1,
    PcmCodec_S16BE = 2,
    PcmCodec_S24LE = 3,
    PcmCodec_S24BE = 4,
    PcmCodec_S32LE = 5,
    PcmCodec_S32BE = 6,
    PcmCodec_F32LE = 7,
    PcmCodec_F32BE = 8,
    PcmCodec_F64LE = 9,
    PcmCodec_F64BE = 10,
    PcmCodec_None = 11,
};

// Channel state value of a channel that carries only silence in a frame.
inline constexpr uint32_t kAudioChannelSilent = 2;

// Most planes audio_frame_get_plane_pointers hands out.
inline constexpr uint32_t kAudioMaxPlanePointers = 8;

inline constexpr uint32_t kAudioMaxChannels = 64;
// Highest sample rate a source may have; headers beyond it are refused before
// any buffer (one second per block) is sized from them.
inline constexpr uint32_t kAudioMaxFrequency = 768000;

// Empty when 1 to kAudioMaxChannels channels at 1 to kAudioMaxFrequency Hz,
// else the reason: "Unsupported sample rate : <r> Hz (1 to 768000 Hz)" or
// "Unsupported channel count : <c> (1 to 64)".
std::string audio_format_limit_text(uint64_t channels, uint64_t frequency);

struct AudioFormat {
    PcmCodec codec;
    uint8_t planar;
    uint32_t channels;
    uint32_t frequency;
    uint32_t bytes_per_sample;
    uint32_t bytes_per_second; // frequency x bytes_per_sample, one channel
};

// Begins with the six fields of AudioFormat, in the same order.
struct AudioFrame {
    PcmCodec codec;
    uint8_t planar;
    uint32_t channels;
    uint32_t frequency;
    uint32_t bytes_per_sample;
    uint32_t bytes_per_second;

    uint8_t* data;       // owned sample buffer (C allocator); null in a view
    uint32_t data_size;  // bytes of data
    uint32_t capacity;   // samples per channel; a multiple of frequency
    uint64_t plane_stride;
    uint8_t** planes;    // owned array: channels entries (planar) or 1
    uint32_t plane_count;
    uint64_t* channel_masks;   // owned, one per channel
    uint32_t* channel_states;  // owned, one per channel
    uint32_t sample_count;     // valid samples per channel
};

struct AudioFrameArray {
    AudioFrame** frames;
    uint32_t count;
};

uint32_t pcm_codec_bytes_per_sample(PcmCodec codec);

void audio_format_set(AudioFormat* format, PcmCodec codec, uint32_t channels, uint32_t frequency,
                      uint8_t planar);

void audio_frame_init(AudioFrame* frame);
void audio_frame_alloc(AudioFrame* frame, PcmCodec codec, uint32_t channels, uint32_t frequency,
                       uint8_t planar, uint32_t samples);
void audio_frame_free_data(AudioFrame* frame);

// Makes `view` share the samples of `source` (the source must outlive it).
void audio_frame_make_view(AudioFrame* view, const AudioFrame* source);
void audio_frame_view_advance(AudioFrame* frame, uint32_t n);
void audio_frame_get_plane_pointers(uint8_t** out, const AudioFrame* frame, uint32_t skip);

void audio_frame_fill_silence(AudioFrame* frame);
void audio_frame_pad_to_second(AudioFrame* frame);
void audio_frame_clear_silence_flags(AudioFrame* frame);
void audio_frame_reset_plane(AudioFrame* frame, uint32_t index);

void audio_frame_array_alloc(AudioFrameArray* array, uint32_t n);
// Frees every frame's buffers, the frames and the pointer array.
void audio_frame_array_free(AudioFrameArray* array);

void pcm_fill_silence(void* buffer, PcmCodec codec, uint32_t samples, uint32_t channels);
