// The agent at work in the real program under Xvfb: a computer that holds a
// device token takes up the stand-in service's steps, asks the person in
// the approval window when the step's mode says so, runs them in the login
// shell and reports each one.

#include "config/app_identifier.h"
#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"
#include "support/process_state.h"

#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;

    constexpr char TOKEN[] = "dt-e2e-steps";
    constexpr char APPROVAL_TITLE[] = "Approve a step — Tarvo AI";
    constexpr char MAIN_TITLE[] = "Tarvo AI";
    constexpr int STEP_TIMEOUT_MS = 60'000;
    constexpr std::int64_t TARVO = 41;

    void put_command(
        service::StandInService& service, std::string const& id, std::string const& mode, std::string const& command)
    {
        service.devices().put_step(
            { { "id", id }, { "tarvo", { { "id", TARVO }, { "title", "Tidy <b>up</b>" } } }, { "name", "run_command" },
                { "arguments", { { "command", command } } }, { "mode", mode }, { "status", "pending" } });
    }

    // A command that starts a child, writes its id to `pid_file` and waits for it.
    std::string command_with_a_child(std::filesystem::path const& pid_file)
    {
        return fmt::format("echo started; sleep 300 & echo $! > '{}'; wait", pid_file.string());
    }

    // What a step cut short by the program's end reports.
    void expect_stopped(std::optional<Json> const& report)
    {
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_EQ((*report)["output"], "Stopped by the person before it finished.\n--- output ---\nstarted");
    }

    class Steps : public ::testing::Test {
    protected:
        void SetUp() override { serve_linked(m_service, m_session, TOKEN); }

        void start_program() { m_program = m_session.start(TARVO_PROGRAM); }

        void put(std::string const& id, std::string const& mode, std::string const& command)
        {
            put_command(m_service, id, mode, command);
        }

        std::optional<Json> report_of(std::string const& id)
        {
            auto report = m_service.step_report(id, STEP_TIMEOUT_MS);
            if (!report)
                ADD_FAILURE() << "no report for " << id << "; the program wrote:\n" << m_session.stderr_text();
            return report;
        }

        int reports_of(std::string const& id) const
        {
            return m_service.requests_to(fmt::format("/api/device/calls/{}/result/", id));
        }

        XWindowId approval_window_armed() { return e2e::approval_window_armed(m_x, m_session, STEP_TIMEOUT_MS); }
        XWindowId approval_window_armed_in_the_dark()
        {
            return e2e::approval_window_armed(m_x, m_session, STEP_TIMEOUT_MS, true);
        }

        void screenshot(std::string const& name) const { e2e::screenshot(m_session, name); }

        // The web app's page sets the tarvo's project folder, as any script of
        // its origin may; true once the program has taken it.
        bool page_sets_folder(std::filesystem::path const& folder)
        {
            m_service.queue_page_action(fmt::format("fill:tarvo={}", TARVO));
            m_service.queue_page_action("fill:dir=" + folder.string());
            m_service.queue_page_action("click:set-dir");
            auto const taken = [&] {
                for (auto const& report : m_service.page_reports()) {
                    auto const parsed = Json::parse(report);
                    auto const& value = parsed["value"];
                    if (parsed["what"] == "console" && value["command"] == "code_set_dir"
                        && value["args"]["dir"] == folder.string() && value["result"]["answer"] == folder.string())
                        return true;
                }
                return false;
            };
            return eventually(taken, STEP_TIMEOUT_MS);
        }

        // Whether `times` stops of this tarvo have reached the service, which
        // is told of each once the program has stopped it.
        bool stops_told(int times)
        {
            auto const told = [&] {
                int found = 0;
                for (auto const& request : m_service.requests())
                    found += request.path == "/api/device/calls/stop/"
                        && request.body == fmt::format(R"({{"tarvo":{}}})", TARVO);
                return found == times;
            };
            return eventually(told, STEP_TIMEOUT_MS);
        }

        // How many of the page's agent_prepare calls have been answered with a link.
        int links_answered() const
        {
            int found = 0;
            for (auto const& report : m_service.page_reports()) {
                auto const parsed = Json::parse(report);
                auto const& value = parsed["value"];
                found += parsed["what"] == "invoke" && value["command"] == "agent_prepare"
                    && value["result"].contains("answer");
            }
            return found;
        }

        Session m_session;
        service::StandInService m_service;
        XDisplay m_x { m_session.display() };
        std::unique_ptr<Program> m_program;
    };

    TEST_F(Steps, AnAutoStepRunsAndReportsItsOutput)
    {
        put("auto-1", "auto", "echo hello from $TARVO_AI");
        start_program();
        auto const report = report_of("auto-1");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "done");
        EXPECT_EQ((*report)["output"], "Exit code: 0\n--- output ---\nhello from 1");
        EXPECT_EQ((*report)["summary"], "Exit code 0");
        EXPECT_EQ((*report)["error"], "");
    }

    // Saves of the token and the settings that a kill cut short left their
    // work files in the data folder; the next start clears them away and
    // keeps everything else.
    TEST_F(Steps, AStartRemovesWhatCutShortSavesLeft)
    {
        auto const data = m_session.data_folder() / config::APP_IDENTIFIER;
        struct Case {
            char const* name;
            bool removed;
        };
        Case const cases[] = {
            { ".device-token.Zr4k0b", true },
            { ".settings.json.p9QmT2", true },
            { ".device-token.keep", false },
            { "notes", false },
        };
        for (auto const& c : cases)
            std::ofstream(data / c.name) << TOKEN;
        put("after-leftovers", "auto", "echo still linked");
        start_program();
        auto const report = report_of("after-leftovers");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "done");
        for (auto const& c : cases)
            EXPECT_EQ(std::filesystem::exists(data / c.name), !c.removed) << c.name;
        EXPECT_EQ(testing::read_file(data / "device-token"), TOKEN);
    }

    TEST_F(Steps, CtrlEnterInTheApprovalWindowRunsTheStep)
    {
        start_program();
        put("manual-1", "manual", "echo approved");
        auto const window = approval_window_armed();
        screenshot("approval-light");
        m_x.press_keys(window, { "Control_L+Return" });
        auto const report = report_of("manual-1");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "done");
        EXPECT_EQ((*report)["output"], "Exit code: 0\n--- output ---\napproved");
        EXPECT_TRUE(m_x.wait_until_hidden(APPROVAL_TITLE, 10'000)) << "the window hides when the request ends";
    }

    TEST_F(Steps, EscapeDeclinesAndTheNextStepBringsTheWindowBack)
    {
        start_program();
        put("manual-2", "manual", "echo never");
        auto const window = approval_window_armed();
        m_x.press_keys(window, { "Escape" });
        auto const report = report_of("manual-2");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "denied");
        EXPECT_EQ((*report)["error"], "You declined this step.");
        EXPECT_EQ((*report)["output"], "");
        // The window is hidden a moment after the answer has been reported;
        // a key pressed before that would reach the finished request.
        ASSERT_TRUE(m_x.wait_until_hidden(APPROVAL_TITLE, 10'000)) << "the window hides when the request ends";

        put("manual-3", "manual", "echo again");
        auto const again = approval_window_armed();
        // The window shown again may keep the last frame of the step before,
        // with its buttons awake, until the page has drawn this step; a press
        // in that moment comes before this step is armed and is ignored.
        auto const approved = [&] {
            m_x.press_keys(again, { "Control_L+Return" });
            return m_service.step_report("manual-3", 1000).has_value();
        };
        EXPECT_TRUE(eventually(approved, STEP_TIMEOUT_MS)) << m_session.stderr_text();
    }

    TEST_F(Steps, ClosingTheApprovalWindowDeclinesAndHidesIt)
    {
        // The dark appearance, for a look at the window in it.
        m_session.set("GTK_THEME", "Adwaita:dark");
        start_program();
        put("manual-4", "manual", "echo never");
        auto const window = approval_window_armed_in_the_dark();
        screenshot("approval-dark");
        m_x.request_close(window);
        auto const report = report_of("manual-4");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "denied");
        EXPECT_EQ((*report)["error"], "You declined this step.");
        EXPECT_TRUE(m_x.wait_until_hidden(APPROVAL_TITLE, 10'000));
        EXPECT_FALSE(m_x.windows_titled(APPROVAL_TITLE).empty()) << "hidden, not closed";
        EXPECT_EQ(reports_of("manual-4"), 1);
    }

    TEST_F(Steps, StopTaskStopsTheTarvo)
    {
        start_program();
        put("manual-5", "manual", "echo never");
        auto const window = approval_window_armed();
        // "Stop task" sits at the bottom left of the window, 18 px above its
        // edge and half a button high.
        auto const [width, height] = m_x.size(window);
        ASSERT_GT(height, 100) << width;
        m_x.click(window, 60, height - 35);
        auto const report = report_of("manual-5");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_TRUE(m_service.wait_for(
            [](service::RecordedRequest const& request) {
                return request.path == "/api/device/calls/stop/" && request.body == R"({"tarvo":41})";
            },
            10'000));

        // The tarvo stays stopped: its next step is cancelled without asking.
        put("manual-6", "manual", "echo never");
        auto const next = report_of("manual-6");
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)["status"], "cancelled");
        EXPECT_EQ((*next)["error"], "Stopped.");
    }

    // The approval shows the project folder as it is when the step comes;
    // the page then sets another one while the person decides. Run runs the
    // command in the folder that was shown.
    TEST_F(Steps, RunRunsTheCommandInTheFolderThatTheApprovalShowed)
    {
        auto const shown = m_session.home() / "shown";
        auto const other = m_session.home() / "other";
        std::filesystem::create_directories(shown);
        std::filesystem::create_directories(other);
        start_program();
        ASSERT_TRUE(page_sets_folder(shown)) << m_session.stderr_text();
        put("folder-1", "manual", "pwd -P");
        auto const window = approval_window_armed();
        ASSERT_TRUE(page_sets_folder(other)) << m_session.stderr_text();
        m_x.press_keys(window, { "Control_L+Return" });
        auto const report = report_of("folder-1");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "done");
        EXPECT_EQ((*report)["output"], "Exit code: 0\n--- output ---\n" + std::filesystem::canonical(shown).string());
    }

    // The page stops the tarvo while the service has not yet answered the
    // step's review or its running mark, then links the tarvo again, as it
    // does when the person sends the next message: the command never runs,
    // and its one report says it was stopped.
    TEST_F(Steps, AStopOfTheStepInHandHoldsThoughThePageLinksTheTarvoAgain)
    {
        struct Case {
            char const* id;
            // The request whose answer the service holds while the page stops.
            char const* held;
        };
        Case const cases[] = {
            { "reviewing", "review" },
            { "marking", "status" },
        };
        start_program();
        int n = 0;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.id);
            ++n;
            auto const marker = m_session.home() / c.id;
            auto const held = fmt::format("/api/device/calls/{}/{}/", c.id, c.held);
            m_service.hold(held);
            put(c.id, "auto", fmt::format("touch '{}'", marker.string()));
            ASSERT_TRUE(m_service.wait_for(
                [&](service::RecordedRequest const& request) { return request.path == held; }, STEP_TIMEOUT_MS))
                << m_session.stderr_text();

            m_service.queue_page_action(fmt::format("fill:tarvo={}", TARVO));
            m_service.queue_page_action("click:stop");
            ASSERT_TRUE(stops_told(n)) << m_session.stderr_text();
            m_service.queue_page_action(fmt::format(R"(invoke:agent_prepare {{"tarvo":{}}})", TARVO));
            ASSERT_TRUE(eventually([&] { return links_answered() == n; }, STEP_TIMEOUT_MS)) << m_session.stderr_text();
            m_service.release(held);

            auto const report = report_of(c.id);
            ASSERT_TRUE(report);
            EXPECT_EQ((*report)["status"], "cancelled");
            EXPECT_EQ((*report)["error"], "Stopped.");
            EXPECT_EQ((*report)["output"], "");
            EXPECT_FALSE(std::filesystem::exists(marker)) << "the command never ran";
            EXPECT_EQ(reports_of(c.id), 1);
        }
        EXPECT_EQ(m_service.requests_to("/api/device/calls/reviewing/status/"), 0) << "never marked running";
    }

    // However the program is told to quit while a command runs, the
    // command's processes go, the step gets its one report, as a stop would
    // have it, and the program ends cleanly.
    TEST_F(Steps, QuittingWhileACommandRunsStopsItAndReportsIt)
    {
        struct Case {
            char const* how;
            std::function<void()> quit;
        };
        Case const cases[] = {
            { "SIGTERM", [&] { kill(m_program->pid(), SIGTERM); } },
            { "SIGHUP", [&] { kill(m_program->pid(), SIGHUP); } },
            { "Ctrl+Q",
                [&] {
                    auto const main = m_x.wait_for_visible(MAIN_TITLE, STEP_TIMEOUT_MS);
                    ASSERT_TRUE(main) << m_session.stderr_text();
                    m_x.press_keys(*main, { "Control_L+q" });
                } },
        };
        int n = 0;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.how);
            auto const id = fmt::format("quit-{}", ++n);
            auto const child = m_session.home() / fmt::format("{}.pid", id);
            put(id, "auto", command_with_a_child(child));
            start_program();
            ASSERT_TRUE(eventually([&] { return testing::read_pid(child) > 0; }, STEP_TIMEOUT_MS))
                << m_session.stderr_text();

            c.quit();
            EXPECT_EQ(m_program->wait_for_exit(STEP_TIMEOUT_MS), 0) << m_session.stderr_text();
            EXPECT_TRUE(eventually([&] { return testing::process_gone(testing::read_pid(child)); }, 10'000));
            EXPECT_EQ(reports_of(id), 1) << "reported before the program ended";
            expect_stopped(report_of(id));
        }
    }

    TEST_F(Steps, QuittingWhileAnApprovalWaitsReportsTheStepStopped)
    {
        start_program();
        put("quit-asking", "manual", "echo never");
        ASSERT_TRUE(approval_window_armed());
        kill(m_program->pid(), SIGTERM);
        EXPECT_EQ(m_program->wait_for_exit(STEP_TIMEOUT_MS), 0) << m_session.stderr_text();
        EXPECT_EQ(reports_of("quit-asking"), 1);
        auto const report = report_of("quit-asking");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_EQ(m_service.requests_to("/api/device/calls/stop/"), 0) << "quitting stops no tarvo";
    }

    // The X server going away, as with the end of the desktop session, ends
    // the program the same way. Apart from the fixture, which holds a
    // connection to the display.
    TEST(StepsAtTheEndOfTheDisplay, LosingTheDisplayWhileACommandRunsStopsItAndReportsIt)
    {
        Session session;
        service::StandInService service;
        serve_linked(service, session, TOKEN);
        auto const child = session.home() / "child.pid";
        put_command(service, "display-lost", "auto", command_with_a_child(child));
        auto program = session.start(TARVO_PROGRAM);
        ASSERT_TRUE(eventually([&] { return testing::read_pid(child) > 0; }, STEP_TIMEOUT_MS)) << session.stderr_text();

        session.end_display();
        EXPECT_EQ(program->wait_for_exit(STEP_TIMEOUT_MS), 1) << "as GTK ends a program whose display went\n"
                                                              << session.stderr_text();
        EXPECT_TRUE(eventually([&] { return testing::process_gone(testing::read_pid(child)); }, 10'000));
        EXPECT_EQ(service.requests_to("/api/device/calls/display-lost/result/"), 1);
        expect_stopped(service.step_report("display-lost", STEP_TIMEOUT_MS));
    }

    // A quit, then the X server's end while the quit waits for a step held
    // up at the service, as at the end of a desktop session: the quit still
    // reports the step itself.
    TEST(StepsAtTheEndOfTheDisplay, LosingTheDisplayWhileTheQuitWaitsStillReportsTheStepInHand)
    {
        Session session;
        service::StandInService service;
        std::string const review = "/api/device/calls/held-up/review/";
        service.stall(review);
        serve_linked(service, session, TOKEN);
        put_command(service, "held-up", "auto", "echo never");
        auto program = session.start(TARVO_PROGRAM);
        ASSERT_TRUE(eventually([&] { return service.requests_to(review) == 1; }, STEP_TIMEOUT_MS))
            << session.stderr_text();

        kill(program->pid(), SIGTERM);
        // The quit waits 1.5 s for the step before it reports it itself. The
        // display most often ends within that wait; on a slow machine it may
        // end before the quit has begun, which must end the program just
        // the same, though with the status of a lost display.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        session.end_display();
        auto const status = program->wait_for_exit(STEP_TIMEOUT_MS);
        EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << session.stderr_text();
        EXPECT_EQ(service.requests_to("/api/device/calls/held-up/result/"), 1) << "reported before the program ended\n"
                                                                               << session.stderr_text();
        auto const report = service.step_report("held-up", 0);
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_EQ(service.requests_to("/api/device/calls/held-up/status/"), 0) << "never marked running";
    }

    TEST_F(Steps, TheMainWindowCannotReadTheApproval)
    {
        start_program();
        ASSERT_TRUE(m_service.wait_for_page_report("globals", STEP_TIMEOUT_MS)) << m_session.stderr_text();
        m_service.queue_page_action("invoke:approval_current");
        auto const answer = m_service.wait_for_page_report("invoke", STEP_TIMEOUT_MS);
        ASSERT_TRUE(answer);
        auto const value = Json::parse(*answer)["value"];
        ASSERT_TRUE(value["result"].contains("error")) << value.dump();
        EXPECT_NE(value["result"]["error"].get<std::string>().find("This page may not call approval_current."),
            std::string::npos)
            << value.dump();
    }

}
}
