// Agent::prepare against a loopback stand-in service, with the fake shell
// playing the sign-in window: the test drives the window's navigation hook
// as the web view would and closes the window as the person would.

#include "agent/agent.h"
#include "agent/signin/sign_in.h"
#include "agent/token_file.h"
#include "service/service.h"
#include "support/eventually.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tarvo::agent {
namespace {

    using namespace std::chrono_literals;
    using namespace std::string_literals;
    using Json = nlohmann::json;
    using Prepared = Result<Link, std::string>;

    // The paths the tests count and look for among the requests the service has received: the
    // device hello that checks a token, and the exchange of a sign-in code for a token.
    constexpr char HELLO_PATH[] = "/api/device/hello/";
    constexpr char EXCHANGE_PATH[] = "/api/mobile/auth/token/";
    // USER is the account that every sign-in made for PERSON belongs to. OTHER_USER is asked for
    // so that the agent refuses a sign-in or a cached hello that names USER.
    constexpr std::int64_t USER = 3;
    constexpr std::int64_t OTHER_USER = 4;
    constexpr std::int64_t SESSION = 51;

    // The device the service reports for the codes and tokens that most tests register. Session 51
    // is the session the resulting link carries.
    service::Device const PERSON { .session = SESSION, .user_id = USER, .email = "ana@stand-in.example" };

    using testing::eventually;

    // Each test gets its own temporary data folder, fake application and running service, so token
    // files, made windows and request logs all start empty.
    class PrepareTest : public ::testing::Test {
    protected:
        PrepareTest()
        {
            // Sign-in pages and the device protocol are registered before start, so every request
            // a test makes finds its route.
            service::register_sign_in_pages(service, pages);
            service::register_device_protocol(service);
            service.start();
            // show_after is short so that tests waiting for the person see the window shown soon.
            // give_up is long so that only the test that lowers it reaches the time limit.
            timings.slice = 20ms;
            timings.show_after = 200ms;
            timings.give_up = 60s;
        }

        // The agent is built on first use, after any signed_in call has already put a token file
        // in the data folder. It is then reused for every later call in the test.
        Agent& agent()
        {
            if (!m_agent)
                m_agent = std::make_unique<Agent>(
                    app, config::Places::create(service.base_url(), "http://localhost:1/"), data.path());
            return *m_agent;
        }

        // A computer that is already signed in as `device`.
        void signed_in(std::string const& token, service::Device const& device = PERSON)
        {
            // The service learns the token and the device it names, and the token file is written
            // as an earlier sign-in would have left it.
            service.devices().add_device(token, device);
            ASSERT_TRUE(write_device_token(data.path(), token).is_ok());
        }

        // Runs prepare on its own thread so the test can act as the window while the call waits.
        // Timings are copied at the call, so a change made afterwards only reaches later calls.
        // The agent is taken by reference and stays alive because the fixture owns it.
        std::future<Prepared> prepare(std::optional<std::int64_t> tarvo, std::optional<std::int64_t> user)
        {
            auto& linked = agent();
            return std::async(
                std::launch::async, [&linked, tarvo, user, t = timings] { return linked.prepare(tarvo, user, t); });
        }

        // The sign-in window, once the `nth` one (from 1) is made.
        std::shared_ptr<testing::FakeWindow> window(int nth = 1)
        {
            // Waits on the count of made windows rather than on a label, because every attempt
            // reuses the same label. The result is the latest window with that label, or null
            // after a failed wait, which callers check.
            EXPECT_TRUE(eventually([&] { return app.windows_made() >= nth; })) << "no sign-in window number " << nth;
            return app.fake_window(SIGN_IN_WINDOW);
        }

        // What the window makes of its main frame's navigation, as the shell
        // does: an address of the caught scheme goes to the catching hook and
        // never loads; any other is the navigation hook's to decide. The
        // hooks are called where they are, so that no copy outlives the
        // window.
        static bool navigate(testing::FakeWindow& window, std::string const& url)
        {
            auto const& settings = window.settings();
            // Only an address that starts with the caught scheme followed by a colon is caught;
            // any other address, including one that only starts with the same letters, goes to the
            // navigation hook.
            if (settings.caught_scheme && url.starts_with(*settings.caught_scheme + ":")) {
                if (settings.on_caught)
                    settings.on_caught(url);
                // Returning false tells the caller the page did not load, which the tests expect
                // for every redirect that carries a code.
                return false;
            }
            // With no navigation hook set, the navigation counts as refused.
            return settings.on_navigation && settings.on_navigation(platform::Navigation { .url = url });
        }

