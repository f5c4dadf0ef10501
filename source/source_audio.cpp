/*
 * Picks a demuxer for a source's audio by looking up the container kind in a small table of open
 * functions. open_source_audio finds the row, prepares the path and calls through the pointer;
 * each open function translates the source record into the parameters of its own demuxer. A new
 * kind needs an open function and a row.
 */
#include "source/source_audio.h"

#include "platform/log.h"

#include <stdexcept>
#include <string>

namespace {

// The record and the track list are unnamed because a WAV does not use them; they remain so that
// the signature fits the table.
AudioDemuxer* open_wav(const SrcMediaInfo*, const std::string& path, const std::vector<uint32_t>&)
{
    return create_wav_audio_demuxer(WavDemuxerParams{path, 0.0, 0.0}, 1);
}

// The movie's own rate places its samples; the record's frame rate stands in
// where the movie has none.
AudioDemuxer* open_movie_pcm(const SrcMediaInfo* src, const std::string& path, const std::vector<uint32_t>&)
{
    return create_mov_pcm_audio_demuxer(
        MovPcmDemuxerParams{path, 1, src->frame_rate.num, src->frame_rate.den, 0, -1}, 1);
}

AudioDemuxer* open_ffmpeg(const SrcMediaInfo* src, const std::string& path, const std::vector<uint32_t>& tracks)
{
    FfmpegAudioDemuxerParams p;
    p.path = path;
    p.times_go_back = src->times_go_back;
    p.video_start_known = src->video_start_known;
    p.video_start = src->video_start;
    // Turns positions in audio_tracks into the file's stream indices, keeping the caller's order.
    // Each t must be a valid position, as nothing here checks it.
    for (uint32_t t : tracks)
        p.stream_indices.push_back(src->audio_tracks[t].stream_index);
    return create_ffmpeg_audio_demuxer(p, 1);
}

// What each kind of source audio decides: the demuxer that reads it.
struct SourceAudioKind {
    uint32_t audio_container_kind;
    AudioDemuxer* (*open)(const SrcMediaInfo* src, const std::string& path, const std::vector<uint32_t>& tracks);
};

constexpr SourceAudioKind kSourceAudioKinds[] = {
    {SrcAudioContainer_Wav, open_wav},
    {SrcAudioContainer_Mov, open_movie_pcm},
    {SrcAudioContainer_FFmpeg, open_ffmpeg},
};

const SourceAudioKind* audio_kind_of(const SrcMediaInfo* src)
{
    for (const SourceAudioKind& kind : kSourceAudioKinds)
        if (kind.audio_container_kind == src->audio_container_kind)
            return &kind;
    return nullptr;
}

} // namespace

AudioDemuxer* open_source_audio(const SrcMediaInfo* src, const std::vector<uint32_t>& tracks)
{
    const SourceAudioKind* kind = audio_kind_of(src);
    if (!kind) {
        platform::log_debug("Unknown audio demuxer\n");
        throw std::runtime_error("Unknown audio demuxer main file");
    }
    // Building a std::string from a null pointer is undefined, so a missing path becomes an empty
    // one.
    const std::string path = src->path ? src->path : "";
    try {
        return kind->open(src, path, tracks);
    } catch (...) {
        platform::log_error("Fail to create audio demuxer\n");
        // Rethrows the same exception, so callers still see the demuxer's own type and message.
        throw;
    }
}
