#pragma once
// Pixel formats of the video pipeline: their descriptor (the rows of
// pixel/pix_fmt.h, read here by format) and FFmpeg's formats of the same
// layouts.

#include "pixel/pix_fmt.h"

#include <cstdint>

// The row of a format. Throws "Can't get pix descriptor : Unknown pixfmt" for
// PixFmt_Undefined; values past it give the neutral row (1 plane, no flags,
// zero sizes, subsampling 1, named "Unknown pix fmt").
const pixel::PixFmtRow& get_pix_descriptor(PixFmt fmt);

// Display name; "Unknown pix fmt" for values past PixFmt_Undefined.
const char* pix_fmt_name(PixFmt fmt);

// Format the FFmpeg decoding path is asked to deliver for a source whose own
// format is `src_fmt`: that format, which the scale filter takes. Formats it
// cannot take become Packed RGBA8 when keep_alpha is exactly 1, else Packed
// RGBX8, with a console warning (CMYK and formats past the known ones).
PixFmt get_out_pix_fmt_for_ffmpeg_decoding(PixFmt src_fmt, uint8_t keep_alpha);

// FFmpeg pixel format (AVPixelFormat value) holding the same layout; throws
// "Request unknown pix fmt for ff" for formats FFmpeg has no counterpart for.
// FFmpeg's planar RGB formats order their planes otherwise than ours
// (media/ffmpeg_planes.h).
int pix_fmt_to_av_pix_fmt(PixFmt fmt);

// The format a picture FFmpeg delivers in format `av_fmt` (an AVPixelFormat
// value, taken as it is) is read in: the row that takes FFmpeg's format, or
// PixFmt_Undefined when no row does (grey and other pictures are converted
// on the way).
PixFmt pix_fmt_from_av_pix_fmt(int av_fmt);
