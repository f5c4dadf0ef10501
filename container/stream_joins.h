#pragma once
// Recordings joined end to end in a transport or program stream (`cat a.ts
// b.ts`, as broadcast and event recorders split them): each part keeps its
// own clock, so the times go back, or jump forward, where the next part
// begins. Within a part, decode times only go forward (pictures are reordered
// for their presentation times only) and never jump far: a decode time before
// the one before it, or more than kJoinSeconds after it, begins a new part,
// which then follows the part before at its next frame (its next packet, for
// audio), its times shifted together. The shift is decided packet by packet
// in stream order, so it holds whether a stream is read whole or in part
// from its start.
//
// Such a stream may also begin inside a group of pictures (a recording cut
// anywhere): its pictures before the first key frame cannot be decoded, and
// it begins at that key frame. So does every part after the first: its
// pictures before its first key frame are left out (at most 600: a part
// that flags no key frame so long begins where it stands), and that key
// frame follows the part before. Where that key frame opens an open group
// of pictures (MPEG-2's GOP header not flagged closed), the pictures decoded
// after it but shown before it refer to the group cut off: they are left
// out too, and the part begins at its first picture that decodes whole.
// A packet of MPEG pictures without a picture header (a program stream part
// cut at a pack begins with the tail of a picture cut off) is no key frame,
// whatever key flag FFmpeg's parser carried over to it from the picture
// before (the part before's last, where that one is a key picture). A
// picture of such a part whose start code lies in its first pack, its times
// counted on from the part before (PackStamps::cut_untimed), is that
// part's, left out before its first key frame; the part begins at the next
// picture with a time, whatever that time.
// A picture without a time of its own (small pictures sharing a program
// stream's packs) comes where its order puts it: a decode time FFmpeg
// guessed for it from the clock of the part before begins no part, and the
// awaited key picture so timed takes the time after its part's picture
// before it. A time of a picture's own (its pack's) that goes back, by any
// step, begins a part; where the bytes go on as one recording's across it
// (a recorder's clock set back), none of its pictures is left out.
//
// The pictures and the sound of one part share its clock: the sound of a
// part moves by its pictures' shift (JoinMap), so that each part keeps its
// own offset between the two, and plays from where its pictures begin until
// the next part's do.
//
// A transport stream counts each PID's packets (a 4-bit counter), and the
// count breaks where the bytes of another recording follow: whole files
// joined begin their tables and streams at 0 again, a part cut at a packet
// anywhere. Where a decode time goes back (or jumps far) and every PID's
// count goes on across that place in the file, it is one recording whose
// clock was set back: its pictures decode from those before, none is left
// out for a key picture awaited, and a step of a few pictures goes back for
// real (TransportCounts).

#include "media/byte_cursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVPacket;
class PackStamps;

// How far forward a time may jump within one recording.
inline constexpr double kJoinSeconds = 10.0;

// A sound stream whose part begins with the tail of a frame cut off: FFmpeg's
// parser times the frames after that tail by counting on from it, and the
// count is off by at most this many frames where a packet with a time of
// its own comes.
inline constexpr int64_t kCountedFramesOff = 4;

// Finds a recording's pauses, as FFmpeg plays them, in the decode times of
// its pictures: a step forward of over a quarter of a second and over four
// times the step before it (a join is told apart by its size elsewhere).
class PauseFinder {
public:
    // Takes the next picture's decode time `t`, in ticks of `tick` seconds.
    // Returns true when the step to it from the latest time taken before
    // (`last()` as it was) is a pause.
    bool take(int64_t t, double tick);
    // The latest decode time taken; meaningless before the first.
    int64_t last() const { return last_; }

private:
    bool have_last_ = false;
    int64_t last_ = 0;
    int64_t step_ = 0; // the last step forward that was no pause
};

