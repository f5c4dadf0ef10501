// Feeds arbitrary payloads to the Notch LC decoder node. The payload is
// LZ4-compressed here so that the fuzzer works on the decoder's tables and
// bit streams rather than on the compressed form. The node size follows the
// payload's own width and height words (kept small), so that the header
// check lets most inputs through to the stages; any read outside the payload
// or write outside the planes is caught by the sanitizers.

#include "media/filter_graph.h"
#include "media/notchlc_decoder.h"
#include "media/video_frame.h"

#include <lz4.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

uint32_t rd32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const int32_t formats[] = {32, 33, 1, 4, 5, 6};
    const int32_t fmt = formats[data[0] % 6];
    const uint8_t* payload = data + 1;
    const size_t payload_size = size - 1;
    uint32_t width = 16, height = 16;
    if (payload_size >= 8) {
        width = rd32(payload) % 70 + 1;
        height = rd32(payload + 4) % 70 + 1;
    }
    std::vector<uint8_t> copy(payload, payload + payload_size);
    if (copy.size() >= 8) {
        put32(copy.data(), width);
        put32(copy.data() + 4, height);
    }

    std::vector<uint8_t> frame(16 + LZ4_compressBound(static_cast<int>(copy.size())));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(copy.data()),
        reinterpret_cast<char*>(frame.data() + 16), static_cast<int>(copy.size()), static_cast<int>(frame.size() - 16));
    if (n <= 0 && !copy.empty())
        return 0;
    frame.resize(16 + static_cast<size_t>(n));
    put32(frame.data(), 0x4E4C4331u);
    put32(frame.data() + 4, static_cast<uint32_t>(copy.size()));
    put32(frame.data() + 8, static_cast<uint32_t>(n));
    put32(frame.data() + 12, 1);

    FilterNode* node = create_notchlc_decoder_node(NotchLcDecoderParams{fmt, width, height, 0});
    VideoFrame* in = video_frame_alloc();
    video_frame_reserve_data(in, static_cast<uint32_t>(frame.size()), VideoFrameNotchLcData);
    std::memcpy(in->planes[0], frame.data(), frame.size());
    node->inputs[0] = in;
    try {
        node->process(node);
    } catch (const std::runtime_error&) {
    } catch (const std::bad_alloc&) {
    }
    filter_node_free(node);
    video_frame_free(&in);
    return 0;
}
