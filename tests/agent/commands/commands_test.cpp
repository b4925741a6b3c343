// The web app's commands for the agent, called as the command table calls
// them, against a real agent with its worker, real files and a loopback
// stand-in service, with real shell commands.

#include "agent/agent.h"
#include "agent/commands/agent_commands.h"
#include "agent/commands/folder_commands.h"
#include "agent/linked_agent.h"
#include "agent/token_file.h"
#include "support/eventually.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;
    using Json = nlohmann::json;

    // The device token the fixture links the agent with; the sign-out request must carry it as a
    // Bearer header.
    constexpr char TOKEN[] = "dt-commands-secret";
    // The tarvo every put step belongs to unless told otherwise; a stop request names it in its
    // body.
    constexpr std::int64_t TARVO = 7;
    // The service path a stop is reported to; several tests count requests to it to show no stop
    // was sent.
    constexpr char STOP_PATH[] = "/api/device/calls/stop/";
    // The service path a sign-out is sent to.
    constexpr char SIGN_OUT_PATH[] = "/api/mobile/auth/logout/";

    using testing::eventually;

    // Links the agent with TOKEN, so start_agent() finds it linked unless told otherwise.
    class CommandsTest : public LinkedAgentTest {
    protected:
        CommandsTest()
            : LinkedAgentTest(TOKEN)
        {
        }

        // Puts a run_command step with this id at the service for the given tarvo and mode; the
        // agent only fetches it once the id is relayed.
        void put(std::string const& id, std::string const& mode, std::string const& command, std::int64_t tarvo = TARVO)
        {
            put_step(id, tarvo, mode, "run_command", { { "command", command } });
        }

        // Waits up to timeout_ms for the step's report at the service, giving nullopt if none
        // came.
        std::optional<Json> report_of(std::string const& id, int timeout_ms = 30'000) const
        {
            return service.step_report(id, timeout_ms);
        }

        // The number of requests the service has had to exactly this path since its last
        // clear_requests.
        int count(std::string const& path) const { return service.requests_to(path); }

        // A step relayed after the others: once its report came, the worker
        // has finished every job before it.
        void drain(std::string const& id = "drain")
        {
            put(id, "auto", "true");
            // The drain step uses auto mode, so it runs without waiting for an approval.
            agent->queue_relay(id);
            ASSERT_TRUE(report_of(id));
        }

        // Keeps the worker from timing looks of its own.
        void quiet_looks()
        {
            // A deadline already passed, rather than none, ends the watch window, so later request
            // counts depend only on what the test does.
            agent->with_state([](State& state) { state.watch_until = std::chrono::steady_clock::now() - 1s; });
        }

        // Waits until a shell command of the tarvo runs: it has made `marker`.
        bool runs(std::filesystem::path const& marker)
        {
            // Polls for up to 30 s; false if the marker never appears.
            return eventually([&] { return std::filesystem::exists(marker); }, 30s);
        }

        bool waits_for_approval()
        {
            // True once an approval is pending, that is, once the worker has stopped to ask.
            return eventually([&] { return agent->approvals().current().has_value(); }, 30s);
        }

        bool running_slot_empty()
        {
            // True when no step is recorded as running.
            return agent->with_running([](std::optional<Agent::RunningStep> const& running) { return !running; });
        }

        std::string settings_text() const { return testing::read_file(data.path() / "settings.json"); }
    };

    // An id is taken when it has exactly 36 characters, each a hex digit in either case or a
    // hyphen; anything else is refused with "Not a step." and reaches neither the watch window nor
    // the service.
    TEST_F(CommandsTest, RelayTakesOnlyStepIds)
    {
        start_agent();
        quiet_looks();
        // The look that the start queued has ended.
        drain("first");
        struct Case {
            std::string id;
            bool accepted;
        };
        Case const cases[] = {
            { "0f8fad5b-d9cb-469f-a165-70867728950e", true },
            { "0F8FAD5B-D9CB-469F-A165-70867728950E", true },
            { std::string(36, '-'), true },
            { "0123456789abcdefABCDEF0123456789abcd", true },
            { "0f8fad5b-d9cb-469f-a165-70867728950", false },
            { "0f8fad5b-d9cb-469f-a165-70867728950ee", false },
            { "0f8fad5b-d9cb-469f-a165-70867728950g", false },
            { "0f8fad5b d9cb-469f-a165-70867728950e", false },
            { "", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.id);
            // Clearing the deadline before each call means a deadline seen afterwards was set by
            // this call.
            agent->with_state([](State& state) { state.watch_until.reset(); });
            auto const relayed = agent_relay(app, c.id);
            EXPECT_EQ(relayed.is_ok(), c.accepted);
            if (!c.accepted) {
                EXPECT_EQ(relayed.error(), "Not a step.");
            }
            // An accepted id keeps the worker looking for 20 minutes.
            auto const deadline = agent->with_state([](State const& state) { return state.watch_until; });
            EXPECT_EQ(deadline.has_value(), c.accepted);
            if (deadline) {
                // 1190 s is 20 minutes less 10 s of slack for the test's own running time.
                EXPECT_GT(*deadline, std::chrono::steady_clock::now() + 1190s);
            }
        }
        // Stopping the looks and draining ensures every accepted id has been fetched before the
        // counts are taken.
        quiet_looks();
        drain();
        for (auto const& c : cases) {
            if (!c.id.empty()) {
                // Each accepted id is fetched exactly once, each refused one never.
                EXPECT_EQ(count(fmt::format("/api/device/calls/{}/", c.id)), c.accepted ? 1 : 0) << c.id;
            }
        }
    }

    // While the worker is held in an approval, two syncs leave one queued look, and only one
    // request to the list path follows.
    TEST_F(CommandsTest, SyncQueuesOneLookWhileLinked)
    {
        start_agent();
        // Waits for the look the start made before silencing further timed looks.
        ASSERT_TRUE(service.wait_for([](auto const& r) { return r.path == "/api/device/calls/"; }, 30'000));
        quiet_looks();
        // The worker waits in an approval, so looks queue up behind it.
        put("blocker", "manual", "true");
        agent->queue_relay("blocker");
        ASSERT_TRUE(waits_for_approval());
        // From here on only requests caused by the syncs below are counted.
        service.clear_requests();

        agent_sync(app);
        agent_sync(app);
        // The look stays queued because the worker cannot take it while it waits for the approval.
        EXPECT_TRUE(agent->sync_queued().load());
        agent->approvals().decide("blocker", approval::Answer::Approve);
        ASSERT_TRUE(report_of("blocker"));
        drain();
        EXPECT_EQ(count("/api/device/calls/"), 1);
    }

    TEST_F(CommandsTest, SyncDoesNothingWhileNotLinked)
    {
        // Starts without a link, so the start's own look has no token to use.
        start_agent(false);
        // The look that the start queued is taken (and finds no token).
        ASSERT_TRUE(eventually([&] { return !agent->sync_queued().load(); }));
        agent_sync(app);
        agent_sync(app);
        // Unlike the linked case, agent_sync queues nothing when there is no link.
        EXPECT_FALSE(agent->sync_queued().load());
        // Gives any stray request time to arrive before counting.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(count("/api/device/calls/"), 0);
    }

    TEST_F(CommandsTest, StateIsTheViewOfOneTarvoOrOfTheDefault)
    {
        start_agent();
        // With no tarvo and nothing active, the view shows the default mode and is not busy.
        EXPECT_EQ(agent->view(std::nullopt).to_json().dump(),
            R"({"mode":"auto","default_mode":"auto","linked":true,"platform":"linux","busy":false})");
        agent->with_state([](State& state) {
            state.modes[TARVO] = Mode::Manual;
            // Activity just now makes the tarvo busy, since it lies within the 90-second window.
            state.active[TARVO] = std::chrono::steady_clock::now();
        });
        EXPECT_EQ(agent->view(TARVO).to_json().dump(),
            R"({"mode":"manual","default_mode":"auto","linked":true,"platform":"linux","busy":true})");
        // Without a tarvo: never busy, and the mode is the default mode.
        auto const plain = agent_state(app, std::nullopt);
        EXPECT_EQ(plain["busy"], false);
        EXPECT_EQ(plain["mode"], plain["default_mode"]);
        EXPECT_EQ(agent_state(app, TARVO)["busy"], true);

        // Without a token every view reports not linked, whatever tarvo it is for.
        agent->forget_token();
        EXPECT_EQ(agent_state(app, 8)["linked"], false);
    }

    TEST_F(CommandsTest, UnknownModesChangeNothing)
    {
        start_agent();
        // Modes must match exactly: case, surrounding spaces and names outside the known ones are
        // all refused.
        for (std::string const mode : { "Chat", "AUTO", " manual", "manual ", "", "stop" }) {
            SCOPED_TRACE(mode);
            auto const set = agent_set_mode(app, TARVO, mode);
            ASSERT_TRUE(set.is_error());
            EXPECT_EQ(set.error(), "Unknown mode.");
            auto const set_default = agent_set_default(app, mode);
            ASSERT_TRUE(set_default.is_error());
            EXPECT_EQ(set_default.error(), "Unknown mode.");
        }
        // A refused mode leaves both the per-tarvo modes and the default untouched, and nothing is
        // saved.
        agent->with_state([](State const& state) {
            EXPECT_TRUE(state.modes.empty());
            EXPECT_EQ(state.default_mode, Mode::Auto);
        });
        EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.json"));
    }

    TEST_F(CommandsTest, SetModeWithoutATarvoChangesTheDefaultForThisRunOnly)
    {
        auto const written = data.write("settings.json", "{\n  \"default_mode\": \"auto\",\n  \"folders\": {}\n}");
        start_agent();
        // Without a tarvo, agent_set_mode changes the default in memory only; the settings file
        // keeps its earlier text.
        auto const set = agent_set_mode(app, std::nullopt, "manual");
        ASSERT_TRUE(set.is_ok()) << set.error();
        EXPECT_EQ(set.value()["mode"], "manual");
        EXPECT_EQ(set.value()["default_mode"], "manual");
        EXPECT_EQ(settings_text(), "{\n  \"default_mode\": \"auto\",\n  \"folders\": {}\n}");
        // Tarvo 3 has no mode of its own, so it follows the new default.
        EXPECT_EQ(agent->mode_for(3), Mode::Manual);

        // agent_set_default saves it, and stops nothing.
        service.clear_requests();
        // agent_set_default, unlike the call above, rewrites the settings file.
        ASSERT_TRUE(agent_set_default(app, "chat").is_ok());
        EXPECT_EQ(settings_text(), "{\n  \"default_mode\": \"chat\",\n  \"folders\": {}\n}");
        EXPECT_EQ(agent_state(app, std::nullopt)["default_mode"], "chat");
        std::this_thread::sleep_for(200ms);
        // Changing the default sends no stop, even though no tarvo is in chat mode any more.
        EXPECT_EQ(count(STOP_PATH), 0);
    }

    // Putting an idle tarvo into chat records its mode only: it is not marked stopped, no stop is
    // sent and nothing is saved.
    TEST_F(CommandsTest, ChatForAnIdleTarvoOnlyChangesTheMode)
    {
        start_agent();
        service.clear_requests();
        auto const set = agent_set_mode(app, TARVO, "chat");
        ASSERT_TRUE(set.is_ok());
        EXPECT_EQ(set.value()["mode"], "chat");
        EXPECT_EQ(set.value()["default_mode"], "auto");
        EXPECT_EQ(set.value()["busy"], false);
        agent->with_state([](State const& state) {
            EXPECT_TRUE(state.stopped.empty());
            EXPECT_EQ(state.modes.at(TARVO), Mode::Chat);
            EXPECT_EQ(state.default_mode, Mode::Auto);
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(count(STOP_PATH), 0);
        EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.json"));
    }

    TEST_F(CommandsTest, ChatForATarvoWhoseApprovalWaitsStopsIt)
    {
        start_agent();
        put("asking", "manual", "echo never");
        agent->queue_relay("asking");
        ASSERT_TRUE(waits_for_approval());
        EXPECT_TRUE(agent->busy(TARVO));

        // Chat for a tarvo with a pending approval cancels that step with "Stopped.", marks the
        // tarvo stopped and tells the service.
        auto const set = agent_set_mode(app, TARVO, "chat");
        ASSERT_TRUE(set.is_ok());
        EXPECT_EQ(set.value()["mode"], "chat");
        auto const report = report_of("asking");
        ASSERT_TRUE(report);
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        EXPECT_TRUE(agent->with_state([](State const& state) { return state.stopped.contains(TARVO); }));
        EXPECT_TRUE(
            service.wait_for([](auto const& r) { return r.path == STOP_PATH && r.body == R"({"tarvo":7})"; }, 10'000));
    }

    TEST_F(CommandsTest, ChatForATarvoWhoseCommandRunsKillsIt)
    {
        start_agent();
        auto const marker = home / "started";
        // The marker shows the command has really started, and the long sleep keeps it running
        // until it is killed.
        put("long", "auto", fmt::format("echo started; touch '{}'; sleep 100", marker.string()));
        agent->queue_relay("long");
        ASSERT_TRUE(runs(marker));
        EXPECT_TRUE(agent->busy(TARVO));

        auto const set = agent_set_mode(app, TARVO, "chat");
        ASSERT_TRUE(set.is_ok());
        EXPECT_EQ(set.value()["mode"], "chat");
        // The report must come well before the 100 s sleep would end, which shows the command was
        // killed.
        auto const report = report_of("long", 20'000);
        ASSERT_TRUE(report) << "the command was not killed";
        EXPECT_EQ((*report)["status"], "cancelled");
        EXPECT_EQ((*report)["error"], "Stopped.");
        // The report keeps what the command printed before it was killed.
        EXPECT_TRUE(std::string((*report)["output"]).ends_with("--- output ---\nstarted")) << *report;
        EXPECT_TRUE(
            service.wait_for([](auto const& r) { return r.path == STOP_PATH && r.body == R"({"tarvo":7})"; }, 10'000));
        // Stopped, with nothing waiting or running: not busy any more.
        EXPECT_TRUE(eventually([&] { return running_slot_empty(); }));
        EXPECT_FALSE(agent->busy(TARVO));
    }

    // Busy means last activity less than 90 s before the given time: 89.999 s is still busy, 90 s
    // is not.
    TEST_F(CommandsTest, BusyForNinetySecondsAfterTheLastActivity)
    {
        start_agent(false);
        constexpr std::int64_t TARVO_B = 5;
        auto const then = std::chrono::steady_clock::now();
        agent->with_state([&](State& state) { state.active[TARVO_B] = then; });
        EXPECT_TRUE(agent->busy(TARVO_B, then));
        EXPECT_TRUE(agent->busy(TARVO_B, then + 89s));
        EXPECT_TRUE(agent->busy(TARVO_B, then + 89'999ms));
        EXPECT_FALSE(agent->busy(TARVO_B, then + 90s));
        EXPECT_FALSE(agent->busy(TARVO_B, then + 300s));
        EXPECT_FALSE(agent->busy(6, then));

        // A stop ends it at once, unless its step still runs.
        agent->stop(TARVO_B);
        EXPECT_FALSE(agent->busy(TARVO_B, then + 1s));
        auto const cancel = std::make_shared<std::atomic<bool>>(false);
        agent->with_running([&](std::optional<Agent::RunningStep>& running) {
            // A running step for the tarvo keeps it busy regardless of time, even after its stop;
            // another tarvo is unaffected.
            running = Agent::RunningStep { TARVO_B, cancel };
        });
        EXPECT_TRUE(agent->busy(TARVO_B, then + 1000s));
        EXPECT_FALSE(agent->busy(6, then));
        agent->with_running([](std::optional<Agent::RunningStep>& running) { running.reset(); });
        // Once the running slot is empty, the stopped tarvo is not busy again.
        EXPECT_FALSE(agent->busy(TARVO_B, then + 1s));
    }

    // A folder must be given as a full path to an existing directory, symlinks followed, and it is
    // stored exactly as given: a trailing slash or a link is kept, not normalised.
    TEST_F(CommandsTest, SetDirTakesOnlyAFullPathOfAFolderAsGiven)
    {
        start_agent(false);
        auto const folder = home.path() / "project";
        std::filesystem::create_directory(folder);
        auto const file = home.write("notes.txt", "hi");
        auto const link = home.path() / "linked";
        std::filesystem::create_directory_symlink(folder, link);
        auto const dangling = home.path() / "dangling";
        std::filesystem::create_directory_symlink(home.path() / "nowhere", dangling);

        struct Case {
            std::string dir;
            std::string error; // empty when it is taken
        };
        std::string const f = folder.string();
        // The first case's trailing space is part of the path, so no such folder exists and the
        // message shows the space before its full stop; an embedded NUL also fails as a missing
        // folder.
        Case const cases[] = {
            { f + " ", fmt::format("There is no folder at {} .", f) },
            { "~/x", "\u201c~/x\u201d isn't a full path." },
            { "project", "\u201cproject\u201d isn't a full path." },
            { "", "\u201c\u201d isn't a full path." },
            { file.string(), fmt::format("There is no folder at {}.", file.string()) },
            { dangling.string(), fmt::format("There is no folder at {}.", dangling.string()) },
            { (home.path() / "missing").string(),
                fmt::format("There is no folder at {}.", (home / "missing").string()) },
            { f + std::string(1, '\0') + "x",
                fmt::format("There is no folder at {}.", f + std::string(1, '\0') + "x") },
            { link.string(), "" },
            { f + "/", "" },
            { f, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.dir);
            // The folder from before the call, to show that a refused call leaves it unchanged.
            auto const before = agent->code_folder(TARVO);
            auto const set = code_set_dir(app, TARVO, c.dir);
            if (c.error.empty()) {
                ASSERT_TRUE(set.is_ok()) << set.error();
                EXPECT_EQ(set.value(), c.dir);
                EXPECT_EQ(code_dir(app, TARVO), c.dir);
                // Folders are saved under the tarvo's id as a string key, with the path
                // JSON-escaped.
                EXPECT_EQ(settings_text(),
                    fmt::format("{{\n  \"default_mode\": \"auto\",\n  \"folders\": {{\n    \"7\": {}\n  }}\n}}",
                        Json(c.dir).dump()));
            } else {
                ASSERT_TRUE(set.is_error());
                EXPECT_EQ(set.error(), c.error);
                EXPECT_EQ(agent->code_folder(TARVO), before);
            }
        }
        // Tarvo 8 was never given a folder.
        EXPECT_EQ(code_dir(app, 8), std::nullopt);
    }

    TEST_F(CommandsTest, SetDirWithoutADirClearsAndStillWrites)
    {
        start_agent(false);
        // Clearing a tarvo that has no folder still succeeds and writes the settings file.
        auto const cleared = code_set_dir(app, 3, std::nullopt);
        ASSERT_TRUE(cleared.is_ok());
        EXPECT_EQ(cleared.value(), std::nullopt);
        EXPECT_EQ(settings_text(), "{\n  \"default_mode\": \"auto\",\n  \"folders\": {}\n}");

        ASSERT_TRUE(code_set_dir(app, 3, home.path().string()).is_ok());
        ASSERT_TRUE(code_set_dir(app, 3, std::nullopt).is_ok());
        EXPECT_EQ(code_dir(app, 3), std::nullopt);
        EXPECT_EQ(settings_text(), "{\n  \"default_mode\": \"auto\",\n  \"folders\": {}\n}");
    }

    TEST_F(CommandsTest, SettingsThatCannotBeWrittenLeaveTheCommandsSucceeding)
    {
        start_agent(false);
        // A folder where settings.json should be: the file cannot be written.
        std::filesystem::create_directory(data.path() / "settings.json");
        // A settings file that cannot be written is not an error: the changes still hold in
        // memory.
        EXPECT_TRUE(code_set_dir(app, 3, home.path().string()).is_ok());
        EXPECT_EQ(code_dir(app, 3), home.path().string());
        EXPECT_TRUE(agent_set_default(app, "manual").is_ok());
        EXPECT_EQ(agent->mode_for(std::nullopt), Mode::Manual);
    }

    TEST_F(CommandsTest, PickDirAnswersThePickersChoiceAndStoresNothing)
    {
        start_agent(false);
        using platform::PickedFolder;
        struct Case {
            char const* name;
            // What the picker gives back: a path, an address, nothing if cancelled, or an error.
            Result<std::optional<PickedFolder>> picked;
            Result<std::optional<std::string>, std::string> answer;
        };
        // A path is used as is, with bytes that are not UTF-8 replaced; a file address is
        // percent-decoded and taken only with no host or localhost; any other host or scheme gives
        // no folder; an error passes through as text.
        Case const cases[] = {
            { "cancelled", std::optional<PickedFolder>(), std::optional<std::string>() },
            { "a path", std::optional(PickedFolder { .path = "/home/me/code" }),
                std::optional<std::string>("/home/me/code") },
            { "a path that is not UTF-8", std::optional(PickedFolder { .path = "/home/me/\xff" }),
                std::optional<std::string>("/home/me/\xef\xbf\xbd") },
            { "a file address", std::optional(PickedFolder { .address = "file:///home/me/my%20code" }),
                std::optional<std::string>("/home/me/my code") },
            { "a file address on localhost", std::optional(PickedFolder { .address = "file://localhost/srv/x" }),
                std::optional<std::string>("/srv/x") },
            { "a file address on another host", std::optional(PickedFolder { .address = "file://server/srv/x" }),
                std::optional<std::string>() },
            { "another kind of address", std::optional(PickedFolder { .address = "sftp://server/srv/x" }),
                std::optional<std::string>() },
            { "a failure", Error("The desktop has no folder picker."),
                std::string("The desktop has no folder picker.") },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Sets what the app's picker gives back on its next call.
            app.answer_picker(c.picked);
            auto const answer = code_pick_dir(app);
            ASSERT_EQ(answer.is_ok(), c.answer.is_ok());
            if (answer.is_ok())
                EXPECT_EQ(answer.value(), c.answer.value());
            else
                EXPECT_EQ(answer.error(), c.answer.error());
        }
        // Each picker call used this title.
        for (auto const& title : app.picker_titles())
            EXPECT_EQ(title, "Choose a folder for Tarvo AI to work in");
        // Picking only answers with the choice: no folder is stored and no settings file is
        // written.
        EXPECT_TRUE(agent->with_state([](State const& state) { return state.folders.empty(); }));
        EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.json"));
    }

    TEST_F(CommandsTest, SigningOutWhileAStepRunsKillsItWithoutTellingOfTheStop)
    {
        start_agent();
        auto const marker = home / "started";
        put("long", "auto", fmt::format("echo started; touch '{}'; sleep 100", marker.string()));
        agent->queue_relay("long");
        ASSERT_TRUE(runs(marker));
        service.clear_requests();

        // Signing out removes the token file, marks the tarvo stopped and kills its command.
        agent->sign_out();
        EXPECT_FALSE(std::filesystem::exists(data.path() / "device-token"));
        EXPECT_FALSE(agent_state(app, std::nullopt)["linked"]);
        EXPECT_TRUE(agent->with_state([](State const& state) { return state.stopped.contains(TARVO); }));
        EXPECT_TRUE(eventually([&] { return running_slot_empty(); })) << "the command was not killed";
        auto const signed_out = service.wait_for([](auto const& r) { return r.path == SIGN_OUT_PATH; }, 10'000);
        ASSERT_TRUE(signed_out);
        // The logout is sent with the old token and an empty body.
        EXPECT_EQ(signed_out->header("Authorization"), fmt::format("Bearer {}", TOKEN));
        EXPECT_EQ(signed_out->body, "");
        std::this_thread::sleep_for(300ms);
        // Unlike a stop from chat mode, signing out sends no stop request.
        EXPECT_EQ(count(STOP_PATH), 0);
    }

    TEST_F(CommandsTest, SigningOutWhileNotLinkedIsLocalOnly)
    {
        start_agent(false);
        // Tarvo 4 has only a mode, yet signing out marks it stopped too.
        agent->with_state([](State& state) { state.modes[4] = Mode::Manual; });
        agent->sign_out();
        EXPECT_TRUE(agent->with_state([](State const& state) { return state.stopped.contains(4); }));
        std::this_thread::sleep_for(300ms);
        // With no link there is nothing to sign out of and no stop to send at the service.
        EXPECT_EQ(count(SIGN_OUT_PATH), 0);
        EXPECT_EQ(count(STOP_PATH), 0);
    }

}
}
