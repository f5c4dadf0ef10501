/*
 * Builds the filter trees that turn a source frame into HAP frames, one tree for each slot of the
 * frame pool. One builder decodes to pixels, then crops, transforms, scales and compresses again;
 * the smart render builder keeps the compressed textures and works on them directly.
 * build_slot_trees records the chosen builder in the process and makes the tree of slot 0 at once,
 * make_frame_slot_tree makes the others when asked, and run_frame_tree_job runs the tree its slot
 * holds. While a chain is built, the current size and format are carried along it, because each
 * filter is created for exactly what the step before it leaves.
 */
#include "engine/output_graph.h"
#include "engine/process_rules.h"
#include "filters/crop_filter.h"
#include "filters/hap_conversion_table.h"
#include "filters/rotate_flip_filter.h"
#include "filters/scale_filter.h"
#include "filters/texture_crop_filter.h"
#include "media/hap_codec_nodes.h"
#include "media/hap_codec_table.h"
#include "media/pix_fmt.h"
#include "platform/log.h"
#include "settings/global_settings.h"
#include "settings/setting_enums.h"
#include "source/source_frame_reader.h"
#include "source/source_video.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The worker body of one frame slot (the pool's FramePoolJob, whose data is
// the slot's tree): refuses a frame the demuxer flagged and runs the tree.
// A picture a decoder refused or marked damaged (a partly decoded frame)
// gives no frame of the movie: the job is marked damaged, and the frame loop
// writes the frame before in its place.
void run_frame_tree_job(void* data)
{
    auto* job = static_cast<FramePoolJob*>(data);
    // A job is run again for later frames, so a mark left by an earlier frame is cleared before
    // anything can throw.
    job->damaged = 0;
    VideoGraphTree* tree = static_cast<VideoGraphTree*>(job->data);
    if (!tree || tree->inputs.count == 0 || !tree->inputs.frames[0])
        throw std::runtime_error("Invalid input frame");
    frame_pool_job_finish_frame(job);
    const uint32_t flags = tree->inputs.frames[0]->flags;
    // A flag set on the input frame ends the job with an exception, whereas damage found while
    // decoding ends it normally with job->damaged set.
    if (flags)
        throw std::runtime_error(frame_error_text(flags));
    const auto mark_damaged = [job](const char* text) {
        job->damaged = 1;
        // The text is copied, cut to the size of the job's buffer if need be, because the text of
        // a caught exception does not outlive its handler.
        std::snprintf(job->damage_text, sizeof job->damage_text, "%s", text);
    };
    // DamagedPicture alone becomes a mark on the job; other exceptions pass through to whoever
    // runs it.
    try {
        graph_tree_run(tree);
    } catch (const DamagedPicture& e) {
        mark_damaged(e.what());
        return;
    }
    // A decoder may also record damage without throwing, so a run that ended normally still has
    // each branch's graph asked. The first text found is the one kept.
    for (uint32_t b = 0; b < tree->branch_count; ++b)
        if (const char* damage = decoded_frame_damage(tree->branches[b]->graph)) {
            mark_damaged(damage);
            return;
        }
}

// A new branch, already owned by the tree.
GraphTreeBranch* add_branch(VideoGraphTree* tree, uint32_t node_capacity)
{
    GraphTreeBranch* branch = graph_branch_alloc(node_capacity, 1);
    try {
        // Until this call succeeds the branch belongs to this function and has to be freed here;
        // afterwards it goes with the tree, so callers never free a branch themselves.
        graph_tree_add_branch(tree, branch);
    } catch (...) {
        graph_branch_free(&branch);
        throw;
    }
    return branch;
}

bool any_edge(const OutputCrop& crop)
{
    return crop.left || crop.top || crop.right || crop.bottom;
}

// The source's colours as the conversions take them: its tags, with the
// range the interpretation of the task sets.
ScaleColours interpreted_colours(const HapProcess* process)
{
    return source_colours(process->sources.main, uint8_t(process->sources.video_range));
}

FilterNode* make_scale(const HapProcess* process, const ScalePicture& from, const ScaleColours& colours,
    const ScalePicture& to)
{
    return create_scale_filter(scale_params_for(from, colours, to, scale_quality_for(process->scale_quality)));
}

