/*
 * Checks a bounded byte reader and writer against small in-memory buffers, from single integers up
 * to sub-ranges. A shared list of operations drives both table tests: one helper turns an
 * operation into a read, another into a write, and the writer test reads its own output back
 * through the cursor. The rule tested throughout is that an access that does not fit yields zero,
 * null or an empty cursor, leaves the position alone and sets an overrun flag. That flag stays
 * set, yet later accesses that do fit still work.
 */
#include "media/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The order matters: op_name uses the enumerator's value as an index, so a new entry must go in
// the same place in its names array.
enum class Op { U8, Le16, Le24, Le32, Le64, Be16, Be32, Be64 };

const char* op_name(Op op)
{
    static const char* const names[] = {"u8", "le16", "le24", "le32", "le64", "be16", "be32", "be64"};
    return names[int(op)];
}

uint64_t read_with(ByteCursor& c, Op op)
{
    switch (op) {
    case Op::U8: return c.u8();
    case Op::Le16: return c.le16();
    case Op::Le24: return c.le24();
    case Op::Le32: return c.le32();
    case Op::Le64: return c.le64();
    case Op::Be16: return c.be16();
    case Op::Be32: return c.be32();
    case Op::Be64: return c.be64();
    }
    // Reached only if op holds a value outside the enumerators; without it such a call would run
    // off the end of a non-void function.
    return 0;
}

// The casts cut v down to the parameter width. There is no 24-bit type, so le24 receives 32 bits
// and the writer itself has to drop the top byte.
void write_with(ByteWriter& w, Op op, uint64_t v)
{
    switch (op) {
    case Op::U8: w.u8(uint8_t(v)); break;
    case Op::Le16: w.le16(uint16_t(v)); break;
    case Op::Le24: w.le24(uint32_t(v)); break;
    case Op::Le32: w.le32(uint32_t(v)); break;
    case Op::Le64: w.le64(v); break;
    case Op::Be16: w.be16(uint16_t(v)); break;
    case Op::Be32: w.be32(uint32_t(v)); break;
    case Op::Be64: w.be64(v); break;
    }
}

// The byte at offset n is n + 1, so a value read shows where it came from. Nine bytes let a 64-bit
// read fit from offset 0 or 1 and miss by one byte from offset 2.
const Bytes kCounting = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteCursor, ReadsEachWidthAndOrderAndStopsAtTheEnd)
{
    struct Case {
        Bytes data;
        uint64_t start;    // bytes skipped before the read
        Op op;
        uint64_t expected; // 0 when the read does not fit
        uint64_t position; // after the read
        bool overrun;
    };
    const Case cases[] = {
        {kCounting, 0, Op::U8, 0x01, 1, false},
        {kCounting, 0, Op::Le16, 0x0201, 2, false},
        {kCounting, 0, Op::Le24, 0x030201, 3, false},
        {kCounting, 0, Op::Le32, 0x04030201, 4, false},
        {kCounting, 0, Op::Le64, 0x0807060504030201ull, 8, false},
        {kCounting, 0, Op::Be16, 0x0102, 2, false},
        {kCounting, 0, Op::Be32, 0x01020304, 4, false},
        {kCounting, 0, Op::Be64, 0x0102030405060708ull, 8, false},
        // Reads that end exactly at the end of the buffer.
        {kCounting, 7, Op::Le16, 0x0908, 9, false},
        {kCounting, 7, Op::Be16, 0x0809, 9, false},
        {kCounting, 1, Op::Be64, 0x0203040506070809ull, 9, false},
        {kCounting, 6, Op::Le24, 0x090807, 9, false},
        // One byte short: nothing read, nothing moved.
        {kCounting, 7, Op::Le24, 0, 7, true},
        {kCounting, 6, Op::Be32, 0, 6, true},
        {kCounting, 2, Op::Le64, 0, 2, true},
        {kCounting, 9, Op::U8, 0, 9, true},
        {Bytes{}, 0, Op::U8, 0, 0, true},
        // High bits stay unsigned.
        {Bytes{0xFF, 0xFE, 0xFD, 0xFC}, 0, Op::Be32, 0xFFFEFDFCu, 4, false},
        {Bytes{0x80, 0xFF}, 0, Op::Le16, 0xFF80, 2, false},
        {Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 0, Op::Be64, 0x8000000000000001ull, 8, false},
        {Bytes{0x00, 0x00, 0x80}, 0, Op::Le24, 0x800000, 3, false},
    };
    for (const Case& c : cases) {
        ByteCursor cur(c.data.data(), c.data.size());
        // The later checks mean nothing from a wrong start, hence the assert. A skip of 0 has to
        // succeed even on the empty buffer.
        ASSERT_TRUE(cur.skip(c.start));
        EXPECT_EQ(read_with(cur, c.op), c.expected) << op_name(c.op) << " from " << c.start;
        EXPECT_EQ(cur.position(), c.position) << op_name(c.op) << " from " << c.start;
        // Holds for refused reads too: Le24 from 7 stays at 7 and leaves 9 - 7 = 2.
        EXPECT_EQ(cur.left(), c.data.size() - c.position) << op_name(c.op) << " from " << c.start;
        EXPECT_EQ(cur.overrun(), c.overrun) << op_name(c.op) << " from " << c.start;
    }
}

