#pragma once
// The movie's "moov" atom tree and the small "mdat" atom of the timecode
// sample. Every atom is created by its parent's constructor; after
// construction only audio tracks and user-data atoms are added.
//
// Track IDs: video 1, audio 2, 3, ... in the order added, the timecode track
// after the last declared audio track. Video and timecode durations are in
// units of the rate denominator with the numerator as time scale; audio media
// uses the sample rate as time scale.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "container/atom_writer.h"
#include "container/mov_metadata_atoms.h"
#include "container/mov_sample_description.h"
#include "container/mov_sample_table.h"

// Makes `rate` usable for `frames` frames (printing what it changed):
// 0 in either part gives 25/1, whole rates are reduced to n/1, and a rate
// whose denominator x frames overflows 32 bits is rounded to a denominator of
// 1000, 100, 10 or 1.
void fix_invalid_fps(MovRate& rate, uint32_t frames);

class MVHD_Writer : public Atom_Writer {
public:
    MVHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t last_track_id);
};

class TKHD_Writer : public Atom_Writer {
public:
    TKHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id, uint16_t width,
                uint16_t height, uint8_t audio_flag);
};

class TKHD_Audio_Writer : public TKHD_Writer {
public:
    using TKHD_Writer::TKHD_Writer;
};

class TKHD_TC_Writer : public TKHD_Writer {
public:
    using TKHD_Writer::TKHD_Writer;
};

class CLEF_Writer : public Atom_Writer {
public:
    CLEF_Writer(uint16_t width, uint16_t height);
};

class PROF_Writer : public Atom_Writer {
public:
    PROF_Writer(uint16_t width, uint16_t height);
};

class ENOF_Writer : public Atom_Writer {
public:
    ENOF_Writer(uint16_t width, uint16_t height);
};

// Track aperture: clean (display width), production (display width) and
// encoded (coded size) dimensions.
class TAPT_Writer : public Atom_Container_Writer {
public:
    TAPT_Writer(uint16_t display_width, uint16_t width, uint16_t height);
};

class LOAD_Writer : public Atom_Writer {
public:
    LOAD_Writer();
};

// Edit list of one edit spanning the movie.
class EDTS_Writer : public Atom_Writer {
public:
    EDTS_Writer(uint32_t frames, const MovRate& rate);
};

class TREF_TC_Entry_Writer : public Atom_Writer {
public:
    explicit TREF_TC_Entry_Writer(uint32_t track_id);
};

// Reference to the timecode track.
class TREF_Writer : public Atom_Container_Writer {
public:
    explicit TREF_Writer(int32_t track_id);
};

class MDHD_Writer : public Atom_Writer {
public:
    MDHD_Writer(uint32_t time, uint32_t frames, const MovRate& rate);
};

class MDHD_Audio_Writer : public Atom_Writer {
public:
    MDHD_Audio_Writer(uint32_t time, uint32_t sample_frames, uint32_t sample_rate);
};

class HDLR_Video_Writer : public Atom_Writer {
public:
    HDLR_Video_Writer();
};

class HDLR_Audio_Writer : public Atom_Writer {
public:
    HDLR_Audio_Writer();
};

class HDLR_TC_Writer : public Atom_Writer {
public:
    HDLR_TC_Writer();
};

// Data handler of every media information atom.
class HDLR_Media_Writer : public Atom_Writer {
public:
    HDLR_Media_Writer();
};

class VMHD_Writer : public Atom_Writer {
public:
    VMHD_Writer();
};

class SMHD_Writer : public Atom_Writer {
public:
    SMHD_Writer();
};

class GMHD_Writer : public Atom_Writer {
public:
    GMHD_Writer();
};

// Data reference: one alias entry, the data is in this file.
class DINF_Writer : public Atom_Writer {
public:
    DINF_Writer();
};

class MINF_Video_Writer : public Atom_Container_Writer {
public:
    MINF_Video_Writer(uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc, uint32_t frames,
                      const MovRate& rate, const std::vector<uint64_t>& sample_offsets,
                      const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                      std::vector<Atom_Writer>& extra_atoms);
};

class MINF_Audio_Writer : public Atom_Container_Writer {
public:
    MINF_Audio_Writer(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames, uint16_t channels,
                      const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                      uint32_t channel_layout_code);
};

class MINF_TC_Writer : public Atom_Container_Writer {
public:
    MINF_TC_Writer(uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset, uint8_t drop_frame);
};

