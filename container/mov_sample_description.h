#pragma once
// Sample description atoms of a movie's sample tables: the "stsd" atom, the
// video, PCM audio and timecode descriptions it carries, and the extension
// atoms that may follow the fixed fields of a video description.

#include <cstdint>
#include <string_view>
#include <vector>

#include "container/atom_writer.h"

// A frame rate as a fraction; the numerator is the time scale of the track.
struct MovRate {
    uint32_t num = 0;
    uint32_t den = 0;
};

// "stsd" with exactly one description, copied at construction.
class STSD_Writer : public Atom_Writer {
public:
    explicit STSD_Writer(const Atom_Writer& description);
};

// Video description named by `fourcc` (HAP variants, ProRes, 2vuy, v210,
// Photo JPEG, NotchLC, DXV3). `extra_atoms` are written complete after the
// fixed fields, in list order, then four zero bytes.
class SampleDescription_Video : public Atom_Writer {
public:
    SampleDescription_Video(uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                            const std::vector<Atom_Writer>& extra_atoms);
};

// Uncompressed PCM description: the version 1 form for one or two channels at
// up to 48000 Hz, otherwise the version 2 "lpcm" form with a channel layout.
class SampleDescription_Audio : public Atom_Writer {
public:
    SampleDescription_Audio(uint16_t bits_per_sample, uint32_t sample_rate, uint16_t channels,
                            uint8_t float_flag, uint32_t channel_layout_code);
};

// Timecode ("tmcd") description.
class SampleDescription_Timecode : public Atom_Writer {
public:
    SampleDescription_Timecode(const MovRate& rate, uint8_t drop_frame);
};

// Pixel aspect ratio: horizontal and vertical spacing.
class PASP_Writer : public Atom_Writer {
public:
    PASP_Writer(uint32_t h_spacing, uint32_t v_spacing);
};

// Field order: 0 progressive, 1 and 2 the two interlaced orders.
class FIEL_Writer : public Atom_Writer {
public:
    explicit FIEL_Writer(int32_t field_kind);
};

// Gamma in 16.16 fixed point.
class GAMA_Writer : public Atom_Writer {
public:
    GAMA_Writer(uint16_t integer_part, uint16_t fraction);
};

// "colr" of kind "nclc": 0 Rec. 709 (1, 1, 1), 1 Rec. 601 PAL (5, 1, 6).
class COLR_NCLC_Writer : public Atom_Writer {
public:
    explicit COLR_NCLC_Writer(int32_t colour_kind);
};
