/*
 * Turns one frame of a movie or image sequence into an encoded picture and writes it to a file. A
 * SnapshotRequest is allocated with defaults, run by write_snapshot and released by
 * free_snapshot_request. The run probes the input, opens the source, reads the frame and sends it
 * through a filter graph, trying neighbouring frames when a picture is damaged. What it opens is
 * kept in the request, so the release function can free it after an exception too. Failures of the
 * run leave as exceptions, and a stop signal is polled between the steps.
 */
#include "cli/snapshot_writer.h"

#include "cli/console.h"
#include "container/source_probe.h"
#include "engine/output_files.h"
#include "filters/bg_merge_filter.h"
#include "media/frame_number.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "settings/preference_enums.h"
#include "source/snapshot_graph.h"
#include "source/images_seq_parser.h"
#include "source/source_frame_reader.h"
#include "source/source_kind.h"
#include "source/source_video.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr uint32_t kDefaultJpegQuality = 90;
constexpr uint32_t kDefaultBoxWidth = 1920;
constexpr uint32_t kDefaultBoxHeight = 1080;

// Room for the decoders (at most two) and the snapshot nodes.
constexpr uint32_t kSnapshotGraphNodes = 2 + kSnapshotNodes;

// One frame at a time, numbered as the render numbers them: the whole
// movie, or the sequence the named image belongs to, whose frame k is its
// k-th image (a single picture shows at every frame). `*frame_number` comes
// in as the frame asked and leaves as the frame to read; `*first` and
// `*last` are the source's first and last (kSourceVideoToEnd: not known).
SourceVideo* open_snapshot_source(const SrcMediaInfo* info, uint32_t* frame_number, uint32_t* first, uint32_t* last)
{
    // Covers the whole source from frame 0 on; for numbered images the range is replaced below by
    // the image numbers.
    SourceVideoRequest request{info, 0, kSourceVideoToEnd, 1, info->has_alpha, HapTextures_Decoded, 0};
    *first = 0;
    *last = info->frame_count > 0 ? info->frame_count - 1 : kSourceVideoToEnd;
    if (source_numbered_images(info)) {
        uint32_t digits = 0;
        uint32_t number = 0;
        char* name = split_image_sequence_path(info->path, &digits, &number);
        if (!name)
            throw std::bad_alloc();
        // Only the digit count and the number are wanted here, so the returned prefix is freed at
        // once.
        std::free(name);
        if (!info->sequence_prefix)
            throw std::runtime_error("Fail to get image sequence path information");
        uint32_t first_image = number, last_image = number;
        if (digits > 0) {
            ImagesSeqParser sequence(nullptr, QString::fromUtf8(info->path));
            sequence.scan_sequence();
            if (!sequence.error.isEmpty())
                throw std::runtime_error(sequence.error.toStdString());
            first_image = sequence.start_f;
            last_image = sequence.end_f;
            // Comparing with the length of the sequence avoids a sum that could overflow. With
            // images 10 to 50, frame 40 is the last one allowed.
            if (*frame_number > last_image - first_image)
                throw std::runtime_error("Fail to read frame : " + std::to_string(*frame_number));
            // From here on frames are counted by image number: with images 10 to 50, asking for
            // frame 5 reads image 15. Without digits in the name, the single picture is read
            // whatever frame was asked.
            number = first_image + *frame_number;
        }
        request.first_frame = first_image;
        request.last_frame = last_image;
        *frame_number = number;
        *first = first_image;
        *last = last_image;
    }
    return open_source_video(request);
}

// The alpha kind the snapshot takes the source's colours as.
uint32_t interpreted_alpha_mode(uint32_t interpretation, uint32_t source_mode)
{
    // SnapshotAlpha_Ignore ends in the default case as well; its alpha is dropped through separate
    // flags in write_snapshot.
    switch (interpretation) {
    case SnapshotAlpha_PremultBlack:
        return AlphaMode_PremultBlack;
    case SnapshotAlpha_Straight:
        return AlphaMode_Straight;
    default:
        // A source that does not say how its alpha relates to its colours is
        // taken as premultiplied, as the usage text promises.
        return source_mode == AlphaMode_Straight ? AlphaMode_Straight : AlphaMode_PremultBlack;
    }
}

