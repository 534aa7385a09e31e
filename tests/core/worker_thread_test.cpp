/*
 * Tests WorkerThread, which runs an initialisation function and then queued jobs in order on one
 * thread of its own, and runs an on_exit callback when it is destroyed. Each job gives a function,
 * an optional wait time-out in milliseconds, an optional on_completed callback and an optional
 * waiting-started callback. If the job ends within the caller's wait, its exception is thrown back
 * to the caller. Otherwise the outcome goes to on_completed on the worker, and is_waiting reports
 * such a late job. Gate and Completion let the test thread hold jobs and watch callbacks across
 * threads. The tests cover order, destruction, a failed initialisation, discard_queued_jobs,
 * shorten_wait and message dispatch while idle.
 */
#include "core/worker_thread.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken, never on a slow machine.
constexpr auto long_wait = 20s;

// A one-shot flag that stays open once opened.
class Gate {
public:
    // The flag is set under the lock so a waiter cannot miss it between its check and its sleep.
    // The notify comes after the lock is released.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Returns false if the gate is still closed after long_wait, so a broken test fails an
    // assertion instead of hanging.
    bool wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, long_wait, [&] { return open_; });
    }
    // Lets a caller check the gate without blocking.
    bool is_open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    // Mutable so that the const is_open can lock it.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The two failure types are kept apart so holds<> can tell whether an outcome came from the
// initialisation or from a job.
struct InitFailure : std::runtime_error {
    InitFailure() : std::runtime_error("init failed") {}
};
struct JobFailure : std::runtime_error {
    JobFailure() : std::runtime_error("job failed") {}
};

// What an on_completed saw.
struct Completion {
    // Atomic because the callback increments it on the worker while the test thread reads it.
    std::atomic<int> calls{0};
    // Written by the callback before called opens; the test reads it only after called.wait(), and
    // the gate's mutex orders the two.
    std::exception_ptr exception;
    std::thread::id thread;
    Gate called;

    // The lambda captures this, so the Completion must outlive every call the worker makes to it.
    std::function<void(std::exception_ptr)> callback() {
        return [this](std::exception_ptr e) {
            exception = e;
            thread = std::this_thread::get_id();
            ++calls;
            called.open();
        };
    }
};

