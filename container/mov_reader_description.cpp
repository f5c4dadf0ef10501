// The first sample description of the movie reader's video trak: the fixed
// fields (codec, coded size, depth), then the extension atoms that follow
// them, each read by a small function of its own chosen from one table.

#include "container/mov_reader.h"
#include "container/mov_reader_internal.h"
#include "platform/log.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Bytes of the fixed fields of a video sample description entry.
constexpr uint64_t kVideoDescriptionFields = 86;

bool is_dnxhd(const MovReader* r)
{
    return r->fourcc == mov_tag("AVdn");
}

bool is_dnxhr(const MovReader* r)
{
    return r->fourcc == mov_tag("AVdh");
}

// True when the atom's data holds `needed` bytes; otherwise prints the size
// warning of the atom called `name`.
bool has_size(const ByteCursor& d, uint64_t needed, const char* name)
{
    if (d.size() >= needed)
        return true;
    mov_note("Warning : Invalid %s size : %llu\n", name, (unsigned long long)d.size());
    return false;
}

// The Avid atoms (ACLR, APRG, ARES) repeat their own four-character tag,
// then hold a 32-bit value. False, after the atom's warning, when the atom
// is shorter than `needed` or its tag does not repeat.
bool read_avid_value(ByteCursor d, const char (&tag)[5], uint64_t needed, uint32_t* value)
{
    if (!has_size(d, needed, tag))
        return false;
    if (d.be32() != mov_tag(tag)) {
        platform::log_debug("%s unknown code\n", tag);
        return false;
    }
    *value = d.be32();
    return true;
}

void set_range(MovReader* r, bool full)
{
    r->range_known = 1;
    r->full_range = full ? 1 : 0;
}

void set_fields(MovReader* r, uint8_t count, uint8_t detail)
{
    r->field_info_present = 1;
    r->field_count = count;
    r->field_detail = detail;
}

// Horizontal and vertical spacing of the pixels.
void read_pasp(MovReader* r, ByteCursor d)
{
    if (!has_size(d, 8, "PASP"))
        return;
    const uint32_t h = d.be32();
    const uint32_t v = d.be32();
    if (h == 0 || v == 0) {
        mov_note("Warning : Invalid PASP (%u / %u)\n", h, v);
    } else if (h == v) {
        r->pixel_aspect_h = 1;
        r->pixel_aspect_v = 1;
    } else {
        r->pixel_aspect_h = h;
        r->pixel_aspect_v = v;
    }
}

// Field count and order.
void read_fiel(MovReader* r, ByteCursor d)
{
    if (!has_size(d, 2, "FIELD"))
        return;
    const uint8_t count = d.u8();
    const uint8_t detail = d.u8();
    if (count == 1 || count == 2)
        set_fields(r, count, detail);
    else
        mov_note("Warning : Invalid FIELD data (field count unknown : %d)\n", count);
}

// Colour description: the primaries, transfer function and matrix of "nclc"
// and "nclx", the range of "nclx".
void read_colr(MovReader* r, ByteCursor d)
{
    if (!has_size(d, 10, "COLOR"))
        return;
    const uint32_t kind = ByteCursor(d).be32();
    if (kind != mov_tag("nclc") && kind != mov_tag("nclx")) {
        platform::log_debug("Unknown color type COLOR : %u\n", d.le32());
        return;
    }
    d.skip(4); // kind
    r->colour_primaries = d.be16();
    r->colour_transfer = d.be16();
    r->colour_matrix = d.be16();
    if (kind == mov_tag("nclx") && d.left() > 0)
        set_range(r, (d.u8() >> 7) & 1);
}

// Avid colour range of DnxHD and DnxHR.
void read_aclr(MovReader* r, ByteCursor d)
{
    if (!is_dnxhd(r) && !is_dnxhr(r)) {
        platform::log_debug("ACLR Atom found but not DnxHD/HR : %u\n", r->fourcc);
        return;
    }
    uint32_t v = 0;
    if (!read_avid_value(d, "ACLR", 12, &v))
        return;
    if (v == 1)
        set_range(r, false);
    else if (v == 0 || v == 2)
        set_range(r, true);
    else
        platform::log_debug("ACLR : Unknown color range : %u\n", v);
}

// Avid progressive or interlaced picture of DnxHD.
void read_aprg(MovReader* r, ByteCursor d)
{
    if (!is_dnxhd(r)) {
        platform::log_debug("APRG Atom found but not DnxHD/HR\n");
        return;
    }
    uint32_t v = 0;
    if (!read_avid_value(d, "APRG", 12, &v))
        return;
    if (v == 1)
        set_fields(r, 1, 0);
    else if (v == 2)
        set_fields(r, 2, 1);
    else
        platform::log_debug("APRG : Unknown interlaced mode : %u\n", v);
}

