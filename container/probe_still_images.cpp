// Still-image probes: the headers of PNG, JPEG and TIFF files, read by the
// libraries that decode them, checked against what the file can hold.
#include "container/source_probe.h"

#include "container/probe_support.h"
#include "media/alpha_mode.h"
#include "media/byte_cursor.h"
#include "media/file_access.h"
#include "media/still_image_decoders.h"
#include "media/video_frame.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

using namespace probe;

namespace {

// PNG header through libpng, kept free of C++ objects for libpng's long jump.

// libpng's reason for a failed read, kept for the error text.
struct PngReason {
    // Longer messages are cut to 199 characters plus the terminator. An empty text means that
    // libpng gave no reason.
    char text[200];
};

// libpng's error callback, which must not return. It stores the message in the PngReason given to
// png_create_read_struct, then jumps to the setjmp in png_read_header_file. The copy comes first
// because libpng may have built the message in a stack frame that the jump discards.
void png_keep_reason(png_structp png, png_const_charp message)
{
    auto* reason = static_cast<PngReason*>(png_get_error_ptr(png));
    if (reason != nullptr && message != nullptr) {
        std::strncpy(reason->text, message, sizeof reason->text - 1);
        // strncpy adds no terminator when the message fills the space, so one is written here.
        reason->text[sizeof reason->text - 1] = '\0';
    }
    png_longjmp(png, 1);
}

// Without a handler of its own, libpng would print warnings to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

// Returns 0 on success, 1 or 2 when a libpng structure cannot be created, and 3 after a libpng
// error; read_png_header turns these into exceptions. The header is meaningful only on 0. The
// caller keeps ownership of the file.
int png_read_header_file(FILE* file, SrcPngHeader* header, PngReason* reason)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reason, png_keep_reason, png_ignore_warning);
    if (png == nullptr)
        return 1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 2;
    }
    // An error raised in the calls below resumes here with a nonzero value. Both pointers were set
    // before setjmp and are not changed until they are destroyed, so they are still valid to
    // release after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 3;
    }
    png_init_io(png, file);
    // Reads the chunks up to the first image data, so a transparency chunk has been seen by the
    // time it is queried below. No transforms are set, so a palette image reports one channel.
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    const int colour_type = png_get_color_type(png, info);
    header->bit_depth = png_get_bit_depth(png, info);
    header->channels = png_get_channels(png, info);
    // A transparency chunk gives palette, grey and RGB images alpha too.
    header->alpha = (colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                     png_get_valid(png, info, PNG_INFO_tRNS) != 0)
                        ? 1
                        : 0;
    header->palette = colour_type == PNG_COLOR_TYPE_PALETTE ? 1 : 0;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// Sets the fields common to the three image probes and replaces any earlier codec name. Alpha and
// orientation are left to each caller.
void set_image_fields(SrcMediaInfo* info, uint32_t width, uint32_t height, const char* codec_name,
                      uint32_t codec_kind, uint32_t pix_fmt)
{
    info->has_video = 1;
    info->width = width;
    info->height = height;
    std::free(info->codec_name);
    info->codec_name = clone_string(codec_name);
    info->codec_kind = codec_kind;
    info->container_kind = SrcContainer_Image;
    info->pix_fmt = pix_fmt;
}

} // namespace

// Never returns null: a failure to open throws, with the path in the text. The caller owns the
// handle and must close it.
FILE* open_image_file_for_read(const std::filesystem::path& path)
{
    FILE* f = platform::open_file(path, "rb");
    if (f != nullptr)
        return f;
    // Saved at once, because the path conversion and string building below may change errno.
    const int err = errno;
    const std::string utf8 = platform::path_to_utf8(path);
    if (err == EACCES)
        throw std::runtime_error("Can't open file for read : (Permission Denied) : " + utf8);
    throw std::runtime_error("Can't open file for read : " + utf8 + ". Error : " + std::to_string(err) + ". " +
                             platform::system_error_text(err));
}

