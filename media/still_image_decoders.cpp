/*
 * Decodes whole JPEG, PNG and TIFF pictures from memory into a frame owned by a filter node, and
 * estimates beforehand whether a file is long enough for the size it claims. Each create function
 * allocates the output at the expected size; each process function resets the frame's flags and
 * the node's error text, then checks the header's size and the data's length before it decodes
 * pixels. Bad input ends in an exception, while doubts that do not stop the decode, such as
 * unexpected alpha, are left in error_text. On the TIFF path the libtiff handle must be closed
 * before its TiffMemSource is freed.
 */
#include "media/still_image_decoders.h"

#include "media/alpha_mode.h"
#include "media/byte_cursor.h"
#include "media/pix_fmt.h"
#include "media/png_log.h"
#include "media/video_frame.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include <png.h>
#include <turbojpeg.h>

namespace {

// TurboJPEG's fast DCT, and its stop at the first corrupt-data warning: a
// warning fails the decode in any case, and garbage the size of a huge
// picture would otherwise be decoded to its end first.
constexpr int kTjDecodeFlags = TJFLAG_FASTDCT | TJFLAG_STOPONWARNING;

// The node's input, which must hold compressed bytes of `data_kind`.
VideoFrame* checked_input(FilterNode* node, uint32_t data_kind)
{
    // A wrong kind is refused here, before a decoder library sees the bytes.
    VideoFrame* in = node_input(node);
    if (in->data_kind != data_kind)
        throw std::runtime_error("Invalid data descriptor");
    return in;
}

// Input bytes of a compressed frame: plane 0, data_size[0] bytes (never more
// than were allocated).
uint64_t input_length(const VideoFrame* in)
{
    if (in->planes[0] == nullptr)
        return 0;
    // An alloc_size of 0 sets no limit. With data_size 5000 and alloc_size 4096 the result is
    // 4096.
    uint64_t n = in->data_size[0];
    if (in->alloc_size[0] != 0 && n > in->alloc_size[0])
        n = in->alloc_size[0];
    return n;
}

// ---------------------------------------------------------------------------
// What a file can hold

// Bytes of a picture of `bits_per_pixel`, rows not padded.
uint64_t picture_bytes(uint64_t width, uint64_t height, uint64_t bits_per_pixel)
{
    // The product of three 64-bit values may exceed 64 bits, so it is formed in 128 and capped at
    // UINT64_MAX. The division rounds down (3 x 3 pixels of 1 bit give 1 byte), which keeps the
    // result usable as a lower bound.
    const unsigned __int128 bits = static_cast<unsigned __int128>(width) * height * bits_per_pixel;
    const unsigned __int128 bytes = bits / 8;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

// Shared ending of the PNG, JPEG and TIFF length checks. It throws std::runtime_error, the type
// the process functions catch around those checks to add their own flag, log line or cleanup.
[[noreturn]] void refuse_short_data(uint64_t width, uint64_t height, uint64_t needed, uint64_t held, const char* what)
{
    throw std::runtime_error("Image data too short : " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels need at least " + std::to_string(needed) + " bytes of " + what +
                             ", the file holds " + std::to_string(held));
}

// Deflate's best: a 258-byte match in a one-bit length code and a one-bit
// distance code.
constexpr uint64_t kDeflateMaxRatio = 1032;

// Packs a chunk name in the order be32 reads it from the file, so the two compare as integers:
// "IDAT" gives 0x49444154. The array has five elements because of the terminating zero.
constexpr uint32_t png_chunk_type(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Walks the chunks of a PNG file through `read_at(offset, out, n)` (false
// when the bytes are not all there): the header's claim, then the IDAT
// lengths until they hold enough or the file ends.
template <typename ReadAt>
void check_png_chunks(ReadAt&& read_at, uint64_t length)
{
    // Signature, IHDR length and type, then IHDR's width, height, bit depth
    // and colour type.
    uint8_t head[8 + 8 + 10];
    // A file too short for its header, or one that does not start with IHDR, passes without a
    // verdict. This check only refuses a picture whose claimed size it could read.
    if (!read_at(0, head, sizeof head))
        return;
    ByteCursor c(head, sizeof head);
    c.skip(8);
    const uint32_t ihdr_length = c.be32();
    // The length read before the type is kept, because it tells where the next chunk begins.
    if (c.be32() != png_chunk_type("IHDR"))
        return;
    const uint32_t width = c.be32();
    const uint32_t height = c.be32();
    const uint32_t depth = c.u8();
    uint32_t channels = 0;
    switch (c.u8()) {
    case 0: channels = 1; break; // grey
    case 2: channels = 3; break; // RGB
    case 3: channels = 1; break; // palette
    case 4: channels = 2; break; // grey and alpha
    case 6: channels = 4; break; // RGBA
    // An unknown colour type gives no channel count to calculate with, so the check ends without
    // refusing.
    default: return;
    }
    // 1000 x 1000 RGBA pixels of 8 bits are 4000000 bytes, so at least 4000000 / 1032 = 3875 bytes
    // of IDAT data are required.
    const uint64_t needed = picture_bytes(width, height, uint64_t(channels) * depth) / kDeflateMaxRatio;
    uint64_t held = 0;
    // The signature takes 8 bytes, and a chunk adds 12 (length, type and CRC) to its data. With
    // the usual IHDR length of 13 the next chunk starts at 33.
    uint64_t offset = 8 + 12 + uint64_t(ihdr_length);
    // The test offset < length comes first so that length - offset cannot wrap. The loop ends as
    // soon as enough is found, which spares walking the rest of a long file.
    while (held < needed && offset < length && length - offset >= 8) {
        uint8_t chunk[8];
        if (!read_at(offset, chunk, sizeof chunk))
            break;
        ByteCursor h(chunk, sizeof chunk);
        const uint64_t size = h.be32();
        const uint32_t type = h.be32();
        if (type == png_chunk_type("IEND"))
            break;
        // A chunk may claim more bytes than the file has left, so only those really present count.
        if (type == png_chunk_type("IDAT"))
            held += std::min(size, length - offset - 8);
        // size comes from a 32-bit field, so this step always moves forward, by 12 bytes at least,
        // and the walk must end.
        offset += 12 + size;
    }
    if (held < needed)
        refuse_short_data(width, height, needed, held, "PNG data");
}

bool is_jpeg_frame_marker(uint8_t marker)
{
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The fewest 8 x 8 blocks of one component of a frame header (the bytes
// after the marker's length); 0 when the header says nothing usable.
uint64_t jpeg_least_component_blocks(ByteCursor sof, uint32_t* width, uint32_t* height)
{
    // The cursor is a copy, so reading here does not move the caller's position in the file.
    sof.u8(); // sample precision
    *height = sof.be16();
    *width = sof.be16();
    const uint32_t count = sof.u8();
    // The component count is a single byte, so 256 entries cover every value it can take.
    uint32_t h[256] = {}, v[256] = {};
    uint32_t h_max = 0, v_max = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sof.u8(); // component id
        const uint8_t factors = sof.u8();
        sof.u8(); // quantisation table
        h[i] = factors >> 4;
        v[i] = factors & 0x0F;
        // A zero sampling factor is invalid. Returning here also keeps h_max and v_max from being
        // zero when they are used as divisors.
        if (h[i] == 0 || v[i] == 0)
            return 0;
        h_max = std::max(h_max, h[i]);
        v_max = std::max(v_max, v[i]);
    }
    // Overrun is tested once after all reads, before any of the values is used for a result.
    if (sof.overrun() || count == 0 || *width == 0 || *height == 0)
        return 0;
    uint64_t least = UINT64_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        // A component's size is the picture's, scaled by its factor over the largest one and
        // rounded up. For 1920 x 1080 with luma factors 2 x 2 and chroma 1 x 1, chroma is 960 x
        // 540, which makes 120 * 68 = 8160 blocks, the least of the three components.
        const uint64_t w = (uint64_t(*width) * h[i] + h_max - 1) / h_max;
        const uint64_t ht = (uint64_t(*height) * v[i] + v_max - 1) / v_max;
        least = std::min(least, ((w + 7) / 8) * ((ht + 7) / 8));
    }
    return least;
}

// TIFF compressions whose best ratio is known (output bytes for one input
// byte); 0 for the others.
uint64_t tiff_max_ratio(uint16_t compression)
{
    // check_tiff_holds_picture divides the picture's size by this ratio and skips the test for 0.
    // PackBits gives 128 / 2 = 64, and LZW gives 32768 bits over 9, rounded up to 3641.
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    // A two-byte run gives 128 bytes.
    case COMPRESSION_PACKBITS: return 64;
    // A code of at least 9 bits gives a string of at most 4096 bytes.
    case COMPRESSION_LZW: return (4096 * 8 + 8) / 9;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kDeflateMaxRatio;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegDecoderNode {
    // Owned: allocated in the setup lambda and freed by jpeg_decoder_free_context.
    VideoFrame* output;
    // The size the output was allocated for. A file of another size is refused, because its rows
    // would not fit the frame.
    uint32_t width;
    uint32_t height;
    // Created once in setup and used again for each picture of the node.
    tjhandle handle;
};

// Adobe's APP14 marker: photo applications that write it store CMYK (and
// YCCK) samples inverted, 255 meaning no ink. Walks the marker segments up to
// the first scan; every length is checked against the data.
bool jpeg_has_adobe_marker(const uint8_t* data, uint64_t length)
{
    // Anything that does not begin with the start-of-image marker is reported as having no Adobe
    // marker.
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    uint64_t pos = 2;
    // Four bytes are needed for a marker and its length field.
    while (pos + 4 <= length) {
        if (data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        // Markers may be preceded by any number of 0xFF bytes; stepping one byte makes the last of
        // them the marker's prefix.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return false;
        // TEM and the restart markers stand alone, with no length field to skip.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // The length is big-endian and counts its own two bytes, so values below 2 are malformed.
        const uint64_t seg = (uint64_t(data[pos + 2]) << 8) | data[pos + 3];
        if (seg < 2 || pos + 2 + seg > length)
            return false;
        // The segment was just checked to lie inside the data, and a length of at least 14 leaves
        // 12 bytes of content, so comparing five bytes stays in bounds.
        if (marker == 0xEE && seg >= 2 + 12 && std::memcmp(data + pos + 4, "Adobe", 5) == 0)
            return true;
        pos += 2 + seg;
    }
    return false;
}

// Rounded a * b / 255 without a division, for a and b up to 255. For 200 and 100, t is 20128, t >>
// 8 is 78, and 20206 >> 8 gives 78, the rounding of 78.43. 255 times 255 gives 255 exactly.
inline uint8_t mul_div255(uint32_t a, uint32_t b)
{
    const uint32_t t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// CMYK samples in place to R, G, B, 255. Inverted samples hold 255 - ink.
void cmyk_to_rgbx(VideoFrame* frame, uint32_t width, uint32_t height, bool inverted)
{
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = frame->planes[0] + static_cast<int64_t>(y) * frame->linesize[0];
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
            // After this step both kinds hold 255 - ink, so one formula serves them. Full cyan
            // without black (255, 0, 0, 0) becomes (0, 255, 255, 255) and then red 0, green 255,
            // blue 255.
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            p[0] = mul_div255(c, k);
            p[1] = mul_div255(m, k);
            p[2] = mul_div255(ye, k);
            p[3] = 255;
        }
    }
}

// Releases what the setup lambda acquired. The handle is tested because setup can throw before it
// exists.
void jpeg_decoder_free_context(JpegDecoderNode* ctx)
{
    if (ctx == nullptr)
        return;
    video_frame_free(&ctx->output);
    if (ctx->handle != nullptr)
        tjDestroy(ctx->handle);
    delete ctx;
}

// ---------------------------------------------------------------------------
// PNG

struct PngDecoderNode {
    // Owned by the node and written again by each decode, so a consumer must be done with it
    // before the next run.
    VideoFrame* output;
    uint32_t width;
    uint32_t height;
    // One of the four packed RGBA or RGBX formats that setup accepts. It decides whether samples
    // come out with 8 or 16 bits.
    int32_t out_pix_fmt;
    // One pointer per output row, allocated in setup and filled by png_decode_rows before the
    // image is read.
    png_bytep* rows;
    // 0 expects no alpha and 1 expects alpha. Any other value matches neither, so a non-palette
    // file then gets a note in both cases.
    uint8_t alpha_expected;
};

// Read state of one decode. It borrows the input frame's bytes, and libpng holds a pointer to it
// until the read struct is destroyed.
struct PngMemoryReader {
    const uint8_t* data;
    uint64_t length;
    // Never greater than length, which lets png_memory_read subtract the two without wrapping.
    uint64_t offset;
};

// Delivers exactly count bytes or none. png_error does not return: it ends in png_log_error, whose
// long jump makes png_decode_rows return PngDecode_LibError.
void png_memory_read(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    if (r == nullptr || count > r->length - r->offset) {
        png_error(png, "Read beyond the end of the data");
        return;
    }
    std::memcpy(out, r->data + r->offset, count);
    r->offset += count;
}

// Outcome of png_decode_rows. It is returned, not thrown, so that png_decoder_process can destroy
// the libpng structs before it raises an exception.
enum PngDecodeResult {
    PngDecode_Ok,
    PngDecode_LibError,
    PngDecode_HeaderError,
    PngDecode_ResolutionMismatch,
    PngDecode_LayoutError,
};

// Disagreement between the file's alpha and the expected one. It becomes a text on the node and
// does not fail the decode.
enum PngAlphaNote {
    PngAlpha_None,
    PngAlpha_Found,
    PngAlpha_NotFound,
};

// All libpng work of one decode, kept free of C++ objects so that libpng's
// long jump leaves nothing behind. The caller destroys png and info.
PngDecodeResult png_decode_rows(png_structp png, png_infop info, PngDecoderNode* ctx, PngMemoryReader* reader,
                                PngAlphaNote* note)
{
    // Must come before the first libpng call that can fail, since the error handler jumps to this
    // point.
    if (setjmp(png_jmpbuf(png)))
        return PngDecode_LibError;

    png_set_read_fn(png, reader, png_memory_read);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0, compression = 0, filter = 0;
    if (png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, &compression, &filter) == 0)
        return PngDecode_HeaderError;
    // Tested before any row pointer is set: the rows array and the output planes are sized for the
    // expected picture only.
    if (width != ctx->width || height != ctx->height)
        return PngDecode_ResolutionMismatch;

    const bool out16 = ctx->out_pix_fmt == PixFmt_PackedRGBA16LE || ctx->out_pix_fmt == PixFmt_PackedRGBX16LE;
    // PNG samples are big-endian, so 16-bit output needs the swap. For 8-bit output only the high
    // byte is kept: 0x12FF becomes 0x12.
    if (bit_depth == 16) {
        if (out16)
            png_set_swap(png);
        else
            png_set_strip_16(png);
    } else if (out16) {
        // Widening repeats the byte, so 0xAB becomes 0xABAB. Both bytes are equal and no swap is
        // needed.
        png_set_expand_16(png);
    }
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Small grey values are scaled to the full range, so a set 1-bit pixel becomes 255, not 1.
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // A tRNS chunk names transparent colours or palette entries; libpng turns it into a real alpha
    // channel.
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (has_trns)
        png_set_tRNS_to_alpha(png);
    // The filler is opaque, and libpng adds it only where the row still has no alpha. Rows that
    // got theirs from tRNS keep it.
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_RGB ||
        colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, out16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Must be requested before png_read_update_info, so that png_read_image runs every pass of an
    // interlaced file.
    png_set_interlace_handling(png);

    // A transparency chunk gives grey and RGB files an alpha channel too.
    const bool file_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || (has_trns && colour_type != PNG_COLOR_TYPE_PALETTE);
    // Palette files get no note, with or without transparency.
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        *note = PngAlpha_None;
    else if (file_alpha)
        *note = ctx->alpha_expected != 1 ? PngAlpha_Found : PngAlpha_None;
    else
        *note = ctx->alpha_expected != 0 ? PngAlpha_NotFound : PngAlpha_None;

    // Applies the transforms requested above to info; the row size, channels and depth read after
    // it describe the output rows, not the stored ones.
    png_read_update_info(png, info);
    // The rows must be exactly what the output frame holds.
    const png_size_t row_bytes = png_get_rowbytes(png, info);
    // libpng writes row_bytes into each row pointer, so a longer row than the frame's pitch would
    // run past the row's end.
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != (out16 ? 16 : 8) ||
        row_bytes > static_cast<uint64_t>(ctx->output->linesize[0]))
        return PngDecode_LayoutError;

    for (uint32_t y = 0; y < ctx->height; ++y)
        ctx->rows[y] = ctx->output->planes[0] + static_cast<int64_t>(y) * ctx->output->linesize[0];
    png_read_image(png, ctx->rows);
    // Reads on through the end chunk, so a file cut off after its pixels still fails, through
    // png_memory_read.
    png_read_end(png, nullptr);
    return PngDecode_Ok;
}

// delete[] accepts a null rows pointer, so this also serves a context whose setup stopped before
// the array was made.
void png_decoder_free_context(PngDecoderNode* ctx)
{
    if (ctx == nullptr)
        return;
    video_frame_free(&ctx->output);
    delete[] ctx->rows;
    delete ctx;
}

// ---------------------------------------------------------------------------
// TIFF

struct TiffDecoderNode {
    // Owned. Its rows are contiguous, because libtiff fills the picture as one raster.
    VideoFrame* output;
    uint32_t width;
    uint32_t height;
    // Packed RGBA8 or RGBX8; setup refuses the rest, since libtiff's RGBA reader produces 8-bit
    // samples.
    int32_t out_pix_fmt;
    // 0 expects no alpha and 1 expects alpha. A mismatch leaves a note in error_text and the
    // decode goes on.
    uint8_t alpha_expected;
};

void tiff_decoder_free_context(TiffDecoderNode* ctx)
{
    if (ctx == nullptr)
        return;
    video_frame_free(&ctx->output);
    delete ctx;
}

// libtiff's messages on a handle of tiff_mem_open: to the log sink, the
// first error kept for the failure's text. Answering 1 keeps them from
// libtiff's own printing on standard error.
int tiff_keep_error(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* source = static_cast<TiffMemSource*>(user);
    // Same size as library_error, so the copy below cannot overrun it; vsnprintf cuts longer
    // messages and terminates them.
    char text[sizeof source->library_error];
    std::vsnprintf(text, sizeof text, format, args);
    platform::log_debug("libtiff error : %s : %s\n", module != nullptr ? module : "", text);
    // Later errors are often consequences of the first, which is why an already filled text is not
    // replaced.
    if (source != nullptr && source->library_error[0] == '\0')
        std::memcpy(source->library_error, text, sizeof text);
    return 1;
}

// Warnings are logged and leave the source untouched, so they never change the result of a decode.
int tiff_log_warning(TIFF*, void*, const char* module, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    platform::log_debug("libtiff warning : %s : %s\n", module != nullptr ? module : "", text);
    return 1;
}

// libtiff's RGBA reader premultiplies colour by an unassociated (straight)
// alpha. These put routines take the place of its own for such pictures and
// pack the samples as they are stored: R, G, B, A bytes, 16-bit samples
// reduced to 8 bits as libtiff reduces them.
inline uint32_t sample8(uint8_t v)
{
    return v;
}

// Rounds the 16-bit range onto 0..255: 65535 gives 65663 / 257 = 255, and 32768 gives 32896 / 257
// = 128.
inline uint32_t sample8(uint16_t v)
{
    return (uint32_t(v) + 128) / 257;
}

// Red lands in the lowest byte, which a little-endian machine stores first. Samples 1, 2, 3, 4
// give 0x04030201.
inline uint32_t pack_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

template <typename Sample>
void put_straight_contig(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h,
                         int32_t fromskew, int32_t toskew, unsigned char* pp)
{
    // Step is the number of samples per pixel, so samples after the fourth are passed over.
    const uint32_t step = img->samplesperpixel;
    const Sample* p = reinterpret_cast<const Sample*>(pp);
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x, p += step)
            *cp++ = pack_rgba(sample8(p[0]), sample8(p[1]), sample8(p[2]), sample8(p[3]));
        // The skews move from the end of one row to the start of the next: toskew counts raster
        // pixels and may be negative, fromskew counts source pixels and is therefore multiplied by
        // step.
        cp += toskew;
        p += int64_t(fromskew) * step;
    }
}

template <typename Sample>
void put_straight_separate(TIFFRGBAImage*, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h,
                           int32_t fromskew, int32_t toskew, unsigned char* r, unsigned char* g, unsigned char* b,
                           unsigned char* a)
{
    const Sample* pr = reinterpret_cast<const Sample*>(r);
    const Sample* pg = reinterpret_cast<const Sample*>(g);
    const Sample* pb = reinterpret_cast<const Sample*>(b);
    const Sample* pa = reinterpret_cast<const Sample*>(a);
    for (; h > 0; --h) {
        for (uint32_t x = 0; x < w; ++x)
            *cp++ = pack_rgba(sample8(*pr++), sample8(*pg++), sample8(*pb++), sample8(*pa++));
        // Each plane holds one sample per pixel, so the source skew applies to the four pointers
        // without a factor.
        pr += fromskew;
        pg += fromskew;
        pb += fromskew;
        pa += fromskew;
        cp += toskew;
    }
}

// Straight colour stays straight: the reader's routine for RGB with
// unassociated alpha is replaced by ours.
void keep_straight_colour(TIFFRGBAImage* img)
{
    // Call this after TIFFRGBAImageBegin, which fills in the fields tested here and chooses the
    // routines, and before TIFFRGBAImageGet, which runs them. Other pictures keep libtiff's
    // choice.
    if (img->alpha != EXTRASAMPLE_UNASSALPHA || img->photometric != PHOTOMETRIC_RGB)
        return;
    // Files with their samples interleaved use put.contig and those with separate planes use
    // put.separate. Only the member that matches isContig may be set.
    if (img->bitspersample == 8) {
        if (img->isContig)
            img->put.contig = put_straight_contig<uint8_t>;
        else
            img->put.separate = put_straight_separate<uint8_t>;
    } else if (img->bitspersample == 16) {
        if (img->isContig)
            img->put.contig = put_straight_contig<uint16_t>;
        else
            img->put.separate = put_straight_separate<uint16_t>;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// In-memory TIFF source

TiffMemSource* new_tiff_mem_source(uint8_t* data, uint64_t length)
{
    // A missing plane also ends up here, because input_length reports 0 for it.
    if (length == 0)
        throw std::runtime_error("Empty data");
    // Positions and sizes are kept as signed 64-bit values, and a greater length would turn
    // negative.
    if (length > static_cast<uint64_t>(INT64_MAX))
        throw std::runtime_error("Invalid data size");
    // malloc runs no initialisers, so every field that is read later has to be set below. It pairs
    // with std::free in tiff_mem_source_free.
    auto* s = static_cast<TiffMemSource*>(std::malloc(sizeof(TiffMemSource)));
    if (s == nullptr)
        throw std::bad_alloc();
    s->data = data;
    s->capacity = static_cast<int64_t>(length);
    s->grow_step = kTiffMemGrowStep;
    s->size = static_cast<int64_t>(length);
    s->position = 0;
    // The caller's bytes are borrowed, and tiff_mem_source_free leaves them alone unless a write
    // has replaced them with a copy.
    s->owns_data = 0;
    s->error = nullptr;
    s->library_error[0] = '\0';
    return s;
}

// Call this after TIFFClose, whose close callback still uses the source.
void tiff_mem_source_free(TiffMemSource* source)
{
    if (source == nullptr)
        return;
    if (source->owns_data)
        std::free(source->data);
    std::free(source);
}

tmsize_t tiff_mem_read(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* s = static_cast<TiffMemSource*>(handle);
    // At or past the end the answer is 0 bytes, not an error; near the end a read is shortened to
    // what is left.
    if (count <= 0 || s->position >= s->size)
        return 0;
    const int64_t left = s->size - s->position;
    const int64_t n = count < left ? count : left;
    std::memcpy(buffer, s->data + s->position, static_cast<size_t>(n));
    s->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiff_mem_write(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* s = static_cast<TiffMemSource*>(handle);
    if (count < 0)
        return -1;
    // Written as a subtraction so that neither position + count nor the later addition of
    // grow_step can overflow.
    if (count > INT64_MAX - s->grow_step - s->position)
        return -1;
    const int64_t end = s->position + count;
    // Growing to grow_step beyond the needed end spares a reallocation for each small write that
    // follows.
    if (end > s->capacity) {
        const int64_t capacity = end + s->grow_step;
        uint8_t* grown;
        if (s->owns_data) {
            grown = static_cast<uint8_t*>(std::realloc(s->data, static_cast<size_t>(capacity)));
        } else {
            // Borrowed bytes are never reallocated: the source takes a copy.
            grown = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
            if (grown != nullptr && s->data != nullptr && s->size > 0)
                std::memcpy(grown, s->data, static_cast<size_t>(s->size));
        }
        // Nothing has been changed at this point, so after a failed allocation the source still
        // holds its old bytes.
        if (grown == nullptr)
            return -1;
        s->data = grown;
        s->owns_data = 1;
        s->capacity = capacity;
    }
    std::memcpy(s->data + s->position, buffer, static_cast<size_t>(count));
    s->position = end;
    // Writing inside existing data leaves the size as it was; only a write past the end extends
    // it.
    if (s->size < s->position)
        s->size = s->position;
    return count;
}

toff_t tiff_mem_seek(thandle_t handle, toff_t offset, int whence)
{
    auto* s = static_cast<TiffMemSource*>(handle);
    // libtiff passes relative offsets as two's complement values.
    const int64_t off = static_cast<int64_t>(offset);
    // A refused seek returns this value, leaves the position unchanged and stores a text in error,
    // which tiff_decoder_process reports in preference to its own.
    const toff_t failed = static_cast<toff_t>(-1);
    switch (whence) {
    case SEEK_SET:
        if (off < 0 || off > s->capacity) {
            s->error = "Invalid seek 1";
            return failed;
        }
        s->position = off;
        break;
    case SEEK_CUR:
        // Both directions are compared with the room left before anything is added. With a
        // capacity of 1000 and a position of 900, a step of 100 is accepted and one of 101
        // refused.
        if ((off < 0 && -off > s->position) || (off > 0 && off > s->capacity - s->position)) {
            s->error = "Invalid seek 2";
            return failed;
        }
        s->position += off;
        break;
    case SEEK_END:
        if (off > 0 || -off > s->capacity) {
            s->error = "Invalid seek 3";
            return failed;
        }
        s->position = s->capacity + off;
        break;
    default:
        break;
    }
    if (s->size < s->position)
        s->size = s->position;
    return static_cast<toff_t>(s->position);
}

// Only rewinds. The source belongs to whoever made it, and its error texts can still be read after
// the handle is closed.
int tiff_mem_close(thandle_t handle)
{
    static_cast<TiffMemSource*>(handle)->position = 0;
    return 0;
}

toff_t tiff_mem_size(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<TiffMemSource*>(handle)->size);
}

// Hands libtiff the bytes themselves, so it can read without copying; they must stay in place
// while the handle is open.
int tiff_mem_map(thandle_t handle, void** base, toff_t* size)
{
    auto* s = static_cast<TiffMemSource*>(handle);
    *base = s->data;
    *size = static_cast<toff_t>(s->size);
    return 1;
}

// Mapping allocated nothing, so there is nothing to release.
void tiff_mem_unmap(thandle_t, void*, toff_t) {}

// Opens a read handle on the source. The message handlers are set for this handle alone, not for
// the process, and get the source as user data so that tiff_keep_error knows where to store its
// text. On null the source still belongs to the caller.
TIFF* tiff_mem_open(TiffMemSource* source)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_keep_error, source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_log_warning, source);
    TIFF* tif = TIFFClientOpenExt("MEMTIFF", "rb", static_cast<thandle_t>(source), tiff_mem_read, tiff_mem_write,
                                  tiff_mem_seek, tiff_mem_close, tiff_mem_size, tiff_mem_map, tiff_mem_unmap, options);
    // libtiff has taken over the settings by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

// Only the first extra sample decides. A file without that tag, or with an unspecified kind of
// sample, gives AlphaMode_Unknown.
uint32_t tiff_alpha_mode(TIFF* tif)
{
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || kinds == nullptr)
        return AlphaMode_Unknown;
    switch (kinds[0]) {
    case EXTRASAMPLE_UNASSALPHA: return AlphaMode_Straight;
    case EXTRASAMPLE_ASSOCALPHA: return AlphaMode_PremultBlack;
    default: return AlphaMode_Unknown;
    }
}

// ---------------------------------------------------------------------------
// What a file can hold

void check_png_holds_picture(const uint8_t* data, uint64_t length)
{
    // Bounds are left to the cursor: a window that does not fit reports overrun, and the reader
    // then answers false instead of copying.
    const ByteCursor file(data, length);
    check_png_chunks(
        [&](uint64_t offset, uint8_t* out, uint32_t n) {
            const ByteCursor bytes = file.window(offset, n);
            if (bytes.overrun())
                return false;
            std::memcpy(out, bytes.current(), n);
            return true;
        },
        length);
}

// Same walk as for data in memory, but it seeks and reads only the header and the 8-byte chunk
// heads, so the file need not be loaded. The file position is left wherever the last read ended.
void check_png_file_holds_picture(FILE* file, uint64_t length)
{
    check_png_chunks(
        [&](uint64_t offset, uint8_t* out, uint32_t n) {
            // Offsets above INT64_MAX do not fit off_t, and fewer bytes than asked count as
            // missing.
            return offset <= uint64_t(INT64_MAX) && fseeko(file, off_t(offset), SEEK_SET) == 0 &&
                   std::fread(out, 1, n, file) == n;
        },
        length);
}

// Walks the segments to the first scan, remembering what the frame header claims, and there
// compares the bytes left with the least the picture can take. Data it cannot follow is passed on
// without a verdict.
void check_jpeg_holds_picture(const uint8_t* data, uint64_t length)
{
    ByteCursor c(data, length);
    if (c.be16() != 0xFFD8)
        return;
    uint64_t least_blocks = 0;
    uint32_t width = 0, height = 0;
    bool huffman = false;
    while (!c.overrun() && c.left() >= 4) {
        // Kept so that the scan's size can be counted from its marker.
        const uint64_t marker_at = c.position();
        if (c.u8() != 0xFF)
            return; // not a marker where one belongs: the decoder's to refuse
        uint8_t marker = c.u8();
        while (marker == 0xFF && c.left() > 0) // fill bytes
            marker = c.u8();
        // These markers have no length field; reading one would take the following marker for a
        // length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no length
        if (marker == 0xD9)
            return;
        const uint16_t segment = c.be16();
        if (segment < 2)
            return;
        // Taking the body moves the main cursor past the segment, so each turn of the loop starts
        // at the next marker.
        const ByteCursor body = c.sub(segment - 2u);
        if (c.overrun())
            return;
        if (marker == 0xDA) {
            // The bound counts on at least one bit per block, which holds for Huffman coding but
            // not for arithmetic coding.
            if (!huffman || least_blocks == 0)
                return;
            // All bytes up to the end of the data count, later scans and their headers included,
            // so the estimate leans towards accepting.
            const uint64_t held = length - marker_at;
            // One bit for each block, rounded up to bytes: 8160 blocks need 1020 bytes.
            const uint64_t needed = (least_blocks + 7) / 8;
            if (held < needed)
                refuse_short_data(width, height, needed, held, "JPEG scans");
            return;
        }
        // The first usable frame header counts; later ones are ignored.
        if (is_jpeg_frame_marker(marker) && least_blocks == 0) {
            // Frame markers below C8 stand for Huffman coding, those above it for arithmetic
            // coding.
            huffman = marker < 0xC8;
            least_blocks = jpeg_least_component_blocks(body, &width, &height);
        }
    }
}

void check_tiff_holds_picture(TIFF* tif, uint64_t length)
{
    uint32_t width = 0, height = 0;
    // A file may leave these tags out. The Defaulted calls then supply the standard's values.
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t held = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
        // Comparing with length - bytes avoids a sum that could wrap. With a length of 1000, a
        // strip of 200 bytes at offset 900 fails because 900 is more than 800.
        if (bytes > length || offset > length - bytes)
            throw std::runtime_error(std::string("Image data outside the file : ") + (tiled ? "tile " : "strip ") +
                                     std::to_string(i) + " of " + std::to_string(bytes) + " bytes at " +
                                     std::to_string(offset) + ", the file holds " + std::to_string(length));
        held += bytes;
    }
    const uint64_t ratio = tiff_max_ratio(compression);
    // Without a known best ratio no minimum can be given. The strips have still been checked
    // against the file's end.
    if (ratio == 0)
        return;
    const uint64_t picture = picture_bytes(width, height, uint64_t(bits) * samples);
    // 1000 x 1000 pixels of three 8-bit samples with LZW need 3000000 / 3641 = 823 bytes.
    const uint64_t needed = picture / ratio;
    if (held < needed)
        refuse_short_data(width, height, needed, held, "TIFF strips");
}