// Same-size conversion before a crop or a transform of the single output.
void add_format_conversion(GraphTreeBranch* branch, const HapProcess* process, DecodedFormat* current)
{
    // Both pictures are given the same alpha mode, whatever the source really has, so this step
    // changes the pixel format alone. Turning the source's alpha into the target's is left to the
    // later scale step in build_output_slot_tree.
    const uint32_t fmt = conversion_pix_fmt(process);
    graph_branch_add_filter(branch,
        make_scale(process, ScalePicture{current->pix_fmt, current->width, current->height, AlphaMode_PremultBlack},
            interpreted_colours(process), ScalePicture{fmt, current->width, current->height, AlphaMode_PremultBlack}));
    current->pix_fmt = fmt;
}

// The crop edges can be cut from frames of this format.
bool crop_suits(uint32_t pix_fmt, const OutputCrop& crop, uint32_t width, uint32_t height)
{
    // Values from PixFmt_Undefined upwards are refused before the filter's own check is asked. For
    // a single output a refusal leads to a format conversion, for a multicrop output to an
    // exception.
    if (pix_fmt >= PixFmt_Undefined) {
        platform::log_debug("Invalid src pix fmt crop Unknown\n");
        return false;
    }
    return filters::crop_params_supported(
        filters::CropParams{pix_fmt, width, height, crop.top, crop.left, crop.bottom, crop.right});
}

void add_crop(GraphTreeBranch* branch, const OutputCrop& crop, DecodedFormat* current)
{
    // The check has to precede the subtractions below: the sizes are unsigned, and edges larger
    // than the picture would wrap round to a huge size.
    check_crop_size(crop, current->width, current->height);
    graph_branch_add_filter(branch, filters::create_crop_filter(filters::CropParams{current->pix_fmt, current->width,
                         current->height, crop.top, crop.left, crop.bottom, crop.right}));
    // The filter above was created with the uncropped size, so the size changes only now. A 1920 x
    // 1080 picture with left 100, right 20 and bottom 80 goes on as 1800 x 1000.
    current->width -= crop.left + crop.right;
    current->height -= crop.top + crop.bottom;
}

// The filter takes the size before the turn, and the steps after it see the size after the turn:
// where swaps_size holds, 1920 x 1080 becomes 1080 x 1920.
void add_pixel_transform(GraphTreeBranch* branch, uint32_t transform, DecodedFormat* current)
{
    filters::RotateFlipParams p{};
    p.width = current->width;
    p.height = current->height;
    p.is_texture = 0;
    p.pix_fmt = current->pix_fmt;
    p.mode = transform;
    graph_branch_add_filter(branch, filters::create_rotate_flip_filter(p));
    if (swaps_size(transform))
        std::swap(current->width, current->height);
}

// Ends a pixel chain with two nodes: the first compresses the pixels to textures, the second packs
// those into a HAP frame. Both are given the size left by the steps before, so nothing that
// changes the size may follow.
void add_encoders(GraphTreeBranch* branch, const HapProcess* process, const DecodedFormat& current)
{
    DxtEncoderParams enc{};
    enc.codec = process->output_codec;
    enc.width = current.width;
    enc.height = current.height;
    enc.pix_fmt = current.pix_fmt;
    enc.quality = encoder_quality_for(process->hap_quality);
    // This is asked of the codec setting, since output_codec names the resulting frame codec and
    // not where its alpha comes from.
    enc.alpha_from_luma = process->encode_codec == HAPCodec_HAPAlphaOnlyFromLuma ? 1 : 0;
    graph_branch_add_filter(branch, create_dxt_encoder_node(enc));
    // A chunk count of 0 asks for frames without compression; any other count selects Snappy.
    graph_branch_add_filter(branch, create_hap_encoder_node(HapEncoderParams{process->output_codec, current.width,
                         current.height, process->chunk_count,
                         process->chunk_count ? HapCompressor_Snappy : HapCompressor_None}));
}

