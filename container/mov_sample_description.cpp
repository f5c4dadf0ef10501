/*
 * Lays out the sample descriptions of a movie's tracks as big-endian atoms; the order of the
 * append calls is the file layout. A video description draws on two lookups keyed by fourcc, and
 * both must know the codec. An audio description picks one of two layouts from the channel count
 * and rate, and a timecode description turns a frame rate into a scale and a duration. Unsupported
 * input throws from the constructor, so no half-built atom reaches a caller. The finished
 * description is wrapped by STSD_Writer, while the small extension atoms are passed to the video
 * description as a list.
 */
#include "container/mov_sample_description.h"

#include "media/hap_codec_table.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct VendorBlock {
    uint16_t version;
    uint16_t revision;
    const char* vendor;
    uint32_t temporal_quality;
    uint32_t spatial_quality;
};

// Indexes four characters without a length check, so `f` must hold at least four. The test is
// wider than the name table: compressor_name lists six of the combinations accepted here.
bool is_prores_family(std::string_view f)
{
    if (f[0] != 'a' || f[1] != 'p')
        return false;
    if (f[2] != 'c' && f[2] != '4')
        return false;
    // strchr also matches the zero that ends the set, so a zero fourth character would count as a
    // hit without the second test.
    return std::strchr("ohnsx", f[3]) != nullptr && f[3] != '\0';
}

// On an unknown codec `*out` is left as it was. A codec added here needs an entry in
// compressor_name too, because the video description throws unless both lookups succeed.
bool vendor_block(std::string_view f, VendorBlock* out)
{
    if (hap_codec_info_by_fourcc(f))
        *out = {1, 1, "VDVX", 0, 1024};
    else if (is_prores_family(f))
        *out = {0, 0, "appl", 0, 1023};
    else if (f == "2vuy" || f == "v210")
        *out = {1, 0, "appl", 0, 1024};
    else if (f == "jpeg")
        *out = {1, 1, "appl", 0, 1003};
    else if (f == "nclc" || f == "DXD3")
        *out = {0, 0, "FFMP", 512, 512};
    else
        return false;
    return true;
}

// Compressor name and depth; a null name means 32 zero bytes. Depth 0 means
// the depth given by the caller.
bool compressor_name(std::string_view f, const char** name, uint8_t* depth)
{
    struct Entry {
        const char* fourcc;
        const char* name;
        uint8_t depth;
    };
    // HAP variants are answered from the same table that vendor_block consults, which keeps the
    // two lookups in agreement on them.
    if (const HapCodecInfo* hap = hap_codec_info_by_fourcc(f)) {
        *name = hap->compressor_name;
        *depth = hap->depth;
        return true;
    }
    static const Entry kEntries[] = {
        {"apco", "Apple ProRes 422 Proxy", 24},
        {"apcs", "Apple ProRes 422 LT", 24},
        {"apcn", "Apple ProRes 422", 24},
        {"apch", "Apple ProRes 422 HQ", 24},
        {"ap4h", "Apple ProRes 4444", 0},
        {"ap4x", "Apple ProRes 4444 XQ", 0},
        {"2vuy", "Uncompressed YUV 8 bit 4:2:2", 24},
        {"v210", "Uncompressed YUV 10 bit 4:2:2", 24},
        {"jpeg", "Photo - JPEG", 24},
        {"nclc", "NotchLC", 0},
        {"DXD3", nullptr, 0},
    };
    for (const Entry& e : kEntries) {
        if (f == e.fourcc) {
            *name = e.name;
            *depth = e.depth;
            return true;
        }
    }
    return false;
}

} // namespace

STSD_Writer::STSD_Writer(const Atom_Writer& description)
    : Atom_Writer("stsd")
{
    // Version and flags, then an entry count of one.
    append_u32_be(0);
    append_u32_be(1);
    append_atom(description);
}

