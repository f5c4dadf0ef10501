/*
 * Builds the "stbl" atom of a video, audio or timecode track from its frame count, sizes and
 * offsets. Each STBL constructor refuses an empty track, then adds its children as slots, starting
 * with the sample description. The children describe the same samples independently, so the counts
 * and offsets passed in must agree: the time table uses the frame count, while the size and offset
 * tables use the lengths of their vectors.
 */
#include "container/mov_sample_table.h"

#include "platform/log.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

STTS_Writer::STTS_Writer(uint32_t frames, const MovRate& rate, int32_t kind)
    : Atom_Writer("stts")
{
    append_u32_be(0);
    // Both kinds need a single entry, a count followed by a duration in units of the track's time
    // scale. At 24000/1001, 100 frames are written as 100 and 1001.
    append_u32_be(1);
    if (kind == 0) {
        append_u32_be(frames);
        append_u32_be(rate.den);
    } else if (kind == 1) {
        // Multiplied in 64 bits because the field has 32: with a denominator of 1001, 4290676
        // frames still fit and one more throws.
        const uint64_t duration = uint64_t(rate.den) * frames;
        if (duration > 4294967295u)
            throw std::runtime_error("STTS TC duration overflow");
        append_u32_be(1);
        append_u32_be(static_cast<uint32_t>(duration));
    } else {
        platform::log_debug("Type track unknown STTS : %d\n", kind);
        throw std::runtime_error("Type trak unknown STTS");
    }
}

STTS_Audio_Writer::STTS_Audio_Writer(uint32_t sample_frames)
    : Atom_Writer("stts")
{
    append_u32_be(0);
    append_u32_be(1);
    append_u32_be(sample_frames);
    // Each sample frame lasts one unit, so the track's time scale has to be the sample rate.
    append_u32_be(1);
}

SDTP_Writer::SDTP_Writer(uint32_t frames)
    : Atom_Writer("sdtp")
{
    append_u32_be(0);
    // The atom carries no count of its own; a reader takes it from the sample size table, so
    // `frames` must equal the number of sizes.
    payload_.insert(payload_.end(), frames, 0x28);
}

STSC_Writer::STSC_Writer()
    : Atom_Writer("stsc")
{
    append_u32_be(0);
    // One entry holds for all chunks, since an entry applies until the next one begins: first
    // chunk 1, one sample per chunk, description 1.
    append_u32_be(1);
    append_u32_be(1);
    append_u32_be(1);
    append_u32_be(1);
}

STSC_Audio_Writer::STSC_Audio_Writer(uint32_t sample_frames, uint32_t sample_rate)
    : Atom_Writer("stsc")
{
    if (sample_rate == 0)
        throw std::runtime_error("STSC zero frequency");
    // At 48000 Hz, 120000 frames give q = 2 and r = 24000, so the entries are (1, 48000) and (3,
    // 24000). The chunk offsets passed to the track must follow the same cut, here three of them.
    const uint32_t q = sample_frames / sample_rate;
    const uint32_t r = sample_frames - q * sample_rate;
    append_u32_be(0);
    auto entry = [this](uint32_t first_chunk, uint32_t samples_per_chunk) {
        append_u32_be(first_chunk);
        append_u32_be(samples_per_chunk);
        append_u32_be(1);
    };
    if (r == 0) {
        append_u32_be(1);
        entry(1, sample_rate);
    } else if (q > 0) {
        // Needs q > 0: with less than one second both entries would start at chunk 1.
        append_u32_be(2);
        entry(1, sample_rate);
        entry(q + 1, r);
    } else {
        append_u32_be(1);
        entry(1, r);
    }
}

STSZ_Writer::STSZ_Writer(const std::vector<uint32_t>& sizes)
    : Atom_Writer("stsz")
{
    payload_.reserve(12 + 4 * sizes.size());
    append_u32_be(0);
    // A common size of 0 announces the per-sample table after the count.
    append_u32_be(0);
    append_u32_be(static_cast<uint32_t>(sizes.size()));
    for (uint32_t s : sizes)
        append_u32_be(s);
}