TEST(ByteCursor, OverrunStaysSetAfterReadsThatFit)
{
    // The cursor is told of 3 bytes although the array has 9, so le32 must be refused because of
    // the given size.
    ByteCursor c(kCounting.data(), 3);
    EXPECT_EQ(c.le32(), 0u);
    EXPECT_TRUE(c.overrun());
    EXPECT_EQ(c.u8(), 0x01);
    EXPECT_EQ(c.le16(), 0x0302);
    EXPECT_TRUE(c.overrun());
}

TEST(ByteCursor, MovesAndTakesInsideTheBufferOnly)
{
    ByteCursor c(kCounting.data(), kCounting.size());
    EXPECT_TRUE(c.has(9));
    EXPECT_FALSE(c.overrun());
    // The end itself is a valid position, with nothing left to read.
    EXPECT_TRUE(c.seek(9));
    EXPECT_EQ(c.left(), 0u);
    EXPECT_TRUE(c.seek(4));
    EXPECT_EQ(c.u8(), 0x05);
    EXPECT_FALSE(c.overrun());

    EXPECT_FALSE(c.seek(10));
    EXPECT_TRUE(c.overrun());
    // Still 5, from the seek to 4 and the one byte read; the refused seek did not move it.
    EXPECT_EQ(c.position(), 5u);

    ByteCursor t(kCounting.data(), kCounting.size());
    const uint8_t* p = t.take(3);
    // take returns a pointer into the caller's buffer, not a copy, so the buffer must outlive it.
    ASSERT_EQ(p, kCounting.data());
    EXPECT_EQ(t.current(), kCounting.data() + 3);
    // Six bytes are left after the first take, so asking for 7 gives null and the position stays
    // at 3.
    EXPECT_EQ(t.take(7), nullptr);
    EXPECT_TRUE(t.overrun());
    EXPECT_EQ(t.position(), 3u);

    ByteCursor s(kCounting.data(), kCounting.size());
    EXPECT_FALSE(s.skip(10));
    EXPECT_EQ(s.position(), 0u);
    EXPECT_TRUE(s.overrun());
    EXPECT_TRUE(s.has(0));
}

TEST(ByteCursor, SubCursorSeesOnlyItsBytes)
{
    ByteCursor c(kCounting.data(), kCounting.size());
    c.skip(2);
    ByteCursor inner = c.sub(4);
    EXPECT_FALSE(c.overrun());
    EXPECT_EQ(c.position(), 6u);
    EXPECT_EQ(inner.size(), 4u);
    EXPECT_EQ(inner.be32(), 0x03040506u);
    // The outer buffer holds 0x07 here, but the inner cursor ends after its four bytes and reads
    // 0.
    EXPECT_EQ(inner.u8(), 0u);
    EXPECT_TRUE(inner.overrun());
    EXPECT_FALSE(c.overrun()) << "the outer cursor is not affected";

    // Only 3 bytes are left. A refused sub marks both the outer cursor and the empty one it
    // returns.
    ByteCursor too_long = c.sub(4);
    EXPECT_TRUE(c.overrun());
    EXPECT_TRUE(too_long.overrun());
    EXPECT_EQ(too_long.size(), 0u);
    EXPECT_EQ(c.position(), 6u);

    // Nothing from nothing is not an overrun, even without a buffer.
    ByteCursor none;
    EXPECT_FALSE(none.sub(0).overrun());
    EXPECT_FALSE(none.overrun());
    EXPECT_TRUE(none.sub(1).overrun());
}