// Where a stream's parts begin. A transport or program stream joins
// recordings whose decode times go back or jump far forward, and whose
// pictures before a part's first key frame cannot be decoded. Any other
// container holds one stream whose presentation times may go back (a muxer
// that restarted its clock, an edited or damaged file; Matroska keeps no
// decode times, and an MP4's are its own): its pictures decode as they
// come, the later stretch follows the earlier, and a far jump forward stays
// a pause. Its pictures are judged in the order their decoder shows them
// (StreamJoins::give: the order their codec states, let out as its reorder
// depth lets them, container/codec_reorder.h; never one guessed from the
// times judged): a time below the latest of the part's pictures shown goes
// back for real, whatever its size and wherever it falls (a clock
// corrected by a few frames inside a group of pictures), and every picture
// shown after it, whenever decoded, follows in the later stretch. A time on
// the latest shown is a step back of one frame (a clock corrected by a
// frame, or by more with frames dropped beside it) where the time base's
// tick is at most half a frame and the part's pictures so far came on ticks
// of their own (kSteadyPictures of them at least), unless the clock catches up within
// kCatchUpPictures pictures (a step forward of two frames, the one given
// twice and its own, a frame being the part's usual step, at the first step
// longer than a frame after it: frames dropped beside a step back leave the
// clock no frame to catch up, and a step of two frames after them is a
// frame dropped beside the next step back): an encoder whose clock ticks once a frame, its times carried into
// a finer time base, gives a tick twice and catches up so after a hold
// (ffmpeg's libx264 writing a screen recording into Matroska or FLV). Once
// the stream's clock went back, a step of two frames after a time on the
// latest is a frame dropped beside a step back, no catching up: the two
// have one shape, and a clock known to go back tells which. A
// time base coarser than the rate stamps two pictures on one tick as it
// rounds (30 fps in ticks of 1/25 s, or in milliseconds on a grid of
// 1/25 s), which stays too: from a part's first pictures on, or from where
// the rate changes, another two pictures in a row share the latest tick
// within kRoundingPictures (such rounding never goes back: a picture that
// returns to that tick after a time below it tells nothing; two on the
// latest tick further on are a step back, each of them). A step of one
// frame within a part's first pictures, or with another within
// kRoundingPictures after it, is not told apart from those and stays,
// unless the part's first steps differ by less than half the shortest (a
// clock wandering in ticks finer than half a frame: no rounding puts two
// pictures on one), or its decode times tell: where the container keeps
// decode times of its own (an MP4's) and every one so far came a frame
// after the one before (none within half a frame of it), a time on the
// latest is a step back whatever follows it, the clock catching up, another
// on the latest within kRoundingPictures or the stream's end: a time base
// that rounds pictures onto one tick rounds their decode times as well, an
// encoder's tick given twice is its decode time's too. (A decode time may
// meet its picture's presentation time where a step back takes their
// offset away: the decode times are the container's own once one of them
// differed.) The shortest step between times tells the steadiness of the
// ticks; a single step far shorter than it, between steps of a frame, is
// a picture stepped back that lands a tick or so past the latest, and
// tells none. A single time far below its neighbours,
// which the next picture leaves for the clock of the part before, is a
// damaged one and no part: shown in its place by order.
enum class JoinSteps { BackOrFar, Back };
inline constexpr size_t kReorderWindow = 16;
// How many pictures shown after a time on the latest one's the clock is
// awaited to catch up in: such an encoder catches up within a few. A step
// forward of two frames later than that is frames dropped beside another
// step back (a clock set back a frame every ten pictures, two frames
// dropped beside the second step).
inline constexpr size_t kCatchUpPictures = 8;
// How many pictures shown after a time on the latest one's the next two on
// one tick come within where a time base coarser than the rate rounds them
// so: one every n pictures where the rate is n/(n-1) of the ticks (30 fps
// in ticks of 1/25 s or 60 in 1/50 s, every six; 30 in 1/24 s, five;
// 29.97 in 1/25 s, six or seven). Two on one tick later than that are a
// step back of one frame each (a clock set back a frame every eight
// pictures and more); a rate so near the ticks' that they come further
// apart (25 fps in ticks of 1/23.976 s, every 24) lies past
// kCatchUpPictures anyway.
inline constexpr size_t kRoundingPictures = 7;
// How many pictures, at least, after a time on the latest one the stream
// ends with, the clock not caught up, for it to be a step back. The times
// alone do not tell that end from a time base coarser than a rate that
// changes near the end (25 fps in milliseconds on a grid of 1/25 s, then
// 30: ..., 1120, 1160, 1160, 1200, 1240, 1280, 1320, the end), whose next
// two pictures on one tick come after it (six pictures on, at 30 fps in
// ticks of 1/25 s or 60 in ticks of 1/50 s; five, at 50 in ticks of 1/40
// s): that reads as a step back of one frame, the last pictures a frame
// later. Where the stream's clock went back a frame before, two pictures on
// one tick coming further apart than such rounding puts them, fewer do:
// its steps go on to its end.
inline constexpr size_t kEndingPictures = 4;
// How many pictures of a part, at least, come on ticks of their own before a
// time on the latest one's may be a step back: a time base coarser than the
// rate puts two on one tick within them.
inline constexpr uint64_t kSteadyPictures = 8;

