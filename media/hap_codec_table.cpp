/*
 * Keeps one compile-time row per HAP codec and finds rows by codec value, FourCC, frame kind or
 * texture format. The lookups hand out pointers into one constant array, so a caller neither frees
 * a row nor loses it while the program runs, and they give null when nothing matches. The lookup
 * by codec indexes the array directly, which works because the rows stand in enumeration order;
 * the others scan and return the first match.
 */
#include "media/hap_codec_table.h"

#include <iterator>

namespace {

// clang-format off
constexpr HapCodecInfo kHapCodecs[HapFrameCodec_Count] = {
    {.codec = HapFrameCodec_Hap, .fourcc = "Hap1", .depth = 24, .has_alpha = 0, .texture_count = 1,
     .texture_formats = {TextureFormatId::RGB_DXT1}, .texture_codec = kDxtEncDxt1,
     .frame_kind = VideoFrameDxtData_HAP, .name = "HAP", .compressor_name = "Hap"},
    {.codec = HapFrameCodec_HapAlpha, .fourcc = "Hap5", .depth = 32, .has_alpha = 1, .texture_count = 1,
     .texture_formats = {TextureFormatId::RGBA_DXT5}, .texture_codec = kDxtEncDxt5,
     .frame_kind = VideoFrameDxtData_HAPA, .name = "HAPA", .compressor_name = "Hap Alpha"},
    {.codec = HapFrameCodec_HapQ, .fourcc = "HapY", .depth = 24, .has_alpha = 0, .texture_count = 1,
     .texture_formats = {TextureFormatId::YCoCg_DXT5}, .texture_codec = kDxtEncYcocg,
     .frame_kind = VideoFrameDxtData_HAPQ, .name = "HAPQ", .compressor_name = "Hap Q"},
    {.codec = HapFrameCodec_HapQAlpha, .fourcc = "HapM", .depth = 32, .has_alpha = 1, .texture_count = 2,
     .texture_formats = {TextureFormatId::YCoCg_DXT5, TextureFormatId::A_RGTC1}, .texture_codec = kDxtEncYcocgAlpha,
     .frame_kind = VideoFrameDxtData_HAPQA, .name = "HAPQA", .compressor_name = "Hap Q Alpha"},
    {.codec = HapFrameCodec_HapAlphaOnly, .fourcc = "HapA", .depth = 24, .has_alpha = 1, .texture_count = 1,
     .texture_formats = {TextureFormatId::A_RGTC1}, .texture_codec = kDxtEncRgtc1Alpha,
     .frame_kind = VideoFrameDxtData_HAPAlphaOnly, .name = "HAP Alpha Only", .compressor_name = "Hap Alpha-Only"},
    {.codec = HapFrameCodec_HapR, .fourcc = "Hap7", .depth = 0, .has_alpha = 1, .texture_count = 1,
     .texture_formats = {TextureFormatId::RGBA_BPTC}, .texture_codec = kDxtEncBc7,
     .frame_kind = VideoFrameDxtData_HAPR, .name = "HAPR", .compressor_name = "Hap R"},
};
// clang-format on

// One row per codec, in codec order, each with its textures and names: a
// codec added to the enumeration without its row stops the build here.
constexpr bool rows_by_codec()
{
    for (size_t i = 0; i < std::size(kHapCodecs); ++i) {
        const HapCodecInfo& row = kHapCodecs[i];
        // A row missing at the end of the table is zero-filled: its codec 0 differs from its index
        // and its names are null, so the check fails.
        if (row.codec != i || row.fourcc[0] == 0 || !row.name || !row.compressor_name)
            return false;
        if (row.texture_count < 1 || row.texture_count > 2)
            return false;
    }
    return true;
}
static_assert(rows_by_codec(), "one row per HAP codec, in the order of the codecs");

} // namespace

const HapCodecInfo* hap_codec_info(HapFrameCodec codec)
{
    return codec < HapFrameCodec_Count ? &kHapCodecs[codec] : nullptr;
}

uint32_t hap_codec_fourcc_value(const HapCodecInfo& info)
{
    // Going through uint8_t keeps a negative char from being sign-extended over the higher bytes.
    // "Hap1" gives 0x48617031.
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
    // The view takes four characters and leaves out the terminator in fourcc[4]; a text of any
    // other length matches no row.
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

const HapCodecInfo* hap_codec_info_by_texture_format(TextureFormatId format)
{
    // HAP Q Alpha is passed over because it shares its formats with other rows: YCoCg_DXT5 must
    // lead to HAP Q, and A_RGTC1 to HAP Alpha-Only.
    for (const HapCodecInfo& row : kHapCodecs)
        if (row.texture_count == 1 && row.texture_formats[0] == format)
            return &row;
    return nullptr;
}

uint32_t hap_texture_block_bytes(const HapCodecInfo& info, uint32_t texture)
{
    // A one-texture row still has a second format slot, zero-filled by its initializer; the bound
    // keeps that slot from being taken for a real texture.
    return texture < info.texture_count ? texture_format_block(info.texture_formats[texture]).block_bytes : 0;
}

bool is_texture_frame_kind(uint32_t data_kind)
{
    return hap_codec_info_by_frame_kind(data_kind) != nullptr;
}

bool video_frame_holds_textures(const VideoFrame& frame)
{
    return !frame.is_pixel_data && is_texture_frame_kind(frame.data_kind);
}
