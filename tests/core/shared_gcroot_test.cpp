/*
 * Tests SharedGcroot, a shared owner of one object. Copies share the object and compare equal by
 * its identity, and the last owner to go deletes it. hand_over takes the object out of every copy
 * at once. Deletions are counted through an atomic, so the threaded test can check for a single
 * delete.
 */
#include "core/shared_gcroot.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelk {
namespace {

struct Counted {
    explicit Counted(std::atomic<int>& deletions) : deletions_(deletions) {}
    ~Counted() { ++deletions_; }
    std::atomic<int>& deletions_;
    int value = 0;
};

TEST(SharedGcroot, EmptyByDefaultAndComparesByIdentity) {
    std::atomic<int> deletions = 0;
    const SharedGcroot<Counted> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.pointer(), nullptr);
    EXPECT_TRUE(SharedGcroot<Counted>(nullptr).empty());

    auto a = make_shared_gcroot<Counted>(deletions);
    auto b = make_shared_gcroot<Counted>(deletions); // equal contents, another object
    const auto copy = a;
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, copy);
    EXPECT_EQ(&a.get(), &copy.get());
    EXPECT_NE(a, b);
    EXPECT_NE(a, none);
    EXPECT_EQ(none, SharedGcroot<Counted>());
    // Two distinct objects must hash differently here, so the hash depends on identity and not on
    // contents.
    EXPECT_NE(std::hash<SharedGcroot<Counted>>()(a), std::hash<SharedGcroot<Counted>>()(b));

    copy->value = 7; // a copy reads and writes the very object
    EXPECT_EQ(a.get().value, 7);
}

TEST(SharedGcroot, LastOwnerDeletesOnce) {
    std::atomic<int> deletions = 0;
    {
        auto first = make_shared_gcroot<Counted>(deletions);
        SharedGcroot<Counted> second;
        {
            auto copy = first;
            second = copy;
        }
        // Assigning an empty root drops first's share. second still holds the object, so nothing
        // is deleted yet.
        first = {};
        EXPECT_EQ(deletions, 0);
        EXPECT_FALSE(second.empty());
    }
    EXPECT_EQ(deletions, 1);
}

TEST(SharedGcroot, HandedOverObjectIsNotDeletedByTheCopies) {
    std::atomic<int> deletions = 0;
    std::unique_ptr<Counted> taken;
    {
        auto root = make_shared_gcroot<Counted>(deletions);
        const auto copy = root;
        Counted* object = root.pointer();
        // hand_over empties the shared state itself, so the copy becomes empty too. A second
        // hand_over finds nothing and returns null.
        taken = root.hand_over();
        EXPECT_EQ(taken.get(), object);
        EXPECT_TRUE(root.empty());
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(root.hand_over(), nullptr);
    }
    EXPECT_EQ(deletions, 0);
    taken.reset();
    EXPECT_EQ(deletions, 1);
}

TEST(SharedGcroot, CopiesReleasedOnManyThreadsDeleteOnce) {
    std::atomic<int> deletions = 0;
    std::vector<std::thread> threads;
    {
        // root dies before the threads are joined, so the threads' copies are the last owners, and
        // they race to release.
        auto root = make_shared_gcroot<Counted>(deletions);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([copy = root]() mutable {
                for (int i = 0; i < 1000; ++i) {
                    auto again = copy;
                    copy = again;
                }
            });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(deletions, 1);
}

} // namespace
} // namespace zelk
