/*
 * Builds demuxers that hand out image files or movie samples, mostly still compressed, as video
 * frames. Each creator checks its range, fills a private context and hangs its functions on a
 * common VideoDemuxer, through which the generic calls then read and close. Reads in order advance
 * a counter in the context, while reads by number clamp to the range and leave that counter alone.
 * A read that fails does not throw: the frame is flagged and keeps its number, so one bad image or
 * sample does not end a batch. Creation errors do throw, after what was built has been released.
 */
#include "source/video_demuxers.h"

#include "container/frame_grid.h"
#include "container/mov_reader.h"
#include "container/source_probe.h"
#include "media/file_access.h"
#include "media/frame_number.h"
#include "media/hap_codec_table.h"
#include "media/hap_frame.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

void set_warning(VideoDemuxer* d, const std::string& text)
{
    // The text is cut to fit the demuxer's fixed array. Passing it through "%s" keeps a percent
    // sign in it from being taken as a format.
    std::snprintf(d->warning, sizeof(d->warning), "%s", text.c_str());
}

// Runs `read`; a failure prints the frame's error line and flags it unreadable.
template <typename F>
void read_guarded(VideoFrame* frame, uint32_t n, const char* what, F&& read)
{
    // The what argument is a format string that must take the frame number and then the error
    // text. Nothing thrown by read leaves this function, so callers must look at the flags.
    try {
        read();
        frame->flags = 0;
    } catch (const std::bad_alloc&) {
        platform::log_error("Error read image %u Memory error\n", n);
        frame->flags = FrameError_ReadFailed;
    } catch (const std::exception& e) {
        platform::log_error(what, n, e.what());
        frame->flags = FrameError_ReadFailed;
    } catch (...) {
        platform::log_error("Error read image %u Unknown error\n", n);
        frame->flags = FrameError_ReadFailed;
    }
    // Set after success and failure alike, so that a flagged frame can still be placed and
    // reported.
    frame->frame_number = n;
}

// ---------------------------------------------------------------------------
// Image sequences.

struct ImageSeqContext {
    std::string prefix, extension;
    // Both ends are inclusive. A digits value of 0 means the file name carries no number, as with
    // a single still image.
    uint32_t first, last, digits;
    uint64_t next; // one past a last frame of 0xFFFFFFFF must not wrap
    uint32_t data_kind;
};

std::string image_path(const ImageSeqContext& c, uint32_t n)
{
    // With no digits, prefix "photo" and extension "jpg" give "photo.jpg" whatever n is.
    if (c.digits == 0)
        return c.prefix + "." + c.extension;
    char number[16];
    if (format_frame_number(number, sizeof(number), n, c.digits) == 0)
        throw std::runtime_error("Invalid frame number : " + std::to_string(n));
    return c.prefix + number + "." + c.extension;
}

void image_seq_read(ImageSeqContext* c, uint32_t n, VideoFrame* frame)
{
    read_guarded(frame, n, "Error read image %u (%s)\n", [&] {
        const std::string path = image_path(*c, n);
        // The unique_ptr closes the file on each way out, including the throws below.
        std::unique_ptr<FILE, int (*)(FILE*)> file(open_image_file_for_read(platform::utf8_to_path(path)), std::fclose);
        const uint64_t size = file_size(file.get());
        if (size == 0)
            throw std::runtime_error("Empty file");
        // Frame sizes are 32-bit, so a larger file must be refused before the casts below would
        // cut its size short.
        if (size > 0xFFFFFFFFull)
            throw std::runtime_error("File excess size");
        // The frame carries the file's bytes undecoded, and data_kind records which format they
        // are in. Space must be reserved first, because the read writes straight into the first
        // plane.
        video_frame_reserve_data(frame, static_cast<uint32_t>(size), static_cast<VideoFrameDataKind>(c->data_kind));
        file_read_at(file.get(), frame->planes[0], 0, static_cast<uint32_t>(size));
    });
}