// The first slot's tree now, which shows that the trees can be made; the
// others when the frame loop first fills their slots (make_frame_slot_tree).
void build_slot_trees(HapProcess* process, VideoGraphTree* (*build)(HapProcess*))
{
    FramePool* pool = &process->frame_pool;
    if (!pool->jobs || pool->slot_count == 0)
        throw std::runtime_error("Invalid nb frames");
    pool->run = run_frame_tree_job;
    process->slot_tree_builder = build;
    // Trees of earlier settings are dropped from every slot, not just the first.
    // make_frame_slot_tree builds only where it finds null, so a tree left behind would go on
    // running with the old settings.
    for (uint32_t i = 0; i < pool->slot_count; ++i) {
        auto* tree = static_cast<VideoGraphTree*>(pool->jobs[i].data);
        graph_tree_free(&tree);
        // graph_tree_free was handed a local copy of the pointer, so the slot's own pointer has to
        // be cleared separately.
        pool->jobs[i].data = nullptr;
    }
    // Settings the builder refuses throw here, before any frame is processed, and leave every slot
    // empty.
    pool->jobs[0].data = build(process);
}

// Gives build_output_slot_tree the signature that slot_tree_builder needs; the decoded format it
// reports is dropped.
VideoGraphTree* build_output_tree_only(HapProcess* process)
{
    DecodedFormat decoded{};
    return build_output_slot_tree(process, &decoded);
}

// The conversion table's row for smart render from the main source to the
// output; null for the same codec (a copy) and for a pair without a row.
const filters::HapConversionRule* smart_conversion_rule(const HapProcess* process)
{
    const HapFrameCodec a = hap_codec_from_fourcc(process->sources.main->fourcc);
    // Null has two meanings here, so a caller that must tell a plain copy from an unsupported pair
    // has to compare the codecs itself, as check_hap_codec_conversion does.
    if (a == process->output_codec)
        return nullptr;
    return filters::find_hap_conversion(a, process->output_codec,
        process->smart_codec == HAPCodec_HAPAlphaOnlyFromAlpha);
}

uint32_t texture_kind_for(HapFrameCodec codec)
{
    const HapCodecInfo* info = hap_codec_info(codec);
    if (!info)
        throw std::runtime_error("Unknown hap codec");
    return info->frame_kind;
}

} // namespace

uint32_t scale_quality_for(uint32_t setting_quality)
{
    switch (setting_quality) {
    case 0: return ScaleQuality_Bilinear;
    case 1: return ScaleQuality_Bicubic;
    case 2: return ScaleQuality_Lanczos;
    default:
        platform::log_warning("Warning : Unknown scaling quality (default to bilinear)\n");
        return ScaleQuality_Bilinear;
    }
}

// The settings 0, 1 and 2 become the encoder's 1, 2 and 3; an unknown setting is logged and
// treated like 0.
uint8_t encoder_quality_for(uint32_t setting_quality)
{
    switch (setting_quality) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default:
        platform::log_debug("Unknown enc quality : %u\n", setting_quality);
        return 1;
    }
}

uint32_t conversion_pix_fmt(const HapProcess* process)
{
    return process->alpha_used ? PixFmt_PackedRGBA8 : PixFmt_PackedRGBX8;
}

SourceVideoRequest main_source_request(const HapProcess* process)
{
    const bool smart = process->video_mode == kVideoModeSmartRender;
    // The last frame is inclusive, hence the - 1: a start at 100 with 50 frames to process asks
    // for frames 100 to 149.
    SourceVideoRequest request{process->sources.main, process->start_frame,
        process->start_frame + process->frames_to_process - 1, process->half_size, process->alpha_used,
        HapTextures_Decoded, scale_quality_for(process->scale_quality), uint8_t(process->sources.video_range)};
    request.name_unshown = 1;
    // The source is tested as well because smart_conversion_rule reads its fourcc.
    if (smart && process->sources.main) {
        // A copied HAP source keeps every texture, its alpha with its
        // colour; one whose output is a single texture of it (HAP Q Alpha)
        // is opened for that texture alone.
        request.hap_textures = HapTextures_Kept;
        request.alpha_used = 1;
        const filters::HapConversionRule* rule = smart_conversion_rule(process);
        if (rule && rule->kept_texture) {
            request.hap_textures = rule->kept_texture;
            request.alpha_used = 0;
        }
    }
    return request;
}

void add_video_decoder_node(GraphTreeBranch* branch, const HapProcess* process, DecodedFormat* out)
{
    DecoderOutputDesc decoded{};
    // A source that is already open supplies the decoders itself. Otherwise a description is made
    // just for this call and closed on both ways out, so it is gone before the tree runs.
    if (process->source_video) {
        source_video_add_decoders(process->source_video, branch->graph, &decoded);
    } else {
        SourceVideo* described = describe_source_video(main_source_request(process));
        try {
            source_video_add_decoders(described, branch->graph, &decoded);
        } catch (...) {
            close_source_video(&described);
            throw;
        }
        close_source_video(&described);
    }
    *out = DecodedFormat{decoded.pix_fmt, decoded.width, decoded.height};
}

