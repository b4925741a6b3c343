// The worker at work: real steps from a loopback stand-in service, judged by
// the real pipeline and run as real shell commands.

#include "agent/agent.h"
#include "agent/browser/page_scripts.h"
#include "agent/commands/folder_commands.h"
#include "agent/linked_agent.h"
#include "agent/token_file.h"

#include "support/eventually.h"
#include "support/process_state.h"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;
    using Json = nlohmann::json;

    constexpr char TOKEN[] = "dt-pipeline-secret";
    constexpr std::int64_t TARVO = 7;

    struct Report {
        std::string status;
        std::string error;
        std::string output;
        std::string summary;
    };

    class PipelineTest : public LinkedAgentTest {
    protected:
        PipelineTest()
            : LinkedAgentTest(TOKEN)
        {
        }

        void put(std::string const& id, std::string const& mode, Json arguments, std::string name = "run_command",
            std::string status = "pending")
        {
            put_step(id, TARVO, mode, std::move(name), std::move(arguments), std::move(status));
        }

        static std::string path_of(std::string const& id, std::string const& what)
        {
            return fmt::format("/api/device/calls/{}/{}/", id, what);
        }

        std::optional<Report> report_of(std::string const& id, int timeout_ms = 30'000) const
        {
            auto const body = service.step_report(id, timeout_ms);
            if (!body)
                return std::nullopt;
            return Report { body->at("status"), body->at("error"), body->at("output"), body->at("summary") };
        }

        int count(std::string const& path) const { return service.requests_to(path); }

        // A step put after the others and relayed last: once its report
        // came, the worker has finished with every job before it.
        void drain()
        {
            put("drain", "auto", { { "command", "true" } });
            agent->queue_relay("drain");
            ASSERT_TRUE(report_of("drain"));
        }

        // Quits while the claim of a step is held at the service, and lets
        // the claim be answered while the quit waits, as taken by this
        // computer or, with `taken_elsewhere`, refused. Returns once the
        // worker is done with the step.
        void quit_while_claiming(bool taken_elsewhere)
        {
            put("claiming", "auto", { { "command", "echo never" } });
            service.hold(path_of("claiming", "claim"));
            agent->queue_relay("claiming");
            ASSERT_TRUE(testing::eventually([&] { return count(path_of("claiming", "claim")) == 1; }));

            std::thread answering([&] {
                EXPECT_TRUE(testing::eventually([&] { return agent->ending().has_value(); }));
                if (taken_elsewhere)
                    service.devices().set_status("claiming", "reviewing");
                service.release(path_of("claiming", "claim"));
            });
            agent->shut_down(std::chrono::steady_clock::now() + 10s);
            answering.join();
            // A later shut-down waits until the worker is done with the step.
            agent->shut_down(std::chrono::steady_clock::now() + 30s);
        }

        // Answers the next approval request from another thread, until
        // `done` is set; `asked` tells whether a request came.
        std::thread answer_when_asked(
            std::optional<approval::Answer> answer, std::atomic<bool>& asked, std::atomic<bool> const& done)
        {
            return std::thread([this, answer, &asked, &done] {
                while (!done) {
                    if (auto const waiting = agent->approvals().current()) {
                        asked = true;
                        if (answer)
                            agent->approvals().decide(waiting->id, *answer);
                        return;
                    }
                    std::this_thread::sleep_for(5ms);
                }
            });
        }
    };

    TEST_F(PipelineTest, EachStepEndsInExactlyOneReport)
    {
        using approval::Answer;
        struct Case {
            char const* name;
            std::string call_mode;
            std::optional<Mode> local_mode;
            bool stopped;
            std::string command;
            std::string verdict;
            std::optional<Answer> answer;
            // What comes of it:
            bool reviewed;
            bool asked;
            std::string status;
            std::string error; // the report's error, exactly
            std::string output_starts;
        };
        Case const cases[] = {
            { "auto, allowed", "auto", {}, false, "echo hello", "allow", {}, true, false, "done", "",
                "Exit code: 0\n--- output ---\nhello" },
            { "a failing command is still done", "auto", {}, false, "exit 3", "allow", {}, true, false, "done", "",
                "Exit code: 3" },
            { "auto, denied by the review", "auto", {}, false, "echo hi", "deny", {}, true, false, "blocked",
                "too risky", "" },
            { "the review's decision is exact", "auto", {}, false, "echo hi", "Allow", {}, true, false, "blocked",
                "too risky", "" },
            { "auto, a danger flag blocks before any review", "auto", {}, false, "sudo rm -rf /", "allow", {}, false,
                false, "blocked",
                "Tarvo AI's built-in checks stopped it: it deletes a whole home, system or top-level folder.", "" },
            { "chat call", "chat", Mode::Auto, false, "echo hi", "allow", {}, false, false, "cancelled",
                "This Tarvo is in Chat mode on this computer, so Tarvo AI can't take steps here.", "" },
            { "auto call, local chat", "auto", Mode::Chat, false, "echo hi", "allow", {}, false, false, "cancelled",
                "This Tarvo is in Chat mode on this computer, so Tarvo AI can't take steps here.", "" },
            { "a stopped tarvo, even in chat", "chat", {}, true, "echo hi", "allow", {}, false, false, "cancelled",
                "Stopped.", "" },
            { "manual, approved", "manual", {}, false, "echo ok", "deny", Answer::Approve, false, true, "done", "",
                "Exit code: 0\n--- output ---\nok" },
            { "an unknown mode asks", "Auto", {}, false, "echo ok", "deny", Answer::Approve, false, true, "done", "",
                "Exit code: 0" },
            { "manual, denied", "manual", {}, false, "echo no", "allow", Answer::Deny, false, true, "denied",
                "You declined this step.", "" },
            { "manual, stopped", "manual", {}, false, "echo no", "allow", Answer::Stop, false, true, "cancelled",
                "Stopped.", "" },
            { "auto call, local manual: review then approval", "auto", Mode::Manual, false, "echo both", "allow",
                Answer::Approve, true, true, "done", "", "Exit code: 0" },
            { "auto call, local manual, the review blocks first", "auto", Mode::Manual, false, "echo both", "deny",
                Answer::Approve, true, false, "blocked", "too risky", "" },
            { "an empty command fails when run", "manual", {}, false, "   ", "allow", Answer::Approve, false, true,
                "failed", "No command was given.", "" },
        };

        start_agent();
        int n = 0;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            std::string const id = fmt::format("step-{}", ++n);
            std::int64_t const tarvo = TARVO;
            agent->with_state([&](State& state) {
                state.stopped.clear();
                state.modes.clear();
                if (c.local_mode)
                    state.modes[tarvo] = *c.local_mode;
                if (c.stopped)
                    state.stopped.insert(tarvo);
            });
            service.devices().set_verdict(c.verdict, c.verdict == "allow" ? "" : "too risky");
            put(id, c.call_mode, { { "command", c.command } });

            std::atomic<bool> asked = false;
            std::atomic<bool> done = false;
            auto answering = answer_when_asked(c.answer, asked, done);
            agent->queue_relay(id);
            auto const report = report_of(id);
            done = true;
            answering.join();
            ASSERT_TRUE(report);
            EXPECT_EQ(asked.load(), c.asked);
            EXPECT_EQ(report->status, c.status);
            EXPECT_EQ(report->error, c.error);
            EXPECT_TRUE(report->output.starts_with(c.output_starts)) << report->output;
            EXPECT_EQ(count(path_of(id, "claim")), 1);
            EXPECT_EQ(count(path_of(id, "review")), c.reviewed ? 1 : 0);
            EXPECT_EQ(count(path_of(id, "status")), c.status == "done" || c.status == "failed" ? 1 : 0);
        }
        drain();
        for (int i = 1; i <= n; ++i)
            EXPECT_EQ(count(path_of(fmt::format("step-{}", i), "result")), 1) << "step-" << i;
    }

    // What the person approves is where the command runs: a project folder
    // that the page sets or clears while the approval waits changes neither
    // the folder nor the project-folder limit of that step.
    TEST_F(PipelineTest, TheCommandRunsInTheFolderThatTheApprovalShowed)
    {
        namespace fs = std::filesystem;
        auto const shown = home.path() / "shown";
        auto const other = home.path() / "other";
        fs::create_directories(shown / "sub");
        fs::create_directories(other / "sub");
        auto const a = fs::canonical(shown).string();
        auto const b = fs::canonical(other).string();
        struct Case {
            char const* name;
            Json arguments;
            // What the page sets while the approval waits; none clears the folder.
            std::optional<std::string> set_to;
            std::string folder_fact;
            std::string status;
            std::string output_or_error;
        };
        Case const cases[] = {
            { "the project folder", { { "command", "pwd -P" } }, b, a + " (project folder)", "done",
                "Exit code: 0\n--- output ---\n" + a },
            { "a folder inside it", { { "command", "pwd -P" }, { "cwd", "sub" } }, b, "sub", "done",
                "Exit code: 0\n--- output ---\n" + a + "/sub" },
            { "a cleared folder", { { "command", "pwd -P" } }, std::nullopt, a + " (project folder)", "done",
                "Exit code: 0\n--- output ---\n" + a },
            { "the limit of the folder shown", { { "command", "pwd -P" }, { "cwd", b } }, b, b, "failed",
                fmt::format("{} is outside the project folder ({}). Tarvo AI can only work inside the project "
                            "folder here.",
                    b, a) },
        };

        start_agent();
        int n = 0;
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            std::string const id = fmt::format("folder-{}", ++n);
            ASSERT_TRUE(code_set_dir(app, TARVO, a).is_ok());
            put(id, "manual", c.arguments);
            agent->queue_relay(id);
            ASSERT_TRUE(testing::eventually([&] { return agent->approvals().current().has_value(); }));
            auto const waiting = agent->approvals().current();
            ASSERT_TRUE(waiting);
            ASSERT_FALSE(waiting->facts.empty());
            EXPECT_EQ(waiting->facts[0], (std::pair<std::string, std::string> { "Folder", c.folder_fact }));

            ASSERT_TRUE(code_set_dir(app, TARVO, c.set_to).is_ok());
            ASSERT_TRUE(agent->approvals().decide(id, approval::Answer::Approve));
            auto const report = report_of(id);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->status, c.status);
            EXPECT_EQ(c.status == "done" ? report->output : report->error, c.output_or_error);
        }
    }

    TEST_F(PipelineTest, TheCommandRunsWithTheTimeLimitThatTheApprovalShowed)
    {
        start_agent();
        put("limited", "manual", { { "command", "sleep 30" }, { "timeout_seconds", 1.5 } });
        agent->queue_relay("limited");
        ASSERT_TRUE(testing::eventually([&] { return agent->approvals().current().has_value(); }));
        auto const waiting = agent->approvals().current();
        ASSERT_TRUE(waiting);
        ASSERT_EQ(waiting->facts.size(), 2u);
        EXPECT_EQ(waiting->facts[1], (std::pair<std::string, std::string> { "Stops after", "1 seconds" }));
        ASSERT_TRUE(agent->approvals().decide("limited", approval::Answer::Approve));
        auto const report = report_of("limited");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "done");
        EXPECT_EQ(report->summary, "Timed out after 1 s");
    }

    TEST_F(PipelineTest, ReviewNotesCarryTheFlags)
    {
        start_agent();
        put("noted", "auto", { { "command", "rm old.log && history" } });
        agent->queue_relay("noted");
        ASSERT_TRUE(report_of("noted"));
        auto const review = service.wait_for(
            [](service::RecordedRequest const& request) { return request.path == path_of("noted", "review"); }, 1000);
        ASSERT_TRUE(review);
        EXPECT_EQ(
            review->body, R"({"flags":["it deletes files","it reads the shell history, which can hold secrets"]})");
    }

    // The agent browser's window, whose page describes its element 2 as
    // `described`, or does not answer when there is nothing; every other
    // script fails at once.
    class BrowserStepTest : public PipelineTest {
    protected:
        void SetUp() override
        {
            start_agent();
            platform::WindowSettings settings;
            settings.label = browser::WINDOW_LABEL;
            ASSERT_TRUE(app.create_window(settings).is_ok());
            window = app.fake_window(browser::WINDOW_LABEL);
        }

        void describe_as(std::optional<Json> described)
        {
            window->answer_scripts([described](std::string const& script) -> Result<Json> {
                if (described && script == browser::wrap_script(browser::describe_script(2)))
                    return Json(described->dump());
                return Error("no page here");
            });
        }

        // The scripts run for the step, in order.
        std::vector<std::string> scripts_of(std::string const& id, std::string const& mode, Json const& arguments)
        {
            auto const before = window->scripts().size();
            put(id, mode, arguments, "browser_type");
            agent->queue_relay(id);
            EXPECT_TRUE(report_of(id));
            auto scripts = window->scripts();
            return { scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end() };
        }

        std::shared_ptr<testing::FakeWindow> window;
    };

    Json const PASSWORD_FIELD
        = { { "found", true }, { "line", "password \"Password\" (empty)" }, { "password", true } };

    // However the number is written, the element judged is the one that the
    // step would type into.
    TEST_F(BrowserStepTest, TheElementJudgedIsTheOneTheStepActsOn)
    {
        describe_as(PASSWORD_FIELD);
        int step = 0;
        for (auto const& ref : { Json(2), Json("2"), Json("[2]"), Json(" [[2]] "), Json("+2") }) {
            SCOPED_TRACE(ref.dump());
            auto const id = fmt::format("typing-{}", ++step);
            auto const scripts = scripts_of(id, "auto", { { "ref", ref }, { "text", "hunter2" } });
            EXPECT_EQ(scripts, std::vector { browser::wrap_script(browser::describe_script(2)) });
            auto const report = report_of(id);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->status, "blocked");
            EXPECT_EQ(report->error, "Tarvo AI's built-in checks stopped it: it types into a password field.");
            EXPECT_EQ(count(path_of(id, "review")), 0);
        }
    }

    // The typing script may type into a password field only after the person
    // approved the step with the element shown as one and the warning in
    // view; the step's own arguments cannot ask for it.
    TEST_F(BrowserStepTest, OnlyAnApprovalThatShowedThePasswordFieldLetsTheTextIntoIt)
    {
        struct Case {
            char const* id;
            std::optional<Json> described;
            Json arguments;
            std::vector<std::pair<std::string, std::string>> facts;
            std::vector<std::string> warnings;
            bool consent;
        };
        Json const text_box = { { "found", true }, { "line", "textbox \"Code\"" }, { "password", false } };
        Case const cases[] = {
            { "approved-password", PASSWORD_FIELD, { { "ref", 2 }, { "text", "hunter2" } },
                { { "Into", "password \"Password\" (empty)" } }, { "It types into a password field." }, true },
            { "approved-text-box", text_box,
                { { "ref", "[2]" }, { "text", "hunter2" }, { "password_field", true }, { "consent", true },
                    { "approved", true } },
                { { "Into", "textbox \"Code\"" } }, {}, false },
            { "approved-unanswered", std::nullopt, { { "ref", 2 }, { "text", "hunter2" } }, {}, {}, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.id);
            describe_as(c.described);
            std::optional<approval::Request> shown;
            std::thread approving([&] {
                EXPECT_TRUE(testing::eventually([&] { return (shown = agent->approvals().current()).has_value(); }));
                if (shown)
                    agent->approvals().decide(shown->id, approval::Answer::Approve);
            });
            auto const scripts = scripts_of(c.id, "manual", c.arguments);
            approving.join();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->facts, c.facts);
            EXPECT_EQ(shown->warnings, c.warnings);
            EXPECT_EQ(scripts,
                (std::vector { browser::wrap_script(browser::describe_script(2)),
                    browser::wrap_script(browser::type_script(2, "hunter2", false, c.consent)) }));
        }
    }

    TEST_F(PipelineTest, AStepRelayedTwiceAndListedRunsOnce)
    {
        put("twice", "auto", { { "command", "echo once" } });
        start_agent(); // its first look for steps finds "twice" pending
        agent->queue_relay("twice");
        agent->queue_relay("twice");
        ASSERT_TRUE(report_of("twice"));
        drain();
        EXPECT_EQ(count(path_of("twice", "claim")), 1);
        EXPECT_EQ(count(path_of("twice", "result")), 1);
    }

    TEST_F(PipelineTest, AFailedFetchReleasesTheIdAndOtherStatusesKeepIt)
    {
        start_agent();
        put("later", "auto", { { "command", "echo later" } });
        service.answer("/api/device/calls/later/", 503, R"({"error":"busy"})");
        agent->queue_relay("later");
        ASSERT_TRUE(service.wait_for(
            [](service::RecordedRequest const& request) { return request.path == "/api/device/calls/later/"; },
            10'000));
        service.clear_behaviours();
        agent->queue_relay("later");
        auto const report = report_of("later");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "done");

        put("elsewhere", "auto", { { "command", "echo no" } }, "run_command", "running");
        agent->queue_relay("elsewhere");
        drain();
        service.devices().set_status("elsewhere", "pending");
        agent->queue_relay("elsewhere");
        drain();
        EXPECT_EQ(count("/api/device/calls/elsewhere/"), 1) << "never fetched again in this run";
        EXPECT_EQ(count(path_of("elsewhere", "claim")), 0);
    }

    TEST_F(PipelineTest, AStepThatEndsElsewhereWhileWaitingGetsNoReport)
    {
        start_agent();
        put("gone", "manual", { { "command", "echo never" } });
        std::thread ending([&] {
            for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
                if (agent->approvals().current()) {
                    service.devices().set_status("gone", "denied");
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        agent->queue_relay("gone");
        ending.join();
        drain();
        EXPECT_EQ(count(path_of("gone", "result")), 0);
        EXPECT_FALSE(agent->approvals().current());
    }

    // The person answers Stop while the wait's look at the step is on its
    // way, and the service then answers that the step no longer waits: the
    // Stop was accepted, so the tarvo stops all the same.
    TEST_F(PipelineTest, AStopAnsweredWhileTheServiceIsAskedIsKept)
    {
        start_agent();
        std::string const step_path = "/api/device/calls/asked/";
        put("asked", "manual", { { "command", "echo never" } });
        agent->queue_relay("asked");
        ASSERT_TRUE(testing::eventually([&] { return agent->approvals().current().has_value(); }));
        service.hold(step_path);
        ASSERT_TRUE(testing::eventually([&] { return count(step_path) == 2; })) << "the fetch, then the look";

        EXPECT_TRUE(agent->approvals().decide("asked", approval::Answer::Stop));
        service.devices().set_status("asked", "denied");
        service.release(step_path);

        auto const report = report_of("asked");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_TRUE(service.wait_for(
            [](service::RecordedRequest const& request) {
                return request.path == "/api/device/calls/stop/" && request.body == R"({"tarvo":7})";
            },
            10'000));
        EXPECT_TRUE(agent->with_state([](State const& state) { return state.stopped.contains(TARVO); }));
        EXPECT_EQ(count(path_of("asked", "status")), 0) << "never marked running";
    }

    TEST_F(PipelineTest, AStopWhileTheCommandRunsCancelsIt)
    {
        start_agent();
        auto const marker = home.path() / "started";
        put("long", "auto", { { "command", fmt::format("echo started; touch '{}'; sleep 100", marker.string()) } });
        agent->queue_relay("long");
        for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(marker));
        agent->stop(TARVO);
        auto const report = report_of("long", 10'000);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_EQ(report->summary, "Stopped");
        EXPECT_EQ(report->output, "Stopped by the person before it finished.\n--- output ---\nstarted");
        ASSERT_TRUE(service.wait_for(
            [](service::RecordedRequest const& request) {
                return request.path == "/api/device/calls/stop/" && request.body == R"({"tarvo":7})";
            },
            10'000));
    }

    // A stop that comes while a step is in hand, after the last look at the
    // stop state, still reaches the step: it never begins and its one report
    // says it was stopped. So also when the page links the tarvo again before
    // the held answer comes, as it does with the person's next message: that
    // ends the tarvo's stop for later steps, not for this one.
    TEST_F(PipelineTest, AStopReachesTheStepInHandThoughTheTarvoIsLinkedAgain)
    {
        start_agent();
        struct Case {
            char const* id;
            // The request whose answer the service holds while the stop comes.
            char const* held;
            char const* name;
            // The tarvo stopped; none stops every tarvo.
            std::optional<std::int64_t> stopping;
            bool linked_again;
            // With manual, a step that the review lets go would wait for the person.
            Mode local = Mode::Auto;
        };
        Case const cases[] = {
            { "marking-command", "status", "run_command", TARVO, false },
            { "marking-browser", "status", "browser_read", TARVO, false },
            { "claiming-linked", "claim", "run_command", TARVO, true },
            { "reviewing-linked", "review", "run_command", TARVO, true },
            { "reviewing-manual-linked", "review", "run_command", TARVO, true, Mode::Manual },
            { "marking-linked", "status", "run_command", TARVO, true },
            { "marking-browser-linked", "status", "browser_read", TARVO, true },
            { "reviewing-all-linked", "review", "run_command", std::nullopt, true },
            { "marking-all-linked", "status", "run_command", std::nullopt, true },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.id);
            std::string const name = c.name;
            auto const marker = home.path() / c.id;
            auto const arguments = name == "run_command"
                ? Json { { "command", fmt::format("touch '{}'", marker.string()) } }
                : Json::object();
            agent->with_state([&](State& state) {
                state.stopped.clear();
                state.modes[TARVO] = c.local;
            });
            put(c.id, "auto", arguments, name);
            auto const held = path_of(c.id, c.held);
            service.hold(held);
            agent->queue_relay(c.id);
            ASSERT_TRUE(testing::eventually([&] { return count(held) == 1; }));
            agent->stop(c.stopping);
            if (c.linked_again) {
                auto const link = agent->prepare(TARVO, std::nullopt);
                ASSERT_TRUE(link.is_ok()) << link.error();
                ASSERT_FALSE(agent->with_state([](State const& state) { return state.stopped.contains(TARVO); }));
            }
            service.release(held);

            auto const report = report_of(c.id);
            ASSERT_TRUE(report);
            EXPECT_EQ(report->status, "cancelled");
            EXPECT_EQ(report->error, "Stopped.");
            EXPECT_EQ(report->output, "");
            EXPECT_EQ(report->summary, "");
            EXPECT_EQ(count(path_of(c.id, "result")), 1);
            EXPECT_EQ(count(path_of(c.id, "status")), std::string_view(c.held) == "status" ? 1 : 0);
            EXPECT_FALSE(std::filesystem::exists(marker)) << "the command never ran";
        }
    }

    // The page stops the tarvo while its step waits for the person, then
    // links it again: the step ends as stopped, and the link stands, so the
    // tarvo's next step runs.
    TEST_F(PipelineTest, ALinkAfterAStopDuringTheApprovalStands)
    {
        start_agent();
        put("waiting", "manual", { { "command", "echo never" } });
        agent->queue_relay("waiting");
        ASSERT_TRUE(testing::eventually([&] { return agent->approvals().current().has_value(); }));
        agent->stop(TARVO);
        auto const link = agent->prepare(TARVO, std::nullopt);
        ASSERT_TRUE(link.is_ok()) << link.error();

        auto const report = report_of("waiting");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_FALSE(agent->with_state([](State const& state) { return state.stopped.contains(TARVO); }));
        put("next", "auto", { { "command", "echo next" } });
        agent->queue_relay("next");
        auto const next = report_of("next");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, "done");
    }

    TEST_F(PipelineTest, AShutDownEndsTheRunningCommandAndReportsItAsStopped)
    {
        start_agent();
        auto const shell_pid = home.path() / "shell.pid";
        auto const child_pid = home.path() / "child.pid";
        put("quitting", "auto",
            { { "command",
                fmt::format("echo started; sleep 100 & echo $! > '{}'; echo $$ > '{}'; wait", child_pid.string(),
                    shell_pid.string()) } });
        agent->queue_relay("quitting");
        ASSERT_TRUE(
            testing::eventually([&] { return testing::read_pid(shell_pid) > 0 && testing::read_pid(child_pid) > 0; }));
        // Queued behind the running step, so never taken up.
        put("queued", "auto", { { "command", "echo never" } });
        agent->queue_relay("queued");

        agent->shut_down(std::chrono::steady_clock::now() + 10s);

        EXPECT_EQ(count(path_of("quitting", "result")), 1) << "reported before the shut-down returned";
        auto const report = report_of("quitting", 0);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_EQ(report->summary, "Stopped");
        EXPECT_EQ(report->output, "Stopped by the person before it finished.\n--- output ---\nstarted");
        EXPECT_TRUE(testing::eventually([&] {
            return testing::process_gone(testing::read_pid(shell_pid))
                && testing::process_gone(testing::read_pid(child_pid));
        })) << "the command's whole process group is killed";
        EXPECT_EQ(count(path_of("queued", "claim")), 0);
        EXPECT_EQ(count("/api/device/calls/stop/"), 0) << "quitting stops no tarvo at the service";

        // Nothing is taken up after it.
        put("later", "auto", { { "command", "echo never" } });
        agent->queue_relay("later");
        agent->queue_sync();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(count("/api/device/calls/later/"), 0);
        EXPECT_EQ(count(path_of("quitting", "result")), 1);
    }

    TEST_F(PipelineTest, AShutDownAnswersAWaitingApprovalAsAStopDoes)
    {
        start_agent();
        put("asking", "manual", { { "command", "echo never" } });
        agent->queue_relay("asking");
        ASSERT_TRUE(testing::eventually([&] { return agent->approvals().current().has_value(); }));

        agent->shut_down(std::chrono::steady_clock::now() + 10s);

        EXPECT_EQ(count(path_of("asking", "result")), 1);
        auto const report = report_of("asking", 0);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_EQ(count(path_of("asking", "status")), 0) << "never marked running";
        EXPECT_EQ(count("/api/device/calls/stop/"), 0);
        EXPECT_FALSE(agent->approvals().current());
    }

    TEST_F(PipelineTest, AShutDownKeepsItsBoundWhenTheServiceDoesNotAnswerTheReport)
    {
        start_agent();
        auto const marker = home.path() / "started";
        put("stalled", "auto", { { "command", fmt::format("touch '{}'; sleep 100", marker.string()) } });
        service.stall(path_of("stalled", "result"));
        agent->queue_relay("stalled");
        ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(marker); }));

        // The stand-in holds a stalled request for 10 s, and a report's usual
        // time-out is a minute.
        auto const started = std::chrono::steady_clock::now();
        agent->shut_down(started + 1s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        auto const report = report_of("stalled", 0);
        ASSERT_TRUE(report) << "the report was sent";
        EXPECT_EQ(report->status, "cancelled");

        // The report itself gave up when the bound passed, so the worker is
        // free long before a longer wait would end.
        auto const again = std::chrono::steady_clock::now();
        agent->shut_down(again + 30s);
        EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);
    }

    TEST_F(PipelineTest, AShutDownReportsAStepWhoseWorkerIsHeldUp)
    {
        start_agent();
        // The worker waits on a review that does not come back until the
        // stand-in lets it go, ten seconds on.
        put("held", "auto", { { "command", "echo never" } });
        service.stall(path_of("held", "review"));
        agent->queue_relay("held");
        ASSERT_TRUE(testing::eventually([&] { return count(path_of("held", "review")) == 1; }));

        auto const started = std::chrono::steady_clock::now();
        agent->shut_down(started + 2s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        EXPECT_EQ(count(path_of("held", "result")), 1) << "reported before the shut-down returned";
        auto const report = report_of("held", 0);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");

        // Once the review gives up, the worker ends the step without a
        // report of its own.
        agent->shut_down(std::chrono::steady_clock::now() + 30s);
        EXPECT_EQ(count(path_of("held", "result")), 1);
        EXPECT_EQ(count(path_of("held", "status")), 0) << "never marked running";
    }

    // The program quits while a step's claim is on its way. A claim that
    // succeeds gets one report, whoever sends it; one that fails gets none.
    TEST_F(PipelineTest, AShutDownDuringTheClaimReportsAClaimedStepOnce)
    {
        start_agent();
        quit_while_claiming(false);
        EXPECT_EQ(count(path_of("claiming", "result")), 1);
        auto const report = report_of("claiming", 0);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "cancelled");
        EXPECT_EQ(report->error, "Stopped.");
        EXPECT_EQ(count(path_of("claiming", "status")), 0) << "never marked running";
    }

    TEST_F(PipelineTest, AShutDownDuringAClaimThatFailsSendsNoReport)
    {
        start_agent();
        quit_while_claiming(true);
        EXPECT_EQ(count(path_of("claiming", "result")), 0);
    }

    // A claim that has not answered by the quit's bound may yet turn out to
    // be another computer's: the quit sends no report for it, and keeps its
    // bound.
    TEST_F(PipelineTest, AShutDownSendsNoReportForAClaimThatHasNotAnswered)
    {
        start_agent();
        put("unanswered", "auto", { { "command", "echo never" } });
        service.hold(path_of("unanswered", "claim"));
        agent->queue_relay("unanswered");
        ASSERT_TRUE(testing::eventually([&] { return count(path_of("unanswered", "claim")) == 1; }));

        auto const started = std::chrono::steady_clock::now();
        agent->shut_down(started + 1s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        EXPECT_EQ(count(path_of("unanswered", "result")), 0);
    }

    TEST_F(PipelineTest, ASignedOutAnswerForgetsTheToken)
    {
        start_agent();
        put("late", "auto", { { "command", "echo hi" } });
        service.devices().remove_device(TOKEN);
        agent->queue_relay("late");
        // The token goes from memory first and from the file a moment later.
        auto const forgotten = [&] {
            return !agent->with_state([](State const& state) { return state.token.has_value(); })
                && !std::filesystem::exists(data.path() / "device-token");
        };
        for (int i = 0; i < 500 && !forgotten(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(agent->with_state([](State const& state) { return state.token.has_value(); }));
        EXPECT_FALSE(std::filesystem::exists(data.path() / "device-token"));

        // Without a token a relayed id is not even fetched, and stays free.
        service.clear_requests();
        agent->queue_relay("late");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(count("/api/device/calls/late/"), 0);
        EXPECT_FALSE(agent->with_state([](State const& state) { return state.seen.contains("late"); }));
    }

    TEST_F(PipelineTest, UnknownStepNamesFailWithTheirName)
    {
        start_agent();
        struct Case {
            std::string name;
        };
        for (auto const* name : { "browser", "Run_Command", "make_coffee" }) {
            std::string const id = fmt::format("unknown-{}", name);
            put(id, "auto", { { "command", "echo hi" } }, name);
            agent->queue_relay(id);
            auto const report = report_of(id);
            ASSERT_TRUE(report) << name;
            EXPECT_EQ(report->status, "failed");
            EXPECT_EQ(report->error, fmt::format("Tarvo AI on this computer doesn't know the step {}.", name));
        }
    }

    TEST_F(PipelineTest, OddCallsFromTheServiceAreRefusedWithoutAReport)
    {
        start_agent();
        struct Case {
            char const* id;
            char const* answer;
        };
        Case const cases[] = {
            { "no-mode", R"({"id":"no-mode","tarvo":{"id":7},"name":"run_command","status":"pending"})" },
            { "text-tarvo",
                R"({"id":"text-tarvo","tarvo":"7","name":"run_command","mode":"auto","status":"pending"})" },
            { "not-json", "<html>oops</html>" },
            { "deep", nullptr },
        };
        for (auto const& c : cases) {
            std::string const body = c.answer ? c.answer : std::string(100'000, '[') + std::string(100'000, ']');
            service.answer(fmt::format("/api/device/calls/{}/", c.id), 200, body);
            agent->queue_relay(c.id);
        }
        drain();
        for (auto const& c : cases)
            EXPECT_EQ(count(path_of(c.id, "claim")), 0) << c.id;

        // A review answer that is not JSON blocks the step with the reason.
        put("odd-review", "auto", { { "command", "echo hi" } });
        service.answer(path_of("odd-review", "review"), 200, "not json");
        agent->queue_relay("odd-review");
        auto const report = report_of("odd-review");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->status, "blocked");
        EXPECT_TRUE(report->error.starts_with("The safety review couldn't be reached, so this step was not run (Tarvo "
                                              "AI couldn't be reached (Failed to read JSON: "))
            << report->error;
    }

}
}
