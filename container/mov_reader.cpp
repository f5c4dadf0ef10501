/*
 * Opens a QuickTime movie and turns its structure into what a player needs: size, rate, frame
 * count, a byte offset and size for each shown frame, audio tracks, timecode and alpha metadata.
 * Root atoms are walked in the file until the "moov", which is loaded whole; from there parsing
 * works on byte ranges inside that buffer. For each trak the table ranges are collected first, and
 * the handler type then decides who decodes them. The video path fixes rate and frame count before
 * it builds the index, because the index may map samples onto that rate. Results gather in one
 * MovReader; a failed open throws and leaves the file handle there, so mov_reader_close is still
 * due.
 */
#include "container/mov_reader.h"

#include "container/file_io.h"
#include "container/frame_grid.h"
#include "container/mov_reader_internal.h"
#include "container/mov_sample_times.h"
#include "container/src_media_info.h"
#include "media/hap_codec_table.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Set while a reading opened with kMovOpenQuiet parses its file.
thread_local bool t_quiet_notes = false;

// Makes this thread's notes debug lines while it lives, when `quiet`.
class QuietNotes {
public:
    // The previous value is kept so that nested scopes unwind in order. Inside a quiet scope a new
    // one with `quiet` false stays quiet, since the flag is only ever or-ed in.
    explicit QuietNotes(bool quiet)
        : kept_(t_quiet_notes)
    {
        t_quiet_notes = t_quiet_notes || quiet;
    }
    // Puts back the kept value and not plain false, which would end the quiet of an enclosing
    // scope too early.
    ~QuietNotes() { t_quiet_notes = kept_; }
    QuietNotes(const QuietNotes&) = delete;
    QuietNotes& operator=(const QuietNotes&) = delete;

private:
    bool kept_;
};

// Output frames a variable-rate movie may be mapped onto: the index of a
// longer mapping would take more memory than any real movie needs.
constexpr uint32_t kMaxConformFrames = 1u << 24;

