#pragma once
// The times of MPEG-1/2 pictures in a program stream whose muxer stamped a
// pack by where a picture's packet begins rather than where its picture
// begins.
//
// A pack's time belongs to the first picture whose picture start code
// begins in it, and FFmpeg's parser reads it so. FFmpeg's own muxer stamps
// it with the first picture whose packet begins in it, a packet beginning
// at the sequence or GOP header before its picture. Where a picture's
// headers lie in one pack and its start code in the next (small pictures in
// large packs), that next pack carries the time of the picture after it,
// which FFmpeg gives to the picture; the pictures whose times it guesses
// from there are as late, up to the next pack with a time of its own.
//
// Such a stamp is told from a picture's own by the decode clock: pictures
// decode one after another, each its duration after the one before, so the
// picture's own decode time is where the one before ends, and this one lies
// its duration on, where the picture after it decodes. Only then, and only
// where the picture's first bytes lie before the pack whose time it was
// given (read from the file), does the time go to the next picture, which
// begins in that pack, and the picture takes its place in the decode order
// without a time of its own (as FFmpeg gives such a picture); the times
// FFmpeg guessed after it follow the mended ones. Where the pack holds a
// presentation time only and the picture is a reference one shown later
// than decoded, FFmpeg decodes it where the one before ends (its own decode
// time) and keeps the pack's time as the time it shows: that time lies its
// duration on, where the picture after it (a B-picture, shown as decoded)
// decodes, and goes to it so, whatever decode time FFmpeg guessed for the
// picture (in a recording joined after another, one from the clock of the
// part before).
//
// A read that begins inside the stream (a seek, or the file's start where a
// recording was cut at a pack) begins at a pack: its first packet may be
// the tail of a picture begun in a pack before, with no picture start code,
// which FFmpeg gives the pack's time and then times the pictures after it
// from there, wrongly. That time is the picture's after it, the first to
// begin in the pack. So is the time of such a tail read on
// from packets before it: a recording cut at a pack, joined after another,
// whose tail keeps the time too (no picture, it shows where the clock of
// the recording begins); where the pack holds a presentation time only,
// the decode time FFmpeg guessed for the tail from the picture before is
// none, and both decode at the time shown. A first packet that is a whole
// picture has nothing read before it to tell whether its pack was stamped
// with the picture after it: its time is not known to be its own.
//
// A recording cut at a pack and joined after another may begin with the
// last bytes of its key picture's sequence header, whose start code lay in
// the pack cut off: FFmpeg's parser ends the picture before with them, and
// the key picture's packet begins with its group header (or the sequence
// header's extension, where the pack begins inside the header) inside the
// pack, which the muxer stamped for the picture after it (the first whose
// packet begins there). The key picture decodes a picture before that
// time, without a time of its own to show it at, and the time goes to the
// picture after it.
//
// Such a recording may begin with the tail of a picture cut off and, in
// the same pack, the start code of a picture that is no key picture, the
// pack's header holding no time: FFmpeg's parser ends the picture before
// with the tail, and gives the picture the pack's place and times counted
// on from the recording before. Where the video before that pack ended and
// the pack's clock goes back against the pack before's (or jumps on by more
// than a join), the picture is the cut recording's: it loses those times,
// as do the pictures after it without a place of their own, up to the next
// picture with a time of its own.
//
// Where the clock of one recording is set back (or on) at a picture, that
// picture's time is its own, and its bytes go on from the picture before:
// that picture ends whole (its slices reach its last row, none of another
// picture after them), and a picture that is no key picture follows with
// its own picture header, no sequence header, its temporal reference the
// one the order of its group of pictures gives it, the video before it not
// ended (no padding after it in its pack); a key picture's group header
// counts its time code on from the group before by that group's pictures.
// A recording joined after another begins otherwise: a whole file with a
// key picture whose group counts from the file's own start, a part cut at a
// pack with the tail of a picture cut off, after a part that may end inside
// a picture and whose video ends in a pack filled up with padding.

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

class PackStamps {
public:
    // Mends nothing.
    PackStamps() = default;
    // Mends the packets of stream `stream` of `fmt` where `fmt` is a program
    // stream and the stream MPEG-1 or MPEG-2 video.
    PackStamps(const AVFormatContext* fmt, int stream);