// Whether the container is a transport or program stream, whose times jump
// where recordings were joined.
bool ffmpeg_joined_container(const AVFormatContext* fmt);

// How many 188-byte packets before the picture before the step, and after
// the first of the picture stepped back, the counts are read over: to find
// each PID's packet on either side of the place where the bytes may join
// (a table's repeat, a tenth of a second, and a sound's packet up to some
// 15 Mbit/s), without reading each step's whole neighbourhood.
inline constexpr int64_t kCountedPackets = 1024;

// Whether the continuity counts of a transport stream's 188-byte packets go
// on across some place from just past byte `after` to byte `upto` of its
// file (where a picture's first packet and the next one's begin), read from
// `bytes`, which hold the file from byte `first` on (a packet's first). Of
// each PID (but null packets), the step from its last packet with a payload
// before the place to its next one after must be none (a packet repeated)
// or one; a packet with only an adaptation field counts nothing, and one
// whose discontinuity indicator is set declares a break. False where a
// count breaks, where the bytes lose their packets' sync (not 188-byte
// packets, or a part cut elsewhere than at a packet), and where no PID has a
// packet on both sides.
bool transport_counts_go_on(ByteCursor bytes, int64_t first, int64_t after, int64_t upto);

// Reads the counts of a transport stream's file about a place, as
// transport_counts_go_on tells them, kCountedPackets on either side.
class TransportCounts {
public:
    explicit TransportCounts(std::string path) : path_(std::move(path)) {}
    // False too where the file cannot be read.
    bool go_on(int64_t after, int64_t upto);
    // Whether the packet at byte `pos` begins a PES packet whose header
    // holds a decode time (`*decode`) or a presentation time only
    // (`*decode` false); false where it begins none or holds no time.
    bool pes_times(int64_t pos, bool* decode);

private:
    bool read(int64_t from, std::vector<uint8_t>* bytes, size_t size);

    std::string path_;
    std::shared_ptr<FILE> file_;
    bool open_failed_ = false;
};

// Where a part after the first begins, in shifted ticks: the time its first
// packet shows and the time it is decoded (where the packet has only one,
// both).
struct StreamJoin {
    int64_t shown = 0;
    int64_t decoded = 0;
    int64_t shift = 0;     // of the part's times, in ticks
    uint64_t left_out = 0; // its pictures before its first key frame
    int64_t follows = 0;   // one packet after the last of the part before
    // The part's first picture is a B-picture (a clock set back inside a
    // group of pictures): it shows as it is decoded, before the reference
    // picture decoded ahead of it, at `shown`.
    bool shown_as_decoded = false;
    // Where one recording's clock was set back (the part goes on from the
    // part before, none of its pictures left out): the earliest time, in
    // shifted ticks, any of its pictures taken so far shows at. Set back at
    // an I- or P-picture, the B-pictures decoded right after it show a
    // period or two before it. None for a part begun otherwise.
    std::optional<int64_t> earliest = std::nullopt;
};

