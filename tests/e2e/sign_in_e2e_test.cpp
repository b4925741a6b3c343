// The real program under Xvfb signs in through its sign-in window against the
// stand-in service: the web app's page calls agent_prepare, the stand-in's
// sign-in pages end with the redirect to tarvoai://auth at once, after a
// click or never, and the person may close the window.

#include "config/app_identifier.h"
#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;
    using Finish = service::SignInPage::Finish;

    // The title by which every check here finds the sign-in window, whether to see it shown, click
    // it, close it or confirm it is gone; it must match the program's window title exactly.
    constexpr char SIGN_IN_TITLE[] = "Sign in — Tarvo AI";
    constexpr char TOKEN[] = "dt-e2e-sign-in";
    constexpr int PAGE_TIMEOUT_MS = 60'000;

    // The account behind c-e2e: its session 77 is what a successful agent_prepare answer carries,
    // and its user_id is the person the last test asks for.
    service::Device const PERSON { .session = 77, .user_id = 5, .email = "ana@stand-in.example" };
    // Another account, whose sign-in code a page may hold.
    constexpr char OTHER_TOKEN[] = "dt-e2e-other";
    // The second account, reached through the codes c-frame or c-other; a sign-in that ends with
    // it must not leave OTHER_TOKEN in use beyond its hello.
    service::Device const OTHER { .session = 88, .user_id = 9, .email = "ben@stand-in.example" };
    constexpr char HELLO_PATH[] = "/api/device/hello/";
    // The path where a sign-in code is traded for a token; counting requests to it shows which
    // codes the program handed over.
    constexpr char EXCHANGE_PATH[] = "/api/mobile/auth/token/";

    class SignIn : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // The pages, the web app and the device protocol are all registered before the service
            // starts, so the program finds every route it needs from its first request.
            service::register_sign_in_pages(m_service, m_pages);
            service::register_web_app(m_service);
            service::register_device_protocol(m_service);
            m_service.devices().add_sign_in_code("c-e2e", TOKEN, PERSON);
            // The port is kept because the auth URL is built from it on localhost, while the AI
            // URL uses the service's base_url.
            m_port = m_service.start(testing::free_port());
            m_session.set("TARVO_AI_URL", m_service.base_url());
            m_session.set("TARVO_AUTH_URL", fmt::format("http://localhost:{}/", m_port));
        }

        void start(service::SignInPage page)
        {
            // The page kind is set before the program starts; the last test swaps it mid-test with
            // m_pages.set to change what a later sign-in pass loads.
            m_pages.set(std::move(page));
            m_program = m_session.start(TARVO_PROGRAM);
            // Waiting for the web app page's "globals" report means the page has loaded, so
            // actions queued afterwards have a page to run in; on timeout the program's stderr is
            // printed.
            ASSERT_TRUE(m_service.wait_for_page_report("globals", PAGE_TIMEOUT_MS)) << m_session.stderr_text();
        }

        std::filesystem::path token_file() const
        {
            // The device token lives under the session's data folder in the app identifier's
            // folder; tests read it after a sign-in or check that it does not exist after one that
            // failed.
            return m_session.data_folder() / config::APP_IDENTIFIER / "device-token";
        }

        // The page's report of its agent_prepare call, once it comes.
        std::optional<Json> prepared(int timeout_ms = PAGE_TIMEOUT_MS)
        {
            // Every poll rescans all page reports and keeps the result of the last agent_prepare
            // invoke it finds; with no such report before the timeout the result stays empty,
            // which prepared(0) uses to check that no answer has come yet.
            std::optional<Json> found;
            eventually(
                [&] {
                    for (auto const& report : m_service.page_reports()) {
                        auto const parsed = Json::parse(report);
                        if (parsed["what"] == "invoke" && parsed["value"]["command"] == "agent_prepare")
                            found = parsed["value"]["result"];
                    }
                    return found.has_value();
                },
                timeout_ms);
            return found;
        }

        // The sign-in pages' own reports: what each page saw of the bridge.
        std::vector<Json> sign_in_page_reports() const
        {
            // Only "sign-in-start" reports are kept; the tests expect each one's "shell" to be the
            // string "undefined", meaning the sign-in page saw no bridge.
            std::vector<Json> found;
            for (auto const& report : m_service.page_reports()) {
                auto const parsed = Json::parse(report);
                if (parsed["what"] == "sign-in-start")
                    found.push_back(parsed["value"]);
            }
            return found;
        }

        // The sign-in pages' frames that have reported, by their kind.
        std::set<std::string> frame_reports() const
        {
            // A set, so frames of the same kind reporting more than once count once; the frames
            // test compares it with exactly {"data", "same-origin"}.
            std::set<std::string> kinds;
            for (auto const& report : m_service.page_reports()) {
                auto const parsed = Json::parse(report);
                if (parsed["what"] == "sign-in-frame")
                    kinds.insert(parsed["value"]["kind"].get<std::string>());
            }
            return kinds;
        }

        // The requests that carried `token`.
        std::vector<std::string> paths_with(std::string const& token) const
        {
            std::vector<std::string> paths;
            for (auto const& request : m_service.requests()) {
                // The header must equal "Bearer " plus the token exactly; the paths come back in
                // the order the service recorded them.
                if (request.header("Authorization") == "Bearer " + token)
                    paths.push_back(request.path);
            }
            return paths;
        }

        void screenshot(std::string const& name) const { e2e::screenshot(m_session, name); }

        service::SignInPages m_pages;
        Session m_session;
        service::StandInService m_service;
        // Built from m_session.display(), so m_session must stay declared above it; members are
        // built in declaration order and destroyed in reverse, so m_program goes first.
        XDisplay m_x { m_session.display() };
        std::unique_ptr<Program> m_program;
        int m_port { 0 };
    };

    TEST_F(SignIn, AnInstantRedirectSignsInWithoutShowingTheWindow)
    {
        // AtOnce with the person's code: the redirect comes straight away, so the window should
        // never become visible.
        start({ .finish = Finish::AtOnce, .query = "code=c-e2e" });
        m_service.queue_page_action("invoke:agent_prepare");
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        EXPECT_EQ(*result, Json({ { "answer", { { "mode", "auto" }, { "session", 77 }, { "platform", "linux" } } } }))
            << m_session.stderr_text();

        EXPECT_EQ(testing::read_file(token_file()), TOKEN);
        struct stat status { };
        ASSERT_EQ(::stat(token_file().c_str(), &status), 0);
        // The mask keeps only the permission bits; 0600 means the owner may read and write and
        // nobody else has any access.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_FALSE(m_x.visible_window(SIGN_IN_TITLE));
        // Not shown is not enough: the loop waits until no window with the title exists at all.
        EXPECT_TRUE(eventually([&] { return m_x.windows_titled(SIGN_IN_TITLE).empty(); }, PAGE_TIMEOUT_MS))
            << "the sign-in window is destroyed";

        // A timeout of 0 is enough here because the answer has already come, and the exchange must
        // have been recorded before it.
        auto const exchange = m_service.wait_for(
            [](service::RecordedRequest const& request) { return request.path == "/api/mobile/auth/token/"; }, 0);
        ASSERT_TRUE(exchange);
        auto const body = Json::parse(exchange->body);
        EXPECT_EQ(body["code"], "c-e2e");
        EXPECT_TRUE(body["device_name"].get<std::string>().starts_with("Tarvo AI for Linux")) << body;
    }

    TEST_F(SignIn, APageWhoseScriptGoesToTheRedirectSignsIn)
    {
        // The extra state parameter sits beside the code; exactly one sign-in page reports, and it
        // too saw no bridge.
        start({ .finish = Finish::ByScript, .query = "state=s&code=c-e2e" });
        m_service.queue_page_action("invoke:agent_prepare");
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        EXPECT_EQ((*result)["answer"]["session"], 77) << *result;
        EXPECT_EQ(testing::read_file(token_file()), TOKEN);
        auto const pages = sign_in_page_reports();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0]["shell"], "undefined");
    }

    TEST_F(SignIn, APageThatWaitsForAClickShowsTheWindowWithoutTheBridge)
    {
        start({ .finish = Finish::AfterClick, .query = "code=c-e2e" });
        // The moment is taken before the action is queued, so the 1.5-second check below measures
        // from the request to the window being shown.
        auto const asked = std::chrono::steady_clock::now();
        m_service.queue_page_action("invoke:agent_prepare");
        auto const shown = m_x.wait_for_visible(SIGN_IN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(shown) << m_session.stderr_text();
        // Shown only once the sign-in has waited a second and a half.
        EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
        ASSERT_TRUE(eventually([&] { return !sign_in_page_reports().empty(); }, PAGE_TIMEOUT_MS));
        for (auto const& page : sign_in_page_reports())
            EXPECT_EQ(page["shell"], "undefined") << page;
        // A freshly shown view paints a moment later.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        screenshot("sign-in-window");
        // There must still be no answer before the click: the AfterClick page holds the redirect
        // back.
        EXPECT_FALSE(prepared(0)) << "the sign-in waits for the person";

        // Window-relative point (260, 340); this click is what lets the AfterClick page go on to
        // the redirect, and the frames test clicks the same point.
        m_x.click(*shown, 260, 340);
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        EXPECT_EQ((*result)["answer"]["session"], 77) << *result;
        // The window is first hidden and then destroyed; both waits must pass.
        EXPECT_TRUE(m_x.wait_until_hidden(SIGN_IN_TITLE, PAGE_TIMEOUT_MS));
        EXPECT_TRUE(eventually([&] { return m_x.windows_titled(SIGN_IN_TITLE).empty(); }, PAGE_TIMEOUT_MS));
        EXPECT_EQ(testing::read_file(token_file()), TOKEN);
    }

    TEST_F(SignIn, TheWindowHasNoMenuBarAndCtrlQQuitsFromIt)
    {
        start({ .finish = Finish::AfterClick, .query = "code=c-e2e" });
        m_service.queue_page_action("invoke:agent_prepare");
        auto const shown = m_x.wait_for_visible(SIGN_IN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(shown) << m_session.stderr_text();
        // Run before Ctrl+Q, so the quit still comes from a window whose menu check has passed.
        EXPECT_TRUE(f10_opens_no_menu(m_x, m_service, *shown)) << m_session.stderr_text();
        m_x.press_keys(*shown, { "Control_L+q" });
        EXPECT_EQ(m_program->wait_for_exit(20000), 0) << m_session.stderr_text();
        // The quit came before any redirect, so no token may be saved.
        EXPECT_FALSE(std::filesystem::exists(token_file()));
    }

    TEST_F(SignIn, ClosingTheWindowAnswersThatItClosed)
    {
        // The start page sends the window to another origin, which it refuses
        // without loading, and then waits with the person.
        service::StandInService elsewhere;
        // A second service with only the web app registered; its request log shows whether the
        // window ever loaded the other origin.
        service::register_web_app(elsewhere);
        elsewhere.start();
        start({ .finish = Finish::OtherOrigin, .other_origin = elsewhere.base_url() + "signin" });
        m_service.queue_page_action("invoke:agent_prepare");
        auto const shown = m_x.wait_for_visible(SIGN_IN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(shown) << m_session.stderr_text();

        m_x.request_close(*shown);
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        // Closing by the window manager's request must give exactly this error object, with no
        // answer field.
        EXPECT_EQ(*result, Json({ { "error", "The sign-in window closed." } }));
        EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin was never asked";
        EXPECT_FALSE(std::filesystem::exists(token_file()));
    }

    TEST_F(SignIn, OnlyTheWindowsOwnPageHandsOverACodeNeverAFrameInIt)
    {
        // A data: frame and a frame of the service's own origin go to the
        // redirect with another account's code; the page's own redirect
        // comes after the person's click.
        m_service.devices().add_sign_in_code("c-frame", OTHER_TOKEN, OTHER);
        // The page itself gets the person's code while its frames get c-frame, which belongs to
        // OTHER.
        start({ .finish = Finish::AfterClick, .query = "code=c-e2e", .frames_query = "code=c-frame" });
        m_service.queue_page_action("invoke:agent_prepare");
        auto const shown = m_x.wait_for_visible(SIGN_IN_TITLE, PAGE_TIMEOUT_MS);
        ASSERT_TRUE(shown) << m_session.stderr_text();
        ASSERT_TRUE(eventually(
            [&] {
                return frame_reports() == std::set<std::string> { "data", "same-origin" };
            },
            PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        // The frames went to the redirect as soon as they had reported.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The frames have had a second to reach the redirect, yet no code may have been exchanged.
        EXPECT_EQ(m_service.requests_to(EXCHANGE_PATH), 0);
        EXPECT_FALSE(prepared(0)) << "the sign-in waits for the person";

        m_x.click(*shown, 260, 340);
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        EXPECT_EQ(*result, Json({ { "answer", { { "mode", "auto" }, { "session", 77 }, { "platform", "linux" } } } }))
            << m_session.stderr_text();
        EXPECT_EQ(testing::read_file(token_file()), TOKEN);
        std::vector<std::string> codes;
        for (auto const& request : m_service.requests()) {
            if (request.path == EXCHANGE_PATH)
                codes.push_back(Json::parse(request.body)["code"].get<std::string>());
        }
        // Exactly one exchange, and with c-e2e; a c-frame exchange would show up here as a second
        // entry.
        EXPECT_EQ(codes, std::vector<std::string> { "c-e2e" });
    }

    TEST_F(SignIn, ANewTokenTakesNoStepBeforeItsHelloNamedTheAskedPersonAndAnotherAccountsIsForgotten)
    {
        // The first sign-in yields another account's token, whose hello the
        // service holds while the web app asks for a look and relays a step,
        // and while the worker's own looks come due.
        m_service.devices().add_sign_in_code("c-other", OTHER_TOKEN, OTHER);
        // Holding the hello keeps the first sign-in's token unconfirmed while the page and the
        // worker try to use it.
        m_service.hold(HELLO_PATH);
        start({ .finish = Finish::AtOnce, .query = "code=c-other" });
        // The doubled braces are fmt escapes, so with user_id 5 this queues begin:agent_prepare
        // {"user":5}.
        m_service.queue_page_action(fmt::format("begin:agent_prepare {{\"user\":{}}}", PERSON.user_id));
        ASSERT_TRUE(m_service.wait_for(
            [](service::RecordedRequest const& request) {
                return request.path == HELLO_PATH
                    && request.header("Authorization") == fmt::format("Bearer {}", OTHER_TOKEN);
            },
            PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        m_service.queue_page_action("invoke:agent_sync");
        m_service.queue_page_action("invoke:agent_relay {\"call\":\"s-other\"}");
        // The wait only needs the agent_relay invoke to have reported, whatever its result.
        ASSERT_TRUE(eventually(
            [&] {
                for (auto const& report : m_service.page_reports()) {
                    auto const parsed = Json::parse(report);
                    if (parsed["what"] == "invoke" && parsed["value"]["command"] == "agent_relay")
                        return true;
                }
                return false;
            },
            PAGE_TIMEOUT_MS));
        // Time for a look of the worker's own, which comes every 2 seconds.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // While the hello is held, OTHER_TOKEN must not have been written to the token file.
        EXPECT_FALSE(std::filesystem::exists(token_file()));

        // The hello names the other account; the second pass signs the asked
        // person in.
        m_pages.set({ .finish = Finish::AtOnce, .query = "code=c-e2e" });
        m_service.release(HELLO_PATH);
        auto const result = prepared();
        ASSERT_TRUE(result) << m_session.stderr_text();
        EXPECT_EQ(*result, Json({ { "answer", { { "mode", "auto" }, { "session", 77 }, { "platform", "linux" } } } }))
            << m_session.stderr_text();
        EXPECT_EQ(testing::read_file(token_file()), TOKEN);
        // The worker looks with the asked person's token...
        EXPECT_TRUE(m_service.wait_for(
            [](service::RecordedRequest const& request) {
                // The worker's look for calls must now carry the person's token.
                return request.path == "/api/device/calls/"
                    && request.header("Authorization") == fmt::format("Bearer {}", TOKEN);
            },
            PAGE_TIMEOUT_MS))
            << m_session.stderr_text();
        // ...and the other account's token served its hello alone.
        EXPECT_EQ(paths_with(OTHER_TOKEN), std::vector<std::string> { HELLO_PATH });
    }

}
}
