// Feeds generated packet times (steps of a standard period with jitter,
// holds, B-frame delays, times going back and jumping forward, packets
// without a time, key frames anywhere) to the timing rules: the shift of
// joined parts (of a transport stream, and of another container whose
// presentation times go back, past the reorder its times show), the grid of the frames and their slots, and
// the part each stretch of a stream beside the pictures is taken for.
// Nothing may crash or overflow, and what comes out holds together: the
// shifted transport stream only goes forward, every packet is either shown
// or counted as left out (another container leaves none out), and the
// frames written are bounded by the frames held plus the holds the
// display-interval rule allows (a frame stays on screen until the next
// one's time).

#include "container/frame_grid.h"
#include "container/mov_sample_times.h"
#include "container/stream_joins.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

struct Packet {
    int64_t pts, dts, duration;
    bool key;
};

// Time bases and periods, in ticks, the way containers keep them.
struct Clock {
    int tb_num, tb_den;
    int64_t period;
};
constexpr Clock kClocks[] = {{1, 90000, 3600},  {1, 90000, 3003}, {1, 1000, 40},   {1, 1000, 33}, {1, 15360, 256},
                             {1, 15360, 614},   {1, 25, 1},       {1001, 30000, 1}, {1, 90000, 1500}, {1, 48000, 1024}};