// Whether the packet opens a closed group of pictures: an MPEG-2 GOP header
// flagged closed, its link to the group before not flagged broken.
bool ffmpeg_closed_group(const AVPacket* packet);

// The coding type of the MPEG-2 picture the packet holds (1 I, 2 P, 3 B); 0
// where it holds no MPEG-2 picture header.
int ffmpeg_mpeg2_picture_coding(const AVPacket* packet);
inline constexpr int kMpegCodingI = 1;
inline constexpr int kMpegCodingP = 2;
inline constexpr int kMpegCodingB = 3;

// The size of the bytes of an MPEG-1/2 packet that its own pictures hold.
// A program stream part cut at a pack may begin with the last slices of a
// picture cut off; joined, FFmpeg's parser ends the last picture of the
// part before with them, and they would draw their rows again over that
// picture's. Within a picture the slices come row by row, and a row's
// slices from left to right: a slice whose row lies above the one before
// it, or on that row at or left of where the one before began (its first
// macroblock's column), begins bytes of another picture, and the packet's
// own end there. (Pictures of more than 2800 lines, whose
// slices carry their rows in an extension, are taken whole.)
int ffmpeg_mpeg2_own_size(const AVPacket* packet, int height);

// A packet's time: its presentation time, else its decode time;
// AV_NOPTS_VALUE without either.
int64_t ffmpeg_packet_time(const AVPacket* packet);

// The shift of one stream's packets, read in stream order from its start.
class StreamJoins {
public:
    // Shifts nothing.
    StreamJoins() = default;
    // `tb_num`/`tb_den`: the stream's time base. `pictures`: a video stream,
    // whose parts begin at their first key frame (where it flags any in its
    // first part).
    // `reorder`: how many pictures, at most, decode before one they show after
    // (as the codec states it), for JoinSteps::Back.
    StreamJoins(int tb_num, int tb_den, bool pictures = false, JoinSteps steps = JoinSteps::BackOrFar,
        int reorder = 0);

    // The shift, in ticks, of the packet with these times (AV_NOPTS_VALUE
    // where it has none) and duration; a packet without a time keeps the
    // shift before it. `*left_out` (when given) is set for a picture of a
    // part after the first before its first key frame: it is not shown.
    // `closed`: a key picture whose group of pictures is closed (its
    // pictures refer to none before it).
    // `coding`: an MPEG-2 picture's coding type (1 I, 2 P, 3 B; 0 where
    // not known).
    int64_t shift(int64_t pts, int64_t dts, int64_t duration, bool key = true, bool* left_out = nullptr,
        bool closed = false, int coding = 0);
    // Shifts the packet's times; false for a picture left out.
    bool take(AVPacket* packet);
    // The same for a program stream's MPEG-1/2 picture, whose bytes tell
    // more (`stamps`, which mended it last): a picture with a time of its
    // own that goes back is a step of the clock whatever its size, not a
    // time FFmpeg guessed; and where the clock of one recording is set back
    // or on at a picture, the picture goes on from the one before
    // (PackStamps::goes_on): it and the pictures after it decode whole (the
    // B-pictures after a key picture of an open group too), and the new
    // part begins there, none of its pictures left out.
    bool take(AVPacket* packet, const PackStamps& stamps);
    // The next packet with a time begins a part, whatever its time (a
    // stream beside the pictures whose own times do not tell where: JoinMap).
    void begin_part() { split_ = true; }
    // The pictures are a transport stream's, whose file is read at `path`:
    // where a picture's decode time goes back or jumps far, and every PID's
    // count goes on from the picture before (the packets take() is given
    // tell their bytes), the part after it is one recording's clock set
    // back. Its pictures decode from the part before's, so none is left out
    // for a key picture awaited (nor, of an open group, for its pictures
    // shown before that key picture), and a step back of a few pictures,
    // which in other streams is FFmpeg's guess, begins a part too.
    void count_packets(const std::string& path) { counts_ = std::make_shared<TransportCounts>(path); }
    // The same for the pictures of `fmt`, where it is a transport stream
    // read from a file; else nothing.
    void count_packets(const AVFormatContext* fmt);