// A single output is one branch running decode, crop, transform, scale, encode. A multicrop output
// has a trunk, branch 0, that decodes and if need be converts once, and a branch for each crop
// that hangs on the trunk and encodes its own part. The format the decoder delivers goes back
// through `decoded`, while the working copy `current` follows the chain.
VideoGraphTree* build_output_slot_tree(HapProcess* process, DecodedFormat* decoded)
{
    const SrcMediaInfo* src = process->sources.main;
    if (!src)
        throw std::runtime_error("No main input file");
    const bool multi = process->multicrop != 0;
    const uint32_t crops = multi ? process->crop_count : 0;
    // The arguments count the branches, the input and the outputs: three crops give 4 branches and
    // 3 outputs, a single output gives 1 and 1.
    VideoGraphTree* tree = graph_tree_alloc(multi ? crops + 1 : 1, 1, multi ? crops : 1);
    try {
        // The node capacity has to cover the longest chain the branch can get, so check it when
        // adding a step below.
        GraphTreeBranch* main = add_branch(tree, multi ? 2 : 10);
        graph_branch_connect_input(main, 0);
        add_video_decoder_node(main, process, decoded);
        DecodedFormat current = *decoded;
        const uint32_t src_alpha = get_src_alpha_mode(process->sources);
        const uint32_t dst_alpha = get_target_alpha_mode(process);
        if (!multi) {
            if (process->crop_count == 1) {
                const OutputCrop& crop = process->crops[0];
                if (!crop_suits(current.pix_fmt, crop, current.width, current.height))
                    add_format_conversion(main, process, &current);
                if (any_edge(crop))
                    add_crop(main, crop, &current);
            }
            // The transform comes after the crop, so the crop edges are measured on the picture as
            // it was before turning.
            if (process->transform != 0) {
                if (!filters::rotate_flip_takes_pix_fmt(current.pix_fmt))
                    add_format_conversion(main, process, &current);
                add_pixel_transform(main, process->transform, &current);
            }
            // One scale step settles pixel format, size and alpha together, and any one of them is
            // reason enough for it. With a target of 1280 x 720, a 1920 x 1080 picture gets the
            // step even if the encoder takes its format; if nothing differs, the frames go
            // straight to the encoder.
            if (!dxt_encoder_takes_pix_fmt(current.pix_fmt) || current.width != process->target_width
                || current.height != process->target_height || needs_alpha_conversion(process)) {
                const uint32_t fmt = conversion_pix_fmt(process);
                graph_branch_add_filter(main,
                    make_scale(process, ScalePicture{current.pix_fmt, current.width, current.height, src_alpha},
                        interpreted_colours(process),
                        ScalePicture{fmt, process->target_width, process->target_height, dst_alpha}));
                current = {fmt, process->target_width, process->target_height};
            }
            add_encoders(main, process, current);
            graph_tree_add_output(tree, 0);
            return tree;
        }
        // Size is no reason for a conversion here, since each crop is encoded at its own size.
        // Converting in the trunk does the work once for all crops.
        if (!dxt_encoder_takes_pix_fmt(current.pix_fmt) || src_alpha != dst_alpha) {
            const uint32_t fmt = conversion_pix_fmt(process);
            graph_branch_add_filter(main,
                make_scale(process, ScalePicture{current.pix_fmt, current.width, current.height, src_alpha},
                    interpreted_colours(process),
                    ScalePicture{fmt, current.width, current.height, dst_alpha}));
            current.pix_fmt = fmt;
        }
        graph_branch_ensure_node(main);
        for (uint32_t j = 0; j < crops; ++j) {
            const OutputCrop& crop = process->crops[j];
            GraphTreeBranch* branch = add_branch(tree, 5);
            graph_branch_connect_branch(tree, branch, 0);
            // Each crop starts from a fresh copy of the trunk's format, so the size changes of one
            // crop do not reach the next.
            DecodedFormat out = current;
            if (any_edge(crop)) {
                check_crop_size(crop, out.width, out.height);
                // The trunk is shared, so no conversion is added for a single crop: edges that the
                // format cannot be cut at end the build.
                if (!crop_suits(out.pix_fmt, crop, out.width, out.height))
                    throw std::runtime_error("Invalid pixel format multicrop");
                add_crop(branch, crop, &out);
            }
            if (crop.transform != 0)
                add_pixel_transform(branch, crop.transform, &out);
            add_encoders(branch, process, out);
            // Branch 0 is the trunk, so crop j is written by branch j + 1.
            graph_tree_add_output(tree, j + 1);
        }
        return tree;
    } catch (...) {
        // This also releases the branches made so far, as add_branch has handed them to the tree.
        graph_tree_free(&tree);
        throw;
    }
}

