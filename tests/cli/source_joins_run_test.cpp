// Recordings joined end to end (`cat p0.ts p1.ts ...`) through the real
// VantorelCmd: each part's pictures follow the part before from its first
// key frame, and its sound moves with its own pictures.
//
// What the movie must hold is worked out from each part's own packets
// (tests/cli/joined_parts.h). Every picture shows its number in three bands
// of grey, every part its own tone.

#include "tests/cli/joined_parts.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/damage_readings.h"
#include "tests/cli/numbered_frames.h"
#include "tests/mpeg_clock_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clitest::CmdResult;
using clitest::lines_starting;
using clitest::run_cmd;
using clitest::sh;
using clitest::shell_quote;

using clitest::frame_numbers;
using clitest::numbering;

namespace {

constexpr int kWidth = clitest::kNumberedWidth, kHeight = clitest::kNumberedHeight, kRate = 25;

using joined_parts::Part;

struct JoinCase {
    const char* name;
    std::string options; // of the recordings: codecs and container
    const char* extension;
    std::vector<Part> parts;
    std::string size = "96x48";
};

// The job of `source` into `dir`/movie.mov.
CmdResult render(const std::string& source, const fs::path& dir)
{
    return joined_parts::run_bounded({"--cmd_line_render", "-i", source, "-o", (dir / "movie.mov").string()});
}

// Makes the recordings of `c` in `dir`, joins and renders them: a failure
// for each thing that differs from what its parts bring.
void check_case(const JoinCase& c, const fs::path& dir)
{
    joined_parts::Joined joined;
    joined.name = c.name;
    joined.options = c.options;
    joined.extension = c.extension;
    joined.parts = c.parts;
    joined.size = c.size;
    for (const std::string& failure : joined_parts::check_joined(joined, dir.string()))
        ADD_FAILURE() << failure;
}

// Four MPEG-2 parts in a program stream, MP3 in all but the first, the last
// two cut inside their groups of pictures. The last is cut at a pack that
// begins with the tail of a sound frame, and the muxer laid the sound
// behind the pictures: its first sound packets begin after its pictures do.
const std::string kPsMp3 = "-c:v mpeg2video -q:v 3 -bf 2 -g 12 -c:a libmp3lame -packetsize 2048 -f vob";
const std::vector<Part> kMp3TailBehindPictures = {
    {0, 63, 0, 0, 0, 0}, {63, 77, 0, 600, 3.2, 0}, {140, 69, 0, 900, 2.62, 4}, {209, 110, 0, 1200, 4.11, 1}};

std::vector<JoinCase> join_cases()
{
    const std::string ts_aac = "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -f mpegts";
    const std::string ps = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f vob";
    std::vector<JoinCase> cases;
    // Five AAC parts of 4 s on one clock, as a recorder splits them: the
    // sound of each in sync with its pictures, no gap for the priming.
    std::vector<Part> five;
    for (int n = 0; n < 5; ++n)
        five.push_back({100 * n, 100, 0.0, 300 * (n + 1), 4.0, 0});
    cases.push_back({"five AAC parts", ts_aac, ".ts", five});
    cases.push_back({"sound 0.5 s longer than the pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.5, 0}, {100, 100, 0, 600, 4.5, 0}, {200, 100, 0, 900, 4.5, 0}}});
    cases.push_back({"sound 0.3 s shorter than the pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 3.7, 0}, {100, 100, 0, 600, 3.7, 0}, {200, 100, 0, 900, 3.7, 0}}});
    cases.push_back({"a middle part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}, {200, 100, 0, 900, 4.0, 0}}});
    // A middle part without sound between two whose sound clocks lie under
    // a join apart: the sound steps forward by 2 s where the pictures go
    // back and then jump on, yet the later sound is the later part's; and
    // its neighbour, the two clocks 16 s apart. In a program stream too.
    cases.push_back({"a middle part without sound, the sound clocks around it 2 s apart", ts_aac, ".ts",
                     {{0, 100, 20, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}, {200, 100, 26, 900, 4.0, 0}}});
    cases.push_back({"a middle part without sound, the sound clocks around it 16 s apart", ts_aac, ".ts",
                     {{0, 100, 20, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}, {200, 100, 40, 900, 4.0, 0}}});
    cases.push_back({"program stream, a middle part without sound, the sound clocks around it 0.5 s apart", ps,
                     ".mpg", {{0, 75, 20, 300, 3.0, 0}, {75, 75, 0, 0, 0, 0}, {150, 75, 23.5, 900, 3.0, 0}}});
    cases.push_back({"a part cut inside its group of pictures", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 8}}});
    cases.push_back({"program stream, clocks apart, sound longer", ps, ".mpg",
                     {{0, 50, 20, 300, 2.5, 0}, {50, 50, 50, 600, 2.5, 0}}});
    // A part without sound first or last: the sound of the others keeps its
    // track, silence under the part without.
    const std::string ts_ac3 = "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a ac3 -f mpegts";
    const std::string ts_mp2 = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f mpegts";
    cases.push_back({"the first part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 0, 0, 0}, {100, 100, 0, 600, 4.0, 0}}});
    cases.push_back({"the last part without sound", ts_aac, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 0, 0, 0}}});
    cases.push_back({"AC-3, the first part without sound", ts_ac3, ".ts",
                     {{0, 100, 0, 0, 0, 0}, {100, 100, 0, 600, 4.0, 0}, {200, 100, 0, 900, 4.0, 0}}});
    cases.push_back({"MP2, the last part without sound", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 0}, {200, 100, 0, 0, 0, 0}}});
    // The first part without sound, the next one's clock set back by 1.04 s:
    // its first sound is read right after the last picture of the part
    // before, nearer in the file than its own first picture, and within a
    // second of the times of both. It is the later part's, by its time,
    // and plays under its pictures, silence under the first part's.
    cases.push_back({"MP2, the first part without sound, the next clock set back by a second",
                     "-c:v mpeg2video -q:v 3 -bf 2 -g 17 -c:a mp2 -f mpegts", ".ts",
                     {{0, 76, 35.5, 0, 0, 0}, {76, 76, 37.5, 600, 3.17, 0}}});
    // MPEG-2 cut inside an open group of pictures: its first key frame is
    // followed by two B-frames shown before it, which refer to the group
    // cut off; the part begins at that key frame, the first picture that
    // decodes whole. Cut at the key frame, and three pictures before it.
    cases.push_back({"MPEG-2 cut at an open group of pictures", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 10}}});
    cases.push_back({"MPEG-2 cut inside an open group of pictures", ts_mp2, ".ts",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 7}, {200, 100, 0, 900, 4.0, 0}}});
    cases.push_back({"program stream cut inside an open group of pictures", ps, ".mpg",
                     {{0, 100, 0, 300, 4.0, 0}, {100, 100, 0, 600, 4.0, 10}}});
    // DVD LPCM, in packs stamped with the time of the first audio frame
    // that begins inside them (up to a pack past their first sample): the
    // sound unbroken between the stamps, each part's under its own
    // pictures whichever pack its sound ends in.
    const std::string ps_lpcm = "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob";
    cases.push_back({"LPCM, 4.405 s of sound for 4.36 s of pictures", ps_lpcm, ".mpg",
                     {{0, 109, 0, 300, 4.405, 0}, {109, 109, 0, 600, 4.405, 0}}});
    cases.push_back({"LPCM, 4.410 s of sound for 4.36 s of pictures", ps_lpcm, ".mpg",
                     {{0, 109, 0, 300, 4.41, 0}, {109, 109, 0, 600, 4.41, 0}, {218, 109, 0, 900, 4.41, 0}}});
    cases.push_back({"LPCM, the first part without sound", ps_lpcm, ".mpg",
                     {{0, 109, 0, 0, 0, 0}, {109, 109, 0, 600, 4.41, 0}}});
    // A pack in which no audio frame begins has no stamp: FFmpeg counts one
    // on from the pack before, as far inside as that one's, here past its
    // own shorter sound.
    cases.push_back({"LPCM, a pack without a stamp shorter than the stamp before lies inside its pack",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 15 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{120, 119, 21.6, 900, 5.02, 0}, {239, 60, 0, 1200, 2.4, 0}}, "352x288"});
    // A part's sound ending 10 ms before its pictures, less than a pack: the
    // next part's first stamp, where its sound begins, lies less than a
    // pack past the end of the sound before, and is no stamp inside a pack.
    cases.push_back({"LPCM, a part's sound ending less than a pack before its pictures",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{0, 68, 0, 300, 2.71, 0}, {68, 56, 0, 600, 2.17, 0}}, "128x96"});
    // Two parts cut inside their open groups after a whole one, the last
    // one's sound ending 0.29 s before its pictures: the packs' stamps run
    // ahead of their first samples by a few samples more each pack. A
    // part's sound heard from where its pictures begin goes on from its
    // sound left out before them, not from the stamp of its first pack
    // heard, and ends where the next part's pictures begin: each part's
    // sound ends where its recording's does, not a pack later.
    cases.push_back({"LPCM, two cut parts after one whole, the stamps ahead of the sound where the pictures begin",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 14 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{104, 81, 45.3, 600, 3.07, 0}, {185, 68, 14.1, 900, 2.98, 14}, {253, 101, 30.5, 1200, 3.75, 11}},
                     "352x288"});
    // Pictures small enough to share 2048-byte packs: the key picture of a
    // part cut inside an open group has no time of its own, FFmpeg guesses
    // those of the pictures before it partly from the clock of the part
    // before, and the B-pictures after it are told by their coding type.
    // The part begins at the key picture, once, where it shows.
    cases.push_back({"program stream of small pictures cut inside an open group",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 11 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{0, 74, 0, 300, 3.18, 0}, {74, 83, 0, 600, 3.29, 0}, {157, 103, 0, 0, 0, 14},
                      {260, 99, 0, 1200, 4.1, 0}},
                     "128x96"});
    // A part cut at a pack begins with the tail of a sound frame cut off:
    // the packets before its pictures begin are not heard, no damage.
    cases.push_back({"program stream cut inside a closed group, its first sound packets damaged",
                     "-c:v mpeg2video -q:v 3 -bf 3 -flags +cgop -sc_threshold 1000000000 -g 14 -c:a mp2 "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 93, 0, 0, 0, 0}, {93, 98, 0, 600, 4.09, 0}, {191, 80, 0, 900, 3.29, 9}},
                     "320x240"});
    // Without B-frames a cut part's key picture may share a pack with the
    // picture before it and have no time of its own: its part begins where
    // it shows, its decode time and the stream's delay on, for the sound as
    // for the pictures (not a frame early, under the silent part before).
    cases.push_back({"program stream without B-frames cut inside an open group, MP3 after a part without sound",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 14 -c:a libmp3lame -packetsize 2048 -f vob", ".mpg",
                     {{0, 91, 0, 0, 0, 0}, {91, 70, 0, 600, 2.77, 14}, {161, 98, 0, 900, 3.76, 0}}, "176x144"});
    // A part cut inside a sound frame begins with its tail. MP3: FFmpeg's
    // parser gives the tail out with the whole frames after it as one packet
    // (which no decoder takes) and counts the frames after it from that
    // packet's time, a frame early until the next time of their own: the
    // part's sound goes on unbroken from where its pictures begin, no gap
    // and no damage.
    cases.push_back({"program stream cut inside an MP3 frame",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 12 -c:a libmp3lame -packetsize 2048 -f vob", ".mpg",
                     {{0, 64, 0, 300, 2.4, 0}, {64, 71, 0, 600, 3.14, 8}, {135, 96, 0, 0, 0, 0}}, "176x144"});
    // MP2: the parser gives the tail out in pieces, each counted as a frame,
    // and the frames after them two frames late until the next time of
    // their own steps back to where they are: no join, the part's sound
    // goes on unbroken from where its pictures begin.
    cases.push_back({"program stream cut inside an MP2 frame, the count of its pieces running ahead",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 15 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{0, 100, 27.1, 300, 3.8, 0}, {100, 99, 19.3, 600, 4.2, 0}, {199, 55, 47.5, 900, 2.45, 9}},
                     "176x144"});
    // MP2 cut so that the tail of a frame holds what reads as the header of
    // another kind of MPEG audio frame (44.1 kHz): FFmpeg's parser takes it,
    // skips to its end and goes on from false frame to false frame over the
    // real headers for more than a second. The part's sound is split again
    // by the headers of the track's own kind, each followed by another one
    // a frame on, and plays under its pictures: no format change, no damage.
    cases.push_back({"program stream cut inside an MP2 frame whose tail holds a false header",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 14 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{129, 110, 0, 900, 4.21, 0}, {239, 105, 0, 1200, 3.94, 7}}, "176x144"});
    // MP3's frames draw on the bytes of the frames before them: the first
    // frames of a part cut after them decode to silence, as the part alone
    // does, not from the bytes of the part before it in the file (a click).
    cases.push_back({"program stream cut after the MP3 bytes its first frames draw on",
                     "-c:v mpeg2video -q:v 3 -bf 2 -flags +cgop -sc_threshold 1000000000 -g 10 -c:a libmp3lame "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 117, 0, 300, 4.52, 0}, {117, 99, 0, 0, 0, 0}, {216, 58, 0, 900, 2.51, 0},
                              {274, 52, 0, 1200, 2.13, 2}},
                     "352x288"});
    // AC-3: the parser ends a frame where the next one's header comes, so
    // the last frame of the part before goes out with the tail after it:
    // that frame is heard, the tail is no damage. (The later part's first
    // pictures have no time of their own: FFmpeg guesses them for the part
    // alone, the joined file gives their decode times.)
    cases.push_back({"program stream cut inside an AC-3 frame",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 15 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 77, 0, 300, 3.3, 0}, {77, 51, 0, 600, 2.01, 8}, {128, 97, 0, 900, 3.84, 16}}, "176x144"});
    // Sent whole, the frame and the tail are refused after the decoder has
    // moved on from the frame's bytes: made again from them alone, it began
    // with a few milliseconds not its own tone. Given the frame alone (its
    // header tells its length), it decodes as in the part alone.
    cases.push_back({"program stream cut inside an AC-3 frame, the frame before decoded from its own bytes",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 11 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 105, 0, 300, 4.19, 0}, {105, 113, 0, 600, 4.8, 13}}, "352x288"});
    // The part after one without sound cut at a pack that begins with the
    // tail of an AC-3 frame: FFmpeg times it as a whole frame, which would
    // reach past where the part's pictures begin. It is the cut's leftover,
    // no damage.
    cases.push_back({"program stream cut inside an AC-3 frame after a part without sound",
                     "-c:v mpeg2video -q:v 3 -bf 3 -flags +cgop -sc_threshold 1000000000 -g 10 -c:a ac3 "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 107, 7.2, 0, 0, 0}, {107, 53, 26.2, 600, 2.32, 7}}, "320x240"});
    // MP3 cut so that the tail of a frame holds a false header: FFmpeg's
    // parser goes from false frame to false frame over the real ones, gives
    // them out as packets no decoder takes and counts the frames after them
    // from the tail, two frames early until the next time of their own.
    // Those packets are the cut's leftover however far the count moves
    // them, no damage.
    cases.push_back({"program stream cut inside an MP3 frame whose tail holds a false header",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 12 -c:a libmp3lame -packetsize 2048 -f vob", ".mpg",
                     {{150, 62, 1.8, 900, 2.73, 0}, {212, 73, 37.9, 1200, 3.02, 8}}, "320x240"});
    // The same led astray where the cut part's sound begins after its
    // pictures: those packets, refused before a frame of the part decodes,
    // begin inside a frame (no MP3 header at their start), not before the
    // part. They are the cut's leftover all the same, no damage.
    cases.push_back({"program stream cut inside an MP3 frame, its first sound packets after its pictures", kPsMp3,
                     ".mpg", kMp3TailBehindPictures, "320x240"});
    // Opus in a transport stream: a packet of sound carries several Opus
    // packets and a time for the first only; the others follow it, also
    // where the part's sound begins among them.
    cases.push_back({"Opus in a transport stream, a part cut inside its group of pictures",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 16 -c:a libopus -f mpegts", ".ts",
                     {{0, 116, 0, 0, 0, 0}, {116, 63, 0, 600, 2.66, 15}, {179, 111, 0, 900, 4.23, 0},
                      {290, 86, 0, 1200, 3.74, 0}}});
    // A part cut inside an open group whose first decode time lies four
    // pictures before the last one of the part before, on a clock of its
    // own (the packets' counts break). Each picture has its times from its
    // own PES header, none guessed: the part begins at its key picture, the
    // pictures before it left out, not shown on from the part before.
    cases.push_back({"H.264 cut inside an open group, its clock four pictures behind the part before's",
                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2 -g 18 -c:a mp2 -f mpegts", ".ts",
                     {{0, 92, 12.2, 300, 3.93, 0}, {92, 63, 14.8, 600, 2.49, 22}}, "320x240"});
    // Three B-frames a group, a part cut at a pack that begins with the tail
    // of the picture cut off. Read alone, the part gives the pack's times
    // to that tail, which belong to its key picture; joined, the tail ends
    // the picture before and the key picture keeps them: decoded after the
    // part before, it shows four pictures on, where its B-frames left out
    // would have.
    const std::string ps_b3 = "-c:v mpeg2video -q:v 3 -bf 3 -g 14 -c:a mp2 -packetsize 2048 -f vob";
    cases.push_back({"program stream of three B-frames cut inside an open group at a picture's tail", ps_b3, ".mpg",
                     {{0, 111, 0, 300, 4.2, 0}, {111, 79, 0, 600, 3.26, 17}, {190, 70, 0, 900, 2.77, 0}}, "352x288"});
    // Small pictures on one clock: the key picture of a part cut inside an
    // open group has no time of its own, and FFmpeg guesses its decode time
    // from the clock of the part before (joined, one picture after that
    // part's last). It comes in its part's order, the part begins once.
    cases.push_back({"program stream of three B-frames cut inside an open group, its key picture timed by the part before",
                     ps_b3, ".mpg",
                     {{0, 108, 0, 300, 4.33, 0}, {108, 105, 0, 600, 4.23, 18}, {213, 86, 0, 900, 3.2, 0},
                      {299, 94, 0, 0, 0, 2}},
                     "176x144"});
    // Cut a few pictures before an open group's key picture: FFmpeg guesses
    // the times of those pictures, of the key picture and of a B-picture
    // after it from the clock of the part before. Each takes its time by
    // its order in its own part: the part begins once, at its key picture,
    // and none of its pictures is lost or held.
    cases.push_back({"program stream of small pictures, the pictures around a cut part's key picture timed by the "
                     "part before",
                     "-c:v mpeg2video -q:v 3 -bf 2 -g 16 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 92, 28.6, 300, 3.66, 0}, {92, 89, 26.3, 600, 3.65, 5}, {181, 67, 21.1, 0, 0, 16}},
                     "128x96"});
    // DVD LPCM is read some 0.7 s ahead of its pictures: the sound of a part
    // cut inside a long closed group begins in the file beside pictures
    // left out, over a second before its first key picture, while the
    // next part's first pictures lie nearer its time. It is the cut part's
    // all the same, and plays under its pictures, silence under the next.
    cases.push_back({"LPCM, a part cut inside a long closed group before a part without sound",
                     "-c:v mpeg2video -q:v 3 -bf 3 -flags +cgop -sc_threshold 1000000000 -g 18 -c:a pcm_s16be "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 107, 0, 300, 4.18, 0}, {107, 110, 0, 600, 4.63, 20}, {217, 111, 0, 0, 0, 10}},
                     "352x288"});
    // Cut at a pack in a picture's header: FFmpeg's parser gives the tail
    // out in two pieces, the few bytes of the header's end with the pack's
    // time and the rest of the picture alone. Neither is a frame: of the
    // part's frames, only its whole pictures before its key picture and the
    // B-picture of the open group before it are left out.
    cases.push_back({"program stream cut in a picture's header, its tail in two pieces",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{0, 101, 0, 300, 3.94, 0}, {200, 77, 24.6, 900, 3.32, 8}}, "176x144"});
    // FFmpeg's muxer stamps a pack with the time of the first picture whose
    // headers begin in it: a key picture whose sequence header lies in the
    // pack before its picture has the time of the picture after it, and the
    // pictures FFmpeg times from there come a picture late, up to the next
    // pack's time. Each keeps its place by the decode clock.
    cases.push_back({"program stream without B-frames, a key picture's headers in the pack before its picture",
                     "-c:v mpeg2video -q:v 3 -bf 0 -flags +cgop -sc_threshold 1000000000 -g 10 -c:a pcm_s16be "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 97, 0, 300, 3.75, 0}, {97, 105, 0, 600, 3.91, 0}}, "176x144"});
    // The same of a part's last key picture: the pack of its picture is
    // stamped for the last picture, whose time FFmpeg gives the key picture
    // and guesses the last one's a picture late. The next part is decoded
    // where the last picture ends on the decode clock, and shows right
    // after it.
    cases.push_back({"program stream, the last key picture's headers in the pack before its picture",
                     "-c:v mpeg2video -q:v 3 -bf 1 -flags +cgop -sc_threshold 1000000000 -g 14 -c:a ac3 "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 119, 0, 0, 0, 0}, {119, 80, 0, 600, 2.98, 0}}, "176x144"});
    // A part cut at a pack whose first packet, read on from the part before,
    // is the tail of a picture cut off: FFmpeg gives it the pack's time,
    // which is the key picture's after it, and guesses the key picture's and
    // those of the pictures up to the next pack's time from there, two
    // pictures late. The key picture keeps the pack's time: the part does
    // not come early, nor lose its last pictures.
    // A part cut at the pack of its second picture, MP2 without B-frames:
    // the pack begins inside a sound frame, and FFmpeg's parser, led by a
    // false header in the tail, gives out pieces that begin with no header
    // at all, over the whole frames after it. Those frames, split again by
    // their own headers, are heard from where the part's pictures begin.
    cases.push_back({"program stream of MP2 cut inside a sound frame, the pieces after it beginning with no header",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 16 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{0, 108, 0, 300, 4.54, 0}, {108, 99, 0, 600, 4.09, 1}}, "320x240"});
    cases.push_back({"program stream cut at a picture's tail, read on from the part before",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 16 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{0, 80, 0, 300, 3.37, 0}, {80, 92, 0, 600, 3.67, 17}}, "176x144"});
    // The same where the part before ends with a key picture: FFmpeg's
    // parser gives the tail of the picture cut off that key picture's key
    // flag, and the tail's pack (a B-picture's, its presentation time only)
    // the decode time it guesses from the clock of the part before. The
    // part begins at its first key picture all the same, the pictures
    // before it and its B-pictures shown before it left out (they refer to
    // the group cut off).
    cases.push_back({"program stream cut at a picture's tail flagged key, after a part ending with a key picture",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 10 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{113, 98, 8.5, 600, 4.14, 0}, {211, 102, 38.8, 900, 4.08, 13}}, "176x144"});
    // The same on one clock, the tail's pack (a B-picture's, its
    // presentation time only) a few seconds before the end of the part
    // before: the decode time FFmpeg guesses for the tail from that part's
    // clock is no step back. The pack's time is the B-picture's after the
    // tail, decoded as shown: the part begins at the tail, its pictures
    // before its key picture left out, none of them taken into the part
    // before nor sent to the decoder after its last picture.
    cases.push_back({"program stream cut in a picture's header, its tail's decode time guessed from the part before",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 16 -c:a mp2 -packetsize 2048 -f vob", ".mpg",
                     {{133, 86, 0, 900, 3.37, 0}, {219, 54, 0, 1200, 1.87, 17}}, "128x96"});
    // A key picture whose sequence header lies in the pack before its
    // picture, its pack stamped with the presentation time only of the
    // B-picture after it: FFmpeg decodes the key picture where the one
    // before ends, shows it at that time, and guesses the times of the
    // pictures after it from there, a picture early. Near the end of the
    // last part: its last picture is kept.
    cases.push_back({"program stream, a key picture's pack stamped with the presentation time of the B-picture after it",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 10 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 96, 0, 0, 0, 0}, {96, 63, 0, 600, 2.71, 13}, {159, 75, 0, 900, 3.2, 11},
                      {234, 102, 0, 1200, 3.85, 2}},
                     "128x96"});
    // The same where the part is cut inside the open group before that key
    // picture: joined, FFmpeg guesses the key picture's decode time, and
    // the time of the B-picture after it, from the clock of the part before.
    // The pack holds no decode time: the key picture decodes where the
    // part's picture before it ends, the pack's time is the B-picture's,
    // and the part begins once, at the key picture, none of its later
    // pictures left out.
    cases.push_back({"program stream, a key picture's pack stamped with the B-picture after it, its decode time "
                     "guessed from the part before",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 11 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 88, 9.5, 300, 3.77, 0}, {88, 100, 33.2, 600, 4.22, 6}}, "352x288"});
    // A part cut at a pack that begins with the last slices of a picture
    // cut off (whole slices, each with its start code): joined, FFmpeg's
    // parser ends the last picture decoded of the part before with them.
    // Decoded with them, they draw their rows again over that picture's and
    // the decoder complains; without them, the picture is its own, shown on
    // its slot (not the picture before in its place).
    cases.push_back({"program stream cut at a pack beginning with whole slices of a picture cut off",
                     "-c:v mpeg2video -q:v 3 -bf 3 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{0, 95, 31.4, 300, 3.58, 0}, {95, 81, 50.2, 600, 3.07, 5}}, "352x288"});
    // The same where the pack begins with the slice of the last row alone,
    // whose row the part before's last picture ended on: the slice begins
    // at the row's first macroblock, not on from that picture's last slice.
    cases.push_back({"program stream cut at a pack beginning with the last row's slice of a picture cut off",
                     "-c:v mpeg2video -q:v 3 -bf 0 -g 13 -c:a libmp3lame -packetsize 2048 -f vob", ".mpg",
                     {{56, 81, 0, 0, 0, 0}, {137, 97, 0, 900, 4.06, 2}}, "320x240"});
    // A part cut at the pack after the one holding its key picture's
    // sequence header: joined, the header's last bytes end the part
    // before's last picture, and the pack, stamped for the picture after
    // the key picture (the first whose bytes begin in it), gives the key
    // picture a time a picture late. The key picture decodes a picture
    // before that one: the part does not begin a picture late, nor the
    // parts after it.
    const std::string ps_closed_b1 = "-c:v mpeg2video -q:v 3 -bf 1 -flags +cgop -sc_threshold 1000000000 -g 16 "
                                     "-c:a libmp3lame -packetsize 2048 -f vob";
    cases.push_back({"program stream cut at the pack after its key picture's sequence header", ps_closed_b1, ".mpg",
                     {{0, 71, 0, 300, 3.11, 0}, {71, 63, 0, 600, 2.59, 17}}, "176x144"});
    // The same cut inside the sequence header, without B-frames: the
    // header's last bytes end the part before's last picture, and the key
    // picture's packet begins at the header's extension. The pictures
    // FFmpeg times from the pack's time would come a picture late up to
    // the next pack's own time, two on one decode time there: every picture
    // is kept, and the next part is named where it begins.
    cases.push_back({"program stream cut inside its key picture's sequence header",
                     "-c:v mpeg2video -q:v 3 -bf 0 -flags +cgop -sc_threshold 1000000000 -g 12 -c:a pcm_s16be "
                     "-packetsize 2048 -f vob",
                     ".mpg", {{0, 79, 0, 300, 2.95, 0}, {79, 105, 0, 600, 4.49, 16}, {184, 91, 0, 900, 3.41, 0}},
                     "128x96"});
    // The same cut in an open group of two B-frames, the pack stamped with
    // the presentation time only of the first B-picture after the key
    // picture: joined, FFmpeg guesses the key picture's decode time from
    // the clock of the part before, on that part's last decode time. The
    // key picture decodes a picture before the pack's time: the part begins
    // there, its two B-pictures (which refer to the group cut off) left
    // out, not a picture early.
    cases.push_back({"program stream of two B-frames cut inside its key picture's sequence header, its pack "
                     "holding a presentation time only",
                     "-c:v mpeg2video -q:v 3 -bf 2 -g 11 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 68, 0, 300, 2.78, 0}, {68, 97, 0, 600, 3.81, 11}}, "176x144"});
    // A part cut at a pack that begins with the tail of a picture cut off
    // and holds the start code of a B-picture, but no time: joined, FFmpeg's
    // parser ends the part before's last picture with the tail, and times
    // the B-picture a picture after it, on the clock of the part before. The
    // B-picture is the cut part's, left out before its key picture: the
    // part before does not gain a picture, nor the parts after it come late.
    cases.push_back({"program stream cut at a pack holding an untimed B-picture's start code",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 12 -c:a pcm_s16be -packetsize 2048 -f vob", ".mpg",
                     {{77, 62, 0, 600, 2.62, 0}, {139, 120, 0, 900, 4.65, 12}}, "320x240"});
    // The key picture of a part cut inside an open group, and the B-picture
    // after it, timed by FFmpeg from the clock of the part before; the
    // part's sound begins in the file right after them, on its own clock,
    // which a later part's clock lies nearer than that guess. The sound
    // plays under its own part's pictures, and the later part's under its.
    cases.push_back({"program stream, a cut part's sound read after pictures timed by the part before",
                     "-c:v mpeg2video -q:v 3 -bf 1 -g 12 -c:a ac3 -packetsize 2048 -f vob", ".mpg",
                     {{0, 112, 29.8, 300, 4.2, 0}, {112, 106, 29.7, 600, 4.44, 9}, {218, 98, 32.1, 1200, 3.9, 0}},
                     "176x144"});
    // The same in a transport stream of AC-3, the sound clocks around the
    // middle part 5 s apart: the last sound of the first part is given only
    // when the next sound begins, after the middle part's pictures, and the
    // later part's sound is still its own.
    cases.push_back({"a middle part without sound, the sound clocks around it 5 s apart, AC-3",
                     "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a ac3 -f mpegts", ".ts",
                     {{0, 81, 22.7, 300, 3.27, 0}, {81, 70, 9.6, 0, 0, 0}, {151, 94, 30.5, 900, 3.62, 0}}});
    return cases;
}

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceJoins : public testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceJoins, EachPartKeepsItsPicturesAndSoundTogether)
{
    check_case(GetParam(),
        clitest::fresh_dir("source_joins", testing::UnitTest::GetInstance()->current_test_info()->name()));
}

template <typename Case>
std::string join_case_name(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char ch : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0)
            name += ch;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceJoins, testing::ValuesIn(join_cases()), join_case_name<JoinCase>);

// Damage in the middle of a part's sound: 600 bytes of a packet of it
// zeroed, frame headers among them, so that the decoder refuses what
// FFmpeg's parser makes of them (AC-3: its frames go missing). It is told
// once, inside the span of sound it took (where the movie's sound differs
// from the undamaged file's), in a part cut inside a frame too, and in such
// a recording alone, whose first packets left over from the cut are none;
// undamaged, nothing is told.
struct JoinDamageCase {
    const char* name;
    std::string options; // of the recordings: codecs and program stream
    std::vector<Part> parts;
    std::string size;
    size_t damaged; // the part whose sound is damaged
};

std::vector<JoinDamageCase> join_damage_cases()
{
    return {
        {"MP3, inside the part cut inside a frame", kPsMp3, kMp3TailBehindPictures, "320x240", 3},
        {"MP3, inside a whole part", kPsMp3, kMp3TailBehindPictures, "320x240", 1},
        {"MP2, inside the part cut inside a frame", "-c:v mpeg2video -q:v 3 -bf 0 -g 15 -c:a mp2 -packetsize 2048 -f vob",
         {{0, 100, 27.1, 300, 3.8, 0}, {100, 99, 19.3, 600, 4.2, 0}, {199, 55, 47.5, 900, 2.45, 9}}, "176x144", 2},
        {"AC-3, inside the part cut inside a frame", "-c:v mpeg2video -q:v 3 -bf 1 -g 15 -c:a ac3 -packetsize 2048 -f vob",
         {{0, 77, 0, 300, 3.3, 0}, {77, 51, 0, 600, 2.01, 8}, {128, 97, 0, 900, 3.84, 16}}, "176x144", 2},
        {"MP3, inside a recording alone cut inside a frame", kPsMp3, {kMp3TailBehindPictures.back()}, "320x240", 0},
    };
}

void PrintTo(const JoinDamageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Zeroes the bytes of the program stream `bytes` (the recording `file`)
// from 100 bytes into the payload of the sound packet nearest the middle of
// its sound that begins a packet of the stream, up to 600 of them; false
// where there is none.
bool zero_sound(const fs::path& file, testsupport::Bytes* bytes)
{
    std::vector<size_t> starts;
    for (const std::string& pos : clitest::probe_values(file.string(), "a:0", "packet=pos"))
        if (std::isdigit(static_cast<unsigned char>(pos.front())) != 0)
            starts.push_back(size_t(std::stoul(pos)));
    if (starts.empty())
        return false;
    // A PES packet: its start code, length, flags and header's length.
    const size_t packet = starts[starts.size() / 2];
    if (packet + 9 > bytes->size())
        return false;
    const size_t end = std::min(bytes->size(), testsupport::pes_packet_end(*bytes, packet));
    const size_t from = packet + 9 + (*bytes)[packet + 8] + 100;
    if (from >= end)
        return false;
    std::fill(bytes->begin() + std::ptrdiff_t(from), bytes->begin() + std::ptrdiff_t(std::min(end, from + 600)), 0);
    return true;
}

class SourceJoinsDamage : public testing::TestWithParam<JoinDamageCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceJoinsDamage, IsToldInsideTheSoundItTook)
{
    const JoinDamageCase& c = GetParam();
    const fs::path dir =
        clitest::fresh_dir("source_joins_damage", testing::UnitTest::GetInstance()->current_test_info()->name());
    testsupport::Bytes whole, damaged;
    for (size_t n = 0; n < c.parts.size(); ++n) {
        const fs::path part = dir / ("p" + std::to_string(n) + ".mpg");
        ASSERT_TRUE(joined_parts::make_part(part, c.parts[n], c.options, c.size)) << n;
        testsupport::Bytes bytes = testsupport::read_file(part);
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        if (n == c.damaged) {
            ASSERT_TRUE(zero_sound(part, &bytes));
        }
        damaged.insert(damaged.end(), bytes.begin(), bytes.end());
    }
    const std::string told = "WARNING : Video file : Damaged source : ";
    const auto render_of = [&](const std::string& name, const testsupport::Bytes& bytes) {
        const fs::path source = testsupport::write_file(dir / (name + ".mpg"), bytes);
        return joined_parts::run_bounded(
            {"--cmd_line_render", "-i", source.string(), "-o", (dir / (name + ".mov")).string()});
    };
    const CmdResult a = render_of("whole", whole);
    ASSERT_EQ(a.code, 0) << a.out;
    EXPECT_TRUE(lines_starting(a.out, told).empty()) << a.out;
    const CmdResult b = render_of("damaged", damaged);
    ASSERT_EQ(b.code, 0) << b.out;
    const std::vector<std::string> lines = lines_starting(b.out, told);
    ASSERT_EQ(lines.size(), 1u) << b.out;
    double first = 0, last = 0;
    ASSERT_TRUE(damagetest::told_span(lines[0], &first, &last)) << lines[0];

    const std::vector<float> pcm = clitest::audio_of((dir / "whole.mov").string());
    const std::vector<float> hurt = clitest::audio_of((dir / "damaged.mov").string());
    ASSERT_EQ(pcm.size(), hurt.size());
    size_t from = pcm.size(), to = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
        if (std::fabs(pcm[i] - hurt[i]) > 1e-4f) {
            from = std::min(from, i);
            to = i;
        }
    ASSERT_LT(from, pcm.size()) << "the damage took no sound";
    // Two places of a second, as told.
    EXPECT_GE(first, double(from) / 48000.0 - 0.01) << lines[0];
    EXPECT_LE(last, double(to) / 48000.0 + 0.01) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceJoinsDamage, testing::ValuesIn(join_damage_cases()),
    join_case_name<JoinDamageCase>);

// One recording alone, cut at a pack, as dd or a splitter leaves it:
// nothing was joined, nothing damaged. Cut at the pack after the one holding
// its key picture's sequence header (the pack's time, stamped for the
// picture after the key picture, is the first the file gives); cut at the
// pack of its second picture, whose time the tail of the key picture cut
// off before it takes, FFmpeg timing the pictures after it on from there
// ahead of their own times, the file beginning with the tail of an MP3
// frame too.
struct AloneCase {
    const char* name;
    std::string options;
    Part part;
    std::string size;
};

const AloneCase kAloneCases[] = {
    {"cut after a sequence header",
     "-c:v mpeg2video -q:v 3 -bf 1 -flags +cgop -sc_threshold 1000000000 -g 16 -c:a libmp3lame -packetsize 2048 "
     "-f vob",
     {71, 63, 0, 600, 2.59, 17}, "176x144"},
    {"cut at its second picture, inside an MP3 frame", kPsMp3, kMp3TailBehindPictures.back(), "320x240"},
};

void PrintTo(const AloneCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourceJoinsAlone : public testing::TestWithParam<AloneCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceJoinsAlone, ARecordingCutAtAPackJoinsNothingAndIsNotDamaged)
{
    const AloneCase& c = GetParam();
    const fs::path dir =
        clitest::fresh_dir("source_joins_alone", testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path file = dir / "cut.mpg";
    ASSERT_TRUE(joined_parts::make_part(file, c.part, c.options, c.size));
    const CmdResult r = render(file.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    for (const std::string& line : lines_starting(r.out, "WARNING")) {
        EXPECT_EQ(line.find("recordings joined"), std::string::npos) << line;
        EXPECT_EQ(line.find("Damaged source"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceJoinsAlone, testing::ValuesIn(kAloneCases), join_case_name<AloneCase>);

// One recording cut with dd, head or a splitter, at a key frame or inside a
// group of pictures, alone in its file: joined to nothing and undamaged,
// whatever its first bytes hold (the tail of a picture or of a sound frame,
// B-frames that refer to the group cut off, a clock that starts late). No
// warning; every picture from its first key frame on, its sound with them.
std::vector<JoinCase> cut_cases()
{
    const std::string mpeg2 = "-c:v mpeg2video -q:v 3 -g 12 ";
    const std::string closed = "-flags +cgop -sc_threshold 1000000000 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 ";
    const std::string ts = " -f mpegts", ps = " -packetsize 2048 -f vob";
    // Groups of 12 pictures: packet 12 is the second key frame.
    return {
        {"TS MPEG-2 open, MP2, inside a group", mpeg2 + "-bf 2 -c:a mp2" + ts, ".ts", {{0, 100, 0, 300, 4.0, 7}}},
        {"TS MPEG-2 open, MP2, at a key frame", mpeg2 + "-bf 2 -c:a mp2" + ts, ".ts", {{0, 100, 0, 300, 4.0, 12}}},
        {"TS MPEG-2 open, MP3, inside a group", mpeg2 + "-bf 2 -c:a libmp3lame" + ts, ".ts",
         {{0, 100, 10, 600, 4.0, 5}}},
        {"TS MPEG-2 closed, AC-3, inside a group", mpeg2 + closed + "-bf 2 -c:a ac3" + ts, ".ts",
         {{0, 100, 0, 300, 3.8, 9}}},
        {"TS MPEG-2 without B-frames, MP3, inside a group", mpeg2 + "-bf 0 -c:a libmp3lame" + ts, ".ts",
         {{0, 100, 0, 300, 4.2, 4}}},
        {"TS H.264 with B-frames, AAC, inside a group", h264 + "-bf 2 -c:a aac" + ts, ".ts",
         {{0, 100, 0, 300, 4.0, 9}}},
        {"TS H.264 without B-frames, AAC, at a key frame", h264 + "-bf 0 -c:a aac" + ts, ".ts",
         {{0, 100, 5, 300, 4.0, 25}}},
        {"TS H.264 with B-frames, MP3, inside a group", h264 + "-bf 2 -c:a libmp3lame" + ts, ".ts",
         {{0, 100, 0, 900, 4.0, 14}}},
        {"PS MPEG-2 closed, AC-3, inside a group", mpeg2 + closed + "-bf 2 -c:a ac3" + ps, ".mpg",
         {{0, 100, 0, 900, 3.9, 6}}, "352x288"},
        {"PS MPEG-2 without B-frames, LPCM, inside a group", mpeg2 + "-bf 0 -c:a pcm_s16be" + ps, ".mpg",
         {{0, 100, 0, 300, 4.0, 3}}, "128x96"},
        {"PS MPEG-2 open, LPCM, inside a group", mpeg2 + "-bf 2 -c:a pcm_s16be" + ps, ".mpg",
         {{0, 100, 0, 600, 4.0, 10}}, "320x240"},
        // Small pictures, many to a pack: the file begins with the tail of
        // a picture cut off, which FFmpeg gives the time of the pack, the
        // time of the first picture that begins in it, and then guesses
        // the times of the pictures after it from there, half a frame
        // apart at first. The first key picture has no time of its own: it
        // shows as the next reference picture decodes, after the B-pictures
        // decoded before that (left out of an open group, shown of a
        // closed one).
        {"PS MPEG-2 open, MP3, inside a group", mpeg2 + "-bf 2 -c:a libmp3lame" + ps, ".mpg",
         {{50, 110, 0, 1200, 4.11, 22}}},
        {"PS MPEG-2 open, MP2, inside a group", mpeg2 + "-bf 2 -c:a mp2" + ps, ".mpg", {{50, 110, 0, 600, 4.3, 30}}},
        {"PS MPEG-2 closed, MP2, inside a group", mpeg2 + closed + "-bf 2 -c:a mp2" + ps, ".mpg",
         {{50, 110, 0, 900, 4.11, 24}}},
        // Cut inside the sequence header of a key picture whose pack holds
        // the presentation time only of the B-picture after it.
        {"PS MPEG-2 open, AC-3, inside a key picture's sequence header",
         "-c:v mpeg2video -q:v 3 -g 11 -bf 2 -c:a ac3" + ps, ".mpg", {{68, 97, 0, 600, 3.81, 11}}, "176x144"},
        {"PS MPEG-2 open, MP3, inside a group, pictures numbered from 0", mpeg2 + "-bf 2 -c:a libmp3lame" + ps, ".mpg",
         {{0, 110, 0, 1200, 4.11, 24}}},
    };
}

class SourceCutAlone : public testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(SourceCutAlone, IsOneRecordingNeitherJoinedNorDamaged)
{
    check_case(GetParam(),
        clitest::fresh_dir("source_cut_alone", testing::UnitTest::GetInstance()->current_test_info()->name()));
}

INSTANTIATE_TEST_SUITE_P(Recordings, SourceCutAlone, testing::ValuesIn(cut_cases()), join_case_name<JoinCase>);

} // namespace

namespace {

// A movie whose sample table gives one frame a duration of 160 000 000 s (a
// damaged or joined table), read by our own movie reader and through
// FFmpeg, whose demuxer times the frames after it past any clock and marks
// them, past the track's edit, to be dropped: the frames after it follow it,
// on one warning line, the job goes on, and the console snapshot of frame k
// is the render's.
struct SampleTableCase {
    const char* name;
    const char* codec; // ffmpeg's options
    const char* extension;
    // The output frames frame 9 lasts: the step before it, or, where
    // B-frames are reordered across it, the four periods their presentation
    // times keep.
    int held = 1;
};

class SourceJoinedSampleTable : public testing::TestWithParam<SampleTableCase> {};

TEST_P(SourceJoinedSampleTable, FrameLastingPastAnyClockIsFollowed)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const SampleTableCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("sample_table_") + c.name);
    const fs::path made = dir / (std::string("made") + c.extension), source = dir / (std::string("source") + c.extension);
    // Frame 9 lasts 4 periods: the table's one entry of duration 4.
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=25 -vf \"trim=end_frame=20," + numbering(0) +
                   ",setpts='(N+if(gte(N\\,10)\\,3\\,0))/25/TB'\" -fps_mode passthrough " + c.codec +
                   " -video_track_timescale 25 " + shell_quote(made.string())));
    testsupport::Bytes bytes = testsupport::read_file(made);
    const std::string stts = "stts";
    const auto at = std::search(bytes.begin(), bytes.end(), stts.begin(), stts.end());
    ASSERT_NE(at, bytes.end());
    const size_t table = size_t(at - bytes.begin()) + 8;
    const auto be32 = [&](size_t i) {
        return uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    };
    bool patched = false;
    for (uint32_t e = 0; e < be32(table); ++e) {
        const size_t duration = table + 4 + 8 * e + 4;
        if (be32(duration) != 4)
            continue;
        const uint32_t far = 4000000000u; // 160 000 000 s at 25 ticks a second
        for (int b = 0; b < 4; ++b)
            bytes[duration + size_t(b)] = uint8_t(far >> (24 - 8 * b));
        patched = true;
    }
    ASSERT_TRUE(patched);
    testsupport::write_file(source, bytes);

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "ERROR"), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"),
              std::vector<std::string>{"WARNING : Video file : 1 frame lasting 160000000 s, past any real clock (a "
                                       "damaged or joined sample table) : the frames after follow the one before"})
        << r.out;
    std::vector<int> all;
    for (int k = 0; k < 20; ++k)
        all.insert(all.end(), size_t(k == 9 ? c.held : 1), k);
    EXPECT_EQ(frame_numbers((dir / "movie.mov").string()), all);
    for (const int k : {0, 9, 10, 11, 12, 15, 19}) {
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{all[size_t(k)]}) << "snapshot " << k;
    }
}

