// An operator new and delete that count the live blocks of each call stack, for finding
// what a repeated action keeps. Slow (a stack walk per block): only the bench that looks
// for sites links it, in place of the program's own allocator.

#include "bench/allocation_sites.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The number of return addresses recorded for each block. A site is the exact sequence of these
// ten addresses, captured after the two innermost frames are skipped. Null entries fill a shorter
// stack.
constexpr int frames_kept = 10;
// A power of two, so that a hash becomes a slot by masking. For example, hash 0x20005 & 0x1FFFF
// gives slot 5.
constexpr std::size_t site_slots = 1 << 17;
// Written into the header of each block handed out and cleared on delete. Delete rejects a pointer
// whose header lacks it.
constexpr std::uint32_t header_mark = 0x5a436e74;

// One slot of the open-addressing table. It holds the stack that identifies the site and its
// current live block and byte counts. It also holds copies of those counts taken at the last mark,
// which printing subtracts.
struct Site {
    std::uint32_t hash;
    bool used;
    void* frames[frames_kept];
    std::int64_t live;
    std::int64_t bytes;
    std::int64_t marked_live;
    std::int64_t marked_bytes;
};

// Before every block: its site and size; keeps new's 16-byte alignment.
struct Header {
    // The index of the site's slot in `sites`. Delete decrements that slot.
    std::uint32_t site;
    std::uint32_t mark;
    // The requested size. The unsized delete subtracts it, because it has no size of its own.
    std::uint64_t bytes;
};
// Any field added must keep the size a multiple of 16. Otherwise the pointer returned past the
// header loses that alignment.
static_assert(sizeof(Header) == 16);

// A static, zero-initialised table, so every slot starts unused. It never calls operator new,
// which would recurse into this allocator.
Site sites[site_slots];
// Guards the whole table. It is taken for each count update and by mark and print.
SRWLOCK lock = SRWLOCK_INIT;

// Linear probing from the slot the hash masks to. The first unused slot is claimed for this stack.
// A used slot is returned only when both its hash and all ten frames match, so two stacks with the
// same hash get separate slots. The caller must hold the lock.
std::uint32_t site_of(void* const* frames, std::uint32_t hash) {
    std::size_t slot = hash & (site_slots - 1);
    for (std::size_t probes = 0; probes < site_slots; ++probes, slot = (slot + 1) & (site_slots - 1)) {
        Site& site = sites[slot];
        if (!site.used) {
            site.used = true;
            site.hash = hash;
            std::copy(frames, frames + frames_kept, site.frames);
            return static_cast<std::uint32_t>(slot);
        }
        if (site.hash == hash && std::equal(frames, frames + frames_kept, site.frames))
            return static_cast<std::uint32_t>(slot);
    }
    return 0; // full: everything else counts on slot 0
}

// Returns null instead of throwing, so that operator new can run its new-handler loop. Only the
// table update is done under the lock.
void* allocate(std::size_t bytes) noexcept {
    auto* header = static_cast<Header*>(std::malloc(bytes + sizeof(Header)));
    if (!header)
        return nullptr;
    // Zero-filled, so that a short stack leaves trailing nulls. Those nulls take part in the
    // comparison, and printing stops at the first one.
    void* frames[frames_kept]{};
    ULONG hash = 0;
    ::RtlCaptureStackBackTrace(2, frames_kept, frames, &hash);
    ::AcquireSRWLockExclusive(&lock);
    const std::uint32_t slot = site_of(frames, hash);
    ++sites[slot].live;
    sites[slot].bytes += static_cast<std::int64_t>(bytes);
    ::ReleaseSRWLockExclusive(&lock);
    *header = Header{slot, header_mark, bytes};
    // The caller gets the memory just past the header. Delete steps back one Header to find it.
    return header + 1;
}

} // namespace

