/*
 * Checks the sizes and bytes of atoms against expectations assembled field by field with the B
 * builder. The tests build up from a bare header to a leaf and then a container, whose size is its
 * own header plus its children's totals. The container test uses the two small writer classes
 * defined here.
 */
#include "container/atom_writer.h"
#include "container/mov_atom_tree.h"

#include <gtest/gtest.h>

#include "tests/container/mov_test_util.h"

using movtest::B;
using movtest::Bytes;
using movtest::serialise;

TEST(AtomWriter, HeaderSwitchesTo64BitAtTheLimit)
{
    struct Case {
        uint64_t content;
        bool large;
        uint64_t total;
    };
    const Case cases[] = {
        {0, false, 8},
        {4294967286ull, false, 4294967294ull},  // total one below the limit
        {4294967287ull, true, 4294967303ull},   // total would reach 0xFFFFFFFF
        {6000000000ull, true, 6000000016ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Starts as the opposite of the expected answer, so the check fails if atom_total_size
        // leaves the flag untouched.
        bool large = !c.large;
        EXPECT_EQ(atom_total_size(c.content, &large), c.total);
        EXPECT_EQ(large, c.large);

        uint8_t header[16] = {};
        const uint64_t n = write_atom_header(header, "mdat", c.content);
        if (c.large) {
            EXPECT_EQ(n, 16u);
            // In the large form the 32-bit size field holds 1 and the real size follows the type:
            // 4 + 4 + 8 = 16 bytes.
            EXPECT_EQ(Bytes(header, header + 16), B().u32(1).s("mdat").u64(c.total).v);
        } else {
            EXPECT_EQ(n, 8u);
            EXPECT_EQ(Bytes(header, header + 8), B().u32(uint32_t(c.total)).s("mdat").v);
        }
    }
}

TEST(AtomWriter, LeafWritesHeaderThenPayload)
{
    const VMHD_Writer vmhd;
    bool large = true;
    // 8 header bytes plus 12 of payload: one u32 and four u16 values.
    EXPECT_EQ(vmhd.size(&large), 20u);
    EXPECT_FALSE(large);
    EXPECT_EQ(serialise(vmhd), B().u32(20).s("vmhd").u32(1).u16(0x40).u16(0x8000).u16(0x8000).u16(0x8000).v);
}

namespace {

// A child that claims a size without holding the bytes, to size containers
// past 4 GiB.
class HugeChild : public Atom_Writer {
public:
    explicit HugeChild(uint64_t content)
        : Atom_Writer("free")
        , content_(content)
    {
    }
    uint64_t content_size() const override { return content_; }

private:
    uint64_t content_;
};

class TestContainer : public Atom_Container_Writer {
public:
    TestContainer()
        : Atom_Container_Writer("test")
    {
    }
    void slot(std::unique_ptr<Atom_Writer> a) { add_slot(std::move(a)); }
};

} // namespace

TEST(AtomWriter, ContainerSkipsAbsentSlotsAndSumsChildren)
{
    TestContainer c;
    c.slot(std::make_unique<LOAD_Writer>());
    // A null slot must add neither size nor bytes.
    c.slot(nullptr);
    c.slot(std::make_unique<SMHD_Writer>());
    EXPECT_EQ(c.size(), 8u + 24u + 16u);
    const Bytes expected = B()
                               .u32(48).s("test")
                               .u32(24).s("load").u32(0).u32(0).u32(0).u32(0x100)
                               .u32(16).s("smhd").zeros(8)
                               .v;
    EXPECT_EQ(serialise(c), expected);

    // A child past 4 GiB makes both the child and its parent take the
    // 16-byte header.
    TestContainer big;
    // The child totals 4294967287 + 16 = 4294967303, and the parent's own header brings that to
    // 4294967319.
    big.slot(std::make_unique<HugeChild>(4294967287ull));
    bool large = false;
    EXPECT_EQ(big.size(&large), 4294967287ull + 16 + 16);
    EXPECT_TRUE(large);
}
