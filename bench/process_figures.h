#pragma once

// A process's threads and heaps, as the benchmarks that watch memory and threads read them.

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace zelk::bench {

// The threads of `process` now (-1 when the snapshot fails).
inline int thread_count(DWORD process = ::GetCurrentProcessId()) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == process)
            ++count;
    ::CloseHandle(snapshot);
    return count;
}

// This process's heaps added up: what their blocks hold and what they keep committed while
// free (Wine gives a heap's free ranges back only at the end of a region).
struct HeapTotals {
    double used_bytes = 0;
    double free_bytes = 0;
    long blocks = 0;
};

inline HeapTotals heap_totals() {
    HeapTotals totals;
    std::vector<HANDLE> heaps(::GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (const HANDLE heap : heaps) {
        if (!::HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heap, &entry)) {
            if (entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE))
                continue;
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                totals.used_bytes += entry.cbData + entry.cbOverhead;
                ++totals.blocks;
            } else {
                totals.free_bytes += entry.cbData + entry.cbOverhead;
            }
        }
        ::HeapUnlock(heap);
    }
    return totals;
}

} // namespace zelk::bench