// Leaves by exception, so the caller of write_snapshot still has to free the request.
void stop_if_asked()
{
    if (platform::stop_asked())
        throw SnapshotStopped();
}

// With a base and an extension, the file gets a name that is still free, and output_path is
// changed to the name really written. Otherwise the bytes go to output_path as given.
void write_output(SnapshotRequest* r, const VideoFrame* encoded)
{
    if (r->output_base && r->output_extension) {
        const QString written = write_bytes_to_unique_file(QString::fromUtf8(r->output_base),
            QString::fromUtf8(r->output_extension), QStringList(), encoded->planes[0], encoded->data_size[0]);
        // Copied before the old path is freed: if the allocation throws, the request still holds a
        // valid pointer.
        char* copy = copy_qstring_to_utf8(written);
        std::free(r->output_path);
        r->output_path = copy;
        return;
    }
    writeBytesToFile(platform::utf8_to_path(r->output_path), encoded->planes[0], encoded->data_size[0]);
}

} // namespace

// Returns a malloc'ed copy of the path up to its frame number, which the caller frees:
// "/a/shot_0012.png" gives "/a/shot_", 4 digits and number 12. A name without an extension gives
// the whole path and 0 digits, and *frame_number is not written, so callers should set it
// beforehand. Null means a null path or no memory.
char* split_image_sequence_path(const char* path, uint32_t* digit_count, uint32_t* frame_number)
{
    if (!path) {
        std::printf("No src path to parse\n");
        *digit_count = 0;
        return nullptr;
    }
    // Same rule as the probe: the extension and the frame number belong to
    // the file name, never to a folder name.
    const std::string_view text(path);
    const size_t slash = text.find_last_of('/');
    const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = text.find_last_of('.');
    size_t keep = text.size();
    // In "/a.b/img" the last dot is at 2 and the name starts at 5, so the dot belongs to the
    // folder. A dot that opens the name, as in ".png", is not taken for an extension either.
    if (dot == std::string_view::npos || dot <= name_start) {
        std::printf("No name in image file\n");
        *digit_count = 0;
    } else {
        const FrameNumberSplit split = split_frame_number(text.substr(name_start, dot - name_start));
        *digit_count = split.digits;
        *frame_number = split.value;
        keep = name_start + split.prefix_length;
    }
    auto* copy = static_cast<char*>(std::malloc(keep + 1));
    if (!copy) {
        std::printf("Fail to alloc str clone : (%zu)\n", keep + 1);
        return nullptr;
    }
    std::memcpy(copy, path, keep);
    copy[keep] = '\0';
    return copy;
}

// Throws unless the frame was read without any flag. The read failure is tested first because its
// message names the frame; other flags get their general text.
void check_source_frame(const VideoFrame* frame)
{
    if (!frame)
        throw std::runtime_error("Fail to read frame");
    if (frame->flags & FrameError_ReadFailed)
        throw std::runtime_error("Fail to read frame : " + std::to_string(frame->frame_number));
    if (frame->flags)
        throw std::runtime_error(frame_error_text(frame->flags));
}

// Throws the graph's own error first, then that of the first node whose output is flagged. A node
// with a text but no flagged output only causes a warning, and the snapshot goes on.
void check_graph_result(const FilterGraph* graph)
{
    if (!graph)
        throw std::runtime_error("No filter graph");
    if (graph->error_text[0])
        throw std::runtime_error(graph->error_text);
    for (uint32_t i = 0; i < graph->node_count; ++i) {
        const FilterNode* node = graph->nodes[i];
        if (!node)
            continue;
        if (node->output && node->output->flags)
            throw std::runtime_error(node->error_text[0] ? node->error_text : frame_error_text(node->output->flags));
        if (node->error_text[0])
            std::printf("WARNING : %s\n", node->error_text);
    }
}