TEST(ByteCursor, WindowIsTheRangeOrNothing)
{
    struct Case {
        uint64_t offset, length;
        bool inside;
    };
    // A window may be empty at offset 9, the end, but not at 10. In the last two cases offset +
    // length wraps round to 0, so a bounds check on the plain sum would wrongly accept them.
    const Case cases[] = {
        {0, 9, true}, {2, 3, true}, {9, 0, true}, {0, 0, true},
        {8, 2, false}, {10, 0, false}, {1, ~0ull, false}, {~0ull, 1, false},
    };
    ByteCursor c(kCounting.data(), kCounting.size());
    c.skip(5); // the position plays no part
    for (const Case& k : cases) {
        ByteCursor w = c.window(k.offset, k.length);
        EXPECT_EQ(w.overrun(), !k.inside) << k.offset << "+" << k.length;
        EXPECT_EQ(w.size(), k.inside ? k.length : 0) << k.offset << "+" << k.length;
        // An empty window has no first byte, and for offset 9 the index into kCounting would be
        // out of range.
        if (k.inside && k.length > 0) {
            EXPECT_EQ(w.u8(), kCounting[k.offset]);
        }
    }
    // Unlike sub, a refused window marks only the cursor it returns.
    EXPECT_FALSE(c.overrun());
    EXPECT_EQ(c.position(), 5u);
}

TEST(ByteWriter, WritesEachWidthAndOrderAndRefusesWhatDoesNotFit)
{
    struct Case {
        Op op;
        uint64_t value;
        uint64_t capacity;
        Bytes expected; // empty when the write does not fit
    };
    const Case cases[] = {
        {Op::U8, 0xAB, 1, {0xAB}},
        {Op::Le16, 0x1234, 2, {0x34, 0x12}},
        {Op::Le24, 0x123456, 3, {0x56, 0x34, 0x12}},
        {Op::Le32, 0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
        {Op::Le64, 0x0102030405060708ull, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {Op::Be16, 0x1234, 2, {0x12, 0x34}},
        {Op::Be32, 0x12345678, 4, {0x12, 0x34, 0x56, 0x78}},
        {Op::Be64, 0x0102030405060708ull, 8, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        // Only the low bytes of the width are written.
        {Op::Le24, 0xFF123456, 3, {0x56, 0x34, 0x12}},
        {Op::Be32, 0x1234, 3, {}},
        {Op::Le64, 1, 7, {}},
        {Op::U8, 1, 0, {}},
    };
    for (const Case& c : cases) {
        // Two spare bytes beyond the capacity, filled with 0xEE, reveal a write that goes too far.
        Bytes out(c.capacity + 2, 0xEE);
        ByteWriter w(out.data(), c.capacity);
        write_with(w, c.op, c.value);
        const bool fits = !c.expected.empty();
        EXPECT_EQ(w.overrun(), !fits) << op_name(c.op);
        EXPECT_EQ(w.position(), c.expected.size()) << op_name(c.op);
        // For a refused write this is all 0xEE, so a partly written value fails as well.
        Bytes want = c.expected;
        want.resize(out.size(), 0xEE); // nothing written past what fits
        EXPECT_EQ(out, want) << op_name(c.op);

        if (fits) {
            ByteCursor back(out.data(), c.expected.size());
            // Eight bytes need their own case, as shifting a 64-bit value by 64 is undefined. For
            // Le24 the mask is 0xFFFFFF, which turns 0xFF123456 into the 0x123456 that was stored.
            const uint64_t width_mask =
                c.expected.size() == 8 ? ~0ull : (1ull << (8 * c.expected.size())) - 1;
            EXPECT_EQ(read_with(back, c.op), c.value & width_mask) << op_name(c.op);
        }
    }
}

TEST(ByteWriter, BytesAndSkipStopAtTheCapacity)
{
    Bytes out(6, 0);
    ByteWriter w(out.data(), 5);
    w.bytes(kCounting.data(), 3);
    EXPECT_TRUE(w.skip(1));
    // One byte of room is left for two, so none is copied and the position stays at 4.
    w.bytes(kCounting.data(), 2);
    EXPECT_TRUE(w.overrun());
    EXPECT_EQ(w.position(), 4u);
    // Still fits at offset 4 despite the earlier overrun. The last byte of out lies beyond the
    // capacity of 5 and must remain 0.
    w.u8(0x77);
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x03, 0x00, 0x77, 0x00}));
    EXPECT_TRUE(w.overrun());
}

} // namespace