uint32_t image_seq_read_frames(void* context, uint32_t count, VideoFrame** frames)
{
    auto* c = static_cast<ImageSeqContext*>(context);
    uint32_t got = 0;
    // An image that fails still counts in got and moves the counter on, so a result below count
    // means the range has ended, not that a read failed.
    while (got < count && c->next <= c->last) {
        image_seq_read(c, static_cast<uint32_t>(c->next), frames[got]);
        ++got;
        ++c->next;
    }
    return got;
}

void image_seq_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<ImageSeqContext*>(context);
    // Out-of-range numbers give the nearest end: in a range of 100 to 199, image 50 reads 100 and
    // image 300 reads 199. The frame carries the clamped number, not the one asked for.
    if (n < c->first)
        n = c->first;
    if (n > c->last)
        n = c->last;
    image_seq_read(c, n, frame);
}

void image_seq_close(void* context)
{
    delete static_cast<ImageSeqContext*>(context);
}

// ---------------------------------------------------------------------------
// Movie samples read by our own movie reader.

struct MovIntraContext {
    MovReader reader;
    uint32_t first, last;
    // Kept in 64 bits like the image counter, so that it can step past any 32-bit last frame.
    uint64_t next;
    uint32_t data_kind;
    // This format and the picture size shape the frame only when uncompressed is set; otherwise
    // the sample's bytes go out as they are.
    PixFmt pix_fmt = PixFmt_Undefined;
    uint32_t width = 0, height = 0;
    uint8_t uncompressed = 0;
    // Whether the samples the range leaves out are named when its last
    // frame is read.
    uint8_t name_unshown = 0;
};

// The samples whose slots lie in the range and that the sample after
// leaves out, on one line.
void mov_intra_name_unshown(const MovIntraContext* c)
{
    UnshownFrames unshown;
    // Slots are compared as signed 64-bit values, so a negative slot counts as before the range
    // instead of turning into a huge unsigned number.
    for (const MovUnshownSample& s : c->reader.video_unshown)
        if (s.slot >= int64_t(c->first) && s.slot <= int64_t(c->last))
            unshown_frames_add(&unshown, s.ticks);
    unshown_frames_name(unshown, SrcRational{1, c->reader.video_time_scale},
        SrcRational{c->reader.rate_num, c->reader.rate_den});
}

