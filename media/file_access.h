#pragma once
// Checked file access on C streams: every failure throws std::runtime_error
// with a text that says what failed and with which values.

#include <cstdint>
#include <cstdio>

// Reads exactly `length` bytes at `offset` from the start of the file; the
// position ends after the bytes read.
void file_read_at(FILE* file, void* buffer, uint64_t offset, uint32_t length);

// Size of the file; leaves the position at its end.
uint64_t file_size(FILE* file);

// Current position.
uint64_t file_tell(FILE* file);
void file_seek_end(FILE* file);
void file_seek_set(FILE* file, uint64_t offset);
// Seeks forward by `offset` from the current position.
void file_seek_cur(FILE* file, uint64_t offset);
