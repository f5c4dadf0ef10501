#pragma once
// QuickTime movie writer: one video track whose samples are whole compressed
// frames (HAP frames as a rule), up to 64 PCM audio tracks, an optional
// timecode track and the maker's user-data atoms.
//
// Layout: a 32-byte "ftyp", one "mdat" with a 64-bit size that receives the
// video frames as they arrive and the audio in one-second blocks (one chunk
// per track) reserved by video time, then, at finish, the optional 12-byte
// timecode "mdat" and the "moov" built from the index kept here. The mdat
// size stays 0 until everything else is written.
//
// Calling order: mov_muxer_init, mov_muxer_set_metadata, optionally
// mov_muxer_set_audio_tracks before the first frame, then frames and audio in
// any interleaving, mov_muxer_finish, mov_muxer_destroy (also after a
// failure). Every failure throws std::runtime_error; failed writes, seeks and
// the final close name the file and the system's error text.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container/mov_metadata_atoms.h"
#include "platform/file_sync.h"

inline constexpr uint32_t kMovMaxAudioTracks = 64;

struct MovMuxer {
    std::string path_utf8; // output path, for messages
    FILE* file = nullptr;  // null before open and after finish

    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0; // 24, or 32 for codecs with alpha
    uint32_t rate_num = 0; // video frame rate; the numerator is the time scale
    uint32_t rate_den = 0;
    char fourcc[4] = {};
    uint32_t creation_time = 0;
    float pixel_aspect_ratio = 1.0f;

    std::vector<uint64_t> sample_offsets; // file offset of every video sample
    std::vector<uint32_t> sample_sizes;
    uint32_t sample_count = 0;
    uint64_t write_offset = 0; // next byte appended to the mdat
    uint64_t writeback_offset = 0; // the bytes before it were handed to the disk
    // Flushes the file while it grows; ended before the file is closed.
    std::unique_ptr<platform::BackgroundFlush> background_flush;

    uint8_t timecode_enabled = 0;
    uint32_t tc_start_frame = 0;
    uint8_t drop_frame = 0;
    uint64_t tc_sample_offset = 0;

    TulvoMetadata metadata;

    // Audio, declared once; every track has the same format.
    uint32_t track_count = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    uint32_t channels_per_track = 0;
    uint8_t float_flag = 0;
    uint32_t channel_layout_code = 0;
    uint16_t bytes_per_sample = 0;
    uint64_t block_count = 0;
    uint64_t chunk_bytes = 0; // one second of one track
    uint64_t block_bytes = 0; // one second of all tracks
    std::vector<uint32_t> fill;            // per track: sample frames in the chunk buffer
    std::vector<uint32_t> chunk_index;     // per track: block of the next chunk
    std::vector<uint64_t> block_offsets;   // file offset of every block
    std::vector<uint64_t> samples_written; // per track
    std::vector<std::vector<uint8_t>> chunk_buffers;
    std::vector<uint8_t> silent_block;
};

// Sets every field, creates the file and writes the 48-byte head. `fourcc`
// points to 4 characters. The timecode start frame and drop-frame flag are
// kept only when `timecode_flag` is 1. Returns `muxer`.
MovMuxer* mov_muxer_init(MovMuxer* muxer, const std::filesystem::path& path, uint16_t width, uint16_t height,
                         uint8_t depth, uint32_t rate_num, uint32_t rate_den, const char* fourcc,
                         uint32_t creation_time, float pixel_aspect_ratio, uint8_t timecode_flag,
                         uint32_t tc_start_frame, uint8_t drop_frame);

// Creates the file and writes the "ftyp" atom and the "mdat" header.
void mov_muxer_open(MovMuxer* muxer, const std::filesystem::path& path);

// Copies everything but the version.
void mov_muxer_set_metadata(MovMuxer* muxer, const TulvoMetadata& metadata);

// Declares the audio, once; a track count of 0 does nothing.
void mov_muxer_set_audio_tracks(MovMuxer* muxer, uint32_t track_count, uint32_t sample_rate,
                                uint16_t bits_per_sample, uint32_t channels_per_track, uint8_t float_flag,
                                uint32_t channel_layout_code);

// Appends one video sample, reserving the next audio block first when the
// frame's end time reaches it.
void mov_muxer_add_video_frame(MovMuxer* muxer, const void* data, uint32_t size);

// Appends `frame_count` interleaved sample frames (channels x bytes per
// sample each, in the byte order the track is declared with) to one track.
void mov_muxer_add_audio_samples(MovMuxer* muxer, const void* data, int64_t frame_count, uint32_t track_index);

// Flushes the audio, pads it to the video duration, writes the timecode
// sample and the moov, and only once they are on disk the mdat size; then
// closes the file. A finish that fails leaves the mdat size 0, which every
// reader refuses.
void mov_muxer_finish(MovMuxer* muxer);

// Closes the file if still open (an unfinished file has no moov) and frees
// the buffers. Writes nothing.
void mov_muxer_destroy(MovMuxer* muxer);

// Internal steps, exposed for tests.
void mov_muxer_record_video_sample(MovMuxer* muxer, uint64_t offset, uint32_t size);
void mov_muxer_reserve_audio_block(MovMuxer* muxer);
void mov_muxer_flush_audio_chunk(MovMuxer* muxer, uint32_t track_index);
void mov_muxer_check_track_index(const MovMuxer* muxer, uint32_t track_index);
uint64_t mov_muxer_audio_samples_for_video(const MovMuxer* muxer);