const SampleTableCase kSampleTableCases[] = {
    {"our_movie_reader", "-c:v prores_ks -f mov", ".mov"},
    {"h264_through_ffmpeg", "-c:v libx264 -bf 0 -f mp4", ".mp4"},
    // With B-frames the long step falls inside a group of pictures: the
    // pictures decoded before it but shown after it keep their places
    // among those decoded after it.
    {"h264_b_frames_through_ffmpeg", "-c:v libx264 -bf 2 -f mp4", ".mp4", 4},
};

INSTANTIATE_TEST_SUITE_P(Readers, SourceJoinedSampleTable, testing::ValuesIn(kSampleTableCases),
    [](const testing::TestParamInfo<SampleTableCase>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// MPEG-2 in a program stream of 2048-byte packs, its pictures small enough
// to share one (a VCD's or DVD's low-resolution recording): only the first
// picture a pack begins carries a time, and FFmpeg guesses the others' from
// the one before, some a picture or two back. Each picture shows where its
// order puts it: no join is read into the guesses, no picture is lost or
// shown twice, the last one too, and the console snapshot of frame k is the
// render's. Joined, each part follows the one before.
struct SharedPackCase {
    const char* name;
    const char* size;
    int b_frames;
    int parts; // recordings of 150 pictures joined end to end, each from time 0
};

class SourceSharedPacks : public testing::TestWithParam<SharedPackCase> {};

TEST_P(SourceSharedPacks, EveryPictureShowsInItsOrder)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const SharedPackCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("shared_packs_") + c.name);
    constexpr int kFrames = 150;
    testsupport::Bytes joined_bytes;
    for (int n = 0; n < c.parts; ++n) {
        const fs::path part = dir / ("p" + std::to_string(n) + ".mpg");
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::string(c.size) + ":r=" + std::to_string(kRate) +
                       " -f lavfi -i sine=frequency=500:sample_rate=48000 -vf \"trim=end_frame=" + std::to_string(kFrames) +
                       "," + numbering(n * kFrames) + "\" -c:v mpeg2video -q:v 4 -bf " + std::to_string(c.b_frames) +
                       " -g 15 -c:a mp2 -shortest -packetsize 2048 -f vob " + shell_quote(part.string())));
        const testsupport::Bytes bytes = testsupport::read_file(part);
        joined_bytes.insert(joined_bytes.end(), bytes.begin(), bytes.end());
    }
    const fs::path source = dir / "source.mpg";
    testsupport::write_file(source, joined_bytes);

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<std::string> said;
    if (c.parts > 1) {
        std::string at;
        for (int n = 1; n < c.parts; ++n)
            at += (at.empty() ? "" : ", ") + joined_parts::seconds_text(double(n * kFrames) / kRate);
        said.push_back("WARNING : Video file : recordings joined end to end (times jump) at " + at +
                       " : each part follows the one before");
    }
    EXPECT_EQ(lines_starting(r.out, "WARNING"), said) << r.out;
    std::vector<int> all(size_t(c.parts * kFrames));
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = int(k);
    const std::vector<int> shown = frame_numbers((dir / "movie.mov").string());
    EXPECT_EQ(shown, all);
    for (const int k : {0, 41, 44, kFrames - 1, kFrames, int(all.size()) - 1}) {
        if (size_t(k) >= all.size())
            continue;
        const fs::path shot = dir / ("shot_" + std::to_string(k) + ".png");
        const CmdResult s = run_cmd({"--cmd_line_snapshot", "-i", source.string(), "-frame", std::to_string(k),
                                     "-output_format", "png", "-o", shot.string()});
        ASSERT_EQ(s.code, 0) << s.out;
        EXPECT_EQ(frame_numbers(shot.string()), std::vector<int>{k}) << "snapshot " << k;
    }
}