// Runs the whole snapshot on a request from alloc_snapshot_request. Each object is stored in the
// request as soon as it exists, which is what lets a throw at any step be cleaned up by
// free_snapshot_request.
void write_snapshot(SnapshotRequest* r, const ProbeOptions& probe)
{
    check_snapshot_request(r);

    stop_if_asked();
    // Only the probe stands inside the try, so that a stop signal or a later failure is not
    // reported as an unreadable source.
    try {
        r->media_info = new_media_info_from_path(platform::utf8_to_path(r->input_path), probe);
    } catch (const std::runtime_error& e) {
        throw SnapshotSourceUnreadable(e.what());
    }
    stop_if_asked();
    const SrcMediaInfo* info = r->media_info;
    if (!info->has_video)
        throw SnapshotSourceUnreadable("No video in source file");

    uint32_t frame_number = r->frame_number;
    uint32_t first_frame = 0, last_frame = kSourceVideoToEnd;
    r->video = open_snapshot_source(info, &frame_number, &first_frame, &last_frame);
    r->frame = video_frame_alloc();
    source_video_read(r->video, frame_number, &r->frame, 1, nullptr);
    stop_if_asked();
    check_source_frame(r->frame);

    r->graph = filter_graph_alloc(kSnapshotGraphNodes, 1);
    FilterGraph* graph = r->graph;

    // Working picture: what leaves the last node added.
    uint32_t width = r->frame->width;
    uint32_t height = r->frame->height;
    uint32_t fmt = r->frame->pix_fmt;
    // The frame still holds coded data: decoder nodes go into the graph ahead of the snapshot
    // nodes, and the size comes from the probe, the pixel format from the decoder.
    if (!r->frame->is_pixel_data) {
        DecoderOutputDesc decoded{};
        source_video_add_decoders(r->video, graph, &decoded);
        width = info->width;
        height = info->height;
        fmt = decoded.pix_fmt;
    }

    const bool ignore_alpha = r->alpha_interpretation == SnapshotAlpha_Ignore;
    SnapshotPicture picture{};
    picture.pix_fmt = fmt;
    picture.width = width;
    picture.height = height;
    picture.texture_kind = VideoFrameUnknown;
    picture.keep_alpha = info->has_alpha && !ignore_alpha ? 1 : 0;
    picture.alpha_mode = interpreted_alpha_mode(r->alpha_interpretation, info->alpha_mode);
    picture.ignore_alpha = ignore_alpha ? 1 : 0;
    const ScaleColours colours = source_colours(info);
    picture.color_range = colours.range;
    picture.chroma_location = colours.chroma;
    picture.color_matrix = colours.matrix;
    picture.writable = 1;
    SnapshotOutput output{};
    output.png = r->format == OrvexSnapshot_Format_Png ? 1 : 0;
    output.jpeg_quality = r->jpeg_quality;
    // FitAndPad sets both fit and pad, Fit sets fit alone, and any other mode leaves both off.
    output.fit = r->scale_mode == OrvexSnapshot_ScalingMode_Fit || r->scale_mode == OrvexSnapshot_ScalingMode_FitAndPad;
    output.pad = r->scale_mode == OrvexSnapshot_ScalingMode_FitAndPad;
    output.box_width = r->width;
    output.box_height = r->height;
    // A console snapshot lays a picture with alpha on black for JPEG.
    output.background = filters::BgMerge_Black;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(output.color1, black, sizeof black);
    std::memcpy(output.color2, white, sizeof white);
    // The nodes are added once; the loop below runs the same graph again for each frame it tries.
    add_snapshot_nodes(graph, picture, output);

    // A picture that does not decode shows as the render shows it: the
    // frame before it again, back to the first frame; where none of those
    // decodes, the first picture after them that does. A source of which
    // none decodes fails with what the decoder found in the frame asked.
    const uint32_t asked = frame_number;
    bool forward = false;
    std::string first_damage;
    // With frames 0 to 9 and frame 3 asked, the order is 3, 2, 1, 0, then 4 to 9. The loop ends at
    // the first picture that decodes, or with an exception.
    for (;;) {
        VideoFrame* input = r->frame;
        bool damaged = false;
        try {
            filter_graph_run(graph, &input, 1);
            // Damage shows in two ways, as a text on a run that finished or as a DamagedPicture
            // exception. Both lead to the same retry.
            if (const char* damage = decoded_frame_damage(graph)) {
                damaged = true;
                if (first_damage.empty())
                    first_damage = damage;
            }
        } catch (const DamagedPicture& e) {
            damaged = true;
            if (first_damage.empty())
                first_damage = e.what();
        }
        if (!damaged)
            break;
        if (!forward && frame_number > first_frame) {
            --frame_number;
        } else {
            // The search turns round once: it goes back to the frame asked, and the increment
            // below steps past it since it was already tried.
            if (!forward)
                frame_number = asked;
            forward = true;
            if (frame_number >= last_frame)
                throw DamagedPicture(first_damage);
            ++frame_number;
        }
        stop_if_asked();
        // A failed read ends the search. Going forward, the damage found first is reported; going
        // backward, the read error itself is passed on.
        try {
            source_video_read(r->video, frame_number, &r->frame, 1, nullptr);
            check_source_frame(r->frame);
        } catch (const std::runtime_error&) {
            // Past the frames the source holds whole.
            if (forward)
                throw DamagedPicture(first_damage);
            throw;
        }
    }
    check_graph_result(graph);
    const VideoFrame* encoded = graph->output;
    if (!encoded || encoded->data_size[0] == 0 || !encoded->planes[0])
        throw std::runtime_error("Fail to write empty frame");
    // Last look at the stop signal before the file is written.
    stop_if_asked();
    write_output(r, encoded);
}

