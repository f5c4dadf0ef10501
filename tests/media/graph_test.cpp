/*
 * Runs filter nodes, the graphs that chain them and the trees that wire graphs together, and
 * checks their results, error texts, printed lines and ownership. A step node that adds a fixed
 * amount to the frame number serves as the probe: the number that comes out tells which nodes ran
 * and in what wiring. Failures are compared by the text of the exception, while lines printed on
 * the way are caught from stdout. The count of closed step nodes is shared by the whole program
 * run, so a test compares it with a value read beforehand.
 */
#include "media/filter_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// A node whose output frame number is its input's plus `add`. It can leave a
// warning on chosen input frame numbers and throw on others.
struct StepContext {
    // The node's output points at this member, so a result lives as long as the context and the
    // next run overwrites its number.
    VideoFrame out;
    uint32_t add;
    uint32_t warn_on;  // input frame number that raises a warning
    uint32_t throw_on; // input frame number that throws
    // Counted before the node can throw, so a failed run counts too and 0 means the node was never
    // reached.
    int runs;
};

// A frame number no test uses, so a step node with the defaults neither warns nor throws.
constexpr uint32_t kNever = 0xFFFFFFFFu;

// The throw comes before the output is written, so a failed run leaves the previous number in
// place. The warning comes after it and does not stop the frame. Both triggers compare the number
// coming in, not the sum: a node with add 1 and throw_on 3 throws on 3, not on 2.
void step_process(FilterNode* node)
{
    auto* ctx = static_cast<StepContext*>(node->context);
    const VideoFrame* in = node->inputs[0];
    ++ctx->runs;
    if (in->frame_number == ctx->throw_on)
        throw std::runtime_error("step failed");
    ctx->out.frame_number = in->frame_number + ctx->add;
    if (in->frame_number == ctx->warn_on)
        copy_error_text(node->error_text, ("warning at " + std::to_string(in->frame_number)).c_str());
}

int g_step_closes = 0;

// The context is an untyped pointer to the node code, so it is cast back to the type step_node
// created before it is deleted. Clearing it afterwards leaves no dangling pointer in the node.
void step_close(FilterNode* node)
{
    ++g_step_closes;
    delete static_cast<StepContext*>(node->context);
    node->context = nullptr;
}

// Builds a node with one input and its own context. The output pointer is set once, here;
// step_process only changes the number in the frame behind it. The caller owns the result until it
// hands the node to a graph.
FilterNode* step_node(uint32_t add, uint32_t warn_on = kNever, uint32_t throw_on = kNever)
{
    FilterNode* node = filter_node_alloc(1000, 1);
    auto* ctx = new StepContext{};
    video_frame_init(&ctx->out);
    ctx->add = add;
    ctx->warn_on = warn_on;
    ctx->throw_on = throw_on;
    node->context = ctx;
    node->output = &ctx->out;
    node->process = step_process;
    node->close = step_close;
    return node;
}

// The caller keeps the frame as a local and passes its address. It must outlive the run and also
// any look at the output, since a graph without nodes hands on the input frame itself.
VideoFrame make_frame(uint32_t number, uint32_t flags = 0)
{
    VideoFrame f;
    video_frame_init(&f);
    f.frame_number = number;
    f.flags = flags;
    return f;
}

// Flushes first, because text still in the stdio buffer would otherwise be missing from the
// capture. Each call ends one CaptureStdout; googletest allows a single stdout capture at a time,
// so the two must come in pairs.
std::string captured()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Returns the text of a runtime_error, or a marker when nothing is thrown, so an expected failure
// that does not happen shows up as a text mismatch. Exceptions of other types are not caught here
// and fail the test.
template <typename F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

// ---------------------------------------------------------------------------
// Nodes and graphs

