// Feeds arbitrary bytes to the scan of a Matroska file's block times, and
// its times to the judge of times that go back, as the probe does. The scan
// must end, read only inside the data, and report no more blocks than the
// data can hold heads of (five bytes each at the least).

#include "container/mkv_block_times.h"
#include "container/stream_joins.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MkvReadAt read = [data, size](uint64_t pos, uint8_t* out, size_t n) -> size_t {
        if (pos >= size)
            return 0;
        const size_t got = std::min<size_t>(n, size - size_t(pos));
        std::memcpy(out, data + pos, got);
        return got;
    };
    for (unsigned video = 0; video < 2; ++video) {
        StreamJoins backs(1, 1000, true, JoinSteps::Back, 2);
        uint64_t seen = 0;
        const MkvBlockScan scan = mkv_block_times(read, size, video, [&](int64_t ticks, uint64_t scale, bool key) {
            if (scale == 0)
                __builtin_trap();
            ++seen;
            backs.shift(ticks, AV_NOPTS_VALUE, 0, key);
        });
        if (seen != scan.blocks || scan.blocks * 5 > size || (scan.track == 0 && scan.blocks > 0) ||
            (scan.complete && !scan.matroska))
            __builtin_trap();
    }
    return 0;
}