// Marked noreturn so that callers may end a branch with it where a value would otherwise have to
// be returned.
[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

// Restores the file position when leaving a scope.
class PositionGuard {
public:
    // Takes the position at construction, so it must be declared before the first seek or read it
    // is meant to undo.
    explicit PositionGuard(FILE* file) : file_(file), pos_(ftello(file)) {}
    ~PositionGuard()
    {
        // ftello gives -1 when it fails; there is then no position to go back to and the file is
        // left where it is.
        if (pos_ >= 0)
            fseeko(file_, pos_, SEEK_SET);
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    FILE* file_;
    off_t pos_;
};

// Walks the children of [begin, begin + size) in the moov buffer. Every
// level reads at least one header. Returns false when a header fails.
template <class Visit>
bool walk_children(const MovBuffer& moov, uint64_t begin, uint64_t size, Visit visit)
{
    // `visit` returns false to stop the walk, and the walk then returns false too, just as for a
    // bad header. Callers that need to tell the two apart keep their own `inner_failed` flag.
    uint64_t pos = begin;
    uint64_t left = size;
    // The test comes last, so an empty container fails on its first header instead of passing as a
    // container without children.
    do {
        MovAtomHeader h;
        if (!mov_parse_atom_header(moov, pos, left, &h))
            return false;
        if (!visit(h))
            return false;
        // mov_parse_atom_header gives a total size of at least 8 and at most `left`, so the walk
        // moves forward on each round and `left` can't wrap below zero. A tail under 8 bytes is
        // ignored: children of 60 and 36 bytes in a 100-byte container leave 4, and the walk ends
        // well.
        pos += h.total_size;
        left -= h.total_size;
    } while (left >= 8);
    return true;
}

// The payload alone, without the 8 or 16 header bytes, counted from the start of the moov buffer.
MovAtomRange range_of(const MovAtomHeader& h)
{
    return MovAtomRange{h.data_offset, h.data_size};
}

// Only notes where each table lies; the contents are decoded later, when the handler type is known
// and the whole set is seen to be there. Where an atom occurs twice, the last one wins.
bool parse_stbl(const MovBuffer& moov, const MovAtomHeader& stbl, MovTrakAtoms* t)
{
    const bool ok = walk_children(moov, stbl.data_offset, stbl.data_size, [&](const MovAtomHeader& h) {
        switch (h.type) {
        case mov_tag("stts"): t->stts = range_of(h); break;
        case mov_tag("ctts"): t->ctts = range_of(h); break;
        case mov_tag("stsd"): t->stsd = range_of(h); break;
        case mov_tag("stsz"): t->stsz = range_of(h); break;
        case mov_tag("stsc"): t->stsc = range_of(h); break;
        // Both kinds of chunk offset table share one range, and the entry size set with it tells
        // the decoder how wide the entries are. The two must be set together.
        case mov_tag("stco"): t->stco = range_of(h); t->chunk_offset_entry_size = 4; break;
        case mov_tag("co64"): t->stco = range_of(h); t->chunk_offset_entry_size = 8; break;
        default: break;
        }
        return true;
    });
    if (!ok)
        platform::log_error("Fail to parse Stbl childs\n");
    return ok;
}

// `inner_failed` marks a failure that parse_stbl has already logged, so that one broken atom gives
// one message from the innermost level and not one per level on the way out.
bool parse_minf(const MovBuffer& moov, const MovAtomHeader& minf, MovTrakAtoms* t)
{
    bool inner_failed = false;
    const bool ok = walk_children(moov, minf.data_offset, minf.data_size, [&](const MovAtomHeader& h) {
        if (h.type == mov_tag("stbl") && !parse_stbl(moov, h, t)) {
            inner_failed = true;
            return false;
        }
        return true;
    });
    if (!ok && !inner_failed)
        platform::log_error("Fail to parse Minf childs\n");
    return ok;
}

bool parse_mdia(const MovBuffer& moov, const MovAtomHeader& mdia, MovTrakAtoms* t)
{
    bool inner_failed = false;
    const bool ok = walk_children(moov, mdia.data_offset, mdia.data_size, [&](const MovAtomHeader& h) {
        switch (h.type) {
        case mov_tag("mdhd"): t->mdhd = range_of(h); break;
        // The handler type read here decides in handle_trak whether the trak is taken as video,
        // audio or timecode. An atom too short to hold it fails the whole trak.
        case mov_tag("hdlr"): {
            ByteCursor d = moov.cursor(range_of(h));
            d.skip(8); // version, flags, component type
            t->handler_type = d.be32();
            if (d.overrun()) {
                platform::log_debug("Invalid MDIA HDLR size\n");
                inner_failed = true;
                return false;
            }
            break;
        }
        case mov_tag("minf"):
            if (!parse_minf(moov, h, t)) {
                inner_failed = true;
                return false;
            }
            break;
        default: break;
        }
        return true;
    });
    if (!ok && !inner_failed)
        platform::log_error("Fail to parse Mdia childs\n");
    return ok;
}

} // namespace

// Fills `t` with the ranges of the trak's atoms and its handler type. On false the ranges found so
// far remain in `t`, but handle_trak drops the trak. Atoms that are absent keep a range that is
// not found, which is for the caller to check.
bool mov_parse_trak(const MovBuffer& moov, const MovAtomHeader& trak, MovTrakAtoms* t)
{
    bool inner_failed = false;
    const bool ok = walk_children(moov, trak.data_offset, trak.data_size, [&](const MovAtomHeader& h) {
        switch (h.type) {
        case mov_tag("tkhd"): t->tkhd = range_of(h); break;
        case mov_tag("edts"):
            // The result is ignored on purpose of the flow: a damaged edit list leaves `elst`
            // unset or as found, and the trak is still read.
            walk_children(moov, h.data_offset, h.data_size, [&](const MovAtomHeader& e) {
                if (e.type == mov_tag("elst"))
                    t->elst = range_of(e);
                return true;
            });
            break;
        case mov_tag("mdia"):
            if (!parse_mdia(moov, h, t)) {
                inner_failed = true;
                return false;
            }
            break;
        default: break;
        }
        return true;
    });
    if (!ok && !inner_failed)
        platform::log_error("Fail to parse trak childs\n");
    return ok;
}

// Reads a header at the current file position, where `remaining` is the number of bytes from there
// to the end of the enclosing range. On success the position is just behind the header. Read
// errors, which the file helpers throw, become a false return here.
bool mov_read_atom_header(FILE* file, uint64_t remaining, MovAtomHeader* out)
{
    if (remaining < 8) {
        platform::log_debug("Not enough data for atom parse : %llu\n", (unsigned long long)remaining);
        return false;
    }
    uint64_t size = 0;
    uint64_t header = 8;
    try {
        size = file_read_u32_be(file);
        out->type = file_read_u32_be(file);
        if (size == 1) {
            if (remaining < 16) {
                platform::log_debug("Not enough data for extended parse atom : %llu\n", (unsigned long long)remaining);
                return false;
            }
            // A 32-bit size of 1 announces a 64-bit size after the type. The high half is read in
            // a statement of its own, because C++ doesn't fix the order in which the operands of
            // `|` are evaluated and two reads in one expression could swap the halves.
            const uint64_t hi = file_read_u32_be(file);
            size = (hi << 32) | file_read_u32_be(file);
            header = 16;
        }
    } catch (const std::exception& e) {
        platform::log_error("Error reading header size : %s\n", e.what());
        return false;
    }
    if (header == 16) {
        // A 64-bit size of 0 is refused and not taken as "up to the end", which only the 32-bit
        // form means below. A movie whose 64-bit mdat size was left at 0 by an unfinished write is
        // therefore turned down here.
        if (size <= 16) {
            platform::log_debug("Invalid 64bits size : %llu\n", (unsigned long long)size);
            return false;
        }
    } else if (size == 0) {
        // A 32-bit size of 0 stands for an atom that runs to the end of its range, so nothing can
        // follow it.
        size = remaining;
    } else if (size < 8) {
        platform::log_debug("Invalid size atom : %llu\n", (unsigned long long)size);
        return false;
    }
    // Keeps each atom inside its range. The root walk in mov_reader_open relies on it when it adds
    // the total size to its position.
    if (size > remaining) {
        platform::log_debug("Invalid data size and header\n");
        return false;
    }
    try {
        // The position after the header is the start of the data for both header lengths, so it
        // needs no sum.
        out->data_offset = file_tell(file);
    } catch (const std::exception& e) {
        platform::log_error("Error reading offset : %s\n", e.what());
        return false;
    }
    out->total_size = size;
    out->data_size = size - header;
    return true;
}

// The counterpart of mov_read_atom_header for the moov buffer: `pos` and the resulting data offset
// count from the start of that buffer, not of the file. `out` is written only on success.
bool mov_parse_atom_header(const MovBuffer& moov, uint64_t pos, uint64_t remaining, MovAtomHeader* out)
{
    ByteCursor c = moov.cursor(pos, remaining);
    uint64_t size = c.be32();
    const uint32_t type = c.be32();
    // The cursor notes a read past its end instead of throwing, so both fields are read first and
    // checked once.
    if (c.overrun()) {
        platform::log_debug("Invalid size for atom parse\n");
        return false;
    }
    // A zero type is taken as padding or a terminator, not as an atom. It returns false without a
    // message, which ends the walk that asked.
    if (type == 0)
        return false;
    uint64_t header = 8;
    if (size == 0) {
        size = remaining;
    } else if (size == 1) {
        size = c.be64();
        if (c.overrun()) {
            platform::log_debug("Not enough data for extended parse atom : %llu\n", (unsigned long long)remaining);
            return false;
        }
        header = 16;
        // Here a 64-bit atom of exactly 16 bytes, with no data, is accepted, while the file
        // version of this function refuses it.
        if (size < 16) {
            platform::log_debug("Invalid 64bits size : %llu\n", (unsigned long long)size);
            return false;
        }
        if (size > remaining) {
            platform::log_debug("Invalid data size and header\n");
            return false;
        }
    } else if (size < 8) {
        platform::log_debug("Invalid size atom : %llu\n", (unsigned long long)size);
        return false;
    } else if (size > remaining) {
        platform::log_error("Err : Atom classic Invalid data size and header : Data len : %llu ; Max size : %llu\n",
                    (unsigned long long)size, (unsigned long long)remaining);
        return false;
    }
    out->type = type;
    out->total_size = size;
    // The header length differs by form: an atom at 100 with a 64-bit size has its data at 116,
    // one with a 32-bit size at 108.
    out->data_offset = pos + header;
    out->data_size = size - header;
    return true;
}

// Returns the file offsets of the chunks, widened to 64 bits for either table kind. The result has
// at least one entry, which parse_timecode_trak relies on when it takes the first without a check.
std::vector<uint64_t> mov_read_chunk_offsets(const MovBuffer& moov, const MovAtomRange& stco, uint8_t entry_size)
{
    ByteCursor c = moov.cursor(stco);
    c.skip(4); // version, flags
    const uint32_t count = c.be32();
    if (c.overrun())
        fail("Stco atom size invalid");
    if (count == 0)
        fail("Stco atom entries 0");
    if (entry_size != 4 && entry_size != 8)
        fail("Chunk Offset table, size offset invalid");
    // The count is held against the bytes really there before anything is allocated, so a wild
    // count can't ask for gigabytes. The product is made in 64 bits: 536870912 entries of 8 bytes
    // would wrap to 0 in 32 bits and pass.
    if (uint64_t(count) * entry_size > c.left())
        fail("Stco atom invalid size entries");
    std::vector<uint64_t> out;
    try {
        out.resize(count);
    } catch (const std::bad_alloc&) {
        fail("Memory error offset table");
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = entry_size == 4 ? c.be32() : c.be64();
    return out;
}

// Gives either one size for all samples or a table with one size each. With a constant size
// `sizes` stays empty, so callers must test `constant_size` before they index it.
MovSampleSizes mov_read_sample_sizes(const MovBuffer& moov, const MovAtomRange& stsz)
{
    ByteCursor c = moov.cursor(stsz);
    c.skip(4); // version, flags
    MovSampleSizes s;
    s.constant_size = c.be32();
    s.count = c.be32();
    if (c.overrun())
        fail("Stsz atom taille invalid");
    if (s.count == 0)
        fail("Stsz atom entries 0");
    if (s.constant_size != 0)
        return s;
    // Checked before the allocation, and only for the table form, as the constant form has no
    // entries to hold.
    if (uint64_t(s.count) * 4 > c.left())
        fail("Stsz atom invalid size entries");
    try {
        s.sizes.resize(s.count);
    } catch (const std::bad_alloc&) {
        fail("Not enough memory stsz table");
    }
    for (uint32_t i = 0; i < s.count; ++i)
        s.sizes[i] = c.be32();
    return s;
}

// Expands the run-length table into one sample count per chunk. With 5 chunks and the entries
// (first 1, 10 samples) and (first 4, 5 samples), chunks 0 to 2 get 10 and chunks 3 and 4 get 5.
// Every chunk must be filled, or the call fails.
std::vector<uint32_t> mov_read_samples_per_chunk(const MovBuffer& moov, const MovAtomRange& stsc,
                                                 uint32_t chunk_count)
{
    ByteCursor table = moov.cursor(stsc);
    table.skip(4); // version, flags
    const uint32_t entries = table.be32();
    if (table.overrun())
        fail("Stsc atom size innvalid");
    if (entries == 0)
        fail("Stsc atom entries 0");
    if (uint64_t(entries) * 12 > table.left())
        fail("Stsc atom invalid size entries");
    std::vector<uint32_t> out;
    try {
        out.assign(chunk_count, 0);
    } catch (const std::bad_alloc&) {
        fail("Not enough memory for stsc table");
    }
    uint64_t filled = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t first = table.be32();
        const uint32_t per_chunk = table.be32();
        table.skip(4); // sample description
        if (first == 0)
            fail("Invalid First chunk index (zero)");
        // An entry holds until the chunk before the next entry's first one, and the last entry
        // until the end of the chunk list. File numbers start at 1, so the next entry's first
        // chunk less 1 is the 0-based end.
        uint64_t end = chunk_count; // one past the last chunk, 0-based
        if (e + 1 < entries) {
            // Reads through a copy of the cursor, so `table` itself stays in front of the next
            // entry for the coming round.
            const uint32_t next = ByteCursor(table).be32(); // the next entry's first chunk
            if (next == 0)
                fail("Invalid Next First chunk index (zero)");
            end = uint64_t(next) - 1;
        }
        for (uint64_t c = uint64_t(first) - 1; c < end; ++c) {
            // An entry may name chunks the offset table doesn't have; this stops the write before
            // it leaves the vector.
            if (c >= chunk_count)
                fail("Outside array index");
            out[c] = per_chunk;
            ++filled;
        }
    }
    // Catches a table that leaves chunks without a count. A single entry that starts at chunk 2 of
    // 5 fills only 4.
    if (filled != chunk_count)
        fail("Stsc error");
    return out;
}

// Returns a cursor over the first description entry, which begins at the entry's own size field;
// callers must step over that field and the format themselves. `text` is the error thrown when the
// entry doesn't fit, so each track type names itself.
ByteCursor mov_first_sample_description(const MovBuffer& moov, const MovAtomRange& stsd, const char* text)
{
    ByteCursor c = moov.cursor(stsd);
    c.skip(8); // version, flags, entry count
    // The size is peeked through a copy, so the entry cut out next still contains it. With fewer
    // than 4 bytes left the size counts as 0.
    const uint32_t entry_size = c.has(4) ? ByteCursor(c).be32() : 0;
    ByteCursor entry = c.sub(entry_size);
    if (c.overrun())
        fail(text);
    return entry;
}

void mov_fail_sample_table_too_large(const char* track, uint64_t file_size)
{
    std::ostringstream s;
    s << "Invalid " << track << " sample table : more samples than a file of " << file_size << " bytes can hold";
    platform::log_debug("ERROR : %s\n", s.str().c_str());
    throw std::runtime_error(s.str());
}

// Reduces an edit list to a start delay and a number of media ticks to skip. A media time of -1 is
// an empty edit that only delays; the first other entry ends the search. The entries (500, -1) and
// (10000, 1024) give a delay of 500 and a skip of 1024. Delay counts in movie ticks, skip in the
// track's own ticks. No atom gives the default edit.
MovEdit mov_read_edit(const MovBuffer& moov, const MovAtomRange& elst)
{
    MovEdit edit;
    if (!elst.found())
        return edit;
    ByteCursor c = moov.cursor(elst);
    const bool v1 = c.u8() == 1;
    c.skip(3); // flags
    const uint32_t count = c.be32();
    for (uint32_t i = 0; i < count && !c.overrun(); ++i) {
        const uint64_t duration = v1 ? c.be64() : c.be32();
        // The version 0 field is 32 bits wide and signed. Without the step through int32_t,
        // 0xFFFFFFFF would become 4294967295 and the empty edit would not be seen.
        const int64_t media_time = v1 ? int64_t(c.be64()) : int64_t(int32_t(c.be32()));
        c.skip(4); // rate
        // An entry cut off by the end of the atom is dropped, while the delays added before it are
        // kept.
        if (c.overrun())
            break;
        if (media_time == -1) {
            edit.delay += duration;
            continue;
        }
        if (media_time > 0)
            edit.skip = uint64_t(media_time);
        break;
    }
    return edit;
}

// `needed` is set even when the call returns false, so that the caller can name the size it
// missed. Time scale and duration are written only on success, and neither is checked for 0 here.
bool mov_read_mdhd(const MovBuffer& moov, const MovAtomRange& mdhd, uint32_t* time_scale, uint64_t* duration,
                   uint64_t* needed)
{
    ByteCursor c = moov.cursor(mdhd);
    const bool v1 = ByteCursor(c).u8() == 1;
    *needed = v1 ? 36 : 24;
    // The needed size covers the 4 bytes after the duration as well: 12 + 4 + 4 + 4 = 24 for
    // version 0, 20 + 4 + 8 + 4 = 36 for version 1.
    if (!c.has(*needed))
        return false;
    if (v1) {
        c.skip(20); // version, flags, creation and modification times
        *time_scale = c.be32();
        *duration = c.be64();
    } else {
        c.skip(12); // version, flags, creation and modification times
        *time_scale = c.be32();
        *duration = c.be32();
    }
    return true;
}

namespace {

// A run of `count` samples in a row that each last `duration` ticks of the track's time scale.
struct SttsEntry {
    uint32_t count;
    uint32_t duration;
};

// Prints the highest byte first, which is the order in which the characters of a tag are packed.
void print_fourcc_chars(uint32_t v)
{
    for (int i = 3; i >= 0; --i) {
        const char c = char(v >> (8 * i));
        platform::log_debug("%c", c);
    }
}

// The stts entries, clamped to the atom.
std::vector<SttsEntry> read_stts(const MovBuffer& moov, const MovAtomRange& stts)
{
    // 16 bytes are the 8 of the head and one entry of 8. With this check the clamp below can't
    // bring the count to 0, so the result has at least one entry and callers may read stts[0].
    if (stts.size < 16) {
        platform::log_debug("ERROR STTS : Size invalide ( < 16) ; found : %llu\n", (unsigned long long)stts.size);
        fail("Invalid Stts Atom in video trak");
    }
    ByteCursor c = moov.cursor(stts);
    c.skip(4); // version, flags
    uint32_t count = c.be32();
    if (count == 0)
        fail("Invalid STTS video trak (no entry)");
    // Entries that don't fit are given up with a warning instead of failing the file: a 40-byte
    // atom that claims 10 entries has 32 bytes left and is read as 4.
    const uint64_t fit = c.left() / 8;
    if (count > fit) {
        count = uint32_t(fit);
        mov_note("Warning : not enough space for STTS entries, clamp to %u\n", count);
    }
    std::vector<SttsEntry> out(count);
    for (SttsEntry& e : out) {
        e.count = c.be32();
        e.duration = c.be32();
    }
    return out;
}

// Start times, in time-scale ticks, of at most `limit` samples.
std::vector<uint64_t> read_stts_times(MovReader* r, const std::vector<SttsEntry>& stts, uint64_t limit)
{
    // Adds up the durations: the entries (3, 100) and (2, 50) give 0, 100, 200, 300, 350. An entry
    // with a zero count or duration adds no times at all and marks the reader's status, which
    // callers match by leaving zero durations out of their own counts.
    std::vector<uint64_t> times;
    uint64_t t = 0;
    for (const SttsEntry& e : stts) {
        if (e.count == 0 || e.duration == 0) {
            if (e.count == 0 && e.duration == 0)
                platform::log_debug("STTS Entry invalid : Invalid sample count and duration 0\n");
            else if (e.count == 0)
                platform::log_debug("STTS Entry invalid : Invalid sample count 0\n");
            else
                platform::log_debug("STTS Entry invalid : Invalid duration 0\n");
            r->status_flags |= kMovStatusInvalidDuration;
            continue;
        }
        // The count is a bare 32-bit number from the file, so `limit` is what bounds the memory
        // used here.
        for (uint32_t i = 0; i < e.count && times.size() < limit; ++i) {
            times.push_back(t);
            t += e.duration;
        }
    }
    return times;
}

// The first `want` bytes of the first frame; false (after printing
// `short_text`) when the frame is shorter than `min_size` bytes.
bool read_first_frame(MovReader* r, uint8_t* out, uint32_t want, uint32_t min_size, const char* short_text)
{
    // Needs the video index, so the codec checks can run only after build_video_index. `want` may
    // not exceed `min_size`, or the read could run on into the bytes behind the frame.
    if (r->frame_count == 0 || r->video_index.empty()) {
        platform::log_debug("Invalid duration for header check\n");
        return false;
    }
    const MovSampleRef& f = r->video_index[0];
    if (f.size < min_size) {
        platform::log_debug("%s", short_text);
        return false;
    }
    // Throws when the read fails; the callers catch it, as their checks only refine what the
    // sample description said.
    file_read_at(r->file, out, f.offset, want);
    return true;
}

// Looks into the first frame for an alpha channel when the description states depth 24 for one of
// the two 4444 formats. A value of 1 or 2 in the low four bits of byte 25 raises the depth to 32.
// A short frame or a read error leaves the depth as it was and doesn't fail the open.
void check_prores_frame(MovReader* r)
{
    if (r->depth != 24 || (r->fourcc != mov_tag("ap4h") && r->fourcc != mov_tag("ap4x")))
        return;
    PositionGuard keep(r->file);
    try {
        uint8_t b[26];
        if (!read_first_frame(r, b, 26, 27, "Fail to check prores (Invalid length)\n"))
            return;
        const uint8_t alpha = b[25] & 0x0F;
        if (alpha == 1 || alpha == 2)
            r->depth = 32;
    } catch (...) {
        platform::log_error("Fail to check prores frame\n");
    }
}

// The texture format inside the first frame decides the depth, 24 or 32, overriding the
// description. An unknown format is still stored in `sub_codec`, but the depth is left alone.
void check_dxv_frame(MovReader* r)
{
    if (r->fourcc != mov_tag("DXD3"))
        return;
    PositionGuard keep(r->file);
    try {
        uint8_t b[4];
        if (!read_first_frame(r, b, 4, 4, "Fail to check dxv (Invalid length)\n"))
            return;
        // Stored little-endian: the last character first.
        const uint32_t tex = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        // Bytes stored as "1TXD" come out equal to mov_tag("DXT1"), because the first stored byte
        // goes to the lowest place and tags hold their first character in the highest.
        r->sub_codec = tex;
        if (tex == mov_tag("DXT1") || tex == mov_tag("YCG6")) {
            r->depth = 24;
        } else if (tex == mov_tag("DXT5") || tex == mov_tag("YG10")) {
            r->depth = 32;
        } else {
            platform::log_debug("Unknown DXV Sub codec : %d\n", int(tex));
            print_fourcc_chars(tex);
            platform::log_debug("\n");
        }
    } catch (...) {
        platform::log_error("Fail to check dxv frame\n");
    }
}

// Derives `sub_codec` from the first frame's header: 4 to 6 for 4:2:2, 7 to 9 for 4:4:4, and 0 for
// RGB or an unknown bit depth. The frame must hold 640 bytes although only 45 are read. Alpha is
// logged and changes nothing.
void check_dnxhr_frame(MovReader* r)
{
    if (r->fourcc != mov_tag("AVdh"))
        return;
    PositionGuard keep(r->file);
    try {
        uint8_t b[45];
        if (!read_first_frame(r, b, 45, 640, "Fail to check DnxHR (Invalid length)\n"))
            return;
        if (b[7] & 1)
            platform::log_debug("DEV : DnxHR with alpha (Alpha unsupported\n");
        // The top three bits carry the bit depth code, of which 1 to 3 are known. A byte of 0x58
        // gives 2, so `sub_codec` becomes 5 for 4:2:2 or 8 for 4:4:4.
        const uint32_t bits = b[33] >> 5;
        if ((b[44] & 0x40) == 0) {
            if (bits >= 1 && bits <= 3) {
                r->sub_codec = 3 + bits;
            } else {
                mov_note("WARNING : unknown DnxHR 422 bitdepth : %u\n", bits);
                r->sub_codec = 0;
            }
        } else if ((b[44] & 1) == 0) {
            mov_note("Warning : DnxHR RGB (Unsupported)\n");
            r->sub_codec = 0;
        } else if (bits >= 1 && bits <= 3) {
            r->sub_codec = 6 + bits;
        } else {
            mov_note("WARNING : unknown DnxHR 444 bitdepth : %u\n", bits);
            r->sub_codec = 0;
        }
    } catch (...) {
        platform::log_error("Fail to check DnxHR frame\n");
    }
}

// The output frame a sample at `ticks` of the track's time scale shows from
// (container/frame_grid.h).
int64_t sample_slot(const MovReader* r, uint64_t ticks, uint32_t time_scale)
{
    // Uses the rate stored in the reader, so rate_num and rate_den must be final before any slot
    // is asked for. A later change of the rate would make the index disagree with the slots
    // already worked out.
    return frame_grid_slot(int64_t(ticks), SrcRational{1, time_scale}, SrcRational{r->rate_num, r->rate_den});
}

// Maps output frames at the constant rate onto the samples by the stream's
// clock: a sample is on screen from its slot until the next sample's, so
// output frame d shows the last sample whose slot is at or before d; a
// sample whose slot the next one takes too is left out.
void conform_index(MovReader* r, const std::vector<MovSampleRef>& samples, const std::vector<uint64_t>& times,
                   uint32_t time_scale)
{
    // `samples` must not be empty, since each output frame takes one of them. With slots 0, 1, 1,
    // 4 and 6 output frames, the index becomes samples 0, 2, 2, 2, 3, 3, and sample 1 is listed as
    // unshown.
    if (r->frame_count == 0)
        fail("Can't find enough frames");
    // A sample without a time can't be placed, and a time without a sample has nothing to show, so
    // only the pairs are used.
    const size_t usable = std::min(samples.size(), times.size());
    r->video_time_scale = time_scale;
    r->video_unshown.clear();
    for (size_t s = 0; s + 1 < usable; ++s) {
        const int64_t slot = sample_slot(r, times[s], time_scale);
        // Samples that would start at or after the last output frame are cut off by the frame
        // count, not by a neighbour, and so are not listed as unshown.
        if (slot >= int64_t(r->frame_count))
            break;
        if (sample_slot(r, times[s + 1], time_scale) <= slot)
            r->video_unshown.push_back(MovUnshownSample{int64_t(times[s]), slot});
    }
    r->video_index.resize(r->frame_count);
    size_t s = 0;
    for (uint32_t d = 0; d < r->frame_count; ++d) {
        // Neither index goes back, so the whole mapping is one pass over both lists. The loop
        // passes over all samples that share a slot, which leaves the last of them on screen.
        while (s + 1 < usable && sample_slot(r, times[s + 1], time_scale) <= int64_t(d))
            ++s;
        r->video_index[d] = samples[s];
    }
}

// Joins the chunk offsets, the sample sizes and the samples per chunk into one list of offset and
// size per sample. That list is either the index itself or, when samples are mapped onto a rate,
// the input of conform_index. `shown` replaces the times of the time-to-sample table when it isn't
// empty.
void build_video_index(MovReader* r, const MovBuffer& moov, const MovTrakAtoms& a,
                       const std::vector<SttsEntry>& stts, uint32_t time_scale,
                       const std::vector<uint64_t>& shown)
{
    const std::vector<uint64_t> offsets = mov_read_chunk_offsets(moov, a.stco, a.chunk_offset_entry_size);
    const MovSampleSizes sizes = mov_read_sample_sizes(moov, a.stsz);
    const std::vector<uint32_t> per_chunk = mov_read_samples_per_chunk(moov, a.stsc, uint32_t(offsets.size()));

    // Set earlier by variable_video_rate or stepped_times. Without it sample and output frame are
    // the same thing, and the frame count may be corrected to the samples found.
    const bool conform = r->samples_mapped != 0;
    // Samples mapped onto the rate are as many as the time-to-sample table
    // times, whether the output frames are more (a held sample) or fewer (a
    // faster stretch the cap leaves samples of out).
    uint64_t listed = r->frame_count;
    if (conform) {
        listed = 0;
        for (const SttsEntry& e : stts)
            listed += e.duration != 0 ? e.count : 0;
    }
    // The number of samples read never exceeds the size table, which keeps the look-up by `n`
    // below inside `sizes.sizes`.
    uint64_t capacity = sizes.count;
    if (capacity > listed) {
        mov_note("WARNING : Too much STSZ entry\n");
        capacity = listed;
    }
    if (!conform && capacity < r->frame_count) {
        mov_note("WARNING : Not enough STSZ entry\n");
        r->frame_count = uint32_t(capacity);
    }
    // Every complete sample is kept; the index ends before the first sample
    // that reaches past the end of the file, while the frame count stays
    // what the tables give: the frames after the cut are missing ones.
    std::vector<MovSampleRef> samples;
    bool truncated = false;
    uint64_t n = 0;
    for (size_t c = 0; c < offsets.size() && n < capacity && !truncated; ++c) {
        // Samples of a chunk lie back to back, so only the chunk has a stored offset: a chunk at
        // 1000 with sizes 300 and 200 gives samples at 1000 and 1300.
        uint64_t at = offsets[c];
        for (uint32_t j = 0; j < per_chunk[c] && n < capacity; ++j) {
            // Chunks may share bytes (a still repeated by pointing at one
            // frame), but never hold more samples than the file has bytes:
            // the counts are only numbers, the index costs real memory.
            if (n >= r->file_size)
                mov_fail_sample_table_too_large("video", r->file_size);
            const uint32_t size = sizes.constant_size != 0 ? sizes.constant_size : sizes.sizes[n];
            // A zero in the size table would give a frame without data, so the table is refused.
            if (sizes.constant_size == 0 && size == 0)
                fail("Stsz sample zero for frame");
            if (!mov_range_in_file(at, size, r->file_size)) {
                // With not even the first sample in the file there is nothing to show, so the open
                // fails. A later one only marks the file as incomplete and ends the list.
                if (n == 0)
                    fail("Invalid offset size");
                platform::log_debug("Video sample %llu past the end of the file (offset %llu, size %u, file size "
                                    "%llu)\n",
                                    (unsigned long long)n, (unsigned long long)at, size,
                                    (unsigned long long)r->file_size);
                r->status_flags |= kMovStatusIncomplete;
                truncated = true;
                break;
            }
            samples.push_back(MovSampleRef{at, size});
            at += size;
            ++n;
        }
    }
    const uint64_t found = samples.size();
    if (found == 0)
        fail("Can't find valid video sample");
    if (!truncated && found != capacity)
        mov_note("WARNING : Can't build entire video seek table\n");

    if (!conform) {
        // For a truncated file the frame count stays above the size of the index, so code that
        // looks up a frame must compare with the index size and not with the frame count.
        if (!truncated)
            r->frame_count = uint32_t(found);
        r->video_index = std::move(samples);
        return;
    }
    // The time of the first missing sample, if any, ends the mapping.
    const uint64_t mapped = truncated ? found + 1 : found;
    // One time more than there are samples is asked for when the file is cut, because the start of
    // the first missing sample tells how long the last good one is shown.
    const std::vector<uint64_t> times = shown.empty()
        ? read_stts_times(r, stts, mapped)
        : std::vector<uint64_t>(shown.begin(), shown.begin() + ptrdiff_t(std::min<uint64_t>(mapped, shown.size())));
    conform_index(r, samples, times, time_scale);
    // conform_index held the last good sample up to the frame count. If the missing sample starts
    // at slot 7 of 12 output frames, the index is cut to 7 entries, frames 0 to 6, and the rest
    // count as missing.
    if (truncated && times.size() > found) {
        // The output frames before the first missing sample's slot.
        const int64_t missing = std::max<int64_t>(sample_slot(r, times[found], time_scale), 0);
        r->video_index.resize(std::min<size_t>(r->video_index.size(), size_t(missing)));
    }
}

// tkhd: the presentation size, kept when the description has no coded size.
void read_presentation_size(MovReader* r, const MovBuffer& moov, const MovAtomRange& tkhd_range)
{
    // Only the size and the rotation are taken. The size is set before the sample description is
    // parsed, which may replace it.
    ByteCursor tkhd = moov.cursor(tkhd_range);
    const uint64_t needed = ByteCursor(tkhd).u8() == 1 ? 96 : 84;
    if (!tkhd.has(needed)) {
        platform::log_debug("Video Trak : TKHD invalid size ( < %llu) : found : %llu\n", (unsigned long long)needed,
                    (unsigned long long)tkhd_range.size);
        fail("Invalid tkhd video trak");
    }
    // Counting back from the end serves both versions: 36 bytes of matrix and 8 of size put the
    // matrix at 40 of 84 in version 0 and at 52 of 96 in version 1.
    tkhd.seek(needed - 44); // the matrix, then the 16.16 width and height, end the atom
    const int32_t a = int32_t(tkhd.be32());
    const int32_t b = int32_t(tkhd.be32());
    r->display_rotation = display_rotation_clockwise(a, b);
    tkhd.seek(needed - 8);
    // Only the whole part of the 16.16 number is read; the fraction is skipped. 0x07800000 gives
    // 1920.
    r->width = tkhd.be16();
    tkhd.skip(2);
    r->height = tkhd.be16();
}

// mdhd: the time scale and the duration of the video trak.
void read_video_time(const MovBuffer& moov, const MovAtomRange& mdhd, uint32_t* time_scale, uint64_t* duration)
{
    uint64_t needed = 0;
    if (!mov_read_mdhd(moov, mdhd, time_scale, duration, &needed)) {
        platform::log_debug("Video Trak : MDHD invalid size ( < %llu) : found : %llu\n", (unsigned long long)needed,
                    (unsigned long long)mdhd.size);
        fail("Invalid Mdhd video trak");
    }
}

// Kept in 64 bits until read_video_rate has checked that both parts fit the 32-bit fields of the
// reader.
struct VideoRate {
    uint64_t num;
    uint64_t den;
};

// Samples of several durations (stts of several entries): the rate of the
// grid their times lie on (container/frame_grid.h), a variable rate (on no
// standard grid) capped when the open asks for it; or, when the samples are
// kept as stored, the rate of the first duration. The frame count is what
// the mdhd duration holds at that rate, or the stored samples.
VideoRate variable_video_rate(MovReader* r, const std::vector<SttsEntry>& stts, uint32_t time_scale,
                              uint64_t duration)
{
    // Sets the frame count, the variable-rate flag and, unless samples are kept, `samples_mapped`,
    // which later makes build_video_index map samples onto the returned rate.
    const bool keep = (r->open_flags & kMovOpenKeepSamples) != 0;
    uint64_t kept_count = 0;
    double total_time = 0.0;
    for (const SttsEntry& e : stts) {
        if (e.duration == 0) {
            platform::log_debug("STTS : %u samples with 0 duration\n", e.count);
            continue;
        }
        // Only entries with a duration are counted, in step with read_stts_times, which gives no
        // times for the others.
        kept_count += e.count;
        total_time += double(e.count) * double(e.duration);
    }
    if (keep) {
        r->variable_frame_rate = 1;
        // The first duration is the divisor of the rate that is returned, so a zero can't be
        // accepted here although it is skipped in other entries.
        if (stts[0].duration == 0 || time_scale == 0)
            fail("Invalid fps (zero)");
        r->frame_count = kept_count > UINT32_MAX ? UINT32_MAX : uint32_t(kept_count);
        return VideoRate{time_scale, stts[0].duration};
    }
    r->samples_mapped = 1;
    // The index never lists more samples than the file has bytes.
    const uint64_t limit = std::min<uint64_t>(kept_count, std::max<uint64_t>(r->file_size, 2));
    // The times are signed for the grid search, where differences are taken; the copy changes only
    // the type.
    const std::vector<uint64_t> sample_times = read_stts_times(r, stts, limit);
    const std::vector<int64_t> times(sample_times.begin(), sample_times.end());
    const FrameGrid grid = frame_grid_of(times, SrcRational{1, time_scale});
    if (grid.kind == FrameGrid_Unknown)
        fail("Invalid fps (frames past any real clock)");
    r->variable_frame_rate = grid.kind == FrameGrid_Variable ? 1 : 0;
    if (r->variable_frame_rate)
        platform::log_debug("Variable fps\n");
    VideoRate rate{grid.rate.num, grid.rate.den};
    // The fractions are compared by cross products, which avoids rounding: 90/1 against a cap of
    // 60/1 compares 90 with 60 and gives 60/1. Only a variable rate is capped; one that lies on a
    // standard grid stays as found, however high.
    if (r->variable_frame_rate && (r->open_flags & kMovOpenCapRate) && r->cap_den != 0 &&
        rate.num * r->cap_den >= uint64_t(r->cap_num) * rate.den)
        rate = VideoRate{r->cap_num, r->cap_den};
    const double per_second = double(rate.num) / double(rate.den);
    double frames = std::round(double(duration) / double(time_scale) * per_second);
    // An mdhd longer than the samples' own time adds nothing to map.
    const double covered = std::ceil(total_time / double(time_scale) * per_second);
    // With a time scale of 600, samples that last 1200 ticks in all and 30 frames per second, 60
    // frames are covered. An mdhd duration of 3000 ticks would ask for 150, and the last picture
    // would be held for the extra 90.
    if (frames > covered)
        frames = covered;
    if (frames > kMaxConformFrames) {
        mov_note("WARNING : Too many frames for a variable frame rate, limited to %u\n", kMaxConformFrames);
        frames = kMaxConformFrames;
    }
    // A result of 0 isn't refused here; parse_video_trak does so when the file is opened for
    // reading.
    r->frame_count = frames > 0 ? uint32_t(frames) : 0;
    return rate;
}

// stts: the frame rate and the frame count, the rate reduced to a whole
// number of frames per second when it is one.
void read_video_rate(MovReader* r, const std::vector<SttsEntry>& stts, uint32_t time_scale, uint64_t duration)
{
    // A single entry means a constant rate of time scale over duration, with the frame count taken
    // straight from the entry and not from the mdhd duration. More entries go through
    // variable_video_rate, even if they all state the same duration.
    VideoRate rate{time_scale, 0};
    if (stts.size() == 1) {
        if (stts[0].duration == 0)
            fail("Sample duration zero (invalid)");
        rate.den = stts[0].duration;
        r->variable_frame_rate = 0;
        r->frame_count = stts[0].count;
    } else {
        rate = variable_video_rate(r, stts, time_scale, duration);
    }
    if (rate.den == 0 || rate.num == 0)
        fail("Invalid fps (zero)");
    // The range tests come first so that the casts in the last test can't cut off high bits and
    // pass a wrong rate.
    if (rate.num > UINT32_MAX || rate.den > UINT32_MAX ||
        !frame_rate_possible(SrcRational{uint32_t(rate.num), uint32_t(rate.den)}))
        fail("Invalid fps (frames past any real clock)");
    // 30000/1000 becomes 30/1, while 30000/1001 doesn't divide evenly and stays as it is. This is
    // not a general reduction to lowest terms.
    if (rate.den > 1 && rate.num % rate.den == 0) {
        rate.num /= rate.den;
        rate.den = 1;
    }
    r->rate_num = uint32_t(rate.num);
    r->rate_den = uint32_t(rate.den);
    r->frame_rate = double(rate.num) / double(rate.den);
}

// Codecs whose samples our own demuxer reads: HAP and these.
bool video_fourcc_readable(uint32_t fourcc)
{
    static const uint32_t readable[] = {
        mov_tag("2vuy"), mov_tag("v210"), mov_tag("AVdh"), mov_tag("AVdn"),
        mov_tag("DXD3"), mov_tag("ap4h"), mov_tag("ap4x"), mov_tag("apch"), mov_tag("apcn"),
        mov_tag("apco"), mov_tag("apcs"), mov_tag("jpeg"), mov_tag("nclc")};
    if (hap_codec_info_by_fourcc(fourcc))
        return true;
    for (uint32_t f : readable)
        if (f == fourcc)
            return true;
    return false;
}

// A sample lasting longer than any real clock's frame (kLongestFrameSeconds)
// is a damaged or joined sample table, not a hold: it lasts as long as the
// samples before it (after it, for the first), and the samples after it
// follow it. Where such samples are not fewer than those of a real duration,
// the table is left as it is (and refused).
// The samples so mended are counted in `r`.
std::vector<SttsEntry> mend_stts(MovReader* r, const std::vector<SttsEntry>& stts, uint32_t time_scale)
{
    // Without a time scale the limit below would be 0 ticks and every duration would look too
    // long. The zero is left for the rate code to refuse.
    if (time_scale == 0)
        return stts;
    const double longest = kLongestFrameSeconds * double(time_scale);
    const auto real = [&](const SttsEntry& e) { return e.duration > 0 && double(e.duration) <= longest; };
    std::vector<SttsEntry> out = stts;
    uint64_t mended = 0;
    double seconds = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Entries with a zero count or duration are a different case, handled where the times are
        // added up, and pass through unchanged.
        if (real(stts[i]) || stts[i].duration == 0 || stts[i].count == 0)
            continue;
        uint32_t duration = 0;
        // Looks backwards for the nearest real duration, and the next loop forwards if there was
        // none. Both search the original table, so a mended value is never the source of another.
        // The decrement inside the test lets the unsigned index end at 0 without wrapping.
        for (size_t j = i; j-- > 0 && duration == 0;)
            duration = real(stts[j]) ? stts[j].duration : 0;
        for (size_t j = i + 1; j < stts.size() && duration == 0; ++j)
            duration = real(stts[j]) ? stts[j].duration : 0;
        // No entry has a real duration to borrow, so the table is returned untouched.
        if (duration == 0)
            return stts;
        mended += stts[i].count;
        seconds = std::max(seconds, double(stts[i].duration) / double(time_scale));
        out[i].duration = duration;
    }
    // Most samples past any clock: the table's clock, not a damaged entry.
    uint64_t kept = 0;
    for (const SttsEntry& e : stts)
        kept += real(e) ? e.count : 0;
    // Take a time scale of 600 and the entries (100, 20), (1, 900000000), (50, 20), with the
    // middle one above the limit: 1 sample is mended against 150 real ones, so the middle entry
    // becomes (1, 20). With as many mended as real, the original is returned and the counters in
    // `r` stay unset.
    if (mended >= kept)
        return stts;
    r->mended_frames = mended;
    r->mended_seconds = seconds;
    return out;
}

// The composition offsets of the first `count` samples ("ctts"), signed
// as version 1 states them and as muxers write them in version 0 too;
// empty without the atom or where it lists fewer samples.
std::vector<int64_t> read_ctts(const MovBuffer& moov, const MovAtomRange& ctts, uint64_t count)
{
    // All or nothing: the result has exactly `count` offsets or none, so callers may index it
    // alongside the samples without another check.
    std::vector<int64_t> offsets;
    if (ctts.size < 8 || count == 0)
        return offsets;
    ByteCursor c = moov.cursor(ctts);
    c.skip(4); // version, flags
    const uint32_t entries = c.be32();
    for (uint32_t i = 0; i < entries && offsets.size() < count && c.has(8); ++i) {
        const uint32_t n = c.be32();
        // Read as signed 32 bits: 0xFFFFFF9C means 100 ticks earlier, not over four billion later.
        const int64_t offset = int32_t(c.be32());
        // A run can claim any 32-bit count; stopping at `count` offsets bounds the memory.
        for (uint32_t k = 0; k < n && offsets.size() < count; ++k)
            offsets.push_back(offset);
    }
    if (offsets.size() < count)
        offsets.clear();
    return offsets;
}

// The presentation times of the samples where they are not the decode
// times moved alike (the samples' codecs show them as decoded: no
// reordering), as the demuxers of other readers take them: where they go
// back (JoinSteps::Back), each stretch following the one before from the
// next frame on; from 0 at the earliest. Empty where every offset is the
// same. Maps the samples onto the rate of those times, up to the last
// sample the table lists, so that a picture on the time of another (a step
// back too short to be told from two pictures on one tick) is left out
// and named as other readers leave it out.
std::vector<uint64_t> stepped_times(MovReader* r, const MovBuffer& moov, const MovTrakAtoms& a,
                                    const std::vector<SttsEntry>& stts, uint32_t time_scale)
{
    // An empty result means that the decode times and the rate already set by read_video_rate
    // stand. It is also the answer when samples are kept as stored, where no times are mapped.
    if (a.ctts.size == 0 || (r->open_flags & kMovOpenKeepSamples) || time_scale == 0)
        return {};
    uint64_t listed = 0;
    for (const SttsEntry& e : stts)
        listed += e.duration != 0 ? e.count : 0;
    // The index never lists more samples than the file has bytes.
    listed = std::min<uint64_t>(listed, std::max<uint64_t>(r->file_size, 2));
    const std::vector<uint64_t> decoded = read_stts_times(r, stts, listed);
    const std::vector<int64_t> offsets = read_ctts(moov, a.ctts, decoded.size());
    if (offsets.empty())
        return {};
    // The samples as the FFmpeg path reads an MP4's table, judged by the
    // same rule; the codecs this reader reads show their pictures as
    // decoded (a reorder of none).
    uint32_t last_step = 0;
    // The last sample has no successor to measure its duration by, so it takes the duration of the
    // last entry that really holds samples.
    for (const SttsEntry& e : stts)
        last_step = e.count != 0 && e.duration != 0 ? e.duration : last_step;
    std::vector<MovSampleTime> samples(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        samples[i].decoded = int64_t(decoded[i]);
        samples[i].shown = int64_t(decoded[i]) + offsets[i];
        samples[i].duration = i + 1 < decoded.size() ? int64_t(decoded[i + 1] - decoded[i]) : int64_t(last_step);
    }
    std::vector<int64_t> starts;
    // The times come back in sample order. `starts` receives the times at which a stretch was
    // joined on, and stays empty when the times never went back.
    std::vector<int64_t> shown =
        mov_followed_times(samples, 1, int(std::min<uint32_t>(time_scale, INT32_MAX)), 0, &starts);
    const bool moved_alike =
        std::all_of(offsets.begin(), offsets.end(), [&](int64_t o) { return o == offsets.front(); });
    // The same offset on all samples only moves the film as a whole, which changes neither the
    // rate nor the mapping.
    if (starts.empty() && moved_alike)
        return {};
    // The earliest time becomes 0. It need not belong to the first sample, so it is searched for.
    const int64_t first = *std::min_element(shown.begin(), shown.end());
    std::vector<int64_t> sorted;
    for (int64_t& t : shown) {
        t -= first;
        sorted.push_back(t);
    }
    // The grid search gets distinct times in rising order, while `shown` keeps the order of the
    // samples, because build_video_index pairs it with them by position.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<int64_t> parts;
    for (const int64_t start : starts) {
        // The joins are moved by the same amount as the times, or they would no longer meet the
        // samples they belong to.
        parts.push_back(start - first);
        r->video_join_seconds.push_back(double(start - first) / double(time_scale));
    }
    const SrcRational base{1, time_scale};
    const FrameGrid grid = frame_grid_of(sorted, base, parts);
    if (grid.kind == FrameGrid_Unknown)
        fail("Invalid fps (frames past any real clock)");
    // From here on, the rate, the frame count and the flags set by read_video_rate are
    // overwritten, so this function must run after it and before any slot is computed.
    r->variable_frame_rate = grid.kind == FrameGrid_Variable ? 1 : 0;
    SrcRational rate = grid.rate;
    if (r->variable_frame_rate && (r->open_flags & kMovOpenCapRate) && r->cap_den != 0 &&
        uint64_t(rate.num) * r->cap_den >= uint64_t(r->cap_num) * rate.den)
        rate = SrcRational{r->cap_num, r->cap_den};
    if (rate.num == 0 || rate.den == 0 || !frame_rate_possible(rate))
        fail("Invalid fps (frames past any real clock)");
    if (rate.den > 1 && rate.num % rate.den == 0)
        rate = SrcRational{rate.num / rate.den, 1};
    r->rate_num = rate.num;
    r->rate_den = rate.den;
    r->frame_rate = double(rate.num) / double(rate.den);
    r->samples_mapped = 1;
    // Every sample, to the last one shown: the stated duration counts the
    // times before they went back.
    const int64_t last = frame_grid_slot(sorted.back(), base, rate) + 1;
    r->frame_count = uint32_t(std::clamp<int64_t>(last, 1, kMaxConformFrames));
    return std::vector<uint64_t>(shown.begin(), shown.end());
}

// The order matters: the time scale is needed to mend the table, the mended table gives the rate,
// stepped_times may replace that rate, and only then can the index be built. The description sets
// the codec, which decides whether an index is built at all. Any failure here throws and ends the
// open.
void parse_video_trak(MovReader* r, const MovBuffer& moov, const MovTrakAtoms& a)
{
    ++r->video_track_count;
    // Only the first video track is read, but the further ones are still counted, so the count can
    // exceed the one track described.
    if (r->video_track_count > 1) {
        platform::log_debug("More than 1 video track found. Track ignored\n");
        return;
    }
    read_presentation_size(r, moov, a.tkhd);
    uint32_t time_scale = 0;
    uint64_t duration = 0;
    read_video_time(moov, a.mdhd, &time_scale, &duration);
    const std::vector<SttsEntry> stts = mend_stts(r, read_stts(moov, a.stts), time_scale);
    read_video_rate(r, stts, time_scale, duration);
    // The rate and the frame count of times that go back, for a description
    // as for a reading.
    const std::vector<uint64_t> shown = stepped_times(r, moov, a, stts, time_scale);
    mov_reader_parse_video_description(r, mov_first_sample_description(moov, a.stsd, "Invalid Stsd video trak"));

    r->video_readable = video_fourcc_readable(r->fourcc) ? 1 : 0;
    // A codec this reader can't deliver, or an open for the description alone, ends here with
    // size, rate and frame count filled in but no index.
    if (!r->video_readable || (r->open_flags & kMovOpenDescribeOnly))
        return;
    if (r->frame_count == 0)
        fail("Invalid video duration");
    build_video_index(r, moov, a, stts, time_scale, shown);
    // The checks read the first frame through the index, so they come after it. Each returns at
    // once for a codec that isn't its own.
    if (!(r->open_flags & kMovOpenSkipProresCheck))
        check_prores_frame(r);
    check_dxv_frame(r);
    check_dnxhr_frame(r);
}

// Timecode is an extra: any failure ends in a warning and `timecode_present` at 0, and the movie
// still opens. The flags may already be set by then, so `timecode_present` must be tested before
// the other two fields are used. With several such traks the last one counts.
void parse_timecode_trak(MovReader* r, const MovBuffer& moov, const MovTrakAtoms& a)
{
    try {
        ByteCursor entry = mov_first_sample_description(moov, a.stsd, "Invalid Stsd timecode trak");
        entry.skip(20); // size, format, reserved, data reference, reserved
        r->timecode_flags = entry.be32();
        if (entry.overrun())
            fail("Not enough data in Sample Description timecode");
        const std::vector<uint64_t> offsets = mov_read_chunk_offsets(moov, a.stco, a.chunk_offset_entry_size);
        // The sample is a 4-byte big-endian frame number at the start of the first chunk, so the
        // size and chunk tables are not consulted.
        if (!mov_range_in_file(offsets[0], 4, r->file_size))
            fail("Invalid timecode sample offset");
        PositionGuard keep(r->file);
        uint8_t b[4];
        file_read_at(r->file, b, offsets[0], 4);
        r->timecode_start = ByteCursor(b, 4).be32();
        r->timecode_present = 1;
    } catch (const std::exception& e) {
        r->timecode_present = 0;
        mov_note("WARNING : Failed to parse tc trak : %s\n", e.what());
    } catch (...) {
        r->timecode_present = 0;
        mov_note("WARNING : TC track\n");
    }
}

// A little-endian record of 20 bytes: version (2), alpha mode (1), crop flag (1), then display
// width, display height, crop x and crop y (4 each). A shorter payload is ignored and leaves
// earlier metadata alone, while invalid values mark the metadata as not found.
void parse_tulv(MovReader* r, ByteCursor d)
{
    if (d.size() < 20)
        return;
    try {
        const uint16_t version = d.le16();
        if (version != 1) {
            platform::log_debug("Invalid tul version : %u\n", version);
            fail("Invalid tul version");
        }
        const uint8_t alpha = d.u8();
        if (alpha > 2) {
            platform::log_debug("Invalid tul alpha : %u\n", alpha);
            fail("Invalid tul alpha");
        }
        uint8_t crop = 0;
        uint32_t dw = 0, dh = 0, cx = 0, cy = 0;
        // The four sizes are read only when the flag is 1; otherwise they stay 0 in the reader. A
        // crop with an empty display size is invalid.
        if (d.u8() == 1) {
            crop = 1;
            dw = d.le32();
            dh = d.le32();
            cx = d.le32();
            cy = d.le32();
            if (dw == 0 || dh == 0) {
                platform::log_debug("Invalid tul crop : %u x %u\n", dw, dh);
                fail("Invalid tul display");
            }
        }
        // The values pass through locals and are stored together after the last check, so a bad
        // record doesn't leave half of itself in the reader.
        r->metadata_alpha_mode = alpha;
        r->metadata_crop_flag = crop;
        r->display_width = dw;
        r->display_height = dh;
        r->crop_x = cx;
        r->crop_y = cy;
        r->metadata_found = 1;
    } catch (...) {
        platform::log_error("Fail to read Tul Metadata (invalid values), set a s unset\n");
        r->metadata_found = 0;
    }
}

} // namespace

