#pragma once
// Recordings joined end to end (`cat p0.ts p1.ts ...`), made by ffmpeg from
// numbered pictures and a tone per part, and what the real VantorelCmd must
// make of them, worked out from each part's own packets as ffprobe reads
// them: part n's first key frame (its first picture that decodes whole) is
// decoded one packet after the last packet of part n-1 (its duration, else
// the step to it), so all of part n's times, its sound's included, move by
// one shift; output frame k shows the frame on screen at k/25 (a frame is on
// screen from its time until the next one's); part n's sound plays from
// where its pictures begin until part n+1's do, silence where it has none.
//
// The table of tests/cli/source_joins_run_test.cpp and the seeded family of
// bench/timing_oracle.sh (--family joins) check their files so.

#include "tests/cli/cli_run.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace joined_parts {

// One recording of a join: frames numbered from `first`, `frames` long, its
// clock from `start` s, with a tone of `tone` Hz (none: 0) lasting `audio`
// seconds; `cut`: the file begins at the transport packet (or the program
// stream's pack) of its video packet `cut` (a recording cut inside a group
// of pictures).
struct Part {
    int first, frames;
    double start;
    int tone;
    double audio;
    int cut;
};

struct Joined {
    std::string name;
    std::string options;   // ffmpeg's, of the recordings: codecs and container
    std::string extension; // ".ts" or ".mpg"
    std::string size = "96x48";
    std::vector<Part> parts;
};

// Makes the recording of `part` at `file` with ffmpeg's `options` (cut as
// the part says, its uncut recording kept beside it); false where ffmpeg
// fails or the recording has no such packet.
bool make_part(const std::filesystem::path& file, const Part& part, const std::string& options,
    const std::string& size);

// A run of the real VantorelCmd that ends, its standard output and exit
// code (-1 where it did not exit).
clitest::CmdResult run_bounded(const std::vector<std::string>& args);

// Seconds as the joins warning says them ("2.120 s").
std::string seconds_text(double seconds);

// Makes the parts and their join in `dir`, renders it and snapshots it
// there (transport streams); what differs from the parts, one line each
// (empty when all agrees). Of one part, the file is one recording (cut
// where the part says): no warning, every picture from its first key frame
// on.
std::vector<std::string> check_joined(const Joined& joined, const std::string& dir);

// The joined recordings of `seed`: two to four parts in a transport stream
// (H.264 or MPEG-2) or a program stream of 2048-byte packs (MPEG-2, pictures
// of 128x96 and larger), sound AAC, AC-3, MP2, MP3, Opus or SMPTE 302M PCM
// (transport streams) or LPCM (program streams) or none at the first, a
// middle or the last part, parts cut at or inside an open or a closed group
// of pictures, each part's clock from 0 or its own (never a jump forward
// shorter than a pause).
Joined make_joined(uint32_t seed);

} // namespace joined_parts
