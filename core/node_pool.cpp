/*
 * Hands out small nodes bumped from growing blocks, reuses freed ones through per-size free lists,
 * and counts pools and reserved bytes process-wide; one mutex guards each pool's lists, blocks and
 * bump pointer.
 */
#include "core/node_pool.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace zelk {

namespace {
constexpr std::size_t round_up(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

// Atomic: pools on different threads change these counts outside any pool's mutex.
std::atomic<std::size_t> pools_alive{0};
std::atomic<std::size_t> pools_reserved{0};
} // namespace

NodePool::NodePool() { ++pools_alive; }

NodePool::~NodePool() {
    // Nodes above largest_node are not in blocks_; deallocate alone returns those.
    for (const auto& [block, bytes] : blocks_)
        deallocate_large_or_small(block, bytes);
    pools_reserved -= reserved_;
    --pools_alive;
}

std::size_t NodePool::live_pools() { return pools_alive.load(); }

std::size_t NodePool::live_reserved_bytes() { return pools_reserved.load(); }

std::size_t NodePool::reserved_bytes() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

void* NodePool::allocate(std::size_t bytes) {
    // Zero counts as one; 20 bytes rounds to 32 and uses free list 2, while 512 uses list 32.
    bytes = round_up(std::max<std::size_t>(bytes, 1), granule);
    if (bytes > largest_node)
        return allocate_large_or_small(bytes);
    std::lock_guard lock(mutex_);
    void*& head = free_[bytes / granule];
    if (head) {
        void* node = head;
        // A free node's first bytes link to the next free node of the same size.
        head = *static_cast<void**>(node);
        return node;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        // The rest of the current block stays unused: at most one node.
        blocks_.reserve(blocks_.size() + 1);
        char* block = static_cast<char*>(allocate_large_or_small(next_block_));
        blocks_.emplace_back(block, next_block_);
        reserved_ += next_block_;
        pools_reserved += next_block_;
        next_ = block;
        end_ = block + next_block_;
        // Blocks double from 64 KiB up to 4 MiB.
        next_block_ = std::min(next_block_ * 2, largest_block);
    }
    void* node = next_;
    next_ += bytes;
    return node;
}

void NodePool::deallocate(void* pointer, std::size_t bytes) noexcept {
    if (!pointer)
        return;
    bytes = round_up(std::max<std::size_t>(bytes, 1), granule);
    if (bytes > largest_node) {
        deallocate_large_or_small(pointer, bytes);
        return;
    }
    std::lock_guard lock(mutex_);
    void*& head = free_[bytes / granule];
    *static_cast<void**>(pointer) = head;
    head = pointer;
}

void* allocate_large_or_small(std::size_t bytes) {
    // Straight from the system, so that freeing returns the pages at once.
    if (bytes < large_block_bytes)
        return ::operator new(bytes);
    void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void deallocate_large_or_small(void* pointer, std::size_t bytes) noexcept {
    // The byte count picks the same path as at allocation: heap below 64 KiB, VirtualFree
    // otherwise.
    if (bytes < large_block_bytes)
        ::operator delete(pointer);
    else
        ::VirtualFree(pointer, 0, MEM_RELEASE);
}

} // namespace zelk
