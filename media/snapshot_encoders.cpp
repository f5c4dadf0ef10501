/*
 * Turns one input frame into a finished JPEG or PNG held in memory, as the work of a filter node.
 * Each create function gives create_filter_node a setup lambda, a process function and a close
 * function; the process function checks the node's input, encodes it into a buffer owned by the
 * context and publishes that buffer as the node's output frame. The buffer is released by the next
 * encode or at close, so an output must be consumed before then. Failures are thrown as
 * exceptions, and libpng's long jumps are confined to write_png.
 */
#include "media/snapshot_encoders.h"
#include "media/png_log.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

// ---------------------------------------------------------------------------
// JPEG

void close_jpeg_encoder_node(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<JpegEncoderContext*>(node->context);
    if (ctx) {
        if (ctx->compressor)
            tjDestroy(static_cast<tjhandle>(ctx->compressor));
        if (ctx->buffer)
            tjFree(ctx->buffer);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_jpeg_encoder_node(const JpegEncoderParams& params)
{
    auto setup = [&](JpegEncoderContext* ctx) -> VideoFrame* {
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->quality = params.quality < 1 ? 1 : (params.quality > 100 ? 100 : params.quality);
        video_frame_init(&ctx->output);
        ctx->compressor = tjInitCompress();
        if (!ctx->compressor)
            throw std::runtime_error("Fail to init jpeg encoding");
        return &ctx->output;
    };
    return create_filter_node<JpegEncoderContext>(FilterKind_JpegEncoder, process_jpeg_encoder_node,
                                                  close_jpeg_encoder_node, setup);
}

void process_jpeg_encoder_node(FilterNode* node)
{
    auto* ctx = node_context<JpegEncoderContext>(node);
    const VideoFrame* in = node_input(node);
    // Both accepted formats have four bytes per pixel. TJPF_RGBX below ignores the fourth, so
    // alpha is dropped, not blended.
    if (in->pix_fmt != PixFmt_PackedRGBA8 && in->pix_fmt != PixFmt_PackedRGBX8)
        throw std::runtime_error("Encode Jpeg : unsupported pix fmt");
    // The picture is read with the node's size and the input's pitch: the
    // input must hold at least that many pixels.
    const uint64_t row_bytes = uint64_t{ctx->width} * 4;
    // TurboJPEG takes the pitch as an int, hence the 0x7FFFFFFF limit. For a width of 1920 the
    // pitch must be at least 7680 bytes.
    if (!in->is_pixel_data || !in->planes[0] || in->width < ctx->width || in->height < ctx->height ||
        in->linesize[0] < 0 || static_cast<uint64_t>(in->linesize[0]) < row_bytes ||
        in->linesize[0] > 0x7FFFFFFF || ctx->width == 0 || ctx->height == 0)
        throw std::runtime_error("Encode Jpeg : input frame does not match the encoder size");

    // The output frame of the previous run points into this buffer, so that view ends here.
    if (ctx->buffer) {
        tjFree(ctx->buffer);
        ctx->buffer = nullptr;
    }
    ctx->size = 0;
    // Each picture gets a fresh compressor. When tjInitCompress fails the field is left null,
    // which close_jpeg_encoder_node tolerates.
    tjDestroy(static_cast<tjhandle>(ctx->compressor));
    ctx->compressor = tjInitCompress();
    if (!ctx->compressor)
        throw std::runtime_error("Fail to init jpeg encoding");

    // A null buffer of size 0 makes TurboJPEG allocate the output itself; such memory must be
    // released with tjFree.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(static_cast<tjhandle>(ctx->compressor), in->planes[0], static_cast<int>(ctx->width),
        static_cast<int>(in->linesize[0]), static_cast<int>(ctx->height), TJPF_RGBX, &buffer, &size, TJSAMP_420,
        static_cast<int>(ctx->quality), TJFLAG_FASTDCT);
    // Stored before the result is tested, so that a buffer left by a failed call is still freed by
    // the next run or by close.
    ctx->buffer = buffer;
    if (rc != 0 || !buffer || size == 0 || size > 0xFFFFFFFFul)
        throw std::runtime_error("Fail to encode jpeg");
    ctx->size = static_cast<uint32_t>(size);
    video_frame_wrap_data(&ctx->output, ctx->buffer, ctx->size, VideoFrameJpegData);
    ctx->output.frame_number = in->frame_number;
    node->output = &ctx->output;
}

// ---------------------------------------------------------------------------
// PNG

namespace {

// libpng's write callback: appends one block to the context's buffer. An allocation failure leaves
// through png_error, whose long jump lands in write_png; the old buffer is still in the context
// then, and process_png_encoder_node frees it.
void png_append(png_structp png, png_bytep data, size_t length)
{
    auto* ctx = static_cast<PngEncoderContext*>(png_get_io_ptr(png));
    const uint64_t needed = ctx->size + length;
    if (needed > ctx->capacity) {
        // Grow geometrically: large snapshots arrive in many small blocks.
        uint64_t cap = ctx->capacity ? ctx->capacity : 64 * 1024;
        // Starting from 65536 bytes, a need of 200000 doubles twice, to 262144.
        while (cap < needed)
            cap *= 2;
        auto* p = static_cast<uint8_t*>(std::realloc(ctx->buffer, cap));
        if (!p)
            png_error(png, "Write Error");
        ctx->buffer = p;
        ctx->capacity = cap;
    }
    std::memcpy(ctx->buffer + ctx->size, data, length);
    ctx->size = needed;
}

// Besides releasing the memory, this zeroes size and capacity so that png_append starts again from
// an empty buffer.
void free_png_buffer(PngEncoderContext* ctx)
{
    std::free(ctx->buffer);
    ctx->buffer = nullptr;
    ctx->size = 0;
    ctx->capacity = 0;
}

// Runs the libpng calls; returns 0, or the step that failed (3: a libpng
// error, 4: an invalid channel count). Kept free of objects with destructors
// because libpng's errors return here by a long jump.
int write_png(PngEncoderContext* ctx, png_structp png, png_infop info, const VideoFrame* in, png_bytepp rows)
{
    // An error raised by the libpng calls below comes back here as a second, non-zero return of
    // setjmp.
    if (setjmp(png_jmpbuf(png)))
        return 3;
    int colour_type;
    switch (ctx->channels) {
    case 4: colour_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case 3: colour_type = PNG_COLOR_TYPE_RGB; break;
    case 2: colour_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 1: colour_type = PNG_COLOR_TYPE_GRAY; break;
    default: return 4;
    }
    png_set_IHDR(png, info, in->width, in->height, ctx->bit_depth, colour_type, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Modes 0 and 1 restrict the row filters and use low compression levels, which trades file
    // size for speed.
    if (ctx->filter_mode == 0) {
        png_set_compression_level(png, 2);
        png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_UP);
    } else if (ctx->filter_mode == 1) {
        png_set_compression_level(png, 3);
        png_set_filter(png, 0, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP);
    }
    png_set_rows(png, info, rows);
    png_set_write_fn(png, ctx, png_append, nullptr);
    int transforms = PNG_TRANSFORM_IDENTITY;
    const uint32_t fmt = in->pix_fmt;
    const bool filler = fmt == PixFmt_PackedRGBA8 || fmt == PixFmt_PackedRGBX8 || fmt == PixFmt_PackedRGBA16LE ||
                        fmt == PixFmt_PackedRGBX16LE;
    // The pixels have four samples in memory while the file gets three, so libpng is told to drop
    // the last.
    if (filler && ctx->channels == 3)
        transforms |= PNG_TRANSFORM_STRIP_FILLER_AFTER;
    // PNG stores 16-bit samples high byte first, the opposite of these little-endian formats.
    if (fmt == PixFmt_PackedRGBA16LE || fmt == PixFmt_PackedRGBX16LE || fmt == PixFmt_PlanarGrey16LE)
        transforms |= PNG_TRANSFORM_SWAP_ENDIAN;
    png_write_png(png, info, transforms, nullptr);
    return 0;
}

} // namespace

void close_png_encoder_node(FilterNode* node)
{
    if (!node)
        return;
    auto* ctx = static_cast<PngEncoderContext*>(node->context);
    if (ctx) {
        free_png_buffer(ctx);
        delete ctx;
    }
    node->context = nullptr;
}

FilterNode* create_png_encoder_node(const PngEncoderParams& params)
{
    auto setup = [&](PngEncoderContext* ctx) -> VideoFrame* {
        ctx->channels = params.channels;
        ctx->bit_depth = params.bit_depth;
        ctx->filter_mode = params.filter_mode;
        video_frame_init(&ctx->output);
        return &ctx->output;
    };
    return create_filter_node<PngEncoderContext>(FilterKind_PngEncoder, process_png_encoder_node,
                                                 close_png_encoder_node, setup);
}

void process_png_encoder_node(FilterNode* node)
{
    auto* ctx = node_context<PngEncoderContext>(node);
    const VideoFrame* in = node_input(node);
    free_png_buffer(ctx);

    // libpng reads `width` pixels of the stated layout from each row: the
    // input rows must hold them.
    if (ctx->channels >= 1 && ctx->channels <= 4 && (ctx->bit_depth == 8 || ctx->bit_depth == 16)) {
        const uint32_t fmt = in->pix_fmt;
        const bool filler = ctx->channels == 3 && (fmt == PixFmt_PackedRGBA8 || fmt == PixFmt_PackedRGBX8 ||
                                                     fmt == PixFmt_PackedRGBA16LE || fmt == PixFmt_PackedRGBX16LE);
        // An RGBA8 row of 1920 pixels written as three channels still needs 1920 * 4 = 7680
        // readable bytes, because libpng steps over the filler byte in memory.
        const uint64_t read_bytes = uint64_t{in->width} * (ctx->channels + (filler ? 1u : 0u)) * (ctx->bit_depth / 8);
        // Stays 0 for a frame without pixel data or with an undefined format, which makes the size
        // test below refuse it.
        uint64_t have = 0;
        if (in->is_pixel_data && fmt != PixFmt_Undefined)
            have = uint64_t{in->width} * get_pix_descriptor(static_cast<PixFmt>(fmt)).bytes[0];
        if (!in->planes[0] || in->width == 0 || in->height == 0 || in->linesize[0] < 0 ||
            have < read_bytes || static_cast<uint64_t>(in->linesize[0]) < read_bytes)
            throw std::runtime_error("Fail to encode png : input frame does not match the image layout");
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_log_error, png_log_warning);
    if (!png)
        throw std::runtime_error("Fail to encode png 1");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("Fail to encode png 2");
    }
    // At least one entry is requested, because malloc(0) may return null and would look like a
    // lack of memory.
    auto* rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * (in->height ? in->height : 1)));
    if (!rows) {
        png_destroy_write_struct(&png, &info);
        throw std::bad_alloc();
    }
    for (uint32_t y = 0; y < in->height; ++y)
        rows[y] = in->planes[0] + int64_t{y} * in->linesize[0];
    // png, info and rows are released right after this call whatever it returned, before any
    // exception is thrown.
    const int rc = write_png(ctx, png, info, in, rows);
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    if (rc == 3) {
        free_png_buffer(ctx);
        throw std::runtime_error("Fail to encode png 3");
    }
    if (rc == 4) {
        free_png_buffer(ctx);
        throw std::runtime_error("Invalid channel count");
    }
    // The size is handed on as 32 bits, so a larger file is refused instead of truncated.
    if (ctx->size > 0xFFFFFFFFull) {
        free_png_buffer(ctx);
        throw std::runtime_error("Fail to encode png 3");
    }
    video_frame_wrap_data(&ctx->output, ctx->buffer, static_cast<uint32_t>(ctx->size), VideoFramePngData);
    ctx->output.frame_number = in->frame_number;
    node->output = &ctx->output;
}