const SharedPackCase kSharedPackCases[] = {
    {"128x96_two_b_frames", "128x96", 2, 1},
    {"128x96_three_b_frames", "128x96", 3, 1},
    {"176x144_two_b_frames", "176x144", 2, 1},
    {"128x96_two_b_frames_joined", "128x96", 2, 2},
    {"176x144_three_b_frames_joined", "176x144", 3, 2},
};

INSTANTIATE_TEST_SUITE_P(SmallPictures, SourceSharedPacks, testing::ValuesIn(kSharedPackCases),
    [](const testing::TestParamInfo<SharedPackCase>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// A recording whose clock jumps forward by less than a join (its recorder
// paused): FFmpeg plays it as a pause, the last picture before held and
// silence under it. The jump breaks the stream's continuity, which FFmpeg's
// demuxer flags on the packet before it, but no packet is damaged or
// missing: no warning, the pictures where their times put them, each
// part's tone under its own pictures.
struct PauseCase {
    const char* name;
    const char* options; // ffmpeg's, of the two recordings
    const char* extension;
    int jump_seconds; // from the first recording's end to the second's start
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SourcePauses : public testing::TestWithParam<PauseCase> {};

TEST_P(SourcePauses, ClockJumpingForwardIsAPauseNotDamage)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const PauseCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("pause_") + c.name);
    constexpr int kFrames = 100; // 4 s a recording
    testsupport::Bytes joined_bytes;
    for (int n = 0; n < 2; ++n) {
        const fs::path part = dir / ("p" + std::to_string(n) + c.extension);
        ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                       std::to_string(kHeight) + ":r=" + std::to_string(kRate) + " -f lavfi -i sine=frequency=" +
                       std::to_string(300 * (n + 1)) + ":sample_rate=48000 -filter_complex \"[0:v]trim=end_frame=" +
                       std::to_string(kFrames) + "," + numbering(n * kFrames) +
                       "[v];[1:a]atrim=end=4[a]\" -map \"[v]\" -map \"[a]\" " + c.options + " -output_ts_offset " +
                       std::to_string(n * (4 + c.jump_seconds)) + " " + shell_quote(part.string())));
        const testsupport::Bytes bytes = testsupport::read_file(part);
        joined_bytes.insert(joined_bytes.end(), bytes.begin(), bytes.end());
    }
    const fs::path source = dir / (std::string("source") + c.extension);
    testsupport::write_file(source, joined_bytes);

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(lines_starting(r.out, "WARNING"), std::vector<std::string>{}) << r.out;
    // Output frame k shows the last picture on screen at k / 25 s from the
    // first, by the times FFmpeg decodes them at.
    const std::vector<std::string> times =
        clitest::probe_values(source.string(), "v:0", "frame=best_effort_timestamp_time");
    const std::vector<int> numbers = frame_numbers(source.string());
    ASSERT_FALSE(numbers.empty());
    ASSERT_EQ(times.size(), numbers.size());
    std::vector<int> want;
    // (A picture without a time of its own, in a program stream's shared
    // pack, comes a period after the one before.)
    const auto timed = [&](size_t i) {
        return !times[i].empty() && std::isdigit(static_cast<unsigned char>(times[i].front())) != 0;
    };
    size_t first_timed = 0;
    while (first_timed < times.size() && !timed(first_timed))
        ++first_timed;
    ASSERT_LT(first_timed, times.size());
    const double origin = std::stod(times[first_timed]) - double(first_timed) / kRate;
    double t = origin - 1.0 / kRate;
    for (size_t i = 0; i < numbers.size(); ++i) {
        t = timed(i) ? std::stod(times[i]) : t + 1.0 / kRate;
        const size_t slot = size_t(std::lround((t - origin) * kRate));
        if (slot + 1 > want.size())
            want.resize(slot + 1, want.empty() ? numbers[i] : want.back());
        want[slot] = numbers[i];
    }
    const std::vector<int> shown = frame_numbers((dir / "movie.mov").string());
    ASSERT_EQ(shown.size(), want.size());
    size_t misplaced = 0;
    for (size_t k = 0; k < want.size(); ++k)
        misplaced += shown[k] != want[k];
    EXPECT_EQ(misplaced, 0u);
    // The first tone under the first recording, silence in the pause, the
    // second tone under the second.
    const std::vector<float> pcm = clitest::audio_of((dir / "movie.mov").string());
    const auto level = [&](double at, int frequency) {
        const size_t from = size_t(at * 48000);
        return from + 4800 <= pcm.size() ? clitest::level_at(pcm.data() + from, 4800, frequency) : 0.0;
    };
    EXPECT_GT(level(1.0, 300), 0.03);
    EXPECT_LT(level(4.0 + c.jump_seconds / 2.0, 300) + level(4.0 + c.jump_seconds / 2.0, 600), 0.01);
    EXPECT_GT(level(4.0 + c.jump_seconds + 1.0, 600), 0.03);
}

