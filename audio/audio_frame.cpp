/*
 * Builds, shares and pads blocks of PCM samples. A frame starts with audio_frame_init, then either
 * gets its own buffer from audio_frame_alloc or becomes a view that borrows another frame's
 * samples through its own pointer and channel arrays. Samples are reached through planes, which
 * can be moved without changing data. sample_count tells how much of capacity is valid; the frame
 * silence fills write after that point and leave the count as it is. Release goes through
 * audio_frame_free_data for both kinds, since a view's data is null.
 */
#include "audio/audio_frame.h"

#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// 8-bit samples are unsigned, so their zero level is 128. For the signed integer and float codecs,
// all-zero bytes are silence in either byte order.
uint8_t silence_byte(PcmCodec codec)
{
    return codec == PcmCodec_U8 ? 128 : 0;
}

// Bytes from one sample of a plane to the next.
uint64_t sample_step(const AudioFrame* frame)
{
    return frame->planar ? uint64_t(frame->bytes_per_sample)
                         : uint64_t(frame->bytes_per_sample) * frame->channels;
}

template <typename T>
T* c_alloc_array(size_t count)
{
    // A count of 0 still requests one element, because calloc may return null for an empty request
    // and null has to mean failure here.
    void* p = std::calloc(count == 0 ? 1 : count, sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Fills samples [from, to) of every channel with the codec's silence.
void fill_range(AudioFrame* frame, uint64_t from, uint64_t to)
{
    const uint8_t fill = silence_byte(frame->codec);
    if (frame->planar) {
        for (uint32_t p = 0; p < frame->plane_count; ++p)
            std::memset(frame->planes[p] + from * frame->bytes_per_sample, fill,
                        (to - from) * frame->bytes_per_sample);
        return;
    }
    const uint64_t offset = uint64_t(frame->bytes_per_sample) * frame->channels * from;
    if (offset >= frame->data_size || !frame->data) {
        platform::log_warning("Warning invalid silence fill\n");
        return;
    }
    uint64_t bytes = (to - from) * frame->channels * frame->bytes_per_sample;
    // A range that runs past the buffer is cut at its end; only a start beyond the end is refused.
    if (offset + bytes > frame->data_size)
        bytes = frame->data_size - offset;
    std::memset(frame->data + offset, fill, bytes);
}

} // namespace

uint32_t pcm_codec_bytes_per_sample(PcmCodec codec)
{
    switch (codec) {
    case PcmCodec_U8: return 1;
    case PcmCodec_S16LE:
    case PcmCodec_S16BE: return 2;
    case PcmCodec_S24LE:
    case PcmCodec_S24BE: return 3;
    case PcmCodec_S32LE:
    case PcmCodec_S32BE:
    case PcmCodec_F32LE:
    case PcmCodec_F32BE: return 4;
    case PcmCodec_F64LE:
    case PcmCodec_F64BE: return 8;
    default: break;
    }
    // PcmCodec_None lands here too, so asking for the sample size also validates the codec.
    throw std::runtime_error("Unknown audio descriptor");
}

void audio_format_set(AudioFormat* format, PcmCodec codec, uint32_t channels, uint32_t frequency,
                      uint8_t planar)
{
    const uint32_t bps = pcm_codec_bytes_per_sample(codec);
    if (channels == 0)
        throw std::runtime_error("Invalid channel count (0)");
    if (frequency == 0)
        throw std::runtime_error("Invalid frequency (0)");
    format->codec = codec;
    format->planar = planar;
    format->channels = channels;
    format->frequency = frequency;
    format->bytes_per_sample = bps;
    format->bytes_per_second = frequency * bps;
}

void audio_frame_init(AudioFrame* frame)
{
    // Old pointers are overwritten, not freed, so this is for new or released frames. The nulls
    // make audio_frame_free_data harmless on a frame that was never allocated.
    std::memset(frame, 0, sizeof(*frame));
    frame->codec = PcmCodec_S16LE;
}

void audio_frame_alloc(AudioFrame* frame, PcmCodec codec, uint32_t channels, uint32_t frequency,
                       uint8_t planar, uint32_t samples)
{
    const uint32_t bps = pcm_codec_bytes_per_sample(codec);
    if (channels == 0)
        throw std::runtime_error("Invalid zero channel");
    // Each channel gets one bit of a 64-bit mask, so this limit also keeps the shift at the end of
    // the function within 0 to 63.
    if (channels > kAudioMaxChannels)
        throw std::runtime_error("Too much channels");
    if (frequency == 0)
        throw std::runtime_error("Invalid frequency (0)");
    if (samples == 0)
        throw std::runtime_error("Invalid samples (0)");

    // Sizes in 64 bits: a capacity or buffer that does not fit the frame's
    // 32-bit fields is refused rather than wrapped.
    const uint64_t capacity = (uint64_t(samples) + frequency - 1) / frequency * frequency;
    // Capacity is rounded up to whole seconds: at 48000 Hz, 1024 samples give 48000 and 48001
    // samples give 96000.
    if (capacity > UINT32_MAX)
        throw std::runtime_error("Invalid audio capacity (too large)");
    const uint64_t data_size = uint64_t(bps) * capacity * channels;
    if (data_size > UINT32_MAX)
        throw std::runtime_error("Invalid audio data alloc size (too large)");

    frame->codec = codec;
    // One channel has the same byte layout either way, so mono is recorded as planar and passes
    // checks that demand planar input.
    frame->planar = channels == 1 ? 1 : planar;
    frame->channels = channels;
    frame->frequency = frequency;
    frame->bytes_per_sample = bps;
    frame->bytes_per_second = uint32_t(uint64_t(frequency) * bps);
    frame->capacity = uint32_t(capacity);
    frame->data_size = uint32_t(data_size);

    // Each pointer is stored as soon as it is obtained. If a later allocation throws,
    // audio_frame_free_data can release the earlier ones, provided the frame was initialised
    // first.
    frame->data = static_cast<uint8_t*>(std::malloc(data_size));
    if (!frame->data)
        throw std::bad_alloc();

    frame->plane_count = frame->planar ? channels : 1;
    // Stereo F32 planar with capacity 48000 has a stride of 192000, so its planes start at bytes 0
    // and 192000 of 384000. An interleaved frame has one plane and stride 0.
    frame->plane_stride = frame->planar ? capacity * bps : 0;
    frame->planes = c_alloc_array<uint8_t*>(frame->plane_count);
    for (uint32_t i = 0; i < frame->plane_count; ++i)
        frame->planes[i] = frame->data + i * frame->plane_stride;

    frame->channel_masks = c_alloc_array<uint64_t>(channels);
    frame->channel_states = c_alloc_array<uint32_t>(channels);
    for (uint32_t i = 0; i < channels; ++i)
        frame->channel_masks[i] = uint64_t(1) << i;
}

void audio_frame_free_data(AudioFrame* frame)
{
    std::free(frame->data);
    std::free(frame->planes);
    std::free(frame->channel_states);
    std::free(frame->channel_masks);
    frame->data = nullptr;
    frame->planes = nullptr;
    frame->channel_states = nullptr;
    frame->channel_masks = nullptr;
}

void audio_frame_make_view(AudioFrame* view, const AudioFrame* source)
{
    // A view reuses arrays that are large enough. A never-used view has no
    // arrays and counts 0; plane_count and channels below record the sizes
    // of the arrays it holds.
    if (!view->planes || view->plane_count < source->plane_count) {
        std::free(view->planes);
        // Cleared before the new allocation, so a throw leaves no dangling pointer in the view.
        view->planes = nullptr;
        view->plane_count = 0;
        view->planes = c_alloc_array<uint8_t*>(source->plane_count);
    }
    if (!view->channel_masks || !view->channel_states || view->channels < source->channels) {
        std::free(view->channel_masks);
        std::free(view->channel_states);
        view->channel_masks = nullptr;
        view->channel_states = nullptr;
        view->channels = 0;
        view->channel_masks = c_alloc_array<uint64_t>(source->channels);
        view->channel_states = c_alloc_array<uint32_t>(source->channels);
    }
    // Copying the plane pointers into the view's own array lets audio_frame_view_advance move them
    // without disturbing the source.
    std::memcpy(view->planes, source->planes, sizeof(uint8_t*) * source->plane_count);
    view->codec = source->codec;
    view->planar = source->planar;
    view->channels = source->channels;
    view->frequency = source->frequency;
    view->bytes_per_sample = source->bytes_per_sample;
    view->bytes_per_second = source->bytes_per_second;
    view->capacity = source->capacity;
    view->plane_count = source->plane_count;
    view->plane_stride = source->plane_stride;
    view->sample_count = source->sample_count;
    std::memcpy(view->channel_masks, source->channel_masks, sizeof(uint64_t) * source->channels);
    std::memcpy(view->channel_states, source->channel_states, sizeof(uint32_t) * source->channels);
    // Null keeps audio_frame_free_data from freeing the source's samples. Nothing is freed here,
    // so the view must not own a buffer on entry.
    view->data = nullptr;
    view->data_size = 0;
}

void audio_frame_view_advance(AudioFrame* frame, uint32_t n)
{
    if (n == 0)
        return;
    // Skipping the whole block is refused as well, so at least one valid sample remains.
    if (n >= frame->sample_count) {
        platform::log_debug("Start sample : %d ; Real sample count : %d\n", int(n), int(frame->sample_count));
        throw std::runtime_error("Invalid start sample for ref");
    }
    frame->sample_count -= n;
    // Advancing S16 stereo by 100 samples moves the single interleaved plane 400 bytes, or each of
    // two planar planes 200 bytes.
    const uint64_t offset = uint64_t(n) * sample_step(frame);
    for (uint32_t i = 0; i < frame->plane_count; ++i)
        frame->planes[i] += offset;
}

void audio_frame_get_plane_pointers(uint8_t** out, const AudioFrame* frame, uint32_t skip)
{
    // The limit counts planes, not channels: 64 interleaved channels pass with their one plane.
    // The caller's array needs room for plane_count pointers.
    if (frame->plane_count > kAudioMaxPlanePointers) {
        platform::log_debug("Invalid src audio frame plane count : %u (Max : %u)\n", frame->plane_count,
                    kAudioMaxPlanePointers);
        throw std::runtime_error("Too much audio planes");
    }
    if (skip > frame->sample_count) {
        platform::log_debug("Invalid sample audio skip : %u (Max : %u)\n", skip, frame->sample_count);
        throw std::runtime_error("Error invalid audio sample skip");
    }
    const uint64_t offset = uint64_t(skip) * sample_step(frame);
    for (uint32_t i = 0; i < frame->plane_count; ++i)
        out[i] = frame->planes[i] + offset;
}

void audio_frame_fill_silence(AudioFrame* frame)
{
    if (frame->sample_count >= frame->capacity)
        return;
    if (!frame->planar) {
        const uint64_t offset =
            uint64_t(frame->bytes_per_sample) * frame->channels * frame->sample_count;
        // fill_range makes the same test, but returning here also keeps the channels from being
        // marked silent below. An interleaved view stops here because its data_size is 0.
        if (offset >= frame->data_size) {
            platform::log_warning("Warning invalid silence fill\n");
            return;
        }
    }
    fill_range(frame, frame->sample_count, frame->capacity);
    // With valid samples present only the tail was filled, so the channel states must stay as they
    // are.
    if (frame->sample_count == 0)
        for (uint32_t i = 0; i < frame->channels; ++i)
            frame->channel_states[i] = kAudioChannelSilent;
}

void audio_frame_pad_to_second(AudioFrame* frame)
{
    const uint32_t rest = frame->sample_count % frame->frequency;
    if (rest == 0)
        return;
    // At 44100 Hz, 50000 samples leave a rest of 5900, so silence runs from 50000 to 88200 while
    // sample_count stays 50000.
    uint64_t to = uint64_t(frame->sample_count) + (frame->frequency - rest);
    if (to > frame->capacity)
        to = frame->capacity; // a view may hold less than whole seconds
    if (to <= frame->sample_count)
        return;
    fill_range(frame, frame->sample_count, to);
}

void audio_frame_clear_silence_flags(AudioFrame* frame)
{
    for (uint32_t i = 0; i < frame->channels; ++i)
        frame->channel_states[i] = 0;
}

void audio_frame_reset_plane(AudioFrame* frame, uint32_t index)
{
    // Undoes a plane redirected to foreign memory. It needs a frame that owns data, and an index
    // below plane_count.
    frame->planes[index] = frame->data + uint64_t(index) * frame->plane_stride;
}

void audio_frame_array_alloc(AudioFrameArray* array, uint32_t n)
{
    if (n == 0)
        throw std::runtime_error("Invalid nb frames");
    array->frames = c_alloc_array<AudioFrame*>(n);
    // Set before the loop, with unfilled slots null from calloc, so audio_frame_array_free can
    // clean up after a throw halfway.
    array->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        auto* f = static_cast<AudioFrame*>(std::malloc(sizeof(AudioFrame)));
        if (!f)
            throw std::bad_alloc();
        audio_frame_init(f);
        array->frames[i] = f;
    }
}

void audio_frame_array_free(AudioFrameArray* array)
{
    if (!array->frames)
        return;
    for (uint32_t i = 0; i < array->count; ++i) {
        if (array->frames[i]) {
            audio_frame_free_data(array->frames[i]);
            std::free(array->frames[i]);
        }
    }
    std::free(array->frames);
    array->frames = nullptr;
    array->count = 0;
}

void pcm_fill_silence(void* buffer, PcmCodec codec, uint32_t samples, uint32_t channels)
{
    const uint32_t bps = pcm_codec_bytes_per_sample(codec);
    std::memset(buffer, silence_byte(codec), size_t(samples) * channels * bps);
}

std::string audio_format_limit_text(uint64_t channels, uint64_t frequency)
{
    // The rate is tested first, so it alone is reported when both values are out of range.
    if (frequency < 1 || frequency > kAudioMaxFrequency)
        return "Unsupported sample rate : " + std::to_string(frequency) + " Hz (1 to " +
               std::to_string(kAudioMaxFrequency) + " Hz)";
    if (channels < 1 || channels > kAudioMaxChannels)
        return "Unsupported channel count : " + std::to_string(channels) + " (1 to " +
               std::to_string(kAudioMaxChannels) + ")";
    return std::string();
}
