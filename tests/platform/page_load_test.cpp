// A window's page as it loads and as its web process runs it, in real web
// views on pages of the loopback server.

#include "platform/shell_host.h"
#include "support/free_port.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    using namespace std::chrono_literals;

    constexpr char FILE_REDIRECT[] = "/redirect-to?to=file%3A%2F%2F%2Fetc%2Fpasswd";

    class PageLoadTest : public ::testing::Test {
    protected:
        void TearDown() override { destroy_windows({ "main" }); }

        std::shared_ptr<platform::Window> open(std::string const& path)
        {
            platform::WindowSettings settings;
            settings.label = "main";
            settings.url = host().http_origin + path;
            settings.title = "test";
            settings.on_navigation = [](platform::Navigation const& navigation) {
                return navigation.url.find("forbidden") == std::string::npos;
            };
            auto window = host().application->create_window(std::move(settings));
            if (window.is_error() || !wait_for_page(*window.value(), host().http_origin + path))
                return nullptr;
            return window.value();
        }

        static bool ask(platform::Window& window)
        {
            std::optional<bool> verdict;
            window.ask_web_process([&](bool answers) { verdict = answers; });
            EXPECT_TRUE(pump_until([&] { return verdict.has_value(); }, platform::WEB_PROCESS_VERDICT + 1s));
            return verdict.value_or(true);
        }
    };

    TEST_F(PageLoadTest, TheLatestNavigationArrivesWhenItCommitsOrEnds)
    {
        auto window = open("/page.html");
        ASSERT_TRUE(window);
        auto const loaded = window->page_state();
        EXPECT_TRUE(loaded.arrived);
        EXPECT_GE(loaded.navigations, 1u);

        // Until the slow site answers, the window shows the page before it.
        ASSERT_TRUE(window->navigate(host().http_origin + "/slow.html").is_ok());
        auto const waiting = window->page_state();
        EXPECT_FALSE(waiting.arrived);
        EXPECT_GT(waiting.navigations, loaded.navigations);
        pump_for(500ms);
        EXPECT_FALSE(window->page_state().arrived);
        EXPECT_EQ(evaluate(*window, "document.title").value(), "remote");
        ASSERT_TRUE(pump_until([&] { return window->page_state().arrived; }));
        EXPECT_EQ(evaluate(*window, "document.title").value(), "slow");

        // A navigation that the hook refuses never starts, and one that fails
        // ends with the engine's error page.
        for (auto const& address :
            { host().http_origin + "/forbidden.html", fmt::format("http://127.0.0.1:{}/", closed_port()) }) {
            auto const before = window->page_state().navigations;
            ASSERT_TRUE(window->navigate(address).is_ok());
            EXPECT_TRUE(pump_until([&] { return window->page_state().arrived; }, 10s)) << address;
            EXPECT_GT(window->page_state().navigations, before) << address;
        }

        // Stopping leaves the window on the page it shows.
        ASSERT_TRUE(window->navigate(host().http_origin + "/page.html").is_ok());
        ASSERT_TRUE(wait_for_page(*window, host().http_origin + "/page.html"));
        ASSERT_TRUE(window->navigate(host().http_origin + "/slow.html").is_ok());
        pump_for(300ms);
        ASSERT_TRUE(window->stop_loading().is_ok());
        EXPECT_TRUE(pump_until([&] { return window->page_state().arrived; }, 10s));
        pump_for(2s);
        EXPECT_EQ(evaluate(*window, "document.title").value(), "remote");
    }

    TEST_F(PageLoadTest, AnEndlessScriptIsFoundOutAndItsProcessEnded)
    {
        auto window = open("/page.html");
        ASSERT_TRUE(window);
        EXPECT_TRUE(ask(*window)) << "a page at rest answers";

        ASSERT_TRUE(evaluate(*window, "setTimeout(() => { while (true); }, 0); true").is_ok());
        EXPECT_FALSE(ask(*window));
        EXPECT_TRUE(window->page_state().unresponsive);

        ASSERT_TRUE(window->end_web_process().is_ok());
        auto const ended = window->page_state();
        EXPECT_TRUE(ended.ended);
        EXPECT_FALSE(ended.unresponsive);
        auto const script = evaluate(*window, "document.title");
        ASSERT_TRUE(script.is_error());
        EXPECT_EQ(script.error().message, "The page's web process has ended.");

        // The next navigation starts a fresh process.
        ASSERT_TRUE(window->navigate(host().http_origin + "/page.html?again").is_ok());
        ASSERT_TRUE(wait_for_page(*window, host().http_origin + "/page.html?again"));
        EXPECT_FALSE(window->page_state().ended);
    }

    TEST_F(PageLoadTest, APageWhoseProcessTheEngineEndsIsShownAgainOncePerAct)
    {
        std::string const page = host().http_origin + "/page.html";
        auto window = open("/page.html");
        ASSERT_TRUE(window);
        // The engine ends the process of a page that a redirect takes to a
        // local file; a script of the program counts as the person's act.
        for (int round = 0; round < 2; ++round) {
            auto const before = window->page_state().navigations;
            ASSERT_TRUE(evaluate(*window, fmt::format("location.href = '{}'; true", FILE_REDIRECT)).is_ok());
            ASSERT_TRUE(pump_until([&] {
                auto const state = window->page_state();
                return state.navigations >= before + 2 && state.arrived;
            })) << round;
            EXPECT_FALSE(window->page_state().ended) << round;
            EXPECT_TRUE(wait_for_page(*window, page)) << round;
            EXPECT_EQ(evaluate(*window, "document.title").value(), "remote") << round;
        }

        // A page that goes there by itself each time it loads is shown again
        // once, and then left ended.
        ASSERT_TRUE(window->navigate(host().http_origin + "/leaves-for-a-file.html").is_ok());
        EXPECT_TRUE(pump_until([&] { return window->page_state().ended; }));
        pump_for(1s);
        EXPECT_TRUE(window->page_state().ended);
        EXPECT_TRUE(window->page_state().arrived);
    }

}
}
