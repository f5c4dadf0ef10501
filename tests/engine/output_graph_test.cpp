// The slot trees of the main conversion (which nodes, in which order, per
// branch), the smart-render codec conversions, and the movie writers with
// their depth, timecode and crop-box metadata.

#include "engine/output_graph.h"
#include "engine/output_writers.h"
#include "engine/process_rules.h"
#include "filters/scale_filter.h"
#include "filters/texture_crop_filter.h"
#include "settings/global_settings.h"
#include "settings/setting_enums.h"
#include "tests/engine/engine_records.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <vector>

using namespace enginerecords;
using testsupport::thrown_text;

namespace {

using Kinds = std::vector<std::vector<FilterKind>>;

// Flattens a tree into one list of node kinds per branch, in branch order and then node order. One
// comparison with a literal table thus checks the number of branches, the number of nodes and
// their sequence together. The tree is only read and stays with the caller.
Kinds kinds_of(const VideoGraphTree* tree)
{
    Kinds kinds;
    for (uint32_t b = 0; b < tree->branch_count; ++b) {
        std::vector<FilterKind> branch;
        // The graph is borrowed from its branch; the kinds are copied out, so the result stays
        // valid after the tree is freed.
        const FilterGraph* graph = tree->branches[b]->graph;
        for (uint32_t n = 0; n < graph->node_count; ++n)
            branch.push_back(graph->nodes[n]->kind);
        kinds.push_back(branch);
    }
    return kinds;
}

// Lets a unique_ptr own a tree. graph_tree_free takes the address of a pointer, and t is the
// deleter's own copy, so anything written through that address does not reach the unique_ptr.
// Trees are wrapped at the moment they are built, so a failed expectation or an early return still
// frees them.
struct TreeDeleter {
    void operator()(VideoGraphTree* t) const { graph_tree_free(&t); }
};
using TreePtr = std::unique_ptr<VideoGraphTree, TreeDeleter>;

// A process encoding one output of a w x h source at its own size.
HapProcessPtr encode_process(SrcMediaInfo* src, uint32_t codec = HAPCodec_HAP)
{
    HapProcessPtr p(new_hap_process());
    p->sources.main = src;
    p->video_mode = kVideoModeEncode;
    // The same choice goes into the encode and the smart-render field, so this helper serves both
    // groups of tests; those that set another video_mode need not touch the codec again.
    // output_codec is the frame codec derived from that choice.
    p->encode_codec = codec;
    p->smart_codec = codec;
    p->output_codec = hap_codec_to_frame_codec(codec);
    // The target starts at the source size, so by itself it asks for no scaling. Tests that crop a
    // single output or turn it by 90 degrees have to set the target to the resulting size
    // themselves.
    p->target_width = src->width;
    p->target_height = src->height;
    return p;
}

// Stores a crop at index and grows the array when index lies past its end. Callers fill the
// indices upwards from 0; with a gap, the entries in between would hold whatever
// alloc_output_crops leaves there.
void set_crop(HapProcess* p, uint32_t index, OutputCrop crop)
{
    if (p->crop_count <= index) {
        // The existing crops are copied out before the allocation and written back after it, so
        // nothing depends on alloc_output_crops keeping the old contents. With a crop_count of 0
        // the copy is simply empty.
        std::vector<OutputCrop> kept(p->crops, p->crops + p->crop_count);
        alloc_output_crops(p, index + 1);
        for (size_t i = 0; i < kept.size(); ++i)
            p->crops[i] = kept[i];
    }
    p->crops[index] = crop;
}

// Short names that keep the expected node chains in the tables below readable on one row.
constexpr FilterKind Scale = FilterKind_Scale, Crop = FilterKind_Crop, Rotate = FilterKind_RotateFlip,
                     DxtEnc = FilterKind_DxtEncoder, HapEnc = FilterKind_HapEncoder,
                     HapDec = FilterKind_HapDecoder, DxtDec = FilterKind_DxtDecoder, DxtCrop = FilterKind_DxtCrop,
                     Pass = FilterKind_Passthrough;

// Each row builds a source and a process, has the slot tree built, and compares the whole node
// chain. Without multi-crop the chain is a single branch from decoder to encoder, so each expected
// value holds one inner list.
TEST(OutputGraph, SingleOutputNodeOrder)
{
    struct Case {
        const char* name;
        uint32_t container, codec_kind, pix_fmt, width, height;
        const char* fourcc;
        uint32_t codec;
        // The first four values are distances cut from the left, top, right and bottom edges,
        // followed by the remaining width and height and the crop's own transform. {3, 0, 1, 0,
        // 60, 32, 0} on 64 x 32 leaves 64 - 3 - 1 = 60 columns and all 32 rows.
        OutputCrop crop; // all zero: no crop
        // Applies to the whole output. In these rows 1 swaps width and height, while 2 keeps 64 x
        // 32.
        uint32_t transform;
        uint32_t target_width, target_height;
        Kinds kinds;
        // Format the tree builder reports for the decoded pictures, before any Scale node converts
        // them. The YUV rows therefore expect their planar format here although the encoder gets
        // something else.
        uint32_t decoded_pix_fmt;
    };
    // The two 4:2:0 crop rows differ only in their edges. Chroma has half the luma resolution, so
    // a left edge of 3 falls inside a chroma sample and the picture must be converted before Crop;
    // edges of 4 and 2 cut the planes cleanly, and Scale can follow on the smaller picture. The
    // second HAP row shows where a change of size goes: 64 x 32 to 32 x 16 puts Scale between
    // texture decoding and encoding.
    const Case cases[] = {
        {"HAP source to HAP Q", SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBX8, 64, 32, "Hap1",
            HAPCodec_HAPQ, {}, 0, 64, 32, {{HapDec, DxtDec, DxtEnc, HapEnc}}, PixFmt_PackedRGBX8},
        {"HAP source to HAP Q at another size", SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBX8, 64, 32,
            "Hap1", HAPCodec_HAPQ, {}, 0, 32, 16, {{HapDec, DxtDec, Scale, DxtEnc, HapEnc}}, PixFmt_PackedRGBX8},
        {"HAP Q Alpha source without alpha decodes colour only", SrcContainer_Mov, VideoFrameHapData,
            PixFmt_PackedRGBX8, 64, 32, "HapM", HAPCodec_HAP, {}, 0, 64, 32, {{HapDec, DxtDec, DxtEnc, HapEnc}},
            PixFmt_PackedRGBX8},
        {"YUV 4:2:0 with an odd left edge converts before the crop", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PlanarYUV420, 64, 32, "", HAPCodec_HAP, {3, 0, 1, 0, 60, 32, 0}, 0, 60, 32,
            {{Scale, Crop, DxtEnc, HapEnc}}, PixFmt_PlanarYUV420},
        {"YUV 4:2:0 with even edges crops the planes, then scales", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PlanarYUV420, 64, 32, "", HAPCodec_HAP, {4, 2, 4, 2, 56, 28, 0}, 0, 56, 28,
            {{Crop, Scale, DxtEnc, HapEnc}}, PixFmt_PlanarYUV420},
        {"90 degrees of 1920 x 1080 to 1080 x 1920: no scale", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PackedRGBX8, 1920, 1080, "", HAPCodec_HAP, {}, 1, 1080, 1920, {{Rotate, DxtEnc, HapEnc}},
            PixFmt_PackedRGBX8},
        {"transform of a format the rotate node lacks converts first", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PlanarYUV422, 64, 32, "", HAPCodec_HAP, {}, 2, 64, 32, {{Scale, Rotate, DxtEnc, HapEnc}},
            PixFmt_PlanarYUV422},
        {"10-bit planar RGB goes to the encoder as it is", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PlanarRGB10LE, 64, 32, "", HAPCodec_HAP, {}, 0, 64, 32, {{DxtEnc, HapEnc}},
            PixFmt_PlanarRGB10LE},
        {"float RGBA is converted for the encoder", SrcContainer_FFmpeg, VideoFrameUnknown,
            PixFmt_PackedRGBA32fLE, 64, 32, "", HAPCodec_HAP, {}, 0, 64, 32, {{Scale, DxtEnc, HapEnc}},
            PixFmt_PackedRGBA32fLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo* src = new_video_media(c.container, c.codec_kind, c.pix_fmt, c.width, c.height);
        if (c.fourcc[0])
            src->fourcc = fourcc(c.fourcc);
        HapProcessPtr p = encode_process(src, c.codec);
        // Only the four edges decide whether a crop is set; width and height are not looked at.
        // Rows with zero edges leave the crop array as the new process has it, which exercises the
        // path without a crop.
        if (c.crop.left || c.crop.top || c.crop.right || c.crop.bottom)
            set_crop(p.get(), 0, c.crop);
        p->transform = c.transform;
        // Replaces the source size set by encode_process. For the turned row, 1920 x 1080 becomes
        // 1080 x 1920, which equals this target, so no Scale node is expected.
        p->target_width = c.target_width;
        p->target_height = c.target_height;
        // Second result of the builder, filled in along with the tree.
        DecodedFormat decoded{};
        TreePtr tree(build_output_slot_tree(p.get(), &decoded));
        EXPECT_EQ(kinds_of(tree.get()), c.kinds);
        EXPECT_EQ(decoded.pix_fmt, c.decoded_pix_fmt);
        EXPECT_EQ(tree->output_connections.count, 1u);
    }
}

// Every conversion of a YUV source tagged BT.601 reads it with that matrix
// (colour matrix 1); other sources keep the BT.709 codes (0 for the final
// scale, 3 for the conversions before a crop or a transform and in the
// decoding branch of a multi-crop).
TEST(OutputGraph, ConversionsTakeTheSourceMatrix)
{
    struct Case {
        const char* name;
        uint32_t matrix;             // SrcColorMatrix_* of the source
        OutputCrop crop;             // all zero: no crop
        uint8_t multicrop;
        // The destination is BT.709 in each row; only the source side follows the tag, the picture
        // size or the pixel format.
        uint32_t src_code, dst_code; // of the branch's first scale node
        // The default lets the YUV rows leave this value out; only the RGB row names its own
        // format.
        uint32_t pix_fmt = PixFmt_PlanarYUV420;
    } cases[] = {
        {"final scale, BT.601", SrcColorMatrix_Bt601, {}, 0, ScaleMatrix_Bt601, ScaleMatrix_Bt709},
        {"final scale, BT.709", SrcColorMatrix_Bt709, {}, 0, ScaleMatrix_Bt709, ScaleMatrix_Bt709},
        // Untagged: BT.601 at the standard definition of these pictures.
        {"final scale, untagged", SrcColorMatrix_Unknown, {}, 0, ScaleMatrix_Bt601, ScaleMatrix_Bt709},
        {"conversion before a crop, BT.601", SrcColorMatrix_Bt601, {3, 0, 1, 0, 60, 32, 0}, 0, ScaleMatrix_Bt601,
            ScaleMatrix_Bt709},
        {"conversion before a crop, untagged", SrcColorMatrix_Unknown, {3, 0, 1, 0, 60, 32, 0}, 0,
            ScaleMatrix_Bt601, ScaleMatrix_Bt709},
        {"multi-crop decoding branch, BT.601", SrcColorMatrix_Bt601, {0, 0, 32, 0, 32, 32, 0}, 1,
            ScaleMatrix_Bt601, ScaleMatrix_Bt709},
        // RGB pictures have no matrix, whatever the tag says.
        {"RGB source tagged BT.601", SrcColorMatrix_Bt601, {}, 0, ScaleMatrix_Bt709, ScaleMatrix_Bt709,
            PixFmt_PackedRGBA32fLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, c.pix_fmt, 64, 32);
        src->color_matrix = c.matrix;
        HapProcessPtr p = encode_process(src);
        // The target follows the crop, 60 x 32 or 32 x 32 here, so the Scale node under test is
        // there for the conversion and not for a change of size.
        if (c.crop.left || c.crop.top || c.crop.right || c.crop.bottom) {
            set_crop(p.get(), 0, c.crop);
            p->target_width = c.crop.width;
            p->target_height = c.crop.height;
        }
        p->multicrop = c.multicrop;
        DecodedFormat decoded{};
        TreePtr tree(build_output_slot_tree(p.get(), &decoded));
        // Branch 0 is the right one in both modes: it is the only branch of a single output, and
        // with multi-crop it is the decoding branch that converts for all crops.
        const FilterGraph* graph = tree->branches[0]->graph;
        const FilterNode* scale = nullptr;
        // Stops at the first Scale node, which in the rows with an odd crop edge is the conversion
        // placed ahead of Crop.
        for (uint32_t n = 0; n < graph->node_count && !scale; ++n)
            if (graph->nodes[n]->kind == Scale)
                scale = graph->nodes[n];
        // A fatal assertion, because the context is read through this pointer next. It ends the
        // test, so the rows after a failing one are not run.
        ASSERT_NE(scale, nullptr);
        // The context has no type of its own; the node kind checked in the loop is what makes this
        // cast valid.
        const auto* ctx = static_cast<const ScaleFilterContext*>(scale->context);
        EXPECT_EQ(ctx->src_color_matrix, c.src_code);
        EXPECT_EQ(ctx->dst_color_matrix, c.dst_code);
    }
}

// With multi-crop, branch 0 decodes and each crop gets a branch of its own that crops, turns if
// asked, and encodes. The target stays at 64 x 48 from encode_process although the crops are
// smaller, and still no crop branch contains a Scale node.
TEST(OutputGraph, MulticropBranchesNeverScale)
{
    SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 48);
    HapProcessPtr p = encode_process(src);
    p->multicrop = 1;
    set_crop(p.get(), 0, {0, 0, 32, 24, 32, 24, 0});
    // The last value is this crop's own transform. It adds the Rotate node to the third branch
    // only; p->transform is not set.
    set_crop(p.get(), 1, {32, 0, 0, 24, 32, 24, 1});
    set_crop(p.get(), 2, {0, 24, 0, 0, 64, 24, 0});
    DecodedFormat decoded{};
    TreePtr tree(build_output_slot_tree(p.get(), &decoded));
    EXPECT_EQ(kinds_of(tree.get()),
        (Kinds{{Pass}, {Crop, DxtEnc, HapEnc}, {Crop, Rotate, DxtEnc, HapEnc}, {Crop, DxtEnc, HapEnc}}));
    // Four branches but three outputs: the decoding branch feeds the others and has no output
    // connection of its own.
    EXPECT_EQ(tree->output_connections.count, 3u);

    // A YUV source converts once in the decoding branch; a crop its planes
    // cannot take fails.
    SrcMediaInfo* yuv = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PlanarYUV420, 64, 48);
    HapProcessPtr q = encode_process(yuv);
    q->multicrop = 1;
    // 64 - 3 - 29 leaves 32 columns. The odd left edge is no obstacle, because the Scale node in
    // the decoding branch has converted the 4:2:0 planes before the crop branch sees the picture.
    set_crop(q.get(), 0, {3, 0, 29, 24, 32, 24, 0});
    TreePtr converted(build_output_slot_tree(q.get(), &decoded));
    EXPECT_EQ(kinds_of(converted.get()), (Kinds{{Scale}, {Crop, DxtEnc, HapEnc}}));
}

