/*
 * Checks the watch bell and the agent's watcher thread. The bell keeps one ring for the next wait,
 * and once closed it ends both a pending wait and any later one with false. The watcher, asleep
 * with nothing to watch, starts looking at the calls path again after a token is stored and
 * wake_watcher is called, or after keep_watching once its deadline has passed.
 */
#include "agent/linked_agent.h"
#include "agent/watch_bell.h"
#include "support/eventually.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;
    using testing::eventually;

    // The fake service counts requests under this path, so any count above zero means the watcher
    // looked.
    constexpr char CALLS[] = "/api/device/calls/";
    // Two of the watcher's 2-second rounds: by then it has found nothing to
    // watch and sleeps until it is woken.
    constexpr auto UNTIL_ASLEEP = 4500ms;

    TEST(WatchBell, KeepsARingForTheNextWaitAndEndsEveryWaitOnceClosed)
    {
        WatchBell bell;
        bell.ring();
        EXPECT_TRUE(bell.wait());

        auto waiting = std::async(std::launch::async, [&] { return bell.wait(); });
        // A 50 ms timeout shows that the second wait blocks, because the first wait used up the
        // earlier ring.
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
        bell.close();
        EXPECT_FALSE(waiting.get());
        EXPECT_FALSE(bell.wait());
    }

    class WatcherTest : public LinkedAgentTest {
    protected:
        WatcherTest()
            : LinkedAgentTest("dt-watcher-secret")
        {
        }
    };

    TEST_F(WatcherTest, AComputerSignedInAfterStartIsWatched)
    {
        start_agent(false);
        std::this_thread::sleep_for(UNTIL_ASLEEP);
        EXPECT_EQ(service.requests_to(CALLS), 0);
        // As a sign-in does: the token is stored, then the watcher woken.
        agent->with_state([&](State& state) { state.token = token; });
        agent->wake_watcher();
        EXPECT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
    }

    TEST_F(WatcherTest, AWatcherPastItsDeadlineLooksAgainOnceKeptWatching)
    {
        start_agent();
        ASSERT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
        // The deadline is moved into the past, so the watcher stops during the pause that follows
        // and only keep_watching can explain the requests counted after the clear.
        agent->with_state([](State& state) { state.watch_until = std::chrono::steady_clock::now() - 1s; });
        std::this_thread::sleep_for(UNTIL_ASLEEP);
        service.clear_requests();
        agent->keep_watching();
        EXPECT_TRUE(eventually([&] { return service.requests_to(CALLS) >= 1; }));
    }

}
}