void build_output_video_graph(HapProcess* process)
{
    const SrcMediaInfo* src = process->sources.main;
    // Tested before build_slot_trees is called, so a missing source throws while the old trees are
    // still in their slots.
    if (!src)
        throw std::runtime_error("No main input file");
    build_slot_trees(process, build_output_tree_only);
}

void check_hap_codec_conversion(filters::DxtCropParams* params, HapFrameCodec a, HapFrameCodec b,
    uint32_t setting_codec)
{
    // Set first, so that equal codecs return with a plain copy and a value left in params by the
    // caller cannot survive.
    params->conversion = filters::HapConversion_None;
    if (a == b)
        return;
    // The output that is one texture of the source is taken by the source's
    // decoder (build_smart_render_slot_tree), never converted here.
    const filters::HapConversionRule* rule =
        filters::find_hap_conversion(a, b, setting_codec == HAPCodec_HAPAlphaOnlyFromAlpha);
    if (!rule || rule->kept_texture)
        throw std::runtime_error(filters::hap_conversion_unsupported_text(a));
    params->conversion = rule->conversion;
}

// Returns null when smart render is possible, else the text that says why not. A missing source is
// the exception: it throws. The codec pair is judged before the transforms, so its text is the one
// reported when both stand in the way.
const char* smart_render_refusal(const HapProcess* process)
{
    const SrcMediaInfo* src = process->sources.main;
    if (!src)
        throw std::runtime_error("No main input file");
    if (const char* refusal = filters::hap_smart_render_refusal(hap_codec_from_fourcc(src->fourcc), process->smart_codec))
        return refusal;
    // A multicrop output ignores the transform of the process and looks at those of its crops,
    // where one transformed crop is enough.
    bool transform = process->multicrop == 0 && process->transform != 0;
    for (uint32_t j = 0; process->multicrop != 0 && j < process->crop_count; ++j)
        transform = transform || process->crops[j].transform != 0;
    return transform ? filters::hap_smart_render_transform_refusal(process->smart_codec) : nullptr;
}

