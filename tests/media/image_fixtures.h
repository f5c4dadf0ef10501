#pragma once
// Still-image fixtures made at test time (libpng, libtiff and TurboJPEG
// writers, the ffmpeg command line) and FFmpeg's own decode of them.

#include "tests/test_support.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

namespace imgfix {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline fs::path tmp_dir(const std::string& name)
{
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / name;
    fs::create_directories(dir);
    return dir;
}

inline bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

using testsupport::read_file;

using testsupport::write_file;

// A varied picture: ffmpeg's testsrc2 (which only makes even sizes) cropped to
// the given size, after the optional filter chain `filters`.
inline bool ffmpeg_image(const fs::path& out, uint32_t w, uint32_t h, const std::string& pix_fmt,
                         const std::string& extra = "", const std::string& filters = "")
{
    // Converted before cropping: subsampled formats would round odd sizes.
    const std::string chain = (filters.empty() ? "" : filters + ",") + "format=" + pix_fmt + ",crop=" +
                              std::to_string(w) + ":" + std::to_string(h) + ":0:0";
    return run("timeout 10m ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w + (w & 1)) + "x" +
               std::to_string(h + (h & 1)) + ":rate=1 -frames:v 1 -vf " + chain + " -pix_fmt " + pix_fmt + " " +
               extra + " '" + out.string() + "'");
}

// FFmpeg's decode of an image file as raw pixels of `pix_fmt`.
inline Bytes ffmpeg_decode(const fs::path& in, const std::string& pix_fmt)
{
    const fs::path raw = fs::path(in).concat(".ffdecode.raw");
    if (!run("timeout 10m ffmpeg -v error -y -i '" + in.string() + "' -f rawvideo -pix_fmt " + pix_fmt + " '" + raw.string() +
             "'"))
        return {};
    return read_file(raw);
}

struct PngSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns_alpha;   // palette transparency
    png_color_16 trns_colour{};        // grey / RGB transparency
    bool has_trns_colour = false;
    bool interlaced = false; // Adam7
    Bytes pixels; // packed rows as stored in the file (big-endian 16-bit samples)
};

inline bool write_png(const fs::path& path, const PngSpec& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trns_alpha.empty())
        png_set_tRNS(png, info, s.trns_alpha.data(), int(s.trns_alpha.size()), nullptr);
    if (s.has_trns_colour)
        png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&s.trns_colour));
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t row_bytes = png_get_rowbytes(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < s.height; ++y)
            png_write_row(png, s.pixels.data() + y * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

struct TiffSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::vector<uint16_t> extra; // EXTRASAMPLES values
    Bytes pixels;                // contiguous rows, native byte order
    // PLANARCONFIG_SEPARATE writes one plane per sample (8 or 16 bits a
    // sample), taken from the contiguous rows of `pixels`.
    uint16_t planar = PLANARCONFIG_CONTIG;
};

inline bool write_tiff(const fs::path& path, const TiffSpec& s)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sample_format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.height);
    if (!s.extra.empty())
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(s.extra.size()), s.extra.data());
    const size_t row = (size_t(s.width) * s.samples * s.bits + 7) / 8;
    bool ok = true;
    if (s.planar == PLANARCONFIG_SEPARATE) {
        const size_t bytes = s.bits / 8;
        Bytes plane_row(s.width * bytes);
        for (uint16_t sample = 0; sample < s.samples && ok; ++sample)
            for (uint32_t y = 0; y < s.height && ok; ++y) {
                for (uint32_t x = 0; x < s.width; ++x)
                    std::memcpy(&plane_row[x * bytes], &s.pixels[y * row + (size_t(x) * s.samples + sample) * bytes],
                                bytes);
                ok = TIFFWriteScanline(t, plane_row.data(), y, sample) >= 0;
            }
    } else {
        for (uint32_t y = 0; y < s.height && ok; ++y)
            ok = TIFFWriteScanline(t, const_cast<uint8_t*>(s.pixels.data() + y * row), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// A CMYK JPEG written by TurboJPEG from the given 4-byte samples (stored as
// given; TurboJPEG marks the file with Adobe's marker).
inline bool write_cmyk_jpeg(const fs::path& path, uint32_t w, uint32_t h, const Bytes& cmyk)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, cmyk.data(), int(w), int(w * 4), int(h), TJPF_CMYK, &out, &size, TJSAMP_444, 95,
                              0);
    tjDestroy(tj);
    if (r != 0)
        return false;
    write_file(path, Bytes(out, out + size));
    tjFree(out);
    return true;
}

