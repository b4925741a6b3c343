// The agent's rows of the command table: each reads the arguments of its
// kinds under its keys before its handler runs, and the rows keep the
// bridge's order.

#include "agent/agent.h"
#include "app/commands/command_table.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tarvo::app {
namespace {

    using namespace std::chrono_literals;
    using Json = nlohmann::json;

    // The one answer of a call, which may come from the pool.
    class AnswerBox {
    public:
        std::function<void(Result<platform::AnswerJson, std::string>)> respond()
        {
            return [this](Result<platform::AnswerJson, std::string> answer) {
                std::lock_guard lock(m_mutex);
                m_answer = answer.is_ok() ? answer.value().dump() : "error: " + answer.error();
                m_arrived.notify_all();
            };
        }

        std::string wait()
        {
            std::unique_lock lock(m_mutex);
            m_arrived.wait_for(lock, 30s, [this] { return m_answer.has_value(); });
            return m_answer.value_or("no answer");
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_arrived;
        std::optional<std::string> m_answer;
    };

    class AgentRows : public ::testing::Test {
    protected:
        AgentRows()
        {
            app.manage(agent);
            std::filesystem::create_directory(folder);
        }

        std::string call(std::string const& command, Json arguments)
        {
            AnswerBox box;
            platform::CommandCall call {
                .command = command, .arguments = std::move(arguments), .window_label = "main", .respond = box.respond()
            };
            EXPECT_TRUE(table.dispatch(app, call)) << command;
            return box.wait();
        }

        testing::TempDir data;
        testing::TempDir home;
        std::filesystem::path const folder { home / "work" };
        testing::FakeApplication app { data.path(), home.path() };
        // An agent without its threads: the rows only touch its state.
        std::shared_ptr<agent::Agent> agent { std::make_shared<agent::Agent>(
            app, config::Places::create("http://127.0.0.1:9/", std::nullopt), data.path()) };
        CommandTable table { command_table() };
    };

    TEST_F(AgentRows, ReadTheirArgumentsByKindAndKey)
    {
        struct Case {
            char const* command;
            Json arguments;
            // The answer's JSON, or the start of "error: " and the text.
            std::string said;
        };
        std::string const f = folder.string();
        Case const cases[] = {
            { "agent_state", Json::object(),
                R"({"mode":"auto","default_mode":"auto","linked":false,"platform":"linux","busy":false})" },
            { "agent_state", { { "tarvo", nullptr } },
                R"({"mode":"auto","default_mode":"auto","linked":false,"platform":"linux","busy":false})" },
            { "agent_state", { { "tarvo", "7" } }, "error: " },
            { "agent_set_mode", { { "mode", "manual" }, { "tarvo", 7 } },
                R"({"mode":"manual","default_mode":"auto","linked":false,"platform":"linux","busy":false})" },
            { "agent_set_mode", { { "tarvo", 1.5 }, { "mode", "auto" } }, "error: " },
            { "agent_set_mode", { { "tarvo", 7 } }, "error: " },
            { "agent_set_mode", { { "mode", "Auto" } }, "error: Unknown mode." },
            { "agent_set_default", { { "mode", 1 } }, "error: " },
            { "agent_set_default", { { "mode", "bogus" } }, "error: Unknown mode." },
            { "agent_relay", { { "call", 36 } }, "error: " },
            { "agent_relay", { { "call", "short" } }, "error: Not a step." },
            { "agent_sync", { { "extra", true } }, "null" },
            { "agent_stop", { { "tarvo", "all" } }, "error: " },
            { "agent_stop", Json::object(), "null" },
            { "code_dir", Json::object(), "error: " },
            { "code_dir", { { "tarvo", "7" } }, "error: " },
            { "code_dir", { { "tarvo", 7 } }, "null" },
            { "code_set_dir", { { "tarvo", 7 }, { "dir", 5 } }, "error: " },
            { "code_set_dir", { { "tarvo", 7 }, { "dir", "rel" } }, "error: \u201crel\u201d isn't a full path." },
            { "code_set_dir", { { "tarvo", 7 }, { "dir", f } }, Json(f).dump() },
            { "code_dir", { { "tarvo", 7 } }, Json(f).dump() },
            { "code_set_dir", { { "tarvo", 7 } }, "null" },
            { "code_dir", { { "tarvo", 7 } }, "null" },
            { "code_pick_dir", Json::object(), "null" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.command) + " " + c.arguments.dump());
            auto const said = call(c.command, c.arguments);
            if (c.said == "error: ")
                EXPECT_TRUE(said.starts_with("error: ") && said.find(c.command) != std::string::npos) << said;
            else
                EXPECT_EQ(said, c.said);
        }
        // The picker ran on the pool, not on the calling thread.
        EXPECT_EQ(app.picker_titles(), std::vector<std::string> { "Choose a folder for Tarvo AI to work in" });
    }

    TEST_F(AgentRows, FollowTheBridgesOrder)
    {
        std::vector<std::string> const ORDER = { "agent_state", "agent_set_mode", "agent_set_default", "agent_prepare",
            "agent_relay", "agent_sync", "agent_stop", "code_dir", "code_set_dir", "code_pick_dir", "check_for_updates",
            "approval_current", "approval_decide" };
        std::size_t next = 0;
        for (auto const& row : command_table()) {
            while (next < ORDER.size() && ORDER[next] != row.name)
                ++next;
            EXPECT_LT(next, ORDER.size()) << row.name << " is out of order";
        }
        for (auto const* name : { "agent_state", "agent_set_mode", "agent_set_default", "agent_relay", "agent_sync",
                 "agent_stop", "code_dir", "code_set_dir", "code_pick_dir" })
            EXPECT_TRUE(table.contains(name)) << name;
    }

}
}