STSZ_Audio_Writer::STSZ_Audio_Writer(uint16_t bits_per_sample, uint16_t channels, uint32_t sample_frames)
    : Atom_Writer("stsz")
{
    append_u32_be(0);
    // A nonzero common size means no table follows; 24-bit stereo gives 6.
    append_u32_be(uint32_t(bits_per_sample / 8) * channels);
    append_u32_be(sample_frames);
}

// Only the last offset is examined, so the offsets must ascend. An empty list gives "stco" with a
// count of zero.
CO_Writer::CO_Writer(const std::vector<uint64_t>& offsets)
    : Atom_Writer(!offsets.empty() && offsets.back() >= 4294967295u ? "co64" : "stco")
{
    // Reads the choice back from the type given to the base class: the third character is '6' in
    // "co64" and 'c' in "stco".
    const bool wide = type_[2] == '6';
    payload_.reserve(8 + (wide ? 8 : 4) * offsets.size());
    append_u32_be(0);
    append_u32_be(static_cast<uint32_t>(offsets.size()));
    for (uint64_t o : offsets) {
        if (wide)
            append_u64_be(o);
        else
            append_u32_be(static_cast<uint32_t>(o));
    }
}

STBL_Video_Writer::STBL_Video_Writer(uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                                     uint32_t frames, const MovRate& rate,
                                     const std::vector<uint64_t>& sample_offsets,
                                     const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                                     std::vector<Atom_Writer>& extra_atoms)
    : Atom_Container_Writer("stbl")
{
    if (frames == 0) {
        platform::log_debug("STBL : Duration 0 invalid\n");
        throw std::runtime_error("STBL : Duration 0 for the file");
    }
    // Must precede the description, which copies the list. Pixels are stretched by display width
    // over width: 1920 over 1440 is 4:3. The caller's vector keeps the atom, so reusing it for
    // another track would write two. Storing it as a plain Atom_Writer loses nothing, as
    // PASP_Writer has no fields of its own.
    extra_atoms.push_back(PASP_Writer(display_width, width));
    add_slot(std::make_unique<STSD_Writer>(SampleDescription_Video(width, height, depth, fourcc, extra_atoms)));
    add_slot(std::make_unique<STTS_Writer>(frames, rate, 0));
    add_slot(std::make_unique<SDTP_Writer>(frames));
    add_slot(std::make_unique<STSC_Writer>());
    add_slot(std::make_unique<STSZ_Writer>(sample_sizes));
    add_slot(std::make_unique<CO_Writer>(sample_offsets));
}

STBL_Audio_Writer::STBL_Audio_Writer(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames,
                                     uint16_t channels, const std::vector<uint64_t>& chunk_offsets,
                                     uint8_t float_flag, uint32_t channel_layout_code)
    : Atom_Container_Writer("stbl")
{
    if (sample_frames == 0) {
        platform::log_debug("STBL : Nb samples 0 invalid\n");
        throw std::runtime_error("STBL : Duration 0 samples for the file");
    }
    // Built first, so an unsupported width, rate or channel count throws before the other tables
    // are made.
    add_slot(std::make_unique<STSD_Writer>(
        SampleDescription_Audio(bits_per_sample, sample_rate, channels, float_flag, channel_layout_code)));
    add_slot(std::make_unique<STTS_Audio_Writer>(sample_frames));
    add_slot(std::make_unique<STSC_Audio_Writer>(sample_frames, sample_rate));
    add_slot(std::make_unique<STSZ_Audio_Writer>(bits_per_sample, channels, sample_frames));
    add_slot(std::make_unique<CO_Writer>(chunk_offsets));
}

STBL_TC_Writer::STBL_TC_Writer(uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset, uint8_t drop_frame)
    : Atom_Container_Writer("stbl")
{
    if (frames == 0) {
        platform::log_debug("STBL TC : Duration 0 invalid\n");
        throw std::runtime_error("STBL TC : Duration 0 for the file");
    }
    add_slot(std::make_unique<STSD_Writer>(SampleDescription_Timecode(rate, drop_frame)));
    add_slot(std::make_unique<STTS_Writer>(frames, rate, 1));
    add_slot(std::make_unique<STSC_Writer>());
    // The braces make a list with one element of value 4, not four elements.
    add_slot(std::make_unique<STSZ_Writer>(std::vector<uint32_t>{4}));
    add_slot(std::make_unique<CO_Writer>(std::vector<uint64_t>{tc_sample_offset}));
}
