/*
 * Adds up QueryPerformanceCounter ticks and call counts, over each Scope object's lifetime, into
 * eight global atomic slots.
 */
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
namespace zelk::tmp {
inline std::atomic<std::uint64_t> ticks[8];
inline std::atomic<std::uint64_t> counts[8];
struct Scope {
    int slot; LARGE_INTEGER start;
    explicit Scope(int s) : slot(s) { ::QueryPerformanceCounter(&start); }
    /* The slot must be from 0 to 7, the size of both arrays. */
    ~Scope() { LARGE_INTEGER end; ::QueryPerformanceCounter(&end); ticks[slot] += end.QuadPart - start.QuadPart; ++counts[slot]; }
};
}
