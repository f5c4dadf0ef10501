#pragma once
// Snapshot image encoder nodes: the last node of a snapshot graph, turning a
// frame into the complete bytes of a JPEG (TurboJPEG) or PNG (libpng) file.
// The node's output frame is a view of those bytes, valid until the node
// runs again or is closed.

#include "media/filter_graph.h"

#include <cstdint>

struct JpegEncoderParams {
    uint32_t width;
    uint32_t height;
    uint32_t quality; // clamped to 1..100
};

struct JpegEncoderContext {
    VideoFrame output;
    uint32_t width;
    uint32_t height;
    uint32_t quality;
    void* compressor; // tjhandle
    uint8_t* buffer;  // allocated by TurboJPEG
    uint32_t size;
};

struct PngEncoderParams {
    uint8_t channels;     // 1, 2, 3 or 4
    uint8_t bit_depth;    // 8 or 16
    uint32_t filter_mode; // 0, 1, or any other value for the library defaults
};

struct PngEncoderContext {
    VideoFrame output;
    uint8_t channels;
    uint8_t bit_depth;
    uint32_t filter_mode;
    uint8_t* buffer; // owned
    uint64_t size;
    uint64_t capacity;
};

FilterNode* create_jpeg_encoder_node(const JpegEncoderParams& params);
void process_jpeg_encoder_node(FilterNode* node);
void close_jpeg_encoder_node(FilterNode* node);

FilterNode* create_png_encoder_node(const PngEncoderParams& params);
void process_png_encoder_node(FilterNode* node);
void close_png_encoder_node(FilterNode* node);
