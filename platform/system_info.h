#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Logical processors this process may run on (at least 1).
uint32_t logical_processor_count();

// Bytes of memory the system can still give without swapping: the
// "MemAvailable" line of /proc/meminfo, or, where the kernel has none, the
// free and buffer memory that sysinfo reports; at most what the process's
// address-space limit (RLIMIT_AS) leaves it. 0 when neither is known.
uint64_t available_memory_bytes();

// The "MemAvailable" value of a /proc/meminfo text, in bytes; 0 when the
// text has no such line.
uint64_t meminfo_available_bytes(std::string_view meminfo);

} // namespace platform