// ---------------------------------------------------------------------------
// JPEG node

FilterNode* create_jpeg_decoder_node(const JpegDecoderParams& params)
{
    // Runs while the node is created. The size is validated before the planes are allocated, so a
    // refused size costs no picture memory.
    auto setup = [&](JpegDecoderNode* ctx) -> VideoFrame* {
        ctx->output = video_frame_alloc();
        ctx->width = params.width;
        ctx->height = params.height;
        if (params.width == 0 || params.height == 0)
            throw std::runtime_error("Invalid decoding resolution");
        if (!picture_size_allowed(params.width, params.height))
            throw std::runtime_error(picture_size_text(params.width, params.height));
        ctx->handle = tjInitDecompress();
        if (ctx->handle == nullptr)
            throw std::runtime_error("Failed to initialize jpeg decoding");
        video_frame_alloc_planes(ctx->output, params.width, params.height, PixFmt_PackedRGBX8, 1);
        return ctx->output;
    };
    return create_filter_node<JpegDecoderNode>(FilterKind_JpegDecoder, decode_picture<jpeg_decoder_process>, jpeg_decoder_close, setup);
}

void jpeg_decoder_close(FilterNode* node)
{
    close_node_context<JpegDecoderNode, jpeg_decoder_free_context>(node);
}