const PauseCase kPauseCases[] = {
    {"h264_aac_3_s", "-c:v libx264 -preset ultrafast -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -f mpegts", ".ts", 3},
    {"mpeg2_mp2_8_s", "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a mp2 -f mpegts", ".ts", 8},
};

INSTANTIATE_TEST_SUITE_P(Recordings, SourcePauses, testing::ValuesIn(kPauseCases),
    [](const testing::TestParamInfo<PauseCase>& row) { return std::string(row.param.name); });

} // namespace

namespace {

// One transport stream recording (MPEG-2, two B-frames a group, 4 s) whose
// clock is set back 2 s in its bytes at a picture, every PID's count going
// on: the stamp of each video packet from that picture on in the file, of
// each sound packet stamped at or after that picture's decode time (the
// sound's clock steps at its next packet, a frame or so later), and the
// clock references from that picture's first packet on. The sound carries
// one tone up to where its clock steps and another after. The pictures
// decoded from that picture on are the part after, which begins where the
// first of them shows: a B-picture shows as it is decoded, at its decode
// time; an I- or P-picture after the two B-pictures decoded next, which
// show a period and two after its decode time. The part's sound plays from
// where its first picture shows: the tone before up to there (or up to
// where its own sound ends, where it ends sooner), the tone after from its
// own first stamp on (or from the part's first picture, where that stamp
// comes sooner), silence between, each alone, judged in 10 ms windows.
enum class SetBackAt { FirstB, SecondB, I, P };

struct ClockBackCase {
    const char* name;
    const char* sound; // ffmpeg's codec
    SetBackAt at;
};

void PrintTo(const ClockBackCase& c, std::ostream* os)
{
    *os << c.name;
}

using testsupport::ClockStamp;

bool is_video(const ClockStamp& s)
{
    return s.kind == ClockStamp::Pes && (s.stream & 0xF0) == 0xE0;
}

// The coding type (1 I, 2 P, 3 B) of the picture whose header lies in the
// transport packet of a video PES header, 0 where none does.
int picture_coding(const std::string& bytes, const ClockStamp& s)
{
    for (size_t i = s.at + uint8_t(bytes[s.at - 1]); i + 6 <= s.packet + 188; ++i)
        if (bytes.compare(i, 4, "\0\0\1\0", 4) == 0)
            return (uint8_t(bytes[i + 5]) >> 3) & 7;
    return 0;
}

class SourceClockSetBack : public testing::TestWithParam<ClockBackCase> {};

TEST_P(SourceClockSetBack, SoundOfThePartAfterBeginsWhereItsFirstPictureShows)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const ClockBackCase& c = GetParam();
    const fs::path dir = clitest::fresh_dir("source_joins", std::string("clock_back_") + c.name);
    constexpr int kFrames = 100;
    constexpr uint64_t kBack = 180000; // 2 s
    // The tone changes at sample `change` of the sound (as late as none).
    const auto make = [&](const fs::path& file, long change) {
        return sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + ":r=" + std::to_string(kRate) +
                  " -f lavfi -i \"aevalsrc=0.125*sin(2*PI*if(lt(n\\," + std::to_string(change) +
                  ")\\,300\\,600)*t):s=48000:d=4\" -filter_complex \"[0:v]trim=end_frame=" + std::to_string(kFrames) +
                  "," + numbering(0) + "[v]\" -map \"[v]\" -map 1:a -c:v mpeg2video -q:v 2 -bf 2 -g 12 -c:a " +
                  c.sound + " -f mpegts " + shell_quote(file.string()));
    };
    // The recording's packets lie where its sound does not move them: made
    // once with one tone, the places of the two steps are read from it.
    const fs::path layout = dir / "layout.ts";
    ASSERT_TRUE(make(layout, 1L << 30));
    const testsupport::Bytes layout_bytes = testsupport::read_file(layout);
    const std::string layout_text(layout_bytes.begin(), layout_bytes.end());
    const std::vector<ClockStamp> first = testsupport::clock_stamps(layout_text, true);
    std::vector<size_t> video;
    for (size_t i = 0; i < first.size(); ++i)
        if (is_video(first[i]))
            video.push_back(i);
    ASSERT_GT(video.size(), 60u);
    // The picture after the 50th: a B-picture (a presentation time only),
    // the first or second of a pair, else the next I- or P-picture.
    size_t step = 0;
    for (size_t v = 50; v + 1 < video.size() && step == 0; ++v) {
        const ClockStamp& p = first[video[v]];
        const bool fits = c.at == SetBackAt::FirstB ? !p.dts && first[video[v - 1]].dts
            : c.at == SetBackAt::SecondB            ? !p.dts && !first[video[v - 1]].dts
                                                    : picture_coding(layout_text, p) == (c.at == SetBackAt::I ? 1 : 2);
        if (fits)
            step = video[v];
    }
    ASSERT_NE(step, 0u);
    const uint64_t origin = first[video[0]].time;
    const uint64_t decoded = first[step].decoded;
    // Where the part after shows first: its earliest picture.
    uint64_t shown = first[step].time;
    for (size_t i = step; i < first.size(); ++i)
        if (is_video(first[i]))
            shown = std::min(shown, first[i].time);
    if (c.at == SetBackAt::I || c.at == SetBackAt::P) {
        ASSERT_LT(shown, first[step].time);
    }
    uint64_t sound_step = 0;
    for (const ClockStamp& s : first)
        if (s.kind == ClockStamp::Pes && !is_video(s) && s.time >= decoded && (sound_step == 0 || s.time < sound_step))
            sound_step = s.time;
    ASSERT_NE(sound_step, 0u);
    const fs::path made = dir / "made.ts";
    ASSERT_TRUE(make(made, std::lround(double(sound_step - origin) * 48000.0 / 90000.0)));
    const testsupport::Bytes made_bytes = testsupport::read_file(made);
    std::string bytes(made_bytes.begin(), made_bytes.end());
    const std::vector<ClockStamp> stamps = testsupport::clock_stamps(bytes, true);
    ASSERT_EQ(stamps.size(), first.size());
    const size_t from = stamps[step].packet;
    for (const ClockStamp& s : stamps)
        if (s.kind == ClockStamp::Pes && !is_video(s) ? s.time >= decoded : s.packet >= from)
            testsupport::move_clock_stamp(&bytes, s, -int64_t(kBack));
    const fs::path source = dir / "source.ts";
    testsupport::write_file(source, testsupport::Bytes(bytes.begin(), bytes.end()));

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string movie = (dir / "movie.mov").string();
    // The parts follow one another where the recording put them.
    std::vector<int> all(kFrames);
    for (int k = 0; k < kFrames; ++k)
        all[size_t(k)] = k;
    EXPECT_EQ(frame_numbers(movie), all);
    // From the first picture: where the part after shows first, where the
    // sound after the step begins; the first tone up to the sooner, the
    // second from the later.
    const double begins = double(shown - origin) / 90000.0, after = double(sound_step - origin) / 90000.0;
    const double first_ends = std::min(begins, after), second_begins = std::max(begins, after);
    const std::vector<float> pcm = clitest::audio_of(movie);
    ASSERT_GE(pcm.size(), size_t(3.9 * 48000));
    const size_t window = 480;
    const double margin = 0.015;
    size_t wrong = 0;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        const double t0 = double(at) / 48000.0, t1 = t0 + double(window) / 48000.0;
        const float* w = pcm.data() + at;
        int tone = 0; // 300 or 600 Hz, or none
        if (t1 <= first_ends - margin)
            tone = 300;
        else if (t0 >= second_begins + margin && t1 <= 4.0 - margin)
            tone = 600;
        else if (!(t0 >= first_ends + margin && t1 <= second_begins - margin))
            continue; // an edge
        std::string what;
        if (tone == 0) {
            const float peak = std::fabs(
                *std::max_element(w, w + window, [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
            if (peak >= 0.02f)
                what = "sound between the parts' tones";
        } else {
            const double own = clitest::level_at(w, window, tone);
            const double other = clitest::level_at(w, window, tone == 300 ? 600 : 300);
            if (own < 0.03)
                what = std::to_string(tone) + " Hz missing";
            else if (other > own / 4)
                what = std::to_string(tone == 300 ? 600 : 300) + " Hz in the " + std::to_string(tone) + " Hz";
        }
        if (!what.empty() && wrong++ < 4)
            ADD_FAILURE() << t0 << " s: " << what << " (the part after begins at " << begins
                          << " s, its sound at " << after << " s)";
    }
    EXPECT_EQ(wrong, 0u);
}

const ClockBackCase kClockBackCases[] = {
    {"mp2_first_b", "mp2", SetBackAt::FirstB},
    {"mp2_second_b", "mp2", SetBackAt::SecondB},
    {"mp2_i", "mp2", SetBackAt::I},
    {"mp2_p", "mp2", SetBackAt::P},
    {"ac3_first_b", "ac3", SetBackAt::FirstB},
    {"ac3_second_b", "ac3", SetBackAt::SecondB},
    {"ac3_i", "ac3", SetBackAt::I},
    {"ac3_p", "ac3", SetBackAt::P},
};

INSTANTIATE_TEST_SUITE_P(Recordings, SourceClockSetBack, testing::ValuesIn(kClockBackCases),
    [](const testing::TestParamInfo<ClockBackCase>& row) { return std::string(row.param.name); });

// One transport stream recording (H.264 without B-frames, 35 s at 59.94 fps)
// whose clock is set back one frame in its bytes a second in, every PID's
// count going on: the 60th picture on the time of the one before, the
// decode and presentation times of it and of every picture after it, and
// the clock references from its first packet on, a period (1501 or 1502
// ticks) earlier. Each picture from there on shows a period after the one
// before, all of them to the end: a run of some 2,000 pictures, each a
// period on where a packet lasts 1501 ticks of the 1501.5 of a period.
TEST(SourceClockSetBackAFrame, EveryPictureAfterItShowsAPeriodOnToTheEnd)
{
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    const fs::path dir = clitest::fresh_dir("source_joins", "clock_back_a_frame_59_94");
    constexpr int kFrames = 2100, kStep = 60;
    const fs::path made = dir / "made.ts";
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i color=c=black:s=" + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + ":r=60000/1001 -vf \"trim=end_frame=" + std::to_string(kFrames) + "," +
                   numbering(0) + "\" -c:v libx264 -preset ultrafast -bf 0 -g 60 -pix_fmt yuv420p -an -f mpegts " +
                   shell_quote(made.string())));
    const testsupport::Bytes made_bytes = testsupport::read_file(made);
    std::string bytes(made_bytes.begin(), made_bytes.end());
    const std::vector<ClockStamp> stamps = testsupport::clock_stamps(bytes, true);
    std::vector<ClockStamp> video;
    for (const ClockStamp& s : stamps)
        if (is_video(s))
            video.push_back(s);
    ASSERT_EQ(video.size(), size_t(kFrames));
    const uint64_t back = video[kStep].time - video[kStep - 1].time;
    ASSERT_TRUE(back == 1501 || back == 1502) << back;
    // The pictures are the only stream: every time from the step's first
    // packet on goes back.
    for (const ClockStamp& s : stamps)
        if (s.packet >= video[kStep].packet)
            testsupport::move_clock_stamp(&bytes, s, -int64_t(back));
    const fs::path source = dir / "source.ts";
    testsupport::write_file(source, testsupport::Bytes(bytes.begin(), bytes.end()));

    const CmdResult r = render(source.string(), dir);
    ASSERT_EQ(r.code, 0) << r.out;
    // Every picture, in its order, one frame each (the numbers count to 999
    // and begin again).
    const std::vector<int> shown = frame_numbers((dir / "movie.mov").string());
    EXPECT_EQ(shown.size(), size_t(kFrames));
    size_t misplaced = 0;
    for (size_t k = 0; k < shown.size(); ++k)
        if (shown[k] != int(k % 1000) && misplaced++ < 4)
            ADD_FAILURE() << "output frame " << k << " shows picture " << shown[k];
    EXPECT_EQ(misplaced, 0u);
}

} // namespace
