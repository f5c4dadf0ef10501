/*
 * Divides the rows of a picture into contiguous slices and runs a callback over them in parallel.
 * compute_slice_threading fills the start and row count tables, and process_slice_threading reads
 * them and hands the slices to parallel_for. The tables must be computed or cleared first, since
 * slice_count decides which entries are read.
 */
#include "media/slice_threading.h"

#include "platform/log.h"
#include "platform/parallel_for.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

void clear_slice_threading(SliceThreadingInfo* info)
{
    std::memset(info, 0, sizeof(*info));
}

void compute_slice_threading(SliceThreadingInfo* info, uint32_t height, uint32_t min_slice_height,
    uint32_t processor_count)
{
    info->slice_count = 0;
    if (height == 0)
        return;
    if (min_slice_height == 0)
        throw std::runtime_error("Invalid min height slice");
    uint32_t c = processor_count ? processor_count : platform::logical_processor_count();
    c = std::min(c, kMaxSlices);
    // Widened to 64 bits so that c * m cannot wrap.
    const uint64_t h = height, m = min_slice_height;

    if (static_cast<uint64_t>(c) * m >= h) {
        // Not enough rows for every processor to get more than the minimum.
        uint64_t s = 0;
        // With 100 rows, a minimum of 16 and 8 processors, six slices take 96 rows, the seventh
        // takes the last 4 and the eighth gets none, so slice_count ends at 7.
        for (uint32_t i = 0; i < c; ++i) {
            const uint64_t rows = s + m > h ? h - s : m;
            if (rows > 0) {
                info->start_row[info->slice_count] = static_cast<uint32_t>(s);
                info->row_count[info->slice_count] = static_cast<uint32_t>(rows);
                ++info->slice_count;
            }
            s += rows;
        }
        if (s != h)
            throw std::runtime_error("Fail to calc slice threading (1)");
        return;
    }

    const uint32_t q = height / c;
    if (q < min_slice_height)
        platform::log_warning("Warning : invalid height slice (%u ; Min expected : (%u)\n", q, min_slice_height);
    uint32_t r = height % c;
    uint64_t sum = 0;
    info->slice_count = c;
    for (uint32_t i = 0; i < c; ++i) {
        uint32_t rows = q;
        // The first r slices take one extra row: 10 rows over 4 slices give 3, 3, 2 and 2.
        if (r > 0) {
            ++rows;
            --r;
        }
        info->start_row[i] = static_cast<uint32_t>(sum);
        info->row_count[i] = rows;
        sum += rows;
    }
    if (sum != h) {
        platform::log_debug("Invlaid height end slice threading : %u (expected : %u) (Nb cores : %u)\n",
            static_cast<uint32_t>(sum), height, c);
        throw std::runtime_error("Fail to calc slice threading (2)");
    }
}

void process_slice_threading(const SliceThreadingInfo* info, SliceCallback callback, void* user)
{
    if (info->slice_count == 0)
        return;
    // A lone slice runs on the calling thread, without the cost of parallel_for.
    if (info->slice_count == 1) {
        if (info->row_count[0] != 0)
            callback(info->start_row[0], info->row_count[0], user);
        return;
    }
    platform::parallel_for(std::min(info->slice_count, kMaxSlices), [&](uint32_t i) {
        if (info->row_count[i] != 0)
            callback(info->start_row[i], info->row_count[i], user);
    });
}
