#pragma once
// Reader of QuickTime movie files: walks the atom tree once and keeps what is
// needed to read the movie without FFmpeg: the single video track's codec,
// size, rate, field and range information and an index of its frames; the
// PCM audio tracks with their chunk tables; the timecode start; the maker's
// user data. Frames are read by the caller with the index; audio through
// mov_reader_read_audio.
//
// The file is untrusted: every atom, table and sample is checked in 64 bits
// against its parent and the file before it is used.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "audio/audio_frame.h"

// Open flags.
inline constexpr uint64_t kMovOpenDescribeOnly = 2;     // no video index, no audio chunk tables
inline constexpr uint64_t kMovOpenKeepSamples = 4;      // no mapping of a variable rate onto a constant one
inline constexpr uint64_t kMovOpenSkipAudio = 8;
inline constexpr uint64_t kMovOpenCapRate = 16;         // cap the frame rate at the options' cap
inline constexpr uint64_t kMovOpenSkipProresCheck = 32; // no ProRes alpha check of the first frame
// What the file's tables tell (a table shorter than another, a track given
// up) as debug lines, not warnings: a reading before this one (the probe's)
// told the user already.
inline constexpr uint64_t kMovOpenQuiet = 64;

// Status flags.
inline constexpr uint64_t kMovStatusInvalidDuration = 8; // an stts entry had a zero count or duration
inline constexpr uint64_t kMovStatusIncomplete = 16;     // a sample lies beyond the end of the file

// Alpha codes of the "ALFA" user data.
inline constexpr uint32_t kMovAlfaNone = 0;
inline constexpr uint32_t kMovAlfaPremultiplied = 2;
inline constexpr uint32_t kMovAlfaStraight = 3;

// LPCM flags of an audio track.
inline constexpr uint32_t kMovLpcmFloat = 1;
inline constexpr uint32_t kMovLpcmBigEndian = 2;
inline constexpr uint32_t kMovLpcmSigned = 4;
inline constexpr uint32_t kMovLpcmPacked = 8;

struct MovSampleRef {
    uint64_t offset; // file offset
    uint32_t size;   // bytes of a video sample; sample frames of an audio chunk
};

// A sample that output frames at the mapped rate leave out: the sample after
// it takes its slot too (container/frame_grid.h).
struct MovUnshownSample {
    int64_t ticks; // of the track's time scale, from its first sample
    int64_t slot;  // the output frame it would show from
};

struct MovOpenOptions {
    std::filesystem::path path;
    uint64_t open_flags = 0;
    uint32_t cap_num = 60;
    uint32_t cap_den = 1;
};

struct MovAudioTrack {
    uint32_t format = 0; // sample-description FourCC, first character in the high byte
    uint32_t channels = 0;
    uint32_t sample_rate = 0;
    uint8_t readable = 0;
    uint32_t lpcm_flags = 0;
    uint32_t bits_per_channel = 0;
    uint64_t total_samples = 0; // sample frames
    uint64_t bytes_per_frame = 0;
    std::vector<int32_t> channel_labels; // channels entries, -1 without a label; empty without "chan"
    uint8_t chan_without_descriptions = 0; // a "chan" atom listing no channel (the probe tells it once)
    std::vector<MovSampleRef> chunks;    // (offset, sample frames)
    uint32_t chunk_count = 0;
    uint32_t leading_equal_chunks = 0;  // chunks from the first with the first one's frame count
    uint32_t samples_per_leading_chunk = 0;
    // The track's edit list: its first sample plays after `edit_delay` ticks
    // of the movie's time scale, from sample `edit_skip` on.
    uint64_t edit_delay = 0;
    uint64_t edit_skip = 0;
};

