/*
 * Recovers the decode time, shown time, duration and key flag of each sample from a movie's
 * header, and studies the order of those times. The file reader walks the top-level atoms, loads
 * "moov" and hands it to the track reader, which expands the run-length tables of one track. An
 * empty result means that the tables could not be read or do not match the expected sample count,
 * so callers must treat it as unknown. The remaining functions work on the finished list: one
 * measures reordering, the others run the times through StreamJoins to find where they go back.
 */
#include "container/mov_sample_times.h"

#include "container/stream_joins.h"
#include "platform/paths.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Past this, a movie's header is not read.
constexpr uint64_t kMostMoovBytes = 512ull << 20;

// Packs four characters as be32 reads them, so types compare as integers: "moov" is 0x6D6F6F76.
// The uint8_t casts keep a negative char from spreading its sign over the other bytes.
constexpr uint32_t tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// The next atom of `parent` (a cursor over a parent's contents): its type
// and contents. False at the end, or where the atoms cannot be walked on.
bool next_atom(ByteCursor* parent, uint32_t* type, ByteCursor* body)
{
    if (parent->left() < 8)
        return false;
    uint64_t size = parent->be32();
    *type = parent->be32();
    // Size 1 means that a 64-bit size follows, making the header 16 bytes. Size 0 means that the
    // atom runs to the end of its parent; the header is added because it has already been read and
    // is taken off again below.
    uint64_t header = 8;
    if (size == 1) {
        size = parent->be64();
        header = 16;
    } else if (size == 0) {
        size = parent->left() + header;
    }
    // The size counts the header, so a smaller one would wrap around in the subtraction below.
    if (parent->overrun() || size < header)
        return false;
    *body = parent->sub(size - header);
    return !body->overrun();
}

// The child atom of type `type` in `parent` (its contents); an overrun
// cursor when there is none.
ByteCursor child(ByteCursor parent, uint32_t type)
{
    uint32_t found = 0;
    ByteCursor body;
    while (next_atom(&parent, &found, &body))
        if (found == type)
            return body;
    // Skipping in an empty cursor marks it as overrun, which tells a missing atom from one with no
    // contents.
    ByteCursor none;
    none.skip(1);
    return none;
}

// Skips the flags and the creation and modification times, which take 8 bytes each in version 1
// and 4 otherwise. 0, which is not a valid track id, stands for an unreadable header.
uint32_t track_id_of(ByteCursor trak)
{
    ByteCursor tkhd = child(trak, tag("tkhd"));
    const uint8_t version = tkhd.u8();
    tkhd.skip(3 + (version == 1 ? 16 : 8));
    const uint32_t id = tkhd.be32();
    return tkhd.overrun() ? 0 : id;
}

} // namespace

std::vector<MovSampleTime> mov_track_sample_times(ByteCursor moov, uint32_t track_id, uint64_t count)
{
    std::vector<MovSampleTime> samples;
    // A movie in fragments lists the rest of its samples elsewhere.
    if (!child(moov, tag("mvex")).overrun())
        return samples;
    ByteCursor trak;
    uint32_t type = 0;
    bool found = false;
    // `found` is tested first, so the walk stops with `trak` still on the matching track.
    while (!found && next_atom(&moov, &type, &trak))
        found = type == tag("trak") && track_id_of(trak) == track_id;
    if (!found)
        return samples;
    // A missing level shows up as an overrun of `stts`, so the whole path is checked once, below.
    const ByteCursor stbl = child(child(child(trak, tag("mdia")), tag("minf")), tag("stbl"));
    ByteCursor stts = child(stbl, tag("stts"));
    stts.skip(4);
    const uint32_t stts_entries = stts.be32();
    if (stts.overrun())
        return samples;
    uint64_t total = 0;
    samples.reserve(count);
    int64_t decoded = 0;
    for (uint32_t i = 0; i < stts_entries; ++i) {
        const uint32_t run = stts.be32();
        const int64_t step = stts.be32();
        // The running total is checked before the samples are pushed, so a damaged run length
        // cannot grow the list past `count`.
        if (stts.overrun() || (total += run) > count)
            return {};
        for (uint32_t k = 0; k < run; ++k) {
            // Shown time starts equal to decode time and stays so without a "ctts" table. A run of
            // 3 with step 100 gives 0, 100 and 200.
            samples.push_back({decoded, decoded, step, false});
            decoded += step;
        }
    }
    if (total != count)
        return {};
    ByteCursor ctts = child(stbl, tag("ctts"));
    if (!ctts.overrun()) {
        ctts.skip(4);
        const uint32_t entries = ctts.be32();
        size_t at = 0;
        for (uint32_t i = 0; i < entries && !ctts.overrun(); ++i) {
            const uint32_t run = ctts.be32();
            // Taken as signed, so a sample may be shown before its decode time: 0xFFFFFF9C is
            // -100.
            const int64_t offset = int32_t(ctts.be32());
            // `at` never exceeds the list size, so the subtraction cannot wrap.
            if (ctts.overrun() || run > samples.size() - at)
                return {};
            for (uint32_t k = 0; k < run; ++k, ++at)
                samples[at].shown = samples[at].decoded + offset;
        }
        // The offsets must cover exactly the samples of the time table; a partial table discards
        // the result.
        if (ctts.overrun() || at != samples.size())
            return {};
    }
    ByteCursor stss = child(stbl, tag("stss"));
    stss.skip(4);
    const uint32_t keys = stss.be32();
    if (stss.overrun() || keys == 0) {
        // Without a list of key samples, every sample is one.
        for (MovSampleTime& s : samples)
            s.key = true;
        return samples;
    }
    for (uint32_t i = 0; i < keys; ++i) {
        const uint32_t number = stss.be32();
        if (stss.overrun())
            return {};
        // Sample numbers start at 1. Numbers outside the list are ignored rather than failing the
        // read.
        if (number >= 1 && number <= samples.size())
            samples[number - 1].key = true;
    }
    return samples;
}

