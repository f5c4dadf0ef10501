/*
 * Finds out how many processors this process may use and how much memory it can still get. The
 * memory figure starts from /proc/meminfo, falls back to sysinfo when that yields zero, and is
 * then capped by what the address-space limit leaves. Nothing is cached, so each call asks the
 * system anew.
 */
#include "platform/system_info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace platform {

uint32_t logical_processor_count()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask honours limits such as taskset, which the count of online processors below
    // does not; that count serves only when the mask cannot be had.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<uint32_t>(n);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

uint64_t meminfo_available_bytes(std::string_view meminfo)
{
    constexpr std::string_view kKey = "MemAvailable:";
    size_t at = 0;
    while (at < meminfo.size()) {
        const size_t eol = meminfo.find('\n', at);
        const std::string_view line = meminfo.substr(at, eol == std::string_view::npos ? eol : eol - at);
        // Moved on before the key is tested, so that the continue below goes to the next line; a
        // last line without a newline ends the loop.
        at = eol == std::string_view::npos ? meminfo.size() : eol + 1;
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        // "MemAvailable:   20096520 kB"
        uint64_t value = 0;
        size_t i = kKey.size();
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value <= UINT64_MAX / 1024 / 10)
            value = value * 10 + uint64_t(line[i++] - '0');
        // A key without a number counts as no value, which sends system_available_bytes on to
        // sysinfo.
        if (i == digits)
            return 0;
        // 20096520 kB gives 20578836480 bytes; a number without the unit is taken as bytes
        // already.
        return line.substr(i).find("kB") != std::string_view::npos ? value * 1024 : value;
    }
    return 0;
}

namespace {

uint64_t system_available_bytes()
{
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        if (const uint64_t bytes = meminfo_available_bytes(text))
            return bytes;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // sysinfo counts memory in units of mem_unit bytes; a unit of zero is taken as one byte.
    return (uint64_t(info.freeram) + uint64_t(info.bufferram)) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

// Address space this process may still map under its RLIMIT_AS (ulimit -v):
// the limit less the size already mapped; UINT64_MAX without a limit.
uint64_t address_space_left()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const long page_size = sysconf(_SC_PAGESIZE);
    // The first number of statm is the mapped size in pages. If it could not be read, pages is 0
    // and the whole limit counts as left.
    const uint64_t used = uint64_t(pages) * uint64_t(page_size > 0 ? page_size : 4096);
    const uint64_t cap = uint64_t(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

} // namespace

uint64_t available_memory_bytes()
{
    const uint64_t system = system_available_bytes();
    const uint64_t left = address_space_left();
    if (left == UINT64_MAX)
        return system;
    // A process capped below what the system has gets what its cap leaves;
    // a cap already reached leaves one byte, never "unknown".
    const uint64_t capped = system ? std::min(system, left) : left;
    return capped ? capped : 1;
}

} // namespace platform
