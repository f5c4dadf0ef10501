#pragma once
// Decoder nodes for still images held whole in memory (one image file per
// frame): JPEG on TurboJPEG, PNG on libpng, TIFF on libtiff. Each decodes into
// a packed RGB(A) frame of the size given at construction; a frame of another
// size fails. Also the in-memory source that libtiff reads TIFF files from.

#include "media/filter_graph.h"

#include <cstdint>
#include <cstdio>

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

// The TIFF decoder keeps the colour as the file stores it: straight beside
// unassociated alpha, premultiplied beside associated alpha.
struct TiffDecoderParams {
    uint32_t width;
    uint32_t height;
    int32_t out_pix_fmt;    // PixFmt: Packed RGBA8 or RGBX8
    uint8_t alpha_expected;
};

// What a still-image file must hold for the picture its header claims,
// checked before anything of the claimed size is made (the probe) or
// decoded (the nodes): a few hundred bytes claiming 16384 x 16384 pixels
// would otherwise cost gigabytes of frames and seconds of decoding for an
// error. A check throws std::runtime_error ("Image data too short : ...",
// "Image data outside the file : ...") when the file's image data cannot
// give the claimed picture even at its codec's best ratio, and passes
// whatever it cannot judge (a malformed header is the decoder's to refuse).
//
// PNG: the IDAT chunks hold one zlib stream, and deflate gives at most 1032
// bytes for one (a 258-byte match coded in two bits), so they hold at least
// the picture's bytes / 1032. The file variant reads chunk headers only, and
// only until enough data was seen.
void check_png_holds_picture(const uint8_t* data, uint64_t length);
void check_png_file_holds_picture(FILE* file, uint64_t length);
// JPEG, Huffman coded: every 8 x 8 block of a scan's component costs at
// least one bit (the code of its DC difference), so the bytes from the first
// scan on give at least one bit to each block of the component with the
// fewest blocks. Arithmetic coding has no such floor: those files pass.
void check_jpeg_holds_picture(const uint8_t* data, uint64_t length);
// TIFF (the directory libtiff read): every strip or tile lies inside the
// file, and together they can expand to the picture at their compression's
// best ratio (none 1, PackBits 64, LZW 3641, Deflate 1032; the others are
// not bounded here).
void check_tiff_holds_picture(TIFF* tif, uint64_t length);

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
    // libtiff's first error message on the handle tiff_mem_open made, or
    // empty. Its messages never reach standard error: they go to the log
    // sink at debug level.
    char library_error[256];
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

// TIFFClientOpen("MEMTIFF", "rb", ...) over a source, libtiff's messages
// kept in the source; null when libtiff refuses it.
TIFF* tiff_mem_open(TiffMemSource* source);

// The alpha of a TIFF directory as its extra samples say it: AlphaMode
// Straight for unassociated alpha, PremultBlack for associated alpha,
// Unknown when it has none or does not say.
uint32_t tiff_alpha_mode(TIFF* tif);