// The usual loop: call the installed new handler and try again after each call, or throw bad_alloc
// when none is installed.
void* operator new(std::size_t bytes) {
    for (;;) {
        if (void* block = allocate(bytes))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

// The array forms share the single-object path, so every block carries the same header.
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

void operator delete(void* pointer) noexcept {
    if (!pointer)
        return;
    Header* header = static_cast<Header*>(pointer) - 1;
    // A pointer without the mark would make `site` an arbitrary index into the table, so the
    // program stops instead of counting.
    if (header->mark != header_mark) {
        std::fprintf(stderr, "counting allocator: a block it did not make\n");
        std::abort();
    }
    header->mark = 0;
    ::AcquireSRWLockExclusive(&lock);
    --sites[header->site].live;
    sites[header->site].bytes -= static_cast<std::int64_t>(header->bytes);
    ::ReleaseSRWLockExclusive(&lock);
    std::free(header);
}

void operator delete[](void* pointer) noexcept { ::operator delete(pointer); }
// The sized forms ignore the size they are given. The header holds the size that was counted.
void operator delete(void* pointer, std::size_t) noexcept { ::operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { ::operator delete(pointer); }

namespace zelk::bench {

// The endurance bench compiles its own no-op versions of these three only when
// ZELK_BENCH_ALLOCATION_SITES is undefined. These are the counting ones.
bool allocation_sites_counted() { return true; }

// Copies the current counts of every slot, used or not. Print reports only the difference from
// this point.
void mark_allocation_sites() {
    ::AcquireSRWLockExclusive(&lock);
    for (Site& site : sites) {
        site.marked_live = site.live;
        site.marked_bytes = site.bytes;
    }
    ::ReleaseSRWLockExclusive(&lock);
}

// Collects the sites whose live block count changed since the mark and sorts them by byte growth.
// It prints the totals line, then the stacks of the first `most` sites.
void print_allocation_sites(int most) {
    struct Growth {
        std::size_t slot;
        std::int64_t blocks;
        std::int64_t bytes;
    };
    std::vector<Growth> growth;
    // Reserving for every slot means push_back never reallocates while the lock is held.
    growth.reserve(site_slots); // no allocation while the lock is held
    std::int64_t total_blocks = 0, total_bytes = 0;
    ::AcquireSRWLockExclusive(&lock);
    for (std::size_t slot = 0; slot < site_slots; ++slot) {
        const Site& site = sites[slot];
        // A site whose block count is unchanged is left out, even if its byte total moved, for
        // example one block freed and one larger block made at the same site.
        if (!site.used || site.live == site.marked_live)
            continue;
        growth.push_back({slot, site.live - site.marked_live, site.bytes - site.marked_bytes});
        total_blocks += site.live - site.marked_live;
        total_bytes += site.bytes - site.marked_bytes;
    }
    ::ReleaseSRWLockExclusive(&lock);
    // Sorted by bytes, descending: a site with 3 new 1 MB blocks ranks above one with 1000 new
    // 16-byte blocks.
    std::sort(growth.begin(), growth.end(), [](const Growth& a, const Growth& b) { return a.bytes > b.bytes; });
    std::printf("allocation_sites changed=%zu blocks=%lld bytes=%lld\n", growth.size(),
                static_cast<long long>(total_blocks), static_cast<long long>(total_bytes));
    for (int i = 0; i < most && i < static_cast<int>(growth.size()); ++i) {
        const Growth& g = growth[static_cast<std::size_t>(i)];
        std::printf("site blocks=%lld bytes=%lld stack=", static_cast<long long>(g.blocks),
                    static_cast<long long>(g.bytes));
        // Read after the lock is released. A slot's frames are written only when the slot is first
        // claimed.
        for (void* frame : sites[g.slot].frames) {
            if (!frame)
                break;
            // Each frame prints as its module's file name plus its offset from the module handle.
            // A frame at 0x140012345 in a module at 0x140000000 prints as name+0x12345.
            HMODULE module = nullptr;
            ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(frame), &module);
            char name[MAX_PATH]{};
            ::GetModuleFileNameA(module, name, MAX_PATH);
            // Keeps only what follows the last slash or backslash of the module path.
            const char* base = name;
            for (const char* c = name; *c; ++c)
                if (*c == '\\' || *c == '/')
                    base = c + 1;
            std::printf(" %s+0x%llx", base,
                        static_cast<unsigned long long>(static_cast<char*>(frame) - reinterpret_cast<char*>(module)));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

} // namespace zelk::bench
