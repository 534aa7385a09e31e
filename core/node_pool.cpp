#include "core/node_pool.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace zelk {

namespace {
constexpr std::size_t round_up(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }
} // namespace

NodePool::~NodePool() {
    for (void* block : blocks_)
        give_back_to_system(block);
}

void* NodePool::take_from_system(std::size_t bytes) {
    // Straight from the system, so that freeing returns the pages at once.
    void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void NodePool::give_back_to_system(void* block) noexcept { ::VirtualFree(block, 0, MEM_RELEASE); }

std::size_t NodePool::reserved_bytes() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

void* NodePool::allocate(std::size_t bytes) {
    bytes = round_up(std::max<std::size_t>(bytes, 1), granule);
    if (bytes >= first_block) {
        void* block = take_from_system(bytes);
        std::lock_guard lock(mutex_);
        reserved_ += round_up(bytes, 4096);
        return block;
    }
    if (bytes > largest_node)
        return ::operator new(bytes);
    std::lock_guard lock(mutex_);
    void*& head = free_[bytes / granule];
    if (head) {
        void* node = head;
        head = *static_cast<void**>(node);
        return node;
    }
    if (static_cast<std::size_t>(end_ - next_) < bytes) {
        // The rest of the current block stays unused: at most one node.
        blocks_.reserve(blocks_.size() + 1);
        char* block = static_cast<char*>(take_from_system(next_block_));
        blocks_.push_back(block);
        reserved_ += next_block_;
        next_ = block;
        end_ = block + next_block_;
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
    if (bytes >= first_block) {
        give_back_to_system(pointer);
        std::lock_guard lock(mutex_);
        reserved_ -= round_up(bytes, 4096);
        return;
    }
    if (bytes > largest_node) {
        ::operator delete(pointer);
        return;
    }
    std::lock_guard lock(mutex_);
    void*& head = free_[bytes / granule];
    *static_cast<void**>(pointer) = head;
    head = pointer;
}

} // namespace zelk
