/*
 * Builds the moov atom of a QuickTime movie as a tree of writer objects. A leaf atom appends its
 * big-endian fields to itself in its constructor, and a container makes its children and puts them
 * in slots, so frame count, rate, sizes and offsets are handed down from moov through trak, mdia
 * and minf. The moov writer settles the frame rate first, then fixes the track ids, then builds
 * the timecode, movie header and video parts from them. Sound tracks are added afterwards, as many
 * as were declared, and then the size can be asked for and the bytes written. Impossible values
 * throw std::runtime_error, while an unusable rate is replaced with a warning.
 */
#include "container/mov_atom_tree.h"

#include "platform/log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// The limit for durations, which are written here as 32-bit fields.
constexpr uint64_t kU32Max = 4294967295u;

// The identity matrix: 0x00010000 is 1.0 in 16.16 fixed point, and the last entry is 1.0 in 2.30,
// so the picture is neither moved nor scaled.
const uint32_t kMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void append_matrix(Atom_Writer& a)
{
    for (uint32_t v : kMatrix)
        a.append_u32_be(v);
}

// Duration in the movie time scale; throws `overflow_text` past 32 bits.
uint32_t movie_duration(uint32_t frames, const MovRate& rate, const char* overflow_text)
{
    // Multiplied in 64 bits, since a 32-bit product would wrap and pass the check. With a
    // denominator of 1001, 4290676 frames give 4294966676 and fit; one frame more throws.
    const uint64_t d = uint64_t(rate.den) * frames;
    if (d > kU32Max)
        throw std::runtime_error(overflow_text);
    return static_cast<uint32_t>(d);
}

// Lays out the body of an hdlr atom. The name is a Pascal string, a count byte and then the
// characters with no terminator, so callers pass sizeof - 1. The count is cut to one byte while
// all the characters are written, so a name has to stay within 255 bytes.
void append_handler(Atom_Writer& a, const char* component_type, const char* subtype, uint32_t flags, uint32_t mask,
                    const char* name, size_t name_length)
{
    a.append_u32_be(0);
    a.append_fourcc(component_type);
    a.append_fourcc(subtype);
    a.append_fourcc("appl");
    a.append_u32_be(flags);
    a.append_u32_be(mask);
    a.append_u8(static_cast<uint8_t>(name_length));
    a.append_bytes(name, name_length);
}

// Writes width and height as 16.16 fixed point numbers: the pixels fill the high half and the
// fraction is zero, so 1920 becomes 0x07800000.
void append_dimensions(Atom_Writer& a, uint16_t width, uint16_t height)
{
    a.append_u16_be(width);
    a.append_u16_be(0);
    a.append_u16_be(height);
    a.append_u16_be(0);
}

// Rounds x to a whole number of 1/den steps, 23.976 at 1000 giving 23976/1000. A result that is
// negative, not a number or past 32 bits gets a numerator of 0, which the caller takes as a
// refusal.
MovRate rational_from_double(double x, uint32_t den)
{
    const double n = std::round(x * den);
    MovRate r;
    r.num = n >= 0 && n <= double(kU32Max) ? static_cast<uint32_t>(n) : 0;
    r.den = den;
    return r;
}

} // namespace

// Leaves a rate whose two terms are nonzero and whose denominator times `frames` fits 32 bits, so
// movie_duration does not throw for the same frame count. The rate is changed in place, and the
// later steps have to use the changed one.
void fix_invalid_fps(MovRate& rate, uint32_t frames)
{
    if (rate.num == 0 || rate.den == 0) {
        platform::log_warning("WARNING src fps invalid : %u/%u. Fps overwrite by 25/1\n", rate.num, rate.den);
        rate = {25, 1};
        return;
    }
    // A whole rate gets the denominator 1, 25000/1000 becoming 25/1. The duration then equals the
    // frame count and fits, and timecode_rate_supported recognises the rate. Other fractions are
    // not reduced.
    if (rate.num % rate.den == 0) {
        rate = {rate.num / rate.den, 1};
        return;
    }
    // An uneven rate is kept exactly as given as long as its duration fits.
    if (uint64_t(rate.den) * frames <= kU32Max)
        return;
    const double x = double(rate.num) / double(rate.den);
    // Tries the finest denominator first to stay closest to the real rate; a smaller one gives a
    // shorter duration in units. For 30000/1001 and 4294000 frames, 1001 overflows, but 1000 gives
    // 4294000000, which fits, so the rate becomes 29970/1000.
    for (uint32_t den : {1000u, 100u, 10u, 1u}) {
        const MovRate r = rational_from_double(x, den);
        if (r.num != 0 && r.den != 0 && uint64_t(r.den) * frames <= kU32Max) {
            platform::log_warning("WARNING src fps invalid : %u/%u. Fps round %u : %u/%u \n", rate.num, rate.den, den,
                                  r.num, r.den);
            rate = r;
            return;
        }
    }
    // With a denominator of 1 the duration fits for any frame count, so the loop falls through
    // only for a rate below 0.5, which rounds to 0 there, when its finer forms overflow or round
    // to 0 too.
    platform::log_warning("WARNING src fps invalid : %u/%u. Fps overwrite by 25/1\n", rate.num, rate.den);
    rate = {25, 1};
}

