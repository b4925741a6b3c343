// The agent_prepare row of the command table: it reads its two optional
// ids, runs the linking on the pool and answers with the link or the
// failure text.

#include "agent/agent.h"
#include "app/commands/command_table.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace tarvo::app {
namespace {

    using namespace std::chrono_literals;
    using Json = nlohmann::json;

    // A fake application managing one shared agent, plus the command table that calls are
    // dispatched through.
    class PrepareRow : public ::testing::Test {
    protected:
        PrepareRow() { app.manage(agent); }

        // Dispatches agent_prepare and waits up to 30 seconds for respond. respond turns a result
        // into its JSON text, or into "error: " followed by the failure text. The answer is read
        // under the mutex because respond runs on another thread, and no answer comes back as "no
        // answer".
        std::string call(Json arguments)
        {
            std::mutex mutex;
            std::condition_variable arrived;
            std::optional<std::string> answer;
            std::optional<std::thread::id> answered_on;
            platform::CommandCall call { .command = "agent_prepare",
                .arguments = std::move(arguments),
                .window_label = "main",
                .respond = [&](Result<platform::AnswerJson, std::string> result) {
                    std::lock_guard lock(mutex);
                    answer = result.is_ok() ? result.value().dump() : "error: " + result.error();
                    answered_on = std::this_thread::get_id();
                    arrived.notify_all();
                } };
            EXPECT_TRUE(table.dispatch(app, call));
            std::unique_lock lock(mutex);
            arrived.wait_for(lock, 30s, [&] { return answer.has_value(); });
            // The answer must arrive on a thread other than the one that dispatched the call.
            EXPECT_NE(answered_on, std::this_thread::get_id()) << "the row runs on the pool";
            return answer.value_or("no answer");
        }

        testing::TempDir data;
        testing::FakeApplication app { data.path() };
        std::shared_ptr<agent::Agent> agent { std::make_shared<agent::Agent>(
            app, config::Places::create("http://127.0.0.1:9/", std::nullopt), data.path()) };
        CommandTable table { command_table() };
    };

    TEST_F(PrepareRow, ReadsBothIdsAndAnswersTheLinkOrTheFailure)
    {
        agent->with_state([](agent::State& state) { state.modes[5] = agent::Mode::Chat; });
        // Tarvo 5 is in chat mode, so the answer comes from state alone, with no sign-in.
        EXPECT_EQ(call({ { "tarvo", 5 }, { "user", 9 } }), R"({"mode":"chat","session":null,"platform":"linux"})");
        // The dispatcher's own texts for arguments of the wrong kind.
        EXPECT_TRUE(call({ { "tarvo", "five" } }).starts_with("error: The argument tarvo of agent_prepare"));
        // A fractional user is refused just as a text tarvo is, before the row runs.
        EXPECT_TRUE(call({ { "tarvo", 5 }, { "user", 1.5 } }).starts_with("error: The argument user of agent_prepare"));

        app.fail_windows("no display");
        // With neither id given, the row starts a sign-in, and the failed window supplies the
        // failure text. A window that failed to open is not counted as made.
        EXPECT_EQ(call(Json::object()), "error: The sign-in window couldn't be opened: no display");
        EXPECT_EQ(app.windows_made(), 0);
    }

}
}