VideoGraphTree* build_smart_render_slot_tree(HapProcess* process)
{
    // Asked again for every tree, before anything is allocated, so the code below can rely on a
    // source that exists and a pair that is supported.
    if (const char* refusal = smart_render_refusal(process))
        throw std::runtime_error(refusal);
    const SrcMediaInfo* src = process->sources.main;
    HapFrameCodec a = hap_codec_from_fourcc(src->fourcc);
    const HapFrameCodec b = process->output_codec;
    // An output that is one texture of the source gets that texture from
    // the source's decoder (see main_source_request).
    const filters::HapConversionRule* rule = smart_conversion_rule(process);
    // From here on the source counts as the codec its decoder delivers. When that equals b,
    // check_hap_codec_conversion finds nothing to convert and does not reject the rule for its
    // kept texture.
    if (rule && rule->kept_texture)
        a = rule->output;
    const uint32_t texture_kind = texture_kind_for(b);
    const bool multi = process->multicrop != 0;
    const uint32_t outputs = multi ? process->crop_count : 1;
    VideoGraphTree* tree = graph_tree_alloc(multi ? outputs + 1 : 1, 1, outputs);
    try {
        GraphTreeBranch* main = add_branch(tree, multi ? 1 : 5);
        graph_branch_connect_input(main, 0);
        DecodedFormat decoded{};
        add_video_decoder_node(main, process, &decoded);
        for (uint32_t j = 0; j < outputs; ++j) {
            GraphTreeBranch* branch = main;
            if (multi) {
                branch = add_branch(tree, 4);
                graph_branch_connect_branch(tree, branch, 0);
            }
            const OutputCrop none{};
            // A single output may have no crop at all; an all-zero one then stands in, so both
            // cases take the same path.
            const OutputCrop& crop = process->crop_count > j ? process->crops[j] : none;
            const uint32_t transform = multi ? crop.transform : process->transform;
            filters::DxtCropParams dc{};
            dc.width = src->width;
            dc.height = src->height;
            dc.codec = a;
            dc.left = crop.left;
            dc.top = crop.top;
            dc.right = crop.right;
            dc.bottom = crop.bottom;
            check_hap_codec_conversion(&dc, a, b, process->smart_codec);
            // The size is followed from the source's record, as is the size given to the crop
            // filter; what the decoder node reports in `decoded` is not used.
            uint32_t w = src->width;
            uint32_t h = src->height;
            // The same filter cuts and converts, so a conversion needs it even when no edge is
            // cut. With neither, the textures reach the HAP encoder untouched.
            if (dc.conversion != filters::HapConversion_None || any_edge(crop)) {
                filters::get_dxt_crop_output_size(&w, &h, dc);
                graph_branch_add_filter(branch, filters::create_dxt_crop_filter(dc));
            }
            if (transform != 0) {
                filters::RotateFlipParams rp{};
                rp.width = w;
                rp.height = h;
                rp.is_texture = 1;
                // The kind is that of the output codec, because any conversion has already taken
                // place in the filter before.
                rp.data_kind = texture_kind;
                rp.mode = transform;
                graph_branch_add_filter(branch, filters::create_rotate_flip_filter(rp));
                if (swaps_size(transform))
                    std::swap(w, h);
            }
            // No texture compression comes before this node, unlike in add_encoders: the frames
            // are compressed textures already.
            graph_branch_add_filter(branch, create_hap_encoder_node(HapEncoderParams{b, w, h, process->chunk_count,
                                 process->chunk_count ? HapCompressor_Snappy : HapCompressor_None}));
            // Smart render has no scale step that could make up a difference, so the size worked
            // out along the chain must equal the planned one exactly.
            if (!multi && (w != process->target_width || h != process->target_height)) {
                platform::log_debug("Single output smart render : Target dim (%u x %u) != Expected dim (%u x %u)\n", w, h,
                    process->target_width, process->target_height);
                throw std::runtime_error("Internal error in output resolution evaluation of smart rendering (please "
                                         "contact support)");
            }
            // By now w and h have been swapped by a quarter turn, so the crop's width and height
            // must hold the size after its transform.
            if (multi && (w != crop.width || h != crop.height)) {
                platform::log_debug("Multicrop smart render : Target dim (%u x %u) != Expected dim (%u x %u)\n", w, h,
                    crop.width, crop.height);
                throw std::runtime_error("Internal error in output resolution multicrop evaluation of smart rendering "
                                         "(please contact support)");
            }
            graph_tree_add_output(tree, multi ? j + 1 : 0);
        }
        return tree;
    } catch (...) {
        graph_tree_free(&tree);
        throw;
    }
}

// Needs no check of its own: building the tree of slot 0 throws if smart render is refused. The
// old trees are already freed by then.
void build_smart_render_graph(HapProcess* process)
{
    build_slot_trees(process, build_smart_render_slot_tree);
}

VideoGraphTree* make_frame_slot_tree(HapProcess* process, uint32_t slot)
{
    if (!process->frame_pool.jobs || slot >= process->frame_pool.slot_count)
        return nullptr;
    // A reference to the slot's pointer, so the tree built below is stored in the slot and later
    // calls return the same one. If the builder throws, the slot stays null and the next call
    // tries again.
    void*& tree = process->frame_pool.jobs[slot].data;
    if (!tree && process->slot_tree_builder)
        tree = process->slot_tree_builder(process);
    return static_cast<VideoGraphTree*>(tree);
}

// Only looks and never builds: null means that the slot does not exist or that its tree has not
// been made yet.
VideoGraphTree* frame_slot_tree(const HapProcess* process, uint32_t slot)
{
    if (!process->frame_pool.jobs || slot >= process->frame_pool.slot_count)
        return nullptr;
    return static_cast<VideoGraphTree*>(process->frame_pool.jobs[slot].data);
}