// The DnxHD kind of an Avid compression ID: 1 4:2:2 8-bit, 2 4:2:2 10-bit,
// 3 4:4:4 10-bit, 0 unknown.
uint32_t dnxhd_kind_of(uint32_t id)
{
    switch (id) {
    case 1237: case 1238: case 1242: case 1243: case 1244: case 1251:
    case 1252: case 1253: case 1258: case 1259: case 1260: case 1274:
        return 1;
    case 1235: case 1241: case 1250:
        return 2;
    case 1256:
        return 3;
    default:
        platform::log_debug("Unknown DnxHD Compression id : %u\n", id);
        return 0;
    }
}

// Avid resolution of DnxHD: its compression ID.
void read_ares(MovReader* r, ByteCursor d)
{
    if (!is_dnxhd(r)) {
        platform::log_debug("ARES Atom found but not DnxHD\n");
        return;
    }
    uint32_t id = 0;
    if (read_avid_value(d, "ARES", 32, &id))
        r->sub_codec = dnxhd_kind_of(id);
}

// The DnxHR kind of a sampling and a bit depth code: 4 to 6 for 4:2:2 8, 10
// and 12-bit, 7 to 9 for 4:4:4; 0 unknown.
uint32_t dnxhr_kind_of(uint32_t sampling, uint32_t bits)
{
    const bool known_bits = bits >= 1 && bits <= 3;
    if (sampling == 0) {
        if (known_bits)
            return 3 + bits;
        platform::log_debug("ADHR : Unknown bitdepth 422 : %u\n", bits);
    } else if (sampling == 2) {
        if (known_bits)
            return 6 + bits;
        platform::log_debug("ADHR : Unknown bitdepth 444 : %u\n", bits);
    } else if (sampling == 1) {
        platform::log_debug("ADHR : Sampling 420\n");
    } else {
        platform::log_debug("ADHR : Unknown sub sampling : %u\n", sampling);
    }
    return 0;
}

// Avid header of DnxHR: sampling, bit depth and alpha.
void read_adhr(MovReader* r, ByteCursor d)
{
    if (!is_dnxhr(r)) {
        platform::log_debug("ADHR Atom found but not DnxHR\n");
        return;
    }
    if (!has_size(d, 24, "ADHR"))
        return;
    const uint32_t sampling = d.be32();
    const uint32_t bits = d.be32();
    d.skip(4);
    if (d.be16() != 0)
        mov_note("WARNING : ADHR : DnxHR with alpha (alpha unsupported)\n");
    r->sub_codec = dnxhr_kind_of(sampling, bits);
}

struct DescriptionAtom {
    uint32_t tag;
    void (*read)(MovReader* r, ByteCursor data);
};

constexpr DescriptionAtom kDescriptionAtoms[] = {
    {mov_tag("pasp"), read_pasp}, {mov_tag("fiel"), read_fiel}, {mov_tag("colr"), read_colr},
    {mov_tag("ACLR"), read_aclr}, {mov_tag("APRG"), read_aprg}, {mov_tag("ARES"), read_ares},
    {mov_tag("ADHR"), read_adhr},
};

// Codec, coded picture size and depth. tkhd holds the presentation size,
// which differs from the coded one for anamorphic pictures; the coded size
// wins when the description has one.
void read_fixed_fields(MovReader* r, ByteCursor e)
{
    e.skip(4); // entry size
    r->fourcc = e.be32();
    e.seek(32);
    const uint16_t coded_w = e.be16();
    const uint16_t coded_h = e.be16();
    e.seek(82);
    r->depth = e.be16();
    if (coded_w != 0 && coded_h != 0) {
        r->width = coded_w;
        r->height = coded_h;
    }
}

} // namespace

void mov_reader_parse_video_description(MovReader* r, const ByteCursor& entry)
{
    const uint64_t size = entry.size();
    if (size < kVideoDescriptionFields)
        throw std::runtime_error("Not enough data in Sample Description");
    read_fixed_fields(r, entry);
    const MovBuffer atoms{entry.current(), size};
    for (uint64_t pos = kVideoDescriptionFields; size - pos >= 8;) {
        MovAtomHeader h;
        if (!mov_parse_atom_header(atoms, pos, size - pos, &h)) {
            platform::log_error("Fail to parse Stsd additionnal atoms\n");
            break;
        }
        for (const DescriptionAtom& a : kDescriptionAtoms)
            if (a.tag == h.type)
                a.read(r, atoms.cursor(h.data_offset, h.data_size));
        pos += h.total_size;
    }
}