        // Loads the window's start page as the web view would and follows
        // its redirect into the navigation hook.
        bool follow_start_page(testing::FakeWindow& window)
        {
            // The start page is fetched over loopback from the service's port, using only the path
            // of the window's address, since the client already names the host.
            httplib::Client client("127.0.0.1", service.port());
            auto const answer = client.Get(url::parse(window.url()).value().path());
            EXPECT_TRUE(answer && answer->status == 302)
                << "the start page did not redirect: " << (answer ? answer->status : -1) << " " << window.url();
            // With no answer at all this returns true, so a caller's EXPECT_FALSE fails as well as
            // the check above.
            if (!answer)
                return true;
            // The Location header is what the web view would follow. Passing it through navigate
            // lets the caught-scheme rule decide, as it would for a real redirect.
            return navigate(window, answer->get_header_value("Location"));
        }

        static Prepared get(std::future<Prepared>& future)
        {
            // A future from std::async blocks in its destructor until its task ends, so a prepare
            // that never finished would hang the whole run. Aborting after 60 seconds ends the run
            // with the failure recorded.
            if (future.wait_for(60s) != std::future_status::ready) {
                ADD_FAILURE() << "prepare did not end";
                std::abort();
            }
            return future.get();
        }

        std::optional<std::string> token() const
        {
            // agent() must have been called first, because m_agent is only made there. The token
            // is read from the agent's in-memory state, not from the file.
            return m_agent->with_state([](State const& state) { return state.token; });
        }

        // Members are built in this order and destroyed in reverse. The data folder exists before
        // app is given its path, and m_agent, declared last, is destroyed before the service and
        // application it uses.
        testing::TempDir data;
        testing::FakeApplication app { data.path() };
        service::SignInPages pages;
        service::StandInService service;
        SignInTimings timings;

    private:
        std::unique_ptr<Agent> m_agent;
    };

    TEST_F(PrepareTest, SignsInThroughAHiddenWindowThatNeverShowsForAQuickRedirect)
    {
        // The page finishes at once with code=c-quick in its redirect, and the service exchanges
        // that code for dt-new, which belongs to PERSON.
        pages.set({ .finish = service::SignInPage::Finish::AtOnce, .query = "code=c-quick" });
        service.devices().add_sign_in_code("c-quick", "dt-new", PERSON);
        // Raising show_after to 10 seconds means the quick redirect is handled long before the
        // window would be shown, so the show count of zero below proves the window stayed hidden.
        timings.show_after = 10s;
        auto prepared = prepare(std::nullopt, std::nullopt);

        auto const sign_in = window();
        ASSERT_TRUE(sign_in);
        auto const& settings = sign_in->settings();
        EXPECT_EQ(settings.label, "sign-in");
        EXPECT_EQ(settings.url, service.base_url() + "api/mobile/auth/start/");
        EXPECT_EQ(settings.title, "Sign in — Tarvo AI");
        EXPECT_EQ(settings.inner_size.width, 520);
        EXPECT_EQ(settings.inner_size.height, 680);
        // The window is made hidden and is shown only if the sign-in ends up waiting on the
        // person. The unset options are checked so the window keeps the shell's defaults.
        EXPECT_FALSE(settings.visible);
        EXPECT_TRUE(settings.centered);
        EXPECT_FALSE(settings.private_data);
        EXPECT_FALSE(settings.min_inner_size);
        EXPECT_FALSE(settings.user_agent);
        EXPECT_FALSE(settings.startup_script);
        EXPECT_FALSE(settings.always_on_top);

        // The start page redirects to the caught scheme, so navigate hands the address to the
        // catching hook and reports it as not loaded.
        EXPECT_FALSE(follow_start_page(*sign_in)) << "the redirect must not load";
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_ok()) << link.error();
        // The text form carries the mode, session 51 from PERSON and the platform.
        EXPECT_EQ(link.value().to_text(), R"({"mode":"auto","session":51,"platform":"linux"})");

