#pragma once
// The times of one track's blocks in a Matroska file, in file order, read
// from the Segment's Clusters alone: each Cluster's Timestamp and each
// block's time relative to it, the payloads skipped by their sizes. A
// Matroska file keeps no decode times and its cues name only some key
// frames, so a time that goes back anywhere in a long file is found so
// without reading it through FFmpeg (a few bytes of each block: a few
// hundred thousand small reads for an hour of video with its sound, 0.1 s
// from the page cache; from a cold disk, a page for each block's head).
//
// The file is untrusted: every size is checked against what holds it, and
// an element the scan cannot follow ends it (`complete` false).

#include <cstddef>
#include <cstdint>
#include <functional>

// Gives up to `n` bytes at `pos` into `out`; returns how many (fewer at the
// end of the data, 0 past it or on a failed read).
using MkvReadAt = std::function<size_t(uint64_t pos, uint8_t* out, size_t n)>;

struct MkvBlockScan {
    bool matroska = false;           // an EBML header and a Segment were found
    bool complete = false;           // every Cluster was followed to the Segment's end
    uint64_t timestamp_scale = 1000000; // nanoseconds a tick, from the Segment's Info
    uint64_t track = 0;              // the number of the video track, 0 where none was found
    uint64_t blocks = 0;             // of the track
};

// Calls `each(ticks, scale, key)` for every block of the file's video track `video`
// (0: the first video track its Tracks list, FFmpeg's first video stream)
// in file order, ticks of the timestamp scale known when the block is read
// (the Info and the Tracks come before the Clusters); `key`: a key picture
// (a SimpleBlock's flag, a Block whose group refers to no other). `size`:
// the bytes of the data.
MkvBlockScan mkv_block_times(const MkvReadAt& read, uint64_t size, unsigned video,
    const std::function<void(int64_t ticks, uint64_t timestamp_scale, bool key)>& each);

// The same over the file at `path`; `matroska` false where it cannot be read.
MkvBlockScan mkv_file_block_times(const char* path, unsigned video,
    const std::function<void(int64_t ticks, uint64_t timestamp_scale, bool key)>& each);
