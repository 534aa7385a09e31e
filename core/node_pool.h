#pragma once

// Any thread: a container and the one it was moved from share their pool.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk {

// From this size on, blocks come straight from the system (the system's own granularity),
// so that freeing one gives its pages back at once.
inline constexpr std::size_t large_block_bytes = 64 * 1024;

// Memory for the many small nodes of one big container (an index of 100,000 entries),
// taken from the system in large blocks and given back to it whole when the pool goes.
// Nodes freed meanwhile are reused by size. The process heap keeps what it ever held
// committed while any block near it lives, so a container filled and freed again and
// again there leaves the process ever bigger; from a pool it leaves nothing.
class NodePool {
public:
    NodePool();
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    void* allocate(std::size_t bytes);
    void deallocate(void* pointer, std::size_t bytes) noexcept;
    // What the pool took from the system for its nodes.
    std::size_t reserved_bytes() const;
    // Pools alive in the process, and what they hold from the system: a container
    // that is gone must take its pool with it.
    static std::size_t live_pools();
    static std::size_t live_reserved_bytes();

private:
    static constexpr std::size_t granule = 16;
    // Larger requests (a hash's bucket array) are allocate_large_or_small's.
    static constexpr std::size_t largest_node = 512;
    static constexpr std::size_t first_block = large_block_bytes; // from the system, not the heap
    static constexpr std::size_t largest_block = 4 * 1024 * 1024;

    mutable std::mutex mutex_;
    std::array<void*, largest_node / granule + 1> free_{};
    std::vector<std::pair<void*, std::size_t>> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t next_block_ = first_block;
    std::size_t reserved_ = 0;
};

// An allocator over a shared NodePool. Copies share the pool and move with their
// container; a container copied or copied into keeps a pool of its own, so that its
// memory goes with it and not with the one it was copied from.
template <class T>
class PoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    PoolAllocator() : pool_(std::make_shared<NodePool>()) {}
    // Never empty: a moved-from container still frees its own nodes into the pool.
    PoolAllocator(const PoolAllocator&) noexcept = default;
    PoolAllocator& operator=(const PoolAllocator&) noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool_) {}

    T* allocate(std::size_t n) { return static_cast<T*>(pool_->allocate(n * sizeof(T))); }
    void deallocate(T* pointer, std::size_t n) noexcept { pool_->deallocate(pointer, n * sizeof(T)); }
    PoolAllocator select_on_container_copy_construction() const { return PoolAllocator(); }

    const NodePool& pool() const noexcept { return *pool_; }

    template <class U>
    friend bool operator==(const PoolAllocator& a, const PoolAllocator<U>& b) noexcept {
        return a.pool_ == b.pool_;
    }

private:
    template <class U>
    friend class PoolAllocator;
    std::shared_ptr<NodePool> pool_;
};

// Large buffers (a list's texts) straight from the system, so that freeing one gives
// its pages back at once; small ones from the heap. Stateless.
void* allocate_large_or_small(std::size_t bytes);
void deallocate_large_or_small(void* pointer, std::size_t bytes) noexcept;

template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large_or_small(n * sizeof(T))); }
    void deallocate(T* pointer, std::size_t n) noexcept { deallocate_large_or_small(pointer, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator<U>&) noexcept {
        return true;
    }
};

} // namespace zelk