        EXPECT_EQ(sign_in->count("show"), 0);
        EXPECT_GE(sign_in->count("destroy"), 1);
        EXPECT_EQ(token(), "dt-new");
        // The token is held both in state and in the token file. The file must be readable by its
        // owner only, which is 0600 once the permission bits are masked.
        EXPECT_EQ(testing::read_file(data / "device-token"), "dt-new");
        struct stat status { };
        ASSERT_EQ(::stat((data / "device-token").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        // The exchange sends the code and a device name, with no Authorization header because the
        // computer had no token yet.
        auto const exchange = service.wait_for([](auto const& r) { return r.path == EXCHANGE_PATH; }, 0);
        ASSERT_TRUE(exchange);
        auto const body = Json::parse(exchange->body);
        EXPECT_EQ(body["code"], "c-quick");
        EXPECT_TRUE(body["device_name"].get<std::string>().starts_with("Tarvo AI for Linux")) << body;
        EXPECT_EQ(exchange->header("Authorization"), "");
        // A finished sign-in in auto mode leaves a watch deadline set; the disabled-device test
        // checks the opposite.
        EXPECT_TRUE(agent().with_state([](State const& state) { return state.watch_until.has_value(); }));
    }

    TEST_F(PrepareTest, ShowsTheWindowOnceWhenTheSignInNeedsThePerson)
    {
        // No page finish is set, so the window waits until the test navigates with the code. The
        // 200ms show_after passes first, so the window is shown.
        service.devices().add_sign_in_code("c-slow", "dt-slow", PERSON);
        auto prepared = prepare(std::nullopt, USER);
        auto const sign_in = window();
        // The sign-in shows the window, then focuses it: wait for both.
        ASSERT_TRUE(eventually([&] { return sign_in->count("show") == 1 && sign_in->count("set_focus") >= 1; }));
        // The pause lets more waiting slices pass after the show, so a repeated show would be
        // counted before the code arrives.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(navigate(*sign_in, "tarvoai://auth?code=c-slow"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_ok()) << link.error();
        EXPECT_EQ(link.value(), (Link { .mode = Mode::Auto, .session = SESSION }));
        EXPECT_EQ(sign_in->count("show"), 1);
    }

    TEST_F(PrepareTest, AGoodHelloIsTrustedForLessThanThreeHundredSecondsForTheSameUser)
    {
        signed_in("dt-cached");
        // A controllable clock: now moves only when the test adds to it, so the age of the cached
        // hello is exact.
        auto now = std::chrono::steady_clock::now();
        timings.now = [&now] { return now; };

        auto first = prepare(std::nullopt, USER);
        ASSERT_TRUE(get(first).is_ok());
        // At 299 seconds the first hello is still trusted, both for USER and for a call that asks
        // for no user. Only one hello has been sent so far.
        now += 299s;
        auto same_user = prepare(std::nullopt, USER);
        ASSERT_TRUE(get(same_user).is_ok());
        auto any_user = prepare(std::nullopt, std::nullopt);
        ASSERT_TRUE(get(any_user).is_ok());
        EXPECT_EQ(service.requests_to(HELLO_PATH), 1);

        // One more second makes the age 300 seconds, which is no longer less than 300, so this
        // call sends a second hello. No sign-in window is needed because the token is still good.
        now += 1s;
        auto aged = prepare(std::nullopt, USER);
        ASSERT_TRUE(get(aged).is_ok());
        EXPECT_EQ(service.requests_to(HELLO_PATH), 2);
        EXPECT_EQ(app.windows_made(), 0);
    }

    TEST_F(PrepareTest, AnotherUserIgnoresTheCacheAndSignsInAgain)
    {
        signed_in("dt-ana");
        auto first = prepare(std::nullopt, USER);
        ASSERT_TRUE(get(first).is_ok());

        // This code gives a token for OTHER_USER in session 60.
        service.devices().add_sign_in_code(
            "c-ben", "dt-ben", { .session = 60, .user_id = OTHER_USER, .email = "ben@x" });
        auto other = prepare(std::nullopt, OTHER_USER);
        auto const sign_in = window();
        ASSERT_TRUE(sign_in);
        // The cached hello named USER, so the call that asks for OTHER_USER sends a fresh hello
        // with the saved token. That hello also names USER, and the token file is dropped before
        // the window opens.
        EXPECT_EQ(service.requests_to(HELLO_PATH), 2);
        EXPECT_FALSE(std::filesystem::exists(data / "device-token")) << "another user's link forgets this sign-in";
        EXPECT_FALSE(navigate(*sign_in, "tarvoai://auth?code=c-ben"));
        auto const link = get(other);
        ASSERT_TRUE(link.is_ok()) << link.error();
        EXPECT_EQ(link.value().session, 60);
        EXPECT_EQ(token(), "dt-ben");
    }

    TEST_F(PrepareTest, AWrongUserTwiceCannotBeSignedIn)
    {
        // Both codes sign in as USER while the call asks for OTHER_USER, so each pass gets a token
        // for the wrong user.
        service.devices().add_sign_in_code("c-1", "dt-1", PERSON);
        service.devices().add_sign_in_code("c-2", "dt-2", PERSON);
        auto prepared = prepare(std::nullopt, OTHER_USER);
        EXPECT_FALSE(navigate(*window(1), "tarvoai://auth?code=c-1"));
        // The first wrong user leads to a second window. After the second wrong user the call
        // gives up, and no third window is made.
        ASSERT_TRUE(eventually([&] { return app.windows_made() == 2; }));
        EXPECT_FALSE(navigate(*window(2), "tarvoai://auth?code=c-2"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "This computer couldn't be signed in to Tarvo AI.");
        EXPECT_EQ(token(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data / "device-token"));
        EXPECT_EQ(app.windows_made(), 2);
    }

    TEST_F(PrepareTest, ATokenRefusedTwiceCannotBeSignedIn)
    {
        signed_in("dt-stale");
        // Every hello is answered 401, so the saved token is refused and so is the token from the
        // new sign-in. After two refusals the call fails and keeps neither token.
        service.answer(HELLO_PATH, 401, R"({"error":"signed out"})");
        service.devices().add_sign_in_code("c-fresh", "dt-fresh", PERSON);
        auto prepared = prepare(std::nullopt, std::nullopt);
        EXPECT_FALSE(navigate(*window(), "tarvoai://auth?code=c-fresh"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "This computer couldn't be signed in to Tarvo AI.");
        EXPECT_EQ(token(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data / "device-token"));
    }

    TEST_F(PrepareTest, AChatTarvoIsAnsweredAtOnceAndStaysStopped)
    {
        agent().with_state([](State& state) {
            state.modes[7] = Mode::Chat;
            state.stopped.insert(7);
        });
        // A chat-mode tarvo is answered from state alone: no request reaches the service, no
        // window opens, the session is null and the stop stays.
        auto prepared = prepare(7, USER);
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_ok());
        EXPECT_EQ(link.value().to_text(), R"({"mode":"chat","session":null,"platform":"linux"})");
        EXPECT_TRUE(agent().with_state([](State const& state) { return state.stopped.contains(7); }));
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(app.windows_made(), 0);
    }

    TEST_F(PrepareTest, LinkingATarvoEndsItsStopAndAnswersItsMode)
    {
        signed_in("dt-manual");
        agent().with_state([](State& state) {
            state.modes[8] = Mode::Manual;
            // Two tarvos are stopped. Linking 8 removes only 8 from the set and leaves 9, and the
            // link takes 8's manual mode and the signed-in session.
            state.stopped = { 8, 9 };
        });
        auto prepared = prepare(8, USER);
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_ok()) << link.error();
        EXPECT_EQ(link.value().to_text(), R"({"mode":"manual","session":51,"platform":"linux"})");
        EXPECT_EQ(agent().with_state([](State const& state) { return state.stopped; }), std::set<std::int64_t> { 9 });
    }

    TEST_F(PrepareTest, ADisabledDeviceAnswersChatWithoutWatchingAndIsCached)
    {
        // A device that the service reports as not enabled is answered in chat mode with a null
        // session rather than session 9.
        signed_in("dt-off", { .session = 9, .user_id = USER, .email = "ana@x", .enabled = false });
        for (int call = 0; call < 2; ++call) {
            auto prepared = prepare(std::nullopt, USER);
            auto const link = get(prepared);
            ASSERT_TRUE(link.is_ok()) << link.error();
            EXPECT_EQ(link.value().to_text(), R"({"mode":"chat","session":null,"platform":"linux"})");
        }
        // The second call reuses the first hello, so only one hello reaches the service. No watch
        // deadline is set for a disabled device.
        EXPECT_EQ(service.requests_to(HELLO_PATH), 1);
        EXPECT_FALSE(agent().with_state([](State const& state) { return state.watch_until.has_value(); }));
    }

    // How a sign-in ends without a code, and the text the web app reads.
    struct WindowEnding {
        // Shown by SCOPED_TRACE to tell the cases apart.
        char const* name;
        // Ends the sign-in by acting on the application or on the window itself.
        std::function<void(testing::FakeApplication&, testing::FakeWindow&)> end;
        // The exact failure text that prepare must return for this ending.
        char const* text;
    };

    TEST_F(PrepareTest, EachWayTheWindowEndsWithoutACodeHasItsText)
    {
        WindowEnding const endings[] = {
            { "closed", [](testing::FakeApplication& app, testing::FakeWindow&) { app.close_window(SIGN_IN_WINDOW); },
                "The sign-in window closed." },
            { "vanished",
                [](testing::FakeApplication& app, testing::FakeWindow&) { app.forget_window(SIGN_IN_WINDOW); },
                "Sign-in was cancelled." },
            { "redirect without a code, then closed",
                [](testing::FakeApplication& app, testing::FakeWindow& window) {
                    // One query's only key is codes, not code, and the other address has no query
                    // at all. Both reach the catching hook but carry no code, so the sign-in keeps
                    // waiting until the window closes.
                    EXPECT_FALSE(navigate(window, "tarvoai://auth?state=x&codes=1"));
                    EXPECT_FALSE(navigate(window, "tarvoai://auth"));
                    // The pause lets the sign-in see both redirects before the close.
                    std::this_thread::sleep_for(150ms);
                    app.close_window(SIGN_IN_WINDOW);
                },
                "The sign-in window closed." },
        };
        // The cases run one after another on one agent, so windows_made keeps counting, and each
        // case waits for the window after the ones already made.
        for (auto const& ending : endings) {
            SCOPED_TRACE(ending.name);
            int const made = app.windows_made();
            auto prepared = prepare(std::nullopt, std::nullopt);
            auto const sign_in = window(made + 1);
            ASSERT_TRUE(sign_in);
            ending.end(app, *sign_in);
            auto const link = get(prepared);
            ASSERT_TRUE(link.is_error());
            EXPECT_EQ(link.error(), ending.text);
            EXPECT_EQ(token(), std::nullopt);
            // No code ever reached the service, so no exchange was sent in any case.
            EXPECT_EQ(service.requests_to(EXCHANGE_PATH), 0);
        }
        EXPECT_FALSE(std::filesystem::exists(data / "device-token"));
    }

    TEST_F(PrepareTest, ASignInThatTakesTooLongGivesUpAndDestroysTheWindow)
    {
        // give_up at 400ms is longer than show_after at 200ms, so the window is shown once before
        // the sign-in gives up and destroys it.
        timings.give_up = 400ms;
        auto prepared = prepare(std::nullopt, std::nullopt);
        auto const sign_in = window();
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "Sign-in took too long.");
        EXPECT_EQ(sign_in->count("show"), 1);
        EXPECT_GE(sign_in->count("destroy"), 1);
        EXPECT_EQ(token(), std::nullopt);
    }

