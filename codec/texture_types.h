#pragma once
// The texture types the codec writes and reads, one row each, and the
// texture formats a HAP frame names its sections by: what a 4x4 block
// takes, how the rotation turns it, which block-compressed format a GPU
// samples it as, and the nibble a HAP section's type holds. These rows are
// the one place a texture type or format is spelled: the encoder's output
// sizes, the HAP frame reader and writer, the texture frames, the rotate
// filter and the preview read them.
//
// A new type or format is an enumerator and its row here; the tables sized
// by the counts below refuse to compile without the row, and the switches
// over the enumerations (no default) name every other place that must
// handle it (tests/scripts/texture_kind_places_test.sh lists them).

#include <cstddef>
#include <cstdint>

// The block types.
enum TextureBlock : uint32_t {
    TextureBlock_DXT1 = 0,
    TextureBlock_DXT5 = 1, // also scaled YCoCg DXT5
    TextureBlock_RGTC1 = 2,
    TextureBlock_BPTC = 3,
    TextureBlock_Count, // not a type: the number of rows
};

// How the rotation turns a block: its parts and their index bits.
enum class BlockTurn : uint8_t {
    Colour,          // two 16-bit colours, 2-bit indices (DXT1)
    Alpha,           // two 8-bit values, 3-bit indices (RGTC1)
    AlphaThenColour, // an Alpha block, then a Colour one (DXT5)
    None,            // not turned (BPTC: its partitions and modes do not rotate)
};

struct TextureBlockRow {
    TextureBlock block;
    const char* name;
    uint32_t block_bytes; // of a 4x4 block
    uint32_t bc;          // the BCn number a GPU samples it as
    // The Vulkan format (VkFormat value) a GPU samples it as; the Vulkan
    // registry fixes these numbers, and this folder includes no Vulkan header.
    uint32_t vk_format;
    BlockTurn turn;
};

inline constexpr TextureBlockRow kTextureBlocks[TextureBlock_Count] = {
    {.block = TextureBlock_DXT1, .name = "DXT1", .block_bytes = 8, .bc = 1,
     .vk_format = 131 /* VK_FORMAT_BC1_RGB_UNORM_BLOCK */, .turn = BlockTurn::Colour},
    {.block = TextureBlock_DXT5, .name = "DXT5", .block_bytes = 16, .bc = 3,
     .vk_format = 137 /* VK_FORMAT_BC3_UNORM_BLOCK */, .turn = BlockTurn::AlphaThenColour},
    {.block = TextureBlock_RGTC1, .name = "RGTC1", .block_bytes = 8, .bc = 4,
     .vk_format = 139 /* VK_FORMAT_BC4_UNORM_BLOCK */, .turn = BlockTurn::Alpha},
    {.block = TextureBlock_BPTC, .name = "BPTC", .block_bytes = 16, .bc = 7,
     .vk_format = 145 /* VK_FORMAT_BC7_UNORM_BLOCK */, .turn = BlockTurn::None},
};

constexpr bool texture_blocks_in_order()
{
    for (uint32_t i = 0; i < TextureBlock_Count; ++i)
        if (kTextureBlocks[i].block != i || kTextureBlocks[i].block_bytes == 0)
            return false;
    return true;
}
static_assert(texture_blocks_in_order(), "one row per block type, in the order of the types");

// The row of a block type; nullptr for a value outside the table.
constexpr const TextureBlockRow* texture_block_row(uint32_t block)
{
    return block < TextureBlock_Count ? &kTextureBlocks[block] : nullptr;
}

// The texture kinds of the block encoder and decoder (codec/dxtenc.h,
// codec/dxtdec.h): each has one row in codec/dxtenc.cpp (its textures' block
// types and its set-up) and one in codec/dxtdec.cpp (its block decoders), in
// this order.
using DxtEncCodec = uint32_t;
enum : DxtEncCodec {
    kDxtEncDxt1 = 0,
    kDxtEncDxt5 = 1,
    kDxtEncRgtc1Luma = 2,
    kDxtEncRgtc1Alpha = 3,
    kDxtEncYcocg = 4,
    kDxtEncYcocgAlpha = 5, // YCoCg-DXT5 texture followed by an RGTC1 alpha texture
    kDxtEncBc7 = 6,
    kDxtEncCodecCount, // not a kind: the number of rows
};

// The texture formats of a HAP frame, by their rows; what a texture holds,
// for the preview's drawing.
enum class TextureFormatId : uint8_t {
    RGB_DXT1,
    RGBA_DXT5,
    YCoCg_DXT5,
    A_RGTC1,
    RGBA_BPTC,
    Count, // not a format: the number of rows
};

inline constexpr size_t kTextureFormatCount = size_t(TextureFormatId::Count);

struct TextureFormatRow {
    TextureFormatId id;
    const char* name;
    TextureBlock block;
    uint32_t hap_nibble; // the low nibble of a HAP section's type
};

inline constexpr TextureFormatRow kTextureFormats[kTextureFormatCount] = {
    {.id = TextureFormatId::RGB_DXT1, .name = "RGB DXT1", .block = TextureBlock_DXT1, .hap_nibble = 0xB},
    {.id = TextureFormatId::RGBA_DXT5, .name = "RGBA DXT5", .block = TextureBlock_DXT5, .hap_nibble = 0xE},
    {.id = TextureFormatId::YCoCg_DXT5, .name = "scaled YCoCg DXT5", .block = TextureBlock_DXT5, .hap_nibble = 0xF},
    {.id = TextureFormatId::A_RGTC1, .name = "alpha RGTC1", .block = TextureBlock_RGTC1, .hap_nibble = 0x1},
    {.id = TextureFormatId::RGBA_BPTC, .name = "RGBA BPTC", .block = TextureBlock_BPTC, .hap_nibble = 0xC},
};

constexpr bool texture_formats_in_order()
{
    for (size_t i = 0; i < kTextureFormatCount; ++i) {
        if (size_t(kTextureFormats[i].id) != i || !kTextureFormats[i].name)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (kTextureFormats[j].hap_nibble == kTextureFormats[i].hap_nibble)
                return false;
    }
    return true;
}
static_assert(texture_formats_in_order(), "one row per texture format, in order, each with a nibble of its own");

// The row of a texture format; nullptr for a value outside the table.
constexpr const TextureFormatRow* texture_format_row(TextureFormatId format)
{
    return size_t(format) < kTextureFormatCount ? &kTextureFormats[size_t(format)] : nullptr;
}

// The block row of a texture format (which must be one of the table's).
constexpr const TextureBlockRow& texture_format_block(TextureFormatId format)
{
    return kTextureBlocks[kTextureFormats[size_t(format)].block];
}

// The row of a HAP section type's low nibble; nullptr when none.
constexpr const TextureFormatRow* texture_format_of_nibble(uint32_t nibble)
{
    for (const TextureFormatRow& row : kTextureFormats)
        if (row.hap_nibble == nibble)
            return &row;
    return nullptr;
}
