#include "base/runtime/pool.h"
#include "support/gate.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::runtime {
namespace {

    using namespace std::chrono_literals;

    using testing::Gate;

    // Polls `condition` for up to 30 seconds: long enough for a loaded machine.
    template<typename F> bool eventually(F condition)
    {
        auto const deadline = std::chrono::steady_clock::now() + 30s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    TEST(Runtime, TasksEndWithTheirJobsValues)
    {
        Pool pool(2);
        auto number = pool.spawn([] { return 42; });
        auto text = pool.spawn([] { return std::string("folder"); });
        std::atomic<bool> ran { false };
        auto nothing = pool.spawn([&ran] { ran = true; });

        EXPECT_EQ(number.wait().value(), 42);
        EXPECT_EQ(text.wait().value(), "folder");
        EXPECT_TRUE(nothing.wait().is_ok());
        EXPECT_TRUE(ran);
        // A result can be read again, by anyone holding the task.
        EXPECT_EQ(number.wait().value(), 42);
        EXPECT_TRUE(number.is_done());
    }

    TEST(Runtime, JobsThatCannotBeCopiedAreTaken)
    {
        Pool pool(1);
        auto owned = std::make_unique<int>(7);
        EXPECT_EQ(pool.spawn([owned = std::move(owned)] { return *owned; }).wait().value(), 7);
    }

    TEST(Runtime, AThrowingJobEndsItsTaskAsAFailureThatDescribesIt)
    {
        Pool pool(1);
        auto failed = pool.spawn([]() -> int { throw std::runtime_error("the picker went away"); });
        auto silent = pool.spawn([] { throw std::runtime_error(""); });
        auto odd = pool.spawn([] { throw 17; });

        EXPECT_EQ(failed.wait().error().description, "The task failed: the picker went away");
        EXPECT_EQ(silent.wait().error().description, "The task failed.");
        EXPECT_EQ(odd.wait().error().description, "The task failed with an exception that gives no reason.");
        // The worker survived all three.
        EXPECT_EQ(pool.spawn([] { return 1; }).wait().value(), 1);
        EXPECT_EQ(pool.started_threads(), 1u);
    }

    TEST(Runtime, ThreadsStartWithTheFirstJob)
    {
        Pool pool(4);
        EXPECT_EQ(pool.started_threads(), 0u);
        EXPECT_EQ(pool.spawn([] { return 1; }).wait().value(), 1);
        EXPECT_EQ(pool.started_threads(), 1u);
    }

    TEST(Runtime, ManyTasksRunAtMostPoolSizeAtOnceAndNoneIsLost)
    {
        constexpr std::size_t SIZE = 3;
        constexpr int TASKS = 24;
        Pool pool(SIZE);
        auto gate = std::make_shared<Gate>();
        std::atomic<int> running { 0 };
        std::atomic<int> most { 0 };

        std::vector<Task<int>> tasks;
        for (int i = 0; i < TASKS; ++i) {
            tasks.push_back(pool.spawn([&, gate, i] {
                int const now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) { }
                gate->pass();
                --running;
                return i * i;
            }));
        }

        ASSERT_TRUE(eventually([&] { return running.load() == static_cast<int>(SIZE); }));
        EXPECT_EQ(pool.started_threads(), SIZE);
        gate->open();
        for (int i = 0; i < TASKS; ++i)
            EXPECT_EQ(tasks[i].wait().value(), i * i);
        EXPECT_EQ(most.load(), static_cast<int>(SIZE));
        EXPECT_EQ(pool.started_threads(), SIZE);
    }

    TEST(Runtime, PlainThreadsWaitForOneTaskTogether)
    {
        Pool pool(1);
        auto gate = std::make_shared<Gate>();
        auto task = pool.spawn([gate] {
            gate->pass();
            return std::string("linked");
        });

        std::vector<std::string> seen(6);
        std::vector<std::thread> waiters;
        for (std::size_t i = 0; i < seen.size(); ++i)
            waiters.emplace_back([&, i] { seen[i] = task.wait().value(); });
        gate->open();
        for (auto& waiter : waiters)
            waiter.join();
        for (auto const& value : seen)
            EXPECT_EQ(value, "linked");
    }

    TEST(Runtime, AWaitWithATimeOutGivesUpAndTheTaskGoesOn)
    {
        Pool pool(1);
        auto gate = std::make_shared<Gate>();
        auto task = pool.spawn([gate] {
            gate->pass();
            return 5;
        });

        EXPECT_FALSE(task.wait_for(20ms).has_value());
        EXPECT_FALSE(task.is_done());
        gate->open();
        auto const result = task.wait_for(30s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value(), 5);
        // An ended task answers a zero time-out at once.
        EXPECT_EQ(task.wait_for(0ms)->value(), 5);
    }

