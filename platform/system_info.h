#pragma once
#include <cstdint>

namespace platform {

// Logical processors this process may run on (at least 1).
uint32_t logical_processor_count();

} // namespace platform