TEST(FilterNode, AllocAndPassthrough)
{
    EXPECT_EQ(message_of([] { filter_node_alloc(FilterKind_Scale, 0); }), "Zero input filter");

    FilterNode* node = create_passthrough_filter();
    EXPECT_EQ(node->kind, FilterKind_Passthrough);
    EXPECT_EQ(node->input_count, 1u);
    EXPECT_EQ(node->context, nullptr);
    EXPECT_EQ(node->output, nullptr);
    VideoFrame f = make_frame(3);
    node->inputs[0] = &f;
    node->process(node);
    EXPECT_EQ(node->output, &f);
    // A null input must reset the output to null; otherwise the frame of the previous call would
    // still look like a result.
    node->inputs[0] = nullptr;
    node->process(node);
    EXPECT_EQ(node->output, nullptr);
    filter_node_free(node);
    filter_node_free(nullptr);

    // A node whose context is a frame record: closing frees its planes too
    // (the leak checker watches).
    node = filter_node_alloc(FilterKind_Crop, 1);
    VideoFrame* frame = video_frame_alloc();
    video_frame_alloc_planes(frame, 8, 8, PixFmt_PackedRGBA8, 1);
    // Context and output hold the same pointer, so the frame has to be freed once only, through
    // the close callback.
    node->context = frame;
    node->output = frame;
    node->close = free_node_frame_context;
    free_node_frame_context(nullptr);
    filter_node_free(node);
}

// The node constructor hands a half-built context to the node's own close
// callback when set-up throws, and installs process only on success.
TEST(FilterNode, ConstructorFreesAHalfBuiltNodeThroughItsClose)
{
    struct Tracked {
        VideoFrame out;
        int* closes;
        // Written only when set-up succeeds. The false expected after a failure relies on the
        // context being zeroed when it is created.
        bool set_up;
    };
    // Static locals can be used in the close lambda without a capture, and only a lambda without
    // captures converts to a plain function pointer. They keep their values between loop passes,
    // which is why the count is reset in each one.
    static int closes = 0;
    static bool last_was_set_up = false;
    const auto close = [](FilterNode* node) {
        auto* ctx = static_cast<Tracked*>(node->context);
        ++*ctx->closes;
        last_was_set_up = ctx->set_up;
        delete ctx;
        node->context = nullptr;
    };
    const auto process = [](FilterNode*) {};

    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail);
        closes = 0;
        FilterNode* built = nullptr;
        const std::string error = message_of([&] {
            built = create_filter_node<Tracked>(1000, process, close, [&](Tracked* ctx, FilterNode* node) {
                EXPECT_EQ(node->context, ctx);
                EXPECT_EQ(node->process, nullptr);
                // Must be set before the throw below: the close callback follows this pointer even
                // when the context is only half built.
                ctx->closes = &closes;
                video_frame_init(&ctx->out);
                if (fail)
                    throw std::runtime_error("set-up failed");
                ctx->set_up = true;
                // The frame returned here becomes the node's output, as the check after the build
                // confirms.
                return &ctx->out;
            });
        });
        if (fail) {
            EXPECT_EQ(error, "set-up failed");
            EXPECT_EQ(built, nullptr);
            // Exactly one close: 0 would mean the context leaked, 2 that it was deleted twice.
            EXPECT_EQ(closes, 1);
            EXPECT_FALSE(last_was_set_up);
            continue;
        }
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->kind, 1000u);
        EXPECT_EQ(built->output, &static_cast<Tracked*>(built->context)->out);
        EXPECT_NE(built->process, nullptr);
        EXPECT_EQ(closes, 0);
        filter_node_free(built);
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(last_was_set_up);
    }
}

TEST(FilterNode, ErrorTextIsCutAt255Characters)
{
    char text[kErrorTextSize];
    // Filling the buffer first makes a missing terminator visible as extra x characters, instead
    // of letting a zero byte that happened to be there hide it.
    std::memset(text, 'x', sizeof text);
    const std::string long_text(300, 'a');
    copy_error_text(text, long_text.c_str());
    EXPECT_EQ(std::string(text), std::string(255, 'a'));
}

// The graph owns a node from the call on: one it cannot take is closed
// before the error leaves, so callers pass constructors' results straight in
// (leak detection catches a node left behind, the count a double close).
TEST(FilterGraph, ANodeTheGraphCannotTakeIsFreed)
{
    FilterGraph* full = filter_graph_alloc(1, 1);
    filter_graph_add(full, step_node(1));
    struct Case {
        FilterGraph* graph;
        const char* text;
    };
    for (const Case& c : {Case{nullptr, "No filter graph"}, Case{full, "Not enough space in filter graph"}}) {
        SCOPED_TRACE(c.text);
        // Read afresh in each pass, since other tests and the previous pass have already raised
        // the counter.
        const int closes = g_step_closes;
        // The capture only keeps printed lines out of the test log. The line for a full graph is
        // checked in ChainsNodesAndReportsAFullGraph.
        testing::internal::CaptureStdout();
        EXPECT_EQ(message_of([&] { filter_graph_add(c.graph, step_node(1)); }), c.text);
        captured();
        EXPECT_EQ(g_step_closes, closes + 1);
    }
    // The refused node must not disturb the one already stored, which is closed later with the
    // graph.
    EXPECT_EQ(full->node_count, 1u);
    filter_graph_free(full);
}

