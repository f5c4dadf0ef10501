#pragma once
// Processing nodes, graphs and graph trees.
//
// A FilterNode is a plain record with a kind, a private context and two
// callbacks; a FilterGraph runs a fixed chain of nodes on its input frames; a
// VideoGraphTree runs several graphs (branches) in order, each fed from the
// tree's global input frames or from the output of an earlier branch, and
// collects chosen branch outputs. Graphs own their nodes, branches their
// graph, trees their branches; frames are never owned by any of them.
//
// Everything is sized when built; running allocates nothing. Warnings that do
// not stop a frame go into the 256-byte error texts of the nodes and graphs.

#include "media/video_frame.h"
#include "platform/node_setup.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using FilterKind = uint32_t;
enum : FilterKind {
    FilterKind_Passthrough = 0,
    FilterKind_Scale = 1,
    FilterKind_YcocgToRgb = 2,
    FilterKind_Pad = 4,
    FilterKind_BgMerge = 6,
    FilterKind_Crop = 7,
    FilterKind_DxtCrop = 8,
    FilterKind_RotateFlip = 17,
    FilterKind_CropAlphaDetect = 24,
    FilterKind_HapDecoder = 25,
    FilterKind_DxtDecoder = 26,
    FilterKind_PngDecoder = 27,
    FilterKind_TiffDecoder = 28,
    FilterKind_JpegDecoder = 29,
    FilterKind_NotchLcDecoder = 30,
    FilterKind_FfmpegIntraDecoder = 32,
    FilterKind_PngEncoder = 35,
    FilterKind_JpegEncoder = 36,
    FilterKind_DxtEncoder = 37,
    FilterKind_HapEncoder = 38,
};

constexpr size_t kErrorTextSize = 256;

// Copies at most 255 characters of text and always ends with a zero byte.
void copy_error_text(char* dst, const char* text);

struct FilterNode;
using FilterNodeCallback = void (*)(FilterNode* node);

struct FilterNode {
    FilterKind kind;
    void* context;        // owned, freed by close
    VideoFrame** inputs;  // input_count entries, filled by the graph before each process
    uint32_t input_count; // at least 1
    VideoFrame* output;   // normally a frame inside the context
    void* result;         // result record of an analysis node; null otherwise
    char error_text[kErrorTextSize]; // warning of the last run; empty when none
    FilterNodeCallback process;
    FilterNodeCallback close;
};

// The private context of a running node; throws "Invalid intern data" when
// it has none.
template <typename Context>
Context* node_context(const FilterNode* node)
{
    if (!node || !node->context)
        throw std::runtime_error("Invalid intern data");
    return static_cast<Context*>(node->context);
}

// Input frame `index` of a running node; throws "Invalid inputs" when the
// graph gave none.
VideoFrame* node_input(const FilterNode* node, uint32_t index = 0);

struct FilterGraph {
    FilterNode** nodes; // capacity entries, owned; run in index order
    uint32_t capacity;
    uint32_t node_count;
    VideoFrame** inputs; // input_count slots
    uint32_t input_count;
    VideoFrame* output; // output of the last run
    char error_text[kErrorTextSize];
};

constexpr uint32_t kTreeGlobalInput = 0xFFFFFFFFu;

// {kTreeGlobalInput, i}: global input frame i of the tree; {b, n}: the output
// of node n of branch b.
struct TreeConnection {
    uint32_t branch;
    uint32_t index;
};

struct VideoFrameRefArray {
    VideoFrame** frames;
    uint32_t capacity;
    uint32_t count;
};

struct TreeConnectionArray {
    TreeConnection* items;
    uint32_t count;
    uint32_t capacity;
};

struct GraphTreeBranch {
    FilterGraph* graph; // owned
    TreeConnectionArray connections;
    VideoFrameRefArray resolved_inputs;
    uint8_t processed; // 1 after the branch ran since the last graph_tree_set_inputs
};

struct VideoGraphTree {
    VideoFrameRefArray inputs; // global input frames
    GraphTreeBranch** branches; // owned
    uint32_t branch_count;
    uint32_t branch_capacity;
    TreeConnectionArray output_connections;
    VideoFrameRefArray outputs; // filled by graph_tree_run
};