MVHD_Writer::MVHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t last_track_id)
    : Atom_Writer("mvhd")
{
    const uint32_t duration = movie_duration(frames, rate, "mvhd duration overflow");
    // Keeps the next track id, written last, below 0xFFFFFFFF and from wrapping to 0.
    if (last_track_id >= 4294967294u)
        throw std::runtime_error("mvhd track count overflow");
    append_u32_be(0);
    append_u32_be(time);
    append_u32_be(time);
    // The time scale is the rate's numerator, which makes a frame last `den` units: 300 frames at
    // 30000/1001 are 300300 units, or 10.01 seconds.
    append_u32_be(rate.num);
    append_u32_be(duration);
    // Playing rate 1.0 in 16.16, then volume 1.0 in 8.8 fixed point.
    append_u32_be(0x00010000);
    append_u16_be(0x0100);
    append_zeros(10);
    append_matrix(*this);
    append_zeros(24);
    // The id a further track would take, so `last_track_id` must already count the timecode track.
    append_u32_be(last_track_id + 1);
}

TKHD_Writer::TKHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id, uint16_t width,
                         uint16_t height, uint8_t audio_flag)
    : Atom_Writer("tkhd")
{
    const uint32_t duration = movie_duration(frames, rate, "tkhd duration overflow");
    // Version 0 with the four low flag bits set: the track is enabled and used in the movie, its
    // preview and its poster.
    append_u32_be(0x0000000F);
    append_u32_be(time);
    append_u32_be(time);
    append_u32_be(track_id);
    append_u32_be(0);
    // Counted in the movie's time scale even for a sound track, whose media header counts in
    // sample frames.
    append_u32_be(duration);
    append_zeros(8);
    append_u16_be(0);
    append_u16_be(0);
    // Volume in 8.8 fixed point: 1.0 for sound, 0 for a track without it.
    append_u16_be(audio_flag == 1 ? 0x0100 : 0);
    append_u16_be(0);
    append_matrix(*this);
    append_dimensions(*this, width, height);
}

CLEF_Writer::CLEF_Writer(uint16_t width, uint16_t height)
    : Atom_Writer("clef")
{
    append_u32_be(0);
    append_dimensions(*this, width, height);
}

PROF_Writer::PROF_Writer(uint16_t width, uint16_t height)
    : Atom_Writer("prof")
{
    append_u32_be(0);
    append_dimensions(*this, width, height);
}

ENOF_Writer::ENOF_Writer(uint16_t width, uint16_t height)
    : Atom_Writer("enof")
{
    append_u32_be(0);
    append_dimensions(*this, width, height);
}

// The clean and production apertures take the width as shown, the encoded one the width as stored.
// A 1440x1080 picture with a pixel ratio of 4/3 gets 1920x1080 twice and then 1440x1080.
TAPT_Writer::TAPT_Writer(uint16_t display_width, uint16_t width, uint16_t height)
    : Atom_Container_Writer("tapt")
{
    add_slot(std::make_unique<CLEF_Writer>(display_width, height));
    add_slot(std::make_unique<PROF_Writer>(display_width, height));
    add_slot(std::make_unique<ENOF_Writer>(width, height));
}

LOAD_Writer::LOAD_Writer()
    : Atom_Writer("load")
{
    append_u32_be(0);
    append_u32_be(0);
    append_u32_be(0);
    append_u32_be(0x00000100);
}