TEST(FilterGraph, ChainsNodesAndReportsAFullGraph)
{
    FilterGraph* graph = filter_graph_alloc(3, 1);
    // The return value is the node's index, the same one filter_graph_node_output takes further
    // down.
    EXPECT_EQ(filter_graph_add(graph, step_node(1)), 0u);
    EXPECT_EQ(filter_graph_add(graph, step_node(10)), 1u);
    EXPECT_EQ(filter_graph_add(graph, step_node(100)), 2u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { filter_graph_add(graph, step_node(1)); }), "Not enough space in filter graph");
    EXPECT_EQ(captured(), "Invalid nb filter (3 found), 3 already store\n");

    VideoFrame in = make_frame(5);
    VideoFrame* inputs[] = {&in};
    filter_graph_run(graph, inputs, 1);
    ASSERT_NE(graph->output, nullptr);
    // Each node reads the output of the one before it, and the graph's output is that of the last:
    // 5 + 1 = 6, 6 + 10 = 16, 16 + 100 = 116. The refused fourth node adds nothing.
    EXPECT_EQ(graph->output->frame_number, 116u);
    EXPECT_EQ(filter_graph_node_output(graph, 0)->frame_number, 6u);
    EXPECT_EQ(filter_graph_node_output(graph, 1)->frame_number, 16u);
    // Three nodes have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(message_of([&] { filter_graph_node_output(graph, 3); }), "Invalid filter index");
    EXPECT_EQ(message_of([] { filter_graph_run(nullptr, nullptr, 0); }), "No filter graph");
    filter_graph_free(graph);
    filter_graph_free(nullptr);
}

TEST(FilterGraph, FlaggedInputFrames)
{
    // Without nodes a failed read is handed on with a warning.
    FilterGraph* empty = filter_graph_alloc(2, 1);
    VideoFrame failed = make_frame(12, FrameError_ReadFailed);
    VideoFrame* inputs[] = {&failed};
    testing::internal::CaptureStdout();
    filter_graph_run(empty, inputs, 1);
    EXPECT_EQ(captured(), "WARNING : Input : Processing (Fail to read frame : 12)\n");
    EXPECT_EQ(empty->output, &failed);
    char text[kErrorTextSize];
    ASSERT_TRUE(filter_graph_get_error(empty, text));
    EXPECT_STREQ(text, "Fail to read frame");
    // The graph has an output here but no node, so even index 0 is refused.
    EXPECT_EQ(message_of([&] { filter_graph_node_output(empty, 0); }), "Invalid filter index");

    VideoFrame corrupt = make_frame(4, FrameError_Corrupt);
    inputs[0] = &corrupt;
    testing::internal::CaptureStdout();
    filter_graph_run(empty, inputs, 1);
    // The 0 is not the frame number, which is 4; the warning for a failed read above does print
    // the frame number, 12.
    EXPECT_EQ(captured(), "WARNING : Input : 0 is corrupt\n");
    ASSERT_TRUE(filter_graph_get_error(empty, text));
    EXPECT_STREQ(text, "Corrupt input frame");
    filter_graph_free(empty);

    // With nodes a failed read stops the graph; a corrupt frame still runs.
    FilterGraph* graph = filter_graph_alloc(1, 1);
    filter_graph_add(graph, step_node(1));
    inputs[0] = &failed;
    // The exception text carries the frame number, unlike the stored text of the graph without
    // nodes, which is only "Fail to read frame".
    EXPECT_EQ(message_of([&] { filter_graph_run(graph, inputs, 1); }), "Fail to read frame : 12");
    inputs[0] = &corrupt;
    testing::internal::CaptureStdout();
    filter_graph_run(graph, inputs, 1);
    EXPECT_EQ(captured(), "WARNING : Input : 0 is corrupt\n");
    // 4 + 1 = 5 shows that the node did run on the corrupt frame.
    EXPECT_EQ(graph->output->frame_number, 5u);
    ASSERT_TRUE(filter_graph_get_error(graph, text));
    EXPECT_STREQ(text, "Corrupt input frame");

    // The graph's text belongs to one run.
    VideoFrame good = make_frame(6);
    inputs[0] = &good;
    filter_graph_run(graph, inputs, 1);
    EXPECT_FALSE(filter_graph_get_error(graph, text));
    filter_graph_free(graph);
}