// Reads the alpha and crop information out of the user-data atoms and skips those of other types.
// A broken atom ends the walk without failing the open, and what was read before it stays.
void mov_reader_parse_user_data(MovReader* r, const MovBuffer& moov, const MovAtomHeader& udta)
{
    uint64_t pos = udta.data_offset;
    uint64_t left = udta.data_size;
    // An atom of 8 bytes would have no data, and a shorter rest such as a 4-byte terminator isn't
    // an atom, so both end the walk quietly.
    while (left > 8) {
        MovAtomHeader h;
        if (!mov_parse_atom_header(moov, pos, left, &h)) {
            platform::log_error("Fail to parse UDTA additionnal atoms\n");
            break;
        }
        ByteCursor d = moov.cursor(h.data_offset, h.data_size);
        if (h.type == mov_tag("ALFA")) {
            static const uint8_t straight[5] = {0, 0, 0, 0, 0};
            static const uint8_t premultiplied[5] = {1, 0, 0, 0, 1};
            // The code is the second group of 5 bytes. A code that matches neither pattern leaves
            // `alfa_code` as it was, and a payload under 10 bytes is only logged.
            d.skip(5);
            const uint8_t* code = d.take(5);
            if (!code) {
                platform::log_debug("Unknown size for alfa metadata : %llu\n", (unsigned long long)h.data_size);
            } else if (std::memcmp(code, straight, 5) == 0) {
                r->alfa_code = kMovAlfaStraight;
            } else if (std::memcmp(code, premultiplied, 5) == 0) {
                r->alfa_code = kMovAlfaPremultiplied;
            }
        } else if (h.type == mov_tag("TULV")) {
            parse_tulv(r, d);
        } else if (h.type == mov_tag("TULA")) {
            // The text form only fills a gap: it is ignored once an alpha mode other than 0 is
            // known. A valid TULV that follows later overwrites what was taken from the text.
            if (!(r->metadata_found && r->metadata_alpha_mode != 0)) {
                const auto starts_with = [&](const char* text, uint64_t length) {
                    // Each comparison reads through a fresh copy of the cursor and so starts at
                    // the beginning of the data. Text after the matched word is allowed.
                    const uint8_t* p = ByteCursor(d).take(length);
                    return p && std::memcmp(p, text, length) == 0;
                };
                if (starts_with("straight", 8)) {
                    r->metadata_alpha_mode = 2;
                    r->metadata_found = 1;
                } else if (starts_with("premultiply_black", 17)) {
                    r->metadata_alpha_mode = 1;
                    r->metadata_found = 1;
                }
            }
        }
        pos += h.total_size;
        left -= h.total_size;
    }
}

