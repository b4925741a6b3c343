// The application menu of the real program under Xvfb: its bar in the main
// window and the agent browser only, its shortcuts in every window and
// dialog, against the stand-in service.

#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "e2e/x11.h"
#include "service/service.h"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
// Last: its macros would clash with names in the headers above.
#include <X11/Xlib.h>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;

    constexpr char TOKEN[] = "dt-e2e-menu";
    constexpr char MAIN_TITLE[] = "Tarvo AI";
    constexpr char BROWSER_TITLE[] = "Tarvo AI Browser";
    constexpr char APPROVAL_TITLE[] = "Approve a step — Tarvo AI";
    constexpr char ABOUT_TITLE[] = "About Tarvo AI";
    constexpr int PAGE_TIMEOUT_MS = 30000;
    constexpr int STEP_TIMEOUT_MS = 60000;

    // The window that has the keyboard focus, as the X server tells.
    XWindowId input_focus(std::string const& display_name)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display)
            return 0;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        XCloseDisplay(display);
        return focus;
    }

    // Whether the window is still one of the screen's top-level windows.
    bool window_exists(std::string const& display_name, XWindowId window)
    {
        Display* display = XOpenDisplay(display_name.c_str());
        if (!display)
            return false;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            found = std::find(children, children + count, window) != children + count;
            XFree(children);
        }
        XCloseDisplay(display);
        return found;
    }

    class Menu : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Linked already, so that a stop reaches the service.
            m_port = serve_linked(m_service, m_session, TOKEN);
        }

        int loads_of_home() const
        {
            auto const requests = m_service.requests();
            return static_cast<int>(
                std::count_if(requests.begin(), requests.end(), [](auto const& r) { return r.path == "/"; }));
        }

        // The main window once the web app has loaded in it.
        XWindowId main_window()
        {
            EXPECT_TRUE(m_service.wait_for_page_report("globals", PAGE_TIMEOUT_MS)) << m_session.stderr_text();
            auto const window = m_x.wait_for_visible(MAIN_TITLE, PAGE_TIMEOUT_MS);
            EXPECT_TRUE(window) << m_session.stderr_text();
            return window.value_or(0);
        }

        // Opens the menu bar with F10 and goes to the Window menu's item
        // "Tarvo AI Browser": four menus to the right, four items down.
        void choose_show_browser(XWindowId window)
        {
            m_x.press_keys(window, { "F10", "Right", "Right", "Right", "Right", "Down", "Down", "Down", "Down" });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_x.press_keys(window, { "Return" });
        }

        // Opens the application menu's first item, "About Tarvo AI".
        void choose_about(XWindowId window)
        {
            m_x.press_keys(window, { "F10", "Down" });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_x.press_keys(window, { "Return" });
        }

        // F10 opens the first menu of a window that shows the bar; Escape
        // closes it again.
        bool opens_menu_on_f10(XWindowId window)
        {
            m_x.press_keys(window, { "F10" });
            bool const opened = eventually([&] { return m_x.open_menus() > 0; }, 10000);
            m_x.press_keys(window, { "Escape" });
            return opened && eventually([&] { return m_x.open_menus() == 0; }, 10000);
        }

        Session m_session;
        service::StandInService m_service;
        XDisplay m_x { m_session.display() };
        int m_port { 0 };
    };

    TEST_F(Menu, ShortcutsReloadCloseShowAndStop)
    {
        auto program = m_session.start(TARVO_PROGRAM);
        auto const main = main_window();
        ASSERT_NE(main, 0u);

        // Ctrl+R loads the web app again.
        ASSERT_EQ(loads_of_home(), 1);
        m_x.press_keys(main, { "Control_L+r" });
        EXPECT_TRUE(eventually([&] { return loads_of_home() == 2; }, PAGE_TIMEOUT_MS)) << m_session.stderr_text();

        // Ctrl+. stops the work for every tarvo at the service.
        m_x.press_keys(main, { "Control_L+period" });
        auto const stop = m_service.wait_for(
            [](service::RecordedRequest const& request) { return request.path == "/api/device/calls/stop/"; },
            STEP_TIMEOUT_MS);
        ASSERT_TRUE(stop) << m_session.stderr_text();
        EXPECT_EQ(Json::parse(stop->body), Json::parse(R"({"tarvo":null})"));

        // "Tarvo AI Browser" before any browser step: no window comes.
        choose_show_browser(main);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(m_x.windows_titled(BROWSER_TITLE).empty());
        EXPECT_TRUE(program->is_running());

        // A browser step opens the agent's browser window.
        m_service.devices().put_step({ { "id", "open-1" }, { "tarvo", { { "id", 41 }, { "title", "Look" } } },
            { "name", "browser_open" }, { "arguments", { { "url", m_service.base_url() + "healthz/" } } },
            { "mode", "auto" }, { "status", "pending" } });
        auto const browser = m_x.wait_for_visible(BROWSER_TITLE, STEP_TIMEOUT_MS);
        ASSERT_TRUE(browser) << m_session.stderr_text();

        // Ctrl+R from the browser reloads the main window, not the browser.
        m_x.press_keys(*browser, { "Control_L+r" });
        EXPECT_TRUE(eventually([&] { return loads_of_home() == 3; }, PAGE_TIMEOUT_MS)) << m_session.stderr_text();

        // From the main window, "Tarvo AI Browser" now brings the browser forward.
        choose_show_browser(main);
        EXPECT_TRUE(eventually([&] { return input_focus(m_session.display()) == *browser; }, 10000));

        // Ctrl+W on the main window hides it; Ctrl+0 in another window shows it again.
        m_x.press_keys(main, { "Control_L+w" });
        ASSERT_TRUE(m_x.wait_until_hidden(MAIN_TITLE, 10000));
        EXPECT_TRUE(program->is_running());
        m_x.press_keys(*browser, { "Control_L+0" });
        EXPECT_TRUE(m_x.wait_for_visible(MAIN_TITLE, 10000)) << m_session.stderr_text();
        // Shown, not loaded again.
        EXPECT_EQ(loads_of_home(), 3);

        // Ctrl+W on the browser really closes it.
        m_x.press_keys(*browser, { "Control_L+w" });
        EXPECT_TRUE(eventually([&] { return !window_exists(m_session.display(), *browser); }, 10000));
        EXPECT_TRUE(program->is_running());
    }

    TEST_F(Menu, TheBarIsInTheMainWindowAndTheBrowserOnlyAndCtrlQQuitsFromTheApprovalWindow)
    {
        auto program = m_session.start(TARVO_PROGRAM);
        auto const main = main_window();
        ASSERT_NE(main, 0u);
        EXPECT_TRUE(opens_menu_on_f10(main));

        m_service.devices().put_step({ { "id", "open-1" }, { "tarvo", { { "id", 41 }, { "title", "Look" } } },
            { "name", "browser_open" }, { "arguments", { { "url", m_service.base_url() + "healthz/" } } },
            { "mode", "auto" }, { "status", "pending" } });
        auto const browser = m_x.wait_for_visible(BROWSER_TITLE, STEP_TIMEOUT_MS);
        ASSERT_TRUE(browser) << m_session.stderr_text();
        EXPECT_TRUE(opens_menu_on_f10(*browser));

        m_service.devices().put_step(
            { { "id", "manual-1" }, { "tarvo", { { "id", 41 }, { "title", "Tidy" } } }, { "name", "run_command" },
                { "arguments", { { "command", "echo never" } } }, { "mode", "manual" }, { "status", "pending" } });
        auto const approval = m_x.wait_for_visible(APPROVAL_TITLE, STEP_TIMEOUT_MS);
        ASSERT_TRUE(approval) << m_session.stderr_text();
        EXPECT_TRUE(f10_opens_no_menu(m_x, m_service, *approval)) << m_session.stderr_text();
        // Once the step is drawn, its primary button is a wide dark pill.
        EXPECT_TRUE(eventually(
            [&] {
                int const run = m_x.longest_dark_run(*approval);
                return run >= 40 && run < 200;
            },
            STEP_TIMEOUT_MS));
        screenshot(m_session, "approval-window");

        m_x.press_keys(*approval, { "Control_L+q" });
        EXPECT_EQ(program->wait_for_exit(20000), 0) << m_session.stderr_text();
    }

    TEST_F(Menu, OneAboutAboveItsWindowAndCtrlQQuitsFromIt)
    {
        auto program = m_session.start(TARVO_PROGRAM);
        auto const main = main_window();
        ASSERT_NE(main, 0u);

        choose_about(main);
        auto const about = m_x.wait_for_visible(ABOUT_TITLE, 10000);
        ASSERT_TRUE(about) << m_session.stderr_text();
        EXPECT_EQ(m_x.transient_for(*about), main);

        // Chosen again, the same dialog comes forward.
        choose_about(main);
        EXPECT_TRUE(eventually([&] { return input_focus(m_session.display()) == *about; }, 10000));
        EXPECT_EQ(m_x.windows_titled(ABOUT_TITLE), std::vector<XWindowId> { *about });
        screenshot(m_session, "about-dialog");

        // Ctrl+Q goes the normal way out, with a clean status.
        m_x.press_keys(*about, { "Control_L+q" });
        EXPECT_EQ(program->wait_for_exit(20000), 0) << m_session.stderr_text();
    }

    TEST_F(Menu, CheckForUpdatesAndCtrlQQuitsFromItsDialog)
    {
        // An endpoint the updater refuses at once: a check that a person
        // asked for says so in a dialog, which the updater's own never shows.
        m_session.set("TARVO_UPDATES_URL", m_service.base_url());
        auto program = m_session.start(TARVO_PROGRAM);
        auto const main = main_window();
        ASSERT_NE(main, 0u);

        // The Help menu, the last one, holds "Check for Updates…".
        m_x.press_keys(main, { "F10", "Left", "Down" });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_x.press_keys(main, { "Return" });
        auto const dialog = m_x.wait_for_visible("Update check failed", STEP_TIMEOUT_MS);
        ASSERT_TRUE(dialog) << m_session.stderr_text();
        EXPECT_EQ(m_x.transient_for(*dialog), main);

        m_x.press_keys(*dialog, { "Control_L+q" });
        EXPECT_EQ(program->wait_for_exit(20000), 0) << m_session.stderr_text();
    }

}
}