    // JoinSteps::Back: the pictures are judged in the order their decoder
    // shows them, not as they are read: a step back inside a group of
    // pictures is found at the first picture shown after it, and a
    // reference picture decoded before that one but shown after it belongs
    // to the later stretch too. Packets are given in decode order, each with
    // its place in the order shown (PictureOrder; AV_NOPTS_VALUE where not
    // known: then its time places it); each is shown once the reorder
    // depth's pictures are decoded after it (all of them at finish()), and
    // its shift is known from then on, taken in the order given.
    void give(int64_t pts, int64_t dts, int64_t duration, bool key, int64_t place);
    // Whether the earliest packet given and not taken has its shift.
    bool ready() const { return !pending_.empty() && pending_.front().shown && !pending_.front().awaiting; }
    // That packet's shift, and the part it shows in (0 for the first).
    struct Taken {
        int64_t shift = 0;
        size_t part = 0;
    };
    Taken take_given();
    // The stream ends: every packet given is shown.
    void finish();
    // Packets given and not taken.
    size_t given() const { return pending_.size(); }

    // Where each part after the first begins; a part whose first key frame
    // has not come yet begins where the part before ended.
    const std::vector<StreamJoin>& joins() const { return joins_; }
    // The parts begun so far, less one.
    size_t part() const { return joins_.size(); }

private:
    // Judges the next picture (its time `t`, duration), against the reorder
    // `depth` of the pictures judged before it (0 in the order shown).
    // `forced`: it begins a stretch, whatever its time.
    int64_t shift_back(int64_t t, int64_t duration, bool key, size_t depth, bool forced = false);
    // Shows the picture of the given packets the decoder shows next.
    void show_next();
    // Judges a picture shown, in the order shown: a time on the latest
    // awaits the pictures after it (Given::awaiting) until the clock
    // catches up, another comes on the latest time or kCatchUpPictures of
    // them are shown.
    struct Given;
    void judge_shown(Given* g);
    // Judges the pictures awaiting, the first of them a step back (`step`)
    // or not.
    void settle_awaiting(bool step);
    // Whether time `t` goes on from the last of the part before by a few
    // pictures: a decode time FFmpeg guessed from that clock for a picture
    // without its own.
    bool on_from_part_before(int64_t t) const;
    // The same while a part's first key frame is awaited.
    bool guessed_from_part_before(int64_t t) const;
    // Where a picture of the part under way, at presentation time `pts`,
    // shows within half a period of `latest` (a picture shown before the
    // part: a frame dropped before the step), the part follows `latest` at
    // its next frame.
    void follow_latest_shown(int64_t pts, int64_t latest);
    // Whether time `t` shows before a picture of the part under way already
    // shown, all but the `depth` latest of those judged being shown.
    bool below_shown(int64_t t, size_t depth) const;
    // Whether time `t` of the part under way, below its latest, shows on
    // the slot of one of the recent times.
    bool repeats_shown(int64_t t, int64_t duration) const;

