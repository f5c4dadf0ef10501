// The timing oracle (tests/cli/timing_oracle.h) on a fixed table of clips:
// each shape of clock in the containers that hold it, the render and the
// console snapshots of the real VantorelCmd against the display-interval
// rule. One case a row, so that the table spreads over the processors.
//
// VANTOREL_ORACLE_SEEDS="first:count" runs the oracle over that many seeds
// instead, shape and container drawn from each (bench/timing_oracle.sh);
// with VANTOREL_ORACLE_FAMILY=steps, clips whose times go back only; with
// joins, recordings joined end to end (tests/cli/joined_parts.h).

#include "tests/cli/timing_oracle.h"

#include "tests/cli/joined_parts.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using timing_oracle::Container;
using timing_oracle::Shape;

struct Row {
    const char* name;
    uint32_t seed;
    Shape shape;
    Container container;
    int b_frames = -1;   // 0 or 1 to choose, -1 as the seed draws
    double start = -1.0; // the first frame's time, negative as the seed draws
    int back_frames = 0; // Shape::Back: times go back by this many frames, 0 as the seed draws
    bool steps = false;  // the clip the steps family draws from the seed (make_steps_source)
};

const Row kRows[] = {
    // A screen recording at 60 (59.94) fps with ten idle seconds: that rate,
    // not a variable one capped to 50.
    {"idle_mp4", 24, Shape::Idle, Container::Mp4},
    {"idle_mkv", 2, Shape::Idle, Container::Mkv},
    {"idle_ts", 2, Shape::Idle, Container::Ts},
    {"idle_mov", 2, Shape::Idle, Container::Mov},
    // Two rates on one grid: the finer, not capped.
    {"same_grid_mp4", 7, Shape::SameGrid, Container::Mp4},
    {"same_grid_avi", 4, Shape::SameGrid, Container::Avi},
    // A program stream with B-frames, one of whose pictures carries no
    // presentation time: the others keep theirs, its last frame is not
    // counted from the decode times.
    {"same_grid_ps_b_frames", 2008, Shape::SameGrid, Container::Ps},
    // The same where the rate rises after the first pictures: the last
    // one, without a time, ends the stream a period after its decode time,
    // not by the first pictures' longer delay.
    {"same_grid_ps_b_frames_untimed_last", 2108, Shape::SameGrid, Container::Ps},
    // A key picture without a time is decoded before the B-frames shown
    // ahead of it: a snapshot of those starts from the key before it.
    {"same_grid_ps_b_frames_untimed_key", 1268, Shape::SameGrid, Container::Ps},
    {"drops_ps_b_frames_untimed_key", 1166, Shape::Drops, Container::Ps},
    // A reference picture without a time, two B-frames after it: it shows
    // when the next reference is decoded, or after them where none comes.
    {"steady_ps_b_frames_untimed_reference", 2260, Shape::Steady, Container::Ps},
    {"drops_ps_b_frames_untimed_reference", 2290, Shape::Drops, Container::Ps},
    // Two rates on none: variable, capped; the frames faster than the cap
    // named at their presentation times.
    {"two_rates_mkv", 12, Shape::TwoRates, Container::Mkv},
    {"two_rates_mp4_b_frames", 13, Shape::TwoRates, Container::Mp4, 1},
    {"two_rates_flv", 12, Shape::TwoRates, Container::Flv},
    // In a program stream, a wandering clock's pictures at the coded rate
    // after slower ones: each keeps a period of its own.
    {"two_rates_ps_b_frames_wandering", 2129, Shape::TwoRates, Container::Ps},
    // Our movie reader leaves out the same frames and names them alike.
    {"two_rates_mov", 2091, Shape::TwoRates, Container::Mov},
    // A rate that changes twelve seconds in: the snapshot numbers frames as
    // the render does, up to its last; Matroska keeps the rate of its
    // windows and names every frame it leaves out.
    {"late_change_ts", 31, Shape::LateChange, Container::Ts},
    {"late_change_ps", 32, Shape::LateChange, Container::Ps},
    {"late_change_mkv", 31, Shape::LateChange, Container::Mkv},
    // Its video begun five seconds after its sound, its first packets
    // without decode times: FFmpeg states the sound's start for the video.
    {"late_change_mkv_video_after_sound", 4021, Shape::LateChange, Container::Mkv},
    // The same in MP4 with B-frames and a clock wandering by 2 ms, which
    // shortens the shortest step: 30 fps, not 32.
    {"late_change_mp4_wandering", 1056, Shape::LateChange, Container::Mp4},
    // AVI with B-frames keeps decode times only.
    {"steady_avi_b_frames", 41, Shape::Steady, Container::Avi, 1},
    {"drops_avi_b_frames", 42, Shape::Drops, Container::Avi, 1},
    // AVI holding a picture writes empty samples: a snapshot inside a long
    // hold lands on the right frame, with B-frames too (the frames the
    // decoder reorders lie many periods apart).
    {"idle_avi", 1217, Shape::Idle, Container::Avi},
    {"idle_avi_b_frames", 2048, Shape::Idle, Container::Avi},
    // B-frames between key pictures half a second apart, of which the
    // decoder makes no picture: the pictures after them keep their times.
    {"idle_avi_b_frames_lost_pictures", 2097, Shape::Idle, Container::Avi},
    {"hold_avi_b_frames", 2076, Shape::Hold, Container::Avi},
    // At 50 fps, whose tick and a half lets 48 fps hold the frames too.
    {"hold_avi_50", 2064, Shape::Hold, Container::Avi},
    // An FLV that starts past time 0.
    {"steady_flv_late_start", 56, Shape::Steady, Container::Flv, 1, 3.0},
    // Times that go back, every few frames or once, in the first window or
    // past it: each stretch follows the one before, the sound with its
    // pictures, on one warning line; no picture frozen, none lost.
    {"back_every_mkv", 36, Shape::Back, Container::Mkv},
    {"back_every_mkv_b_frames", 13, Shape::Back, Container::Mkv},
    {"back_once_mkv", 5, Shape::Back, Container::Mkv},
    {"back_once_mkv_b_frames", 18, Shape::Back, Container::Mkv},
    {"back_late_mkv", 16, Shape::Back, Container::Mkv},
    // Back at 15 s of 24, between the windows at the two ends, where the
    // cues name no key frame after it: found by the Clusters' times.
    {"back_late_mkv_between_cues", 2269, Shape::Back, Container::Mkv},
    // Two seconds at 24 fps in milliseconds, its second stretch placed a
    // tick late after the step back: 24 fps, not 23.976.
    {"back_once_mkv_24_short", 1024, Shape::Back, Container::Mkv},
    // Back by two or three frames, with and without B-frames: a key
    // picture on a slot shown already, which no reordering does.
    {"back_two_frames_once_mkv", 5, Shape::Back, Container::Mkv, 0, -1.0, 2},
    {"back_three_frames_every_mkv_b_frames", 13, Shape::Back, Container::Mkv, 1, -1.0, 3},
    {"back_every_mp4", 6, Shape::Back, Container::Mp4},
    {"back_once_mp4_b_frames", 4, Shape::Back, Container::Mp4},
    {"back_late_mp4", 8, Shape::Back, Container::Mp4, 0},
    // MP4 whose steps back FFmpeg takes for a deep reorder (its estimate of
    // the reorder counts them): within the first frames, at a low rate with
    // B-frames, every second from a late start. Its sample table tells them.
    {"back_once_mp4_first_frames", 2331, Shape::Back, Container::Mp4},
    {"back_late_mp4_b_frames_wandering", 2188, Shape::Back, Container::Mp4},
    {"back_every_mp4_wandering_late_start", 2382, Shape::Back, Container::Mp4},
    // Times that go back every few frames, with B-frames: each stretch
    // placed after the one before by a step its wander or its milliseconds
    // move; the rate is each stretch's own, 60 not 59.94 fps (and the other
    // way in milliseconds), 23.976 not 24.
    {"back_every_mp4_b_frames_wandering_60", 1194, Shape::Back, Container::Mp4},
    {"back_every_mp4_b_frames_wandering_23976", 1492, Shape::Back, Container::Mp4},
    {"back_every_mkv_b_frames_5994", 1256, Shape::Back, Container::Mkv},
    // Stretches of eight or thirteen frames at 59.94 fps in milliseconds:
    // their bands' sums favour 60 fps, the widest stretch's band tells
    // 59.94.
    {"back_every_mkv_wandering_5994_short", 1212, Shape::Back, Container::Mkv},
    {"back_every_mkv_5994_short", 1415, Shape::Back, Container::Mkv},
    // Stretches of fifteen and twenty-seven frames at 59.94 fps in
    // milliseconds, each from its own moment of the clock: each stretch's
    // band is about a tick for 60 fps as for 59.94, and their sums favour
    // 60; 60's reaches a whole tick in some stretch.
    {"back_every_mkv_b_frames_5994_ms", 2293, Shape::Back, Container::Mkv},
    // Stretches of eight frames at 29.97 fps in milliseconds, each placed
    // by a step its rounding moves: the band of the whole stream favours 30.
    {"back_every_mkv_2997_short", 4264, Shape::Back, Container::Mkv},
    // Stretches of fifteen frames at 60 fps wandering by 1 ms, each placed
    // after the one before: the steps between them lean the line through
    // every frame 0.5 % off 60 fps; each stretch's own line holds 60.
    {"back_every_mp4_wandering_60", 3290, Shape::Back, Container::Mp4},
    // The steps family's clips. An FLV whose times go back a minute in its
    // middle, where neither window at its two ends reaches (the later
    // stretch ends before the earlier one's times): found as it is read
    // through, and followed, without B-frames and with them.
    {"steps_flv_back_a_minute_midway", 5023, Shape::Back, Container::Flv, -1, -1.0, 0, true},
    {"steps_flv_b_frames_back_a_minute_midway", 5214, Shape::Back, Container::Flv, -1, -1.0, 0, true},
    // An FLV with B-frames whose presentation times go back 2.75 s at
    // 15 s of 24, between the two windows, its decode times going on: the
    // later stretch ends after the earlier one, so neither window tells it.
    {"steps_flv_b_frames_back_under_3_s_between_the_windows", 5170, Shape::Back, Container::Flv, -1, -1.0, 0, true},
    // An MP4 at 59.94 fps wandering by 2 ms, 3 B-frames, back 1.5 s with
    // frames dropped beside: its stretches are too short to tell 60 from
    // 59.94 fps, and an MP4 states no rate (FFmpeg's guess from its
    // decode times, 60, is none): the line's member, 59.94.
    {"steps_mp4_5994_wandering_short_stretches", 5027, Shape::Back, Container::Mp4, -1, -1.0, 0, true},
    // An MP4 with 3 B-frames (nearly every picture a P-picture), back
    // 100.1 ms once with two frames dropped beside: the step less the
    // frames dropped lies within the reorder its codec states, and its
    // sample table's times read as pictures reordered. The order the
    // pictures' own headers give tells the step.
    {"steps_mp4_b_frames_back_within_the_reorder", 5741, Shape::Back, Container::Mp4, -1, -1.0, 0, true},
    // WebM at 59.94 fps in milliseconds, back a frame and more every few
    // frames: the frames of a later stretch left out are named at their
    // times once placed, a tick from where a whole-millisecond period
    // would place them.
    {"steps_webm_5994_unshown_in_later_stretch", 738, Shape::Back, Container::Webm, -1, -1.0, 0, true},
    // FLV at 60 fps in milliseconds wandering by 2 ms, back 100 ms every
    // few frames: each stretch placed a millisecond from a whole-millisecond
    // period's place moves frames near a half slot to the next; they follow
    // the place the render names.
    {"steps_flv_60_wandering_placed_a_tick_apart", 5092, Shape::Back, Container::Flv, -1, -1.0, 0, true},
    // MP4 at 60 fps in 1/60000 wandering by 2 ms, back 50 ms every few
    // frames: a stretch placed 16 ticks before the millisecond printed
    // (0.743 s) puts its second frame at 45.497 slots, on the first one's.
    {"steps_mp4_60_placed_within_the_millisecond_printed", 6418, Shape::Back, Container::Mp4, -1, -1.0, 0, true},
    // FLV at 12.5 fps with 3 B-frames, back two frames every few with a
    // frame dropped beside: a picture on the time of the one before, in
    // milliseconds, after pictures on ticks of their own and no catching
    // up after it: a step back of one frame, every picture kept.
    {"steps_flv_b_frames_back_onto_the_latest_time", 6066, Shape::Back, Container::Flv, -1, -1.0, 0, true},
    // MP4 at 24 fps with 3 B-frames, back three frames every few with two
    // dropped beside the first step: a picture on the time of the one
    // before, read from its sample table in the order shown; every later
    // stretch follows from it.
    {"steps_mp4_b_frames_back_onto_the_latest_time", 6257, Shape::Back, Container::Mp4, -1, -1.0, 0, true},
    // WebM at 12.5 fps in milliseconds, no decode times of its own, back a
    // frame every ten frames: each step a picture on the time of the one
    // before, the next such pair ten pictures on. A time base that rounds
    // a rate onto one tick repeats a tick within seven pictures; each is a
    // step back, every picture kept, the last a frame later each time.
    {"steps_webm_back_a_frame_every_ten_no_decode_times", 7470, Shape::Back, Container::Webm, -1, -1.0, 0, true},
    // WebM at 59.94 fps whose clock wanders by 2 ms, back a frame every
    // twenty: a picture on the time of the one before, and a single step of
    // 20 ms among 14 to 19 a few pictures on. That is a frame and a fifth,
    // no catching up of a clock that gave a tick twice: each is a step back.
    {"steps_webm_wandering_back_a_frame_onto_the_latest_time", 7874, Shape::Back, Container::Webm, -1, -1.0, 0, true},
    // WebM at 24 fps, back a frame every ten with frames dropped beside: a
    // picture on the time of the one before, and ten pictures on the next
    // step back of a frame with two frames dropped beside it, a step
    // forward of two frames. A clock that gave a tick twice catches up so,
    // but within a few pictures: each is a step back.
    {"steps_webm_back_a_frame_then_two_dropped_ten_on", 7168, Shape::Back, Container::Webm, -1, -1.0, 0, true},
    // WebM at 15 fps, back a frame every nine pictures (some landing a tick
    // past the latest time) with frames dropped beside: a picture on the
    // time of the one before, two frames dropped right after it, and eight
    // pictures on a frame dropped beside the next step back (a step of two
    // frames, then a picture on its time). After the drop the clock has no
    // frame to catch up: each is a step back.
    {"steps_webm_back_a_frame_drops_then_two_frames_eight_on", 8602, Shape::Back, Container::Webm, -1, -1.0, 0,
     true},
    // A clock gone back before, then a picture on the time of the one
    // before and a step of two frames right after it: a step back with a
    // frame dropped beside, not an encoder's tick given twice. Matroska at
    // 24 fps with 2 B-frames, back a frame every few at key frames
    // (wandering 2 ms); WebM at 30 fps, back 100 ms every nine.
    {"steps_mkv_b_frames_back_a_frame_then_one_dropped_beside", 10014, Shape::Back, Container::Mkv, -1, -1.0, 0,
     true},
    {"steps_webm_back_then_onto_the_latest_time_one_dropped_beside", 9464, Shape::Back, Container::Webm, -1, -1.0,
     0, true},
    // ProRes in a MOV our own reader reads, at 15 fps in 1/15360, back two
    // frames every few with frames dropped beside: a picture on the time of
    // the one before, and eight pictures on, while the clock has not caught
    // up, a step back of two frames whose next picture returns to that
    // latest time. Both are steps; each later stretch follows the one
    // before, none of its pictures left out.
    {"steps_mov_back_onto_the_latest_time_then_back_again", 6728, Shape::Back, Container::Mov, -1, -1.0, 0, true},
    // H.264 in a MOV FFmpeg reads, its codec stating a reorder of two
    // pictures it does not use, its decode times a frame apart picture by
    // picture: a picture on the time of the one before is a step back
    // whenever another comes within a few pictures, or the stream ends
    // soon after it. Back 40 ms every ten frames at 25 fps in 1/30000,
    // with frames dropped beside, the last step three pictures from the
    // end; back 200 ms every eight frames at 15 fps with frames dropped
    // beside two steps, onto the latest time eight pictures apart.
    {"steps_mov_back_a_frame_every_ten_decode_times_apart", 6926, Shape::Back, Container::Mov, -1, -1.0, 0, true},
    {"steps_mov_back_onto_the_latest_time_twice_decode_times_apart", 7135, Shape::Back, Container::Mov, -1, -1.0, 0,
     true},
    // H.264 in a MOV FFmpeg reads at 60 fps in 1/12800, back a frame every
    // 17 pictures: the first step lands a tick past the latest time (a
    // picture too fast, left out), later ones on it. That tick's step is no
    // period: each time on the latest is a step back, the stretch after it
    // a frame later.
    {"steps_mov_back_a_frame_a_tick_past_then_onto_the_latest_time", 7342, Shape::Back, Container::Mov, -1, -1.0,
     0, true},
    // ProRes in a MOV our own reader reads, at 15 fps in 1/30000, back a
    // frame at pictures 20 and 40 of 42, its decode times a frame apart
    // throughout: at the last step, two pictures from the end, the decode
    // time meets the presentation time (their offset taken back a frame at
    // each step). A step back all the same, the last pictures a frame later.
    {"steps_mov_back_onto_the_latest_time_near_the_end", 7165, Shape::Back, Container::Mov, -1, -1.0, 0, true},
    // ProRes in a MOV at 24 fps in 1/15360, back a frame at its sixth
    // picture, its decode times a frame apart: they tell the step back
    // among the first pictures too, the pictures after it a frame later.
    {"steps_mov_back_onto_the_latest_time_among_the_first", 9491, Shape::Back, Container::Mov, -1, -1.0, 0, true},
    // WebM at 29.97 fps wandering by 2 ms, back 133 ms once with frames
    // dropped beside: the eighth picture on the time of the one before. Its
    // steps before (31 to 36 ms) tell ticks far finer than a frame: a step
    // back, the pictures after it a frame later.
    {"steps_webm_wandering_back_onto_the_latest_time_among_the_first", 10878, Shape::Back, Container::Webm, -1, -1.0,
     0, true},
    // Transport streams whose clock is set back in their bytes (decode,
    // presentation and clock reference times), every PID's count going on:
    // one recording, not another joined. MPEG-2 with 2 B-frames back five
    // pictures once (a step FFmpeg's guesses never make, not dropped), and
    // H.264 with 2 B-frames at 15 fps back 2.5 s on a picture that is no
    // key (its pictures up to the next key decode from those before, none
    // left out).
    {"steps_ts_mpeg2_b_frames_back_five_pictures", 7200, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    {"steps_ts_b_frames_back_on_a_picture_not_key", 7207, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    // H.264 without B-frames at 24 fps, back two frames once with one
    // dropped beside: a picture on the time of the one before (its decode
    // time too), which the decoder gives out after it. Every later picture
    // shows a period on, the stream ending a frame later, and a snapshot
    // past the next key frame, decoded from there, is placed so too.
    {"steps_ts_back_onto_the_time_before_a_key_frame_after", 7535, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    // The same at 59.94 fps, frames dropped beside two of four steps: two
    // pictures on the time of the one before, a packet's duration (1501
    // ticks) short of the period (1501.5). Each picture after them shows a
    // period on up to the next step, the stream two frames longer.
    {"steps_ts_back_onto_the_time_before_at_59_94_fps", 8033, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    // MPEG-2 with 2 B-frames at 29.97 fps, back two frames every ten
    // pictures with frames dropped beside: an I-picture stamped before a
    // step shows after the B-pictures stepped back, and the nine pictures
    // out after it each show a period after the one before, the last of
    // them of the part before the next step, up to a picture of that part
    // on the time the last one was moved to. A period is 3003 ticks, odd:
    // each picture moved by a whole one, that picture follows the last
    // moved, none left out.
    {"steps_ts_mpeg2_b_frames_pictures_moved_at_29_97_fps", 8467, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    // Program streams of MPEG-2 in 2048-byte packs whose clock is set back
    // at a picture with a time of its own: back two pictures at 60 fps
    // (no time FFmpeg guessed), back 183.5 ms once at a P-picture at 59.94
    // fps (its pictures decode whole from the ones before: none left out),
    // and back 166.7 ms every few frames with B-frames, at key pictures of
    // open groups among them (their B-pictures refer to the group before,
    // which is there).
    {"steps_ps_back_two_pictures_at_60", 7212, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    {"steps_ps_back_at_a_p_picture", 7196, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    {"steps_ps_b_frames_back_every_few_frames", 7209, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // The same with a frame dropped just before the step: the picture
    // before it shows two periods past its decode time. Back 160 ms once
    // at a P-picture at 25 fps: the part follows that picture, not the
    // decode clock, none left out. Back 2.5 s once at 29.97 fps with
    // B-frames, at the B-picture before the key picture that shows after
    // it: that key picture, of the clock left, shows between its
    // neighbours of the part after, none left out.
    {"steps_ps_back_beside_a_drop_at_a_p_picture", 6877, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    {"steps_ps_b_frames_back_beside_a_drop_before_a_key_picture", 6714, Shape::Back, Container::Ps, -1, -1.0, 0,
     true},
    // Back 125 ms once at 24 fps with B-frames, at the B-picture before the
    // P-picture decoded ahead of it, a picture of the file without a time
    // of its own (its times read as decode times): the part begins where
    // that B-picture shows, a period before its decode time's slot.
    {"steps_ps_b_frames_back_at_a_b_picture_decode_timed", 6765, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // Back 160 ms every few frames at 25 fps with 2 B-frames, at a
    // P-picture after a frame dropped: the B-pictures decoded after it show
    // first, the first of them on the picture shown before the step. The
    // part follows that picture, its last frame counted.
    {"steps_ps_b_frames_back_at_a_p_picture_its_b_pictures_beside_a_drop", 6831, Shape::Back, Container::Ps, -1,
     -1.0, 0, true},
    // Back 1.75 s every few frames at 30 fps with 2 B-frames, 128x96, frames
    // dropped beside: a key picture stepped back that the decode clock puts
    // on the P-picture shown before it (three periods past its decode
    // time) follows that one, and so must the two B-pictures decoded after
    // it, which show before it: the part begins a period after that
    // P-picture with its first B-picture, every later stretch so.
    {"steps_ps_b_frames_back_at_a_key_picture_on_a_late_p_picture", 7412, Shape::Back, Container::Ps, -1, -1.0, 0,
     true},
    // Back 125 ms every few frames at 24 fps without B-frames, two frames
    // dropped before a step whose decode time repeats the one before: the
    // pictures from there to the end, each timed at or before the one out
    // before it, show a period after it. The frames are counted so, and a
    // snapshot among them decodes from the key picture before them.
    {"steps_ps_back_onto_the_decode_time_before_beside_a_drop", 7210, Shape::Back, Container::Ps, -1, -1.0, 0,
     true},
    // Back 750 ms every few frames at 30 fps with 2 B-frames, at a
    // B-picture after a P-picture shown five periods past its decode time:
    // that P-picture, of the part before, shows a period after the part's
    // first picture, not at its own time, and ends no later.
    {"steps_ps_b_frames_back_at_a_b_picture_after_a_late_p_picture", 7136, Shape::Back, Container::Ps, -1, -1.0, 0,
     true},
    // The same at 29.97 fps, 176x144, back 166.8 ms every few frames, the
    // last step at the stream's last picture, a B-picture after a P-picture
    // shown a frame late: that P-picture comes out last, a period after
    // it, and the stream ends there, not at the P-picture's own time.
    {"steps_ps_b_frames_back_at_the_last_picture_after_a_late_p_picture", 10636, Shape::Back, Container::Ps, -1,
     -1.0, 0, true},
    // Back 1.5 s every few frames at 30 fps with 2 B-frames, 128x96, frames
    // dropped beside: near the end a P-picture shown a period late (a frame
    // dropped before it) comes out of the decoder as the P-picture stepped
    // back after it is decoded, after earlier parts moved the presentation
    // times onto one another. It shows at its own time, not at the decode
    // time of the packet that let it out, and the frame before it holds a
    // period.
    {"steps_ps_b_frames_late_p_picture_let_out_by_a_step", 7566, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // H.264 in a transport stream at 12.5 fps, its codec stating a reorder
    // it does not use, back 160 ms every few frames with frames dropped
    // beside, the bytes of one recording: the P-picture stepped back
    // follows the picture before it, shown two periods past its decode
    // time, not the decode clock.
    {"steps_ts_h264_back_beside_a_drop_at_a_p_picture", 6749, Shape::Back, Container::Ts, -1, -1.0, 0, true},
    // Snapshots before a program stream's first step, its own times leading
    // there: back a minute once with B-frames, and back 500 ms every few
    // frames. The later stretches reach back to the times sought (the seek by
    // time lands in one, on a key frame at the time sought or past its last
    // one): the snapshot reads from the key frame the render reads there.
    {"steps_ps_b_frames_back_a_minute_seek_before_the_step", 6674, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    {"steps_ps_back_every_few_frames_seek_before_a_step", 6797, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // Back a second every few frames at 30 fps, a step at a P-picture: the
    // snapshot of a frame after that step, before the next key frame, reads
    // from the key frame before the step, not from the one a seek by time
    // finds in a later stretch on the same own time.
    {"steps_ps_seek_after_a_step_at_a_p_picture", 9702, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // Back 100 ms every few frames at 50 fps with B-frames: the key frame
    // sought begins a stretch, its pack beginning with the tail of the
    // picture before; read from that pack, the tail takes the parts
    // otherwise, and the snapshot reads from the key frame before.
    {"steps_ps_b_frames_seek_from_a_pack_begun_by_a_tail", 6919, Shape::Back, Container::Ps, -1, -1.0, 0, true},
    // Pauses, drops, wander and millisecond rounding.
    {"hold_ps", 51, Shape::Hold, Container::Ps},
    {"hold_flv", 52, Shape::Hold, Container::Flv},
    {"drops_mov", 53, Shape::Drops, Container::Mov},
    {"drops_ts_b_frames", 54, Shape::Drops, Container::Ts, 1},
    {"steady_mkv", 55, Shape::Steady, Container::Mkv},
    {"steady_mp4_b_frames", 57, Shape::Steady, Container::Mp4, 1},
};

timing_oracle::Source source_of(const Row& row)
{
    if (row.steps)
        return timing_oracle::make_steps_source(row.seed);
    timing_oracle::Source s = timing_oracle::make_source(row.seed, row.shape, row.container);
    if (row.b_frames >= 0)
        s.b_frames = row.b_frames == 1;
    if (row.start >= 0.0)
        s.start = row.start;
    if (row.back_frames > 0)
        s.back = row.back_frames / s.expected.fps();
    return s;
}

std::string dir_for(const std::string& name)
{
    return (std::filesystem::path(VANTOREL_TEST_TMP) / "timing_oracle" / name).string();
}

class TimingOracle : public testing::TestWithParam<Row> {
protected:
    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }
};

TEST_P(TimingOracle, RenderAndSnapshotFollowTheFramesTimes)
{
    const timing_oracle::Source s = source_of(GetParam());
    SCOPED_TRACE(s.name());
    for (const std::string& failure : timing_oracle::check_source(s, dir_for(GetParam().name)))
        ADD_FAILURE() << failure;
}

std::string row_name(const testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TimingOracle, testing::ValuesIn(kRows), row_name);

// The longer run: every seed of VANTOREL_ORACLE_SEEDS, each failure printed
// with its seed (replayable as "seed:1").
TEST(TimingOracleSeeds, EverySeed)
{
    const char* range = std::getenv("VANTOREL_ORACLE_SEEDS");
    if (range == nullptr)
        GTEST_SKIP() << "VANTOREL_ORACLE_SEEDS unset";
    REQUIRE_TOOLS("ffmpeg", "ffprobe");
    unsigned first = 0, count = 0;
    ASSERT_EQ(std::sscanf(range, "%u:%u", &first, &count), 2) << range;
    // VANTOREL_ORACLE_FAMILY=steps: only clips whose times go back.
    const char* family = std::getenv("VANTOREL_ORACLE_FAMILY");
    const bool steps = family != nullptr && std::string(family) == "steps";
    const bool joins = family != nullptr && std::string(family) == "joins";
    unsigned failed = 0;
    for (unsigned seed = first; seed < first + count && joins; ++seed) {
        const joined_parts::Joined j = joined_parts::make_joined(seed);
        const auto failures = joined_parts::check_joined(j, dir_for("seed_" + std::to_string(seed)));
        std::printf("%s %s\n", failures.empty() ? "ok  " : "FAIL", j.name.c_str());
        for (const std::string& f : failures)
            std::printf("  %s\n", f.c_str());
        std::fflush(stdout);
        if (!failures.empty()) {
            ++failed;
            ADD_FAILURE() << j.name;
        } else {
            std::filesystem::remove_all(dir_for("seed_" + std::to_string(seed)));
        }
    }
    for (unsigned seed = first; seed < first + count && !joins; ++seed) {
        const timing_oracle::Source s =
            steps ? timing_oracle::make_steps_source(seed) : timing_oracle::make_source(seed);
        const auto failures = timing_oracle::check_source(s, dir_for("seed_" + std::to_string(seed)));
        std::printf("%s %s\n", failures.empty() ? "ok  " : "FAIL", s.name().c_str());
        for (const std::string& f : failures)
            std::printf("  %s\n", f.c_str());
        std::fflush(stdout);
        if (!failures.empty()) {
            ++failed;
            ADD_FAILURE() << s.name();
        } else {
            std::filesystem::remove_all(dir_for("seed_" + std::to_string(seed)));
        }
    }
    std::printf("%u of %u seeds failed\n", failed, count);
}

} // namespace