    TEST_F(PrepareTest, AWindowThatCannotBeOpenedFailsAtOnce)
    {
        // Every window creation now fails with this message, which the failure text repeats after
        // its own sentence.
        app.fail_windows("no display");
        auto prepared = prepare(std::nullopt, std::nullopt);
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "The sign-in window couldn't be opened: no display");
    }

    TEST_F(PrepareTest, AWindowLeftFromAnEarlierAttemptIsDestroyedFirst)
    {
        // A window with the sign-in label already exists before the call, as an earlier attempt
        // could have left it.
        auto left = app.create_window({ .label = SIGN_IN_WINDOW, .url = "about:blank" });
        ASSERT_TRUE(left.is_ok());
        app.fail_windows("no display");
        auto prepared = prepare(std::nullopt, std::nullopt);
        ASSERT_TRUE(get(prepared).is_error());
        // Creation fails, so the fake still holds the earlier window. Its single destroy shows it
        // was removed before the new attempt.
        EXPECT_EQ(app.fake_window(SIGN_IN_WINDOW)->count("destroy"), 1);
    }

    // A code exchange that goes wrong, and the text the web app reads: the
    // device protocol's sentence, and no token.
    struct BadExchange {
        // Shown by SCOPED_TRACE to tell the cases apart.
        char const* name;
        // The caught-scheme address the test navigates the window to.
        char const* redirect;
        // A status and body that the service answers the exchange with. When empty, the service
        // answers from the codes registered with it.
        std::optional<std::pair<int, std::string>> answer;
        // The expected failure text, or null when the text varies and only its prefix is checked.
        char const* text;
        // The code the exchange body must carry once the redirect's query is decoded.
        std::string sent_code;
    };

    TEST_F(PrepareTest, ACodeExchangeThatFailsStoresNoToken)
    {
        // In the odd-characters case the sent code is the percent-decoded value of the first code
        // parameter, with + read as a space, and the second parameter is ignored. The s suffix
        // keeps the embedded NUL byte in the expected string.
        BadExchange const cases[] = {
            { "unknown code", "tarvoai://auth?code=nope", std::nullopt, "This sign-in code is not valid. (HTTP 400)",
                "nope" },
            { "odd characters", "tarvoai://auth?code=%22%3C%2F%0A%00+%F0%9F%94%91&code=second", std::nullopt,
                "This sign-in code is not valid. (HTTP 400)", "\"</\n\0 \xF0\x9F\x94\x91"s },
            { "not JSON", "tarvoai://auth?code=c", std::pair<int, std::string> { 200, "<html>" }, nullptr, "c" },
            { "no token", "tarvoai://auth?code=c", std::pair<int, std::string> { 200, R"({"ok":true})" },
                "Tarvo AI couldn't be reached (no token in the answer).", "c" },
            { "token not text", "tarvoai://auth?code=c", std::pair<int, std::string> { 200, R"({"token":7})" },
                "Tarvo AI couldn't be reached (no token in the answer).", "c" },
        };
        for (auto const& bad : cases) {
            SCOPED_TRACE(bad.name);
            // Behaviours and requests are cleared for each case, so an earlier answer cannot leak
            // in and wait_for finds this case's exchange.
            service.clear_behaviours();
            service.clear_requests();
            if (bad.answer)
                service.answer(EXCHANGE_PATH, bad.answer->first, bad.answer->second);
            int const made = app.windows_made();
            auto prepared = prepare(std::nullopt, std::nullopt);
            EXPECT_FALSE(navigate(*window(made + 1), bad.redirect));
            auto const link = get(prepared);
            ASSERT_TRUE(link.is_error());
            // A body that is not JSON fails with the parser's message, whose detail is not fixed,
            // so only the prefix is compared.
            if (bad.text)
                EXPECT_EQ(link.error(), bad.text);
            else
                EXPECT_TRUE(link.error().starts_with("Tarvo AI couldn't be reached (Failed to read JSON: "))
                    << link.error();
            EXPECT_EQ(token(), std::nullopt);
            EXPECT_FALSE(std::filesystem::exists(data / "device-token"));
            // The exchange is still sent in every case, so the failure comes from its answer, and
            // its body must carry the expected code.
            auto const exchange = service.wait_for([](auto const& r) { return r.path == EXCHANGE_PATH; }, 0);
            ASSERT_TRUE(exchange);
            EXPECT_EQ(Json::parse(exchange->body)["code"], bad.sent_code);
        }
    }

    TEST_F(PrepareTest, AHelloThatFailsOtherwiseKeepsTheNewToken)
    {
        service.devices().add_sign_in_code("c-ok", "dt-kept", PERSON);
        // The hello answers 503 with an error text, which the failure text repeats together with
        // the status.
        service.answer(HELLO_PATH, 503, R"({"error":"Down for a moment."})");
        auto prepared = prepare(std::nullopt, std::nullopt);
        EXPECT_FALSE(navigate(*window(), "tarvoai://auth?code=c-ok"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "Down for a moment. (HTTP 503)");
        // With no user asked for, the 503 hello still leaves the new token kept in state and on
        // disk.
        EXPECT_EQ(token(), "dt-kept");
        EXPECT_EQ(testing::read_file(data / "device-token"), "dt-kept");
    }

    TEST_F(PrepareTest, AHelloThatFailsForAnAskedUserKeepsNoUnconfirmedToken)
    {
        service.devices().add_sign_in_code("c-ok", "dt-unconfirmed", PERSON);
        service.answer(HELLO_PATH, 503, R"({"error":"Down for a moment."})");
        auto prepared = prepare(std::nullopt, USER);
        EXPECT_FALSE(navigate(*window(), "tarvoai://auth?code=c-ok"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_error());
        EXPECT_EQ(link.error(), "Down for a moment. (HTTP 503)");
        // With USER asked for, the token's user could not be confirmed, so the token is neither
        // kept in state nor written.
        EXPECT_EQ(token(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(data / "device-token"));
    }

    TEST_F(PrepareTest, ANewTokenServesNoLookOrStepUntilItsHelloNamedTheAskedUser)
    {
        service::Device const other { .session = 60, .user_id = OTHER_USER, .email = "ben@x" };
        service.devices().add_sign_in_code("c-ben", "dt-ben", other);
        service.devices().add_sign_in_code("c-ana", "dt-ana", PERSON);
        // Hello requests are held unanswered until release, so the test can act while the new
        // token's hello is in flight.
        service.hold(HELLO_PATH);
        auto prepared = prepare(std::nullopt, USER);
        EXPECT_FALSE(navigate(*window(1), "tarvoai://auth?code=c-ben"));
        // Waits for the hello that carries the other user's token, which shows that the exchange
        // has finished and that token is being checked.
        ASSERT_TRUE(service.wait_for(
            [](auto const& r) { return r.path == HELLO_PATH && r.header("Authorization") == "Bearer dt-ben"; }, 30000));

        // While the hello is on its way, a look for steps and a relayed step
        // find this computer signed out, and nothing is saved.
        EXPECT_EQ(token(), std::nullopt);
        // Both calls find no token in state, so s-1 is not marked seen and no token file is
        // written.
        agent().handle_pending();
        agent().handle("s-1");
        EXPECT_FALSE(agent().with_state([](State const& state) { return state.seen.contains("s-1"); }));
        EXPECT_FALSE(std::filesystem::exists(data / "device-token"));

        // The hello names another user: the token is forgotten and the second
        // pass signs the asked user in.
        service.release(HELLO_PATH);
        EXPECT_FALSE(navigate(*window(2), "tarvoai://auth?code=c-ana"));
        auto const link = get(prepared);
        ASSERT_TRUE(link.is_ok()) << link.error();
        EXPECT_EQ(link.value().session, SESSION);
        EXPECT_EQ(token(), "dt-ana");
        EXPECT_EQ(testing::read_file(data / "device-token"), "dt-ana");
        // The other user's token went only to the hello path, never to a request that looks for or
        // runs steps.
        for (auto const& request : service.requests()) {
            if (request.header("Authorization") == "Bearer dt-ben") {
                EXPECT_EQ(request.path, HELLO_PATH);
            }
        }
    }

    TEST_F(PrepareTest, NoStateLockIsHeldWhileTheSignInWaitsAndCallsQueueOnTheSignInLock)
    {
        service.devices().add_sign_in_code("c-one", "dt-one", PERSON);
        auto first = prepare(std::nullopt, std::nullopt);
        auto const sign_in = window();
        ASSERT_TRUE(sign_in);
        // The second call asks for USER while the first call is still waiting for its code.
        auto second = prepare(std::nullopt, USER);

        // The state lock is free while the code is awaited; the sign-in lock
        // is held.
        auto read = std::async(std::launch::async,
            [this] { return agent().with_state([](State const& state) { return state.token.has_value(); }); });
        // The state read runs on another thread and must finish within 10 seconds, which it could
        // not do if the waiting sign-in held the state lock.
        ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(read.get());
        // try_lock fails because the first call holds the sign-in lock. The second call is queued
        // on that lock and still has not finished 100ms later.
        EXPECT_FALSE(agent().signing_in().try_lock());
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

        EXPECT_FALSE(navigate(*sign_in, "tarvoai://auth?code=c-one"));
        // Once the first sign-in ends, the second call gets the lock and is served by the new
        // token, so only one window and one exchange were ever made.
        auto const one = get(first);
        auto const two = get(second);
        ASSERT_TRUE(one.is_ok()) << one.error();
        ASSERT_TRUE(two.is_ok()) << two.error();
        EXPECT_EQ(two.value().session, SESSION);
        EXPECT_EQ(app.windows_made(), 1);
        EXPECT_EQ(service.requests_to(EXCHANGE_PATH), 1);
    }

}
}