TEST(FilterGraph, NodeWarningsBelongToTheRunThatRaisedThem)
{
    FilterGraph* graph = filter_graph_alloc(3, 1);
    filter_graph_add(graph, step_node(0));
    // Adding 0 keeps the number at 7 along the chain, so this node and the next both see the value
    // they warn on, while the first node has no text to offer.
    filter_graph_add(graph, step_node(0, 7));
    filter_graph_add(graph, step_node(0, 7));
    VideoFrame f = make_frame(7);
    VideoFrame* inputs[] = {&f};
    filter_graph_run(graph, inputs, 1);
    char text[kErrorTextSize];
    ASSERT_TRUE(filter_graph_get_error(graph, text));
    EXPECT_STREQ(text, "warning at 7");
    EXPECT_STREQ(graph->nodes[2]->error_text, "warning at 7");

    // The next frame is clean: no warning of frame 7 may be reported for it.
    f.frame_number = 8;
    filter_graph_run(graph, inputs, 1);
    EXPECT_FALSE(filter_graph_get_error(graph, text));
    // The text in the node itself has to be emptied as well: step_process never clears it, so the
    // graph must do so for each run.
    EXPECT_STREQ(graph->nodes[1]->error_text, "");
    filter_graph_free(graph);
}

TEST(FilterGraph, NodeFailurePassesThroughAndTheGraphStaysUsable)
{
    FilterGraph* graph = filter_graph_alloc(2, 1);
    filter_graph_add(graph, step_node(1, kNever, 3));
    filter_graph_add(graph, step_node(1));
    VideoFrame f = make_frame(3);
    VideoFrame* inputs[] = {&f};
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { filter_graph_run(graph, inputs, 1); }), "step failed");
    EXPECT_EQ(captured(), "Fail to process filter : step failed\n");
    // The second node was never started: the exception ended the run at the first one.
    EXPECT_EQ(static_cast<StepContext*>(graph->nodes[1]->context)->runs, 0);

    f.frame_number = 4;
    filter_graph_run(graph, inputs, 1);
    // 4 + 1 + 1 = 6: after the failure both nodes are still in the graph and run normally.
    EXPECT_EQ(graph->output->frame_number, 6u);
    filter_graph_free(graph);
}

// ---------------------------------------------------------------------------
// Trees

namespace {

// Branch 0 decodes from global input 0; branches 1 and 2 each take branch 0's
// output; branches 1 and 2 are the outputs.
VideoGraphTree* multi_output_tree()
{
    // Room for three branches, one global input and two outputs. Branch 0 goes into the tree
    // before the others are wired, because connecting to a branch looks up its index in the tree
    // and fails when it is not there yet.
    VideoGraphTree* tree = graph_tree_alloc(3, 1, 2);
    GraphTreeBranch* decode = graph_branch_alloc(2, 1);
    graph_branch_connect_input(decode, 0);
    graph_tree_add_branch(tree, decode);
    graph_branch_add_filter(decode, step_node(1));
    graph_branch_add_filter(decode, step_node(1));
    for (uint32_t add : {10u, 100u}) {
        GraphTreeBranch* out = graph_branch_alloc(1, 1);
        EXPECT_EQ(graph_branch_connect_branch(tree, out, 0), 1u);
        graph_tree_add_branch(tree, out);
        graph_branch_add_filter(out, step_node(add));
        // Called after the filter is added, since a branch without nodes is refused as an output.
        // "Last" is the branch just put into the tree, so this has to happen before the next one
        // is added.
        graph_tree_add_last_output(tree);
    }
    return tree;
}

} // namespace

