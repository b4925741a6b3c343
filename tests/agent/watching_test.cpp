/*
 * Checks the job queue and the agent's worker that drains it. receive hands out queued jobs before
 * a sync look whose time has come, and it blocks until the given time when nothing is queued. It
 * keeps a wake for the next receive, and once closed it answers Closed to every waiter and refuses
 * sends. The worker tests show that polling of the calls path resumes after a late sign-in or
 * after keep_watching, and that it runs at about one look every two seconds.
 */
#include "agent/job_queue.h"
#include "agent/linked_agent.h"
#include "support/eventually.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;
    using testing::eventually;

    constexpr char CALLS[] = "/api/device/calls/";
    // Two of the worker's 2-second rounds: by then it has found nothing to
    // watch and waits until it is woken.
    constexpr auto UNTIL_ASLEEP = 4500ms;

    // These builders make jobs to compare with what receive returns; SYNC is the look that receive
    // hands out once its time has come.
    Job relay(std::string id) { return Job { Job::Relay { std::move(id) } }; }
    Job const SYNC { Job::Sync {} };

    TEST(JobQueue, HandsOutALookOnceItsTimeHasComeAndQueuedJobsFirst)
    {
        JobQueue jobs;
        auto const past = std::chrono::steady_clock::now() - 1s;
        ASSERT_TRUE(jobs.send(relay("queued")));
        // The queued job comes first even though the look's time has already passed; the look
        // follows on the next receive.
        EXPECT_EQ(jobs.receive(past), JobQueue::Received(relay("queued")));
        EXPECT_EQ(jobs.receive(past), JobQueue::Received(SYNC));
        // A look handed out is a job in hand, as a queued one is.
        EXPECT_FALSE(jobs.idle());

        auto const soon = std::chrono::steady_clock::now() + 100ms;
        EXPECT_EQ(jobs.receive(soon), JobQueue::Received(SYNC));
        // Nothing is queued and the look's time is 100 ms ahead, so receive blocks until then;
        // this clock check proves it.
        EXPECT_GE(std::chrono::steady_clock::now(), soon);
    }

    TEST(JobQueue, KeepsAWakeForTheNextWaitAndEndsEveryWaitOnceClosed)
    {
        JobQueue jobs;
        jobs.wake();
        EXPECT_EQ(jobs.receive(), JobQueue::Received(JobQueue::Woken {}));
        // A wake is not a job, so the queue is idle after handing one out, unlike after handing
        // out a look.
        EXPECT_TRUE(jobs.idle());

        auto waiting
            = std::async(std::launch::async, [&] { return jobs.receive(std::chrono::steady_clock::now() + 1h); });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
        jobs.close();
        // A receive that was already blocked with an hour left is ended by close and gets Closed,
        // not a timeout.
        EXPECT_EQ(waiting.get(), JobQueue::Received(JobQueue::Closed {}));
        EXPECT_EQ(jobs.receive(), JobQueue::Received(JobQueue::Closed {}));
        // Once the queue is closed, send refuses new jobs and returns false.
        EXPECT_FALSE(jobs.send(relay("late")));
    }

    class WatchingTest : public LinkedAgentTest {
    protected:
        WatchingTest()
            : LinkedAgentTest("dt-watching-secret")
        {
        }
    };

    TEST_F(WatchingTest, AComputerSignedInAfterStartIsWatched)
    {
        start_agent(false);
        std::this_thread::sleep_for(UNTIL_ASLEEP);
        EXPECT_EQ(service.requests_to(CALLS), 0);
        // As a sign-in does: the token is stored, then the worker woken.
        agent->with_state([&](State& state) { state.token = token; });
        agent->wake_worker();
        EXPECT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
    }

    TEST_F(WatchingTest, PastItsDeadlineTheWorkerLooksAgainOnceKeptWatching)
    {
        start_agent();
        ASSERT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
        agent->with_state([](State& state) { state.watch_until = std::chrono::steady_clock::now() - 1s; });
        // During the first pause the worker sees the past deadline and stops. The second pause,
        // after the clear, shows that no look happens on its own.
        std::this_thread::sleep_for(UNTIL_ASLEEP);
        service.clear_requests();
        std::this_thread::sleep_for(UNTIL_ASLEEP);
        EXPECT_EQ(service.requests_to(CALLS), 0);
        agent->keep_watching();
        // Only keep_watching changed between the quiet pause and this check, so any request to the
        // calls path is its doing.
        EXPECT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
    }

    TEST_F(WatchingTest, LooksEveryTwoSecondsWhileWatched)
    {
        start_agent();
        ASSERT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
        service.clear_requests();
        // The count was cleared right after the first look, so this sleep spans two or three more
        // rounds of 2 s.
        std::this_thread::sleep_for(5s);
        // A look every 2 s: two or three in 5 s, never a burst of them.
        EXPECT_GE(service.requests_to(CALLS), 2);
        // The bound of 4 leaves one look of slack for timing; a higher count would mean the looks
        // are not spaced out.
        EXPECT_LE(service.requests_to(CALLS), 4);
    }

}
}
