/*
 * Builds source records by hand, so engine tests can describe a movie without opening one.
 * new_media makes the bare record, new_video_media lays a picture description over it, and
 * set_tracks may then be called to add audio. Each hands back or works on a raw SrcMediaInfo
 * pointer, which a test stores in a process record held by one of the two smart pointers here, and
 * that pointer's deleter ends the record's life.
 */
#pragma once
// Hand-filled engine records for the engine tests: sources described the way
// the probe would, owned by the record they are put into.

#include "container/src_media_info.h"
#include "engine/hap_process.h"
#include "media/alpha_mode.h"
#include "media/pix_fmt.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace enginerecords {

// free_hap_process takes the address of a pointer and nulls it, so the deleter passes the address
// of its own parameter.
struct HapProcessDeleter {
    void operator()(HapProcess* p) const { free_hap_process(&p); }
};
using HapProcessPtr = std::unique_ptr<HapProcess, HapProcessDeleter>;

struct AnalyseProcessDeleter {
    void operator()(AnalyseProcess* p) const { free_analyse_process(&p); }
};
using AnalyseProcessPtr = std::unique_ptr<AnalyseProcess, AnalyseProcessDeleter>;

inline SrcMediaInfo* new_media(uint32_t container_kind)
{
    // Zeroed memory gives each field a defined value before init_media_info and the setters below
    // touch it.
    auto* info = static_cast<SrcMediaInfo*>(std::calloc(1, sizeof(SrcMediaInfo)));
    if (!info)
        throw std::bad_alloc();
    init_media_info(info);
    info->container_kind = container_kind;
    info->path = clone_string("/nonexistent/source.mov");
    return info;
}

inline SrcMediaInfo* new_video_media(uint32_t container_kind, uint32_t codec_kind, uint32_t pix_fmt, uint32_t width,
    uint32_t height, uint32_t frames = 100)
{
    SrcMediaInfo* info = new_media(container_kind);
    info->has_video = 1;
    info->codec_kind = codec_kind;
    info->pix_fmt = pix_fmt;
    info->width = width;
    info->height = height;
    info->frame_count = frames;
    info->frame_rate = {25, 1};
    info->color_range = 2;
    info->chroma_location = 6;
    // Starts without audio; set_tracks replaces this value when a test wants tracks.
    info->audio_container_kind = SrcAudioContainer_Unset;
    return info;
}

// Packs the first character into the highest byte: "Hap1" gives 0x48617031. The uint8_t casts keep
// a byte above 0x7F from sign-extending over its neighbours. The text must have at least four
// characters.
inline uint32_t fourcc(const char* text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8)
        | uint32_t(uint8_t(text[3]));
}

// Adds one audio track per entry: channel count, rate, PCM codec, duration
// and one routing mask per channel.
struct TrackSpec {
    uint32_t rate;
    PcmCodec codec;
    double duration;
    std::vector<uint64_t> masks;
};

inline void set_tracks(SrcMediaInfo* info, uint32_t audio_container_kind, std::initializer_list<TrackSpec> tracks)
{
    info->audio_container_kind = audio_container_kind;
    alloc_audio_tracks(info, uint32_t(tracks.size()));
    uint32_t t = 0;
    for (const TrackSpec& spec : tracks) {
        SrcAudioTrackInfo& track = info->audio_tracks[t];
        // The number of masks is the channel count, and it is set before the loop below writes one
        // mask per channel.
        set_audio_channel_count(&track, uint32_t(spec.masks.size()));
        track.selected = 1;
        track.valid = 1;
        track.planar = 0;
        track.sample_rate = spec.rate;
        track.pcm_codec = spec.codec;
        track.bytes_per_sample = pcm_codec_bytes_per_sample(spec.codec);
        track.duration = spec.duration;
        // The conversion cuts any fraction of a sample: 2.5 seconds at 48000 gives 120000.
        track.sample_count = uint64_t(spec.duration * spec.rate);
        track.stream_index = t;
        track.raw_pcm = 1;
        for (size_t c = 0; c < spec.masks.size(); ++c)
            track.channel_masks[c] = spec.masks[c];
        ++t;
    }
    info->audio_track_count = uint32_t(tracks.size());
}

} // namespace enginerecords