    // The reading goes on elsewhere (a seek): what was read before tells
    // nothing of the next packet, which may be the tail of a picture.
    void restart();
    // Mends the times of the stream's next packet, packets read in order
    // (those of other streams are left alone).
    void mend(AVPacket* packet);
    // Whether the time of the stream's last packet mended is known to be
    // its picture's: false for the first one read since a seek, when it is
    // a whole picture with a time.
    bool time_known() const { return time_known_; }
    // What the pictures read so far tell of the next one's place in its
    // recording: whether the packet before ends a whole picture, the
    // temporal references of the group of pictures under way since its
    // header (known: one was read since the reading began), and the time
    // code of that header.
    struct Order {
        bool whole_before = false;
        bool group_known = false;
        std::bitset<1024> seen;
        int latest = -1;    // the largest temporal reference
        int reference = -1; // of the latest reference picture
        int first = -1;     // of the first reference picture
        int step = 0;       // the largest step between two reference pictures
        int64_t code = -1;  // the header's time code, in pictures (-1: not known)
        int64_t pictures = 0; // the group's pictures so far
        int rate = 0;       // pictures a second of the time codes (0: not known)
    };
    Order order() const { return order_; }
    // The reading goes on from a packet read before (a seek back to its
    // bytes), `order` as it was before that packet.
    void resume(const Order& order);
    // Whether the packet is one of the stream's, whose packets it mends.
    bool applies(const AVPacket* packet) const;
    // Whether the time of the stream's last packet mended is the one its
    // picture's pack gives it (or hands on to it), not one FFmpeg guessed.
    bool own_time() const { return own_time_; }
    // Whether the stream's last packet mended goes on from the picture before
    // it as one recording does (above).
    bool goes_on() const { return goes_on_; }
    // Whether the stream's last packet mended is a picture of a recording
    // cut at a pack and joined after another, without a time of its own
    // (its times taken away: FFmpeg's were counted on from the recording
    // before), as are the pictures after it up to the next with a time of
    // its own (below).
    bool cut_untimed() const { return cut_untimed_; }

private:
    // Whether the packet's first bytes lie in a pack before the one it took
    // its time from (at `packet->pos`), its picture start code in that one.
    // `*decode_time`: whether that pack's header holds a decode time.
    bool begins_before_its_pack(const AVPacket* packet, bool* decode_time);
    // Whether the packet's first start code is a group of pictures
    // header's, or a sequence header extension's, after the first bytes of
    // its pack, the tail of headers whose start code lay in the pack before,
    // the video before that pack ended (a recording cut there, read alone or
    // joined after another); the packet begins at that start code, or with
    // the tail. `*decode_time`: whether that pack's header holds a decode
    // time.
    bool begins_after_cut_headers(const AVPacket* packet, bool* decode_time);
    // The first data, up to `want` bytes, of the video packet whose header
    // lies at `pos`; `*decode_time`: whether that header holds a decode time,
    // `*timed` (when given): whether it holds a time at all.
    bool pack_data(int64_t pos, size_t want, std::vector<uint8_t>* data, bool* decode_time, bool* timed = nullptr);
    // The file, opened once; false where it cannot be.
    bool open_file();
    // Whether the video before the bytes at `pos` (a video packet's header)
    // ended there: its last packet is followed in its pack by padding, or
    // the bytes before are not read as a program stream's packs.
    // `*clock_breaks` (when given): whether the clock of the pack holding
    // `pos` goes back against the pack before's, or jumps forward by more
    // than a join.
    bool video_ended_before(int64_t pos, bool* clock_breaks = nullptr);
    // Whether the packet is a picture that is no key picture, its start
    // code in a pack whose header holds no time, the video before that pack
    // ended and its clock breaking against the pack before's (above).
    bool begins_cut_recording(const AVPacket* packet);
    // Whether the packet goes on from the picture before it as one
    // recording does; takes its picture into the group under way.
    bool follow_picture(const AVPacket* packet);
    // The next picture takes these times.
    void carry_to_next(int64_t pts, int64_t dts);

    std::string path_;
    std::shared_ptr<FILE> file_;
    bool open_failed_ = false;
    int stream_ = -1;
    bool on_ = false;
    int64_t next_dts_ = INT64_MIN; // where the last packet read ends, decoded
    bool carry_ = false;           // its time goes to the next packet
    int64_t carry_pts_ = 0, carry_dts_ = 0;
    bool following_ = false; // the guessed times after a mended one follow it
    bool resumed_ = false;   // no packet of the stream read since a seek
    bool resumed_known_ = false; // resume(): the packets before are known
    bool time_known_ = true;
    bool own_time_ = false;
    bool goes_on_ = false;
    bool cut_untimed_ = false;
    int rows_ = 0;              // macroblock rows of the stream's pictures
    Order order_;
};