TEST(GraphTree, RunsBranchesInOrderAndCollectsOutputs)
{
    VideoGraphTree* tree = multi_output_tree();
    for (uint32_t number : {20u, 40u}) {
        VideoFrame in = make_frame(number);
        VideoFrame* inputs[] = {&in};
        // Needed before each run: besides storing the frames it clears the processed marks the
        // previous run left on the branches.
        graph_tree_set_inputs(tree, inputs, 1);
        ASSERT_EQ(graph_tree_run(tree), 2u);
        // Branch 0 adds 1 + 1, then branch 1 adds 10 and branch 2 adds 100. For frame 20 the
        // outputs are 32 and 122; a branch fed by its neighbour instead of branch 0 would give
        // 132.
        EXPECT_EQ(tree->outputs.frames[0]->frame_number, number + 12);
        EXPECT_EQ(tree->outputs.frames[1]->frame_number, number + 102);
        uint8_t found = 0;
        EXPECT_EQ(graph_tree_first_input_frame_number(tree, &found), number);
        EXPECT_EQ(found, 1);
    }
    graph_tree_free(&tree);
    EXPECT_EQ(tree, nullptr);
    // The first call cleared the caller's pointer, so freeing again gets a null tree and must do
    // nothing.
    graph_tree_free(&tree);
}

TEST(GraphTree, WarningsComeFromTheFirstBranchThatHasOne)
{
    VideoGraphTree* tree = graph_tree_alloc(2, 1, 1);
    GraphTreeBranch* b0 = graph_branch_alloc(1, 1);
    graph_branch_connect_input(b0, 0);
    graph_tree_add_branch(tree, b0);
    graph_branch_ensure_node(b0); // a passthrough
    graph_branch_ensure_node(b0); // no second one
    EXPECT_EQ(b0->graph->node_count, 1u);
    GraphTreeBranch* b1 = graph_branch_alloc(1, 1);
    graph_branch_connect_branch(tree, b1, 0);
    graph_tree_add_branch(tree, b1);
    graph_branch_add_filter(b1, step_node(0, 9));
    graph_tree_add_output(tree, 1);

    VideoFrame in = make_frame(9, FrameError_Corrupt);
    VideoFrame* inputs[] = {&in};
    graph_tree_set_inputs(tree, inputs, 1);
    testing::internal::CaptureStdout();
    graph_tree_run(tree);
    captured();
    char text[kErrorTextSize];
    ASSERT_TRUE(graph_tree_get_error(tree, text));
    EXPECT_STREQ(text, "Corrupt input frame");
    // Without the flag branch 0 has nothing to report, so the search goes on to branch 1. Its node
    // still sees 9, because the passthrough hands the frame on unchanged.
    in.flags = 0;
    graph_tree_set_inputs(tree, inputs, 1);
    graph_tree_run(tree);
    ASSERT_TRUE(graph_tree_get_error(tree, text));
    EXPECT_STREQ(text, "warning at 9");
    graph_tree_free(&tree);
}

TEST(GraphTree, ConstructionErrors)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([] { graph_tree_alloc(0, 1, 1); }), "No graph");
    EXPECT_EQ(captured(), "Fail to create video graph tree : No graph\n");
    struct Case {
        uint32_t branches, inputs, outputs;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, 1, "Invalid nb frames for array video frame ref (zero)"},
        {1, 1, 0, "Invalid nb frames for array video frame ref (zero)"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(message_of([&] { graph_tree_alloc(c.branches, c.inputs, c.outputs); }), c.message);
        EXPECT_EQ(captured(), std::string("Fail to create video graph tree : ") + c.message + "\n");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([] { graph_branch_alloc(1, 0); }), "Invalid nb frames for array video frame ref (zero)");
    EXPECT_EQ(captured(),
              "Fail to create video graph tree branch : Invalid nb frames for array video frame ref (zero)\n");

    VideoGraphTree* tree = graph_tree_alloc(1, 1, 1);
    // The tree has no branch yet, so there is no last one to use as an output.
    EXPECT_EQ(message_of([&] { graph_tree_add_last_output(tree); }), "Invalid last graph : no graph");
    GraphTreeBranch* b0 = graph_branch_alloc(1, 1);
    // Room in the tree is not enough: b0 has not been added yet, so index 0 names no branch.
    EXPECT_EQ(message_of([&] { graph_branch_connect_branch(tree, b0, 0); }), "Invalid graph prev index");
    graph_tree_add_branch(tree, b0);
    testing::internal::CaptureStdout();
    // The branch is in the tree by now but has no node, so it could not produce an output frame.
    EXPECT_EQ(message_of([&] { graph_tree_add_output(tree, 0); }), "Empty graph branch");
    EXPECT_EQ(captured(), "Empty graph branch\n");
    graph_branch_connect_input(b0, 0);
    testing::internal::CaptureStdout();
    // The branch was allocated with one connection, so a second is refused, even to the same
    // global input.
    EXPECT_EQ(message_of([&] { graph_branch_connect_input(b0, 0); }), "Not enough space in array connection");
    EXPECT_EQ(captured(), "Not enough space in array connection : max size : 1 (used size : 1)\n");
    GraphTreeBranch* b1 = graph_branch_alloc(1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { graph_tree_add_branch(tree, b1); }), "Invalid space for video graph branch");
    EXPECT_EQ(captured(), "Not enough space to store tree branch : max size : 1 (used size : 1)\n");
    // A branch the tree refuses still belongs to the caller, unlike a node refused by
    // filter_graph_add, so it is freed here. b0 was accepted and goes with the tree.
    graph_branch_free(&b1);
    EXPECT_EQ(b1, nullptr);
    graph_tree_free(&tree);
}