    int64_t far_ = 0;     // kJoinSeconds in ticks
    int64_t last_ = 0;    // the last decode time, unshifted
    int64_t step_ = 0;    // the last packet's length: its duration, else the step to it
    int64_t offset_ = 0;  // the shift of the part under way
    int64_t place_ = 0;   // where the part under way begins, while its first key frame is awaited
    bool have_last_ = false;
    uint64_t stretch_packets_ = 0; // the timed packets of the part under way so far
    bool split_ = false; // begin_part()
    // Whether the counts go on across the packet take() is given, from
    // the one before (read once, where asked).
    bool counts_go_on();
    // Whether the packet take() is given and the one before it each took
    // its decode time from its own PES header (one FFmpeg did not guess:
    // a decode time, or a presentation time only where the packet is
    // decoded as shown), read once, where asked.
    bool decoded_on_own_times();
    std::shared_ptr<TransportCounts> counts_; // count_packets()
    int64_t pos_ = -1;        // the byte of the packet take() is given
    int64_t before_pos_ = -1; // and of the one before
    int counted_ = -1;        // counts_go_on() of that packet: -1 not read yet
    // Of the packet take() is given and of the one right before it: its
    // byte (-1: none, its times not its PES header's) and whether FFmpeg
    // gives it one time to show and decode at.
    struct Timed {
        int64_t pos = -1;
        bool as_shown = false;
    };
    Timed timed_, timed_before_;
    int own_times_ = -1; // decoded_on_own_times() of that packet: -1 not read yet
    bool pictures_ = false;
    bool keyed_ = false;   // a key frame was flagged in the first part
    bool waiting_ = false; // for the first key frame of the part under way
    // The presentation time of the first key frame of the part under way
    // (after the first), where its group of pictures is open: the pictures
    // decoded after it but shown before it refer to the group cut off, and
    // are left out; AV_NOPTS_VALUE otherwise.
    int64_t leading_before_ = INT64_MIN;
    // The same, told by MPEG-2's coding types: its B-pictures up to the
    // next reference picture.
    bool leading_b_ = false;
    bool leading_untimed_ = false; // that key picture had no time of its own
    // The last decode time of the part before and its step, while the part
    // under way awaits its first key frame.
    int64_t before_last_ = 0;
    int64_t before_step_ = 0;
    // The decode time the last packet takes in its order, where FFmpeg
    // guessed its own from the clock of the part before; AV_NOPTS_VALUE
    // otherwise.
    int64_t retimed_ = INT64_MIN;
    // The awaited key picture was so retimed: the pictures after it timed
    // from the clock of the part before take their times by their order too.
    bool guessing_ = false;
    bool mpeg2_ = false; // the packets hold MPEG-1/2 picture headers
    // The packet under way is a program stream's picture (take() with its
    // PackStamps): its time is its own, it goes on from the one before.
    bool stamped_ = false;
    bool own_time_ = false;
    bool goes_on_ = false;
    bool own_before_ = false; // the picture before's time was its own
    bool cut_untimed_ = false; // PackStamps::cut_untimed of the packet under way
    uint64_t cut_left_out_ = 0; // such pictures left out, of the part the next time begins
    // The latest presentation time, shifted, of the pictures taken so far
    // (INT64_MIN before the first).
    int64_t latest_shown_ = INT64_MIN;
    // That time as a clock was set back at an I- or P-picture, until the
    // packet after it (INT64_MIN otherwise).
    int64_t shown_before_step_ = INT64_MIN;
    bool back_only_ = false; // JoinSteps::Back
    bool back_pictures_ = false; // of a video stream
    // JoinSteps::Back: the last `window_` times (a ring), the latest
    // time of the part under way and the step before it; while that part has
    // its first packet only, the shift, latest time, step and count of the
    // part before (taken back where the next packet returns to them).
    size_t window_ = kReorderWindow;
    size_t depth_ = 0; // the reorder depth its codec states
    std::vector<int64_t> part_recent_; // the part's last times, at most kReorderWindow
    std::vector<int64_t> part_before_recent_;
    std::vector<int64_t> recent_;
    std::vector<int64_t> recent_shown_; // the same times, shifted
    size_t recent_next_ = 0;
    int64_t latest_ = 0;
    int64_t latest_step_ = 0;
    bool ahead_ = false;  // the packet before lay far past the latest time, at ahead_at_
    int64_t ahead_at_ = 0;
    double carry_ = 0.0;      // the fraction of a tick the last part's step was rounded by
    int64_t part_first_ = 0;  // the earliest time of the part under way
    uint64_t part_count_ = 0; // its packets, but those far ahead
    int64_t part_shortest_ = 0; // its shortest and longest steps past its latest time
    int64_t part_longest_ = 0;
    // The shortest step past the latest time of a part, in any part so far
    // (0 before the first): at two ticks and more, no time base rounding
    // puts two pictures on one tick. A step less than half of it counts
    // only after another as short (a faster rate): a single one is a
    // picture stepped back that lands a tick or so past the latest.
    int64_t shortest_up_ = 0;
    int64_t last_up_ = 0; // the latest step past the latest time
    int64_t awaiting_latest_ = 0; // the latest time of the pictures awaiting
    int64_t awaiting_last_ = 0;   // and the time of the last of them shown
    int64_t awaiting_period_ = 0; // the usual step of the part's pictures before them
    bool awaiting_dropped_ = false; // a step longer than a frame came among them, no catching up
    bool part_shared_tick_ = false; // two of the part's pictures on one tick
    bool part_before_shared_tick_ = false;
    bool fresh_part_ = false;
    int64_t part_before_offset_ = 0;
    int64_t part_before_latest_ = 0;
    int64_t part_before_step_ = 0;
    int64_t part_before_first_ = 0;
    uint64_t part_before_count_ = 0;
    std::vector<StreamJoin> joins_;
    // The packets given, in decode order, not yet taken.
    struct Given {
        int64_t time = 0;
        int64_t duration = 0;
        int64_t place = 0;
        bool key = false;
        bool shown = false;
        bool awaiting = false; // shown, not judged yet
        // Its decode time is the container's own, a frame after the one
        // given before it, the stream's decode clock ticking once a picture.
        bool decoded_apart = false;
        uint64_t shown_at = 0; // its place in the order shown
        Taken taken;
    };
    std::vector<Given> pending_;
    uint64_t shown_count_ = 0;
    size_t awaiting_ = 0; // pictures shown and not judged, the first on the latest time
    size_t waiting_shown_ = 0; // of them, given but not shown yet
    int64_t given_dts_ = INT64_MIN; // the decode time given last (AV_NOPTS_VALUE: none)
    bool decode_crowded_ = false;   // a decode time came sooner than half a frame after the one before
    bool awaiting_apart_ = false;   // the first picture awaiting was decoded apart
    // A time on the latest was a step back of one frame, the next two
    // pictures on one tick coming past kRoundingPictures after it, or the
    // clock not catching up within kCatchUpPictures.
    bool stepped_past_rounding_ = false;
    bool decode_own_ = false;       // a decode time given was not its picture's presentation time
};