class MDIA_Video_Writer : public Atom_Container_Writer {
public:
    MDIA_Video_Writer(uint32_t time, uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                      uint32_t frames, const MovRate& rate, const std::vector<uint64_t>& sample_offsets,
                      const std::vector<uint32_t>& sample_sizes, uint16_t display_width,
                      std::vector<Atom_Writer>& extra_atoms);
};

class MDIA_Audio_Writer : public Atom_Container_Writer {
public:
    MDIA_Audio_Writer(uint32_t time, uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames,
                      uint16_t channels, const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                      uint32_t channel_layout_code);
};

class MDIA_TC_Writer : public Atom_Container_Writer {
public:
    MDIA_TC_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint64_t tc_sample_offset,
                   uint8_t drop_frame);
};

class TRAK_Video_Writer : public Atom_Container_Writer {
public:
    TRAK_Video_Writer(uint32_t time, uint16_t width, uint16_t height, uint8_t depth, std::string_view fourcc,
                      uint32_t frames, const MovRate& rate, const std::vector<uint64_t>& sample_offsets,
                      const std::vector<uint32_t>& sample_sizes, float pixel_aspect_ratio, int32_t tc_track_id,
                      std::vector<Atom_Writer>& extra_atoms);
};

class TRAK_Audio_Writer : public Atom_Container_Writer {
public:
    TRAK_Audio_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id, int32_t tc_track_id,
                      uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames, uint16_t channels,
                      const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                      uint32_t channel_layout_code);
};

class TRAK_TC_Writer : public Atom_Container_Writer {
public:
    TRAK_TC_Writer(uint32_t time, uint32_t frames, const MovRate& rate, uint32_t track_id,
                   uint64_t tc_sample_offset, uint8_t drop_frame);
};

// The 12-byte "mdat" holding the timecode sample: the start frame as u32.
class MDAT_TC_Writer : public Atom_Writer {
public:
    explicit MDAT_TC_Writer(uint32_t tc_start_frame);
};

class Moov_Video_Writer : public Atom_Writer {
public:
    // Builds the whole tree except the audio tracks and the user data.
    // `extra_atoms` receives the "pasp" atom at its end.
    Moov_Video_Writer(uint32_t rate_num, uint32_t rate_den, uint32_t creation_time, uint16_t width, uint16_t height,
                      uint8_t depth, std::string_view fourcc, uint32_t frames,
                      const std::vector<uint64_t>& sample_offsets, const std::vector<uint32_t>& sample_sizes,
                      float pixel_aspect_ratio, uint8_t timecode_flag, uint32_t tc_start_frame, uint8_t drop_frame,
                      uint64_t tc_sample_offset, uint32_t declared_audio_tracks,
                      std::vector<Atom_Writer>& extra_atoms);

    // Adds the next declared audio track; its edit spans the video duration.
    void add_audio_track(uint16_t bits_per_sample, uint32_t sample_rate, uint32_t sample_frames, uint16_t channels,
                         const std::vector<uint64_t>& chunk_offsets, uint8_t float_flag,
                         uint32_t channel_layout_code);

    // Adds the maker atoms the metadata calls for. Never throws: invalid
    // metadata leaves the user data empty.
    void add_udta_metadata(const TulvoMetadata& metadata, uint8_t alfa_flag);

    uint64_t content_size() const override;
    uint64_t write(uint8_t* dst) const override;

    const MovRate& rate() const { return rate_; }
    int32_t tc_track_id() const { return tc_track_id_; }
    uint32_t last_track_id() const { return last_track_id_; }
    const UDTA_Writer& udta() const { return *udta_; }

private:
    void check_audio_complete() const;

    MovRate rate_;
    uint32_t time_;
    uint16_t width_;
    uint16_t height_;
    uint8_t depth_;
    uint32_t frames_;
    uint32_t last_track_id_;
    uint32_t declared_audio_tracks_;
    uint32_t audio_tracks_added_ = 0;
    int32_t tc_track_id_ = -1;

    std::unique_ptr<MVHD_Writer> mvhd_;
    std::unique_ptr<TRAK_Video_Writer> video_trak_;
    std::vector<std::unique_ptr<TRAK_Audio_Writer>> audio_traks_;
    std::unique_ptr<TRAK_TC_Writer> tc_trak_;
    std::unique_ptr<UDTA_Writer> udta_;
};
