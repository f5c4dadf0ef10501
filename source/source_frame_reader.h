#pragma once
// Random access to single decoded frames of a source, for the preview: the
// opened source, a small decoding graph and a one-frame cache.

#include "container/src_media_info.h"
#include "media/filter_graph.h"
#include "source/source_video.h"

#include <cstdint>

struct SourceFrameReaderRequest {
    const SrcMediaInfo* info; // not owned
    uint32_t first_frame;     // image sequences
    uint32_t last_frame;
    uint8_t keep_hap_textures; // 1: HAP sources come out as DXT textures
    uint8_t range = SourceRange_AsTagged; // SourceRange of the decoders' conversions
};

struct SourceFrameReader {
    SrcMediaInfo* info;  // owned clone
    uint8_t keep_hap_textures;
    uint8_t range; // SourceRange
    uint32_t first_frame, last_frame;
    SourceVideo* video;    // owned: the opened source
    VideoFrame* source_frame; // owned: what the demuxer delivers
    VideoFrame* cached;    // the graph's last output, or null; not owned
    FilterGraph* graph;    // owned
};

SourceFrameReader* create_src_frame_reader(const SourceFrameReaderRequest& request);
// The decoded frame n; owned by the reader's graph, valid until the next call.
// A frame that a node flagged damaged is an error naming the file, never a
// picture.
VideoFrame* read_src_frame(SourceFrameReader* reader, uint32_t frame_number);

// Why the last frame decoded by `graph` must not be shown, or null: a node
// flagged its output damaged (a HAP frame whose textures hold less than the
// movie's size leaves the rest of the picture stale). The node's own note
// when it left one, else the flag's text.
const char* decoded_frame_damage(const FilterGraph* graph);
void src_frame_reader_free(SourceFrameReader** reader);
void src_frame_reader_free_media_info(SrcMediaInfo** info);