// Rethrows e and sees which catch takes it; an empty pointer counts as not holding E.
template <class E> bool holds(const std::exception_ptr& e) {
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// An empty time-out: the caller waits until the job ends, just as when the job gives no time-out.
const std::optional<std::uint32_t> no_timeout;

TEST(WorkerThread, InitialisationRunsBeforeTheConstructorReturns) {
    // Both a time-out and none must run the initialisation to the end before construction
    // finishes, because it is quick.
    for (auto timeout : {no_timeout, std::optional<std::uint32_t>(5000)}) {
        int counter = 0;
        int exits = 0;
        {
            WorkerThread worker({[&] { ++counter; }, timeout}, [&] { ++exits; });
            EXPECT_EQ(counter, 1);
            // The initialisation ended within its wait, so no late completion is pending.
            EXPECT_FALSE(worker.is_waiting());
        }
        EXPECT_EQ(exits, 1);
    }
}

// The initialisation throws, so the constructor throws the same object and on_exit never runs.
TEST(WorkerThread, FailedInitialisationIsThrownByTheConstructorWithoutOnExit) {
    for (auto timeout : {no_timeout, std::optional<std::uint32_t>(5000)}) {
        int exits = 0;
        const void* thrown = nullptr;
        const void* caught = nullptr;
        try {
            WorkerThread worker(
                {[&] {
                     try {
                         throw InitFailure();
                     } catch (const InitFailure& e) {
                         thrown = &e;
                         throw;
                     }
                 },
                 timeout},
                [&] { ++exits; });
            ADD_FAILURE() << "constructor returned";
        } catch (const InitFailure& e) {
            caught = &e;
        }
        EXPECT_EQ(exits, 0);
        // The very object thrown on the worker reaches the caller.
        EXPECT_EQ(caught, thrown);
    }
}

TEST(WorkerThread, EmptyJobsAndCallbacksAreHarmless) {
    { WorkerThread worker({}, {}); }
    int exits = 0;
    {
        WorkerThread worker({}, [&] { ++exits; });
        // Both an empty job and a null function with time-out 0 are accepted and do nothing
        // visible.
        worker.execute({});
        worker.execute({nullptr, 0u});
    }
    EXPECT_EQ(exits, 1);
}

TEST(WorkerThread, JobsRunInOrderOnTheWorkerThenOnExit) {
    // log and job_threads are written only on the worker and read only after the destructor has
    // returned.
    std::vector<std::string> log;
    std::thread::id init_thread;
    std::vector<std::thread::id> job_threads;
    {
        WorkerThread worker({[&] { init_thread = std::this_thread::get_id(); }}, [&] { log.push_back("exit"); });
        for (int i = 0; i < 20; ++i)
            worker.execute({[&, i] {
                                log.push_back(std::to_string(i));
                                job_threads.push_back(std::this_thread::get_id());
                            },
                            0u});
        // Destroyed right after queueing: every queued job still runs.
    }
    ASSERT_EQ(log.size(), 21u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(log[i], std::to_string(i));
    EXPECT_EQ(log.back(), "exit");
    // The initialisation ran on a thread other than the test thread, and every job ran on that
    // same thread.
    EXPECT_NE(init_thread, std::this_thread::get_id());
    for (auto id : job_threads)
        EXPECT_EQ(id, init_thread);
}

TEST(WorkerThread, DestroyingRightAfterAHandOverNeverLosesTheJob) {
    // The stop and the last job's event may both be set when the worker wakes.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> counter{0};
        {
            // Constructed with the initialisation argument only; each round checks that destroying
            // the worker still runs the job just handed over.
            WorkerThread worker({});
            worker.execute({[&] { ++counter; }, 0u});
        }
        ASSERT_EQ(counter, 1) << "round " << round;
    }
}

TEST(WorkerThread, ExecuteWaitsByItsTimeout) {
    WorkerThread worker({});
    int counter = 0;
    // With no time-out, execute returns only after the job has run, so counter is read without any
    // synchronisation.
    worker.execute({[&] { ++counter; }});
    EXPECT_EQ(counter, 1);
    worker.execute({[&] { ++counter; }, 5000u});
    EXPECT_EQ(counter, 2);

    // Time-out 0 never waits: the job is held until the test lets it go.
    Gate release;
    std::atomic<bool> ran{false};
    bool waiting_started = false;
    // The job blocks on release while time-out 0 lets execute return at once. waiting_started is
    // the fourth field, and it has already run when execute returns.
    worker.execute({[&] {
                        release.wait();
                        ran = true;
                    },
                    0u, nullptr, [&] { waiting_started = true; }});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waiting_started);
    EXPECT_FALSE(worker.is_waiting()); // no on_completed: the flag is left alone
    release.open();
    // A full-wait empty job queues behind the held job, so it returns only after that job has
    // ended, which makes ran safe to read.
    worker.execute({});
    EXPECT_TRUE(ran);
}

TEST(WorkerThread, AJobCanShortenItsCallersWait) {
    WorkerThread worker({});
    // Shortened to nothing: the caller stops waiting long before its time-out, and the
    // job's outcome goes to on_completed.
    Gate release;
    Completion completion;
    bool waiting_started = false;
    const auto before = std::chrono::steady_clock::now();
    worker.execute({[&] {
                        // shorten_wait is called from inside the job and cuts the caller's
                        // remaining wait, here to nothing, even though the time-out is 60000 ms.
                        WorkerThread::shorten_wait(0ms);
                        release.wait();
                        throw JobFailure();
                    },
                    60000u, completion.callback(), [&] { waiting_started = true; }});
    // Returning long before long_wait shows that the caller did not wait out its 60000 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - before, long_wait);
    EXPECT_TRUE(waiting_started);
    // True because a late job with an on_completed is still pending.
    EXPECT_TRUE(worker.is_waiting());
    release.open();
    ASSERT_TRUE(completion.called.wait());
    EXPECT_TRUE(holds<JobFailure>(completion.exception));

    // A job that ends within the shortened wait is a plain call: its failure is thrown.
    Completion unused;
    EXPECT_THROW(worker.execute({[] {
                                     // 60000 ms is no shorter than the time left, so the job ends
                                     // within the wait: the caller gets the exception and
                                     // on_completed is never called.
                                     WorkerThread::shorten_wait(60000ms);
                                     throw JobFailure();
                                 },
                                 60000u, unused.callback()}),
                 JobFailure);
    // An empty full-wait job drains the queue, so any late callback would already have run before
    // the next checks.
    worker.execute({});
    EXPECT_EQ(unused.calls, 0);
    EXPECT_FALSE(worker.is_waiting());
}