// Deterministic pseudo-random bytes.
inline Bytes noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = uint8_t(seed >> 24);
    }
    return b;
}

// A PNG file of one IDAT chunk: the header's fields, the bytes of the
// chunk as given (a zlib stream or not), every chunk's CRC right.
inline Bytes png_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, const Bytes& idat)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto be32 = [](Bytes& b, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto chunk = [&](const char* type, const Bytes& data) {
        be32(out, uint32_t(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0}); // deflate, no filter, no interlace
    chunk("IHDR", ihdr);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

// A 1-bit grey PNG of width x height all-black pixels, built row by row: a
// decompression bomb whose file is tiny (130 KB at 32767 x 32767) while its
// pixels take gigabytes.
inline Bytes png_bomb(uint32_t width, uint32_t height)
{
    const Bytes row(1 + (size_t(width) + 7) / 8, 0); // filter byte + packed bits
    Bytes idat;
    z_stream z{};
    deflateInit(&z, 9);
    Bytes buf(1 << 16);
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return png_file(width, height, 1, 0, idat); // 1 bit, grey
}

// The same file claiming another picture size: a PNG's IHDR (its CRC made
// right again), a JPEG's first frame header. The image data stays that of
// the small picture. Empty when the header was not found.
inline Bytes claim_png_size(Bytes png, uint32_t width, uint32_t height)
{
    if (png.size() < 33 || std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
        return {};
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

inline Bytes claim_jpeg_size(Bytes jpeg, uint32_t width, uint32_t height)
{
    size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            jpeg[at + 5] = uint8_t(height >> 8);
            jpeg[at + 6] = uint8_t(height);
            jpeg[at + 7] = uint8_t(width >> 8);
            jpeg[at + 8] = uint8_t(width);
            return jpeg;
        }
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return {};
}

// The same JPEG with the data of its first scan replaced by `scan` (bytes
// the caller keeps free of markers) and the end of the image. Empty when no
// scan was found.
inline Bytes jpeg_with_scan(const Bytes& jpeg, const Bytes& scan)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const size_t end = at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == 0xDA && end <= jpeg.size()) {
            Bytes out(jpeg.begin(), jpeg.begin() + long(end));
            out.insert(out.end(), scan.begin(), scan.end());
            out.insert(out.end(), {0xFF, 0xD9});
            return out;
        }
        at = end;
    }
    return {};
}

// A little-endian TIFF of one RGB strip (8 bits a sample) described by its
// directory only: `strip_offset` and `strip_bytes` say where the strip is,
// and `data` bytes follow the directory (placed where the offset points
// when it lies inside them).
inline Bytes tiff_one_strip(uint32_t width, uint32_t height, uint16_t compression, uint32_t strip_offset,
                            uint32_t strip_bytes, const Bytes& data = {})
{
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le = [&b](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    const uint32_t entries = 10;
    const uint32_t bits_at = 8 + 2 + entries * 12 + 4; // three shorts after the directory
    const Entry dir[entries] = {
        {TIFFTAG_IMAGEWIDTH, kLong, 1, width},
        {TIFFTAG_IMAGELENGTH, kLong, 1, height},
        {TIFFTAG_BITSPERSAMPLE, kShort, 3, bits_at},
        {TIFFTAG_COMPRESSION, kShort, 1, compression},
        {TIFFTAG_PHOTOMETRIC, kShort, 1, PHOTOMETRIC_RGB},
        {TIFFTAG_STRIPOFFSETS, kLong, 1, strip_offset},
        {TIFFTAG_SAMPLESPERPIXEL, kShort, 1, 3},
        {TIFFTAG_ROWSPERSTRIP, kLong, 1, height},
        {TIFFTAG_STRIPBYTECOUNTS, kLong, 1, strip_bytes},
        {TIFFTAG_PLANARCONFIG, kShort, 1, PLANARCONFIG_CONTIG},
    };
    le(entries, 2);
    for (const Entry& e : dir) {
        le(e.tag, 2);
        le(e.type, 2);
        le(e.count, 4);
        le(e.value, 4); // a single short sits in the low bytes
    }
    le(0, 4);
    le(8, 2);
    le(8, 2);
    le(8, 2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Where tiff_one_strip puts its `data`.
inline constexpr uint32_t kTiffOneStripData = 8 + 2 + 10 * 12 + 4 + 6;

} // namespace imgfix