SampleDescription_Video::SampleDescription_Video(uint16_t width, uint16_t height, uint8_t depth,
                                                 std::string_view fourcc,
                                                 const std::vector<Atom_Writer>& extra_atoms)
    : Atom_Writer(fourcc)
{
    VendorBlock vb{};
    if (!vendor_block(fourcc, &vb)) {
        // The precision stops the print at four characters, since a string_view need not end in a
        // zero byte.
        platform::log_debug("Sample Description Video Codec unsupported for vendor : %.4s\n", fourcc.data());
        throw std::runtime_error("Sample description, codec unsupported");
    }
    // Six reserved zero bytes and the 16-bit data reference index 1, written as two 32-bit words.
    append_u32_be(0);
    append_u32_be(1);
    append_u16_be(vb.version);
    append_u16_be(vb.revision);
    append_fourcc(vb.vendor);
    append_u32_be(vb.temporal_quality);
    append_u32_be(vb.spatial_quality);
    append_u16_be(width);
    append_u16_be(height);
    // Horizontal and vertical resolution in 16.16 fixed point: 0x0048 is 72, so 72 dpi. A zero
    // data size and a count of one frame per sample follow.
    append_u32_be(0x00480000);
    append_u32_be(0x00480000);
    append_u32_be(0);
    append_u16_be(1);

    const char* name = nullptr;
    uint8_t table_depth = 0;
    if (!compressor_name(fourcc, &name, &table_depth)) {
        platform::log_debug("Codec unsupported for compressor name : %.4s\n", fourcc.data());
        throw std::runtime_error("codec video unsupported");
    }
    // A length byte, the text, then zero padding. "Apple ProRes 422" gives 16, its 16 characters
    // and 15 zeros. A name may have at most 31 characters, or the copy would run past the field.
    uint8_t name_field[32] = {};
    if (name) {
        const size_t len = std::strlen(name);
        name_field[0] = static_cast<uint8_t>(len);
        std::memcpy(name_field + 1, name, len);
    }
    append_bytes(name_field, sizeof(name_field));
    // "apcn" writes 24 whatever the caller passed; "ap4h" has 0 in the table, so a caller's depth
    // of 32 is written as 32.
    append_u16_be(table_depth ? table_depth : depth);
    // Colour table id -1: no colour table follows, and the extension atoms can start right here.
    append_u16_be(0xFFFF);

    for (const Atom_Writer& atom : extra_atoms)
        append_atom(atom);
    append_u32_be(0);
}

namespace {

// Core Audio channel labels.
constexpr uint32_t kLabelLeft = 1;
constexpr uint32_t kLabelRight = 2;
constexpr uint32_t kLabelCenter = 3;
constexpr uint32_t kLabelLfe = 4;
constexpr uint32_t kLabelLeftSurround = 5;
constexpr uint32_t kLabelRightSurround = 6;
constexpr uint32_t kLabelRearSurroundLeft = 33;
constexpr uint32_t kLabelRearSurroundRight = 34;
constexpr uint32_t kLabelMono = 42;
constexpr uint32_t kLabelUnknown = 4294967295u;

// Labels in the order the channels are interleaved. The list must hold exactly `channels` labels,
// because the size and count of the "chan" atom are computed from `channels`, not from the list.
// The layout code matters for six channels only; codes other than 2 and 3 get left, right, centre,
// LFE and the surrounds.
std::vector<uint32_t> channel_labels(uint16_t channels, uint32_t layout_code)
{
    switch (channels) {
    case 1:
        return {kLabelMono};
    case 2:
        return {kLabelLeft, kLabelRight};
    case 6:
        if (layout_code == 2)
            return {kLabelLeft, kLabelRight, kLabelLeftSurround, kLabelRightSurround, kLabelCenter, kLabelLfe};
        if (layout_code == 3)
            return {kLabelLeft, kLabelCenter, kLabelRight, kLabelLeftSurround, kLabelRightSurround, kLabelLfe};
        return {kLabelLeft, kLabelRight, kLabelCenter, kLabelLfe, kLabelLeftSurround, kLabelRightSurround};
    case 8:
        return {kLabelLeft,         kLabelRight,         kLabelCenter,           kLabelLfe,
                kLabelLeftSurround, kLabelRightSurround, kLabelRearSurroundLeft, kLabelRearSurroundRight};
    default:
        // Parentheses make `channels` copies of the label; braces would make a list of two values.
        return std::vector<uint32_t>(channels, kLabelUnknown);
    }
}

} // namespace