// A PNG file cut short: a chunk runs past the end of the file, or the file
// ends before its IEND chunk. Its picture cannot be decoded whole. Only the
// chunks' headers are read.
void check_png_file_not_cut(FILE* file, uint64_t length)
{
    uint64_t offset = 8; // the signature
    for (;;) {
        uint8_t head[8];
        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. Testing length <
        // offset first keeps the unsigned subtraction from wrapping. A file that stops right after
        // a complete chunk has 0 bytes left here and is refused.
        if (length < offset || length - offset < 12 || fseeko(file, off_t(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, sizeof head, file) != sizeof head)
            throw std::runtime_error("PNG file cut short (no end chunk)");
        const uint64_t size = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
        // At least 12 bytes are left at this point, so the subtraction cannot wrap. With 100 bytes
        // left, a chunk may hold at most 88 bytes of data. The test precedes the IEND one, so the
        // end chunk must fit too.
        if (size > length - offset - 12)
            throw std::runtime_error("PNG file cut short (a chunk runs past its end)");
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return;
        // Each pass moves on by at least 12 bytes, so the loop ends. A first chunk with 13 bytes
        // of data takes the offset from 8 to 33.
        offset += 12 + size;
    }
}

// The libpng pass comes first and supplies the size to check; the file checks then reuse the same
// handle. check_png_file_not_cut seeks to absolute offsets, so the position left by earlier reads
// does not matter to it.
void read_png_header(const std::filesystem::path& path, SrcPngHeader* header)
{
    FilePtr file(open_image_file_for_read(path));
    PngReason reason{};
    switch (png_read_header_file(file.get(), header, &reason)) {
    case 0: break;
    case 1: throw std::runtime_error("Fail to read png 1");
    case 2: throw std::runtime_error("Fail to read png 2");
    default:
        throw std::runtime_error(reason.text[0] ? std::string("Fail to read png 3 : ") + reason.text
                                                : std::string("Fail to read png 3"));
    }
    check_picture_size(header->width, header->height);
    const uint64_t length = file_size(file.get());
    check_png_file_holds_picture(file.get(), length);
    check_png_file_not_cut(file.get(), length);
}

// Returns the Exif orientation, 1 to 8. Missing or malformed data gives 1, so a damaged Exif block
// does not make the picture unreadable.
uint32_t jpeg_exif_orientation(const uint8_t* data, uint64_t size)
{
    ByteCursor c(data, size);
    if (c.be16() != 0xFFD8)
        return 1;
    // Marker segments up to the first scan; only an "Exif" APP1 is read.
    while (!c.overrun()) {
        if (c.u8() != 0xFF)
            return 1;
        uint8_t marker = c.u8();
        // Extra 0xFF bytes may pad a marker: FF FF E1 reads as marker E1.
        while (marker == 0xFF && !c.overrun())
            marker = c.u8();
        if (marker == 0xD9 || marker == 0xDA || c.overrun())
            return 1;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        // The length counts its own two bytes, so 2 means an empty segment and anything less is
        // malformed; without the test, length - 2u would wrap.
        const uint16_t length = c.be16();
        if (length < 2)
            return 1;
        ByteCursor segment = c.sub(length - 2u);
        static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        // Other segments, including an APP1 that does not hold Exif, are passed over and the
        // search goes on after them.
        if (marker != 0xE1 || !segment.has(6) || std::memcmp(segment.current(), kExif, 6) != 0)
            continue;
        segment.skip(6);
        // A TIFF header and its first IFD; offsets count from the header.
        ByteCursor tiff = segment.window(segment.position(), segment.left());
        // Both byte-order marks consist of two equal bytes, so they read the same in either order
        // and can be checked before the order is known.
        const uint16_t order = tiff.be16();
        if (order != 0x4949 && order != 0x4D4D)
            return 1;
        const bool le = order == 0x4949;
        const auto u16 = [le](ByteCursor& k) { return le ? k.le16() : k.be16(); };
        const auto u32 = [le](ByteCursor& k) { return le ? k.le32() : k.be32(); };
        // The short circuit matters: reading the 42 moves the cursor to the offset field that u32
        // then reads.
        if (u16(tiff) != 42 || !tiff.seek(u32(tiff)))
            return 1;
        const uint16_t entries = u16(tiff);
        for (uint16_t i = 0; i < entries && !tiff.overrun(); ++i) {
            // Each 12-byte entry gets its own cursor, so leaving one partly read does not shift
            // the next.
            ByteCursor entry = tiff.sub(12);
            const uint16_t tag = u16(entry);
            const uint16_t type = u16(entry);
            const uint32_t count = u32(entry);
            if (tag != 0x0112)
                continue;
            const uint16_t value = u16(entry); // a SHORT sits at the start of the value field
            if (entry.overrun() || type != 3 || count != 1 || value < 1 || value > 8)
                return 1;
            return value;
        }
        return 1;
    }
    return 1;
}

// The bytes of a picture file read whole, refused when empty or of 4 GiB or
// more with the reader's own texts.
static std::vector<uint8_t> read_picture_file(const std::filesystem::path& path, const char* empty_text,
                                              const char* too_big_text)
{
    FilePtr file(open_image_file_for_read(path));
    const uint64_t size = file_size(file.get());
    if (size == 0)
        throw std::runtime_error(empty_text);
    if (size > 0xFFFFFFFFull)
        throw std::runtime_error(too_big_text);
    return read_whole_file(file.get(), size);
}

// The file is loaded whole because the picture check and the Exif search also need its bytes. The
// header is written only after the checks have passed.
void read_jpeg_header(const std::filesystem::path& path, SrcJpegHeader* header)
{
    const std::vector<uint8_t> data = read_picture_file(path, "Empty jpeg file", "Jpeg filesize too big");
    const uint64_t size = data.size();
    tjhandle tj = tjInitDecompress();
    if (tj == nullptr)
        throw std::runtime_error("Fail to read jpeg (initialization failed)");
    int width = 0, height = 0, subsampling = 0, colour_space = 0;
    const int r = tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(size), &width, &height,
                                      &subsampling, &colour_space);
    // The error text belongs to the handle, so it is copied before tjDestroy.
    const std::string reason = r != 0 ? std::string(tjGetErrorStr2(tj)) : std::string();
    tjDestroy(tj);
    if (r != 0)
        throw std::runtime_error(reason.empty() ? std::string("Fail to read jpeg file")
                                                : "Fail to read jpeg file : " + reason);
    // Tested while still signed; a negative value would turn into a huge size in the casts below.
    if (width < 1)
        throw std::runtime_error("Invalid jpeg width");
    if (height < 1)
        throw std::runtime_error("Invalid jpeg height");
    check_picture_size(uint64_t(width), uint64_t(height));
    check_jpeg_holds_picture(data.data(), size);
    header->width = static_cast<uint32_t>(width);
    header->height = static_cast<uint32_t>(height);
    header->file_size = size;
    header->orientation = jpeg_exif_orientation(data.data(), size);
}