struct MovReader {
    std::filesystem::path path;
    uint64_t open_flags = 0;
    uint32_t cap_num = 60;
    uint32_t cap_den = 1;
    FILE* file = nullptr;
    uint64_t file_size = 0;
    std::mutex lock; // serialises audio reads (and the probe's first-frame read)
    uint32_t video_track_count = 0;
    uint32_t audio_track_count = 0;
    uint8_t video_readable = 0;
    uint8_t variable_frame_rate = 0; // on no standard grid (container/frame_grid.h): the cap applies
    // Samples of several durations, mapped onto the rate by their times.
    uint8_t samples_mapped = 0;
    // Video samples lasting longer than any real clock's frame, taken as
    // lasting as long as those around them, and the longest such duration.
    uint64_t mended_frames = 0;
    double mended_seconds = 0.0;
    // Presentation times ("ctts") that go back, as the demuxers of other
    // readers follow them: each stretch follows the one before, the samples
    // mapped onto the rate by those times, to the last sample the table
    // lists whatever the track's stated duration. Where each later stretch
    // begins, in seconds from the first frame.
    std::vector<double> video_join_seconds;
    uint32_t width = 0; // coded size, from the sample description
    uint32_t height = 0;
    double frame_rate = 25.0;
    uint32_t rate_num = 25;
    uint32_t rate_den = 1;
    uint32_t frame_count = 0;
    uint32_t fourcc = 0;    // first character in the high byte
    uint32_t sub_codec = 0; // DnxHD/DnxHR kind 0..9, or the DXV texture FourCC
    uint16_t depth = 0;
    uint32_t display_rotation = 0; // clockwise degrees of the track matrix
    uint32_t pixel_aspect_h = 1;
    uint32_t pixel_aspect_v = 1;
    uint8_t range_known = 0;
    uint8_t full_range = 0;
    uint16_t colour_matrix = 2; // ITU-T H.273 matrix code of the "colr" atom; 2 unspecified
    uint16_t colour_primaries = 2;
    uint16_t colour_transfer = 2;
    uint8_t field_info_present = 0;
    uint8_t field_count = 1;
    uint8_t field_detail = 0;
    uint8_t timecode_present = 0;
    uint32_t timecode_start = 0; // frame number
    uint32_t timecode_flags = 0; // bit 0: drop frame
    uint32_t alfa_code = kMovAlfaNone;
    uint8_t metadata_found = 0;
    uint8_t metadata_alpha_mode = 0; // 0 none, 1 premultiplied over black, 2 straight
    uint8_t metadata_crop_flag = 0;
    uint32_t display_width = 0;
    uint32_t display_height = 0;
    uint32_t crop_x = 0;
    uint32_t crop_y = 0;
    std::vector<MovSampleRef> video_index; // frame_count entries
    // Samples mapped onto the rate by their times: those left out, and the
    // track's time scale their times are in.
    std::vector<MovUnshownSample> video_unshown;
    uint32_t video_time_scale = 0;
    uint32_t movie_time_scale = 0;  // of the movie header
    uint64_t video_edit_delay = 0;  // movie ticks before the video's first frame plays
    uint64_t status_flags = 0;
    std::vector<MovAudioTrack> audio_tracks;
};

// Field order information, as kept by the reader.
struct MovFieldInfo {
    uint8_t present;
    uint8_t count;
    uint8_t detail;
};

// Sets the defaults and empties the rest (the file must be closed).
void mov_reader_init(MovReader* reader);

// Initialises the reader, opens the file and parses it. Throws
// std::runtime_error on every fatal problem; the caller closes the reader
// afterwards in every case.
void mov_reader_open(MovReader* reader, const MovOpenOptions& options);

void mov_reader_close_file(MovReader* reader);
// Releases the path, the index and the audio tracks; the record stays.
void mov_reader_free(MovReader* reader);
// mov_reader_close_file, then mov_reader_free.
void mov_reader_close(MovReader* reader);

MovFieldInfo mov_reader_field_info(const MovReader* reader);
bool mov_reader_is_progressive(const MovFieldInfo& info);
bool mov_reader_is_top_field_first(const MovFieldInfo& info);

// Reads up to `count` sample frames of an audio track from `start`, exactly
// as stored, under the reader's lock. Returns the frames read; 0 when start
// lies at or after the end of the track.
uint64_t mov_reader_read_audio(MovReader* reader, void* buffer, uint32_t track_index, uint64_t start,
                               uint64_t count);
uint64_t mov_reader_read_audio_unlocked(MovReader* reader, void* buffer, uint32_t track_index, uint64_t start,
                                        uint64_t count);

// Where an audio track's first sample plays against the video's first frame,
// in samples of the track, by the two tracks' edit lists: above 0 the track
// starts that much later, below 0 its first samples play before the video.
int64_t mov_audio_track_lead(const MovReader* reader, const MovAudioTrack* track);

// Sample coding of a track; PcmCodec_None when it cannot be read as PCM.
PcmCodec mov_audio_track_pcm_codec(const MovAudioTrack* track);