EDTS_Writer::EDTS_Writer(uint32_t frames, const MovRate& rate)
    : Atom_Writer("edts")
{
    const uint32_t duration = movie_duration(frames, rate, "edts duration overflow");
    // The elst atom is written by hand inside this one, so its size is a literal: 8 bytes of
    // header, 4 of version and flags, 4 of count and 12 for the one entry make 28. A second entry
    // would need both the size and the count changed.
    append_u32_be(0x1C);
    append_fourcc("elst");
    append_u32_be(0);
    append_u32_be(1);
    // The one edit plays the whole movie duration from media time 0 at rate 1.0.
    append_u32_be(duration);
    append_u32_be(0);
    append_u32_be(0x00010000);
}

// The atom's type names the kind of reference, and its body is the id of the track referred to.
TREF_TC_Entry_Writer::TREF_TC_Entry_Writer(uint32_t track_id)
    : Atom_Writer("tmcd")
{
    append_u32_be(track_id);
}

TREF_Writer::TREF_Writer(int32_t track_id)
    : Atom_Container_Writer("tref")
{
    // Checked before the cast, which would turn a negative id into a huge one. The trak writers
    // make this atom only for ids above 1.
    if (track_id < 0)
        throw std::runtime_error("TREF without valid value");
    add_slot(std::make_unique<TREF_TC_Entry_Writer>(static_cast<uint32_t>(track_id)));
}

MDHD_Writer::MDHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate)
    : Atom_Writer("mdhd")
{
    const uint32_t duration = movie_duration(frames, rate, "MDHD duration overflow");
    append_u32_be(0);
    append_u32_be(time);
    append_u32_be(time);
    // The media uses the movie's own time scale, so the duration here equals the one in the track
    // header and the edit list.
    append_u32_be(rate.num);
    append_u32_be(duration);
    append_u16_be(0);
    append_u16_be(0);
}

// Sound is timed in its own units: with the sample rate as time scale, the duration is simply the
// number of sample frames, 480000 at 48000 being 10 seconds. There is no product to overflow.
MDHD_Audio_Writer::MDHD_Audio_Writer(uint32_t time, uint32_t sample_frames, uint32_t sample_rate)
    : Atom_Writer("mdhd")
{
    append_u32_be(0);
    append_u32_be(time);
    append_u32_be(time);
    append_u32_be(sample_rate);
    append_u32_be(sample_frames);
    append_u32_be(0);
}

HDLR_Video_Writer::HDLR_Video_Writer()
    : Atom_Writer("hdlr")
{
    static const char kName[] = "Module de gestion video";
    append_handler(*this, "mhlr", "vide", 0x00000000, 0x00010023, kName, sizeof(kName) - 1);
}

HDLR_Audio_Writer::HDLR_Audio_Writer()
    : Atom_Writer("hdlr")
{
    static const char kName[] = "Module de gestion sonore";
    append_handler(*this, "mhlr", "soun", 0x10000000, 0x00010255, kName, sizeof(kName) - 1);
}

HDLR_TC_Writer::HDLR_TC_Writer()
    : Atom_Writer("hdlr")
{
    static const char kName[] = "Gestionnaire code temporel";
    append_handler(*this, "mhlr", "tmcd", 0x00000001, 0x00010128, kName, sizeof(kName) - 1);
}

HDLR_Media_Writer::HDLR_Media_Writer()
    : Atom_Writer("hdlr")
{
    // 0x92 is the typographic apostrophe in Mac Roman.
    static const char kName[] = "Gestionnaire d\x92"
                                "alias Apple";
    // The name is written as two literals because a hex escape takes all the hex digits after it,
    // and the "a" of "alias" would be read as part of it. This handler describes where the data is
    // (dhlr), not the kind of media (mhlr).
    append_handler(*this, "dhlr", "alis", 0x00000001, 0x0001002E, kName, sizeof(kName) - 1);
}

VMHD_Writer::VMHD_Writer()
    : Atom_Writer("vmhd")
{
    append_u32_be(0x00000001);
    // The dither copy graphics mode, followed by its red, green and blue values at mid-range.
    append_u16_be(0x0040);
    append_u16_be(0x8000);
    append_u16_be(0x8000);
    append_u16_be(0x8000);
}

SMHD_Writer::SMHD_Writer()
    : Atom_Writer("smhd")
{
    // Version, flags, a centred balance and the reserved field are all zero.
    append_zeros(8);
}