// Gives the fields listed here their defaults, among them 25 frames per second and a cap of 60. It
// forgets the file handle without closing it, so a reader that still has a file open must go
// through mov_reader_close first.
void mov_reader_init(MovReader* reader)
{
    reader->path.clear();
    reader->open_flags = 0;
    reader->cap_num = 60;
    reader->cap_den = 1;
    reader->file = nullptr;
    reader->file_size = 0;
    reader->video_track_count = 0;
    reader->audio_track_count = 0;
    reader->video_readable = 0;
    reader->variable_frame_rate = 0;
    reader->samples_mapped = 0;
    reader->mended_frames = 0;
    reader->mended_seconds = 0.0;
    reader->width = 0;
    reader->height = 0;
    reader->frame_rate = 25.0;
    reader->rate_num = 25;
    reader->rate_den = 1;
    reader->frame_count = 0;
    reader->fourcc = 0;
    reader->sub_codec = 0;
    reader->depth = 0;
    reader->display_rotation = 0;
    reader->pixel_aspect_h = 1;
    reader->pixel_aspect_v = 1;
    reader->range_known = 0;
    reader->full_range = 0;
    reader->field_info_present = 0;
    reader->field_count = 1;
    reader->field_detail = 0;
    reader->timecode_present = 0;
    reader->timecode_start = 0;
    reader->timecode_flags = 0;
    reader->alfa_code = kMovAlfaNone;
    reader->metadata_found = 0;
    reader->metadata_alpha_mode = 0;
    reader->metadata_crop_flag = 0;
    reader->display_width = 0;
    reader->display_height = 0;
    reader->crop_x = 0;
    reader->crop_y = 0;
    reader->video_index.clear();
    reader->movie_time_scale = 0;
    reader->video_edit_delay = 0;
    reader->status_flags = 0;
    reader->audio_tracks.clear();
}

