#pragma once
// Checked reads, writes and seeks for the container readers and writers.
// Each function succeeds completely or throws std::runtime_error.

#include "media/file_access.h"

#include <cstdint>
#include <cstdio>

uint32_t file_read_u32_be(FILE* file);
// The 4 bytes as stored, for comparison with a FourCC held in file byte order.
uint32_t file_read_fourcc(FILE* file);
uint8_t file_read_u8(FILE* file);
uint16_t file_read_u16_le(FILE* file);

// Writes all `length` bytes at the current position and returns length.
uint64_t file_write_all(FILE* file, const void* data, uint64_t length);