TEST(WorkerThread, JobExceptionReachesOnlyTheCallerThatWaitedToTheEnd) {
    WorkerThread worker({});
    const void* thrown = nullptr;
    try {
        // With no time-out, the caller waits to the end, and the exact object thrown on the worker
        // reaches it.
        worker.execute({[&] {
            try {
                throw JobFailure();
            } catch (const JobFailure& e) {
                thrown = &e;
                throw;
            }
        }});
        ADD_FAILURE() << "execute returned";
    } catch (const JobFailure& e) {
        EXPECT_EQ(&e, thrown);
    }

    // A caller that stopped waiting: the exception goes to on_completed, on the worker.
    Completion completion;
    // Time-out 0 with a callback: the exception goes to on_completed, which runs on the worker
    // thread.
    worker.execute({[] { throw JobFailure(); }, 0u, completion.callback()});
    ASSERT_TRUE(completion.called.wait());
    EXPECT_TRUE(holds<JobFailure>(completion.exception));
    EXPECT_NE(completion.thread, std::this_thread::get_id());

    // Without on_completed it is lost, and the worker goes on.
    worker.execute({[] { throw JobFailure(); }, 0u});
    int counter = 0;
    worker.execute({[&] { ++counter; }});
    EXPECT_EQ(counter, 1);
}

TEST(WorkerThread, LateInitialisationCompletesThroughOnCompleted) {
    // Runs once with an initialisation that succeeds and once with one that throws, each given a 1
    // ms time-out and an on_completed.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throwing" : "succeeding");
        Gate release;
        std::atomic<int> counter{0};
        Completion completion;
        int exits = 0;
        {
            WorkerThread worker({[&] {
                                     release.wait();
                                     if (throws)
                                         throw InitFailure();
                                     ++counter;
                                 },
                                 1u, completion.callback()},
                                [&] { ++exits; });
            // The constructor returned after 1 ms while the initialisation was still blocked, so a
            // late completion is pending.
            EXPECT_TRUE(worker.is_waiting());
            EXPECT_EQ(counter, 0);
            release.open();
        }
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(holds<InitFailure>(completion.exception), throws);
        EXPECT_EQ(completion.exception == nullptr, !throws);
        EXPECT_EQ(counter, throws ? 0 : 1);
        // on_exit runs only after an initialisation that succeeded.
        EXPECT_EQ(exits, throws ? 0 : 1);
    }
}

TEST(WorkerThread, FullWaitAfterALateInitialisationClearsWaiting) {
    Gate release;
    std::atomic<int> counter{0};
    Completion completion;
    WorkerThread worker({[&] {
                             release.wait();
                             ++counter;
                         },
                         1u, completion.callback()});
    ASSERT_TRUE(worker.is_waiting());
    release.open();
    // A full-wait job queued behind the late initialisation returns only after both have run, so
    // counter is 2. The flag has been cleared and the callback has been called once.
    worker.execute({[&] { ++counter; }});
    EXPECT_EQ(counter, 2);
    EXPECT_FALSE(worker.is_waiting());
    EXPECT_EQ(completion.calls, 1);
}

