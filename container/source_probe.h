#pragma once
// Probing: turns a source path into a filled SrcMediaInfo. Still images are
// read by the program's own header readers (libpng, TurboJPEG, libtiff),
// movies by the movie reader, WAV files by the WAV reader, everything else by
// FFmpeg. All probes run on the caller's thread and close what they open.

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "container/src_media_info.h"

struct AVCodecParameters;

struct ProbeOptions {
    uint64_t mov_reader_flags = 0;
    uint32_t frame_rate_cap_num = 50;
    uint32_t frame_rate_cap_den = 1;
    uint8_t force_ffmpeg = 0;
};

struct SrcPngHeader {
    uint32_t width;
    uint32_t height;
    uint8_t alpha;   // alpha channel, or a transparency chunk
    uint32_t bit_depth;
    uint32_t channels;
    uint8_t palette; // colour type 3
};

struct SrcJpegHeader {
    uint32_t width;
    uint32_t height;
    uint64_t file_size;
    uint32_t orientation; // EXIF orientation, 1 (as stored) without one
};

struct SrcTiffHeader {
    uint32_t width;
    uint32_t height;
    uint8_t alpha;
    uint8_t cmyk;
    uint32_t alpha_mode; // AlphaMode its extra samples say (tiff_alpha_mode)
};

// malloc'ed record, to be released with free_media_info_fields and free.
// Throws std::bad_alloc or the probe's std::runtime_error.
SrcMediaInfo* new_media_info_from_path(const std::filesystem::path& path, const ProbeOptions& options);

// Fills an initialised record. An empty path throws "Invalid filepath".
void open_media_info(SrcMediaInfo* info, const std::filesystem::path& path);

void probe_png_media_info(SrcMediaInfo* info);
void probe_jpeg_media_info(SrcMediaInfo* info);
void probe_tiff_media_info(SrcMediaInfo* info);
void probe_wav_media_info(SrcMediaInfo* info);
// Both out flags start at 1 and are cleared for what the movie reader takes.
void probe_mov_media_info(SrcMediaInfo* info, uint8_t* need_video, uint8_t* need_audio, uint64_t reader_flags,
                          SrcRational cap);
// partial 0: everything; partial 1: only the video and/or the audio.
// The sample format an audio stream's decoder delivers: the decoder's once
// opened (FFmpeg's stream header may name another decoder's: MP2 in a
// transport stream says planar float, the decoder that reads it gives planar
// 16-bit), else the header's. -1 when there is neither.
int ffmpeg_decoded_sample_format(const AVCodecParameters* par);

void probe_ffmpeg_media_info(SrcMediaInfo* info, uint8_t partial, uint8_t want_video, uint8_t want_audio);

void read_png_header(const std::filesystem::path& path, SrcPngHeader* header);
void read_jpeg_header(const std::filesystem::path& path, SrcJpegHeader* header);
// The EXIF orientation (1..8) of a JPEG file's bytes: the "Orientation" tag
// of the first IFD of its "Exif" APP1 segment; 1 (as stored) when it has
// none or it cannot be read.
uint32_t jpeg_exif_orientation(const uint8_t* data, uint64_t size);
void read_tiff_header(const std::filesystem::path& path, SrcTiffHeader* header);

// Opens an image file in mode "rb"; throws the open-failure texts that begin
// "Can't open file for read : ".
FILE* open_image_file_for_read(const std::filesystem::path& path);
