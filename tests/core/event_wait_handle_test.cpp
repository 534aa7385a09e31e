/*
 * Checks the two reset modes of EventWaitHandle with zero-timeout polls, and a wake-up handshake
 * between threads through shared handles.
 */
#include "core/event_wait_handle.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/shared_gcroot.h"

namespace zelk {
namespace {

TEST(EventWaitHandle, AutomaticClearsAfterOneWaitManualStaysSet) {
    EventWaitHandle automatic(EventWaitHandle::Reset::automatic);
    // A zero timeout polls without blocking, and a new automatic event starts unsignalled.
    EXPECT_FALSE(automatic.wait(std::chrono::milliseconds(0)));
    automatic.set();
    EXPECT_TRUE(automatic.wait(std::chrono::milliseconds(0)));
    // The automatic event cleared itself on the first successful wait.
    EXPECT_FALSE(automatic.wait(std::chrono::milliseconds(0)));

    // The second argument starts the event signalled; a manual event stays set until reset.
    EventWaitHandle manual(EventWaitHandle::Reset::manual, true);
    EXPECT_TRUE(manual.wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(manual.wait(std::chrono::milliseconds(0)));
    manual.reset();
    EXPECT_FALSE(manual.wait(std::chrono::milliseconds(0)));
}

TEST(EventWaitHandle, SharedEventWakesAWaiterOnAnotherThread) {
    auto event = make_shared_gcroot<EventWaitHandle>(EventWaitHandle::Reset::automatic);
    auto reply = make_shared_gcroot<EventWaitHandle>(EventWaitHandle::Reset::automatic);
    // The lambda copies both shared handles, so the waiter holds them for as long as it runs.
    std::thread waiter([event, reply] {
        event->wait();
        reply->set();
    });
    event->set();
    // The 30-second bound turns a lost wake-up into a failure instead of a hang.
    EXPECT_TRUE(reply->wait(std::chrono::seconds(30)));
    waiter.join();
}

} // namespace
} // namespace zelk
