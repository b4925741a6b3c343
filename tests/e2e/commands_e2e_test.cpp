// The real program under Xvfb against the stand-in service, driven from the
// stand-in web app's console: the page calls the agent's commands through
// the bridge and shows their answers, runs a shell command as a step, stops
// it, and signs out.

#include "config/app_identifier.h"
#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;

    constexpr char TOKEN[] = "dt-e2e-commands";
    constexpr char MAIN_TITLE[] = "Tarvo AI";
    constexpr int PAGE_TIMEOUT_MS = 60'000;

    class Commands : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_port = serve_linked(m_service, m_session, TOKEN);
            m_program = m_session.start(TARVO_PROGRAM);
        }

        std::filesystem::path data_folder() const { return m_session.data_folder() / config::APP_IDENTIFIER; }
        std::filesystem::path token_file() const { return data_folder() / "device-token"; }

        // The console's next report of `command` after those already taken.
        Json console(std::string const& command)
        {
            // Holds the matched report's result; it stays empty if no report matches in time.
            std::optional<Json> found;
            eventually(
                [&] {
                    auto const reports = m_service.page_reports();
                    // The scan starts after the last report already taken, so two calls for the
                    // same command get two successive reports rather than the same one twice.
                    for (std::size_t i = m_taken; i < reports.size(); ++i) {
                        auto const parsed = Json::parse(reports[i]);
                        if (parsed["what"] == "console" && parsed["value"]["command"] == command) {
                            found = parsed["value"]["result"];
                            // Reports of other commands that came before the match are passed over
                            // for good, so calls must ask for commands in the order the page
                            // reports them.
                            m_taken = i + 1;
                            return true;
                        }
                    }
                    return false;
                },
                PAGE_TIMEOUT_MS);
            if (!found) {
                ADD_FAILURE() << "the console did not call " << command << "; the program wrote:\n"
                              << m_session.stderr_text();
                // On a timeout the caller gets a null Json, whose fields then read as null, so
                // later expectations fail without throwing.
                return {};
            }
            return *found;
        }

        // The step that the console queued last, by its relay.
        std::string run_from_console(std::string const& command)
        {
            // Both actions are queued in order: the field is filled before the click runs what it
            // holds.
            m_service.queue_page_action("fill:command=" + command);
            m_service.queue_page_action("click:run");
            auto const relayed = console("agent_relay");
            // The relay itself answers null; the step it queued is found through the program's
            // fetch of it below.
            EXPECT_EQ(relayed["answer"], nullptr) << relayed;
            auto const sent = m_service.wait_for(
                [](service::RecordedRequest const& request) {
                    // Matches the program's GET of one step: the 18-character prefix, a
                    // 36-character id and one more character, 55 characters in all.
                    return request.method == "GET" && request.path.starts_with("/api/device/calls/")
                        && request.path.size() == std::string("/api/device/calls/").size() + 37;
                },
                PAGE_TIMEOUT_MS);
            EXPECT_TRUE(sent) << m_session.stderr_text();
            // substr(18, 36) keeps just the id and drops the last character. Without a match the
            // id is empty, which the tests assert against.
            return sent ? sent->path.substr(18, 36) : std::string();
        }

        bool runs(std::string const& id)
        {
            return eventually(
                [&] {
                    auto const step = m_service.devices().step(id);
                    return step && (*step)["status"] == "running";
                },
                PAGE_TIMEOUT_MS);
        }

        std::optional<Json> report_of(std::string const& id, int timeout_ms)
        {
            return m_service.step_report(id, timeout_ms);
        }

        int count(std::string const& path) const { return m_service.requests_to(path); }

        void screenshot(std::string const& name) const { e2e::screenshot(m_session, name); }

        Session m_session;
        service::StandInService m_service;
        // m_session is declared before m_x, so the session and its display exist when m_x is
        // constructed from them.
        XDisplay m_x { m_session.display() };
        std::unique_ptr<Program> m_program;
        int m_port { 0 };
        std::size_t m_taken { 0 };
    };

    TEST_F(Commands, TheConsoleCallsTheAgentThroughTheBridge)
    {
        // The console shows the state of tarvo 1 as soon as it loads.
        auto const first = console("agent_state");
        // Asserts first, so a failed call stops the test before comparing a missing answer.
        ASSERT_TRUE(first.contains("answer")) << first;
        EXPECT_EQ(first["answer"],
            Json::parse(R"({"mode":"auto","default_mode":"auto","linked":true,"platform":"linux","busy":false})"));

        m_service.queue_page_action("fill:mode=manual");
        m_service.queue_page_action("click:set-mode");
        // Setting the mode changes only the current mode; the default mode stays "auto", as
        // checked next.
        EXPECT_EQ(console("agent_set_mode")["answer"]["mode"], "manual");
        auto const state = console("agent_state")["answer"];
        EXPECT_EQ(state["mode"], "manual");
        EXPECT_EQ(state["default_mode"], "auto");

        auto const project = m_session.home() / "project";
        std::filesystem::create_directory(project);
        m_service.queue_page_action("fill:dir=" + project.string());
        m_service.queue_page_action("click:set-dir");
        EXPECT_EQ(console("code_set_dir")["answer"], project.string());
        auto const settings = testing::read_file(data_folder() / "settings.json");
        // The path is searched for as a JSON string, quoted and escaped the way the settings file
        // would hold it.
        EXPECT_NE(settings.find(Json(project.string()).dump()), std::string::npos) << settings;

        m_service.queue_page_action("fill:dir=project");
        m_service.queue_page_action("click:set-dir");
        // A relative folder is refused with an error and no answer. Setting the full path again
        // shows the refusal did not block later calls.
        EXPECT_EQ(console("code_set_dir")["error"], "\u201cproject\u201d isn't a full path.");
        m_service.queue_page_action("fill:dir=" + project.string());
        m_service.queue_page_action("click:set-dir");
        EXPECT_EQ(console("code_set_dir")["answer"], project.string());

        // The page shows the answers as plain text.
        m_service.queue_page_action("click:refresh");
        // Waiting for the refreshed state makes sure the page has drawn its answers before the
        // screenshot.
        console("agent_state");
        auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(window);
        screenshot("console");
    }

    TEST_F(Commands, AStopFromThePageEndsTheRunningCommand)
    {
        // Waits for the page to load and takes its first state report, so later console calls see
        // only newer reports.
        console("agent_state");
        auto const marker = m_session.home() / "started";
        // The marker proves the command really started. The 100-second sleep keeps it running well
        // past every wait in this test.
        auto const id = run_from_console(fmt::format("echo started; touch '{}'; sleep 100", marker.string()));
        ASSERT_FALSE(id.empty());
        // The command has written its first line.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }, PAGE_TIMEOUT_MS))
            << m_session.stderr_text();

        m_service.queue_page_action("click:stop");
        EXPECT_EQ(console("agent_stop")["answer"], nullptr);
        // Twenty seconds is far shorter than the sleep, so a report here can only come from the
        // stop.
        auto const report = report_of(id, 20'000);
        ASSERT_TRUE(report) << "the command was not stopped; the program wrote:\n" << m_session.stderr_text();
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_EQ((*report)["output"], "Stopped by the person before it finished.\n--- output ---\nstarted");
        EXPECT_TRUE(m_service.wait_for(
            [](auto const& request) {
                // The agent also tells the service to stop the step, for tarvo 1, with this exact
                // body.
                return request.path == "/api/device/calls/stop/" && request.body == R"({"tarvo":1})";
            },
            10'000));

        // The page shows the report when it comes.
        auto const shown = m_service.wait_for_page_report("step-report", PAGE_TIMEOUT_MS);
        ASSERT_TRUE(shown);
        EXPECT_EQ(Json::parse(*shown)["value"]["report"]["status"], "cancelled");
        // Once the stopped step has reported, the agent is no longer busy.
        auto const after = console("agent_state")["answer"];
        EXPECT_EQ(after["busy"], false);
    }

    TEST_F(Commands, SigningOutInTheWebAppKillsTheStepWithoutAStopRequest)
    {
        console("agent_state");
        auto const id = run_from_console("echo started; sleep 100");
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(runs(id)) << m_session.stderr_text();

        m_service.queue_page_action(fmt::format("navigate:http://127.0.0.1:{}/auth/logout/", m_port));
        // Signing out removes the stored device token from the data folder.
        EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(token_file()); }, PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        EXPECT_TRUE(m_service.wait_for(
            [](auto const& request) { return request.path == "/api/mobile/auth/logout/"; }, PAGE_TIMEOUT_MS));
        // Killed: the step ends long before its command would have.
        auto const report = report_of(id, 20'000);
        ASSERT_TRUE(report) << "the command was not killed; the program wrote:\n" << m_session.stderr_text();
        EXPECT_EQ((*report)["status"], "cancelled");
        // The page's own sign-out loads beside the agent's, maybe after it.
        EXPECT_TRUE(
            m_service.wait_for([](auto const& request) { return request.path == "/auth/logout/"; }, PAGE_TIMEOUT_MS));
        // The pause gives a stop request that came late the chance to arrive before the count that
        // must be zero.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(count("/api/device/calls/stop/"), 0);
        // Signing out kills the step but leaves the program itself running.
        EXPECT_TRUE(m_program->is_running());
    }

}
}