// Nodes.
FilterNode* filter_node_alloc(FilterKind kind, uint32_t input_count);
void filter_node_free(FilterNode* node);
// Close callback of nodes whose context is a plain VideoFrame record: frees
// its own planes and the record (a larger record needs its own callback).
void free_node_frame_context(FilterNode* node);

// Builds a node of `kind` (one input) around a new value-initialised Context:
// the close callback is installed before `setup(ctx)` or `setup(ctx, node)`
// runs, so a node whose set-up throws is freed by its own close. `setup` does
// the node's own checks and allocations and returns its output frame (null
// for none). See platform::set_up_node.
template <typename Context, typename Setup>
FilterNode* create_filter_node(FilterKind kind, FilterNodeCallback process, FilterNodeCallback close, Setup&& setup)
{
    return platform::set_up_node<Context>(filter_node_alloc(kind, 1), process, close, filter_node_free, setup);
}

// The process callback of a decoder node over its own `Decode`: whatever the
// decoder refuses in one picture's bytes (damaged inside a source that
// otherwise reads) is a DamagedPicture, which a conversion may pass over.
template <void (*Decode)(FilterNode*)>
void decode_picture(FilterNode* node)
{
    try {
        Decode(node);
    } catch (const DamagedPicture&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw DamagedPicture(e.what());
    }
}

// Close callback of a node whose context is freed whole by `free_context`.
template <typename Context, void (*free_context)(Context*)>
void close_node_context(FilterNode* node)
{
    platform::close_node_context<FilterNode, Context, free_context>(node);
}

// Graphs.
FilterGraph* filter_graph_alloc(uint32_t node_capacity, uint32_t input_count);
// Appends `node` and returns its index. The graph owns the node from the
// call on: when it cannot take it (no graph, no room left) the node is freed
// before the error is thrown, so a caller may pass a constructor's result
// straight in.
uint32_t filter_graph_add(FilterGraph* graph, FilterNode* node);
void filter_graph_free(FilterGraph* graph);
void filter_graph_run(FilterGraph* graph, VideoFrame* const* frames, uint32_t frame_count);
// out_text receives kErrorTextSize bytes.
bool filter_graph_get_error(const FilterGraph* graph, char* out_text);
VideoFrame* filter_graph_node_output(const FilterGraph* graph, uint32_t node_index);

// Branches.
GraphTreeBranch* graph_branch_alloc(uint32_t node_capacity, uint32_t input_count);
void graph_branch_free(GraphTreeBranch** branch);
// filter_graph_add on the branch's graph: the node is owned (or freed) alike.
uint32_t graph_branch_add_filter(GraphTreeBranch* branch, FilterNode* node);
void graph_branch_ensure_node(GraphTreeBranch* branch);
void graph_branch_connect_input(GraphTreeBranch* branch, uint32_t global_input_index);
uint32_t graph_branch_connect_branch(VideoGraphTree* tree, GraphTreeBranch* branch, uint32_t earlier_branch_index);
uint32_t graph_branch_last_node_index(const GraphTreeBranch* branch);

// Trees.
VideoGraphTree* graph_tree_alloc(uint32_t branch_capacity, uint32_t input_capacity, uint32_t output_capacity);
void graph_tree_free(VideoGraphTree** tree);
void graph_tree_add_branch(VideoGraphTree* tree, GraphTreeBranch* branch);
uint32_t graph_tree_add_output(VideoGraphTree* tree, uint32_t branch_index);
uint32_t graph_tree_add_last_output(VideoGraphTree* tree);
void graph_tree_set_inputs(VideoGraphTree* tree, VideoFrame* const* frames, uint32_t count);
uint32_t graph_tree_run(VideoGraphTree* tree);
bool graph_tree_get_error(const VideoGraphTree* tree, char* out_text);
uint32_t graph_tree_first_input_frame_number(const VideoGraphTree* tree, uint8_t* found);

// The node that does nothing: its output is the frame in its input slot 0.
FilterNode* create_passthrough_filter();
void process_passthrough_filter(FilterNode* node);
