/*
 * Exercises the file helpers on real stdio streams: reads in each byte order, the error text at
 * the end of a file, and full and failed writes. The read checks share one stream, so their order
 * matters.
 */
#include "container/file_io.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using testsupport::thrown_text;


// Puts the bytes in a temporary file and rewinds it, so that reading starts at the first byte. The
// caller closes the stream, which also deletes the file.
FILE* memory_file(const void* bytes, size_t n)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes, 1, n, f);
    std::rewind(f);
    return f;
}

} // namespace

TEST(FileIo, ReadsValuesInTheirByteOrder)
{
    const uint8_t bytes[] = {'f', 't', 'y', 'p', 0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xEF, 0x42};
    FILE* f = memory_file(bytes, sizeof(bytes));
    uint32_t ftyp;
    std::memcpy(&ftyp, "ftyp", 4);
    EXPECT_EQ(file_read_fourcc(f), ftyp);
    EXPECT_EQ(file_read_u32_be(f), 0x12345678u);
    EXPECT_EQ(file_read_u16_le(f), 0xCDABu);
    EXPECT_EQ(file_read_u8(f), 0xEFu);
    // A zero offset moves nothing: 4 + 4 + 2 + 1 bytes have been read, so the position stays 11.
    file_seek_cur(f, 0);
    EXPECT_EQ(file_tell(f), 11u);
    EXPECT_EQ(file_read_u8(f), 0x42u);
    // At the end of the file every reader fails with its own text.
    EXPECT_EQ(thrown_text([&] { file_read_u32_be(f); }), "Can't read value (end of file ?)");
    EXPECT_EQ(thrown_text([&] { file_read_fourcc(f); }), "Can't read value (end of file ?");
    EXPECT_EQ(thrown_text([&] { file_read_u8(f); }), "Can't read value");
    EXPECT_EQ(thrown_text([&] { file_read_u16_le(f); }), "Can't read value");
    // An offset equal to INT64_MAX is already refused.
    EXPECT_EQ(thrown_text([&] { file_seek_cur(f, 9223372036854775807ull); }),
        "Seek from cur error (offset > INT64_MAX) : 9223372036854775807. INT64_MAX : 9223372036854775807. ");
    std::fclose(f);
}

TEST(FileIo, ShortWriteIsAnError)
{
    FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "/dev/full not available";
    // Without buffering the device's refusal shows up during the write itself; a buffered stream
    // could accept 16 bytes and fail only when flushed.
    std::setvbuf(full, nullptr, _IONBF, 0);
    const char data[16] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrown_text([&] { file_write_all(full, data, sizeof(data)); }), "Error file write");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of bytes to write : 16. Number bytes write : 0\n");
    std::fclose(full);

    FILE* f = std::tmpfile();
    EXPECT_EQ(file_write_all(f, data, sizeof(data)), 16u);
    EXPECT_EQ(file_size(f), 16u);
    std::fclose(f);
}