TEST(WorkerThread, WaitingStaysWhileALateJobWithOnCompletedRemains) {
    WorkerThread worker({});
    Gate first_release, second_release;
    Completion first, second;
    worker.execute({[&] { first_release.wait(); }, 0u, first.callback()});
    worker.execute({[&] { second_release.wait(); }, 0u, second.callback()});
    // Two late jobs, each with on_completed, keep the flag set.
    EXPECT_TRUE(worker.is_waiting());

    first_release.open();
    ASSERT_TRUE(first.called.wait());
    EXPECT_TRUE(worker.is_waiting()); // the second job still has its callback to come

    second_release.open();
    // Once the second callback has run, the flag has been cleared.
    ASSERT_TRUE(second.called.wait());
    // The worker clears the flag before it runs the callback.
    EXPECT_FALSE(worker.is_waiting());
}

TEST(WorkerThread, AJobFinishingAsItsCallerGivesUpHasExactlyOneOutcome) {
    WorkerThread worker({});
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> completions{0};
        std::atomic<int> thrown_to_caller{0};
        Gate completed;
        // The job's end time moves by 50 µs a round, from 500 µs in round 0 to 2450 µs in round
        // 39. Against the 1 ms time-out, this makes some jobs end before the caller gives up and
        // some after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(500 + 50 * round);
        try {
            worker.execute({[&] {
                                // The job spins rather than sleeps so that it ends close to its
                                // deadline.
                                while (std::chrono::steady_clock::now() < deadline) {
                                }
                                throw JobFailure();
                            },
                            1u,
                            [&](std::exception_ptr e) {
                                if (holds<JobFailure>(e))
                                    ++completions;
                                completed.open();
                            }});
        } catch (const JobFailure&) {
            ++thrown_to_caller;
        }
        worker.execute({}); // the late callback, if any, has run by now
        // Exactly one outcome per round: either the caller caught the failure, or on_completed saw
        // it, never both and never neither.
        EXPECT_EQ(completions + thrown_to_caller, 1) << "round " << round;
    }
    // After all rounds no late job is pending.
    EXPECT_FALSE(worker.is_waiting());
}

TEST(WorkerThread, ThrowingOnWaitingStartedDoesNotHangTheWorker) {
    WorkerThread worker({});
    Gate release;
    Completion completion;
    // A throwing waiting-started callback sends its exception to the caller of execute. The job
    // still runs, its on_completed still arrives, and the worker still takes new jobs.
    EXPECT_THROW(worker.execute({[&] { release.wait(); }, 0u, completion.callback(), [] { throw JobFailure(); }}),
                 JobFailure);
    release.open();
    ASSERT_TRUE(completion.called.wait());
    int counter = 0;
    worker.execute({[&] { ++counter; }});
    EXPECT_EQ(counter, 1);
}

TEST(WorkerThread, FailedLateInitialisationCompletesQueuedJobsAndRefusesNewOnes) {
    Gate release;
    Completion init_completion;
    std::optional<WorkerThread> worker;
    worker.emplace(WorkerThread::TimedOutFunc{[&] {
                                                  release.wait();
                                                  throw InitFailure();
                                              },
                                              1u, init_completion.callback()},
                   nullptr);

    // Queued while the initialisation still runs.
    Completion queued_completion;
    std::atomic<bool> queued_ran{false};
    // Queued with time-out 0 while the initialisation is blocked. It never runs, and it gets the
    // initialisation's exception in on_completed, on the worker.
    worker->execute({[&] { queued_ran = true; }, 0u, queued_completion.callback()});
    std::exception_ptr waiter_result;
    // A separate thread, because this execute blocks until the initialisation ends and the test
    // thread must stay free to open release.
    std::thread waiter([&] {
        try {
            worker->execute({[&] { queued_ran = true; }});
        } catch (...) {
            waiter_result = std::current_exception();
        }
    });
    release.open();
    waiter.join();

    // Read after join, so no further synchronisation is needed.
    EXPECT_TRUE(holds<InitFailure>(waiter_result));
    ASSERT_TRUE(queued_completion.called.wait());
    EXPECT_TRUE(holds<InitFailure>(queued_completion.exception));
    EXPECT_NE(queued_completion.thread, std::this_thread::get_id());
    EXPECT_FALSE(queued_ran);
    EXPECT_TRUE(holds<InitFailure>(init_completion.exception));
    EXPECT_FALSE(worker->is_waiting());

    // Afterwards nothing is queued: waiting callers get the failure at once...
    for (auto timeout : {no_timeout, std::optional<std::uint32_t>(60000)})
        EXPECT_THROW(worker->execute({[&] { queued_ran = true; }, timeout}), InitFailure);
    // ...and a caller that does not wait gets it in on_completed, on its own thread.
    Completion refused;
    bool waiting_started = false;
    worker->execute({[&] { queued_ran = true; }, 0u, refused.callback(), [&] { waiting_started = true; }});
    // Checked at once with no gate: when nothing can be queued, the callback runs inside execute,
    // on the caller's thread, and waiting_started is skipped.
    EXPECT_EQ(refused.calls, 1);
    EXPECT_TRUE(holds<InitFailure>(refused.exception));
    EXPECT_EQ(refused.thread, std::this_thread::get_id());
    EXPECT_FALSE(waiting_started);
    EXPECT_FALSE(worker->is_waiting());
    EXPECT_FALSE(queued_ran);
    // Destroys the worker here, before the locals it refers to go out of scope.
    worker.reset();
}

