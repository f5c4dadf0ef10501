/*
 * Runs chains of frame-processing nodes and wires several chains into a tree. Setting a tree's
 * inputs stores frame pointers and clears the processed marks; running it then takes the branches
 * in order, resolves their connections to frames, runs their graphs and gathers the chosen
 * outputs. Within a graph the first node reads the graph's inputs and each later one gets its
 * predecessor's output in slot 0. Only pointers travel, so frames must stay alive while a run or a
 * reader of its outputs uses them. Failures are thrown, while warnings wait in the error texts
 * until a later run clears them.
 */
#include "media/filter_graph.h"

#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

void copy_error_text(char* dst, const char* text)
{
    if (!text) {
        dst[0] = '\0';
        return;
    }
    size_t n = std::strlen(text);
    // One byte is kept for the terminator: a text of 300 characters is cut to 255 and the zero
    // lands in dst[255].
    if (n > kErrorTextSize - 1)
        n = kErrorTextSize - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// ---------------------------------------------------------------------------
// Nodes

FilterNode* filter_node_alloc(FilterKind kind, uint32_t input_count)
{
    if (input_count == 0)
        throw std::runtime_error("Zero input filter");
    // Value-initialised, so close is null and filter_node_free can take the node before its
    // callbacks are installed.
    FilterNode* node = new FilterNode{};
    try {
        // The slots start null, which lets node_input tell an unfilled slot from a frame.
        node->inputs = new VideoFrame*[input_count]();
    } catch (...) {
        delete node;
        throw;
    }
    node->kind = kind;
    node->input_count = input_count;
    return node;
}

void filter_node_free(FilterNode* node)
{
    if (!node)
        return;
    // The slots go before close runs, so a close callback must not read node->inputs; the context
    // is still there for it.
    delete[] node->inputs;
    node->inputs = nullptr;
    if (node->close)
        node->close(node);
    delete node;
}

void free_node_frame_context(FilterNode* node)
{
    if (!node)
        return;
    video_frame_destroy(static_cast<VideoFrame*>(node->context));
    node->context = nullptr;
}

// ---------------------------------------------------------------------------
// Graphs

FilterGraph* filter_graph_alloc(uint32_t node_capacity, uint32_t input_count)
{
    FilterGraph* graph = new FilterGraph{};
    try {
        // A zero capacity or input count leaves its array null, and the loops bounded by those
        // counts then never touch it.
        if (node_capacity)
            graph->nodes = new FilterNode*[node_capacity]();
        if (input_count)
            graph->inputs = new VideoFrame*[input_count]();
    } catch (...) {
        // Reached with nodes still null when the first allocation failed; delete[] on null does
        // nothing.
        delete[] graph->nodes;
        delete graph;
        throw;
    }
    graph->capacity = node_capacity;
    graph->input_count = input_count;
    return graph;
}

uint32_t filter_graph_add(FilterGraph* graph, FilterNode* node)
{
    if (!graph) {
        filter_node_free(node);
        throw std::runtime_error("No filter graph");
    }
    // With a capacity of 2, indices 0 and 1 are accepted and a third node is refused.
    if (graph->node_count >= graph->capacity) {
        platform::log_debug("Invalid nb filter (%u found), %u already store\n", graph->node_count, graph->capacity);
        filter_node_free(node);
        throw std::runtime_error("Not enough space in filter graph");
    }
    graph->nodes[graph->node_count] = node;
    return graph->node_count++;
}

void filter_graph_free(FilterGraph* graph)
{
    if (!graph)
        return;
    for (uint32_t i = 0; i < graph->node_count; ++i)
        filter_node_free(graph->nodes[i]);
    delete[] graph->nodes;
    delete[] graph->inputs;
    delete graph;
}

void filter_graph_run(FilterGraph* graph, VideoFrame* const* frames, uint32_t frame_count)
{
    if (!graph)
        throw std::runtime_error("No filter graph");
    // Surplus frames are ignored. With 3 input slots and 2 frames, m is 2 and slot 2 is set to
    // null further down.
    const uint32_t m = graph->input_count < frame_count ? graph->input_count : frame_count;
    graph->error_text[0] = '\0';

    if (graph->node_count == 0) {
        // Nothing to run: the graph hands on its first input.
        if (m == 0)
            throw std::runtime_error("Empty filter graph");
        VideoFrame* frame = frames[0];
        graph->output = frame;
        // Without nodes a failed read is only a warning and the frame is still handed on; with
        // nodes the same flag stops the run.
        if (frame && (frame->flags & FrameError_ReadFailed)) {
            copy_error_text(graph->error_text, "Fail to read frame");
            platform::log_warning("WARNING : Input : Processing (Fail to read frame : %u)\n", frame->frame_number);
        } else if (frame && frame->flags) {
            copy_error_text(graph->error_text, "Corrupt input frame");
            platform::log_warning("WARNING : Input : 0 is corrupt\n");
        }
        return;
    }

    bool corrupt = false;
    for (uint32_t i = 0; i < m; ++i) {
        VideoFrame* frame = frames[i];
        graph->inputs[i] = frame;
        // A missing frame is accepted here; a node that fetches it through node_input throws then.
        if (!frame)
            continue;
        // Thrown before any node has run. graph->output still holds the pointer of the earlier
        // run, so it means nothing after a throw.
        if (frame->flags & FrameError_ReadFailed)
            throw std::runtime_error("Fail to read frame : " + std::to_string(frame->frame_number));
        if (frame->flags) {
            platform::log_warning("WARNING : Input : %u is corrupt\n", i);
            // A corrupt frame is processed all the same. The text is written after the loop, so it
            // appears only when no input failed to read.
            corrupt = true;
        }
    }
    // Slots without a frame this run must not keep the pointers of an
    // earlier run.
    for (uint32_t i = m; i < graph->input_count; ++i)
        graph->inputs[i] = nullptr;
    if (corrupt)
        copy_error_text(graph->error_text, "Corrupt input frame");

    for (uint32_t k = 0; k < graph->node_count; ++k) {
        FilterNode* node = graph->nodes[k];
        if (k == 0) {
            // The smaller count guards both arrays. A first node with 2 slots in a graph of 1
            // input gets slot 0 only, and its slot 1 stays null.
            const uint32_t n = node->input_count < graph->input_count ? node->input_count : graph->input_count;
            for (uint32_t i = 0; i < n; ++i)
                node->inputs[i] = graph->inputs[i];
        } else if (node->input_count >= 1) {
            // The chain feeds slot 0 alone; further slots of a later node are not filled by the
            // graph.
            node->inputs[0] = graph->nodes[k - 1]->output;
        }
        // A warning belongs to the run that raised it.
        node->error_text[0] = '\0';
        try {
            // The node reads its inputs and leaves its result in node->output, which the next turn
            // of the loop picks up.
            node->process(node);
        } catch (const DamagedPicture& e) {
            // Listed ahead of std::runtime_error so that a damaged picture comes here and is
            // logged as a debug line, where other failures are logged as errors. The caller
            // receives the exception unchanged either way.
            platform::log_debug("Fail to process filter : %s\n", e.what());
            throw;
        } catch (const std::runtime_error& e) {
            platform::log_error("Fail to process filter : %s\n", e.what());
            throw;
        } catch (const std::bad_alloc&) {
            platform::log_error("Fail to process filter : OOM\n");
            throw;
        }
    }
    // The empty graph returned earlier, so node_count is at least 1 and the subtraction can't
    // wrap.
    graph->output = graph->nodes[graph->node_count - 1]->output;
}

bool filter_graph_get_error(const FilterGraph* graph, char* out_text)
{
    if (!graph)
        throw std::runtime_error("No filter graph");
    // The graph's own text, about its inputs, wins over those of its nodes, and among nodes the
    // earliest wins. out_text is left untouched when there is no warning.
    if (graph->error_text[0]) {
        copy_error_text(out_text, graph->error_text);
        return true;
    }
    for (uint32_t i = 0; i < graph->node_count; ++i) {
        const FilterNode* node = graph->nodes[i];
        if (node && node->error_text[0]) {
            copy_error_text(out_text, node->error_text);
            return true;
        }
    }
    return false;
}

VideoFrame* filter_graph_node_output(const FilterGraph* graph, uint32_t node_index)
{
    if (!graph)
        throw std::runtime_error("No filter graph");
    if (node_index >= graph->node_count)
        throw std::runtime_error("Invalid filter index");
    // A node keeps its output pointer between runs, so a non-null value doesn't prove that it ran
    // on the current inputs; resolve_connection checks the branch's processed mark first.
    VideoFrame* out = graph->nodes[node_index]->output;
    if (!out)
        throw std::runtime_error("Invalid output frame graph filter");
    return out;
}

// ---------------------------------------------------------------------------
// Fixed-size arrays of the trees

namespace {

void frame_ref_array_create(VideoFrameRefArray* a, uint32_t capacity)
{
    // Refused before anything is allocated, so the record can still go to the destroy function.
    if (capacity == 0)
        throw std::runtime_error("Invalid nb frames for array video frame ref (zero)");
    a->frames = new VideoFrame*[capacity]();
    a->capacity = capacity;
    a->count = 0;
}

// Also serves an array that was never created, as its pointer is null; the reset makes a second
// call harmless.
void frame_ref_array_destroy(VideoFrameRefArray* a)
{
    delete[] a->frames;
    *a = VideoFrameRefArray{};
}

void frame_ref_array_append(VideoFrameRefArray* a, VideoFrame* frame)
{
    if (a->count >= a->capacity) {
        platform::log_debug("Not enough space to store video frame ref : max size : %u (used size : %u)\n", a->capacity,
                    a->count);
        throw std::runtime_error("Invalid space for array video frame");
    }
    a->frames[a->count++] = frame;
}

void connection_array_create(TreeConnectionArray* a, uint32_t capacity)
{
    if (capacity == 0)
        throw std::runtime_error("Invalid nb tree connection input zero");
    a->items = new TreeConnection[capacity];
    // The preset entries are not read while count is 0; append overwrites them one by one.
    for (uint32_t i = 0; i < capacity; ++i)
        a->items[i] = TreeConnection{kTreeGlobalInput, 0};
    a->capacity = capacity;
    a->count = 0;
}

void connection_array_destroy(TreeConnectionArray* a)
{
    delete[] a->items;
    *a = TreeConnectionArray{};
}

void connection_array_append(TreeConnectionArray* a, TreeConnection c)
{
    if (a->count >= a->capacity) {
        platform::log_debug("Not enough space in array connection : max size : %u (used size : %u)\n", a->capacity,
                    a->count);
        throw std::runtime_error("Not enough space in array connection");
    }
    a->items[a->count++] = c;
}

VideoFrame* resolve_connection(const VideoGraphTree* tree, TreeConnection c)
{
    // Tested before the range check, which would reject this marker as a branch index.
    if (c.branch == kTreeGlobalInput) {
        if (c.index >= tree->inputs.count) {
            platform::log_debug("Input frame outside array (index : %u ; Nb global frames : %u)\n", c.index,
                        tree->inputs.count);
            throw std::runtime_error("Invalid global frame index");
        }
        // This pointer may be null if the caller supplied a null frame, whereas a null output of a
        // branch throws.
        return tree->inputs.frames[c.index];
    }
    if (c.branch >= tree->branch_count)
        throw std::runtime_error("Invalid graph index");
    const GraphTreeBranch* b = tree->branches[c.branch];
    // This enforces the order of the branches: if branch 0 is connected to branch 2, it fails here
    // on the first run after new inputs, because 2 has not run yet. Without the check it could
    // receive a picture left over from earlier inputs.
    if (!b->processed)
        throw std::runtime_error("Can't connect to unprocessed graph");
    return filter_graph_node_output(b->graph, c.index);
}

} // namespace

// ---------------------------------------------------------------------------
// Branches

GraphTreeBranch* graph_branch_alloc(uint32_t node_capacity, uint32_t input_count)
{
    GraphTreeBranch* branch = nullptr;
    try {
        // Zeroed members let graph_branch_free clean up wherever the set-up stops; if this
        // allocation itself fails, branch is still null and the free returns at once.
        branch = new GraphTreeBranch{};
        // A zero input_count throws here, so the graph of a branch has at least one input slot.
        frame_ref_array_create(&branch->resolved_inputs, input_count);
        connection_array_create(&branch->connections, input_count);
        branch->graph = filter_graph_alloc(node_capacity, input_count);
    } catch (const std::runtime_error& e) {
        platform::log_error("Fail to create video graph tree branch : %s\n", e.what());
        graph_branch_free(&branch);
        throw;
    } catch (const std::bad_alloc&) {
        platform::log_debug("Not enough memory to allocate graph tree branch\n");
        graph_branch_free(&branch);
        throw;
    }
    return branch;
}

void graph_branch_free(GraphTreeBranch** branch)
{
    if (!branch || !*branch)
        return;
    GraphTreeBranch* b = *branch;
    filter_graph_free(b->graph);
    connection_array_destroy(&b->connections);
    frame_ref_array_destroy(&b->resolved_inputs);
    delete b;
    *branch = nullptr;
}

uint32_t graph_branch_add_filter(GraphTreeBranch* branch, FilterNode* node)
{
    return filter_graph_add(branch->graph, node);
}

void graph_branch_ensure_node(GraphTreeBranch* branch)
{
    if (!branch->graph)
        throw std::runtime_error("No graph in branch");
    // A graph without nodes has no output that another branch or the tree could connect to. The
    // added node becomes index 0 and forwards input 0.
    if (branch->graph->node_count == 0)
        filter_graph_add(branch->graph, create_passthrough_filter());
}

void graph_branch_connect_input(GraphTreeBranch* branch, uint32_t global_input_index)
{
    // The index is not checked here, because the number of frames is known only once the tree's
    // inputs are set; resolve_connection checks it during the run.
    connection_array_append(&branch->connections, TreeConnection{kTreeGlobalInput, global_input_index});
}

uint32_t graph_branch_connect_branch(VideoGraphTree* tree, GraphTreeBranch* branch, uint32_t earlier_branch_index)
{
    if (earlier_branch_index >= tree->branch_count)
        throw std::runtime_error("Invalid graph prev index");
    // The last node is looked up now and its index stored. If the earlier branch has 3 nodes, the
    // connection keeps node 2 even when a fourth is added later, so finish a branch before
    // connecting to it.
    const uint32_t node = graph_branch_last_node_index(tree->branches[earlier_branch_index]);
    connection_array_append(&branch->connections, TreeConnection{earlier_branch_index, node});
    return node;
}

uint32_t graph_branch_last_node_index(const GraphTreeBranch* branch)
{
    if (!branch->graph)
        throw std::runtime_error("invalid graph");
    // Also keeps the subtraction below from wrapping to a huge index.
    if (branch->graph->node_count == 0) {
        platform::log_debug("Empty graph branch\n");
        throw std::runtime_error("Empty graph branch");
    }
    return branch->graph->node_count - 1;
}

// ---------------------------------------------------------------------------
// Trees

VideoGraphTree* graph_tree_alloc(uint32_t branch_capacity, uint32_t input_capacity, uint32_t output_capacity)
{
    VideoGraphTree* tree = nullptr;
    try {
        tree = new VideoGraphTree{};
        frame_ref_array_create(&tree->inputs, input_capacity);
        // The inputs array already exists at this point; the handler below releases it with the
        // tree.
        if (branch_capacity == 0)
            throw std::runtime_error("No graph");
        tree->branches = new GraphTreeBranch*[branch_capacity]();
        tree->branch_capacity = branch_capacity;
        frame_ref_array_create(&tree->outputs, output_capacity);
        connection_array_create(&tree->output_connections, output_capacity);
    } catch (const std::runtime_error& e) {
        platform::log_error("Fail to create video graph tree : %s\n", e.what());
        graph_tree_free(&tree);
        throw;
    } catch (const std::bad_alloc&) {
        platform::log_debug("Not enough memory to allocate graph tree\n");
        graph_tree_free(&tree);
        throw;
    }
    return tree;
}

void graph_tree_free(VideoGraphTree** tree)
{
    if (!tree || !*tree)
        return;
    VideoGraphTree* t = *tree;
    frame_ref_array_destroy(&t->inputs);
    // Only the entries in use are freed, each with its graph and nodes. A branch that was never
    // added is not reached from here.
    for (uint32_t i = 0; i < t->branch_count; ++i)
        graph_branch_free(&t->branches[i]);
    delete[] t->branches;
    frame_ref_array_destroy(&t->outputs);
    connection_array_destroy(&t->output_connections);
    delete t;
    *tree = nullptr;
}

void graph_tree_add_branch(VideoGraphTree* tree, GraphTreeBranch* branch)
{
    // A full tree does not take the branch: it stays with the caller, who must free it, unlike a
    // node refused by filter_graph_add.
    if (tree->branch_count >= tree->branch_capacity) {
        platform::log_debug("Not enough space to store tree branch : max size : %u (used size : %u)\n",
                    tree->branch_capacity, tree->branch_count);
        throw std::runtime_error("Invalid space for video graph branch");
    }
    tree->branches[tree->branch_count++] = branch;
}

uint32_t graph_tree_add_output(VideoGraphTree* tree, uint32_t branch_index)
{
    if (branch_index >= tree->branch_count)
        throw std::runtime_error("Invalid graph prev index");
    // As with branch connections, the node index is fixed at this moment, so add the branch's
    // filters first. The same branch may be chosen twice and then fills two output slots.
    const uint32_t node = graph_branch_last_node_index(tree->branches[branch_index]);
    connection_array_append(&tree->output_connections, TreeConnection{branch_index, node});
    return node;
}

uint32_t graph_tree_add_last_output(VideoGraphTree* tree)
{
    // Without this check, branch_count - 1 would wrap on an empty tree.
    if (tree->branch_count == 0)
        throw std::runtime_error("Invalid last graph : no graph");
    return graph_tree_add_output(tree, tree->branch_count - 1);
}

void graph_tree_set_inputs(VideoGraphTree* tree, VideoFrame* const* frames, uint32_t count)
{
    // The marks and the output count are cleared before the count check, so even after a refusal
    // no branch passes as processed for the old inputs.
    for (uint32_t i = 0; i < tree->branch_count; ++i)
        tree->branches[i]->processed = 0;
    tree->outputs.count = 0;
    if (count > tree->inputs.capacity) {
        platform::log_error("ERROR : Too much input frames for graph (Nb inputs : %d ; Max nb Frames : %d)\n", int(count),
                    int(tree->inputs.capacity));
        throw std::runtime_error("Invalid input frames count graph tree");
    }
    for (uint32_t i = 0; i < count; ++i)
        tree->inputs.frames[i] = frames[i];
    // A count of 0 is accepted; a connection to a global input then fails during the run.
    tree->inputs.count = count;
}

uint32_t graph_tree_run(VideoGraphTree* tree)
{
    for (uint32_t b = 0; b < tree->branch_count; ++b) {
        GraphTreeBranch* branch = tree->branches[b];
        // The array is refilled in place for each run. Frames follow the order of the connect
        // calls, so the first connection made feeds slot 0 of the graph.
        branch->resolved_inputs.count = 0;
        for (uint32_t c = 0; c < branch->connections.count; ++c)
            frame_ref_array_append(&branch->resolved_inputs, resolve_connection(tree, branch->connections.items[c]));
        if (branch->resolved_inputs.count != branch->connections.count) {
            platform::log_debug("Inputs frames : %u != Branch connexions count : %u\n", branch->resolved_inputs.count,
                        branch->connections.count);
            throw std::runtime_error("Can't connect all inputs for branch processing");
        }
        filter_graph_run(branch->graph, branch->resolved_inputs.frames, branch->resolved_inputs.count);
        // Set only once the graph has returned. If it throws, the branch stays unprocessed, later
        // branches don't run and no outputs are gathered.
        branch->processed = 1;
    }
    // Outputs keep the order in which they were added. Their count is reset by
    // graph_tree_set_inputs and not here, so call that before each run; otherwise new results are
    // appended behind the old ones until the array is full.
    for (uint32_t c = 0; c < tree->output_connections.count; ++c)
        frame_ref_array_append(&tree->outputs, resolve_connection(tree, tree->output_connections.items[c]));
    if (tree->outputs.count != tree->output_connections.count)
        throw std::runtime_error("Invalid output frame connections");
    return tree->outputs.count;
}

bool graph_tree_get_error(const VideoGraphTree* tree, char* out_text)
{
    // Reports one warning only, from the earliest branch that has one.
    for (uint32_t b = 0; b < tree->branch_count; ++b)
        if (filter_graph_get_error(tree->branches[b]->graph, out_text))
            return true;
    return false;
}

// A return of 0 may be a real frame number, so the caller has to look at *found to tell it from a
// missing frame.
uint32_t graph_tree_first_input_frame_number(const VideoGraphTree* tree, uint8_t* found)
{
    *found = 0;
    if (tree->inputs.count == 0) {
        platform::log_debug("Invalid no input frame tree\n");
        return 0;
    }
    if (!tree->inputs.frames[0]) {
        platform::log_debug("Invalid first frame input tree\n");
        return 0;
    }
    *found = 1;
    return tree->inputs.frames[0]->frame_number;
}

// ---------------------------------------------------------------------------
// Passthrough node

namespace {
// The node has no context and its output is a borrowed frame, so there is nothing to release.
void close_passthrough_filter(FilterNode*) {}
} // namespace

FilterNode* create_passthrough_filter()
{
    FilterNode* node = filter_node_alloc(FilterKind_Passthrough, 1);
    node->process = process_passthrough_filter;
    node->close = close_passthrough_filter;
    return node;
}

void process_passthrough_filter(FilterNode* node)
{
    // The pointer itself is handed on, without a copy. A null input gives a null output, which
    // filter_graph_node_output later rejects.
    node->output = node->inputs[0];
}

VideoFrame* node_input(const FilterNode* node, uint32_t index)
{
    // The last test catches a slot the graph left null, such as the second slot of a node fed by
    // one frame.
    if (!node || !node->inputs || index >= node->input_count || !node->inputs[index])
        throw std::runtime_error("Invalid inputs");
    return node->inputs[index];
}
