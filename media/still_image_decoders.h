#pragma once
// Decoder nodes for still images held whole in memory (one image file per
// frame): JPEG on TurboJPEG, PNG on libpng, TIFF on libtiff. Each decodes into
// a packed RGB(A) frame of the size given at construction; a frame of another
// size fails. Also the in-memory source that libtiff reads TIFF files from.

#include "media/filter_graph.h"

#include <cstdint>

#include <tiffio.h>

struct JpegDecoderParams {
    uint32_t width;
    uint32_t height;
};

struct PngDecoderParams {
    uint32_t width;
    uint32_t height;
    int32_t out_pix_fmt;    // PixFmt: Packed RGBA8, RGBX8, RGBA16 LE or RGBX16 LE
    uint8_t alpha_expected; // only chooses the alpha warnings
};

struct TiffDecoderParams {
    uint32_t width;
    uint32_t height;
    int32_t out_pix_fmt;    // PixFmt: Packed RGBA8 or RGBX8
    uint8_t alpha_expected;
};

// Node kinds 29, 27 and 28. Input 0 holds the whole file in plane 0
// (data_size[0] bytes). Throw std::runtime_error or std::bad_alloc.
FilterNode* create_jpeg_decoder_node(const JpegDecoderParams& params);
FilterNode* create_png_decoder_node(const PngDecoderParams& params);
FilterNode* create_tiff_decoder_node(const TiffDecoderParams& params);

void jpeg_decoder_process(FilterNode* node);
void png_decoder_process(FilterNode* node);
void tiff_decoder_process(FilterNode* node);
void jpeg_decoder_close(FilterNode* node);
void png_decoder_close(FilterNode* node);
void tiff_decoder_close(FilterNode* node);

// A TIFF file in memory, read (and, for writers, grown) through libtiff's
// client callbacks. Positions never go below 0 nor past the capacity: a seek
// that would is refused with libtiff's error value and its reason is kept in
// `error` so that the caller can report it once libtiff has returned.
struct TiffMemSource {
    uint8_t* data;     // borrowed when decoding
    int64_t capacity;  // bytes available at data
    int64_t grow_step; // extra room added when a write outgrows the capacity
    int64_t size;      // bytes of valid data (high-water mark of positions)
    int64_t position;
    uint8_t owns_data; // 1 once a write reallocated data: freed with the source
    const char* error; // "Invalid seek 1/2/3", or null
};

inline constexpr int64_t kTiffMemGrowStep = 10240;

// Throws "Empty data" for length 0 and std::bad_alloc.
TiffMemSource* new_tiff_mem_source(uint8_t* data, uint64_t length);
// Frees the record (and data only when a write made it the owner); null is ignored.
void tiff_mem_source_free(TiffMemSource* source);

tmsize_t tiff_mem_read(thandle_t handle, void* buffer, tmsize_t count);
tmsize_t tiff_mem_write(thandle_t handle, void* buffer, tmsize_t count);
toff_t tiff_mem_seek(thandle_t handle, toff_t offset, int whence);
int tiff_mem_close(thandle_t handle);
toff_t tiff_mem_size(thandle_t handle);
int tiff_mem_map(thandle_t handle, void** base, toff_t* size);
void tiff_mem_unmap(thandle_t handle, void* base, toff_t size);

// TIFFClientOpen("MEMTIFF", "rb", ...) over a source; null when libtiff refuses it.
TIFF* tiff_mem_open(TiffMemSource* source);