// Each row makes one property of the set-up unacceptable and expects build_output_slot_tree to
// throw the given text. The texts are compared in full, so rewording one in the engine means
// changing it here too.
TEST(OutputGraph, SetUpFailures)
{
    struct Case {
        const char* name;
        uint32_t container, codec_kind, pix_fmt;
        uint32_t sub_fourcc;
        OutputCrop crop;
        // The last row repeats the width check in this mode, showing that the limit of 4 columns
        // holds for single and multiple crops alike.
        uint8_t multicrop;
        const char* error;
    };
    // The crop rows fall just below the limit of 4: 64 - 30 - 31 = 3 columns, 32 - 20 - 10 = 2
    // rows, and 64 - 61 = 3 columns for the multi-crop one.
    const Case cases[] = {
        {"EXR image sequence", SrcContainer_Image, VideoFrameExrData, PixFmt_PackedRGBA8, 0, {}, 0,
            "Unsupported codec intra decode"},
        {"no container kind", SrcContainer_Unset, VideoFrameUnknown, PixFmt_PackedRGBA8, 0, {}, 0,
            "Media type video unknown"},
        {"DXV with an unknown texture", SrcContainer_Mov, VideoFrameDxv3Data, PixFmt_PackedRGBA8, 0x41424344u, {},
            0, "Unknown dxv codec"},
        {"uncompressed movie of unknown format", SrcContainer_Mov, VideoFrameUnknown, PixFmt_Undefined, 0, {}, 0,
            "Unknown quicktime codec"},
        {"crop leaves under 4 columns", SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 0,
            {30, 0, 31, 0, 3, 32, 0}, 0, "Invalid horizontal crop"},
        {"crop leaves under 4 rows", SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 0,
            {0, 20, 0, 10, 64, 2, 0}, 0, "Invalid vertical crop"},
        {"multicrop crop leaves under 4 columns", SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 0,
            {0, 0, 61, 0, 3, 32, 0}, 1, "Invalid horizontal crop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo* src = new_video_media(c.container, c.codec_kind, c.pix_fmt, 64, 32);
        src->sub_fourcc = c.sub_fourcc;
        HapProcessPtr p = encode_process(src);
        p->multicrop = c.multicrop;
        if (c.crop.left || c.crop.top || c.crop.right || c.crop.bottom)
            set_crop(p.get(), 0, c.crop);
        DecodedFormat decoded{};
        // The result is wrapped in a TreePtr inside the lambda, so a tree built against
        // expectation is freed and the comparison reports the difference.
        EXPECT_EQ(thrown_text([&] { TreePtr t(build_output_slot_tree(p.get(), &decoded)); }), c.error);
    }
}

// Smart rendering works on the compressed textures, so these chains hold no DxtDec, Scale or
// DxtEnc node. What can be done is limited to cropping whole blocks, turning, and a few codec
// changes.
TEST(SmartRenderGraph, CopiesCropsAndConvertsTextures)
{
    // HAP Alpha to HAP with a crop on 4-pixel edges: textures only.
    SrcMediaInfo* src = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 32);
    src->fourcc = fourcc("Hap5");
    HapProcessPtr p = encode_process(src, HAPCodec_HAP);
    p->video_mode = kVideoModeSmartRender;
    // HAP textures consist of blocks of 4 x 4 pixels, so 8 and 4 remove whole blocks and nothing
    // has to be encoded again. 64 - 8 - 8 = 48 and 32 - 4 - 4 = 24 give the target set next.
    set_crop(p.get(), 0, {8, 4, 8, 4, 48, 24, 0});
    p->target_width = 48;
    p->target_height = 24;
    TreePtr tree(build_smart_render_slot_tree(p.get()));
    EXPECT_EQ(kinds_of(tree.get()), (Kinds{{HapDec, DxtCrop, HapEnc}}));
    // Node 1 is the texture crop in the chain expected above, which is what this cast relies on.
    // The same node also carries out the codec change.
    const auto* crop = static_cast<const filters::DxtCropContext*>(tree->branches[0]->graph->nodes[1]->context);
    EXPECT_EQ(crop->conversion, uint32_t(filters::HapConversion_DropAlpha));

    // Same codec, no crop, a transform: copy and rotate.
    SrcMediaInfo* hap = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBX8, 64, 32);
    hap->fourcc = fourcc("Hap1");
    // With equal codecs and no crop there is nothing for a texture crop node to do, so the chain
    // has only Rotate between decoder and encoder. The quarter turn makes 32 x 64 out of 64 x 32.
    HapProcessPtr r = encode_process(hap, HAPCodec_HAP);
    r->video_mode = kVideoModeSmartRender;
    r->transform = 1;
    r->target_width = 32;
    r->target_height = 64;
    TreePtr rotated(build_smart_render_slot_tree(r.get()));
    EXPECT_EQ(kinds_of(rotated.get()), (Kinds{{HapDec, Rotate, HapEnc}}));

    // A target size the textures cannot reach is an internal error.
    r->target_width = 64;
    // The turned textures are 32 x 64 but the target now reads 64 x 64, and no node in this kind
    // of chain can change the size.
    EXPECT_EQ(thrown_text([&] { TreePtr t(build_smart_render_slot_tree(r.get())); }),
        "Internal error in output resolution evaluation of smart rendering (please contact support)");

    // HAP Q Alpha cannot become HAP Alpha.
    SrcMediaInfo* hqa = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 32);
    hqa->fourcc = fourcc("HapM");
    // No crop, no transform and an unchanged size, so the pair of codecs alone causes the refusal.
    HapProcessPtr q = encode_process(hqa, HAPCodec_HAPA);
    EXPECT_EQ(thrown_text([&] { TreePtr t(build_smart_render_slot_tree(q.get())); }),
        "Hap codec conversion unsupported for HAPQA In");
}