// Reads the tags through libtiff from memory, so data must outlive tif. An exit between opening
// and the last release() must call release() exactly once.
void read_tiff_header(const std::filesystem::path& path, SrcTiffHeader* header)
{
    std::vector<uint8_t> data = read_picture_file(path, "Empty tiff file", "tiff file size too big");
    const uint64_t size = data.size();
    TiffMemSource* source = new_tiff_mem_source(data.data(), size);
    TIFF* tif = tiff_mem_open(source);
    // The TIFF is closed before its source is freed, since libtiff may still call on the source
    // while closing.
    auto release = [&]() {
        if (tif != nullptr)
            TIFFClose(tif);
        tiff_mem_source_free(source);
    };
    if (tif == nullptr) {
        platform::log_debug("Can't create tiff\n");
        release();
        throw std::runtime_error("Fail to decode tiff 2");
    }
    uint32_t width = 0, height = 0;
    // TIFFGetField leaves its output alone when a tag is absent, so a missing width or height
    // stays 0 and reaches the size check as such.
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    header->alpha_mode = tiff_alpha_mode(tif);
    // A size that is not allowed skips the content check here and meets check_picture_size below,
    // after the release and the bit depth test.
    if (picture_size_allowed(width, height)) {
        try {
            check_tiff_holds_picture(tif, size);
        } catch (...) {
            release();
            throw;
        }
    }
    release();

    // Only local copies are used from here on, so the throws below need no cleanup.
    switch (bits) {
    case 1: case 2: case 4: case 5: case 8: case 10: case 16:
        break;
    case 32:
        throw std::runtime_error("Unsupported tiff float");
    default:
        throw std::runtime_error("Unsupported tiff bitdepth");
    }
    check_picture_size(width, height);
    header->width = width;
    header->height = height;
    header->alpha = 0;
    header->cmyk = 0;
    switch (samples) {
    case 1:
    case 3:
        break;
    case 4:
        // Four samples mean CMYK when the picture is marked as separated, and otherwise colour
        // with alpha.
        if (photometric == PHOTOMETRIC_SEPARATED) {
            if (bits != 8)
                throw std::runtime_error("Unsupported tiff CMYK bitdepth");
            header->cmyk = 1;
        } else {
            header->alpha = 1;
        }
        break;
    case 5:
        if (photometric == PHOTOMETRIC_SEPARATED)
            throw std::runtime_error("Unsupported tiff CMYKA");
        throw std::runtime_error("Unsupported bitdepth (5)");
    default:
        platform::log_debug("Unsupported tiff channels : %u\n", samples);
        throw std::runtime_error("Unsupported tiff channels");
    }
}

void probe_png_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get png information : ", "Fail to get png information : ", info, [&] {
        SrcPngHeader h{};
        read_png_header(info_path(info), &h);
        set_image_fields(info, h.width, h.height, "PNG", VideoFramePngData,
                         h.alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8);
        info->has_alpha = h.alpha;
        // PNG defines its alpha as straight, so the mode is known whenever there is alpha.
        if (h.alpha) {
            info->alpha_mode_known = 1;
            info->alpha_mode = 1;
        }
    });
}

void probe_jpeg_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get jpeg information : ", "Fail to get jpeg information : ", info, [&] {
        SrcJpegHeader h{};
        read_jpeg_header(info_path(info), &h);
        set_image_fields(info, h.width, h.height, "JPEG", VideoFrameJpegData, PixFmt_PackedRGBX8);
        // The width and height set above are as stored, not turned; the orientation is passed on
        // beside them.
        info->image_orientation = h.orientation;
    });
}

void probe_tiff_media_info(SrcMediaInfo* info)
{
    rethrow_as("Fail to get tiff information : ", "Fail to get tiff information : ", info, [&] {
        SrcTiffHeader h{};
        read_tiff_header(info_path(info), &h);
        // A CMYK picture has four samples but h.alpha is 0, so it takes the opaque RGBX8 format.
        set_image_fields(info, h.width, h.height, "TIFF", VideoFrameTiffData,
                         h.alpha ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8);
        info->has_alpha = h.alpha;
        // Its colour is decoded as stored: straight or premultiplied as its
        // extra sample says.
        if (h.alpha && h.alpha_mode != AlphaMode_Unknown) {
            info->alpha_mode_known = 1;
            info->alpha_mode = h.alpha_mode;
        }
    });
}
