/*
 * Tests the command table, which reads a page call's JSON arguments by their declared types and
 * runs the matching handler, either on the calling thread or as a task off it. Each test builds a
 * CommandCall whose respond callback feeds an Answers collector, dispatches it, and compares the
 * first answer, rendered by said(), with the expected text. Handlers record how they were called
 * through note(). take_calls() empties that record around each case, so a case can prove that a
 * refused argument kept its handler from running. The task fixture uses a gate and a promise to
 * hold handlers partway through their run.
 */
#include "app/commands/command_table.h"

#include "support/fake_shell.h"
#include "support/gate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::app {
namespace {

    using namespace std::chrono_literals;
    using platform::Application;
    using platform::Json;

    // The answers a call got, in order; any thread may add one.
    class Answers {
    public:
        // The returned callback keeps a pointer to this collector, so the collector must outlive
        // every call that may still answer.
        std::function<void(Answer)> respond()
        {
            return [this](Answer answer) {
                // Notified under the lock: the test may let go of this as soon
                // as it sees the answer.
                std::lock_guard lock(m_mutex);
                m_answers.push_back(std::move(answer));
                m_arrived.notify_all();
            };
        }

        // Waits up to 30 seconds for the first answer.
        std::optional<Answer> first()
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wakeups and an answer that came before the wait began;
            // after 30 s with no answer the result is empty rather than a failure.
            if (!m_arrived.wait_for(lock, 30s, [this] { return !m_answers.empty(); }))
                return std::nullopt;
            // Only the first answer is returned; tests call count() to show that no second answer
            // came.
            return m_answers.front();
        }

        std::size_t count() const
        {
            std::lock_guard lock(m_mutex);
            return m_answers.size();
        }

