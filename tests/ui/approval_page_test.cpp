#include "platform/shell_host.h"
#include "ui/page_driver.h"

#include "config/permissions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    // The page's arming delay. Timings are only ever asserted far from it:
    // "before it" only when the page's own clock shows that the answers came
    // well inside it, "after it" only after waiting well past it.
    constexpr double ARM_AFTER_MS = 900;
    constexpr double WELL_PAST_MS = 1600;

    struct Shown {
        Json state;
        // The page's clock just before the request was put up: the page
        // cannot have drawn it earlier.
        double put_up_at { 0 };
    };

    bool all_disabled(Json const& state, bool disabled)
    {
        return state["disabled"] == Json { disabled, disabled, disabled };
    }

    class ApprovalPageTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_window = open_approval_page();
            ASSERT_TRUE(m_window);
        }
        void TearDown() override
        {
            m_window = nullptr;
            destroy_windows({ "approval", "main", "other" });
        }

        // Puts the request up and waits until the page shows it.
        Shown show(Json request)
        {
            Shown shown;
            shown.put_up_at = page_now(*m_window);
            auto const heading = request.value("heading", "");
            m_approvals.waiting = std::move(request);
            shown.state = wait_for_state(
                *m_window, [&](Json const& state) { return state["request"] == true && state["heading"] == heading; });
            EXPECT_TRUE(shown.state.is_object())
                << "the page never showed " << heading << " after " << m_approvals.current_calls
                << " questions; it shows " << page_state(*m_window).dump();
            return shown;
        }

        // Waits until the buttons are awake and the page's clock is well past
        // the arming delay.
        void wait_until_armed(Shown const& shown)
        {
            auto state = wait_for_state(*m_window, [&](Json const& state) {
                return all_disabled(state, false) && state["now"].get<double>() - shown.put_up_at > WELL_PAST_MS;
            });
            ASSERT_TRUE(state.is_object()) << "the buttons never woke up";
        }

        // Waits for a few more polls, long enough for any answer the page
        // sent to have arrived.
        void settle()
        {
            int const calls = m_approvals.current_calls;
            EXPECT_TRUE(pump_until([&] { return m_approvals.current_calls >= calls + 2; }));
        }

        std::vector<std::string> decisions_for(std::string const& id) const
        {
            std::vector<std::string> decisions;
            for (auto const& decision : m_approvals.decisions) {
                if (decision.arguments.value("id", "") == id)
                    decisions.push_back(decision.arguments.value("decision", ""));
            }
            return decisions;
        }

        bool wait_for_decisions(std::size_t count)
        {
            return pump_until([&] { return m_approvals.decisions.size() >= count; });
        }

        Json click(std::string const& button)
        {
            auto clicked
                = evaluate(*m_window, fmt::format("document.getElementById('{}').click(), Date.now()", button));
            EXPECT_TRUE(clicked.is_ok());
            return clicked.is_ok() ? clicked.release_value() : Json();
        }

        // Tries every answer at once: both keys and the three buttons. Returns
        // the page's clock after the last of them reached the page.
        double try_every_answer()
        {
            watch_keys(*m_window);
            EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
            EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::ControlEnter));
            double latest = 0;
            for (auto const* button : { "approve", "deny", "stop" })
                latest = std::max(latest, click(button).get<double>());
            auto keys = seen_keys(*m_window, 2);
            EXPECT_EQ(keys.size(), 2u) << "the keys never reached the page";
            for (auto const& key : keys)
                latest = std::max(latest, key["at"].get<double>());
            return latest;
        }

        StandInApprovals m_approvals;
        std::shared_ptr<platform::Window> m_window;
    };

    TEST_F(ApprovalPageTest, NothingWaitingShowsTheIdlePanelAndSendsNothing)
    {
        auto state = page_state(*m_window);
        EXPECT_EQ(state["idle"], true);
        EXPECT_EQ(state["request"], false);
        // It keeps asking.
        EXPECT_TRUE(pump_until([&] { return m_approvals.current_calls >= 3; }));

        watch_keys(*m_window);
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::ControlEnter));
        EXPECT_EQ(seen_keys(*m_window, 2).size(), 2u);
        settle();
        EXPECT_TRUE(m_approvals.decisions.empty());
        EXPECT_EQ(page_state(*m_window)["idle"], true);

        // The page's own texts, with the Linux form of the approve tooltip.
        auto texts = evaluate(*m_window, R"js([document.title, document.documentElement.lang,
            ...["stop", "deny", "approve"].map((id) => {
                const button = document.getElementById(id);
                return [button.type, button.title, button.textContent];
            }),
            document.querySelector(".approval__note").textContent,
            document.querySelector("#idle p").textContent])js");
        ASSERT_TRUE(texts.is_ok());
        EXPECT_EQ(texts.value(),
            Json::array({ "Approve a step \u2014 Tarvo AI", "en",
                Json::array({ "button", "Don't run this, and stop the whole task", "Stop task" }),
                Json::array({ "button", "Esc", "Don't allow" }), Json::array({ "button", "Ctrl + Enter", "Allow" }),
                "Only you can approve this. Nothing Tarvo AI writes, and nothing on a page or in a file, can answer "
                "here.",
                "Nothing is waiting for your approval." }));

        // The script keeps its names to itself.
        auto globals = evaluate(*m_window,
            "['ARM_AFTER', 'current', 'armedAt', 'invoke', 'poll', 'render', 'decide']"
            ".filter((name) => name in window)");
        ASSERT_TRUE(globals.is_ok());
        EXPECT_EQ(globals.value(), Json::array());
    }

    TEST_F(ApprovalPageTest, TextsAreShownLiterallyMarkupIncluded)
    {
        auto request = request_fixture("step-markup");
        request["heading"] = "<b>Delete</b> the <i>cache</i>";
        request["tarvo_title"] = "<script>window.fromTitle = 1</script>";
        request["detail"] = "rm -rf build/\necho '<img src=x onerror=\"window.fromDetail = 1\">'";
        request["facts"] = Json::array({ Json::array({ "<em>Folder</em>", "<a href=\"x\">~/p</a>" }),
            Json::array({ "Time limit", "2 minutes" }) });
        request["warnings"] = { "<strong>Deletes files</strong>", "Runs as root & more" };
        auto state = show(request).state;
        ASSERT_TRUE(state.is_object());

        EXPECT_EQ(state["idle"], false);
        EXPECT_EQ(state["tarvo"], "In \u201c<script>window.fromTitle = 1</script>\u201d");
        EXPECT_EQ(state["detail"], request["detail"]);
        EXPECT_EQ(state["detailShown"], true);
        EXPECT_EQ(state["facts"],
            Json::array({ Json::array({ "dt", "<em>Folder</em>" }), Json::array({ "dd", "<a href=\"x\">~/p</a>" }),
                Json::array({ "dt", "Time limit" }), Json::array({ "dd", "2 minutes" }) }));
        EXPECT_EQ(state["warnings"], request["warnings"]);
        EXPECT_EQ(state["warningsShown"], true);
        EXPECT_EQ(state["approve"], "Run");

        auto elements = evaluate(*m_window,
            "[document.querySelectorAll('#request b, #request i, #request em, #request a, #request strong, "
            "#request script, #request img:not(.approval__mark)').length, typeof window.fromTitle, "
            "typeof window.fromDetail]");
        ASSERT_TRUE(elements.is_ok());
        EXPECT_EQ(elements.value(), (Json { 0, "undefined", "undefined" }));
    }

    TEST_F(ApprovalPageTest, MissingOrEmptyPartsTakeNoSpace)
    {
        struct Case {
            char const* name;
            Json patch; // merged into the full request; null removes a key
            char const* approve;
            char const* tarvo;
            bool detail_shown;
            std::size_t fact_rows;
            bool warnings_shown;
        };
        std::vector<Case> const cases {
            { "full command", { { "warnings", { "Deletes files" } } }, "Run", "In \u201cTidy the build scripts\u201d",
                true, 2, true },
            { "browser step", { { "kind", "browser" } }, "Allow", "In \u201cTidy the build scripts\u201d", true, 2,
                false },
            { "empty title", { { "tarvo_title", "" } }, "Run", "", true, 2, false },
            { "no title", { { "tarvo_title", nullptr } }, "Run", "", true, 2, false },
            { "empty detail", { { "detail", "" } }, "Run", "In \u201cTidy the build scripts\u201d", false, 2, false },
            { "no detail", { { "detail", nullptr } }, "Run", "In \u201cTidy the build scripts\u201d", false, 2, false },
            { "no facts", { { "facts", Json::array() } }, "Run", "In \u201cTidy the build scripts\u201d", true, 0,
                false },
            { "no warnings key", { { "warnings", nullptr } }, "Run", "In \u201cTidy the build scripts\u201d", true, 2,
                false },
            { "a kind of its own", { { "kind", "other" } }, "Allow", "In \u201cTidy the build scripts\u201d", true, 2,
                false },
        };
        int number = 0;
        for (auto const& item : cases) {
            auto request = request_fixture(fmt::format("step-{}", ++number));
            request["heading"] = item.name;
            request.merge_patch(item.patch);
            auto state = show(request).state;
            ASSERT_TRUE(state.is_object()) << item.name;
            EXPECT_EQ(state["approve"], item.approve) << item.name;
            EXPECT_EQ(state["tarvo"], item.tarvo) << item.name;
            EXPECT_EQ(state["tarvoShown"], std::string_view(item.tarvo) != "") << item.name;
            EXPECT_EQ(state["detailShown"], item.detail_shown) << item.name;
            EXPECT_EQ(state["facts"].size(), item.fact_rows * 2) << item.name;
            EXPECT_EQ(state["warningsShown"], item.warnings_shown) << item.name;
        }
    }

    TEST_F(ApprovalPageTest, NoAnswerCountsWhileTheButtonsAreAsleep)
    {
        // Under load the answers may reach the page only after the delay; such
        // a try proves nothing, and another request is put up.
        std::string in_time;
        for (int attempt = 1; attempt <= 5 && in_time.empty(); ++attempt) {
            auto const id = fmt::format("early-{}", attempt);
            auto request = request_fixture(id);
            request["heading"] = id;
            auto shown = show(request);
            ASSERT_TRUE(shown.state.is_object());
            bool const asleep_when_drawn = shown.state["now"].get<double>() - shown.put_up_at < ARM_AFTER_MS;
            if (asleep_when_drawn) {
                EXPECT_TRUE(all_disabled(shown.state, true)) << id;
            }
            if (try_every_answer() - shown.put_up_at < ARM_AFTER_MS)
                in_time = id;
        }
        ASSERT_FALSE(in_time.empty()) << "no try reached the page within the arming delay";
        settle();
        EXPECT_TRUE(decisions_for(in_time).empty());

        // The request is still there, and once awake it takes an answer.
        auto state = wait_for_state(*m_window, [](Json const& state) { return all_disabled(state, false); });
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(state["heading"], in_time);
        pump_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
        ASSERT_TRUE(pump_until([&] { return !decisions_for(in_time).empty(); }));
        EXPECT_EQ(decisions_for(in_time), std::vector<std::string> { "deny" });
    }

    TEST_F(ApprovalPageTest, EachAnswerOnceAwake)
    {
        // The X server of the tests has no Meta modifier, so the Meta form
        // is a key event made in the page.
        enum class How { Key, Click, MetaEnterInPage };
        struct Case {
            How how;
            Key key;
            char const* button;
            char const* decision;
        };
        std::vector<Case> const cases {
            { How::Key, Key::Escape, "", "deny" },
            { How::Key, Key::ControlEnter, "", "approve" },
            { How::MetaEnterInPage, Key::Enter, "", "approve" },
            { How::Click, Key::Enter, "approve", "approve" },
            { How::Click, Key::Enter, "deny", "deny" },
            { How::Click, Key::Enter, "stop", "stop" },
        };
        int number = 0;
        for (auto const& item : cases) {
            auto const id = fmt::format("step-{}", ++number);
            auto request = request_fixture(id);
            request["heading"] = id;
            auto shown = show(request);
            wait_until_armed(shown);
            if (item.how == How::Key) {
                EXPECT_TRUE(press_key(APPROVAL_TITLE, item.key)) << id;
            } else if (item.how == How::Click) {
                click(item.button);
            } else {
                EXPECT_TRUE(evaluate(*m_window,
                    "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', metaKey: true, "
                    "bubbles: true }))")
                                .is_ok());
            }
            ASSERT_TRUE(pump_until([&] { return !decisions_for(id).empty(); })) << id;
            EXPECT_EQ(decisions_for(id), std::vector<std::string> { item.decision }) << id;
            EXPECT_EQ(m_approvals.decisions.back().answer, true) << id;
            // The next poll finds nothing waiting.
            EXPECT_TRUE(wait_for_state(*m_window, [](Json const& state) { return state["idle"] == true; }).is_object())
                << id;
        }
        // Enter alone answers nothing.
        auto shown = show(request_fixture("plain-enter"));
        wait_until_armed(shown);
        watch_keys(*m_window);
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Enter));
        EXPECT_EQ(seen_keys(*m_window, 1).size(), 1u);
        settle();
        EXPECT_TRUE(decisions_for("plain-enter").empty());
    }

    TEST_F(ApprovalPageTest, ANewStepInPlaceOfTheOneOnShowSleepsAgain)
    {
        auto first = request_fixture("first");
        first["heading"] = "first";
        wait_until_armed(show(first));

        // A step on show is never drawn again, even when its content changes.
        m_approvals.waiting["heading"] = "first, changed";
        settle();
        auto state = page_state(*m_window);
        EXPECT_EQ(state["heading"], "first");
        EXPECT_TRUE(all_disabled(state, false));

        std::string in_time;
        for (int attempt = 1; attempt <= 5 && in_time.empty(); ++attempt) {
            auto const id = fmt::format("next-{}", attempt);
            auto request = request_fixture(id);
            request["heading"] = id;
            request["kind"] = "browser";
            auto shown = show(request);
            ASSERT_TRUE(shown.state.is_object());
            EXPECT_EQ(shown.state["approve"], "Allow");
            if (shown.state["now"].get<double>() - shown.put_up_at < ARM_AFTER_MS) {
                EXPECT_TRUE(all_disabled(shown.state, true)) << id;
            }
            if (try_every_answer() - shown.put_up_at < ARM_AFTER_MS)
                in_time = id;
            else if (m_approvals.waiting.is_null())
                wait_until_armed(show(first)); // a late try answered it; start again from an awake step
        }
        ASSERT_FALSE(in_time.empty()) << "no try reached the page within the arming delay";
        settle();
        EXPECT_TRUE(decisions_for(in_time).empty());
        EXPECT_TRUE(decisions_for("first").empty());
    }

    TEST_F(ApprovalPageTest, OneClickAnswersButEveryKeyPressIsSent)
    {
        auto shown = show(request_fixture("clicked"));
        wait_until_armed(shown);
        // The first click puts the buttons to sleep.
        auto clicks = evaluate(*m_window,
            "(() => { const approve = document.getElementById('approve'); approve.click(); approve.click(); "
            "return approve.disabled; })()");
        ASSERT_TRUE(clicks.is_ok());
        EXPECT_EQ(clicks.value(), true);
        settle();
        EXPECT_EQ(decisions_for("clicked"), std::vector<std::string> { "approve" });

        // Keys are not held back by the sleeping buttons: each press is sent,
        // and the program refuses the second answer.
        m_approvals.clear_on_answer = false;
        shown = show(request_fixture("pressed"));
        wait_until_armed(shown);
        watch_keys(*m_window);
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
        ASSERT_TRUE(pump_until([&] { return decisions_for("pressed").size() >= 2; }));
        EXPECT_EQ(decisions_for("pressed"), (std::vector<std::string> { "deny", "deny" }));
        auto const& decisions = m_approvals.decisions;
        EXPECT_EQ(decisions[decisions.size() - 2].answer, true);
        EXPECT_EQ(decisions.back().answer, false);
        // The page still shows the step, which the program still offers.
        settle();
        EXPECT_EQ(page_state(*m_window)["request"], true);
    }

    TEST_F(ApprovalPageTest, AFailedAnswerWakesTheButtonsAgain)
    {
        m_approvals.fail_decide = "The answer could not be stored.";
        auto shown = show(request_fixture("failing"));
        wait_until_armed(shown);
        click("approve");
        ASSERT_TRUE(wait_for_decisions(1));
        auto state = wait_for_state(*m_window, [](Json const& state) { return all_disabled(state, false); });
        ASSERT_TRUE(state.is_object()) << "the buttons stayed asleep";
        EXPECT_EQ(state["request"], true);

        m_approvals.fail_decide.reset();
        click("deny");
        ASSERT_TRUE(wait_for_decisions(2));
        EXPECT_EQ(decisions_for("failing"), (std::vector<std::string> { "approve", "deny" }));
        EXPECT_TRUE(wait_for_state(*m_window, [](Json const& state) { return state["idle"] == true; }).is_object());
    }

    TEST_F(ApprovalPageTest, AStepThatEndsElsewhereGivesWayToTheIdlePanel)
    {
        auto shown = show(request_fixture("elsewhere"));
        wait_until_armed(shown);
        m_approvals.waiting = nullptr;
        auto state = wait_for_state(*m_window, [](Json const& state) { return state["idle"] == true; });
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(state["request"], false);

        // Keys while idle send nothing.
        watch_keys(*m_window);
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::Escape));
        EXPECT_TRUE(press_key(APPROVAL_TITLE, Key::ControlEnter));
        EXPECT_EQ(seen_keys(*m_window, 2).size(), 2u);
        settle();
        EXPECT_TRUE(m_approvals.decisions.empty());

        // Shown again, it is a new showing with its own delay.
        shown = show(request_fixture("elsewhere"));
        ASSERT_TRUE(shown.state.is_object());
        if (shown.state["now"].get<double>() - shown.put_up_at < ARM_AFTER_MS) {
            EXPECT_TRUE(all_disabled(shown.state, true));
        }
    }

    TEST_F(ApprovalPageTest, InAnyOtherWindowThePageStaysIdle)
    {
        // The main window holds the web app's grant, which does not reach the
        // approval commands; another window holds no grant and has no bridge.
        auto granted = host().application->add_grant(config::CommandGrant {
            .identifier = "tarvo-ai-page",
            .description = "",
            .windows = { "main" },
            .built_in_pages = true,
            .remote_urls = {},
            .permissions = { config::ALLOW_PAGE_COMMANDS },
        });
        ASSERT_TRUE(granted.is_ok()) << granted.error().message;
        m_approvals.waiting = request_fixture("not-here");

        for (auto const* label : { "main", "other" }) {
            auto const title = fmt::format("approval page in {}", label);
            auto window = open_approval_page(label, title);
            ASSERT_TRUE(window) << label;
            if (std::string_view(label) == "main") {
                auto answer = invoke(*window, "approval_current", "{}");
                EXPECT_FALSE(answer.resolved);
                EXPECT_EQ(answer.value, "This page may not call approval_current.");
            }
            // Several poll periods, and the keys.
            watch_keys(*window);
            EXPECT_TRUE(press_key(title, Key::Escape));
            EXPECT_EQ(seen_keys(*window, 1).size(), 1u) << label;
            pump_for(std::chrono::milliseconds(1500));
            auto state = page_state(*window);
            EXPECT_EQ(state["idle"], true) << label;
            EXPECT_EQ(state["request"], false) << label;
            EXPECT_EQ(std::count(m_approvals.calling_windows.begin(), m_approvals.calling_windows.end(), label), 0)
                << label;
        }
        // The approval window of the same run is answered.
        EXPECT_TRUE(wait_for_state(*m_window, [](Json const& state) { return state["heading"] != ""; }).is_object());
    }

}
}
