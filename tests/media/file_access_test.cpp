/*
 * Exercises positioned reads, seeks and size queries on real stdio streams, including ones that
 * cannot be read or cannot seek. The regular files are written with a known byte pattern, so a
 * value read back also proves the offset it came from. Failures are checked by the exact text of
 * the exception. The calls within a test share one stream position, so their order matters to the
 * positions expected afterwards.
 */
#include "media/file_access.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::filesystem::path temp_file(const std::string& name, size_t bytes)
{
    const std::filesystem::path dir = std::filesystem::path(VANTOREL_TEST_TMP) / "file_access";
    std::filesystem::create_directories(dir);
    const std::filesystem::path p = dir / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    // Byte i holds i modulo 256, so in files of up to 256 bytes each value equals its own offset.
    for (size_t i = 0; i < bytes; ++i)
        out.put(static_cast<char>(i & 0xFF));
    return p;
}

// Owns the stream and closes it once; a copy would close it a second time. A failed open leaves f
// null, which the tests assert against before use.
struct File {
    FILE* f;
    explicit File(const std::filesystem::path& p) : f(std::fopen(p.c_str(), "rb")) {}
    ~File() { if (f) std::fclose(f); }
};

using testsupport::thrown_text;


} // namespace

TEST(FileAccess, ReadAtAndSize)
{
    File file(temp_file("150.bin", 150));
    ASSERT_NE(file.f, nullptr);
    EXPECT_EQ(file_size(file.f), 150u);
    // Asking for the size leaves the stream at its end, not where it was before.
    EXPECT_EQ(file_tell(file.f), 150u);

    uint8_t buf[100];
    file_read_at(file.f, buf, 90, 10);
    EXPECT_EQ(buf[0], 90);
    EXPECT_EQ(buf[9], 99);
    EXPECT_EQ(file_tell(file.f), 100u);

    testing::internal::CaptureStdout();
    // Only 150 - 90 = 60 bytes remain of the 100 requested; the counts go to stdout, not into the
    // exception.
    EXPECT_EQ(thrown_text([&] { file_read_at(file.f, buf, 90, 100); }), "File read error");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Nb bytes read request : 100. Nb bytes read : 60\n");
}

TEST(FileAccess, EmptyFileHasSizeZero)
{
    File file(temp_file("empty.bin", 0));
    ASSERT_NE(file.f, nullptr);
    EXPECT_EQ(file_size(file.f), 0u);
    EXPECT_EQ(file_tell(file.f), 0u);
}

TEST(FileAccess, SeekTexts)
{
    File file(temp_file("seek.bin", 8));
    ASSERT_NE(file.f, nullptr);
    uint8_t b = 0;
    // INT64_MAX itself is already refused, not just larger offsets.
    EXPECT_EQ(thrown_text([&] { file_read_at(file.f, &b, 9223372036854775807ull, 1); }),
        "Seek from start error (offset > INT64_MAX) : 9223372036854775807. INT64_MAX : 9223372036854775807. ");
    EXPECT_EQ(thrown_text([&] { file_seek_set(file.f, 18446744073709551615ull); }),
        "Seek from start error (offset > INT64_MAX) : 18446744073709551615. INT64_MAX : 9223372036854775807. ");
    // Seeking past the end is allowed; reading there is not.
    file_seek_set(file.f, 1000);
    EXPECT_EQ(file_tell(file.f), 1000u);
}

TEST(FileAccess, ClosedOrUnreadableStreams)
{
    // A directory opens as a stream on Linux but cannot be read.
    FILE* dir = std::fopen(VANTOREL_TEST_TMP, "rb");
    if (dir) {
        uint8_t b[4];
        testing::internal::CaptureStdout();
        EXPECT_EQ(thrown_text([&] { file_read_at(dir, b, 0, 4); }), "File read error");
        // Ends the capture and drops the printed counts; only the exception matters here.
        testing::internal::GetCapturedStdout();
        std::fclose(dir);
    }
    // A pipe cannot seek: the seek error carries the return code and offset.
    FILE* pipe = popen("true", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(thrown_text([&] { file_seek_set(pipe, 5); }),
        "Seek from start error (return != 0) : -1. Offset from start : 5. ");
    EXPECT_EQ(thrown_text([&] { file_seek_end(pipe); }), "Seek to end of file error (return != 0) : -1. ");
    const std::string tell = thrown_text([&] { file_tell(pipe); });
    // rfind from position 0 makes this a prefix test, so any text after it is not compared. Error
    // 29 is ESPIPE on Linux.
    EXPECT_EQ(tell.rfind("Can't get file size : Ftell return -1. Error : 29. Illegal seek", 0), 0u) << tell;
    pclose(pipe);
}
