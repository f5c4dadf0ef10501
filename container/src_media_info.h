#pragma once
// Description of one source file after probing: container kind, video
// geometry, rate, frame count, codec, pixel format, alpha, timecode and the
// audio tracks. A plain malloc'ed record: no constructor or destructor; the
// strings and arrays it points to belong to it and are released by
// free_media_info_fields.
//
// Path texts (path, extension, sequence prefix) are UTF-8.

#include <cstdint>

#include "audio/audio_frame.h"

// How the video of a source is read.
enum SrcContainerKind : uint32_t {
    SrcContainer_Image = 0,  // still image or numbered image sequence
    SrcContainer_Mov = 1,    // the program's own movie reader
    SrcContainer_FFmpeg = 3, // FFmpeg
    SrcContainer_Unset = 4,
};

// How the audio of a source is read.
enum SrcAudioContainerKind : uint32_t {
    SrcAudioContainer_Wav = 0,    // the program's own WAV reader
    SrcAudioContainer_Mov = 1,    // PCM read by the movie reader
    SrcAudioContainer_FFmpeg = 3, // FFmpeg
    SrcAudioContainer_Unset = 4,  // no audio
};

// Values of color_range.
enum : uint32_t {
    SrcColorRange_Limited = 0,
    SrcColorRange_Full = 1,
    SrcColorRange_Unknown = 2,
};

// Values of color_matrix: the YUV to RGB matrix the source is tagged with.
enum : uint32_t {
    SrcColorMatrix_Bt709 = 0,
    SrcColorMatrix_Bt601 = 1, // BT.470 BG or SMPTE 170M
    SrcColorMatrix_Unknown = 2,
    SrcColorMatrix_Bt2020 = 3, // BT.2020 non-constant luminance
};

// Values of color_primaries and color_transfer that matter here.
enum : uint32_t {
    SrcColorCode_Unspecified = 2,
    SrcColorPrimaries_Bt2020 = 9,
    SrcColorTransfer_Pq = 16,  // SMPTE ST 2084
    SrcColorTransfer_Hlg = 18, // ARIB STD-B67
};

// Values of chroma_location: FFmpeg's chroma locations less one.
enum : uint32_t {
    SrcChroma_Left = 0,
    SrcChroma_Center = 1,
    SrcChroma_TopLeft = 2,
    SrcChroma_Top = 3,
    SrcChroma_BottomLeft = 4,
    SrcChroma_Bottom = 5,
    SrcChroma_Unknown = 6,
};

// FFmpeg's first codec id after all known codecs: "no codec".
inline constexpr uint32_t kSrcNoCodecId = 0x18000;

inline constexpr uint32_t kSrcAllFramesWhole = 0xFFFFFFFFu;

// Values of interlaced.
enum : uint32_t {
    SrcInterlaced_None = 0,        // progressive, or not known
    SrcInterlaced_TopFirst = 1,    // two fields, top field first
    SrcInterlaced_BottomFirst = 2, // two fields, bottom field first
};

struct SrcRational {
    uint32_t num;
    uint32_t den;
};

struct SrcAudioTrackInfo {
    uint8_t selected;          // takes part in the output
    uint8_t valid;             // cleared when the stream is unusable
    uint8_t planar;            // FFmpeg sample format is planar
    uint32_t channel_count;    // 1..64
    uint32_t sample_rate;
    uint32_t bytes_per_sample; // of one channel
    uint64_t sample_count;     // per channel
    double duration;           // seconds
    uint32_t stream_index;     // FFmpeg stream index or movie-reader track index
    uint32_t source_fourcc;    // sample-description FourCC of a movie track
    uint32_t pcm_codec;        // PcmCodec; PcmCodec_None when not PCM
    int32_t ffmpeg_sample_format;
    uint8_t raw_pcm;           // read by the program's own WAV or movie reader
    uint32_t ffmpeg_codec_id;
    char* codec_name;          // owned (malloc)
    uint64_t* channel_masks;   // owned (new[]), channel_count entries
};

// The clockwise turn, in whole degrees 0..359, of a display matrix whose
// first row starts with a and b (QuickTime's track matrix and FFmpeg's
// display matrix store the same numbers).
uint32_t display_rotation_clockwise(int32_t a, int32_t b);