TEST(GraphTree, RunErrors)
{
    // A branch wired to a branch that runs after it.
    VideoGraphTree* tree = graph_tree_alloc(2, 1, 1);
    GraphTreeBranch* first = graph_branch_alloc(1, 1);
    graph_tree_add_branch(tree, first);
    graph_branch_ensure_node(first);
    GraphTreeBranch* second = graph_branch_alloc(1, 1);
    graph_tree_add_branch(tree, second);
    graph_branch_ensure_node(second);
    graph_branch_connect_input(second, 0);
    // Wired last, because branch 1 must already be in the tree to be found. Connecting accepts an
    // index that comes later in the order; the mistake shows only when the tree runs and branch 0
    // wants an output that does not exist yet.
    graph_branch_connect_branch(tree, first, 1);
    VideoFrame in = make_frame(1);
    // Two valid entries, so the later call with a count of 2 describes the array correctly and is
    // refused only because the tree has room for one.
    VideoFrame* inputs[] = {&in, &in};
    graph_tree_set_inputs(tree, inputs, 1);
    EXPECT_EQ(message_of([&] { graph_tree_run(tree); }), "Can't connect to unprocessed graph");

    // Too many inputs: refused, but the branch states were reset anyway.
    tree->branches[0]->processed = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { graph_tree_set_inputs(tree, inputs, 2); }), "Invalid input frames count graph tree");
    EXPECT_EQ(captured(), "ERROR : Too much input frames for graph (Nb inputs : 2 ; Max nb Frames : 1)\n");
    // The mark was set by hand before the refused call, so a 0 here can only come from that call.
    EXPECT_EQ(tree->branches[0]->processed, 0);
    graph_tree_free(&tree);

    // A global input index past the frames given.
    tree = graph_tree_alloc(1, 2, 1);
    GraphTreeBranch* b = graph_branch_alloc(1, 1);
    // The tree has room for two inputs, so index 1 is accepted when it is wired. Only the run can
    // tell that a single frame was given.
    graph_branch_connect_input(b, 1);
    graph_tree_add_branch(tree, b);
    graph_branch_ensure_node(b);
    graph_tree_set_inputs(tree, inputs, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(message_of([&] { graph_tree_run(tree); }), "Invalid global frame index");
    EXPECT_EQ(captured(), "Input frame outside array (index : 1 ; Nb global frames : 1)\n");

    // Starts at 1 so that the function has to clear it. The returned 0 could also be a real frame
    // number, and this flag tells the two apart.
    uint8_t found = 1;
    graph_tree_set_inputs(tree, inputs, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph_tree_first_input_frame_number(tree, &found), 0u);
    EXPECT_EQ(captured(), "Invalid no input frame tree\n");
    EXPECT_EQ(found, 0);
    // An input list with a null first entry is a different case from an empty list: it also
    // answers 0, but prints a message of its own.
    VideoFrame* none[] = {nullptr};
    graph_tree_set_inputs(tree, none, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(graph_tree_first_input_frame_number(tree, &found), 0u);
    EXPECT_EQ(captured(), "Invalid first frame input tree\n");
    graph_tree_free(&tree);
}
