#pragma once
// Building blocks of the movie reader shared by its video and audio halves.
// Offsets named "in the moov" index the moov buffer read at open.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "container/mov_reader.h"
#include "media/byte_cursor.h"

struct MovAtomHeader {
    uint32_t type = 0;        // the 4 bytes, first one in the high byte
    uint64_t total_size = 0;  // header included
    uint64_t data_offset = 0; // in the file, or in the moov buffer
    uint64_t data_size = 0;
};

// Positions of one trak's atoms in the moov buffer; 0/0 when not found.
struct MovAtomRange {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool found() const { return offset != 0 || size != 0; }
};

struct MovTrakAtoms {
    uint32_t handler_type = 0;
    uint8_t chunk_offset_entry_size = 0; // 4 for stco, 8 for co64
    MovAtomRange mdhd, tkhd, stts, stsd, stsz, stsc, stco;
    MovAtomRange ctts; // the composition offsets, when the track has them
    MovAtomRange elst; // the edit list, when the track has one
};


// A view of the moov buffer.
struct MovBuffer {
    const uint8_t* data;
    uint64_t size;

    // A cursor over [offset, offset + length); empty and overrun when that
    // range is not inside the buffer.
    ByteCursor cursor(uint64_t offset, uint64_t length) const
    {
        return ByteCursor(data, size).window(offset, length);
    }
    ByteCursor cursor(const MovAtomRange& r) const { return cursor(r.offset, r.size); }
};

// Where a track's edit list puts its media: after `delay` ticks of the
// movie's time scale without media (leading empty edits), from `skip` ticks
// of the track's own time scale into it.
struct MovEdit {
    uint64_t delay = 0;
    uint64_t skip = 0;
};
MovEdit mov_read_edit(const MovBuffer& moov, const MovAtomRange& elst);

constexpr uint32_t mov_tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Header of the atom at the current file position; `remaining` bytes of the
// enclosing range start there. Prints the reason and returns false on failure.
bool mov_read_atom_header(FILE* file, uint64_t remaining, MovAtomHeader* out);

// Header of the atom at `pos` in the moov buffer with `remaining` bytes of the
// enclosing range from there; data_offset is a buffer index.
bool mov_parse_atom_header(const MovBuffer& moov, uint64_t pos, uint64_t remaining, MovAtomHeader* out);

// Table readers; each throws std::runtime_error with its own texts.
std::vector<uint64_t> mov_read_chunk_offsets(const MovBuffer& moov, const MovAtomRange& stco, uint8_t entry_size);

struct MovSampleSizes {
    uint32_t constant_size = 0;
    uint32_t count = 0;
    std::vector<uint32_t> sizes; // empty with a constant size
};
MovSampleSizes mov_read_sample_sizes(const MovBuffer& moov, const MovAtomRange& stsz);

std::vector<uint32_t> mov_read_samples_per_chunk(const MovBuffer& moov, const MovAtomRange& stsc,
                                                 uint32_t chunk_count);

// The audio trak of a walk; appends one track to the reader and never throws
// for a parse failure of the track.
void mov_reader_add_audio_trak(MovReader* reader, const MovBuffer& moov, const MovTrakAtoms& atoms);

// The first sample description entry of the video trak: codec, coded size,
// depth and the extension atoms after them (pixel aspect, fields, colour,
// the Avid atoms of DnxHD and DnxHR). Throws when the entry is too short.
void mov_reader_parse_video_description(MovReader* reader, const ByteCursor& entry);

// The first entry of a sample description atom; throws std::runtime_error
// with `text` when the atom cannot hold its header or the entry.
ByteCursor mov_first_sample_description(const MovBuffer& moov, const MovAtomRange& stsd, const char* text);

// Throws the error of a sample table that lists more samples (or audio
// sample frames) than the file has bytes, whatever chunks they share.
[[noreturn]] void mov_fail_sample_table_too_large(const char* track, uint64_t file_size);

// Time scale and duration of an mdhd, honouring its version. Returns false
// when the atom is too short; `needed` receives its minimum size.
bool mov_read_mdhd(const MovBuffer& moov, const MovAtomRange& mdhd, uint32_t* time_scale, uint64_t* duration,
                   uint64_t* needed);

// True when [offset, offset + length) lies inside a file of `file_size` bytes.
inline bool mov_range_in_file(uint64_t offset, uint64_t length, uint64_t file_size)
{
    return offset <= file_size && length <= file_size - offset;
}

// Positions of a trak's atoms; false (after printing why) when a child
// header fails.
bool mov_parse_trak(const MovBuffer& moov, const MovAtomHeader& trak, MovTrakAtoms* atoms);

// The maker's and other tools' user data under the moov's "udta".
void mov_reader_parse_user_data(MovReader* reader, const MovBuffer& moov, const MovAtomHeader& udta);

// A line on what the file's tables tell while it is opened: a warning, or a
// debug line while an open with kMovOpenQuiet runs on this thread.
void mov_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
