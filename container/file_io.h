#pragma once
// Checked reads, writes and seeks for the container readers and writers.
// Each function succeeds completely or throws std::runtime_error.

#include "media/file_access.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

uint32_t file_read_u32_be(FILE* file);
// The 4 bytes as stored, for comparison with a FourCC held in file byte order.
uint32_t file_read_fourcc(FILE* file);
uint8_t file_read_u8(FILE* file);
uint16_t file_read_u16_le(FILE* file);

// Writes all `length` bytes at the current position and returns length.
uint64_t file_write_all(FILE* file, const void* data, uint64_t length);

// Throws std::runtime_error with `text` followed by the file and, when
// `error_number` is not 0, the system's reason:
// "<text>. File : <path>. Error : <number>. <reason>".
[[noreturn]] void throw_file_error(std::string_view text, const std::string& path_utf8, int error_number);

// Runs one checked operation on the file at `path_utf8`. A
// std::runtime_error it throws leaves again through throw_file_error, so a
// full disk or a vanished file is reported with where and why.
template <class Op>
auto with_file_context(const std::string& path_utf8, Op&& op) -> decltype(op())
{
    errno = 0;
    try {
        return op();
    } catch (const std::runtime_error& e) {
        throw_file_error(e.what(), path_utf8, errno);
    }
}
