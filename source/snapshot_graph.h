#pragma once
// The nodes that turn one decoded picture of a source into the bytes of a
// JPEG or PNG snapshot, for the console's snapshot job and the preview's
// snapshot button alike: HAP textures decoded, conversion to 8-bit RGB(A)
// and fitting into a box, a picture with alpha laid on a background for JPEG,
// padding to the box, encoding. The callers differ only in where the picture
// comes from and in what they tell about it.

#include "media/filter_graph.h"

#include <cstdint>

// Room a graph needs for the nodes add_snapshot_nodes appends.
constexpr uint32_t kSnapshotNodes = 5;

// The picture entering the snapshot nodes and what is known of its colours.
struct SnapshotPicture {
    uint32_t pix_fmt; // PixFmt of a pixel picture
    uint32_t width, height;
    // VideoFrameDxtData_* when the picture is a frame of HAP textures, which
    // are decoded first; anything else for pixels.
    uint32_t texture_kind;
    uint8_t keep_alpha;  // 1: the snapshot keeps (PNG) or shows (JPEG) the alpha
    uint32_t alpha_mode; // AlphaMode of the colours
    // 1: no alpha operation at all, the colours are taken as they are.
    uint8_t ignore_alpha;
    // The source's colour description (SrcMediaInfo's values), read for YUV
    // pictures: range, chroma siting and matrix.
    uint32_t color_range;
    uint32_t chroma_location;
    uint32_t color_matrix;
    // 1: the graph may change the incoming frame in place (the caller owns
    // it and does not show it).
    uint8_t writable;
};

struct SnapshotOutput {
    uint8_t png;            // 1 PNG, 0 JPEG
    uint32_t jpeg_quality;  // 1..100
    uint8_t fit;            // 1: scaled to fit the box, keeping the aspect
    uint8_t pad;            // 1 (with fit): padded to the whole box
    uint32_t box_width, box_height;
    // Under a JPEG of a picture with alpha: filters::BgMergeBackground and
    // its colours (RGBA, 0..1).
    uint32_t background;
    float color1[4];
    float color2[4];
};

// Appends the snapshot nodes to `graph` (room for kSnapshotNodes more); the
// graph's output is then the encoded file. Throws std::runtime_error for a
// picture it cannot encode and std::bad_alloc.
void add_snapshot_nodes(FilterGraph* graph, const SnapshotPicture& in, const SnapshotOutput& out);