// The grid of the frames shown at these times (each part of a stream whose
// times went back from its time in `parts` on) and their slots: each frame
// held no longer than until the next one's time, the frames written within
// the span.
void check_grid(std::vector<int64_t> shown, const Clock& clock, const std::vector<int64_t>& parts = {})
{
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    const SrcRational tb{uint32_t(clock.tb_num), uint32_t(clock.tb_den)};
    const FrameGrid grid = frame_grid_of(shown, tb, parts);
    if (grid.kind == FrameGrid_Unknown)
        return;
    if (grid.rate.num == 0 || grid.rate.den == 0 || uint64_t(grid.rate.num) > uint64_t(grid.rate.den) * 121)
        std::abort();
    const double rate = double(grid.rate.num) / grid.rate.den;
    int64_t before = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int64_t slot = frame_grid_slot(shown[i] - shown.front(), tb, grid.rate);
        if (i == 0 && slot != 0)
            std::abort();
        if (i > 0) {
            // A frame is held until the next one's time: no longer than
            // the step between them, give or take the rounding.
            const double step = double(shown[i] - shown[i - 1]) * clock.tb_num / clock.tb_den;
            if (slot < before || double(slot - before) > step * rate + 1.0)
                std::abort();
        }
        before = slot;
    }
    // The frames written: the frames held plus their holds, within the
    // span.
    const double span = double(shown.back() - shown.front()) * clock.tb_num / clock.tb_den;
    if (double(before + 1) > span * rate + 2.0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const Clock clock = kClocks[in.byte() % (sizeof kClocks / sizeof kClocks[0])];
    const int64_t second = std::max<int64_t>(clock.tb_den / clock.tb_num, 1);
    // The stretches of a stream beside the pictures: where each begins, as
    // a share of the packets read, and its time against the first picture.
    std::vector<uint8_t> beside(size_t(in.byte() % 16) * 2);
    for (uint8_t& b : beside)
        b = in.byte();
    // Packets, in decode order: their times stay within a 33-bit clock's
    // span many times over, as a container's do.
    std::vector<Packet> packets;
    int64_t dts = int64_t(in.byte()) * second * 100;
    while (in.more() && packets.size() < 4000) {
        const uint8_t op = in.byte(), arg = in.byte(), flags = in.byte();
        const int64_t jitter = (int64_t(int8_t(arg)) * clock.period) / 512;
        switch (op % 8) {
        case 4: dts += clock.period * (1 + arg % 60); break;                     // a hold
        case 5: dts -= clock.period * arg; break;                                // back: a join
        case 6: dts += second * (10 + arg); break;                               // far forward: a join
        case 7: break;                                                           // the same time again
        default: dts += std::max<int64_t>(clock.period + jitter, 0); break;      // the next frame
        }
        dts = std::clamp<int64_t>(dts, -(int64_t(1) << 40), int64_t(1) << 40);
        const int64_t delay = (flags & 6) * clock.period / 2; // B-frames shown later
        const bool timed = (flags & 8) == 0;
        packets.push_back({timed ? dts + delay : AV_NOPTS_VALUE, timed && (flags & 16) == 0 ? dts : AV_NOPTS_VALUE,
            (flags & 32) != 0 ? clock.period : 0, (flags & 1) != 0});
    }

    // The shift: each part follows the one before, its pictures before its
    // first key frame left out.
    StreamJoins joins(clock.tb_num, clock.tb_den, true);
    std::vector<int64_t> shown;
    std::vector<std::vector<JoinedPacket>> parts(1);
    int64_t last = AV_NOPTS_VALUE;
    uint64_t taken = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        bool left_out = false;
        const size_t part_before = joins.part();
        const int64_t by = joins.shift(p.pts, p.dts, p.duration, p.key, &left_out);
        parts.resize(joins.part() + 1);
        const int64_t raw = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
        if (raw != AV_NOPTS_VALUE)
            parts.back().push_back({uint64_t(i), double(raw) * clock.tb_num / clock.tb_den});
        if (left_out)
            continue;
        ++taken;
        if (raw == AV_NOPTS_VALUE)
            continue;
        // The shifted decode times never go back, but for a time FFmpeg
        // guessed a few pictures below the one before: it stays in its part.
        if (last != AV_NOPTS_VALUE && raw + by < last && joins.part() != part_before)
            std::abort();
        last = std::max(last == AV_NOPTS_VALUE ? raw + by : last, raw + by);
        if (p.pts != AV_NOPTS_VALUE)
            shown.push_back(p.pts + by);
    }
    uint64_t left_out = 0;
    for (const StreamJoin& j : joins.joins())
        left_out += j.left_out;
    if (taken + left_out != packets.size() || joins.part() != joins.joins().size())
        std::abort();

    check_grid(shown, clock);

    // Another container: its presentation times judged past the reorder,
    // none left out; a part begins one step past the latest time of the
    // part before, after every time shown before it.
    // Its reorder as an MP4's sample table tells it, from the packets with
    // both times: no deeper than the window it is judged in.
    std::vector<MovSampleTime> samples;
    for (const Packet& p : packets)
        if (p.pts != AV_NOPTS_VALUE && p.dts != AV_NOPTS_VALUE)
            samples.push_back({p.dts, p.pts, p.duration, p.key});
    const int reorder = mov_reorder_depth(samples);
    if (reorder < 0 || size_t(reorder) > kReorderWindow)
        std::abort();
    StreamJoins back(clock.tb_num, clock.tb_den, true, JoinSteps::Back, reorder);
    // Given in decode order, each packet's shift taken once it is known, as
    // the readers take them: a picture on the latest time holds the ones
    // after it until the clock tells whether it stepped back, and those
    // held may then each begin a part.
    std::vector<int64_t> back_shown;
    std::deque<int64_t> given;
    const auto take_known = [&] {
        while (back.ready()) {
            const StreamJoins::Taken t = back.take_given();
            if (given.empty() || t.part > back.joins().size())
                std::abort();
            const int64_t raw = given.front();
            given.pop_front();
            if (raw != AV_NOPTS_VALUE)
                back_shown.push_back(raw + t.shift);
        }
    };
    for (const Packet& p : packets) {
        back.give(p.pts, p.dts, p.duration, p.key, AV_NOPTS_VALUE);
        given.push_back(p.pts != AV_NOPTS_VALUE ? p.pts : p.dts);
        take_known();
    }
    back.finish();
    take_known();
    if (!given.empty() || back.given() != 0 || back.part() != back.joins().size())
        std::abort();
    std::vector<int64_t> back_parts;
    for (const StreamJoin& j : back.joins())
        back_parts.push_back(j.shown);
    check_grid(back_shown, clock, back_parts);

    // The part of each stretch of a stream beside the pictures: later and
    // later, and one of the parts.
    std::vector<JoinedPacket> stretches;
    const double origin = parts.front().empty() ? 0.0 : parts.front().front().seconds;
    for (size_t i = 0; i + 1 < beside.size(); i += 2)
        stretches.push_back({uint64_t(beside[i]) * packets.size() / 256, origin + double(int8_t(beside[i + 1])) / 8.0});
    const std::vector<int> of = join_stretch_parts(parts, stretches);
    if (of.size() != stretches.size())
        std::abort();
    int after = -1;
    for (const int part : of) {
        if (part < -1 || part >= int(parts.size()) || (part >= 0 && part <= after))
            std::abort();
        after = std::max(after, part);
    }
    return 0;
}