namespace {

// A FourCC as file_read_fourcc returns it: the 4 bytes as stored.
uint32_t stored_fourcc(const char* s)
{
    uint32_t v = 0;
    std::memcpy(&v, s, 4);
    return v;
}

// Takes the error number as an argument because the path conversion and the text building below
// may change errno. The function always throws.
[[noreturn]] void throw_open_error(const std::filesystem::path& path, int err)
{
    std::ostringstream s;
    const std::string utf8 = platform::path_to_utf8(path);
    if (err == EACCES)
        s << "Can't open file for read : (Permission Denied) : " << utf8;
    else if (utf8.empty())
        s << "Can't open file for read : Unknown filepath . Error : " << err << ". "
          << platform::system_error_text(err);
    else
        s << "Can't open file for read : " << utf8 << ". Error : " << err << ". "
          << platform::system_error_text(err);
    throw std::runtime_error(s.str());
}

// The time scale of the movie header, in whose ticks edit lists count; 0
// when unreadable.
uint32_t read_movie_time_scale(const MovBuffer& moov, const MovAtomHeader& mvhd)
{
    ByteCursor c = moov.cursor(mvhd.data_offset, mvhd.data_size);
    const bool v1 = c.u8() == 1;
    // After the version byte come 3 bytes of flags and two times, of 4 bytes each in version 0 (3
    // + 8 = 11) and of 8 bytes each in version 1 (3 + 16 = 19).
    c.skip(v1 ? 19 : 11); // flags, creation and modification times
    const uint32_t scale = c.be32();
    return c.overrun() ? 0 : scale;
}

// A trak that can't be parsed or lacks a table is skipped and the open goes on, but a complete
// video trak that fails in its contents throws and ends the open. Other handler types are ignored.
void handle_trak(MovReader* r, const MovBuffer& moov, const MovAtomHeader& trak)
{
    MovTrakAtoms a;
    if (!mov_parse_trak(moov, trak, &a)) {
        platform::log_debug("Erreur parse Trak\n");
        return;
    }
    // The edit list and the composition offsets are not asked for, since a trak is readable
    // without them.
    const bool complete = a.mdhd.found() && a.tkhd.found() && a.stts.found() && a.stsd.found() &&
                          a.stsz.found() && a.stsc.found() && a.stco.found();
    if (a.handler_type == mov_tag("vide")) {
        if (!complete) {
            platform::log_debug("Trak video missing atoms\n");
            return;
        }
        try {
            parse_video_trak(r, moov, a);
            r->video_edit_delay = mov_read_edit(moov, a.elst).delay;
        } catch (...) {
            // The failure's own text tells why; whoever opened the file
            // says it, or reads the file another way (a fragmented movie
            // through FFmpeg).
            platform::log_debug("ERROR : Video track\n");
            throw;
        }
    } else if (a.handler_type == mov_tag("soun")) {
        if (!complete) {
            platform::log_debug("Trak audio missing atoms\n");
            return;
        }
        if (r->open_flags & kMovOpenSkipAudio)
            return;
        mov_reader_add_audio_trak(r, moov, a);
    } else if (a.handler_type == mov_tag("tmcd")) {
        if (!complete) {
            platform::log_debug("Trak tc missing atoms\n");
            return;
        }
        parse_timecode_trak(r, moov, a);
    }
}

} // namespace

