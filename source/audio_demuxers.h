#pragma once
// Audio demuxers: the audio of one source as consecutive blocks of PCM, one
// AudioFrame per track and block. A block is seconds-per-read long; what the
// source cannot fill is completed with silence, at the end of the audio only.
// Three kinds: FFmpeg (any codec, decoded into per-track ring buffers), PCM
// tracks of movies read by our movie reader, and WAV files.

#include "audio/audio_frame.h"
#include "source/source_damage.h"

#include <cstdint>
#include <string>
#include <vector>

using AudioDemuxerRead = void (*)(void* context, AudioFrame* frame, uint32_t track_key);
using AudioDemuxerClose = void (*)(void* context);
using AudioDemuxerSetupFrames = void (*)(void* context, AudioFrameArray* frames, uint32_t max_tracks);

struct AudioDemuxer {
    uint32_t mode;             // 1: FFmpeg and movie PCM, 0: WAV
    void* context;             // owned through close
    uint32_t seconds_per_read; // at least 1
    AudioDemuxerRead read;
    AudioDemuxerClose close;
    AudioDemuxerSetupFrames setup_frames; // movie PCM and WAV only
    // The packets the decoders refused, each left as silence (FFmpeg only).
    SourceDamage damage;
};

AudioDemuxer* audio_demuxer_alloc(uint32_t seconds_per_read, uint32_t mode);
// Track key: FFmpeg stream index, movie-reader track index; ignored for WAV.
void audio_demuxer_read(AudioDemuxer* demuxer, AudioFrame* frame, uint32_t track_key);
void audio_demuxer_free(AudioDemuxer* demuxer);

struct FfmpegAudioDemuxerParams {
    std::string path; // UTF-8
    std::vector<uint32_t> stream_indices;
    // The video's times go back (SrcMediaInfo's times_go_back): the sound
    // follows each stretch of its pictures.
    uint8_t times_go_back = 0;
    // Where the video begins, when FFmpeg states it begins earlier
    // (SrcMediaInfo's video_start).
    uint8_t video_start_known = 0;
    int64_t video_start = 0;
};

struct MovPcmDemuxerParams {
    std::string path; // UTF-8
    uint8_t use_movie_rate;
    uint32_t fallback_rate_num, fallback_rate_den;
    uint32_t first_frame;
    int32_t last_frame; // -1: to the end
};

struct WavDemuxerParams {
    std::string path; // UTF-8
    double start_seconds; // not above 0: the start of the file
    double end_seconds;   // not above 0: the end of the file
};

AudioDemuxer* create_ffmpeg_audio_demuxer(const FfmpegAudioDemuxerParams& params, uint32_t seconds_per_read);
AudioDemuxer* create_mov_pcm_audio_demuxer(const MovPcmDemuxerParams& params, uint32_t seconds_per_read);
AudioDemuxer* create_wav_audio_demuxer(const WavDemuxerParams& params, uint32_t seconds_per_read);

// Most audio one FFmpeg track may hold back while other tracks are read, in
// seconds; a source whose tracks lie further apart fails instead of losing
// samples.
inline constexpr uint32_t kAudioMaxBufferedSeconds = 600;
