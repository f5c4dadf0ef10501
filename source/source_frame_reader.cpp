/*
 * Decodes one requested frame at a time and remembers the last result. Creation clones the media
 * info, opens the video with a batch size of one and builds the graph that decodes what the
 * demuxer delivers. A read fills source_frame, runs it through that graph and turns a flag on the
 * source frame or on a node's output into an exception. The frame handed back belongs to the
 * graph, so callers must not free it.
 */
#include "source/source_frame_reader.h"

#include "platform/log.h"
#include "source/source_kind.h"


#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// "<reason>. File : <path> (frame <n>)"
std::string damaged_frame_text(const SourceFrameReader* r, const char* reason, uint32_t n)
{
    std::string text = reason;
    if (r->info && r->info->path)
        text += std::string(". File : ") + r->info->path;
    return text + " (frame " + std::to_string(n) + ")";
}

} // namespace

const char* decoded_frame_damage(const FilterGraph* graph)
{
    if (!graph)
        return nullptr;
    // Nodes are checked in graph order, so the first flagged one gives the reason. The result may
    // point into that node's error_text: copy it before the graph runs again or is freed.
    for (uint32_t i = 0; i < graph->node_count; ++i) {
        const FilterNode* node = graph->nodes[i];
        if (node && node->output && node->output->flags != 0)
            return node->error_text[0] ? node->error_text : frame_error_text(node->output->flags);
    }
    return nullptr;
}

void src_frame_reader_free_media_info(SrcMediaInfo** info)
{
    if (!info || !*info)
        return;
    free_media_info_fields(*info);
    std::free(*info);
    *info = nullptr;
}

void src_frame_reader_free(SourceFrameReader** reader)
{
    if (!reader || !*reader)
        return;
    // The cached frame is not freed here, because it is the graph's own output.
    SourceFrameReader* r = *reader;
    src_frame_reader_free_media_info(&r->info);
    video_frame_free(&r->source_frame);
    close_source_video(&r->video);
    filter_graph_free(r->graph);
    std::free(r);
    *reader = nullptr;
}

SourceFrameReader* create_src_frame_reader(const SourceFrameReaderRequest& request)
{
    const SrcMediaInfo* src = request.info;
    if (!src)
        throw std::runtime_error("Unset src info");
    if (!src->has_video)
        throw std::runtime_error("No video in src");
    // Zeroed memory lets the catch below free the reader at whichever step failed, since members
    // not yet made are null.
    auto* r = static_cast<SourceFrameReader*>(std::calloc(1, sizeof(SourceFrameReader)));
    if (!r)
        throw std::bad_alloc();
    try {
        // The opened video keeps a pointer to the info it is given, so it must get the reader's
        // own clone, not the caller's record.
        r->info = clone_media_info(src);
        if (!r->info)
            throw std::bad_alloc();
        r->keep_hap_textures = request.keep_hap_textures;
        r->range = request.range;
        r->first_frame = request.first_frame;
        r->last_frame = request.last_frame;
        r->graph = filter_graph_alloc(2, 1);
        const SrcMediaInfo* info = r->info;
        // One frame at a time, the whole movie; a sequence's images as asked.
        const bool sequence = source_numbered_images(info);
        // A sequence asked for images 100 to 199 is opened on exactly those numbers, while for a
        // movie the requested range is ignored.
        r->video = open_source_video(SourceVideoRequest{info, sequence ? r->first_frame : 0,
            sequence ? r->last_frame : kSourceVideoToEnd, 1, info->has_alpha,
            r->keep_hap_textures ? HapTextures_Kept : HapTextures_Decoded, 0, r->range});
        DecoderOutputDesc out{};
        source_video_add_decoders(r->video, r->graph, &out);
        // Frames the demuxer delivers as pixels pass through, so that the
        // graph always has an output.
        if (r->graph->node_count == 0)
            filter_graph_add(r->graph, create_passthrough_filter());
        r->source_frame = video_frame_alloc();
    } catch (...) {
        src_frame_reader_free(&r);
        throw;
    }
    return r;
}

VideoFrame* read_src_frame(SourceFrameReader* r, uint32_t n)
{
    if (!r)
        throw std::runtime_error("Unset src frame reader");
    if (r->cached && r->cached->frame_number == n) {
        platform::log_debug("Frame : %u already in cache\n", n);
        return r->cached;
    }
    // Dropped before decoding, so that a throw below cannot leave the cache naming a picture the
    // graph has partly overwritten.
    r->cached = nullptr;
    source_video_read(r->video, n, &r->source_frame, 1, nullptr);
    // The movie and image readers report a failed read through the frame's flags rather than by
    // throwing.
    if (r->source_frame->flags != 0)
        throw std::runtime_error(frame_error_text(r->source_frame->flags));
    VideoFrame* input = r->source_frame;
    try {
        filter_graph_run(r->graph, &input, 1);
    } catch (const std::runtime_error& e) {
        if (decoded_frame_damage(r->graph))
            throw std::runtime_error(damaged_frame_text(r, e.what(), n));
        throw;
    }
    if (const char* damage = decoded_frame_damage(r->graph))
        throw std::runtime_error(damaged_frame_text(r, damage, n));
    VideoFrame* out = r->graph->output;
    if (!out)
        throw std::runtime_error("Fail to decode frame");
    // The cache compares this number, so it must be the source's. A movie of 100 frames asked for
    // 500 delivers frame 99: asking for 99 next is a hit, asking for 500 again decodes anew.
    if (out->frame_number != r->source_frame->frame_number) {
        platform::log_warning("WARNING : Unpass frame number (%u -> %u)\n", r->source_frame->frame_number, out->frame_number);
        out->frame_number = r->source_frame->frame_number;
    }
    r->cached = out;
    return out;
}