// How the streams of a transport or program stream follow the parts of its
// video: the parts begin where its pictures jump (StreamJoins), and each
// stretch of another stream between its own jumps is taken for the part
// whose pictures lie nearest it, in time and in the file.
struct JoinMap {
    int video = -1;             // the stream the parts are the pictures of
    int video_tb_num = 0, video_tb_den = 1;
    int64_t first_key = 0;      // of the pictures, unshifted (AV_NOPTS_VALUE when none is flagged)
    // Per part: its pictures' shift, in the video's ticks, and where they
    // begin, in seconds of the joined clock (the first part: its first key
    // frame; NaN where not known).
    std::vector<int64_t> shifts;
    std::vector<double> starts;
    // Per stream: the part of each stretch (its first packets, then those
    // after each jump of its own, and those after each split); -1 where
    // none fits, and then the stretch follows the one before as a stream of
    // its own does.
    std::vector<std::vector<int>> stretch_parts;
    // Per stream: where a stretch begins that its own times do not tell, as
    // the byte in the file of its first packet: a gap in its times, forward
    // by less than a join, across which the pictures began a part (the sound
    // of a later recording after a part without sound, its clock a few
    // seconds past where the sound before ends). Its reader begins a part
    // at its first packet with a time from that byte on.
    std::vector<std::vector<int64_t>> splits;
    // Where the pictures' decode times jump forward by less than a join (a
    // recording's pause, as FFmpeg plays it): from the last picture before
    // to the first after, in seconds of the joined clock.
    struct Pause {
        double from = 0.0, to = 0.0;
    };
    std::vector<Pause> pauses;