void jpeg_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<JpegDecoderNode>(node);
    VideoFrame* in = checked_input(node, VideoFrameJpegData);
    VideoFrame* out = ctx->output;
    // The frame is reused, so flags left by an earlier failed picture must not carry over to this
    // one.
    out->flags = 0;
    out->frame_number = in->frame_number;
    node->error_text[0] = '\0';

    const uint64_t length = input_length(in);
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    // The length is passed on as unsigned long, which has only 32 bits on some platforms, so
    // longer data is refused before the cast.
    if (length == 0 || length > 0xFFFFFFFFull ||
        tjDecompressHeader3(ctx->handle, in->planes[0], static_cast<unsigned long>(length), &width, &height,
                            &subsampling, &colour_space) != 0) {
        platform::log_error("ERR : Fail to decode jpeg header\n");
        out->flags |= FrameError_Corrupt;
        throw std::runtime_error("Fail to decode jpeg image (Not a valid jpeg file, corrupt header)");
    }
    int pixel_format = TJPF_RGBX;
    // TurboJPEG does not convert CMYK or YCCK files to RGB. They are decoded as CMYK, also four
    // bytes per pixel, so the ink samples fit the RGBX frame until cmyk_to_rgbx replaces them in
    // place.
    const bool cmyk = colour_space == TJCS_CMYK || colour_space == TJCS_YCCK;
    if (cmyk) {
        pixel_format = TJPF_CMYK;
        copy_error_text(node->error_text, "CMYK file. Colors can be inaccurate");
    }
    // The output planes have the node's size, and decoding a larger picture into them would write
    // past their end.
    if (width < 1 || height < 1 || static_cast<uint32_t>(width) != ctx->width ||
        static_cast<uint32_t>(height) != ctx->height) {
        platform::log_error("ERR : Fail to decode jpeg (resolution mismatch : Found : %dx%d ; Expected : %u x %u)\n", width,
                    height, ctx->width, ctx->height);
        out->flags |= FrameError_InvalidResolution;
        throw std::runtime_error("Fail to decode jpeg image (Resolution mismatch)");
    }
    // Runs before tjDecompress2, so that a short file claiming a huge picture is refused without
    // decoding. The flag is set here because the check knows nothing of the frame.
    try {
        check_jpeg_holds_picture(in->planes[0], length);
    } catch (const std::runtime_error&) {
        out->flags |= FrameError_Corrupt;
        throw;
    }
    const int r = tjDecompress2(ctx->handle, in->planes[0], static_cast<unsigned long>(length), out->planes[0],
                                width, static_cast<int>(out->linesize[0]), height, pixel_format, kTjDecodeFlags);
    // Because of TJFLAG_STOPONWARNING, damage that TurboJPEG would otherwise only warn about ends
    // here too.
    if (r != 0) {
        platform::log_error("ERR : Fail to decode jpeg data : %d\n", r);
        out->flags |= FrameError_Corrupt;
        throw std::runtime_error("Fail to decode jpeg image (Corrupt data)");
    }
    // The frame is RGBX: ink samples become colours here.
    if (cmyk)
        cmyk_to_rgbx(out, ctx->width, ctx->height, jpeg_has_adobe_marker(in->planes[0], length));
}