struct SrcMediaInfo {
    char* path;            // owned
    char* extension;       // owned: text after the last "." of the file name
    char* sequence_prefix; // owned: images: the path up to the frame-number digits
    char* codec_name;      // owned: display name of the video codec
    uint32_t digit_count;  // images: frame-number digits before the extension
    uint32_t container_kind; // SrcContainerKind
    uint8_t has_video;
    uint32_t width, height;
    SrcRational pixel_aspect;
    uint32_t display_rotation; // degrees clockwise the picture is turned to be shown, 0..359
    SrcRational frame_rate; // normalised by set_media_frame_rate
    uint32_t frame_count;
    // The frames from the first on that the file holds whole; the others up
    // to frame_count, which its index or its header promise, are missing (a
    // copy cut short). kSrcAllFramesWhole: all of them.
    uint32_t whole_frames;
    // A transport or program stream the probe read through: the time of its
    // video's first key frame, in ticks of the stream's time base (FFmpeg's
    // "no time" where none is flagged), which its demuxers begin at without
    // looking for it again. first_key_known 0: not read.
    uint8_t first_key_known;
    int64_t first_key_time;
    // There, the decoder reorders none (StreamTiming's unreordered).
    uint8_t unreordered;
    // Another container whose video's first frame comes half a frame or
    // more after the start FFmpeg states for it: that frame's time, in
    // ticks of the stream's time base, which its demuxers begin at.
    // video_start_known 0: FFmpeg's start holds.
    uint8_t video_start_known;
    int64_t video_start;
    // Another container whose video's times go back (container/stream_timing.h):
    // its demuxers follow each stretch after the one before, from its start.
    uint8_t times_go_back;
    uint8_t variable_frame_rate;
    uint32_t codec_kind;   // VideoFrameDataKind
    uint32_t pix_fmt;      // PixFmt that decoding yields
    uint32_t color_range;  // SrcColorRange_*
    uint32_t chroma_location; // SrcChroma_*
    uint32_t color_matrix;    // SrcColorMatrix_*
    // ITU-T H.273 codes of the colour primaries and the transfer function
    // (FFmpeg's numbers; 2 unspecified): what the movie cannot carry, said
    // to the user (an HDR transfer is converted as it is).
    uint32_t color_primaries;
    uint32_t color_transfer;
    // EXIF orientation of a JPEG image (1 as stored .. 8), 1 without one:
    // kept as stored, said to the user.
    uint32_t image_orientation;
    uint32_t interlaced;   // SrcInterlaced_*
    uint32_t ffmpeg_codec_id;
    uint32_t fourcc;       // first character in the high byte
    uint32_t sub_fourcc;   // DXV3 texture FourCC or DnxHD/DnxHR profile
    int32_t ffmpeg_pix_fmt;
    uint8_t hap_source;
    uint32_t hap_chunk_count;
    uint8_t has_alpha;
    // The alpha is a stream of its own beside the pictures (WebM's VP8 and
    // VP9 with "alpha_mode"), which only libvpx's decoders read.
    uint8_t alpha_side_stream;
    uint8_t alpha_mode_known;
    uint32_t alpha_mode;   // AlphaMode (media/alpha_mode.h)
    uint8_t has_timecode;
    uint32_t timecode_start; // frame number
    uint8_t drop_frame;
    uint32_t audio_track_count;
    uint32_t audio_container_kind; // SrcAudioContainerKind
    SrcAudioTrackInfo* audio_tracks; // owned (malloc), audio_track_count entries
    // Probe options.
    uint8_t force_ffmpeg;
    uint64_t mov_reader_flags;
    SrcRational frame_rate_cap;
};

void init_media_info(SrcMediaInfo* info);
void copy_media_info(SrcMediaInfo* dst, const SrcMediaInfo* src);
SrcMediaInfo* clone_media_info(const SrcMediaInfo* src);
void free_media_info_fields(SrcMediaInfo* info);

void init_audio_track_info(SrcAudioTrackInfo* track);
void alloc_audio_tracks(SrcMediaInfo* info, uint32_t n);
void set_audio_channel_count(SrcAudioTrackInfo* track, uint32_t n);

// Stores num/den (reduced to a whole number when den divides num); throws
// "Invalid num value : <num>" or "Invalid den value : <den>" below 1.
void set_media_frame_rate(SrcRational* rate, int32_t num, int32_t den);

const char* pcm_codec_name(uint32_t codec);
// Display name of a codec by FFmpeg codec id and FourCC tag (first character
// in the low byte, as FFmpeg stores it).
const char* codec_display_name(uint32_t codec_id, uint32_t tag);

// malloc'ed copies; null for null. On allocation failure print
// "Fail to alloc str clone : (<length>)" and return null.
char* clone_wstring(const char* s);
char* clone_string(const char* s);

// The most output channels a render's layout holds (7.1).
inline constexpr uint32_t kDefaultMappingChannels = 8;
// The routing a source's channels get unless the user sets one: channel k
// of all the tracks' channels, in track order, goes to output channel k, so
// that no two channels are summed (two stereo tracks make dual stereo, eight
// mono tracks 7.1). Channels that their probe already placed apart (a
// movie's channel labels) keep their places, and so do the channels of a
// single track whose places keep them apart within the largest layout (a
// mono label may send its channel to two outputs). Only channels past the
// largest layout are summed: channel k goes with channel k modulo
// kDefaultMappingChannels.
void set_default_channel_masks(SrcMediaInfo* info);
void copy_audio_channel_masks(SrcMediaInfo* dst, const SrcMediaInfo* src);
bool audio_tracks_have_same_layout(const SrcMediaInfo* info);