// Formats the text first and hands it on through "%s", so a percent sign that came in with a
// file's data isn't read as a format again. Text beyond 1023 characters is cut.
void mov_note(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::log_line(t_quiet_notes ? platform::LogLevel::Debug : platform::LogLevel::Warning, "%s", text);
}

// Fills `reader` from the file or throws. Success doesn't promise a video track, since traks that
// are incomplete are skipped, so callers must look at what was found. The file stays open
// afterwards for reading frames.
void mov_reader_open(MovReader* reader, const MovOpenOptions& options)
{
    // Lives until the function ends, on a throw too, so the notes of the whole parse follow the
    // flag. The flag is per thread and doesn't silence files opened elsewhere at the same time.
    const QuietNotes quiet((options.open_flags & kMovOpenQuiet) != 0);
    mov_reader_init(reader);
    reader->open_flags = options.open_flags;
    reader->cap_num = options.cap_num;
    reader->cap_den = options.cap_den;
    if (options.path.empty())
        fail("No input filepath mov demuxer");
    reader->path = options.path;

    reader->file = platform::open_file(options.path, "rb");
    if (!reader->file)
        throw_open_error(options.path, errno);
    reader->file_size = file_size(reader->file);
    if (reader->file_size < 12)
        fail("Not a mov file (too small)");

    FILE* f = reader->file;
    // Looks at the type in bytes 4 to 7 before any size is believed, which turns away files of
    // other kinds with a plain message. The value is compared as stored, without the byte swap
    // that mov_tag values need.
    file_seek_set(f, 4);
    const uint32_t start = file_read_fourcc(f);
    if (start != stored_fourcc("ftyp") && start != stored_fourcc("mdat")) {
        platform::log_error("Error unknown value start file : %u\n", start);
        fail("Not a mov file");
    }

    file_seek_set(f, 0);
    MovAtomHeader first;
    if (!mov_read_atom_header(f, reader->file_size, &first))
        fail("Fail to read mov header");
    if (!((first.type == mov_tag("ftyp") && first.data_size >= 4) || first.type == mov_tag("mdat")))
        fail("Invalid Mov start file");

    // Steps from atom to atom by their sizes until the "moov", so the media data in between is
    // never read, and a "moov" at the end of a large file is found with a few seeks.
    uint64_t pos = first.total_size;
    MovAtomHeader moov_header;
    bool found = false;
    while (pos < reader->file_size) {
        // The seek is needed on each round because reading a header leaves the position just
        // behind it and not at the next atom.
        file_seek_set(f, pos);
        MovAtomHeader h;
        if (!mov_read_atom_header(f, reader->file_size - pos, &h))
            fail("Fail to parse root atom");
        if (h.type == mov_tag("moov")) {
            moov_header = h;
            found = true;
            break;
        }
        pos += h.total_size;
    }
    if (!found)
        fail("No Moov atom found");
    // The read below takes a 32-bit length; a larger size would be cut off by the cast and leave
    // part of the buffer unread.
    if (moov_header.data_size > UINT32_MAX)
        fail("Invalid data len (overflow)");

    std::vector<uint8_t> buffer(moov_header.data_size);
    try {
        file_read_at(f, buffer.data(), moov_header.data_offset, uint32_t(moov_header.data_size));
    } catch (const std::exception& e) {
        platform::log_debug("Errror read buffer from file obj : %s\n", e.what());
        throw;
    }
    // Ranges and cursors made from here on point into `buffer`, so they may not be kept beyond
    // this function.
    const MovBuffer moov{buffer.data(), buffer.size()};

    uint64_t at = 0;
    uint64_t left = moov.size;
    while (left >= 8) {
        MovAtomHeader h;
        // A child that can't be parsed, or one with a zero type, ends the walk but not the open:
        // the traks read before it stay.
        if (!mov_parse_atom_header(moov, at, left, &h))
            break;
        if (h.type == mov_tag("trak"))
            handle_trak(reader, moov, h);
        else if (h.type == mov_tag("mvhd"))
            reader->movie_time_scale = read_movie_time_scale(moov, h);
        else if (h.type == mov_tag("udta"))
            mov_reader_parse_user_data(reader, moov, h);
        at += h.total_size;
        left -= h.total_size;
    }
}

