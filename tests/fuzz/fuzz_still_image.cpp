// Feeds arbitrary bytes to the still-image decoder nodes. The first byte
// picks the decoder (PNG, JPEG, TIFF) and the output format; the rest is the
// file. The node is built for the size the file's own header states (capped
// so that one input never allocates much), so that decoding goes past the
// size check. The file gets an allocation of its own so that its end is exact.

#include "media/still_image_decoders.h"
#include "media/video_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <tiffio.h>
#include <turbojpeg.h>

namespace {

constexpr uint32_t kMaxSide = 1024;
constexpr uint64_t kMaxPixels = 1u << 18;

bool usable(uint32_t w, uint32_t h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && uint64_t(w) * h <= kMaxPixels;
}

bool png_size(const uint8_t* d, size_t n, uint32_t* w, uint32_t* h)
{
    if (n < 24)
        return false;
    *w = (uint32_t(d[16]) << 24) | (uint32_t(d[17]) << 16) | (uint32_t(d[18]) << 8) | d[19];
    *h = (uint32_t(d[20]) << 24) | (uint32_t(d[21]) << 16) | (uint32_t(d[22]) << 8) | d[23];
    return true;
}

bool jpeg_size(const uint8_t* d, size_t n, uint32_t* w, uint32_t* h)
{
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return false;
    int iw = 0, ih = 0, sub = 0, cs = 0;
    const bool ok = n > 0 && tjDecompressHeader3(tj, d, static_cast<unsigned long>(n), &iw, &ih, &sub, &cs) == 0;
    tjDestroy(tj);
    *w = ok ? uint32_t(iw) : 0;
    *h = ok ? uint32_t(ih) : 0;
    return ok;
}

bool tiff_size(uint8_t* d, size_t n, uint32_t* w, uint32_t* h)
{
    if (n == 0)
        return false;
    TiffMemSource* s = new_tiff_mem_source(d, n);
    TIFF* t = tiff_mem_open(s);
    bool ok = false;
    if (t) {
        ok = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, w) == 1 && TIFFGetField(t, TIFFTAG_IMAGELENGTH, h) == 1;
        TIFFClose(t);
    }
    tiff_mem_source_free(s);
    return ok;
}

void quiet(const char*, const char*, va_list) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        TIFFSetErrorHandler(quiet);
        TIFFSetWarningHandler(quiet);
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> file(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(file.get(), data + 1, n);

    static const int32_t png_formats[4] = {1, 4, 5, 6};
    uint32_t w = 0, h = 0;
    FilterNode* node = nullptr;
    uint32_t kind = 0;
    try {
        switch (selector % 3) {
        case 0:
            if (!png_size(file.get(), n, &w, &h) || !usable(w, h))
                return 0;
            node = create_png_decoder_node({w, h, png_formats[(selector >> 2) & 3], uint8_t((selector >> 4) & 1)});
            kind = VideoFramePngData;
            break;
        case 1:
            if (!jpeg_size(file.get(), n, &w, &h) || !usable(w, h))
                return 0;
            node = create_jpeg_decoder_node({w, h});
            kind = VideoFrameJpegData;
            break;
        default:
            if (!tiff_size(file.get(), n, &w, &h) || !usable(w, h))
                return 0;
            node = create_tiff_decoder_node({w, h, (selector & 4) ? 1 : 4, uint8_t((selector >> 4) & 1)});
            kind = VideoFrameTiffData;
            break;
        }
    } catch (const std::exception&) {
        return 0;
    }

    VideoFrame in;
    video_frame_init(&in);
    in.planes[0] = file.get();
    in.data_size[0] = uint32_t(n);
    in.alloc_size[0] = uint32_t(n);
    in.data_kind = kind;
    in.is_view = 1;
    node->inputs[0] = &in;
    try {
        node->process(node);
        // Every byte of the output is written by a successful decode.
        const VideoFrame* out = node->output;
        volatile uint8_t sink = 0;
        for (uint32_t y = 0; y < out->height; ++y)
            sink = sink ^ out->planes[0][int64_t(y) * out->linesize[0]];
        (void)sink;
    } catch (const std::exception&) {
    }
    filter_node_free(node);
    return 0;
}
