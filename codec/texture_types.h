#pragma once
// The texture types the codec writes and reads, one row each, and the
// texture formats a HAP frame names its sections by: what a 4x4 block
// takes, how the rotation turns it, which block-compressed format a GPU
// samples it as, and the nibble a HAP section's type holds. The encoder's
// output sizes, the HAP frame reader and writer, the texture frames, the
// rotate filter and the preview read these rows.

#include <cstddef>
#include <cstdint>
#include <iterator>

// The block types (media's DxtTextureType has the same values).
enum TextureBlock : uint32_t {
    TextureBlock_DXT1 = 0,
    TextureBlock_DXT5 = 1, // also scaled YCoCg DXT5
    TextureBlock_RGTC1 = 2,
    TextureBlock_BPTC = 3,
};

// How the rotation turns a block: its parts and their index bits.
enum class BlockTurn : uint8_t {
    Colour,          // two 16-bit colours, 2-bit indices (DXT1)
    Alpha,           // two 8-bit values, 3-bit indices (RGTC1)
    AlphaThenColour, // an Alpha block, then a Colour one (DXT5)
    None,            // not turned (BPTC: its partitions and modes do not rotate)
};

struct TextureBlockRow {
    const char* name;
    uint32_t block_bytes; // of a 4x4 block
    uint32_t bc;          // the BCn number a GPU samples it as
    BlockTurn turn;
};

inline constexpr TextureBlockRow kTextureBlocks[] = {
    {.name = "DXT1", .block_bytes = 8, .bc = 1, .turn = BlockTurn::Colour},
    {.name = "DXT5", .block_bytes = 16, .bc = 3, .turn = BlockTurn::AlphaThenColour},
    {.name = "RGTC1", .block_bytes = 8, .bc = 4, .turn = BlockTurn::Alpha},
    {.name = "BPTC", .block_bytes = 16, .bc = 7, .turn = BlockTurn::None},
};
static_assert(std::size(kTextureBlocks) == TextureBlock_BPTC + 1);

// The row of a block type; nullptr for a value outside the table.
constexpr const TextureBlockRow* texture_block_row(uint32_t block)
{
    return block < std::size(kTextureBlocks) ? &kTextureBlocks[block] : nullptr;
}

// The texture formats of a HAP frame, by their rows; what a texture holds,
// for the preview's drawing.
enum class TextureFormatId : uint8_t { RGB_DXT1, RGBA_DXT5, YCoCg_DXT5, A_RGTC1, RGBA_BPTC };

struct TextureFormatRow {
    TextureFormatId id;
    uint32_t format;     // OpenGL's compressed-texture enumerant, 1 for scaled YCoCg DXT5
    TextureBlock block;
    uint32_t hap_nibble; // the low nibble of a HAP section's type
};

inline constexpr TextureFormatRow kTextureFormats[] = {
    {.id = TextureFormatId::RGB_DXT1, .format = 0x83F0, .block = TextureBlock_DXT1, .hap_nibble = 0xB},
    {.id = TextureFormatId::RGBA_DXT5, .format = 0x83F3, .block = TextureBlock_DXT5, .hap_nibble = 0xE},
    {.id = TextureFormatId::YCoCg_DXT5, .format = 1, .block = TextureBlock_DXT5, .hap_nibble = 0xF},
    {.id = TextureFormatId::A_RGTC1, .format = 0x8DBB, .block = TextureBlock_RGTC1, .hap_nibble = 0x1},
    {.id = TextureFormatId::RGBA_BPTC, .format = 0x8E8C, .block = TextureBlock_BPTC, .hap_nibble = 0xC},
};

// The row of a texture format; nullptr when none.
constexpr const TextureFormatRow* texture_format_row(uint32_t format)
{
    for (const TextureFormatRow& row : kTextureFormats)
        if (row.format == format)
            return &row;
    return nullptr;
}

// The row of a HAP section type's low nibble; nullptr when none.
constexpr const TextureFormatRow* texture_format_of_nibble(uint32_t nibble)
{
    for (const TextureFormatRow& row : kTextureFormats)
        if (row.hap_nibble == nibble)
            return &row;
    return nullptr;
}