TEST(WorkerThread, DiscardedJobsRunNeitherFuncNorOnCompleted) {
    std::vector<std::string> log;
    int exits = 0;
    {
        WorkerThread worker({}, [&] { ++exits; });
        Gate running, release;
        // Holds the worker busy, so later jobs stay queued and can be discarded.
        worker.execute({[&] {
                            running.open();
                            release.wait();
                            log.push_back("running");
                        },
                        0u});
        // Waiting until the job is running makes sure it has left the queue, so the discard below
        // counts only the late job.
        ASSERT_TRUE(running.wait());
        Completion late;
        worker.execute({[&] { log.push_back("discarded"); }, 0u, late.callback()});
        EXPECT_TRUE(worker.is_waiting());
        // Returns how many jobs were removed: 1. Neither the removed job's function nor its
        // on_completed will run.
        EXPECT_EQ(worker.discard_queued_jobs(), 1u);

        // A caller still waiting for a discarded job returns normally.
        std::exception_ptr waiter_result;
        std::thread waiter([&] {
            try {
                worker.execute({[&] { log.push_back("discarded too"); }});
            } catch (...) {
                waiter_result = std::current_exception();
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + long_wait;
        std::size_t discarded = 0;
        // Polls until the waiter's job is in the queue, giving up after long_wait.
        while (discarded == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            discarded = worker.discard_queued_jobs(); // once the waiter's job is queued
        }
        EXPECT_EQ(discarded, 1u);
        release.open();
        waiter.join();
        // A caller whose job was discarded returns with no exception.
        EXPECT_EQ(waiter_result, nullptr);

        // The worker still takes jobs after discards; log ends up holding just the job that was
        // running and this one.
        worker.execute({[&] { log.push_back("after"); }});
        EXPECT_EQ(late.calls, 0);
        EXPECT_FALSE(worker.is_waiting());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"running", "after"}));
    // Discarding leaves on_exit alone; it runs once on destruction.
    EXPECT_EQ(exits, 1);
}

TEST(WorkerThread, IdleWorkerDispatchesItsMessages) {
    Gate ticked;
    // Static because the timer procedure must turn into a plain function pointer, so its lambda
    // cannot capture ticked.
    static Gate* tick_gate;
    tick_gate = &ticked;
    // The timer is set during the initialisation, so it belongs to the worker thread. With no
    // window, the tick reaches the procedure only when messages are dispatched on that thread.
    WorkerThread worker({[] {
        ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(nullptr, id);
            // The timer is killed first so the gate opens from a single tick.
            tick_gate->open();
        });
    }});
    // The worker has nothing to do: only its idle wait can deliver the tick.
    EXPECT_TRUE(ticked.wait());
}

} // namespace
} // namespace zelk