uint32_t fourcc_of(const char* s)
{
    // The first character lands in the top byte, so "jpeg" gives 0x6A706567. Going through uint8_t
    // first keeps a signed char above 127 from filling the upper bits with ones.
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
        (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
        (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

void mov_intra_read(MovIntraContext* c, uint32_t n, VideoFrame* frame)
{
    read_guarded(frame, n, "Error read mov frame %u (%s)\n", [&] {
        // Checked against the index itself, not the movie's frame count, because a file cut short
        // indexes fewer samples than it declares.
        if (n >= c->reader.video_index.size())
            throw std::runtime_error("Invalid frame index");
        const MovSampleRef ref = c->reader.video_index[n];
        if (!c->uncompressed) {
            video_frame_reserve_data(frame, ref.size, static_cast<VideoFrameDataKind>(c->data_kind));
            file_read_at(c->reader.file, frame->planes[0], ref.offset, ref.size);
            return;
        }
        video_frame_realloc_planes(frame, c->width, c->height, c->pix_fmt, 0);
        // The smaller of sample and plane size is read, so a sample with extra bytes at its end
        // cannot run past the allocation.
        const uint32_t length = ref.size < frame->alloc_size[0] ? ref.size : frame->alloc_size[0];
        file_read_at(c->reader.file, frame->planes[0], ref.offset, length);
        frame->is_pixel_data = 1;
        frame->data_kind = c->data_kind;
        frame->pix_fmt = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
    });
}

// The decoders, the encoders and the frames of a conversion are all sized by
// the picture size of the sample description. A description that claims far
// more than the textures hold would have all of that made for nothing (a
// gigabyte for a 16384 x 16384 claim over 320 x 240 frames), so the first
// frame must bear the claim out before anything of that size exists. A frame
// that cannot be read or whose headers give no sizes is left to the decoder.
void check_first_hap_frame(const MovIntraContext* c, const std::string& path)
{
    // Needs c->first to be inside the index already, which the creator checks before calling this.
    const MovSampleRef ref = c->reader.video_index[c->first];
    std::unique_ptr<uint8_t[]> frame;
    try {
        // An empty sample still gets one byte, so that there is a valid pointer to pass on.
        frame.reset(new uint8_t[ref.size ? ref.size : 1]);
        file_read_at(c->reader.file, frame.get(), ref.offset, ref.size);
    } catch (const std::exception&) {
        return;
    }
    uint32_t texture = 0;
    uint64_t found = 0, expected = 0;
    if (hap_frame_contradicts_size(frame.get(), ref.size, hap_codec_from_fourcc(c->reader.fourcc), c->width,
            c->height, &texture, &found, &expected)) {
        platform::log_error("ERR hap frame %u : texture %u holds %llu bytes, %llu for %ux%u\n", c->first, texture,
            static_cast<unsigned long long>(found), static_cast<unsigned long long>(expected), c->width, c->height);
        throw std::runtime_error("Corrupt hap frame. File : " + path + " (frame " + std::to_string(c->first) + ")");
    }
}

uint32_t mov_intra_read_frames(void* context, uint32_t count, VideoFrame** frames)
{
    auto* c = static_cast<MovIntraContext*>(context);
    uint32_t got = 0;
    while (got < count && c->next <= c->last) {
        mov_intra_read(c, static_cast<uint32_t>(c->next), frames[got]);
        ++got;
        // The comparison uses the value before the increment, so the line is written right after
        // the last frame is read, and once only: from then on the counter is past the end and the
        // loop does not run.
        if (c->next++ == c->last && c->name_unshown)
            mov_intra_name_unshown(c);
    }
    return got;
}

void mov_intra_read_one(void* context, uint32_t n, VideoFrame* frame)
{
    auto* c = static_cast<MovIntraContext*>(context);
    if (n < c->first)
        n = c->first;
    if (n > c->last)
        n = c->last;
    mov_intra_read(c, n, frame);
}

void mov_intra_close(void* context)
{
    auto* c = static_cast<MovIntraContext*>(context);
    if (!c) {
        platform::log_debug("Intern data mov intra NULL\n");
        return;
    }
    // The reader must be closed while the context that holds it still exists.
    mov_reader_close(&c->reader);
    delete c;
}

} // namespace

VideoDemuxer* video_demuxer_alloc(uint32_t mode, uint32_t frames_per_read)
{
    // The zeroed struct has no context and no functions yet. The creators fill these in, and until
    // then the only thing to do with it is to free it.
    auto* d = static_cast<VideoDemuxer*>(std::calloc(1, sizeof(VideoDemuxer)));
    if (!d)
        throw std::bad_alloc();
    d->mode = mode;
    d->frames_per_read = frames_per_read ? frames_per_read : 1;
    return d;
}

void video_demuxer_free(VideoDemuxer* d)
{
    if (!d)
        return;
    // Both are needed, so a demuxer whose context was never made is simply freed.
    if (d->close && d->context)
        d->close(d->context);
    std::free(d);
}

uint32_t video_demuxer_read_frames(VideoDemuxer* d, VideoFrame** frames)
{
    if (!d)
        throw std::runtime_error("Invalid video demuxing");
    if (!frames)
        throw std::runtime_error("No array out frames");
    // Asks for a full batch, so the array must hold at least frames_per_read frames.
    return d->read_frames(d->context, d->frames_per_read, frames);
}

uint32_t video_demuxer_read_unfinished(VideoDemuxer* d, VideoFrame** frames, uint32_t count, VideoFrameFinish* finish)
{
    if (!d)
        throw std::runtime_error("Invalid video demuxing");
    if (!frames || !finish)
        throw std::runtime_error("No array out frames");
    const uint32_t n = count < d->frames_per_read ? count : d->frames_per_read;
    // Cleared before reading, so an entry the demuxer does not fill says that its frame needs no
    // more work.
    for (uint32_t i = 0; i < n; ++i)
        finish[i] = VideoFrameFinish{};
    if (n == 0)
        return 0;
    // Demuxers without this function deliver finished frames, so the plain read serves and the
    // cleared entries stay right.
    if (!d->read_unfinished)
        return d->read_frames(d->context, n, frames);
    return d->read_unfinished(d->context, n, frames, finish);
}

void video_demuxer_read_frame(VideoDemuxer* d, uint32_t frame_number, VideoFrame* frame)
{
    if (!d)
        throw std::runtime_error("unset demuxer");
    if (!d->read_one)
        throw std::runtime_error("not imp get frame");
    d->read_one(d->context, frame_number, frame);
}

VideoDemuxer* create_image_seq_demuxer(const ImageSeqDemuxerParams& p, uint32_t frames_per_read)
{
    if (p.first_frame > p.last_frame)
        throw std::runtime_error("Invalid start f (> a end)");
    if (p.data_kind != VideoFramePngData && p.data_kind != VideoFrameJpegData && p.data_kind != VideoFrameTiffData &&
        p.data_kind != VideoFrameExrData)
        throw std::runtime_error("Invalid image sequence format");
    if (p.prefix.empty() || p.extension.empty())
        throw std::runtime_error("Invalid path or ext len");
    VideoDemuxer* d = video_demuxer_alloc(0, frames_per_read);
    // The digit count is capped at kMaxFrameNumberDigits, so an excessive value in the record
    // cannot ask for a longer number than the formatter supports.
    auto* c = new (std::nothrow) ImageSeqContext{p.prefix, p.extension, p.first_frame, p.last_frame,
        p.digit_count > kMaxFrameNumberDigits ? kMaxFrameNumberDigits : p.digit_count, p.first_frame, p.data_kind};
    if (!c) {
        video_demuxer_free(d);
        throw std::bad_alloc();
    }
    // A name without a number stands for one picture only, so the range shrinks to frame 0 and a
    // read by number gives that picture for any number asked.
    if (c->digits == 0) {
        c->first = 0;
        c->last = 0;
    }
    d->context = c;
    d->read_frames = image_seq_read_frames;
    d->read_one = image_seq_read_one;
    d->close = image_seq_close;
    return d;
}

VideoDemuxer* create_mov_intra_video_demuxer(const MovIntraDemuxerParams& p, uint32_t frames_per_read)
{
    if (p.first_frame > p.last_frame)
        throw std::runtime_error("Invalid start end f");
    VideoDemuxer* d = video_demuxer_alloc(1, frames_per_read);
    MovIntraContext* c = nullptr;
    try {
        c = new MovIntraContext();
        mov_reader_init(&c->reader);
        // The context and its close function are attached before the file is opened, so that any
        // later throw lets video_demuxer_free close the reader and delete the context.
        d->context = c;
        d->read_frames = mov_intra_read_frames;
        d->read_one = mov_intra_read_one;
        d->close = mov_intra_close;
        c->first = p.first_frame;
        c->last = p.last_frame;
        c->next = p.first_frame;
        c->data_kind = p.data_kind;
        c->name_unshown = p.name_unshown;
        MovOpenOptions options;
        options.path = platform::utf8_to_path(p.path);
        // The probe told what the file's tables hold.
        options.open_flags = p.reader_flags | kMovOpenSkipAudio | kMovOpenQuiet;
        options.cap_num = p.cap_num;
        options.cap_den = p.cap_den;
        mov_reader_open(&c->reader, options);
        c->width = c->reader.width;
        c->height = c->reader.height;
        // A file cut short indexes its complete frames only: the reads end
        // with the last of them, the frames after it being missing ones.
        const uint32_t frames = c->reader.frame_count;
        // The declared count and the complete count can differ. With 300 declared and 280 indexed,
        // a last frame of 299 is accepted and then lowered to 279, while a first frame of 285 is
        // refused.
        const uint32_t complete = static_cast<uint32_t>(c->reader.video_index.size());
        // Passing this also proves that the index is not empty, which the subtraction of 1 below
        // and the first-frame check rely on.
        if (c->first >= frames || c->first >= complete)
            throw std::runtime_error("Invalid start f (outside file)");
        if (c->last >= frames) {
            // Only the value 0xFFFFFFFF means "to the end"; any other last frame past the declared
            // count is an error and is not clamped.
            if (c->last == 0xFFFFFFFFu && frames > 0) {
                platform::log_debug("Force end f to end of file : (Duration : %u)\n", frames);
                c->last = frames - 1;
            } else {
                throw std::runtime_error("Invalid end f (outside file)");
            }
        }
        if (c->last >= complete)
            c->last = complete - 1;
        // The codec found in the file decides the data kind and replaces the one from the
        // parameters. Only the two uncompressed formats keep the given kind.
        const uint32_t cc = c->reader.fourcc;
        if (hap_codec_info_by_fourcc(cc)) {
            c->data_kind = VideoFrameHapData;
            check_first_hap_frame(c, p.path);
        } else if (cc == fourcc_of("ap4h") || cc == fourcc_of("ap4x") || cc == fourcc_of("apch") ||
            cc == fourcc_of("apcn") || cc == fourcc_of("apco") || cc == fourcc_of("apcs"))
            c->data_kind = VideoFrameProresData;
        else if (cc == fourcc_of("jpeg"))
            c->data_kind = VideoFramePhotoJpegData;
        else if (cc == fourcc_of("nclc"))
            c->data_kind = VideoFrameNotchLcData;
        else if (cc == fourcc_of("DXD3"))
            c->data_kind = VideoFrameDxv3Data;
        else if (cc == fourcc_of("AVdn"))
            c->data_kind = VideoFrameDnxHDData;
        else if (cc == fourcc_of("AVdh"))
            c->data_kind = VideoFrameDnxHRData;
        else if (cc == fourcc_of("2vuy")) {
            // These samples already are pixels, so reads allocate planes in this format and copy
            // the sample into them without a decoder.
            c->uncompressed = 1;
            c->pix_fmt = PixFmt_PackedUYVY422;
        } else if (cc == fourcc_of("v210")) {
            c->uncompressed = 1;
            c->pix_fmt = PixFmt_PackedV210;
        } else {
            throw std::runtime_error("Invalid mov format mov demux");
        }
        std::string warning;
        if (c->reader.status_flags & kMovStatusInvalidDuration) {
            platform::log_warning("WARNING : Mov demuxer : File contains frame(s) with invalid duration\n");
            warning = "File contains frame(s) with invalid duration";
        }
        // Both problems can hold at once, and they are then joined in one text: "File contains
        // frame(s) with invalid duration ; Incomplete mov file." The file stays usable, so these
        // are warnings and not errors.
        if (c->reader.status_flags & kMovStatusIncomplete) {
            platform::log_warning("WARNING : Mov demuxer : Incomplete mov file\n");
            warning += warning.empty() ? "Incomplete mov file" : " ; Incomplete mov file";
        }
        if (!warning.empty())
            set_warning(d, warning + ".");
    } catch (...) {
        // Freeing the demuxer also deletes the context through its close function, so c must not
        // be deleted here as well.
        video_demuxer_free(d);
        throw;
    }
    return d;
}
