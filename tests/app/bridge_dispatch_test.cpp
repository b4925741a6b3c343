/*
 * Runs command table dispatch through the test host's window bridge. A page loaded in a real main
 * window invokes commands and gets back what the table resolves or rejects. For each test, the
 * fixture points the host's dispatcher at a small table of three rows. Afterwards it clears the
 * dispatcher and destroys the main window, so later tests start without either. The cases cover
 * argument reading, a handler's refusal text, a task row run off the main thread, and a name
 * outside the table.
 */
#include "app/commands/command_table.h"
#include "platform/shell_host.h"

#include <gtest/gtest.h>

namespace tarvo::app {
namespace {

    using platform::Application;
    using platform::Json;

    // Rows named after the commands that the test host's pages may call.
    CommandTable const& table()
    {
        // Built on the first call and then shared by every test; the handlers keep no state
        // between calls.
        static CommandTable const rows({
            on_main_thread(
                "echo",
                [](Application&, std::int64_t count, std::optional<std::string> text) -> Result<Json, std::string> {
                    // An absent text becomes a JSON null, so the answer always has both keys.
                    return Json { { "count", count }, { "text", text ? Json(*text) : Json(nullptr) } };
                },
                integer("count"), optional(text("text"))),
            on_main_thread(
                "fail", [](Application&) -> Result<void, std::string> { return std::string("Unknown mode."); }),
            as_task("later",
                [](Application& application) -> Result<std::optional<std::string>, std::string> {
                    // A task row that ran on the main thread answers with an error, so the "from
                    // the pool" case also checks where it ran.
                    if (application.on_main_thread())
                        return std::string("ran on the main thread");
                    return std::optional<std::string>("from the pool");
                }),
        });
        return rows;
    }

    class BridgeDispatch : public ::testing::Test {
    protected:
        void SetUp() override
        {
            testing::host().dispatcher = [](Application& application, platform::CommandCall& call) {
                // Each page call goes to the table; a name outside the table makes dispatch
                // decline, and the host then answers on its own.
                return table().dispatch(application, call);
            };
        }
        void TearDown() override
        {
            testing::host().dispatcher = nullptr;
            // The window's label is removed so the next test can create a main window again.
            testing::destroy_windows({ "main" });
        }
    };

    TEST_F(BridgeDispatch, PagesGetTheTablesAnswersAndRefusals)
    {
        platform::WindowSettings settings;
        settings.label = "main";
        settings.url = "index.html";
        auto window = testing::host().application->create_window(std::move(settings));
        ASSERT_TRUE(window.is_ok()) << window.error().message;
        // Waits until the page is at the app's own address, so every invoke below goes to a loaded
        // page.
        ASSERT_TRUE(testing::wait_for_page(*window.value(), "tarvo://localhost/"));

        struct Case {
            char const* command;
            char const* arguments;
            bool resolves;
            Json value;
        };
        // Each case gives whether the page's call resolves and the value it resolves or rejects
        // with. The first case shows that an extra key such as other is dropped. The last case
        // shows a name the table lacks being rejected with a text that names it.
        for (auto const& [command, arguments, resolves, value] : std::vector<Case> {
                 { "echo", R"({"count": 2, "text": "hi", "other": true})", true,
                     Json { { "count", 2 }, { "text", "hi" } } },
                 { "echo", R"({"count": 3})", true, Json { { "count", 3 }, { "text", nullptr } } },
                 { "echo", R"({"count": 1.5})", false, "The argument count of echo must be a whole number." },
                 { "echo", R"({"count": 9223372036854775808})", false,
                     "The argument count of echo must be a whole number from -9223372036854775808 to "
                     "9223372036854775807." },
                 { "echo", "{}", false, "The argument count of echo is missing." },
                 { "fail", "{}", false, "Unknown mode." },
                 { "later", "{}", true, "from the pool" },
                 { "unhandled", "{}", false, "There is no command called unhandled." },
             }) {
            // Calls run one after another on the same loaded page, so each answer belongs to its
            // own case.
            auto const answer = testing::invoke(*window.value(), command, arguments);
            EXPECT_EQ(answer.resolved, resolves) << command << " " << arguments;
            EXPECT_EQ(answer.value, value) << command << " " << arguments;
        }
    }

}
}