SampleDescription_Audio::SampleDescription_Audio(uint16_t bits_per_sample, uint32_t sample_rate,
                                                 uint16_t channels, uint8_t float_flag,
                                                 uint32_t channel_layout_code)
    : Atom_Writer("lpcm")
{
    if (channels == 0)
        throw std::runtime_error("nb channnel audio 0 invalid");
    if (sample_rate == 0)
        throw std::runtime_error("frequency audio 0 invalid");

    const uint32_t sample_bytes = bits_per_sample / 8u;
    // Both limits must hold: mono at 96000 Hz and six channels at 48000 Hz each take the version 2
    // form.
    const bool version1 = channels <= 2 && sample_rate <= 48000;
    if (version1) {
        const char* type = nullptr;
        if (bits_per_sample == 8)
            type = "raw ";
        else if (bits_per_sample == 16)
            type = "sowt";
        else if (bits_per_sample == 24)
            type = "in24";
        else if (bits_per_sample == 32)
            type = float_flag == 1 ? "fl32" : float_flag == 0 ? "in32" : nullptr;
        else if (bits_per_sample == 64 && float_flag == 1)
            type = "fl64";
        // Thrown before anything is appended, for example for 20 bits or for 64-bit integers.
        if (!type)
            throw std::runtime_error("Quantif audio inconnue STSD");
        // Version 1 names the encoding in the atom type itself, so the "lpcm" given to the base
        // class is replaced.
        std::memcpy(type_, type, 4);

        append_u32_be(0);
        append_u32_be(1);
        append_u16_be(1);
        append_u16_be(0);
        append_u32_be(0);
        append_u16_be(channels);
        // This field says 16 for every width above 8; the real width is carried by the byte counts
        // below.
        append_u16_be(bits_per_sample == 8 ? 8 : 16);
        append_u16_be(0xFFFF);
        append_u16_be(0);
        // Integer half of a 16.16 rate, which ends at 65535. The 48000 limit keeps the cast
        // lossless; 96000 would become 30464.
        append_u16_be(static_cast<uint16_t>(sample_rate));
        append_u16_be(0);
        // For 24-bit stereo: 1 frame per packet, 3 bytes per packet of one channel, 6 bytes per
        // frame.
        append_u32_be(1);
        append_u32_be(sample_bytes);
        append_u32_be(channels * sample_bytes);
        append_u32_be(bits_per_sample == 8 ? 1 : 2);
        if (bits_per_sample > 16) {
            // The hand-written size 0x26 is 38: 8 for this header, 12 for "frma", 10 for "enda"
            // and 8 for the closing atom. It must change with any of them.
            append_u32_be(0x26);
            append_fourcc("wave");
            append_u32_be(0x0C);
            append_fourcc("frma");
            append_bytes(type, 4);
            append_u32_be(0x0A);
            append_fourcc("enda");
            // 1 marks the samples as little-endian.
            append_u16_be(1);
            append_u32_be(8);
            append_u32_be(0);
        }
        return;
    }

    uint32_t format_flags = 0;
    if (float_flag == 1) {
        if (bits_per_sample != 32 && bits_per_sample != 64)
            throw std::runtime_error("Quantif audio inconnue STSD Float");
        format_flags = 9; // float, packed
    } else {
        if (bits_per_sample != 8 && bits_per_sample != 16 && bits_per_sample != 24 && bits_per_sample != 32)
            throw std::runtime_error("Quantif audio inconnue STSD Integer");
        // 8-bit samples are unsigned (silence is 0x80): packed only. Wider
        // integer samples are signed and packed.
        format_flags = bits_per_sample == 8 ? 8 : 12;
    }

    append_u32_be(0);
    append_u32_be(1);
    append_u16_be(2);
    append_u16_be(0);
    append_u32_be(0);
    // Version 2 puts fixed values where version 1 has channels, width and rate; the real ones come
    // after the structure size.
    append_u16_be(3);
    append_u16_be(16);
    append_u16_be(0xFFFE);
    append_u16_be(0);
    append_u32_be(0x00010000);
    // Counts from the 8-byte atom header through the frames per packet below. The "chan" atom is
    // an extension and is not included.
    append_u32_be(72);
    uint64_t rate_bits = 0;
    const double rate = static_cast<double>(sample_rate);
    // Copies the bit pattern of the double, so that it can be written big-endian as a 64-bit
    // integer.
    std::memcpy(&rate_bits, &rate, sizeof(rate_bits));
    append_u64_be(rate_bits);
    append_u32_be(channels);
    append_u32_be(0x7F000000);
    append_u32_be(bits_per_sample);
    append_u32_be(format_flags);
    append_u32_be(sample_bytes * channels);
    append_u32_be(1);

    const std::vector<uint32_t> labels = channel_labels(channels, channel_layout_code);
    // 24 is the header, version and flags, layout tag, bitmap and count; each channel adds a
    // 20-byte description. Six channels give 144.
    append_u32_be(24 + 20u * channels);
    append_fourcc("chan");
    append_u32_be(0);
    // Layout tag 0 tells the reader to use the channel descriptions below; the bitmap after it is
    // then unused.
    append_u32_be(0);
    append_u32_be(0);
    append_u32_be(channels);
    for (uint32_t label : labels) {
        append_u32_be(label);
        // Channel flags and three coordinates, all zero.
        append_zeros(16);
    }
}

