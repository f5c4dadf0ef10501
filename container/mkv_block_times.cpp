#include "container/mkv_block_times.h"

#include "media/byte_cursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kEbmlId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kInfoId = 0x1549A966;
constexpr uint32_t kTimestampScaleId = 0x2AD7B1;
constexpr uint32_t kTracksId = 0x1654AE6B;
constexpr uint32_t kTrackEntryId = 0xAE;
constexpr uint32_t kTrackNumberId = 0xD7;
constexpr uint32_t kTrackTypeId = 0x83;
constexpr uint64_t kVideoTrackType = 1;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint32_t kTimestampId = 0xE7;
constexpr uint32_t kSimpleBlockId = 0xA3;
constexpr uint32_t kBlockGroupId = 0xA0;
constexpr uint32_t kBlockId = 0xA1;
constexpr uint32_t kReferenceBlockId = 0xFB;
constexpr uint8_t kKeyFlag = 0x80; // of a SimpleBlock's flags

// The Segment's own children: one of them ends a Cluster whose size is not
// written (a live muxer's).
bool segment_child(uint32_t id)
{
    constexpr uint32_t ids[] = {kClusterId, kInfoId, kTracksId, 0x1C53BB6B /* Cues */,
                                0x1254C367 /* Tags */, 0x1043A770 /* Chapters */, 0x1941A469 /* Attachments */,
                                0x114D9B74 /* SeekHead */};
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// Reads the data in small chunks: a head and the start of a block's data
// (the heads of a sound track's small blocks, a few to a chunk), never the
// payloads between them.
class Chunks {
public:
    Chunks(const MkvReadAt& read, uint64_t size) : read_(read), size_(size), buf_(kChunk) {}

    // A cursor over up to `n` bytes at `pos` (fewer at the end of the data).
    ByteCursor at(uint64_t pos, uint64_t n)
    {
        if (pos >= size_ || n == 0)
            return ByteCursor();
        n = std::min<uint64_t>({n, size_ - pos, kChunk});
        if (pos < buf_pos_ || pos - buf_pos_ + n > buf_len_) {
            buf_pos_ = pos;
            buf_len_ = std::min<size_t>(read_(pos, buf_.data(), kChunk), kChunk);
        }
        const uint64_t from = pos - buf_pos_;
        return ByteCursor(buf_.data() + from, std::min<uint64_t>(n, buf_len_ - std::min<uint64_t>(from, buf_len_)));
    }

private:
    static constexpr size_t kChunk = 64;
    const MkvReadAt& read_;
    uint64_t size_;
    std::vector<uint8_t> buf_;
    uint64_t buf_pos_ = 0;
    size_t buf_len_ = 0;
};

// An EBML variable-size integer: its length is told by the first byte's
// leading zeros. `marker`: kept in the value (an element's ID). False where
// the bytes do not hold one.
bool read_vint(ByteCursor* c, size_t longest, bool marker, uint64_t* value, bool* all_ones = nullptr)
{
    const uint8_t first = c->u8();
    if (c->overrun())
        return false;
    size_t length = 1;
    while (length <= 8 && (first & (0x80u >> (length - 1))) == 0)
        ++length;
    if (length > longest)
        return false;
    const uint8_t bits = uint8_t(0xFFu >> length);
    uint64_t v = marker ? first : first & bits;
    bool ones = (first & bits) == bits;
    for (size_t i = 1; i < length; ++i) {
        const uint8_t b = c->u8();
        v = v << 8 | b;
        ones = ones && b == 0xFF;
    }
    if (c->overrun())
        return false;
    *value = v;
    if (all_ones != nullptr)
        *all_ones = ones;
    return true;
}

struct Head {
    uint32_t id = 0;
    uint64_t data = 0; // where its data begins
    uint64_t size = 0; // of its data; 0 where not written
    bool unknown_size = false;
};

// The element whose head begins at `pos`, before `end`.
bool read_head(Chunks* chunks, uint64_t pos, uint64_t end, Head* head)
{
    if (pos >= end)
        return false;
    ByteCursor c = chunks->at(pos, std::min<uint64_t>(end - pos, 12));
    uint64_t id = 0, size = 0;
    bool ones = false;
    if (!read_vint(&c, 4, true, &id) || !read_vint(&c, 8, false, &size, &ones))
        return false;
    head->id = uint32_t(id);
    head->data = pos + c.position();
    head->unknown_size = ones;
    head->size = ones ? 0 : size;
    return true;
}

// Where an element whose size is written ends, within `end` (a copy cut
// short ends its last element with the file).
uint64_t element_end(const Head& h, uint64_t end)
{
    return h.size > end - std::min(h.data, end) ? end : h.data + h.size;
}

// An unsigned integer element of at most 8 bytes.
bool read_uint(Chunks* chunks, const Head& h, uint64_t end, uint64_t* value)
{
    if (h.unknown_size || h.size > 8 || element_end(h, end) - h.data != h.size)
        return false;
    ByteCursor c = chunks->at(h.data, h.size);
    uint64_t v = 0;
    for (uint64_t i = 0; i < h.size; ++i)
        v = v << 8 | c.u8();
    if (c.overrun())
        return false;
    *value = v;
    return true;
}

class Scanner {
public:
    Scanner(const MkvReadAt& read, uint64_t size, unsigned video,
        const std::function<void(int64_t, uint64_t, bool)>& each)
        : chunks_(read, size), size_(size), video_(video), each_(each)
    {
    }

    MkvBlockScan run()
    {
        Head h;
        if (!read_head(&chunks_, 0, size_, &h) || h.id != kEbmlId || h.unknown_size || h.size > size_ - h.data)
            return scan_;
        // The Segment, past anything before it (a Void).
        uint64_t pos = h.data + h.size;
        for (;;) {
            if (!read_head(&chunks_, pos, size_, &h))
                return scan_;
            if (h.id == kSegmentId)
                break;
            if (h.unknown_size || h.size > size_ - h.data)
                return scan_;
            pos = h.data + h.size;
        }
        scan_.matroska = true;
        const uint64_t end = h.unknown_size ? size_ : element_end(h, size_);
        pos = h.data;
        while (pos < end) {
            if (!read_head(&chunks_, pos, end, &h))
                return scan_;
            if (h.id == kClusterId) {
                if (!cluster(h, end, &pos))
                    return scan_;
                continue;
            }
            if (h.unknown_size)
                return scan_;
            if (h.id == kInfoId)
                info(h, end);
            else if (h.id == kTracksId)
                tracks(h, end);
            pos = element_end(h, end);
        }
        scan_.complete = true;
        return scan_;
    }

private:
    void info(const Head& of, uint64_t end)
    {
        const uint64_t info_end = element_end(of, end);
        for (uint64_t pos = of.data; pos < info_end;) {
            Head h;
            if (!read_head(&chunks_, pos, info_end, &h) || h.unknown_size)
                return;
            uint64_t scale = 0;
            if (h.id == kTimestampScaleId && read_uint(&chunks_, h, info_end, &scale) && scale > 0)
                scan_.timestamp_scale = scale;
            pos = element_end(h, info_end);
        }
    }

    // The number of the video track sought.
    void tracks(const Head& of, uint64_t end)
    {
        const uint64_t tracks_end = element_end(of, end);
        unsigned videos = 0;
        for (uint64_t pos = of.data; pos < tracks_end && scan_.track == 0;) {
            Head entry;
            if (!read_head(&chunks_, pos, tracks_end, &entry) || entry.unknown_size)
                return;
            const uint64_t entry_end = element_end(entry, tracks_end);
            uint64_t number = 0, type = 0;
            for (uint64_t at = entry.data; entry.id == kTrackEntryId && at < entry_end;) {
                Head h;
                if (!read_head(&chunks_, at, entry_end, &h) || h.unknown_size)
                    return;
                if (h.id == kTrackNumberId && !read_uint(&chunks_, h, entry_end, &number))
                    return;
                if (h.id == kTrackTypeId && !read_uint(&chunks_, h, entry_end, &type))
                    return;
                at = element_end(h, entry_end);
            }
            if (type == kVideoTrackType && number > 0 && videos++ == video_)
                scan_.track = number;
            pos = entry_end;
        }
    }

    // Follows one Cluster; `*next`: where the element after it begins.
    bool cluster(const Head& of, uint64_t end, uint64_t* next)
    {
        const uint64_t cluster_end = of.unknown_size ? end : element_end(of, end);
        bool timed = false;
        uint64_t time = 0;
        uint64_t pos = of.data;
        while (pos < cluster_end) {
            Head h;
            if (!read_head(&chunks_, pos, cluster_end, &h))
                return false;
            if (of.unknown_size && segment_child(h.id)) {
                *next = pos;
                return true;
            }
            if (h.unknown_size)
                return false;
            const uint64_t h_end = element_end(h, cluster_end);
            if (h.id == kTimestampId) {
                if (!read_uint(&chunks_, h, cluster_end, &time) || time > uint64_t(INT64_MAX / 2))
                    return false;
                timed = true;
            } else if (h.id == kSimpleBlockId) {
                if (!block(h.data, h_end, timed, time, std::nullopt))
                    return false;
            } else if (h.id == kBlockGroupId) {
                // A Block is a key picture where its group refers to no other.
                Head found;
                bool refers = false;
                for (uint64_t at = h.data; at < h_end;) {
                    Head b;
                    if (!read_head(&chunks_, at, h_end, &b) || b.unknown_size)
                        return false;
                    if (b.id == kBlockId)
                        found = b;
                    refers = refers || b.id == kReferenceBlockId;
                    at = element_end(b, h_end);
                }
                if (found.id == kBlockId && !block(found.data, element_end(found, h_end), timed, time, !refers))
                    return false;
            }
            pos = h_end;
        }
        *next = cluster_end;
        return true;
    }

    // A block's head: its track's number, its time from the Cluster's (a
    // signed 16-bit number) and a SimpleBlock's flags; `key` given for a
    // Block of a group. False for a block of the track before any
    // Timestamp of its Cluster.
    bool block(uint64_t data, uint64_t end, bool timed, uint64_t time, std::optional<bool> key)
    {
        if (scan_.track == 0)
            return true;
        ByteCursor c = chunks_.at(data, std::min<uint64_t>(end - std::min(data, end), 11));
        uint64_t track = 0;
        if (!read_vint(&c, 8, false, &track))
            return true; // a block cut short: nothing of it is shown
        const int16_t relative = int16_t(c.be16());
        const uint8_t flags = c.u8();
        if (c.overrun() || track != scan_.track)
            return true;
        if (!timed)
            return false;
        ++scan_.blocks;
        each_(int64_t(time) + relative, scan_.timestamp_scale, key.value_or((flags & kKeyFlag) != 0));
        return true;
    }

    Chunks chunks_;
    uint64_t size_;
    unsigned video_;
    const std::function<void(int64_t, uint64_t, bool)>& each_;
    MkvBlockScan scan_;
};

} // namespace

MkvBlockScan mkv_block_times(const MkvReadAt& read, uint64_t size, unsigned video,
    const std::function<void(int64_t ticks, uint64_t timestamp_scale, bool key)>& each)
{
    return Scanner(read, size, video, each).run();
}

MkvBlockScan mkv_file_block_times(const char* path, unsigned video,
    const std::function<void(int64_t ticks, uint64_t timestamp_scale, bool key)>& each)
{
    const int fd = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return {};
    struct stat info {};
    MkvBlockScan scan;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const MkvReadAt read = [fd](uint64_t pos, uint8_t* out, size_t n) -> size_t {
            ssize_t got = -1;
            do
                got = ::pread(fd, out, n, off_t(pos));
            while (got < 0 && errno == EINTR);
            return got > 0 ? size_t(got) : 0;
        };
        scan = mkv_block_times(read, uint64_t(info.st_size), video, each);
    }
    ::close(fd);
    return scan;
}
