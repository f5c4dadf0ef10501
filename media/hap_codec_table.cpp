#include "media/hap_codec_table.h"

#include "codec/dxtenc.h"

namespace {

const HapCodecInfo kHapCodecs[] = {
    {HapFrameCodec_Hap, "Hap1", 24, 0, 1, {DxtTextureType_DXT1, DxtTextureType_DXT1},
     {HapTextureFormat_RGB_DXT1, 0}, kDxtEncDxt1, VideoFrameDxtData_HAP, "HAP", "Hap"},
    {HapFrameCodec_HapAlpha, "Hap5", 32, 1, 1, {DxtTextureType_DXT5, DxtTextureType_DXT1},
     {HapTextureFormat_RGBA_DXT5, 0}, kDxtEncDxt5, VideoFrameDxtData_HAPA, "HAPA", "Hap Alpha"},
    {HapFrameCodec_HapQ, "HapY", 24, 0, 1, {DxtTextureType_DXT5, DxtTextureType_DXT1},
     {HapTextureFormat_YCoCg_DXT5, 0}, kDxtEncYcocg, VideoFrameDxtData_HAPQ, "HAPQ", "Hap Q"},
    {HapFrameCodec_HapQAlpha, "HapM", 32, 1, 2, {DxtTextureType_DXT5, DxtTextureType_RGTC1},
     {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1}, kDxtEncYcocgAlpha, VideoFrameDxtData_HAPQA, "HAPQA",
     "Hap Q Alpha"},
    {HapFrameCodec_HapAlphaOnly, "HapA", 24, 1, 1, {DxtTextureType_RGTC1, DxtTextureType_DXT1},
     {HapTextureFormat_A_RGTC1, 0}, kDxtEncRgtc1Alpha, VideoFrameDxtData_HAPAlphaOnly, "HAP Alpha Only",
     "Hap Alpha-Only"},
    {HapFrameCodec_HapR, "Hap7", 0, 1, 1, {DxtTextureType_BPTC, DxtTextureType_DXT1},
     {HapTextureFormat_RGBA_BPTC_UNORM, 0}, kDxtEncBc7, VideoFrameDxtData_HAPR, "HAPR", "Hap R"},
};

} // namespace

const HapCodecInfo* hap_codec_info(HapFrameCodec codec)
{
    for (const HapCodecInfo& row : kHapCodecs)
        if (row.codec == codec)
            return &row;
    return nullptr;
}

uint32_t hap_codec_fourcc_value(const HapCodecInfo& info)
{
    return (uint32_t(uint8_t(info.fourcc[0])) << 24) | (uint32_t(uint8_t(info.fourcc[1])) << 16) |
           (uint32_t(uint8_t(info.fourcc[2])) << 8) | uint32_t(uint8_t(info.fourcc[3]));
}

const HapCodecInfo* hap_codec_info_by_fourcc(uint32_t fourcc)
{
    for (const HapCodecInfo& row : kHapCodecs)
        if (hap_codec_fourcc_value(row) == fourcc)
            return &row;
    return nullptr;
}

const HapCodecInfo* hap_codec_info_by_fourcc(std::string_view fourcc)
{
    for (const HapCodecInfo& row : kHapCodecs)
        if (fourcc == std::string_view(row.fourcc, 4))
            return &row;
    return nullptr;
}

const HapCodecInfo* hap_codec_info_by_frame_kind(uint32_t data_kind)
{
    for (const HapCodecInfo& row : kHapCodecs)
        if (uint32_t(row.frame_kind) == data_kind)
            return &row;
    return nullptr;
}

const HapCodecInfo* hap_codec_info_by_texture_format(uint32_t format)
{
    for (const HapCodecInfo& row : kHapCodecs)
        if (row.texture_count == 1 && row.texture_formats[0] == format)
            return &row;
    return nullptr;
}

uint32_t hap_texture_block_bytes(const HapCodecInfo& info, uint32_t texture)
{
    return texture < info.texture_count ? dxt_block_bytes(info.texture_types[texture]) : 0;
}

bool is_texture_frame_kind(uint32_t data_kind)
{
    return hap_codec_info_by_frame_kind(data_kind) != nullptr;
}

bool video_frame_holds_textures(const VideoFrame& frame)
{
    return !frame.is_pixel_data && is_texture_frame_kind(frame.data_kind);
}