    TEST(Runtime, CallbacksRunOnceWithTheResultWithoutAnyoneWaiting)
    {
        Pool pool(1);
        auto gate = std::make_shared<Gate>();
        auto task = pool.spawn([gate] {
            gate->pass();
            return 9;
        });

        std::atomic<int> calls { 0 };
        std::atomic<int> value { 0 };
        std::atomic<bool> on_worker { false };
        auto const test_thread = std::this_thread::get_id();
        task.on_done([&](TaskResult<int> result) {
            value = result.value();
            on_worker = std::this_thread::get_id() != test_thread;
            ++calls;
        });
        // A callback that throws harms neither the worker nor the others.
        task.on_done([](TaskResult<int>) { throw std::runtime_error("careless"); });
        task.on_done([&](TaskResult<int>) { ++calls; });
        EXPECT_EQ(calls.load(), 0);
        gate->open();
        ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
        EXPECT_EQ(value.load(), 9);
        EXPECT_TRUE(on_worker);

        // Once the task has ended, a new callback runs at once, here.
        bool here = false;
        task.on_done([&](TaskResult<int> result) { here = result.value() == 9; });
        EXPECT_TRUE(here);
        EXPECT_EQ(pool.spawn([] { return 2; }).wait().value(), 2);
        EXPECT_EQ(calls.load(), 2);
    }

    TEST(Runtime, APromiseFinishesOnceAndFailsItsTaskWhenDroppedUnfinished)
    {
        Task<int> kept = [] {
            Promise<int> promise;
            EXPECT_TRUE(promise.finish(3));
            EXPECT_FALSE(promise.finish(4));
            return promise.task();
        }();
        EXPECT_EQ(kept.wait().value(), 3);

        std::optional<Task<void>> forgotten;
        {
            Promise<void> promise;
            auto copy = promise;
            forgotten = copy.task();
        }
        ASSERT_TRUE(forgotten->is_done());
        EXPECT_EQ(forgotten->wait().error().description, UNANSWERED);

        EXPECT_EQ(Task<int>::finished(Failure { "no" }).wait().error(), Failure { "no" });
    }

    TEST(Runtime, ShutDownFailsQueuedJobsAndLeavesAStuckOneBehindWithoutHanging)
    {
        auto gate = std::make_shared<Gate>();
        std::optional<Task<int>> stuck;
        std::optional<Task<int>> queued;
        std::atomic<bool> queued_ran { false };
        auto running = std::make_shared<std::atomic<bool>>(false);
        {
            Pool pool(1, 50ms);
            stuck = pool.spawn([gate, running] {
                *running = true;
                gate->pass();
                return 1;
            });
            queued = pool.spawn([&queued_ran] {
                queued_ran = true;
                return 2;
            });
            ASSERT_TRUE(eventually([&] { return running->load(); }));
        }
        ASSERT_TRUE(queued->is_done());
        EXPECT_EQ(queued->wait().error().description, SHUT_DOWN);
        EXPECT_FALSE(queued_ran);
        EXPECT_FALSE(stuck->is_done());

        // The job that outlived its pool still ends, and its task with it.
        gate->open();
        auto const result = stuck->wait_for(30s);
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->is_ok());
        EXPECT_EQ(result->value(), 1);
    }

    TEST(Runtime, ShutDownJoinsWorkersThatEndInTheGrace)
    {
        std::optional<Task<int>> slow;
        auto gate = std::make_shared<Gate>();
        std::thread opener;
        {
            Pool pool(2, 30s);
            slow = pool.spawn([gate] {
                gate->pass();
                return 8;
            });
            ASSERT_TRUE(pool.spawn([] { return 0; }).wait().is_ok());
            opener = std::thread([gate] {
                std::this_thread::sleep_for(20ms);
                gate->open();
            });
        }
        // The pool waited for the running job instead of leaving it.
        ASSERT_TRUE(slow->is_done());
        EXPECT_EQ(slow->wait().value(), 8);
        opener.join();
    }

    TEST(Runtime, TheSharedPoolRunsBlockingWork)
    {
        EXPECT_EQ(spawn_blocking([] { return std::string("shared"); }).wait().value(), "shared");
        EXPECT_GE(Pool::shared().max_threads(), 4u);
    }

}
}
