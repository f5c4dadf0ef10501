// The pages missing before an Ogg stream's first sound, on Ogg files made by
// ffmpeg and damaged here: a page's capture pattern zeroed or a byte of its
// body changed (its checksum then wrong), the first sound's page or a later
// one, against files whose sound starts late and files of two sound streams.
#include "container/ogg_pages.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

const std::string kVorbis("\x01vorbis", 7);

// A page as the file holds it.
struct Page {
    size_t pos = 0;
    uint32_t serial = 0;
    int64_t granule = 0;
};

uint32_t le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<Page> pages_of(const Bytes& b)
{
    std::vector<Page> pages;
    for (size_t at = 0; at + 27 <= b.size();) {
        const size_t segments = b[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            size += b[at + 27 + i];
        const int64_t granule = int64_t(uint64_t(le32(b, at + 6)) | uint64_t(le32(b, at + 10)) << 32);
        pages.push_back(Page{at, le32(b, at + 14), granule});
        at += size;
    }
    return pages;
}

// The serial of the `ordinal`-th stream whose first page holds `signature`.
uint32_t serial_of(const Bytes& b, const std::vector<Page>& pages, const std::string& signature, int ordinal)
{
    for (const Page& p : pages) {
        const size_t body = p.pos + 27 + b[p.pos + 26];
        if ((b[p.pos + 5] & 2) && std::string(b.begin() + std::ptrdiff_t(body),
                                      b.begin() + std::ptrdiff_t(body + signature.size())) == signature &&
            ordinal-- == 0)
            return p.serial;
    }
    return 0;
}

// The `index`-th page of `serial` whose granule position is above 0.
const Page* data_page(const std::vector<Page>& pages, uint32_t serial, int index)
{
    for (const Page& p : pages)
        if (p.serial == serial && p.granule > 0 && index-- == 0)
            return &p;
    return nullptr;
}

enum class Harm { None, CapturePattern, Body };

struct Case {
    const char* name;
    const char* encode;  // ffmpeg's arguments after the inputs
    std::string signature;
    int ordinal;         // of the stream damaged and asked about
    int damaged_page;    // among its data pages
    Harm harm;
    uint64_t most_bytes; // 0: the whole file
    uint32_t lost;
};

const Case kCases[] = {
    {"whole", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 0, Harm::None, 0, 0},
    {"first_sound_page_pattern", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 0,
        Harm::CapturePattern, 0, 1},
    {"first_sound_page_checksum", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 0, Harm::Body, 0, 1},
    // Later pages are told by the times of the sound.
    {"second_sound_page", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 1, Harm::CapturePattern, 0,
        0},
    {"sound_starts_late", "-map 0:v -map 2:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 0, Harm::None, 0, 0},
    {"second_stream_of_two", "-map 0:v -map 1:a -map 2:a -c:v libtheora -c:a libvorbis", kVorbis, 1, 0,
        Harm::CapturePattern, 0, 1},
    {"opus", "-map 1:a -c:a libopus", "OpusHead", 0, 0, Harm::CapturePattern, 0, 1},
    // The first sound's page past the bytes read.
    {"past_the_bytes_read", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", kVorbis, 0, 0, Harm::CapturePattern,
        4096, 0},
};

} // namespace

TEST(OggPages, LostBeforeTheFirstSound)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "ogg_pages";
    fs::create_directories(dir);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".ogg");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -itsoffset 1 "
                               "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 " +
                               std::string(c.encode) + " " + testsupport::shell_quote(file.string()))
                                  .c_str()),
            0);
        Bytes bytes = testsupport::read_file(file);
        const std::vector<Page> pages = pages_of(bytes);
        const uint32_t serial = serial_of(bytes, pages, c.signature, c.ordinal);
        const Page* page = data_page(pages, serial, c.damaged_page);
        ASSERT_NE(page, nullptr);
        if (c.harm == Harm::CapturePattern)
            bytes[page->pos] = 0;
        else if (c.harm == Harm::Body)
            bytes[page->pos + 27 + bytes[page->pos + 26]] ^= 0x55;
        testsupport::write_file(file, bytes);
        if (c.most_bytes > 0) {
            ASSERT_GT(page->pos, c.most_bytes);
        }
        EXPECT_EQ(ogg_pages_lost_before_data(file, c.signature, uint32_t(c.ordinal),
                      c.most_bytes ? c.most_bytes : bytes.size()),
            c.lost);
        // The other streams of the file lost nothing.
        if (c.ordinal == 1) {
            EXPECT_EQ(ogg_pages_lost_before_data(file, c.signature, 0, bytes.size()), 0u);
        }
    }
}

TEST(OggPages, NoSuchStreamLosesNothing)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "ogg_pages";
    fs::create_directories(dir);
    const fs::path file = dir / "theora_only.ogg";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libtheora " +
                           testsupport::shell_quote(file.string()))
                              .c_str()),
        0);
    EXPECT_EQ(ogg_pages_lost_before_data(file, kVorbis, 0, uint64_t(1) << 30), 0u);
    EXPECT_THROW(ogg_pages_lost_before_data(dir / "missing.ogg", kVorbis, 0, 1 << 20), std::runtime_error);
}

// The last page of a sound stream lost, against a whole file, one cut short
// (no stream ends there) and a file of that stream alone.
TEST(OggPages, LastSoundPageLost)
{
    REQUIRE_TOOLS("ffmpeg");
    const fs::path dir = fs::path(VANTOREL_TEST_TMP) / "ogg_pages";
    fs::create_directories(dir);
    struct EndCase {
        const char* name;
        const char* encode;
        bool cut_last_page, cut_file, lost;
    };
    const EndCase cases[] = {
        {"end_whole", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", false, false, false},
        {"end_page_lost", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", true, false, true},
        {"end_file_cut", "-map 0:v -map 1:a -c:v libtheora -c:a libvorbis", false, true, false},
        {"end_sound_alone", "-map 1:a -c:a libvorbis", true, false, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".ogg");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 " +
                               std::string(c.encode) + " " + testsupport::shell_quote(file.string()))
                                  .c_str()),
            0);
        Bytes bytes = testsupport::read_file(file);
        const std::vector<Page> pages = pages_of(bytes);
        const uint32_t serial = serial_of(bytes, pages, kVorbis, 0);
        if (c.cut_last_page) {
            const Page* last = nullptr;
            for (const Page& p : pages)
                if (p.serial == serial)
                    last = &p;
            ASSERT_NE(last, nullptr);
            size_t size = 27 + bytes[last->pos + 26];
            for (size_t i = 0; i < bytes[last->pos + 26]; ++i)
                size += bytes[last->pos + 27 + i];
            bytes.erase(bytes.begin() + std::ptrdiff_t(last->pos), bytes.begin() + std::ptrdiff_t(last->pos + size));
        }
        if (c.cut_file)
            bytes.resize(bytes.size() * 7 / 10);
        testsupport::write_file(file, bytes);
        EXPECT_EQ(ogg_stream_end_lost(file, kVorbis, 0, bytes.size(), bytes.size()), c.lost);
        // Another stream, or one not in the file, lost nothing.
        EXPECT_FALSE(ogg_stream_end_lost(file, kVorbis, 1, bytes.size(), bytes.size()));
    }
    EXPECT_THROW(ogg_stream_end_lost(dir / "missing.ogg", kVorbis, 0, 1 << 20, 1 << 20), std::runtime_error);
}
