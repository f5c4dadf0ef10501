// The snapshot writer's pieces that the program runs cannot reach on
// purpose: the image-path split, and the checks that turn damaged frames
// and decoder failures into errors instead of written files.

#include "cli/snapshot_writer.h"
#include "media/filter_graph.h"
#include "media/video_frame.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct SplitCase {
    const char* path;
    const char* name; // null: no result
    uint32_t digits;
    uint32_t number; // 77 stands for "left as it was"
};

// A node that hands on a frame of its own, marked with `flags` and a note.
struct MarkNode {
    VideoFrame frame;
    uint32_t flags;
    const char* note;
};

void mark_process(FilterNode* node)
{
    auto* ctx = node_context<MarkNode>(node);
    ctx->frame.flags = ctx->flags;
    if (ctx->note)
        copy_error_text(node->error_text, ctx->note);
    node->output = &ctx->frame;
}

void mark_close(FilterNode* node)
{
    delete static_cast<MarkNode*>(node->context);
    node->context = nullptr;
}

FilterNode* mark_node(uint32_t flags, const char* note)
{
    FilterNode* node = filter_node_alloc(FilterKind_Passthrough, 1);
    auto* ctx = new MarkNode{};
    video_frame_init(&ctx->frame);
    ctx->flags = flags;
    ctx->note = note;
    node->context = ctx;
    node->process = mark_process;
    node->close = mark_close;
    return node;
}

// Runs a graph of the given nodes on one frame marked `input_flags` and
// returns what check_graph_result throws ("<no exception>" when nothing)
// together with what it printed.
std::string run_and_check(uint32_t input_flags, std::initializer_list<FilterNode*> nodes, std::string* printed)
{
    FilterGraph* graph = filter_graph_alloc(4, 1);
    for (FilterNode* n : nodes)
        filter_graph_add(graph, n);
    VideoFrame input;
    video_frame_init(&input);
    input.flags = input_flags;
    VideoFrame* in = &input;
    testing::internal::CaptureStdout();
    filter_graph_run(graph, &in, 1);
    const std::string thrown = testsupport::thrown_text([&] { check_graph_result(graph); });
    std::fflush(stdout);
    *printed = testing::internal::GetCapturedStdout();
    filter_graph_free(graph);
    return thrown;
}

} // namespace

TEST(SnapshotWriter, ImagePathSplit)
{
    const SplitCase cases[] = {
        {"/a/img_0042.png", "/a/img_", 4, 42},
        {"/a/img.png", "/a/img", 0, 0},
        {"/a/0007.tif", "/a/", 4, 7},
        {"/a/12345678901.png", "/a/12", 9, 345678901},
        {"/a.5/noext", "/a.5/noext", 0, 77},
        {"/a/.hidden", "/a/.hidden", 0, 77},
        {"shot.v2.01.jpg", "shot.v2.", 2, 1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        uint32_t digits = 99;
        uint32_t number = 77;
        testing::internal::CaptureStdout();
        char* name = split_image_sequence_path(c.path, &digits, &number);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(number, c.number);
        std::free(name);
    }
    uint32_t digits = 5;
    uint32_t number = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(split_image_sequence_path(nullptr, &digits, &number), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No src path to parse\n");
    EXPECT_EQ(digits, 0u);
}

TEST(SnapshotWriter, DamagedSourceFramesAreErrors)
{
    const struct {
        uint32_t flags;
        const char* text;
    } cases[] = {
        {0, "<no exception>"},
        {FrameError_Corrupt, "Corrupt frame"},
        {FrameError_InvalidCodec, "Invalid codec"},
        {FrameError_InvalidResolution, "Invalid resolution"},
        {FrameError_InvalidPixFmt, "Invalid pixel format"},
        {FrameError_ReadFailed, "Fail to read frame : 12"},
        {FrameError_ReadFailed | FrameError_Corrupt, "Fail to read frame : 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        VideoFrame frame;
        video_frame_init(&frame);
        frame.flags = c.flags;
        frame.frame_number = 12;
        EXPECT_EQ(testsupport::thrown_text([&] { check_source_frame(&frame); }), c.text);
    }
}

TEST(SnapshotWriter, GraphRunsThatFlagDamageAreErrors)
{
    std::string printed;
    // A corrupt input frame only makes the graph note it; the snapshot stops.
    EXPECT_EQ(run_and_check(FrameError_Corrupt, {mark_node(0, nullptr)}, &printed), "Corrupt input frame");

    // A decoder that marks its picture damaged stops the snapshot even when
    // the nodes after it deliver a clean frame.
    EXPECT_EQ(run_and_check(0, {mark_node(FrameError_Corrupt, "Corrupt hap frame"), mark_node(0, nullptr)}, &printed),
        "Corrupt hap frame");
    EXPECT_EQ(run_and_check(0, {mark_node(FrameError_InvalidResolution, nullptr)}, &printed), "Invalid resolution");

    // A note on a sound picture is a warning: the snapshot is written.
    EXPECT_EQ(run_and_check(0, {mark_node(0, "CMYK file. Colors can be inaccurate"), mark_node(0, nullptr)}, &printed),
        "<no exception>");
    EXPECT_NE(printed.find("WARNING : CMYK file. Colors can be inaccurate\n"), std::string::npos);
}
