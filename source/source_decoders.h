#pragma once
// The decoder nodes of a source: one choice of nodes for the render, the
// analysis, the preview and the snapshots, so that a rule about a codec
// (its output format, its alpha, its textures) is made in one place. A
// caller states what it keeps of the source and how the nodes may thread;
// the nodes and their parameters follow from the source record.

#include "container/src_media_info.h"
#include "filters/scale_filter.h"
#include "media/filter_graph.h"

#include <cstdint>

// What the decoding graph built by add_source_decoders produces.
struct DecoderOutputDesc {
    uint32_t pix_fmt;    // PixFmt
    uint32_t alpha_mode; // AlphaMode (media/alpha_mode.h)
    uint32_t width, height;
};

// How a DXV3 track decodes, by its texture FourCC: the format the FFmpeg
// decoder delivers and, for the YCoCg textures, the RGB format of the
// YCoCg-to-RGB node that must follow it.
struct DxvDecoding {
    uint32_t decoded_pix_fmt; // PixFmt
    uint8_t ycocg;            // 1: a YCoCg-to-RGB node follows
    uint32_t rgb_pix_fmt;     // PixFmt after that node (or the decoded one)
};
// False for a texture FourCC DXV3 does not have.
bool dxv_decoding_of(uint32_t sub_fourcc, DxvDecoding* out);

// What becomes of a HAP source's textures.
enum HapTextures : uint8_t {
    HapTextures_Decoded = 0, // decoded to pixels
    HapTextures_Kept = 1,    // kept as DXT textures (HAP Q Alpha without the alpha: its colour texture)
    HapTextures_AlphaKept = 2, // HAP Q Alpha: its alpha texture alone
};

// A reader's word on the range of a source's YUV pictures, in the numbers of
// the task's video range interpretation: the source's own tags, or limited
// or full whatever they say.
enum SourceRange : uint8_t {
    SourceRange_AsTagged = 0,
    SourceRange_Limited = 1,
    SourceRange_Full = 2,
};

struct SourceDecoderRequest {
    const SrcMediaInfo* info; // not owned
    // 1 when the caller keeps the source's alpha. A HAP Q Alpha movie read
    // without it decodes its colour texture only.
    uint8_t alpha_used;
    // HAP: HapTextures; the preview draws kept textures as they are, smart
    // render rewraps them.
    uint8_t keep_hap_textures;
    // 1 lets the nodes split a frame over the parallel-for pool; callers that
    // already run one graph per processor pass 0.
    uint8_t parallel;
    // ProRes 4444 asked for 12 bits is decoded at 10 bits (the decoder is
    // told the stream is 422 HQ), the render's and the analysis's choice:
    // faster, and what it writes has at most 8 bits per component anyway.
    uint8_t prores_444_at_10_bits;
    // SourceRange: the range the decoders' conversions take the pictures
    // in (source_colours).
    uint8_t range;
};

// The most lines of a standard-definition picture (PAL's 576).
inline constexpr uint32_t kStandardDefinitionLines = 576;

// The colours of a source's decoded pictures, the one rule every reader
// converts them with: the range, chroma siting and matrix of the source's
// tags (a movie's "colr" atom, what FFmpeg reads); a picture without a
// matrix tag as BT.601 when it is JPEG (as JPEG itself defines it) or of
// standard definition (kStandardDefinitionLines or fewer: DV, DVD, SD
// MJPEG, as players and editors read them), any other untagged one as
// BT.709 (the conversions' default for ScaleMatrix_Unknown); chroma without
// a siting tag where its codec's family puts it: halfway between two luma
// columns (and rows) for JPEG (FFmpeg tags its MJPEG so), on the left luma
// column (and halfway between two rows) for everything else, as MPEG-2,
// H.264, HEVC and the 4:2:2 production codecs (co-sited) do. `range` (SourceRange) replaces the
// tagged range when the reader says otherwise.
ScaleColours source_colours(const SrcMediaInfo* info, uint8_t range = SourceRange_AsTagged);

// The pixel format a source's decoders (or the FFmpeg demuxer) are asked
// for: the source's own where the conversions take it, else packed 8-bit
// RGB, with alpha when `alpha_used`.
uint32_t source_decoding_pix_fmt(const SrcMediaInfo* info, uint8_t alpha_used);

// Appends to `graph` the nodes that turn the demuxer's frames of the source
// into pixels (or HAP textures) and fills `out` with what leaves the last of
// them. Adds nothing for the sources whose demuxer already delivers pixels
// (FFmpeg, uncompressed movies). Throws "Unsupported codec intra decode" for
// a codec it has no decoder for, "Unknown dxv codec" for a DXV3 texture
// format it does not know, "Unknown quicktime codec" for an uncompressed
// movie of an unknown pixel format and "Media type video unknown" for a
// source of no known container kind.
void add_source_decoders(FilterGraph* graph, const SourceDecoderRequest& request, DecoderOutputDesc* out);