// ---------------------------------------------------------------------------
// PNG node

FilterNode* create_png_decoder_node(const PngDecoderParams& params)
{
    auto setup = [&](PngDecoderNode* ctx) -> VideoFrame* {
        ctx->output = video_frame_alloc();
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->out_pix_fmt = params.out_pix_fmt;
        ctx->alpha_expected = params.alpha_expected;
        if (params.width == 0 || params.height == 0)
            throw std::runtime_error("Invalid decoding resolution");
        if (!picture_size_allowed(params.width, params.height))
            throw std::runtime_error(picture_size_text(params.width, params.height));
        // The count is below 2^32, so the byte size cannot overflow size_t.
        ctx->rows = new png_bytep[params.height];
        // These are the formats with four samples per pixel, which png_decode_rows demands of its
        // result.
        if (params.out_pix_fmt != PixFmt_PackedRGBA8 && params.out_pix_fmt != PixFmt_PackedRGBX8 &&
            params.out_pix_fmt != PixFmt_PackedRGBA16LE && params.out_pix_fmt != PixFmt_PackedRGBX16LE)
            throw std::runtime_error("Invalid out pix fmt");
        video_frame_alloc_planes(ctx->output, params.width, params.height, static_cast<PixFmt>(params.out_pix_fmt),
                                 1);
        return ctx->output;
    };
    return create_filter_node<PngDecoderNode>(FilterKind_PngDecoder, decode_picture<png_decoder_process>, png_decoder_close, setup);
}