GMHD_Writer::GMHD_Writer()
    : Atom_Writer("gmhd")
{
    // The sizes of the nested atoms are literals and must follow any change of their fields. Here
    // 8 bytes of header, 4 of version and flags and 12 of fields make 0x18.
    append_u32_be(0x18);
    append_fourcc("gmin");
    append_u32_be(0);
    append_u16_be(0x0040);
    append_u16_be(0x8000);
    append_u16_be(0x8000);
    append_u16_be(0x8000);
    append_u16_be(0);
    append_u16_be(0);
    // The tmcd atom holds just the tcmi atom, so it is 8 bytes longer: 0x27 + 8 = 0x2F. A font
    // name of another length changes both sizes and the count byte before the name.
    append_u32_be(0x2F);
    append_fourcc("tmcd");
    append_u32_be(0x27);
    append_fourcc("tcmi");
    append_u32_be(0);
    append_u16_be(0);
    append_u16_be(0);
    append_u16_be(12);
    append_u16_be(0);
    // Black text, then a white background, each as three 16-bit colour values.
    append_zeros(6);
    for (int i = 0; i < 6; ++i)
        append_u8(0xFF);
    append_u8(6);
    append_bytes("System", 6);
}

DINF_Writer::DINF_Writer()
    : Atom_Writer("dinf")
{
    // 8 bytes of header, 4 of version and flags, 4 of count and an entry of 12 make 0x1C.
    append_u32_be(0x1C);
    append_fourcc("dref");
    append_u32_be(0);
    append_u32_be(1);
    append_u32_be(0x0C);
    append_fourcc("alis");
    // Flag 1 says that the media data is in this same file, so the entry ends here with no alias
    // record.
    append_u32_be(1);
}

MINF_Video_Writer::MINF_Video_Writer(uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                                     uint32_t frames, const MovRate& rate,
                                     const std::vector<uint64_t>& sample_offsets,
                                     const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                                     std::vector<Atom_Writer>& extra_atoms)
    : Atom_Container_Writer("minf")
{
    // The minf writers share one order: the header of the media kind, the data handler, the data
    // reference and last the sample table, which receives the offsets.
    add_slot(std::make_unique<VMHD_Writer>());
    add_slot(std::make_unique<HDLR_Media_Writer>());
    add_slot(std::make_unique<DINF_Writer>());
    add_slot(std::make_unique<STBL_Video_Writer>(width, height, depth, fourcc, frames, rate, sample_offsets,
                                                 sample_sizes, display_width, extra_atoms));
}

MINF_Audio_Writer::MINF_Audio_Writer(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames,
                                     uint16_t channels, const std::vector<uint64_t>& chunk_offsets,
                                     uint8_t float_flag, uint32_t channel_layout_code)
    : Atom_Container_Writer("minf")
{
    add_slot(std::make_unique<SMHD_Writer>());
    add_slot(std::make_unique<HDLR_Media_Writer>());
    add_slot(std::make_unique<DINF_Writer>());
    add_slot(std::make_unique<STBL_Audio_Writer>(bits_per_sample, sample_rate, sample_frames, channels,
                                                 chunk_offsets, float_flag, channel_layout_code));
}

MINF_TC_Writer::MINF_TC_Writer(uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset, uint8_t drop_frame)
    : Atom_Container_Writer("minf")
{
    add_slot(std::make_unique<GMHD_Writer>());
    add_slot(std::make_unique<HDLR_Media_Writer>());
    add_slot(std::make_unique<DINF_Writer>());
    add_slot(std::make_unique<STBL_TC_Writer>(frames, rate, tc_sample_offset, drop_frame));
}

MDIA_Video_Writer::MDIA_Video_Writer(uint32_t time, uint16_t width, uint16_t height, uint8_t depth,
                                     std::string_view fourcc, uint32_t frames, const MovRate& rate,
                                     const std::vector<uint64_t>& sample_offsets,
                                     const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                                     std::vector<Atom_Writer>& extra_atoms)
    : Atom_Container_Writer("mdia")
{
    add_slot(std::make_unique<MDHD_Writer>(time, frames, rate));
    add_slot(std::make_unique<HDLR_Video_Writer>());
    add_slot(std::make_unique<MINF_Video_Writer>(width, height, depth, fourcc, frames, rate, sample_offsets,
                                                 sample_sizes, display_width, extra_atoms));
}

