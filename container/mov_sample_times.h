#pragma once
// The times of a track's samples as an MP4 or QuickTime file's sample table
// states them ("stts", "ctts" and "stss" of the track in its "moov"), read
// without reading a sample: every sample's decode time, its presentation
// time (the decode time and its composition offset, as FFmpeg takes them,
// before any edit) and whether it is a key sample. A file in fragments
// ("moof"), whose table lists only part of its samples, gives none.

#include <cstdint>
#include <string>
#include <vector>

#include "media/byte_cursor.h"

struct MovSampleTime {
    int64_t decoded = 0;
    int64_t shown = 0;
    int64_t duration = 0; // to the next sample's decode time (the last: its own step)
    bool key = true;
};

// The `count` samples of the track `track_id` of the "moov" atom's contents
// `moov` (its children, without its own header), in decode order; empty
// when the track or its decode times are not there, or its tables list
// another count of samples (`count` is what the caller's index lists).
std::vector<MovSampleTime> mov_track_sample_times(ByteCursor moov, uint32_t track_id, uint64_t count);

// The same from the file at `path` (UTF-8); empty when it cannot be read or
// its movie comes in fragments.
std::vector<MovSampleTime> mov_file_sample_times(const std::string& path, uint32_t track_id, uint64_t count);

// How many samples decoded before one show after it, at most: the reorder of
// its pictures. Counted back to the key sample at or before it (no picture
// after a key picture shows before one decoded ahead of it, where a
// recording's clock goes on) and within kReorderWindow samples, so that
// times going back at a key picture count for none; where the table makes
// every sample a key one, back over them.
int mov_reorder_depth(const std::vector<MovSampleTime>& samples);

// The presentation times of the samples as the demuxers follow them
// (JoinSteps::Back with the reorder `reorder` its codec states), in the
// time base `tb_num`/`tb_den`: each stretch after a step back moved to
// follow the one before. `starts` (when given) receives where each later
// stretch begins, in those moved ticks.
std::vector<int64_t> mov_followed_times(const std::vector<MovSampleTime>& samples, int tb_num, int tb_den,
    int reorder, std::vector<int64_t>* starts = nullptr);

// Whether the presentation times go back, as mov_followed_times judges them.
bool mov_times_go_back(const std::vector<MovSampleTime>& samples, int tb_num, int tb_den, int reorder);
