#pragma once
// Every fixed fact of a HAP codec in one row: its sample-description FourCC
// and depth, its textures (rows of codec/texture_types.h), the block codec
// that makes them, the kind of a texture frame and its names. Code that needs
// one of these looks the row up instead of switching on the codec. The table
// has one row per HapFrameCodec, in codec order (checked when it compiles).

#include "codec/texture_types.h"
#include "media/hap_frame.h"
#include "media/video_frame.h"

#include <cstdint>
#include <string_view>

struct HapCodecInfo {
    HapFrameCodec codec;
    char fourcc[5]; // sample-description format
    // Sample-description depth; 0 for HAP R, whose depth (24 or 32) is given
    // by the writer and tells whether the picture has alpha.
    uint8_t depth;
    uint8_t has_alpha;     // 0 for the codecs that store no alpha at all
    uint8_t texture_count; // 2 for HAP Q Alpha (colour, then alpha), else 1
    TextureFormatId texture_formats[2]; // of each texture section; the block types are theirs
    DxtEncCodec texture_codec;          // of the textures (HAP Alpha-Only: from alpha)
    VideoFrameDataKind frame_kind; // texture frame holding this codec's textures
    const char* name;              // short name of a source description
    const char* compressor_name;   // compressor name of the sample description
};

// The row of a codec; null for a value that is not a HAP codec.
const HapCodecInfo* hap_codec_info(HapFrameCodec codec);

// The row of a sample-description FourCC, as a number with the first
// character in the high byte or as four characters; null when it is not HAP.
const HapCodecInfo* hap_codec_info_by_fourcc(uint32_t fourcc);
const HapCodecInfo* hap_codec_info_by_fourcc(std::string_view fourcc);

// The row of the codec whose textures a texture frame of this data kind
// holds; null for any other kind.
const HapCodecInfo* hap_codec_info_by_frame_kind(uint32_t data_kind);

// The one-texture codec whose texture section has this format; null when
// there is none.
const HapCodecInfo* hap_codec_info_by_texture_format(TextureFormatId format);

// A row's FourCC as a number, first character in the high byte.
uint32_t hap_codec_fourcc_value(const HapCodecInfo& info);

// The block type of texture `texture` (below the row's texture count).
inline TextureBlock hap_texture_block(const HapCodecInfo& info, uint32_t texture)
{
    return texture_format_block(info.texture_formats[texture]).block;
}

// Bytes of one 4x4 block of texture `texture` of a row; 0 past its textures.
uint32_t hap_texture_block_bytes(const HapCodecInfo& info, uint32_t texture);

// Whether frames of this data kind hold the textures of a HAP codec.
bool is_texture_frame_kind(uint32_t data_kind);

// Whether a frame holds HAP textures (not pixels, nor compressed bytes).
bool video_frame_holds_textures(const VideoFrame& frame);