void png_decoder_close(FilterNode* node)
{
    close_node_context<PngDecoderNode, png_decoder_free_context>(node);
}

void png_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<PngDecoderNode>(node);
    VideoFrame* in = checked_input(node, VideoFramePngData);
    VideoFrame* out = ctx->output;
    out->flags = 0;
    out->frame_number = in->frame_number;
    node->error_text[0] = '\0';

    const uint64_t length = input_length(in);
    // Flags the frame, then throws. It never returns, so the code after a call can rely on the
    // condition tested.
    auto fail = [&](uint32_t flag, const char* text) {
        platform::log_error("Fail to decode png\n");
        out->flags |= flag;
        throw std::runtime_error(text);
    };
    // Must come before the signature test, which reads eight bytes.
    if (length < 8)
        fail(FrameError_Corrupt, "Failed to read png (Invalid filesize (< 8))");
    if (png_sig_cmp(in->planes[0], 0, 8) != 0)
        fail(FrameError_Corrupt, "Failed to read png (Not a png file)");
    try {
        check_png_holds_picture(in->planes[0], length);
    } catch (const std::runtime_error& e) {
        fail(FrameError_Corrupt, e.what());
    }

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_log_error, png_log_warning);
    // Lack of memory says nothing about the file, so the frame's flags stay clear.
    if (png == nullptr) {
        platform::log_error("Fail to decode png\n");
        throw std::bad_alloc();
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        platform::log_error("Fail to decode png\n");
        throw std::bad_alloc();
    }
    // Lives on this stack frame, which is enough because the read struct is destroyed before the
    // function returns.
    PngMemoryReader reader{in->planes[0], length, 0};
    PngAlphaNote note = PngAlpha_None;
    const PngDecodeResult result = png_decode_rows(png, info, ctx, &reader, &note);
    // Destroyed before the result is examined, so the exceptions below leave nothing behind.
    png_destroy_read_struct(&png, &info, nullptr);

    switch (result) {
    case PngDecode_Ok:
        break;
    case PngDecode_LibError:
        fail(FrameError_Corrupt, "Error reading png file");
        break;
    case PngDecode_HeaderError:
        fail(FrameError_Corrupt, "Error reading png header");
        break;
    case PngDecode_ResolutionMismatch:
        fail(FrameError_InvalidResolution, "Fail to decode png image (Resolution mismatch)");
        break;
    case PngDecode_LayoutError:
        fail(FrameError_Corrupt, "Error reading png file");
        break;
    }
    // Set only after a successful decode: the picture is usable, and the text merely tells that
    // its alpha differs from what was expected.
    if (note == PngAlpha_Found)
        copy_error_text(node->error_text, "Alpha channel mismatch (Alpha found)");
    else if (note == PngAlpha_NotFound)
        copy_error_text(node->error_text, "Alpha channel mismatch (No alpha found)");
}

