#pragma once
// The one way a file is opened with FFmpeg (the probe, the video and the
// audio demuxers): only a regular file, only the container formats and the
// decoders the program reads, within fixed probe sizes and picture sizes.
// A file of another kind is refused before FFmpeg decodes any of it.

#include <cstdint>
#include <stdexcept>

struct AVFormatContext;

// A file the program does not read through FFmpeg: not a regular file, a
// container format not in the list or a video stream of a codec not in it. Its text says which
// ("Not a regular file (FIFO)", "Unsupported file format : <name>",
// "Unsupported video codec : <name>").
struct FfmpegInputRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The step of open_ffmpeg_file that failed.
enum class FfmpegOpenFailure {
    None,
    Open,       // avformat_open_input
    StreamInfo, // avformat_find_stream_info
};

struct FfmpegFile {
    AVFormatContext* format = nullptr; // the caller closes it (avformat_close_input)
    FfmpegOpenFailure failure = FfmpegOpenFailure::None;
    int error = 0; // FFmpeg's error code of the failed step
};

// Opens `path` (UTF-8) and reads the information of its streams. A failure
// of FFmpeg is returned (no context) for the caller's own texts; a file of a
// kind the program does not read throws FfmpegInputRefused.
FfmpegFile open_ffmpeg_file(const char* path);

// Whether the program reads streams of this FFmpeg codec id (AVCodecID):
// the video codecs of its list, any audio codec.
bool ffmpeg_codec_is_read(int codec_id);

// Throws FfmpegInputRefused ("Unsupported video codec : <name>") for a video
// codec the program does not read.
void check_video_codec_is_read(int codec_id);

// The bounds of FFmpeg's probing: bytes read to detect the format, bytes and
// media time read for the streams' information.
inline constexpr int kFfmpegFormatProbeBytes = 1 << 20;
inline constexpr int64_t kFfmpegStreamProbeBytes = 5000000;
inline constexpr int64_t kFfmpegAnalyzeMicroseconds = 5000000;