// Calls the codec check directly, without a source or a tree. On success it writes the conversion
// into the parameters of the texture crop filter; on refusal it throws a text that names the
// source codec, or a general one for HAP R.
TEST(SmartRenderGraph, CodecConversions)
{
    struct Case {
        HapFrameCodec from, to;
        // Needed besides the target codec because two choices write Alpha-Only frames. From HAP
        // Alpha, taking the alpha keeps the existing alpha blocks, whereas taking the luma would
        // need new texture data and is refused.
        uint32_t setting;
        uint32_t conversion; // or 99 for a failure
        const char* error;
    };
    // The accepted pairs keep colour blocks as they are and add, drop or reinterpret alpha. HAP to
    // HAP Q is refused because HAP Q stores its colours in another form (scaled YCoCg), which
    // would mean decoding and encoding again.
    const Case cases[] = {
        {HapFrameCodec_Hap, HapFrameCodec_Hap, HAPCodec_HAP, filters::HapConversion_None, ""},
        {HapFrameCodec_Hap, HapFrameCodec_HapAlpha, HAPCodec_HAPA, filters::HapConversion_AddOpaqueAlpha, ""},
        {HapFrameCodec_HapAlpha, HapFrameCodec_Hap, HAPCodec_HAP, filters::HapConversion_DropAlpha, ""},
        {HapFrameCodec_HapAlpha, HapFrameCodec_HapAlphaOnly, HAPCodec_HAPAlphaOnlyFromAlpha,
            filters::HapConversion_KeepAlphaOnly, ""},
        {HapFrameCodec_HapQ, HapFrameCodec_HapQAlpha, HAPCodec_HAPQA, filters::HapConversion_AddOpaqueAlpha, ""},
        {HapFrameCodec_HapAlphaOnly, HapFrameCodec_HapAlpha, HAPCodec_HAPA, filters::HapConversion_AlphaToWhite, ""},
        {HapFrameCodec_Hap, HapFrameCodec_HapQ, HAPCodec_HAPQ, 99, "Hap codec conversion unsupported for HAP In"},
        {HapFrameCodec_HapAlpha, HapFrameCodec_HapAlphaOnly, HAPCodec_HAPAlphaOnlyFromLuma, 99,
            "Hap codec conversion unsupported for HAPA In"},
        {HapFrameCodec_HapQ, HapFrameCodec_Hap, HAPCodec_HAP, 99, "Hap codec conversion unsupported for HAPQ In"},
        {HapFrameCodec_HapQAlpha, HapFrameCodec_HapQ, HAPCodec_HAPQ, 99,
            "Hap codec conversion unsupported for HAPQA In"},
        {HapFrameCodec_HapAlphaOnly, HapFrameCodec_Hap, HAPCodec_HAP, 99,
            "Hap codec conversion unsupported for HAPAlphaOnly In"},
        {HapFrameCodec_HapR, HapFrameCodec_Hap, HAPCodec_HAP, 99, "Hap codec conversion unsupported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Fresh parameters for each row, so a conversion from an earlier row cannot satisfy a
        // later one.
        filters::DxtCropParams params{};
        if (c.conversion == 99) {
            EXPECT_EQ(thrown_text([&] { check_hap_codec_conversion(&params, c.from, c.to, c.setting); }), c.error);
        } else {
            check_hap_codec_conversion(&params, c.from, c.to, c.setting);
            EXPECT_EQ(params.conversion, c.conversion);
        }
    }
}

// Every pair of HAP codecs, for an Alpha-Only output of the luma and of the
// alpha: what the engine asks of the texture crop filter (nothing, a
// conversion, or a refusal with the source's text), and every conversion it
// asks for is one the filter takes and turns into frames of the output codec.
TEST(SmartRenderGraph, ConversionsAreOnesTheCropFilterMakes)
{
    // Row: source codec, column: output codec (HapFrameCodec order). '.' the
    // textures are copied, a digit the conversion, 'x' refused.
    const char* const of_luma[6] = {".3xxxx", "1.xxxx", "xx.3xx", "xxx.xx", "x4xx.x", "xxxxx."};
    // Differs from the luma table in a single cell: row 1, column 4, HAP Alpha to Alpha-Only, is
    // conversion 2 here and refused there.
    const char* const of_alpha[6] = {".3xxxx", "1.xx2x", "xx.3xx", "xxx.xx", "x4xx.x", "xxxxx."};
    // Indexed by source codec only, since the text does not depend on the codec asked for.
    const char* const refused[6] = {"Hap codec conversion unsupported for HAP In",
        "Hap codec conversion unsupported for HAPA In", "Hap codec conversion unsupported for HAPQ In",
        "Hap codec conversion unsupported for HAPQA In", "Hap codec conversion unsupported for HAPAlphaOnly In",
        "Hap codec conversion unsupported"};
    // The codec choice that writes each HAP codec (Alpha-Only: below).
    const uint32_t choice_of[6] = {HAPCodec_HAP, HAPCodec_HAPA, HAPCodec_HAPQ, HAPCodec_HAPQA, 0, HAPCodec_HAPR};
    for (const bool of_alpha_texture : {false, true}) {
        const char* const* expected = of_alpha_texture ? of_alpha : of_luma;
        for (HapFrameCodec a = 0; a < 6; ++a) {
            for (HapFrameCodec b = 0; b < 6; ++b) {
                SCOPED_TRACE(testing::Message() << a << " -> " << b << (of_alpha_texture ? " of alpha" : ""));
                // The Alpha-Only column takes its choice from the outer loop, so the 0 in
                // choice_of only holds the place and is not read.
                const uint32_t setting = b != HapFrameCodec_HapAlphaOnly ? choice_of[b]
                                         : of_alpha_texture        ? HAPCodec_HAPAlphaOnlyFromAlpha
                                                                   : HAPCodec_HAPAlphaOnlyFromLuma;
                const char cell = expected[a][b];
                // The closing 99 matches no digit in the tables, so a conversion the check failed
                // to write would show up, including in the '.' cells that expect 0.
                filters::DxtCropParams params{8, 8, a, 0, 0, 0, 0, 99};
                if (cell == 'x') {
                    EXPECT_EQ(thrown_text([&] { check_hap_codec_conversion(&params, a, b, setting); }), refused[a]);
                    // A refused pair has no usable parameters, so no filter is created for it.
                    continue;
                }
                check_hap_codec_conversion(&params, a, b, setting);
                // Turns the table character into its number: '3' gives 3, and '.' stands for 0, a
                // plain copy.
                EXPECT_EQ(params.conversion, cell == '.' ? 0u : uint32_t(cell - '0'));
                // Feeds the parameters the check has just filled into the real filter. This ties
                // the two together: a conversion the engine allows but the filter does not map to
                // codec b fails here.
                FilterNode* node = filters::create_dxt_crop_filter(params);
                const auto* crop = static_cast<const filters::DxtCropContext*>(node->context);
                EXPECT_EQ(crop->out_codec, b);
                // Relies on the texture data kinds following the order of HapFrameCodec, starting
                // at HAP. Inserting a value in only one of the two enumerations would break this
                // sum.
                EXPECT_EQ(crop->output->data_kind, uint32_t(VideoFrameDxtData_HAP + b));
                // The node belongs to no tree here, so it has to be freed by hand.
                filter_node_free(node);
            }
        }
    }
    filters::DxtCropParams params{};
    // 6 is one past the last source codec in the tables and gets the general text.
    EXPECT_EQ(thrown_text([&] { check_hap_codec_conversion(&params, 6, 0, HAPCodec_HAP); }),
        "Hap codec conversion unsupported");
}

// A HAP Q Alpha source is cut down to the output's texture by its decoder:
// the texture crop then works on HAP Q or HAP Alpha-Only frames as they are;
// to HAP Q Alpha it keeps both textures.
TEST(SmartRenderGraph, HapQAlphaSourcesKeepTheOutputsTexture)
{
    struct Case {
        uint32_t codec;
        HapFrameCodec cropped; // codec of the frames the texture crop gets
        const char* error;
    };
    // The first two outputs succeed although the codec check refuses HAP Q Alpha to either codec
    // in the tests above. By the time the check applies, the decoder has kept just one texture, so
    // source and output codec are already equal.
    const Case cases[] = {
        {HAPCodec_HAPQ, HapFrameCodec_HapQ, ""},
        {HAPCodec_HAPAlphaOnlyFromAlpha, HapFrameCodec_HapAlphaOnly, ""},
        {HAPCodec_HAPQA, HapFrameCodec_HapQAlpha, ""}, // the same codec: both textures copied
        {HAPCodec_HAPAlphaOnlyFromLuma, 0, "Hap codec conversion unsupported for HAPQA In"},
        {HAPCodec_HAPA, 0, "Hap codec conversion unsupported for HAPQA In"},
        {HAPCodec_HAP, 0, "Hap codec conversion unsupported for HAPQA In"},
        {HAPCodec_HAPR, 0, "Hap codec conversion unsupported for HAPQA In"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        SrcMediaInfo* src = new_video_media(SrcContainer_Mov, VideoFrameHapData, PixFmt_PackedRGBA8, 64, 32);
        src->fourcc = fourcc("HapM");
        HapProcessPtr p = encode_process(src, c.codec);
        p->video_mode = kVideoModeSmartRender;
        // Cuts one block column, 64 - 4 = 60, so that a texture crop node is expected even where
        // the codec does not change and its context can be examined.
        set_crop(p.get(), 0, {4, 0, 0, 0, 60, 32, 0});
        p->target_width = 60;
        // The refusal the set-up reads before it builds anything is the one
        // the tree would throw.
        EXPECT_STREQ(smart_render_refusal(p.get()), *c.error ? c.error : nullptr);
        // For a refusal, the early answer and the thrown text have been compared and there is no
        // tree to look into.
        if (*c.error) {
            EXPECT_EQ(thrown_text([&] { TreePtr t(build_smart_render_slot_tree(p.get())); }), c.error);
            continue;
        }
        // What the decoder is asked to deliver. Alpha-Only output asks for the alpha texture by
        // its own value, the other two rows for the textures kept as they are.
        const SourceVideoRequest request = main_source_request(p.get());
        EXPECT_EQ(request.hap_textures, c.cropped == HapFrameCodec_HapAlphaOnly ? HapTextures_AlphaKept
                                                                                  : HapTextures_Kept);
        // Set only when both textures are kept. For Alpha-Only output it stays 0, because the
        // request for textures already selects the alpha.
        EXPECT_EQ(request.alpha_used, c.cropped == HapFrameCodec_HapQAlpha ? 1 : 0);
        TreePtr tree(build_smart_render_slot_tree(p.get()));
        // Fatal, because nodes 0 and 1 are read by position below.
        ASSERT_EQ(kinds_of(tree.get()), (Kinds{{HapDec, DxtCrop, HapEnc}}));
        const FilterGraph* graph = tree->branches[0]->graph;
        // The reduction is visible at the decoder's output: its frames already have the codec the
        // crop receives, which is why the crop is left with no conversion to make.
        EXPECT_EQ(graph->nodes[0]->output->data_kind, uint32_t(VideoFrameDxtData_HAP + c.cropped));
        const auto* crop = static_cast<const filters::DxtCropContext*>(graph->nodes[1]->context);
        EXPECT_EQ(crop->src_codec, c.cropped);
        EXPECT_EQ(crop->conversion, uint32_t(filters::HapConversion_None));
    }
}

// Checks that the depth and the alpha mode written to a movie agree with each other: 24 goes with
// mode 0, and 32 with mode 1 for premultiplied or 2 for straight alpha.
TEST(MovieWriters, DepthAndAlphaMetadata)
{
    struct Case {
        const char* name;
        uint32_t codec;
        uint8_t has_alpha;
        uint8_t never_alpha;
        uint32_t conversion;
        uint8_t depth;
        uint8_t alpha_mode;
    };
    // Source alpha alone does not decide the depth. HAP R turns to 32 only if the source has alpha
    // and never_alpha_variant is off, and HAP Q stays at 24 although its source has alpha.
    const Case cases[] = {
        {"HAP R without source alpha", HAPCodec_HAPR, 0, 0, 0, 24, 0},
        {"HAP R with alpha", HAPCodec_HAPR, 1, 0, VideoSetting_AlphaConversion_Straight, 32, 2},
        {"HAP R with alpha but never the alpha variant", HAPCodec_HAPR, 1, 1, 0, 24, 0},
        {"HAP Alpha premultiplied", HAPCodec_HAPA, 1, 0, VideoSetting_AlphaConversion_PremultiplyBlack, 32, 1},
        {"HAP Q", HAPCodec_HAPQ, 1, 0, 0, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBA8, 64, 32);
        src->has_alpha = c.has_alpha;
        HapProcessPtr p = encode_process(src, c.codec);
        p->never_alpha_variant = c.never_alpha;
        p->alpha_conversion = c.conversion;
        EXPECT_EQ(output_movie_depth(p.get()), c.depth);
        const TulvoMetadata m = output_movie_metadata(p.get(), 0);
        EXPECT_EQ(m.alpha_mode, c.alpha_mode);
        EXPECT_EQ(m.enabled, 1);
    }
}

// The crop box tells where the written picture lay within the full source. The rows take away one
// condition at a time: the box is expected only with video, with the option on, and without
// scaling or turning.
TEST(MovieWriters, CropBoxMetadata)
{
    struct Case {
        const char* name;
        OutputCrop crop;
        uint32_t transform;
        uint32_t target_width, target_height;
        uint8_t write_crop_box;
        uint8_t has_video;
        uint8_t crop_flag;
    };
    // The shared crop leaves 64 - 8 - 16 = 40 columns and 32 - 4 - 12 = 16 rows. A target of 40 x
    // 16 keeps source pixels one to one; at 20 x 8 the offsets would no longer be in pixels of the
    // file, so no box is written.
    const Case cases[] = {
        {"cropped, not scaled", {8, 4, 16, 12, 40, 16, 0}, 0, 40, 16, 1, 1, 1},
        {"cropped and scaled", {8, 4, 16, 12, 40, 16, 0}, 0, 20, 8, 1, 1, 0},
        {"cropped and turned", {8, 4, 16, 12, 16, 40, 1}, 1, 16, 40, 1, 1, 0},
        {"crop box switched off", {8, 4, 16, 12, 40, 16, 0}, 0, 40, 16, 0, 1, 0},
        {"no video", {8, 4, 16, 12, 40, 16, 0}, 0, 40, 16, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 32);
        src->has_video = c.has_video;
        HapProcessPtr p = encode_process(src);
        set_crop(p.get(), 0, c.crop);
        p->transform = c.transform;
        p->target_width = c.target_width;
        p->target_height = c.target_height;
        p->write_crop_box = c.write_crop_box;
        const TulvoMetadata m = output_movie_metadata(p.get(), 0);
        EXPECT_EQ(m.crop_flag, c.crop_flag);
        if (c.crop_flag) {
            // The display size is the uncropped source, not the 40 x 16 that the file contains;
            // the offsets are the left and top edges of the crop.
            EXPECT_EQ(m.display_width, 64u);
            EXPECT_EQ(m.display_height, 32u);
            EXPECT_EQ(m.crop_x, 8u);
            EXPECT_EQ(m.crop_y, 4u);
        }
    }

    // Multi-crop: every crop without a transform gets its box; one reaching
    // past the source is cleared again; the full picture gets none.
    SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 32);
    HapProcessPtr p = encode_process(src);
    // The target stays at 64 x 32 while the first crop is 32 x 16, and that crop still gets its
    // box. With multi-crop a differing target size does not count as scaling.
    p->multicrop = 1;
    set_crop(p.get(), 0, {32, 0, 0, 16, 32, 16, 0});
    set_crop(p.get(), 1, {0, 16, 32, 0, 32, 16, 3});
    // Starts at column 40 and is 32 wide, so it would end at 72, past the 64 columns of the
    // source.
    set_crop(p.get(), 2, {40, 0, 0, 0, 32, 32, 0});
    set_crop(p.get(), 3, {0, 0, 0, 0, 64, 32, 0});
    const uint8_t expected[] = {1, 0, 0, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        const TulvoMetadata m = output_movie_metadata(p.get(), i);
        EXPECT_EQ(m.crop_flag, expected[i]) << i;
        // Without a box the display width must be 0 as well, so a cleared entry leaves no
        // half-filled metadata behind.
        EXPECT_EQ(m.display_width, expected[i] ? 64u : 0u) << i;
    }
    EXPECT_EQ(output_movie_metadata(p.get(), 0).crop_x, 32u);
}

// Opens a real file per frame rate and checks its temporary name, the timecode settings and the
// codec tag, all before a single frame is written.
TEST(MovieWriters, OpenUnderHiddenNamesWithTheTimecodeOfTheTargetRate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        uint32_t rate_num, rate_den;
        uint8_t drop_frame_written;
    };
    // Drop-frame is requested in every row, but it exists only for the rates near 30 and 60 frames
    // per second, 30000/1001 and 60000/1001. At 25 and at 24000/1001 the request has to be
    // ignored.
    const Case cases[] = {{25, 1, 0}, {30000, 1001, 1}, {60000, 1001, 1}, {24000, 1001, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate_num);
        SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 32);
        src->frame_rate = {c.rate_num, c.rate_den};
        HapProcessPtr p = encode_process(src);
        p->target_rate_num = c.rate_num;
        p->target_rate_den = c.rate_den;
        p->tc_mode = 2; // always
        p->drop_frame = 1;
        // The timecode starts at the in point, so this 5 is expected back as tc_start_frame.
        p->in_point = 5;
        const std::string final_path = (dir.path() + "/clip_HAP.mov").toStdString();
        // One path gives one writer; the path array has to be filled before create_movie_writers
        // runs.
        alloc_path_array(&p->hap_paths, 1);
        set_path_array_item(&p->hap_paths, 0, final_path);
        create_movie_writers(p.get());
        ASSERT_EQ(p->muxer_count, 1u);
        // The hidden file lies in the same directory as the final one: a leading dot, the full
        // file name, the process id and ".part".
        const std::filesystem::path hidden =
            std::filesystem::path(dir.path().toStdString()) / (".clip_HAP.mov." + std::to_string(getpid()) + ".part");
        EXPECT_TRUE(std::filesystem::exists(hidden));
        EXPECT_FALSE(std::filesystem::exists(final_path));
        EXPECT_EQ(p->muxers[0].timecode_enabled, 1);
        EXPECT_EQ(p->muxers[0].tc_start_frame, 5u);
        EXPECT_EQ(p->muxers[0].drop_frame, c.drop_frame_written);
        // The length is given because the tag is four bare characters and cannot be relied on to
        // end with a zero.
        EXPECT_EQ(std::string(p->muxers[0].fourcc, 4), "Hap1");
        p.reset(); // closes the unfinished file
        // All rows use the same path and process id, so a file left here would make the existence
        // check of the next row pass by itself.
        std::filesystem::remove(hidden);
    }

    SrcMediaInfo* src = new_video_media(SrcContainer_FFmpeg, VideoFrameUnknown, PixFmt_PackedRGBX8, 64, 32);
    HapProcessPtr p = encode_process(src);
    // hap_paths is left as the new process has it, so there is no path to open a writer for and
    // the call throws.
    EXPECT_EQ(thrown_text([&] { create_movie_writers(p.get()); }), "No target hap path set");
}

} // namespace