// ---------------------------------------------------------------------------
// TIFF node

FilterNode* create_tiff_decoder_node(const TiffDecoderParams& params)
{
    auto setup = [&](TiffDecoderNode* ctx) -> VideoFrame* {
        ctx->output = video_frame_alloc();
        ctx->width = params.width;
        ctx->height = params.height;
        ctx->out_pix_fmt = params.out_pix_fmt;
        ctx->alpha_expected = params.alpha_expected;
        if (params.width == 0 || params.height == 0)
            throw std::runtime_error("Invalid decoding resolution");
        if (!picture_size_allowed(params.width, params.height))
            throw std::runtime_error(picture_size_text(params.width, params.height));
        // 16-bit output is not offered here, unlike in the PNG node.
        if (params.out_pix_fmt != PixFmt_PackedRGBA8 && params.out_pix_fmt != PixFmt_PackedRGBX8)
            throw std::runtime_error("Invalid out pix fmt");
        // libtiff fills one contiguous raster: rows are not padded.
        video_frame_alloc_planes(ctx->output, params.width, params.height, static_cast<PixFmt>(params.out_pix_fmt),
                                 0);
        return ctx->output;
    };
    return create_filter_node<TiffDecoderNode>(FilterKind_TiffDecoder, decode_picture<tiff_decoder_process>, tiff_decoder_close, setup);
}

