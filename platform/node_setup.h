#pragma once
// Construction and closing of processing nodes, shared by the video graph's
// nodes (media/filter_graph.h) and the audio nodes (audio/audio_node.h). A
// node record has `context`, `output`, `process` and `close` members; its
// private context is owned by the node and freed by its close callback.

#include <type_traits>

namespace platform {

// Gives a freshly allocated `node` a new value-initialised Context. The node
// owns the context and has its close callback before `setup` runs, so a node
// whose set-up throws is freed by `free_node` through its own close, like a
// finished one: close must accept a context in any partly set-up state and
// `delete` it. `setup(ctx)` or `setup(ctx, node)` does the node's own checks
// and allocations and returns the node's output; `process` is installed once
// it returned.
template <typename Context, typename Node, typename Setup>
Node* set_up_node(Node* node, void (*process)(Node*), void (*close)(Node*), void (*free_node)(Node*), Setup& setup)
{
    try {
        Context* ctx = new Context{};
        node->context = ctx;
        node->close = close;
        if constexpr (std::is_invocable_v<Setup&, Context*, Node*>)
            node->output = setup(ctx, node);
        else
            node->output = setup(ctx);
    } catch (...) {
        free_node(node);
        throw;
    }
    node->process = process;
    return node;
}

// Close callback of a node whose context has a function that frees it whole
// (its members and the record): frees the context once and forgets it and
// the output that lived in it.
template <typename Node, typename Context, void (*free_context)(Context*)>
void close_node_context(Node* node)
{
    if (!node || !node->context)
        return;
    free_context(static_cast<Context*>(node->context));
    node->context = nullptr;
    node->output = nullptr;
}

} // namespace platform
