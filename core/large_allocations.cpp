// The program's operator new and delete: blocks from 64 KB on come straight from the
// system and go back to it when freed. Wine's heap keeps a freed range committed while
// any block beside it lives, so the buffers a big list fills and frees again at every
// sort or view change (a vector of 100,000 records, a sort's keys) otherwise leave the
// process bigger each time. Linked into executables as an object, never from a library,
// so that it replaces the default for certain.

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/node_pool.h"

namespace {

// Before the block: a mark and the size; keeps the default alignment of new.
constexpr std::size_t header = 16;
constexpr std::uint64_t mark = 0x5a656c6b4c617267;

struct Header {
    std::uint64_t mark;
    std::uint64_t bytes;
};

// A system block starts on a 64 KB boundary with its header; a heap block almost never
// does, and then its bytes before are not the mark.
Header* system_header(void* pointer) noexcept {
    auto* start = static_cast<char*>(pointer) - header;
    if ((reinterpret_cast<std::uintptr_t>(start) & (zelk::large_block_bytes - 1)) != 0)
        return nullptr;
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(start, &info, sizeof info) != sizeof info || info.AllocationBase != start)
        return nullptr;
    auto* found = reinterpret_cast<Header*>(start);
    return found->mark == mark ? found : nullptr;
}

void* try_allocate(std::size_t bytes) noexcept {
    if (bytes < zelk::large_block_bytes)
        return std::malloc(bytes ? bytes : 1);
    try {
        auto* start = static_cast<Header*>(zelk::allocate_large_or_small(bytes + header));
        *start = Header{mark, bytes + header};
        return reinterpret_cast<char*>(start) + header;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t bytes) {
    for (;;) {
        if (void* block = try_allocate(bytes))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

void operator delete(void* pointer) noexcept {
    if (!pointer)
        return;
    if (Header* found = system_header(pointer)) {
        zelk::deallocate_large_or_small(found, found->bytes);
        return;
    }
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept { ::operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { ::operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { ::operator delete(pointer); }