// The zeroed memory makes every pointer null, so a request can be freed at any stage. Throws
// std::bad_alloc when there is no memory.
SnapshotRequest* alloc_snapshot_request()
{
    auto* r = static_cast<SnapshotRequest*>(std::calloc(1, sizeof(SnapshotRequest)));
    if (!r)
        throw std::bad_alloc();
    r->alpha_interpretation = SnapshotAlpha_SameAsSource;
    r->frame_number = 0;
    r->format = OrvexSnapshot_Format_Jpeg;
    r->jpeg_quality = kDefaultJpegQuality;
    r->scale_mode = OrvexSnapshot_ScalingMode_SameAsSource;
    r->width = kDefaultBoxWidth;
    r->height = kDefaultBoxHeight;
    return r;
}

// Frees the request with all it holds and sets the caller's pointer to null, so a second call does
// nothing.
void free_snapshot_request(SnapshotRequest** request)
{
    if (!request || !*request)
        return;
    SnapshotRequest* r = *request;
    std::free(r->input_path);
    std::free(r->output_path);
    std::free(r->output_base);
    std::free(r->output_extension);
    if (r->media_info) {
        free_media_info_fields(r->media_info);
        std::free(r->media_info);
    }
    close_source_video(&r->video);
    filter_graph_free(r->graph);
    video_frame_free(&r->frame);
    std::free(r);
    *request = nullptr;
}

// Null and empty paths are refused alike. The output path is required even when a base and an
// extension decide the final name.
void check_snapshot_request(const SnapshotRequest* request)
{
    if (!request)
        throw std::runtime_error("Invalid snapshot object");
    if (!request->input_path || !request->input_path[0])
        throw std::runtime_error("Unset input file");
    if (!request->output_path || !request->output_path[0])
        throw std::runtime_error("Unset output file");
}
