#pragma once
// An oracle for the timing of sources: a generator of numbered clips from a
// seed, written by ffmpeg into the containers users bring, and a check of
// the real VantorelCmd's render and console snapshots against the frames the
// display-interval rule gives from the clip's own frame times (ffprobe's):
// a frame is on screen from its time until the next one's, and output frame
// k shows the frame on screen at k / rate.
//
// A clip is a run of stretches, each a number of frames a whole number of
// periods of its rate apart, with a gap before it: a steady clock, dropped
// frames, a hold, a screen recorder's idle stretch, a change of rate. A new
// kind of clip is a new `Shape` and its stretches in `make_source`.

#include <cstdint>
#include <string>
#include <vector>

namespace timing_oracle {

enum class Container { Mp4, Mov, Mkv, Ts, Ps, Flv, Avi, Webm };

enum class Shape {
    Steady,        // one standard rate, its clock wandering
    Drops,         // frames dropped here and there
    Hold,          // a frame held up to a few seconds
    Idle,          // 60 (59.94) fps, then ten seconds where only a cursor blinks twice a second, then 60 fps
    SameGrid,      // two rates on one grid (25 then 50, 30 then 15)
    TwoRates,      // two rates on no common standard grid (25 then 30): variable, capped at 50 fps
    LateChange,    // twelve seconds at 25, then as long at 30 fps: the rate is decided past the first ten seconds
    Back,          // times that go back, once or every few frames, the sound with the pictures
};

struct Rate {
    uint32_t num = 0, den = 1;
    double fps() const { return double(num) / double(den); }
    std::string text() const;
};

// Frames `step` periods of `rate` apart, the first `gap` seconds after the
// previous stretch's last frame.
struct Stretch {
    int frames = 0;
    Rate rate;
    int step = 1;
    double gap = 0.0;
};

struct Source {
    uint32_t seed = 0;
    Shape shape = Shape::Steady;
    Container container = Container::Mp4;
    std::vector<Stretch> stretches;
    double wander = 0.0;     // seconds, at most, either way
    double start = 0.0;      // the first frame's time, seconds
    bool b_frames = false;
    int b_count = 2;         // with B-frames: how many between two anchors
    bool h264 = false;       // Container::Mov: H.264, read by FFmpeg, not ProRes by our reader
    bool mpeg2 = false;      // Container::Ts: MPEG-2, not H.264
    int pack = 512;          // Container::Ps: the bytes of a pack
    std::string size;        // the pictures' "WxH", empty for the numbered clips' own
    uint32_t timescale = 0;  // of the stream where the container lets it be chosen
    // Shape::Back: the times of the stretch from each of these frames on go
    // back by `back` seconds more (Matroska: from the cluster that holds it).
    std::vector<int> back_from;
    double back = 0.0;
    // Shape::Back: the steps fall on any picture, key or not, in decode
    // order (a clock corrected while it records), the container's own
    // times (no Matroska clusters moved; a transport or program stream's
    // decode times and clock references go back with them); the sound is
    // left out.
    bool back_anywhere = false;
    Rate expected;           // the rate of the render: the clip's grid, or its fastest rate
    bool variable = false;   // on no standard grid: `expected` is its family (30 or 29.97)
    std::string name() const;
};

// Whether `container` can hold a clip of `shape` (AVI has one rate and no
// wander; transport and program streams no hold long enough to be a join;
// times that go back are written into Matroska, whose clusters carry them,
// and MP4, whose presentation times do).
bool holds(Container container, Shape shape);

// The clip of `seed`, of that shape in that container.
Source make_source(uint32_t seed, Shape shape, Container container);
// The clip of `seed` alone: its shape and container drawn from it too.
Source make_source(uint32_t seed);
// A clip of `seed` whose times go back: the step's size (one frame to a
// minute), on a key picture or any, once or again, B-frames 0, 2 or 3,
// frames dropped beside the steps, in every container that keeps such times
// (MP4, MOV with ProRes for our reader or H.264 for FFmpeg's, Matroska,
// WebM, FLV, transport streams of H.264 or MPEG-2 and program streams of
// MPEG-2). AVI keeps none: its frames follow one another a period apart.
Source make_steps_source(uint32_t seed);

// Writes the clip into `dir`, renders it and snapshots some of its frames
// there; what differs from the oracle, one line each (empty when all
// agrees), each naming the clip.
std::vector<std::string> check_source(const Source& source, const std::string& dir);

} // namespace timing_oracle