    // The part of stretch `stretch` of stream `stream`; -1 when not known.
    int part_of(int stream, size_t stretch) const;
    // That part's shift in ticks of the time base `tb_num`/`tb_den`.
    int64_t shift_of(int part, int tb_num, int tb_den) const;
};

// Reads a transport or program stream through (left at its start): the
// parts of its video stream `video` and the parts of the `streams` beside it.
// With `times_go_back`, another container whose video's times go back is
// read so (JoinSteps::Back), and left at its end: a seek to its start by
// time may land in a later stretch, and its reader opens it anew.
JoinMap ffmpeg_join_map(AVFormatContext* fmt, int video, const std::vector<int>& streams, bool times_go_back = false);

// The part of each stretch of one stream beside the pictures, `stretches`
// (each: the read index and the time in seconds of its first packet), from
// the pictures of each part `pictures` (each: read index, seconds, in read
// order): the part whose pictures around the stretch's place in the file
// lie within kJoinNearSeconds of its time, the nearest in the file, else the
// nearest in time; each stretch comes in a later part than the one before.
struct JoinedPacket {
    uint64_t index = 0;
    double seconds = 0.0;
};
inline constexpr double kJoinNearSeconds = 1.0;
std::vector<int> join_stretch_parts(const std::vector<std::vector<JoinedPacket>>& pictures,
    const std::vector<JoinedPacket>& stretches);

// How many of a stream's first packets the first key packet is looked for
// in: past them, the stream is taken to flag none.
inline constexpr int kFirstKeyPackets = 2000;

// The time the stream's first key picture, or the first picture of its
// group, shows at, from the stream's packets in the order read (their times
// mended by PackStamps): its presentation time, else its decode time. An
// MPEG-1/2 key picture without a presentation time of its own (small
// pictures that share a pack) shows where the next reference picture
// decodes; the B-pictures decoded between show before it: of a group of
// pictures flagged closed they decode whole and the first of them begins
// the stream, of an open group they refer to the group before, cut off.
class FirstKeyTime {
public:
    // Takes the stream's next packet; true once the time is known, or
    // where none of the first kFirstKeyPackets packets is a key one.
    bool take(const AVPacket* packet);
    // AV_NOPTS_VALUE where no key packet was taken (the pictures that
    // ended before the next reference picture counted).
    int64_t time() const { return waiting_ && !done_ ? time_ + step_ : time_; }

private:
    int64_t time_ = INT64_MIN; // AV_NOPTS_VALUE
    bool waiting_ = false; // for the next reference picture
    bool closed_ = false;  // the key picture's group of pictures
    bool done_ = false;
    int64_t step_ = 0;     // after the key picture's decode time, by the packets since
    int seen_ = 0;
};

// The time the stream's first key picture shows at (FirstKeyTime) in a
// transport or program stream, read from the file's start (the file is left
// at its start); AV_NOPTS_VALUE in other containers or when none of its
// first kFirstKeyPackets packets is one.
int64_t ffmpeg_first_key_time(AVFormatContext* fmt, int stream);

// A transport or program stream makes the streams of a later part as the
// reading comes to it (a part with sound after one without), and knows its
// sound's channels and rate only once a packet of it is decoded. Reads the
// file from its start until each of `streams` exists and each audio stream
// among them knows its channels and rate, decoding its first packets, and
// leaves the file at its start. Nothing is read in other containers or
// where every one is known already. The streams made on the way keep
// FFmpeg's default discard.
void ffmpeg_learn_joined_streams(AVFormatContext* fmt, const std::vector<int>& streams);
