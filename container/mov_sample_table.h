#pragma once
// Sample table atoms ("stbl" and its children) of the video, audio and
// timecode tracks. Every video sample is a chunk of its own; audio is cut into
// chunks of one second; the timecode track has one 4-byte sample.

#include <cstdint>
#include <string_view>
#include <vector>

#include "container/atom_writer.h"
#include "container/mov_sample_description.h"

// Time-to-sample of a video track (kind 0: one entry of frames x rate
// denominator) or a timecode track (kind 1: one sample lasting the movie).
class STTS_Writer : public Atom_Writer {
public:
    STTS_Writer(uint32_t frames, const MovRate& rate, int32_t kind);
};

class STTS_Audio_Writer : public Atom_Writer {
public:
    explicit STTS_Audio_Writer(uint32_t sample_frames);
};

// One dependency byte 0x28 per video frame: every frame stands alone.
class SDTP_Writer : public Atom_Writer {
public:
    explicit SDTP_Writer(uint32_t frames);
};

// One sample per chunk.
class STSC_Writer : public Atom_Writer {
public:
    STSC_Writer();
};

// Chunks of one second of audio, the last holding the remainder.
class STSC_Audio_Writer : public Atom_Writer {
public:
    STSC_Audio_Writer(uint32_t sample_frames, uint32_t sample_rate);
};

class STSZ_Writer : public Atom_Writer {
public:
    explicit STSZ_Writer(const std::vector<uint32_t>& sizes);
};

// Constant size of one sample frame (all channels).
class STSZ_Audio_Writer : public Atom_Writer {
public:
    STSZ_Audio_Writer(uint16_t bits_per_sample, uint16_t channels, uint32_t sample_frames);
};

// "stco", or "co64" when the last offset reaches 4294967295.
class CO_Writer : public Atom_Writer {
public:
    explicit CO_Writer(const std::vector<uint64_t>& offsets);
};

class STBL_Video_Writer : public Atom_Container_Writer {
public:
    // Appends the "pasp" atom (display width, width) to `extra_atoms`.
    STBL_Video_Writer(uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                      uint32_t frames, const MovRate& rate, const std::vector<uint64_t>& sample_offsets,
                      const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                      std::vector<Atom_Writer>& extra_atoms);
};

class STBL_Audio_Writer : public Atom_Container_Writer {
public:
    STBL_Audio_Writer(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames,
                      uint16_t channels, const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                      uint32_t channel_layout_code);
};

class STBL_TC_Writer : public Atom_Container_Writer {
public:
    STBL_TC_Writer(uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset, uint8_t drop_frame);
};