std::vector<MovSampleTime> mov_file_sample_times(const std::string& path, uint32_t track_id, uint64_t count)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(platform::open_file(platform::utf8_to_path(path), "rb"),
        &std::fclose);
    if (!file)
        return {};
    FILE* f = file.get();
    if (fseeko(f, 0, SEEK_END) != 0)
        return {};
    const int64_t size = ftello(f);
    int64_t at = 0;
    std::vector<uint8_t> moov;
    // Only headers are read, except for "moov". The walk goes on after it, because a later "moof"
    // shows that the movie is in fragments and its header does not list every sample.
    while (size > 0 && at + 8 <= size) {
        uint8_t head[16];
        if (fseeko(f, at, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8)
            return {};
        ByteCursor h(head, 8);
        uint64_t length = h.be32();
        const uint32_t type = h.be32();
        uint64_t header = 8;
        if (length == 1) {
            if (std::fread(head + 8, 1, 8, f) != 8)
                return {};
            length = ByteCursor(head + 8, 8).be64();
            header = 16;
        } else if (length == 0) {
            length = uint64_t(size - at);
        }
        // A length of at least the header makes each step advance, and the upper bound keeps `at`
        // within the file.
        if (length < header || length > uint64_t(size - at))
            return {};
        if (type == tag("moof"))
            return {};
        if (type == tag("moov") && moov.empty()) {
            if (length - header > kMostMoovBytes)
                return {};
            moov.resize(length - header);
            // The file position is already just past the 8- or 16-byte header, so no seek is
            // needed.
            if (std::fread(moov.data(), 1, moov.size(), f) != moov.size())
                return {};
        }
        at += int64_t(length);
    }
    if (moov.empty())
        return {};
    return mov_track_sample_times(ByteCursor(moov.data(), moov.size()), track_id, count);
}

// The result is the largest number of samples decoded before some sample but shown after it. Shown
// times 0, 4, 2, 1, 3 in decode order give 2, because 4 and 2 both precede 1. Counting looks back
// no further than the last key sample or kReorderWindow samples.
int mov_reorder_depth(const std::vector<MovSampleTime>& samples)
{
    // A table that makes every sample a key one (or lists none) tells
    // nothing of where groups of pictures begin.
    const bool keyed = std::any_of(samples.begin(), samples.end(), [](const MovSampleTime& s) { return !s.key; });
    size_t depth = 0, from = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].key && keyed)
            from = i;
        size_t lead = 0;
        // The test on `i` avoids wrapping below zero near the start of the list.
        for (size_t j = std::max(from, i >= kReorderWindow ? i - kReorderWindow : 0); j < i; ++j)
            lead += samples[j].shown > samples[i].shown ? 1 : 0;
        depth = std::max(depth, lead);
    }
    return int(depth);
}

std::vector<int64_t> mov_followed_times(const std::vector<MovSampleTime>& samples, int tb_num, int tb_den,
    int reorder, std::vector<int64_t>* starts)
{
    StreamJoins backs(tb_num, tb_den, true, JoinSteps::Back, reorder);
    std::vector<int64_t> shown;
    shown.reserve(samples.size());
    // Each sample's shift is known once the samples it awaits are given
    // (a time on the latest one's awaits the clock's catching up).
    const auto take = [&] {
        // Results come out in the order the samples were given, so the size of `shown` is the
        // index of the sample each one belongs to.
        while (backs.ready()) {
            const size_t i = shown.size();
            shown.push_back(samples[i].shown + backs.take_given().shift);
        }
    };
    for (const MovSampleTime& s : samples) {
        backs.give(s.shown, s.decoded, s.duration, true, AV_NOPTS_VALUE);
        take();
    }
    // Releases the samples still waiting for later ones; without the second drain their times
    // would be missing from the result.
    backs.finish();
    take();
    if (starts != nullptr) {
        starts->clear();
        for (const StreamJoin& j : backs.joins())
            starts->push_back(j.shown);
    }
    return shown;
}

// Runs the whole pass for its joins alone and drops the shifted times; one join is enough for
// true.
bool mov_times_go_back(const std::vector<MovSampleTime>& samples, int tb_num, int tb_den, int reorder)
{
    std::vector<int64_t> starts;
    mov_followed_times(samples, tb_num, tb_den, reorder, &starts);
    return !starts.empty();
}