MDIA_Audio_Writer::MDIA_Audio_Writer(uint32_t time, uint16_t bits_per_sample, uint32_t sample_rate,
                                     uint32_t sample_frames, uint16_t channels,
                                     const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                                     uint32_t channel_layout_code)
    : Atom_Container_Writer("mdia")
{
    // Here the units change: the mdia works in sample frames, while the track header and the edit
    // list above it work in movie units.
    add_slot(std::make_unique<MDHD_Audio_Writer>(time, sample_frames, sample_rate));
    add_slot(std::make_unique<HDLR_Audio_Writer>());
    add_slot(std::make_unique<MINF_Audio_Writer>(bits_per_sample, sample_rate, sample_frames, channels,
                                                 chunk_offsets, float_flag, channel_layout_code));
}

MDIA_TC_Writer::MDIA_TC_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset,
                               uint8_t drop_frame)
    : Atom_Container_Writer("mdia")
{
    add_slot(std::make_unique<MDHD_Writer>(time, frames, rate));
    add_slot(std::make_unique<HDLR_TC_Writer>());
    add_slot(std::make_unique<MINF_TC_Writer>(frames, rate, tc_sample_offset, drop_frame));
}

namespace {

// Gives the width at which the picture is shown. A ratio of exactly 1 returns the stored width
// untouched, even an odd one; other results are made even.
uint16_t display_width_for(uint16_t width, float ratio)
{
    if (ratio == 1.0f)
        return width;
    const float w = std::round(float(width) * ratio);
    // Written as a negation so that a ratio that is not a number also ends here and falls back to
    // the stored width.
    if (!(w > 0.0f)) {
        platform::log_warning("WARNING : Video Track width_display <= 0 pour le pixel ratio : %g\n", double(ratio));
        return width;
    }
    // Clamped before the cast, as converting a float outside the integer's range is undefined.
    uint32_t d = w >= 65535.0f ? 65535u : static_cast<uint32_t>(w);
    // An odd width goes up to the next even one: 720 at 1.185 is 853.2, rounded to 853 and then
    // 854. 65535 goes down instead, since 65536 does not fit 16 bits.
    if (d & 1)
        d = d < 65535u ? d + 1 : 65534u;
    return static_cast<uint16_t>(d);
}

} // namespace

TRAK_Video_Writer::TRAK_Video_Writer(uint32_t time, uint16_t width, uint16_t height, uint8_t depth,
                                     std::string_view fourcc, uint32_t frames, const MovRate& rate,
                                     const std::vector<uint64_t>& sample_offsets,
                                     const std::vector<uint32_t>& sample_sizes, float pixel_aspect_ratio,
                                     int32_t tc_track_id, std::vector<Atom_Writer>& extra_atoms)
    : Atom_Container_Writer("trak")
{
    const uint16_t display_width = display_width_for(width, pixel_aspect_ratio);
    // The video is track 1, and its header carries the stored width; the display width goes to the
    // aperture atoms and down to the sample table.
    add_slot(std::make_unique<TKHD_Writer>(time, frames, rate, 1, width, height, 0));
    add_slot(std::make_unique<TAPT_Writer>(display_width, width, height));
    add_slot(std::make_unique<LOAD_Writer>());
    add_slot(std::make_unique<EDTS_Writer>(frames, rate));
    // Id 1 is the video itself, so a timecode track has at least id 2. Without one the slot is
    // given null.
    add_slot(tc_track_id > 1 ? std::make_unique<TREF_Writer>(tc_track_id) : nullptr);
    add_slot(std::make_unique<MDIA_Video_Writer>(time, width, height, depth, fourcc, frames, rate, sample_offsets,
                                                 sample_sizes, display_width, extra_atoms));
}

TRAK_Audio_Writer::TRAK_Audio_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id,
                                     int32_t tc_track_id, uint16_t bits_per_sample, uint32_t sample_rate,
                                     uint32_t sample_frames, uint16_t channels,
                                     const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                                     uint32_t channel_layout_code)
    : Atom_Container_Writer("trak")
{
    add_slot(std::make_unique<TKHD_Audio_Writer>(time, frames, rate, track_id, 0, 0, 1));
    // The edit lasts as long as the picture, computed from `frames` and the rate, whatever
    // `sample_frames` says.
    add_slot(std::make_unique<EDTS_Writer>(frames, rate));
    add_slot(tc_track_id > 1 ? std::make_unique<TREF_Writer>(tc_track_id) : nullptr);
    add_slot(std::make_unique<MDIA_Audio_Writer>(time, bits_per_sample, sample_rate, sample_frames, channels,
                                                 chunk_offsets, float_flag, channel_layout_code));
}

