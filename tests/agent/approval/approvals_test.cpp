#include "agent/agent.h"
#include "agent/approval/approval_window.h"
#include "agent/approval/approvals.h"
#include "agent/approval/commands.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent::approval {
namespace {

    using namespace std::chrono_literals;

    Request request(std::string id, std::int64_t tarvo = 7)
    {
        return Request { .id = std::move(id), .tarvo = tarvo, .kind = "command", .heading = "Run it?" };
    }

    // Waits for the request to show, then acts on it from another thread,
    // as the approval page or a stop would.
    std::thread when_asked(Approvals& approvals, std::function<void(Request const&)> act)
    {
        return std::thread([&approvals, act = std::move(act)] {
            for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
                if (auto const waiting = approvals.current()) {
                    act(*waiting);
                    return;
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }

    struct ApprovalsTest : ::testing::Test {
        testing::TempDir data;
        testing::FakeApplication app { data.path() };
        std::function<bool()> const waiting_still = [] { return true; };
        std::function<bool()> const not_stopped = [] { return false; };
    };

    TEST_F(ApprovalsTest, TheFirstAnswerWins)
    {
        Approvals approvals;
        std::atomic<int> accepted = 0;
        auto answering = when_asked(approvals, [&](Request const& shown) {
            std::vector<std::thread> racers;
            racers.emplace_back([&] { accepted += approvals.decide(shown.id, Answer::Approve); });
            racers.emplace_back([&] { accepted += approvals.decline_current(); });
            racers.emplace_back([&] { approvals.stop(std::nullopt); });
            for (auto& racer : racers)
                racer.join();
            // Whatever came first, nothing after it counts.
            EXPECT_FALSE(approvals.decide(shown.id, Answer::Deny));
            EXPECT_FALSE(approvals.current());
        });
        auto const outcome = approvals.ask(app, request("s1"), waiting_still, not_stopped);
        answering.join();
        EXPECT_LE(accepted.load(), 1);
        EXPECT_TRUE(outcome == ApprovalOutcome::Approve || outcome == ApprovalOutcome::Deny
            || outcome == ApprovalOutcome::Stop);
        EXPECT_FALSE(approvals.decide("s1", Answer::Approve)) << "a finished request takes no answer";
    }

    TEST_F(ApprovalsTest, DecideNeedsTheExactIdOfAnUnansweredRequest)
    {
        Approvals approvals;
        EXPECT_FALSE(approvals.decide("s1", Answer::Approve)) << "nothing waits";
        EXPECT_FALSE(approvals.decline_current());
        auto answering = when_asked(approvals, [&](Request const& shown) {
            EXPECT_EQ(shown, request("s1"));
            EXPECT_FALSE(approvals.decide("S1", Answer::Approve));
            EXPECT_FALSE(approvals.decide("s1 ", Answer::Approve));
            EXPECT_TRUE(approvals.decide("s1", Answer::Deny));
            EXPECT_FALSE(approvals.decide("s1", Answer::Approve));
        });
        EXPECT_EQ(approvals.ask(app, request("s1"), waiting_still, not_stopped), ApprovalOutcome::Deny);
        answering.join();
    }

    TEST_F(ApprovalsTest, AStopReachesOnlyItsTarvo)
    {
        Approvals approvals;
        auto answering = when_asked(approvals, [&](Request const&) {
            approvals.stop(8);
            EXPECT_TRUE(approvals.current()) << "a stop of another tarvo leaves it waiting";
            approvals.stop(7);
        });
        EXPECT_EQ(approvals.ask(app, request("s1", 7), waiting_still, not_stopped), ApprovalOutcome::Stop);
        answering.join();

        auto stopping_all = when_asked(approvals, [&](Request const&) { approvals.stop(std::nullopt); });
        EXPECT_EQ(approvals.ask(app, request("s2", 9), waiting_still, not_stopped), ApprovalOutcome::Stop);
        stopping_all.join();
    }

    TEST_F(ApprovalsTest, AfterTheCloseEveryRequestIsStoppedAndNoneIsShown)
    {
        Approvals approvals;
        auto closing = when_asked(approvals, [&](Request const&) { approvals.close(); });
        EXPECT_EQ(approvals.ask(app, request("s1"), waiting_still, not_stopped), ApprovalOutcome::Stop);
        closing.join();
        EXPECT_EQ(app.windows_made(), 1);

        EXPECT_EQ(approvals.ask(app, request("s2"), waiting_still, not_stopped), ApprovalOutcome::Stop);
        EXPECT_EQ(app.windows_made(), 1) << "a request after the close is not put before the person";
        EXPECT_FALSE(approvals.current());
    }

    TEST_F(ApprovalsTest, AnAnswerInTheLastSliceBeatsTheDeadline)
    {
        // The deadline has passed by the first wake-up, but the answer came
        // during the slice: it is looked at first.
        Approvals approvals(Timing { .slice = 300ms, .check_every = 1h, .deadline = 0ms });
        auto answering
            = when_asked(approvals, [&](Request const& shown) { approvals.decide(shown.id, Answer::Approve); });
        EXPECT_EQ(approvals.ask(app, request("s1"), waiting_still, not_stopped), ApprovalOutcome::Approve);
        answering.join();
    }

    // A stop that came while the step was judged found no request to
    // answer: the request is not shown, and the wait ends at once.
    TEST_F(ApprovalsTest, AStepThatAStopReachedBeforeItsRequestIsNeverShown)
    {
        Approvals approvals(Timing { .slice = 20ms, .check_every = 1h, .deadline = 1h });
        EXPECT_EQ(approvals.ask(app, request("s1"), waiting_still, [] { return true; }), ApprovalOutcome::Stop);
        EXPECT_FALSE(approvals.current());
        EXPECT_FALSE(app.fake_window(APPROVAL_WINDOW)) << "no approval window was made";
    }

    TEST_F(ApprovalsTest, NobodyAnsweringTimesOutAndHidesTheWindow)
    {
        Approvals approvals(Timing { .slice = 20ms, .check_every = 1h, .deadline = 150ms });
        EXPECT_EQ(approvals.ask(app, request("s1"), waiting_still, not_stopped), ApprovalOutcome::TimedOut);
        EXPECT_FALSE(approvals.current());
        auto const window = app.fake_window(APPROVAL_WINDOW);
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->is_visible());
    }

    TEST_F(ApprovalsTest, AStepThatLeftItsWaitingStatesIsGone)
    {
        Approvals approvals(Timing { .slice = 10ms, .check_every = 30ms, .deadline = 1h });
        std::atomic<int> checks = 0;
        auto const outcome = approvals.ask(
            app, request("s1"), [&] { return ++checks < 3; }, not_stopped);
        EXPECT_EQ(outcome, ApprovalOutcome::Gone);
        EXPECT_EQ(checks.load(), 3);
    }

    // The person answers while the look at the service is on its way, and
    // the service then says the step no longer waits: the answer was
    // accepted, so it is the outcome.
    TEST_F(ApprovalsTest, AnAnswerGivenDuringTheLookAtTheServiceBeatsGone)
    {
        std::pair<Answer, ApprovalOutcome> const cases[] = {
            { Answer::Stop, ApprovalOutcome::Stop },
            { Answer::Approve, ApprovalOutcome::Approve },
            { Answer::Deny, ApprovalOutcome::Deny },
        };
        for (auto const& [answer, expected] : cases) {
            Approvals approvals(Timing { .slice = 10ms, .check_every = 30ms, .deadline = 1h });
            bool accepted = false;
            auto const outcome = approvals.ask(
                app, request("s1"),
                [&] {
                    accepted = approvals.decide("s1", answer);
                    return false;
                },
                not_stopped);
            EXPECT_TRUE(accepted);
            EXPECT_EQ(outcome, expected);
            EXPECT_FALSE(approvals.current());
        }
    }

    TEST_F(ApprovalsTest, TheWindowIsMadeOnceThenShownAgain)
    {
        Approvals approvals(Timing { .slice = 10ms, .check_every = 1h, .deadline = 30ms });
        auto main = app.create_window({ .label = "main" });
        ASSERT_TRUE(main.is_ok());
        (void)approvals.ask(app, request("s1"), waiting_still, not_stopped);
        (void)approvals.ask(app, request("s2"), waiting_still, not_stopped);

        EXPECT_EQ(app.windows_made(), 2) << "main, then the approval window once";
        auto const window = app.fake_window(APPROVAL_WINDOW);
        ASSERT_TRUE(window);
        auto const& settings = window->settings();
        EXPECT_EQ(settings.url, "approval.html");
        EXPECT_EQ(settings.title, "Approve a step — Tarvo AI");
        EXPECT_EQ(settings.inner_size.width, 560);
        EXPECT_EQ(settings.inner_size.height, 520);
        ASSERT_TRUE(settings.min_inner_size);
        EXPECT_EQ(settings.min_inner_size->width, 440);
        EXPECT_EQ(settings.min_inner_size->height, 380);
        EXPECT_TRUE(settings.always_on_top);
        EXPECT_TRUE(settings.focused);
        EXPECT_TRUE(settings.centered);
        EXPECT_FALSE(settings.private_data);
        EXPECT_EQ(window->count("show"), 1);
        EXPECT_EQ(window->count("unminimize"), 1);
        EXPECT_EQ(window->count("set_focus"), 1);
        EXPECT_EQ(window->count("hide"), 2);
        EXPECT_EQ(app.fake_window("main")->count("request_attention"), 2);
    }

    TEST_F(ApprovalsTest, AWindowThatCannotBeMadeIsReportedAndTheRequestStillWaits)
    {
        Approvals approvals;
        app.fail_windows("no display");
        auto answering
            = when_asked(approvals, [&](Request const& shown) { approvals.decide(shown.id, Answer::Approve); });
        ::testing::internal::CaptureStderr();
        auto const outcome = approvals.ask(app, request("s1"), waiting_still, not_stopped);
        auto const errors = ::testing::internal::GetCapturedStderr();
        answering.join();
        EXPECT_EQ(outcome, ApprovalOutcome::Approve);
        EXPECT_EQ(errors, "[approval] the window couldn't be opened: no display\n");
    }

    TEST(ApprovalWindow, ShowsOnlyBuiltInPages)
    {
        EXPECT_TRUE(allows_navigation("tarvo://localhost/approval.html"));
        EXPECT_TRUE(allows_navigation("tarvo://localhost/"));
        for (auto const* url : { "http://localhost/approval.html", "http://127.0.0.1:8765/", "https://example.com/",
                 "about:blank", "data:text/html,x", "tarvo://elsewhere/approval.html", "not a url" })
            EXPECT_FALSE(allows_navigation(url)) << url;
    }

    struct ApprovalCommandsTest : ApprovalsTest {
        std::shared_ptr<Agent> agent
            = std::make_shared<Agent>(app, config::Places::create("http://127.0.0.1:9/", std::nullopt), data.path());

        ApprovalCommandsTest() { app.manage<Agent>(agent); }
    };

    TEST_F(ApprovalCommandsTest, OnlyTheApprovalWindowReadsAndAnswers)
    {
        EXPECT_EQ(approval_current("main", app).error(), "Only the approval window can answer.");
        EXPECT_EQ(approval_decide("main", app, "s1", "bogus").error(), "Only the approval window can answer.")
            << "the window check comes first";
        EXPECT_EQ(approval_current("approval", app).value(), nullptr);
        EXPECT_EQ(approval_decide("approval", app, "s1", "approve").value(), false);

        auto answering = when_asked(agent->approvals(), [&](Request const& shown) {
            EXPECT_EQ(approval_current("approval", app).value().dump(), shown.to_compact_json())
                << "keys in field order";
            EXPECT_EQ(approval_decide("approval", app, shown.id, "Approve").error(), "Unknown answer.");
            EXPECT_EQ(approval_decide("approval", app, shown.id, "stop").value(), true);
            EXPECT_EQ(approval_current("approval", app).value(), nullptr) << "answered, though not yet woken";
            EXPECT_EQ(approval_decide("approval", app, shown.id, "approve").value(), false);
        });
        EXPECT_EQ(agent->approvals().ask(app, request("s1"), waiting_still, not_stopped), ApprovalOutcome::Stop);
        answering.join();
    }

}
}