void tiff_decoder_close(FilterNode* node)
{
    close_node_context<TiffDecoderNode, tiff_decoder_free_context>(node);
}

void tiff_decoder_process(FilterNode* node)
{
    auto* ctx = node_context<TiffDecoderNode>(node);
    VideoFrame* in = checked_input(node, VideoFrameTiffData);
    VideoFrame* out = ctx->output;
    out->flags = 0;
    out->frame_number = in->frame_number;
    node->error_text[0] = '\0';

    const uint64_t length = input_length(in);
    // The source borrows the input's bytes. It has no destructor to free it, so every way out from
    // here on must go through lib_fail or the two calls at the end.
    TiffMemSource* source = new_tiff_mem_source(in->planes[0], length);
    TIFF* tif = nullptr;
    // Failures of libtiff's own calls report the refused seek when there was one.
    auto lib_fail = [&](const char* text) {
        // The refused seek's text is a string literal and therefore outlives the source freed
        // below.
        const char* reason = source->error != nullptr ? source->error : text;
        if (tif != nullptr)
            TIFFClose(tif);
        // Freed after TIFFClose, because closing the handle calls tiff_mem_close on the source.
        tiff_mem_source_free(source);
        throw std::runtime_error(reason);
    };
    // lib_fail with a log line in front; it does not return either.
    auto fail = [&](const char* text) {
        platform::log_error("Fail to decode tiff\n");
        lib_fail(text);
    };

    tif = tiff_mem_open(source);
    if (tif == nullptr) {
        platform::log_debug("Can't create tiff\n");
        fail("Fail to decode tiff (Invalid file)");
    }
    uint32_t width = 0, height = 0;
    // These starting values remain when the file lacks a tag; a missing width or height stays 0
    // and fails the size test.
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    platform::log_debug("photometric : %d\n", photometric);

    // TIFFRGBAImageGet fills a raster of the node's size, so a different picture size is refused
    // before decoding.
    if (width != ctx->width || height != ctx->height) {
        platform::log_debug("ERROR : Found res : %u x %u ; Expected : %u x %u\n", width, height, ctx->width, ctx->height);
        fail("Fail to decode tiff image (Resolution mismatch)");
    }
    try {
        // The exception must not leave directly, since the handle and the source would leak; fail
        // releases both and throws the same text again.
        check_tiff_holds_picture(tif, length);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    // Passing this test is not yet acceptance: TIFFRGBAImageOK can still refuse the picture later.
    switch (bits) {
    case 1: case 2: case 4: case 5: case 8: case 10: case 16:
        break;
    case 32:
        fail("Unsupported tiff float");
        break;
    default:
        fail("Unsupported tiff bitdepth");
        break;
    }
    switch (samples) {
    case 1:
    case 3:
        if (ctx->alpha_expected != 0)
            copy_error_text(node->error_text, "Alpha channel mismatch (No alpha found)");
        break;
    case 4:
        // Four samples mean RGB with a fourth channel or CMYK, and only the photometric tag tells
        // them apart.
        if (photometric == PHOTOMETRIC_RGB) {
            if (ctx->alpha_expected != 1)
                copy_error_text(node->error_text, "Alpha channel mismatch (Alpha found)");
        } else if (photometric == PHOTOMETRIC_SEPARATED) {
            // CMYK is accepted with 8-bit samples only.
            if (bits != 8)
                fail("Unsupported tiff CMYK bitdepth");
            copy_error_text(node->error_text, "CMYK file. Colors can be inaccurate");
        }
        break;
    case 5:
        if (photometric == PHOTOMETRIC_SEPARATED)
            fail("Unsupported tiff CMYKA");
        break;
    default:
        fail("Unsupported tiff channels");
        break;
    }
    // libtiff's RGBA reader, rows in the order the file stores them; a
    // strip or tile that does not decode ends the read (a picture with a
    // hole is no picture).
    char message[1024] = "";
    TIFFRGBAImage image;
    int decoded = 0;
    if (TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&image, tif, 1, message)) {
        image.req_orientation = 0;
        // Placed between Begin, which selects the put routines, and Get, which uses them.
        keep_straight_colour(&image);
        decoded = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(out->planes[0]), ctx->width, ctx->height);
        TIFFRGBAImageEnd(&image);
    } else {
        platform::log_debug("libtiff error : %s\n", message);
        // Stored where the handler keeps its texts, so that the failure below reports both kinds
        // of reason in the same way.
        std::snprintf(source->library_error, sizeof source->library_error, "%s", message);
    }
    // A refused seek inside the read leaves a partial raster behind.
    if (source->error != nullptr)
        lib_fail(source->error);
    if (decoded == 0) {
        // Copied because lib_fail frees the source, and this text with it, before it builds the
        // exception.
        const std::string reason = source->library_error;
        fail(reason.empty() ? "Fail to decode tiff 1" : ("Fail to decode tiff 1 : " + reason).c_str());
    }
    // The pixels are already in the output frame, so the handle can be closed, and the source,
    // which it uses while closing, freed after it.
    TIFFClose(tif);
    tiff_mem_source_free(source);
}