    private:
        // It is mutable so that the const count() can still lock it.
        mutable std::mutex m_mutex;
        std::condition_variable m_arrived;
        std::vector<Answer> m_answers;
    };

    // What an answer says, as one comparable text: the JSON of a value, or
    // "error: " and the rejection text.
    std::string said(Answer const& answer)
    {
        // For example, a resolved object gives its JSON text, such as {"tarvo":7}, and a rejection
        // with Unknown mode. gives error: Unknown mode.
        return answer.is_ok() ? answer.value().dump() : "error: " + answer.error();
    }

    // The handlers of the test rows note how they were called, here.
    std::mutex g_calls_mutex;
    // Handlers on task rows may run on pool threads, so every access goes through g_calls_mutex.
    std::vector<std::string> g_calls;

    void note(std::string call)
    {
        std::lock_guard lock(g_calls_mutex);
        g_calls.push_back(std::move(call));
    }

    std::vector<std::string> take_calls()
    {
        std::lock_guard lock(g_calls_mutex);
        // Swaps in an empty list and returns the old one, so the next case starts with no leftover
        // calls.
        return std::exchange(g_calls, {});
    }

    // none marks an absent value, and text is quoted, so an empty string reads as "" and not as
    // none.
    std::string shown(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "none"; }
    std::string shown(std::optional<std::string> const& value) { return value ? '"' + *value + '"' : "none"; }

    // Handlers of the shapes that the real ones have.
    Json state_of(Application&, std::optional<std::int64_t> tarvo)
    {
        note(fmt::format("state({})", shown(tarvo)));
        // Echoes the argument back, so the answer shows the value the table read; for example, -0
        // comes back as 0.
        return Json { { "tarvo", tarvo ? Json(*tarvo) : Json(nullptr) } };
    }

    Result<Json, std::string> set_mode(Application&, std::optional<std::int64_t> tarvo, std::string mode)
    {
        note(fmt::format("set_mode({}, {})", shown(tarvo), mode));
        // Any mode outside the three is refused, and that refusal text must reach the page
        // unchanged.
        if (mode != "chat" && mode != "auto" && mode != "manual")
            return std::string("Unknown mode.");
        return Json { { "mode", mode } };
    }

    std::optional<std::string> folder_of(Application&, std::int64_t tarvo)
    {
        note(fmt::format("folder({})", tarvo));
        // Only tarvo 1 has a folder, so this row shows an optional result answering either a
        // string or null.
        if (tarvo == 1)
            return "/work/one";
        return std::nullopt;
    }

    Result<std::optional<std::string>, std::string> set_folder(
        Application&, std::int64_t tarvo, std::optional<std::string> dir)
    {
        note(fmt::format("set_folder({}, {})", tarvo, shown(dir)));
        // An absent dir passes through as null; a present dir that does not start with a slash is
        // refused.
        if (dir && !dir->starts_with('/'))
            return fmt::format("“{}” isn't a full path.", *dir);
        return dir;
    }

    // The window label comes first because the calling_window reader in its row fills it from the
    // call, not from the page's arguments.
    Result<Json, std::string> current(std::string const& window_label, Application&)
    {
        note(fmt::format("current({})", window_label));
        if (window_label != "approval")
            return std::string("Only the approval window may ask.");
        return Json(nullptr);
    }

    Result<bool, std::string> decide(
        std::string const& window_label, Application&, std::string const& id, std::string const& decision)
    {
        note(fmt::format("decide({}, {}, {})", window_label, id, decision));
        // The result is a plain bool, true only for the pair waiting and approve, and it answers
        // as JSON true or false.
        return id == "waiting" && decision == "approve";
    }

    void stop(Application&, std::optional<std::int64_t> tarvo) { note(fmt::format("stop({})", shown(tarvo))); }

    // Always throws, to show that the table turns an exception into a rejection rather than
    // letting it escape.
    Json fragile(Application&) { throw std::runtime_error("the handler broke"); }

    // Each row gives the command name, the handler, and one argument reader for each handler
    // parameter other than Application, in parameter order.
    std::vector<Command> test_rows()
    {
        return {
            on_main_thread("agent_state", state_of, optional(integer("tarvo"))),
            on_main_thread("agent_set_mode", set_mode, optional(integer("tarvo")), text("mode")),
            on_main_thread("agent_stop", stop, optional(integer("tarvo"))),
            on_main_thread("code_dir", folder_of, integer("tarvo")),
            on_main_thread("code_set_dir", set_folder, integer("tarvo"), optional(text("dir"))),
            on_main_thread("approval_current", current, calling_window),
            on_main_thread("approval_decide", decide, calling_window, text("id"), text("decision")),
            on_main_thread("fragile", fragile),
        };
    }

    CommandTable const& table()
    {
        // A function-local static, built on first use and shared by the tests that dispatch on it.
        static CommandTable const rows(test_rows());
        return rows;
    }

    struct Case {
        std::string command;
        std::string arguments; // JSON text, as the bridge reads it
        std::string answer; // see said()
        std::string call; // how the handler was called; empty when it did not run
        // The label the bridge reports for the call; the approval cases change it to show it
        // reaches the handler.
        std::string window { "main" };
    };

    TEST(CommandTable, ReadsArgumentsByTheirTypesAndRunsTheHandler)
    {
        // The shared start of the messages for a badly written or wrongly typed tarvo; each case
        // appends its own ending, such as ", not a string.".
        std::string const WHOLE = "error: The argument tarvo of agent_state must be a whole number";
        std::string const RANGE = "error: The argument tarvo of agent_state must be a whole number from "
                                  "-9223372036854775808 to 9223372036854775807.";
        // A number past either 64-bit edge, even 2^64, gets the range message. A whole value
        // written as 1.0 or 1e3 gets a message of its own, apart from the one for a true fraction.
        Case const cases[] = {
            // Optional integer: missing and null are the same.
            { "agent_state", "{}", R"({"tarvo":null})", "state(none)" },
            { "agent_state", R"({"tarvo":null})", R"({"tarvo":null})", "state(none)" },
            { "agent_state", R"({"tarvo":7})", R"({"tarvo":7})", "state(7)" },
            { "agent_state", R"({"tarvo":-3})", R"({"tarvo":-3})", "state(-3)" },
            { "agent_state", R"({"tarvo":-0})", R"({"tarvo":0})", "state(0)" },
            // The edges of the signed 64-bit range, and one past each.
            { "agent_state", R"({"tarvo":9223372036854775807})", R"({"tarvo":9223372036854775807})",
                "state(9223372036854775807)" },
            { "agent_state", R"({"tarvo":-9223372036854775808})", R"({"tarvo":-9223372036854775808})",
                "state(-9223372036854775808)" },
            { "agent_state", R"({"tarvo":9223372036854775808})", RANGE, "" },
            { "agent_state", R"({"tarvo":-9223372036854775809})", RANGE, "" },
            { "agent_state", R"({"tarvo":18446744073709551616})", RANGE, "" },
            // Written with a fraction or an exponent, even when whole.
            { "agent_state", R"({"tarvo":1.5})", WHOLE + ".", "" },
            { "agent_state", R"({"tarvo":1.0})", WHOLE + " written without a fraction or an exponent.", "" },
            { "agent_state", R"({"tarvo":1e3})", WHOLE + " written without a fraction or an exponent.", "" },
            { "agent_state", R"({"tarvo":-2E0})", WHOLE + " written without a fraction or an exponent.", "" },
            // Other JSON types.
            { "agent_state", R"({"tarvo":"5"})", WHOLE + ", not a string.", "" },
            { "agent_state", R"({"tarvo":true})", WHOLE + ", not true or false.", "" },
            { "agent_state", R"({"tarvo":[5]})", WHOLE + ", not an array.", "" },
            { "agent_state", R"({"tarvo":{"id":5}})", WHOLE + ", not an object.", "" },
            // Keys outside the row are ignored.
            { "agent_state", R"({"tarvo":4,"mode":"chat","extra":[1,2]})", R"({"tarvo":4})", "state(4)" },
            // A required integer.
            { "code_dir", R"({"tarvo":1})", R"("/work/one")", "folder(1)" },
            { "code_dir", R"({"tarvo":2})", "null", "folder(2)" },
            { "code_dir", "{}", "error: The argument tarvo of code_dir is missing.", "" },
            { "code_dir", R"({"tarvo":"1"})",
                "error: The argument tarvo of code_dir must be a whole number, not a string.", "" },
            { "code_dir", R"({"tarvo":null})",
                "error: The argument tarvo of code_dir must be a whole number, not null.", "" },
            // Integer, then optional text; the first bad key in row order decides.
            { "code_set_dir", R"({"tarvo":3})", "null", "set_folder(3, none)" },
            { "code_set_dir", R"({"tarvo":3,"dir":null})", "null", "set_folder(3, none)" },
            { "code_set_dir", R"({"tarvo":3,"dir":"/srv/site"})", R"("/srv/site")", "set_folder(3, \"/srv/site\")" },
            { "code_set_dir", R"({"tarvo":3,"dir":5})",
                "error: The argument dir of code_set_dir must be a string, not a number.", "" },
            { "code_set_dir", R"({"dir":5})", "error: The argument tarvo of code_set_dir is missing.", "" },
            { "code_set_dir", R"({"dir":"/x","tarvo":1.5})",
                "error: The argument tarvo of code_set_dir must be a whole number.", "" },
            // A handler's failure text is the answer, unchanged.
            { "code_set_dir", R"({"tarvo":3,"dir":"x"})", "error: “x” isn't a full path.", "set_folder(3, \"x\")" },
            // Optional integer, then text.
            { "agent_set_mode", R"({"mode":"chat"})", R"({"mode":"chat"})", "set_mode(none, chat)" },
            { "agent_set_mode", R"({"tarvo":2,"mode":"manual"})", R"({"mode":"manual"})", "set_mode(2, manual)" },
            { "agent_set_mode", R"({"tarvo":2})", "error: The argument mode of agent_set_mode is missing.", "" },
            { "agent_set_mode", R"({"tarvo":2,"mode":null})",
                "error: The argument mode of agent_set_mode must be a string, not null.", "" },
            { "agent_set_mode", R"({"tarvo":"2","mode":7})",
                "error: The argument tarvo of agent_set_mode must be a whole number, not a string.", "" },
            { "agent_set_mode", R"({"mode":"sideways"})", "error: Unknown mode.", "set_mode(none, sideways)" },
            // A handler that returns nothing answers null.
            { "agent_stop", "{}", "null", "stop(none)" },
            { "agent_stop", R"({"tarvo":12})", "null", "stop(12)" },
            // The calling window comes from the bridge, never from the page.
            { "approval_current", R"({"window":"approval"})", "error: Only the approval window may ask.",
                "current(main)" },
            { "approval_current", "{}", "null", "current(approval)", "approval" },
            { "approval_decide", R"({"id":"waiting","decision":"approve"})", "true",
                "decide(approval, waiting, approve)", "approval" },
            { "approval_decide", R"({"id":"gone","decision":"deny"})", "false", "decide(approval, gone, deny)",
                "approval" },
            { "approval_decide", R"({"id":"waiting"})", "error: The argument decision of approval_decide is missing.",
                "", "approval" },
            { "approval_decide", R"({"decision":"deny","id":4})",
                "error: The argument id of approval_decide must be a string, not a number.", "", "approval" },
            // Exceptions do not reach the window shell.
            { "fragile", "{}", "error: The task failed: the handler broke", "" },
        };

        // One fake application serves every case; nothing in these handlers reads from it.
        testing::FakeApplication application { "/nonexistent" };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.command + " " + c.arguments);
            // Cleared first, so notes left by an earlier case or test cannot be mistaken for this
            // case's call.
            take_calls();
            Answers answers;
            platform::CommandCall call {
                .command = c.command,
                .arguments = Json::parse(c.arguments),
                .window_label = c.window,
                .page_url = "tarvo://localhost/index.html",
                .respond = answers.respond(),
            };
            // dispatch returns true for any name in the table, even when it then refuses the
            // arguments.
            ASSERT_TRUE(table().dispatch(application, call));
            // Main-thread rows answer before dispatch returns, exactly once.
            ASSERT_EQ(answers.count(), 1u);
            EXPECT_EQ(said(*answers.first()), c.answer);
            // Taken after the answer; main-thread rows run their handler before dispatch returns,
            // so its note is already here.
            auto const calls = take_calls();
            if (c.call.empty())
                EXPECT_TRUE(calls.empty());
            else
                EXPECT_EQ(calls, std::vector<std::string> { c.call });
        }
    }

    TEST(CommandTable, NamesOutsideTheTableAreNotHandledAndNothingRuns)
    {
        testing::FakeApplication application { "/nonexistent" };
        // Near misses of a real name (a different letter case, a trailing space, one letter short)
        // and the empty name all miss, because names must match exactly.
        for (std::string const name : { "agent_restart", "Agent_State", "agent_state ", "agent_stat", "" }) {
            take_calls();
            Answers answers;
            platform::CommandCall call {
                .command = name,
                .arguments = Json::object(),
                .respond = answers.respond(),
            };
            // false tells the caller that nothing handled the call; respond is not called and no
            // handler runs.
            EXPECT_FALSE(table().dispatch(application, call)) << name;
            EXPECT_EQ(answers.count(), 0u);
            EXPECT_TRUE(take_calls().empty());
        }
        EXPECT_TRUE(table().contains("approval_decide"));
        // contains looks only at this table, so a name used by the program's real rows is absent
        // here.
        EXPECT_FALSE(table().contains("check_for_updates"));
    }

    TEST(CommandTable, TheProgramsRowsAreOnlyPageCommands)
    {
        std::vector<std::string> const PAGE_COMMANDS = { "agent_state", "agent_set_mode", "agent_set_default",
            "agent_prepare", "agent_relay", "agent_sync", "agent_stop", "code_dir", "code_set_dir", "code_pick_dir",
            "check_for_updates", "approval_current", "approval_decide" };
        // Every row in the program's own table must be one of the listed page commands; a row for
        // any other name fails here, naming it.
        for (auto const& row : command_table())
            EXPECT_NE(std::find(PAGE_COMMANDS.begin(), PAGE_COMMANDS.end(), row.name), PAGE_COMMANDS.end()) << row.name;

        testing::FakeApplication application { "/nonexistent" };
        Answers answers;
        platform::CommandCall call {
            .command = "agent_restart", .arguments = Json::object(), .respond = answers.respond()
        };
        // agent_restart is not a page command, so dispatch_command declines it without answering.
        EXPECT_FALSE(dispatch_command(application, call));
        EXPECT_EQ(answers.count(), 0u);
    }

    using testing::Gate;

    // Gives each test a fresh fake application and a table of task rows. Static members let the
    // captureless handlers reach the test's gate, record which thread they ran on, and wait on the
    // check promise.
    class TaskRows : public ::testing::Test {
    protected:
        // Task rows run on pool threads, which must not count as the main one.
        TaskRows() { m_application.only_the_making_thread_is_main(); }

        Answer call(std::string const& command, std::string const& arguments, Answers& answers)
        {
            platform::CommandCall call {
                .command = command,
                .arguments = Json::parse(arguments),
                .window_label = "main",
                .respond = answers.respond(),
            };
            // Task rows are accepted at once; the answer comes later, so first() waits for it.
            EXPECT_TRUE(m_table.dispatch(m_application, call));
            auto answer = answers.first();
            EXPECT_TRUE(answer.has_value()) << command << " was not answered";
            // With no answer the test has already failed; the placeholder text keeps the caller's
            // comparison going.
            return answer.value_or(Answer(std::string("no answer")));
        }

        // These are static because the handlers are captureless lambdas; each test sets, and where
        // needed resets, the ones it uses.
        static inline Gate* s_gate = nullptr;
        static inline std::atomic<bool> s_ran_on_main { false };
        static inline runtime::Promise<void> s_check;

        testing::FakeApplication m_application { "/nonexistent" };
        CommandTable m_table { {
            as_task("code_pick_dir",
                [](Application& application) -> Result<std::optional<std::string>, std::string> {
                    s_ran_on_main = application.on_main_thread();
                    // Holds the task at the gate when a test has set one, so the test can look
                    // before an answer can exist.
                    if (s_gate)
                        s_gate->pass();
                    return std::optional<std::string>("/home/me/project");
                }),
            as_task(
                "agent_prepare",
                [](Application&, std::optional<std::int64_t> tarvo,
                    std::optional<std::int64_t> user) -> Result<Json, std::string> {
                    // A tarvo of -1 makes the handler refuse, giving a failure text that must pass
                    // through unchanged.
                    if (tarvo == -1)
                        return std::string("Sign-in was cancelled.");
                    return Json { { "tarvo", tarvo ? Json(*tarvo) : Json(nullptr) },
                        { "user", user ? Json(*user) : Json(nullptr) } };
                },
                optional(integer("tarvo")), optional(integer("user"))),
            as_task("throws", [](Application&) -> Json { throw std::runtime_error("the picker went away"); }),
            // A handler that is itself asynchronous answers when its task ends.
            as_task("check_for_updates", [](Application&) { return s_check.task(); }),
        } };
    };

    TEST_F(TaskRows, AnswerOnceWhenTheirWorkEndsOffTheCallingThread)
    {
        Gate gate;
        // Set before dispatch, because the handler may start at once and must find the gate.
        s_gate = &gate;
        Answers answers;
        platform::CommandCall call {
            .command = "code_pick_dir",
            .arguments = Json::object(),
            .window_label = "main",
            .respond = answers.respond(),
        };
        // Dispatch returns while the handler still waits.
        ASSERT_TRUE(m_table.dispatch(m_application, call));
        // Zero here shows that dispatch did not wait for the handler, which is still held at the
        // gate.
        EXPECT_EQ(answers.count(), 0u);
        gate.open();
        auto const answer = answers.first();
        // Cleared once answered, so that no later handler passes a gate that no longer exists.
        s_gate = nullptr;
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(said(*answer), R"("/home/me/project")");
        // The handler sets this before passing the gate, so reading it after the answer sees its
        // value.
        EXPECT_FALSE(s_ran_on_main);
        // A late second answer would show up here.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(answers.count(), 1u);
    }

    TEST_F(TaskRows, ReadArgumentsInTheTaskAndPassFailuresThrough)
    {
        Answers both, none, bad, refused, broken;
        // Each call has its own collector, so a second answer would show in that collector's
        // count.
        EXPECT_EQ(said(call("agent_prepare", R"({"tarvo":5,"user":9})", both)), R"({"tarvo":5,"user":9})");
        EXPECT_EQ(said(call("agent_prepare", R"({"user":null})", none)), R"({"tarvo":null,"user":null})");
        // The arguments are read inside the task, yet a bad one still answers as a refusal, the
        // same as on a main-thread row.
        EXPECT_EQ(said(call("agent_prepare", R"({"tarvo":5,"user":1.5})", bad)),
            "error: The argument user of agent_prepare must be a whole number.");
        EXPECT_EQ(said(call("agent_prepare", R"({"tarvo":-1})", refused)), "error: Sign-in was cancelled.");
        // A job that throws ends as a failure whose description is the answer.
        EXPECT_EQ(said(call("throws", "{}", broken)), "error: The task failed: the picker went away");
        // Failures also answer exactly once, whether from an argument error or from a thrown
        // exception.
        EXPECT_EQ(bad.count(), 1u);
        EXPECT_EQ(broken.count(), 1u);
    }

    TEST_F(TaskRows, AHandlersOwnTaskIsAwaitedToItsEnd)
    {
        // Reset to a fresh promise, so a check finished in an earlier run of this test cannot
        // answer this one.
        s_check = {};
        Answers answers;
        platform::CommandCall call {
            .command = "check_for_updates",
            .arguments = Json::object(),
            .respond = answers.respond(),
        };
        ASSERT_TRUE(m_table.dispatch(m_application, call));
        // The answer waits for the check, not for the job that started it.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(answers.count(), 0u);
        // Finishing the promise is what lets the answer go out; a void result answers null.
        s_check.finish({});
        auto const answer = answers.first();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(said(*answer), "null");
        EXPECT_EQ(answers.count(), 1u);
    }

    TEST_F(TaskRows, ManyCallsInFlightEachGetTheirOwnAnswer)
    {
        // 24 calls are in flight at once, each with a different tarvo, so an answer given to the
        // wrong call would show the wrong number.
        constexpr int CALLS = 24;
        std::vector<Answers> answers(CALLS);
        for (int i = 0; i < CALLS; ++i) {
            platform::CommandCall call {
                .command = "agent_prepare",
                .arguments = Json { { "tarvo", i } },
                .respond = answers[i].respond(),
            };
            ASSERT_TRUE(m_table.dispatch(m_application, call));
        }
        for (int i = 0; i < CALLS; ++i) {
            auto const answer = answers[i].first();
            ASSERT_TRUE(answer.has_value()) << i;
            // fmt's doubled braces stand for literal braces, so for i = 3 the expected text is
            // {"tarvo":3,"user":null}.
            EXPECT_EQ(said(*answer), fmt::format(R"({{"tarvo":{},"user":null}})", i));
        }
        for (auto const& a : answers)
            EXPECT_EQ(a.count(), 1u);
    }

}
}
