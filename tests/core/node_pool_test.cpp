/*
 * Checks that PoolAllocator reuses freed nodes and that a container's pool returns its memory to
 * the system when the container goes away. It also checks that a moved container keeps its nodes
 * while a copy gets a pool of its own. A last test checks that the program's operator new releases
 * blocks of 64 KiB and more straight back to the system on delete, while smaller blocks stay
 * reserved.
 */
#include "core/node_pool.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace zelk {
namespace {

// VirtualQuery returns the size of the filled structure on success; MEM_FREE means the address
// range is neither reserved nor committed any longer.
bool is_given_back(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return ::VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

TEST(NodePool, FreedNodesAreReusedAndEveryBlockGoesBackWithThePool) {
    const void* node = nullptr;
    {
        std::list<int, PoolAllocator<int>> values;
        for (int i = 0; i < 10000; ++i)
            values.push_back(i);
        const std::size_t reserved = values.get_allocator().pool().reserved_bytes();
        // Each list node carries its links as well as the int, so the reserve exceeds the bare
        // payload.
        EXPECT_GT(reserved, 10000 * sizeof(int));
        values.clear();
        for (int i = 0; i < 10000; ++i)
            values.push_back(-i);
        // Refilling after clear needs no new reserve, which shows the freed nodes were handed out
        // again.
        EXPECT_EQ(values.get_allocator().pool().reserved_bytes(), reserved);
        EXPECT_EQ(values.back(), -9999);
        // A node's address is kept so it can be queried after the list and its pool are gone.
        node = &values.front();
        EXPECT_FALSE(is_given_back(node));
    }
    EXPECT_TRUE(is_given_back(node));
}

TEST(NodePool, AMovedContainerKeepsItsNodesAndACopyHasAPoolOfItsOwn) {
    using Names = std::unordered_set<std::wstring, std::hash<std::wstring>, std::equal_to<>, PoolAllocator<std::wstring>>;
    Names copy;
    {
        Names names;
        // 20000 entries make the container allocate bucket arrays larger than one node through the
        // same allocator.
        for (int i = 0; i < 20000; ++i) // bucket arrays beyond a node's size too
            names.insert(L"entry number " + std::to_wstring(i));
        // Move construction takes over the allocator and with it the pool and its nodes.
        Names moved(std::move(names));
        // The moved-from set stays usable; this entry lives only there, so neither the copy nor
        // the move target may contain it.
        names.insert(L"left behind");
        // Copy assignment leaves the copy with its own pool, so its allocator compares unequal and
        // its nodes outlive the inner block.
        copy = moved;
        EXPECT_FALSE(copy.get_allocator() == moved.get_allocator());
        Names assigned;
        // Move assignment carries all 20000 entries over.
        assigned = std::move(moved);
        EXPECT_EQ(assigned.size(), 20000u);
        EXPECT_EQ(assigned.count(L"entry number 19999"), 1u);
    }
    EXPECT_EQ(copy.size(), 20000u);
    EXPECT_EQ(copy.count(L"entry number 0"), 1u);
    EXPECT_EQ(copy.count(L"left behind"), 0u);
}

// The test executable links the program's operator new and delete.
TEST(LargeAllocations, BlocksFrom64KBGoBackToTheSystemWhenFreed) {
    const struct {
        std::size_t bytes;
        bool given_back;
    } cases[] = {{100, false}, {64 * 1024 - 1, false}, {64 * 1024, true}, {8 * 1024 * 1024 + 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        char* block = new char[c.bytes];
        // Writing the first and last byte shows the whole requested range is usable.
        block[0] = 1;
        block[c.bytes - 1] = 2;
        // Every block, large or small, must meet the default new alignment.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        EXPECT_FALSE(is_given_back(block));
        delete[] block;
        EXPECT_EQ(is_given_back(block), c.given_back);
    }
}

} // namespace
} // namespace zelk