SampleDescription_Timecode::SampleDescription_Timecode(const MovRate& rate, uint8_t drop_frame)
    : Atom_Writer("tmcd")
{
    uint32_t time_scale = 0;
    uint32_t frame_duration = 0;
    uint32_t fps = 0;
    // The frame count is stored in one byte, hence the limit of 255.
    if (rate.den == 1 && rate.num >= 1 && rate.num <= 255) {
        time_scale = rate.num;
        frame_duration = 1;
        fps = rate.num;
    } else if (rate.num == 24000 && rate.den == 1001) {
        // 2997 ticks a second at 125 a frame are 23.976 frames a second; 100 give 29.97 and 50
        // give 59.94. `fps` is the whole number of frames the timecode counts in a second.
        time_scale = 2997;
        frame_duration = 125;
        fps = 24;
    } else if (rate.num == 30000 && rate.den == 1001) {
        time_scale = 2997;
        frame_duration = 100;
        fps = 30;
    } else if (rate.num == 60000 && rate.den == 1001) {
        time_scale = 2997;
        frame_duration = 50;
        fps = 60;
    } else {
        throw std::runtime_error("FPS not supported for TC sample description");
    }
    // Drop-frame counting applies to the 30 and 60 frame counts at these rates. A request at 25 or
    // 24000/1001 is cleared without an error.
    const bool ntsc_drop = rate.den == 1001 && (rate.num == 30000 || rate.num == 60000);
    append_u32_be(0);
    append_u32_be(1);
    append_u32_be(0);
    append_u32_be(drop_frame == 1 && ntsc_drop ? 1 : 0);
    append_u32_be(time_scale);
    append_u32_be(frame_duration);
    append_u8(static_cast<uint8_t>(fps));
    append_u8(0);
}

PASP_Writer::PASP_Writer(uint32_t h_spacing, uint32_t v_spacing)
    : Atom_Writer("pasp")
{
    append_u32_be(h_spacing);
    append_u32_be(v_spacing);
}

FIEL_Writer::FIEL_Writer(int32_t field_kind)
    : Atom_Writer("fiel")
{
    // The first byte is the number of fields, the second their order, which is 0 when there is a
    // single field.
    switch (field_kind) {
    case 0:
        append_u8(1);
        append_u8(0);
        break;
    case 1:
        append_u8(2);
        append_u8(9);
        break;
    case 2:
        append_u8(2);
        append_u8(14);
        break;
    default:
        throw std::runtime_error("Field atom interlace type invalide");
    }
}

// The two halves are written as given: 2.2 is 2 and 13107, since 0.2 x 65536 is about 13107.
GAMA_Writer::GAMA_Writer(uint16_t integer_part, uint16_t fraction)
    : Atom_Writer("gama")
{
    append_u16_be(integer_part);
    append_u16_be(fraction);
}

COLR_NCLC_Writer::COLR_NCLC_Writer(int32_t colour_kind)
    : Atom_Writer("colr")
{
    uint16_t primaries = 0, transfer = 0, matrix = 0;
    if (colour_kind == 0) {
        primaries = 1;
        transfer = 1;
        matrix = 1;
    } else if (colour_kind == 1) {
        primaries = 5;
        transfer = 1;
        matrix = 6;
    } else {
        throw std::runtime_error("Colr atom colorspace type invalide");
    }
    // The kind comes first because it tells a reader how to take the three indices after it.
    append_fourcc("nclc");
    append_u16_be(primaries);
    append_u16_be(transfer);
    append_u16_be(matrix);
}