// Clears the pointer after closing, so a second call does nothing. The index and the tracks stay,
// which allows a description to be used after the file is closed.
void mov_reader_close_file(MovReader* reader)
{
    if (reader->file) {
        std::fclose(reader->file);
        reader->file = nullptr;
    }
}

// Swapping with an empty vector gives the memory back, which clear() need not do; the index of a
// long movie can be large. The file is not touched, so mov_reader_close_file must run as well.
void mov_reader_free(MovReader* reader)
{
    reader->path.clear();
    std::vector<MovSampleRef>().swap(reader->video_index);
    std::vector<MovAudioTrack>().swap(reader->audio_tracks);
    reader->audio_track_count = 0;
}

// Releases both the file and the tables. It is also the way to clean up after mov_reader_open has
// thrown, and calling it twice does no harm.
void mov_reader_close(MovReader* reader)
{
    mov_reader_close_file(reader);
    mov_reader_free(reader);
}

MovFieldInfo mov_reader_field_info(const MovReader* reader)
{
    return MovFieldInfo{reader->field_info_present, reader->field_count, reader->field_detail};
}

// False also when the file says nothing about fields, so a false result doesn't mean interlaced.
bool mov_reader_is_progressive(const MovFieldInfo& info)
{
    return info.present && info.count == 1;
}

// Two detail values count as top field first. A false result covers progressive, unknown and any
// other order alike, so it can't be read as bottom field first.
bool mov_reader_is_top_field_first(const MovFieldInfo& info)
{
    return info.present && info.count == 2 && (info.detail == 1 || info.detail == 9);
}
