/*
 * Tests the bridge that carries command calls from a page to the shell, using real windows on the
 * shared test host. Each test installs a dispatcher that records every call it receives and
 * answers by command name: echo returns the window label and the arguments, fail answers with an
 * error text, later answers from a detached thread, drop never answers, and any other name is left
 * unhandled. Pages call the bridge through invoke or fetch_bridge. The tests check both the answer
 * the page sees and whether the call reached the dispatcher at all, which shows that refusals by
 * grant, origin or body shape happen before dispatch. TearDown removes the dispatcher and closes
 * the "main" and "plain" windows.
 */
#include "platform/shell_host.h"

#include "config/permissions.h"
#include "platform/test_assets.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace tarvo::testing {
namespace {

    using platform::Json;

    // One call as the dispatcher saw it, copied so tests can inspect it after the answer has been
    // sent.
    struct SeenCall {
        std::string command;
        Json arguments;
        std::string window_label;
        std::string page_url;
    };

    class BridgeTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Returning false marks a command this dispatcher does not handle. The shell then
            // refuses it with "There is no command called …", as the AnswersAndRefusals table
            // expects.
            host().dispatcher = [this](platform::Application&, platform::CommandCall& call) {
                m_calls.push_back({ call.command, call.arguments, call.window_label, call.page_url });
                if (call.command == "echo") {
                    // An AnswerJson resolves the page's call with that value. A plain std::string
                    // answer rejects it with that text, as the "fail" case shows.
                    call.respond(
                        platform::AnswerJson { { "label", call.window_label }, { "arguments", call.arguments } });
                } else if (call.command == "fail") {
                    call.respond(std::string("the command failed on purpose"));
                } else if (call.command == "later") {
                    // Answered from another thread.
                    std::thread([respond = call.respond] { respond(platform::AnswerJson("from a worker")); }).detach();
                } else if (call.command == "drop") {
                    // Never answered: the shell answers when the call is let go.
                } else {
                    return false;
                }
                return true;
            };
        }
        void TearDown() override
        {
            // The dispatcher is cleared first, so its lambda, which captures this fixture, is not
            // called for anything that arrives once the test is over.
            host().dispatcher = nullptr;
            destroy_windows({ "main", "plain" });
        }

        // Opens a window and waits, through wait_for_page, for a page starting with
        // expected_prefix. If creation fails it records a failure and returns null, which callers
        // check with ASSERT_TRUE.
        std::shared_ptr<platform::Window> open(std::string label, std::string url, std::string const& expected_prefix)
        {
            platform::WindowSettings settings;
            settings.label = std::move(label);
            settings.url = std::move(url);
            auto window = host().application->create_window(std::move(settings));
            EXPECT_TRUE(window.is_ok());
            if (window.is_error())
                return nullptr;
            EXPECT_TRUE(wait_for_page(*window.value(), expected_prefix));
            return window.value();
        }

        void grant_remote_pages()
        {
            // Grants TEST_PERMISSION to pages under host().http_origin, and only in windows
            // labelled main. built_in_pages is false, so this grant does not cover the built-in
            // pages.
            auto added = host().application->add_grant(config::CommandGrant {
                .identifier = "test-remote",
                .description = "",
                .windows = { "main" },
                .built_in_pages = false,
                .remote_urls = { host().http_origin + "/*" },
                .permissions = { TEST_PERMISSION },
            });
            ASSERT_TRUE(added.is_ok()) << added.error().message;
        }

        // Filled by the dispatcher in call order. Table-driven tests clear it before each case.
        std::vector<SeenCall> m_calls;
    };

    TEST_F(BridgeTest, BuiltInPageCallReachesTheDispatcher)
    {
        auto window = open("main", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        auto answer = invoke(*window, "echo", R"({"text": "hello", "count": 2})");
        ASSERT_TRUE(answer.resolved) << answer.value.dump();
        Json const arguments = { { "text", "hello" }, { "count", 2 } };
        EXPECT_EQ(answer.value, (Json { { "label", "main" }, { "arguments", arguments } }));
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].window_label, "main");
        EXPECT_EQ(m_calls[0].page_url, "tarvo://localhost/index.html");
        EXPECT_EQ(m_calls[0].arguments, arguments);
    }

    TEST_F(BridgeTest, AnswersAndRefusals)
    {
        auto window = open("main", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        struct Case {
            char const* command;
            bool resolves;
            Json value;
            bool reaches_dispatcher;
        };
        // "ungranted" is the only case stopped before the dispatcher. "unhandled" reaches it and
        // is refused because the dispatcher returns false, so it still counts one call. "drop"
        // shows that a call left unanswered is rejected with "<command> ended without an answer."
        for (auto const& [command, resolves, value, reaches_dispatcher] : std::vector<Case> {
                 { "later", true, "from a worker", true },
                 { "fail", false, "the command failed on purpose", true },
                 { "drop", false, "drop ended without an answer.", true },
                 { "unhandled", false, "There is no command called unhandled.", true },
                 { "ungranted", false, "This page may not call ungranted.", false },
             }) {
            m_calls.clear();
            auto answer = invoke(*window, command, "{}");
            EXPECT_EQ(answer.resolved, resolves) << command;
            EXPECT_EQ(answer.value, value) << command;
            EXPECT_EQ(m_calls.size(), reaches_dispatcher ? 1u : 0u) << command;
        }
    }

    TEST_F(BridgeTest, BodiesThatAreNotAJsonObjectAreRefused)
    {
        auto window = open("main", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        struct Case {
            char const* body;
            char const* rejection;
        };
        // "{not json" and the empty body fail to parse. "[1, 2]" and a bare string parse but are
        // not objects, so they get a different message. The final check shows that none of them
        // reaches the dispatcher.
        for (auto const& [body, rejection] : std::vector<Case> {
                 { "{not json", "The arguments of echo are not valid JSON." },
                 { "", "The arguments of echo are not valid JSON." },
                 { "[1, 2]", "The arguments of echo must be a JSON object." },
                 { "\"text\"", "The arguments of echo must be a JSON object." },
             }) {
            auto answer = fetch_bridge(*window, "echo", body);
            EXPECT_FALSE(answer.resolved) << body;
            EXPECT_EQ(answer.value, rejection) << body;
        }
        EXPECT_TRUE(m_calls.empty());
    }

    TEST_F(BridgeTest, RemotePageOfAGrantedOriginPasses)
    {
        grant_remote_pages();
        std::string const page = host().http_origin + "/page.html";
        auto window = open("main", page, page);
        ASSERT_TRUE(window);
        auto answer = invoke(*window, "echo", R"({"from": "remote"})");
        ASSERT_TRUE(answer.resolved) << answer.value.dump();
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].page_url, page);
    }

    TEST_F(BridgeTest, HomeOnItsSchemesDefaultPortOrAnExplicitOnePasses)
    {
        // The page pattern of each home, as set-up writes it: the origin in the
        // URL Standard's form, without a default port.
        struct Case {
            char const* page;
            char const* pattern;
        };
        // Covers both schemes, each with and without an explicit port. Each page must be accepted
        // under its own pattern.
        for (auto const& [page, pattern] : std::vector<Case> {
                 { "https://service.example/app/", "https://service.example/*" },
                 { "http://127.0.0.1/", "http://127.0.0.1/*" },
                 { "https://service.example:8443/", "https://service.example:8443/*" },
                 { "http://127.0.0.1:8000/chat", "http://127.0.0.1:8000/*" },
             }) {
            // The identifier includes the pattern, so each case's grant has a name of its own.
            auto added = host().application->add_grant(config::CommandGrant {
                .identifier = std::string("home ") + pattern,
                .description = "",
                .windows = { "main" },
                .built_in_pages = false,
                .remote_urls = { pattern },
                .permissions = { TEST_PERMISSION },
            });
            ASSERT_TRUE(added.is_ok()) << added.error().message;
            // Opens a built-in page first, then show_page_at puts the page at the home URL in that
            // same window. The call is therefore made from the home URL.
            auto window = open("main", "index.html", "tarvo://localhost/");
            ASSERT_TRUE(window);
            ASSERT_TRUE(show_page_at(*window, page, "<!doctype html><title>home</title><p>web app</p>")) << page;
            m_calls.clear();
            auto answer = invoke(*window, "echo", R"({"from": "home"})");
            EXPECT_TRUE(answer.resolved) << page << ": " << answer.value.dump();
            ASSERT_EQ(m_calls.size(), 1u) << page;
            EXPECT_EQ(m_calls[0].page_url, page);
            // The window is destroyed and the loop pumped until it is gone, so the next case can
            // open "main" again.
            destroy_windows({ "main" });
            ASSERT_TRUE(pump_until([] { return host().application->window("main") == nullptr; }));
        }
    }

    TEST_F(BridgeTest, OversizedAndDeeplyNestedBodiesAreRefusedBeforeTheyAreRead)
    {
        auto window = open("main", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        constexpr std::size_t MIB = 1024 * 1024;
        // text_body(size) builds an object of exactly size bytes. The frame {"text":""} is 11
        // bytes, so text_body(1048576) holds 1048565 'a' characters.
        auto text_body = [](std::size_t size) {
            std::string const frame = R"({"text":""})";
            return R"({"text":")" + std::string(size - frame.size(), 'a') + R"("})";
        };
        // nested(levels) puts levels - 1 arrays inside the outer object, so the body nests exactly
        // levels deep: nested(3) is {"a":[[]]}.
        auto nested = [](std::size_t levels) {
            return R"({"a":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
        };
        struct Case {
            std::string label;
            std::string body;
            std::optional<std::string> rejection;
        };
        // Both limits are inclusive: exactly 1 MiB and exactly 128 levels pass and reach echo,
        // while one byte or one level more is refused. The 100 000-level body is a bare array, yet
        // it gets the depth message, so depth is checked before the "must be an object" check.
        for (auto const& [label, body, rejection] : std::vector<Case> {
                 { "exactly 1 MiB", text_body(MIB), std::nullopt },
                 { "one byte more", text_body(MIB + 1), "The arguments of echo are larger than 1 MiB." },
                 { "4 MiB", text_body(4 * MIB), "The arguments of echo are larger than 1 MiB." },
                 { "128 levels", nested(128), std::nullopt },
                 { "129 levels", nested(129), "The arguments of echo nest deeper than 128 levels." },
                 { "100 000 levels", std::string(100000, '[') + std::string(100000, ']'),
                     "The arguments of echo nest deeper than 128 levels." },
             }) {
            m_calls.clear();
            auto answer = fetch_bridge(*window, "echo", body);
            if (rejection) {
                EXPECT_FALSE(answer.resolved) << label;
                EXPECT_EQ(answer.value, *rejection) << label;
                EXPECT_TRUE(m_calls.empty()) << label;
            } else {
                EXPECT_TRUE(answer.resolved) << label;
                ASSERT_EQ(m_calls.size(), 1u) << label;
                // A body that passes must reach the dispatcher as the same JSON value the test
                // built.
                EXPECT_EQ(m_calls[0].arguments, Json::parse(body)) << label;
            }
        }
    }

    TEST_F(BridgeTest, RemotePageOfAnotherOriginIsRefusedBeforeTheDispatcher)
    {
        grant_remote_pages();
        // other_http_origin is not covered by the grant, so the call is refused without reaching
        // the dispatcher.
        std::string const page = host().other_http_origin + "/page.html";
        auto window = open("main", page, page);
        ASSERT_TRUE(window);
        auto answer = invoke(*window, "echo", "{}");
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "This page may not call echo.");
        EXPECT_TRUE(m_calls.empty());
    }

    TEST_F(BridgeTest, FrameOfAnotherOriginDoesNotPassAsItsGrantedPage)
    {
        grant_remote_pages();
        // The top page is from the granted origin and frames a page from the other origin. That
        // frame's own bridge call must be refused with 403.
        std::string const page = fmt::format("{}/framed.html?other={}", host().http_origin, host().other_http_origin);
        auto window = open("main", page, page);
        ASSERT_TRUE(window);
        // The frame calls the bridge itself and reports to the top page.
        Json result;
        // Polls the page until the frame has reported its result. Null or an evaluation error
        // means the result is not there yet.
        ASSERT_TRUE(pump_until([&] {
            auto value = evaluate(*window, "window.frameResult === undefined ? null : window.frameResult");
            if (value.is_error() || value.value().is_null())
                return false;
            result = value.release_value();
            return true;
        }));
        EXPECT_EQ(result["status"], 403) << result.dump();
        EXPECT_NE(result["text"].get<std::string>().find("is not the window's page"), std::string::npos)
            << result.dump();
        EXPECT_TRUE(m_calls.empty());
    }

    TEST_F(BridgeTest, WindowWithoutAGrantHasNoShellObjectAndNoAccess)
    {
        // No grant in this file names the "plain" window, so its page gets no __TARVO_SHELL__ and
        // a direct fetch is refused.
        auto window = open("plain", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        EXPECT_EQ(evaluate(*window, "typeof window.__TARVO_SHELL__").value(), "undefined");
        auto answer = fetch_bridge(*window, "echo", "{}");
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "This page may not call echo.");
        EXPECT_TRUE(m_calls.empty());
    }

    TEST_F(BridgeTest, ShellObjectIsFrozenAndFixed)
    {
        auto window = open("main", "index.html", "tarvo://localhost/");
        ASSERT_TRUE(window);
        EXPECT_EQ(evaluate(*window, "Object.isFrozen(window.__TARVO_SHELL__)").value(), true);
        // Assigning null to the property has no effect, so invoke is still a function afterwards.
        EXPECT_EQ(evaluate(*window, "window.__TARVO_SHELL__ = null; typeof window.__TARVO_SHELL__.invoke").value(),
            "function");
    }

}
}