TRAK_TC_Writer::TRAK_TC_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id,
                               uint64_t tc_sample_offset, uint8_t drop_frame)
    : Atom_Container_Writer("trak")
{
    add_slot(std::make_unique<TKHD_TC_Writer>(time, frames, rate, track_id, 0, 0, 0));
    add_slot(std::make_unique<EDTS_Writer>(frames, rate));
    add_slot(std::make_unique<MDIA_TC_Writer>(time, frames, rate, tc_sample_offset, drop_frame));
}

MDAT_TC_Writer::MDAT_TC_Writer(uint32_t tc_start_frame)
    : Atom_Writer("mdat")
{
    // The start frame is the atom's whole payload. The moov receives just its offset, so the
    // caller has to keep the two in agreement.
    append_u32_be(tc_start_frame);
}

namespace {

bool timecode_rate_supported(const MovRate& r)
{
    // A timecode description keeps its frames per second in one byte, hence the limit.
    if (r.den == 1)
        return r.num <= 255;
    // The terms must match exactly: 29970/1000, which fix_invalid_fps can produce, gets no
    // timecode, and neither does 48000/2002.
    return r.den == 1001 && (r.num == 24000 || r.num == 30000 || r.num == 60000);
}

} // namespace

// Reserves the track ids from the declared number of sound tracks: the video is 1, the sound
// tracks start at 2 and the timecode comes last. With two sound tracks these are 2 and 3, the
// timecode is 4 and the movie header names 5 as the next id.
Moov_Video_Writer::Moov_Video_Writer(uint32_t rate_num, uint32_t rate_den, uint32_t creation_time, uint16_t width,
                                     uint16_t height, uint8_t depth, std::string_view fourcc, uint32_t frames,
                                     const std::vector<uint64_t>& sample_offsets,
                                     const std::vector<uint32_t>& sample_sizes, float pixel_aspect_ratio,
                                     uint8_t timecode_flag, uint32_t /*tc_start_frame: the sample is the mdat*/,
                                     uint8_t drop_frame, uint64_t tc_sample_offset, uint32_t declared_audio_tracks,
                                     std::vector<Atom_Writer>& extra_atoms)
    : Atom_Writer("moov")
    , rate_{rate_num, rate_den}
    , time_(creation_time)
    , width_(width)
    , height_(height)
    , depth_(depth)
    , frames_(frames)
    , last_track_id_(declared_audio_tracks + 1)
    , declared_audio_tracks_(declared_audio_tracks)
{
    // Has to come before any atom is built: they all take their time scale and durations from
    // `rate_`, and an unadjusted one could make them throw.
    fix_invalid_fps(rate_, frames_);

    // Done before the movie header, which needs the final `last_track_id_`, and before the video
    // track, which refers to the timecode track by its id.
    if (timecode_flag == 1) {
        if (timecode_rate_supported(rate_)) {
            last_track_id_ += 1;
            tc_track_id_ = static_cast<int32_t>(last_track_id_);
            tc_trak_ = std::make_unique<TRAK_TC_Writer>(time_, frames_, rate_, last_track_id_, tc_sample_offset,
                                                        drop_frame);
        } else {
            // The movie is still made, without a timecode track and without an id reserved for it.
            platform::log_warning("Warning unsupported fps (%d/%d), for tc\n", static_cast<int>(rate_.num),
                        static_cast<int>(rate_.den));
        }
    }
    mvhd_ = std::make_unique<MVHD_Writer>(time_, frames_, rate_, last_track_id_);
    video_trak_ = std::make_unique<TRAK_Video_Writer>(time_, width_, height_, depth_, fourcc, frames_, rate_,
                                                      sample_offsets, sample_sizes, pixel_aspect_ratio,
                                                      tc_track_id_, extra_atoms);
    udta_ = std::make_unique<UDTA_Writer>();
}

// Adds one of the sound tracks declared to the constructor; ids follow the order of the calls.
// Time, frame count and the adjusted rate come from the members, so the track agrees with the
// video.
void Moov_Video_Writer::add_audio_track(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames,
                                        uint16_t channels, const std::vector<uint64_t>& chunk_offsets,
                                        uint8_t float_flag, uint32_t channel_layout_code)
{
    // One track too many would take the id already given to the timecode track, or the one the
    // movie header names as free.
    if (audio_tracks_added_ == declared_audio_tracks_)
        throw std::runtime_error("Not enough audio track set at start");
    const uint32_t track_id = audio_tracks_added_ + 2;
    audio_traks_.push_back(std::make_unique<TRAK_Audio_Writer>(time_, frames_, rate_, track_id, tc_track_id_,
                                                               bits_per_sample, sample_rate, sample_frames,
                                                               channels, chunk_offsets, float_flag,
                                                               channel_layout_code));
    // Counted after the track is stored, so a constructor that throws leaves the count and the
    // next id as they were.
    ++audio_tracks_added_;
}

// Adds optional metadata without failing the movie: invalid values are logged and nothing is
// added, and a std::exception from building one child leaves out that child alone.
void Moov_Video_Writer::add_udta_metadata(const TulvoMetadata& m, uint8_t alfa_flag)
{
    if (m.enabled != 1)
        return;
    // Holds the first problem found. The crop box is tested only when its flag is 1, with the sums
    // made in 64 bits: a width of 1920 at crop_x 100 reaches 2020 and is refused for a display
    // width of 2000.
    const char* problem = nullptr;
    if (m.version != 1)
        problem = "Invalid version\n";
    else if (m.alpha_mode > 2)
        problem = "Invalid alpha mode\n";
    else if (m.crop_flag == 1 &&
             (m.display_width == 0 || m.display_height == 0 || uint64_t(width_) + m.crop_x > m.display_width ||
              uint64_t(height_) + m.crop_y > m.display_height))
        problem = "Invalid crop box\n";
    if (problem) {
        platform::log_debug("%s", problem);
        platform::log_debug("Can't write ALFA and TULV metadata (invalid values)\n");
        return;
    }

    try {
        udta_->add_child(std::make_unique<TulvoUDTA_Writer>(m));
    } catch (const std::exception&) {
        platform::log_error("Fail to create TULV Metadata");
    }
    if (alfa_flag == 1) {
        // Returning here loses nothing, since the last step asks for a depth of 32 as well.
        if (depth_ != 32)
            return;
        if (m.alpha_mode == 1 || m.alpha_mode == 2) {
            try {
                udta_->add_child(std::make_unique<AdobeAlfaUDTA_Writer>(m));
            } catch (const std::exception&) {
                platform::log_error("Fail to create ALFA Metadata");
            }
        }
    }
    // Does not depend on `alfa_flag`: at depth 32 with alpha mode 1 or 2, udta is offered two
    // children without the flag and three with it.
    if (depth_ == 32 && (m.alpha_mode == 1 || m.alpha_mode == 2)) {
        try {
            udta_->add_child(std::make_unique<TulvoAlphaUDTA_Writer>(m));
        } catch (const std::exception&) {
        }
    }
}

// Throws while declared sound tracks are still to be added, because the movie header and the
// timecode id already count them.
void Moov_Video_Writer::check_audio_complete() const
{
    if (audio_tracks_added_ != declared_audio_tracks_)
        throw std::runtime_error("Not enough audio track created");
}

// Sums the children without moov's own header. It has to cover the same parts under the same
// conditions as write(), or the size in the header would not match the bytes after it.
uint64_t Moov_Video_Writer::content_size() const
{
    check_audio_complete();
    uint64_t total = mvhd_->size() + video_trak_->size();
    for (const auto& t : audio_traks_)
        total += t->size();
    if (tc_trak_)
        total += tc_trak_->size();
    // An empty udta is left out here and in write() alike.
    if (!udta_->empty())
        total += udta_->size();
    return total;
}

// Writes the atom into `dst`, which must have room for the header and content_size() bytes, and
// returns the position after the last byte.
uint64_t Moov_Video_Writer::write(uint8_t* dst) const
{
    // content_size() is evaluated before the header is written, so a missing sound track throws
    // while `dst` is still untouched.
    uint64_t at = write_atom_header(dst, type_, content_size());
    at += mvhd_->write(dst + at);
    at += video_trak_->write(dst + at);
    for (const auto& t : audio_traks_)
        at += t->write(dst + at);
    // The timecode track was built first but is written after the sound, which keeps the tracks in
    // the order of their ids.
    if (tc_trak_)
        at += tc_trak_->write(dst + at);
    if (!udta_->empty())
        at += udta_->write(dst + at);
    return at;
}
