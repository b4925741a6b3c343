/*
 * Checks the application menu from four sides. build_menu must yield six submenus, each with its
 * entries in order. The platform constructors must refuse bad ids, texts, accelerators and ids
 * repeated across the bar. on_menu must route each known id to the right window or to the agent.
 * setup_app must install the menu and its handler after its earlier steps. Entries are compared as
 * short strings made by describe, and the OnMenu fixture makes fake windows by label so a test can
 * count the operations each id caused on them.
 */
#include "app/menu.h"

#include "agent/agent.h"
#include "app/main_window.h"
#include "app/setup.h"
#include "platform/shell.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::app {
namespace {

    using platform::MenuEntry;
    using platform::SystemItem;
    using Kind = MenuEntry::Kind;

    // One entry as the tests write it: "---" for a separator, "system:N" for
    // system item N with its text, "id|text|accelerator" for the program's own.
    std::string describe(MenuEntry const& entry)
    {
        switch (entry.kind) {
        case Kind::Separator:
            return "---";
        case Kind::System:
            // System items print their enum as an integer, so expected strings must come from
            // system() below to match; an item with no text ends in a bare colon.
            return fmt::format("system:{}:{}", static_cast<int>(entry.system), entry.text);
        case Kind::Item:
            // An absent accelerator prints as nothing after the last bar, as in
            // "show-browser|Tarvo AI Browser|".
            return fmt::format("{}|{}|{}", entry.id, entry.text, entry.accelerator.value_or(""));
        }
        // Reached only if kind holds a value no case names, so such an entry shows up as a
        // mismatch instead of leaving the function without a return.
        return "?";
    }

    // Formats exactly as describe does for system items, so expectations never spell enum numbers;
    // the empty default matches system items whose text the menu leaves blank.
    std::string system(SystemItem item, std::string const& text = "")
    {
        return fmt::format("system:{}:{}", static_cast<int>(item), text);
    }

    TEST(BuildMenu, SubmenusAndItemsInTheirOrder)
    {
        testing::FakeApplication app("/nonexistent");
        auto const menu = build_menu(app);
        // ASSERT stops the test before menu.value() is read from a failed result, and the streamed
        // message shows why it failed.
        ASSERT_TRUE(menu.is_ok()) << menu.error().message;

        // Both the submenu order and the entry order count, since submenus are compared by index
        // and entries by whole-vector equality.
        std::vector<std::pair<std::string, std::vector<std::string>>> const expected = {
            { "Tarvo AI",
                {
                    system(SystemItem::About, "About Tarvo AI"),
                    "---",
                    "stop-all|Stop Working on This Computer|CmdOrCtrl+.",
                    "---",
                    system(SystemItem::Hide),
                    system(SystemItem::HideOthers),
                    system(SystemItem::ShowAll),
                    "---",
                    system(SystemItem::Quit, "Quit Tarvo AI"),
                } },
            { "File", { "close|Close Window|CmdOrCtrl+W" } },
            { "Edit",
                {
                    system(SystemItem::Undo),
                    system(SystemItem::Redo),
                    "---",
                    system(SystemItem::Cut),
                    system(SystemItem::Copy),
                    system(SystemItem::Paste),
                    system(SystemItem::SelectAll),
                } },
            { "View", { "reload|Reload|CmdOrCtrl+R", "---", system(SystemItem::FullScreen) } },
            { "Window",
                {
                    system(SystemItem::Minimize),
                    system(SystemItem::Zoom, "Zoom"),
                    "---",
                    "show|Tarvo AI|CmdOrCtrl+0",
                    "show-browser|Tarvo AI Browser|",
                } },
            { "Help", { "check-for-updates|Check for Updates\u2026|" } },
        };
        // Checking the size first keeps the index loop from reading past either vector.
        ASSERT_EQ(menu.value().submenus.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            auto const& submenu = menu.value().submenus[i];
            EXPECT_EQ(submenu.title, expected[i].first);
            std::vector<std::string> entries;
            for (auto const& entry : submenu.entries)
                entries.push_back(describe(entry));
            // Streaming the title names the submenu whose entries differ.
            EXPECT_EQ(entries, expected[i].second) << submenu.title;
        }
    }

    TEST(MenuModel, ItemsSubmenusAndBarsThatCannotBeMade)
    {
        struct Case {
            std::string id;
            std::string text;
            std::optional<std::string> accelerator;
            bool made;
        };
        // An empty accelerator string is refused while nullopt means no accelerator. "CmdOrCtrl++"
        // is accepted with the plus sign as its key, but a trailing plus with no key, an unknown
        // modifier, a repeated modifier and an unknown key are all refused.
        Case const cases[] = {
            { "a", "A", "CmdOrCtrl+.", true },
            { "a", "A", "CmdOrCtrl+0", true },
            { "a", "A", "Ctrl+Shift+W", true },
            { "a", "A", "Alt+F11", true },
            { "a", "A", "CmdOrCtrl++", true },
            { "a", "A", "Escape", true },
            { "a", "A", std::nullopt, true },
            { "", "A", std::nullopt, false },
            { "a", "", std::nullopt, false },
            { "a", "A", "", false },
            { "a", "A", "CmdOrCtrl+", false },
            { "a", "A", "Hyper+W", false },
            { "a", "A", "Ctrl+Ctrl+W", false },
            { "a", "A", "CmdOrCtrl+NoSuchKey", false },
        };
        for (auto const& c : cases) {
            auto const item = platform::menu_item(c.id, c.text, c.accelerator);
            // value_or("(none)") keeps a missing accelerator apart from an empty one in the
            // failure output.
            EXPECT_EQ(item.is_ok(), c.made) << c.id << "/" << c.text << "/" << c.accelerator.value_or("(none)");
        }

        // A submenu with an empty title is refused even with no entries.
        EXPECT_TRUE(platform::make_submenu("", {}).is_error());
        auto const one = platform::menu_item("same", "One").value();
        auto const two = platform::menu_item("same", "Two").value();
        // Ids must be unique across the whole bar, not just within a submenu: "same" appears once
        // in A and once in B after a separator, and make_menu refuses with a message naming the
        // id.
        auto const bar = platform::make_menu({ platform::make_submenu("A", { one }).value(),
            platform::make_submenu("B", { platform::menu_separator(), two }).value() });
        ASSERT_TRUE(bar.is_error());
        EXPECT_EQ(bar.error().message, "Two items of the menu bar have the id same.");
    }

    class OnMenu : public ::testing::Test {
    protected:
        // The result of create_window is dropped; the test works on the fake window registered
        // under the label, which is null if none was made.
        std::shared_ptr<testing::FakeWindow> make(std::string const& label)
        {
            platform::WindowSettings settings;
            settings.label = label;
            (void)m_app.create_window(settings);
            return m_app.fake_window(label);
        }

        testing::TempDir m_data;
        // Declared after m_data, so the temporary folder already exists when its path is handed to
        // the fake application.
        testing::FakeApplication m_app { m_data.path() };
    };

    TEST_F(OnMenu, ShowBringsTheMainWindowBack)
    {
        auto main = make(MAIN_WINDOW);
        // Bringing the main window back takes all three operations, so a minimized window is also
        // restored and focused.
        on_menu(m_app, "show");
        EXPECT_EQ(main->count("show"), 1);
        EXPECT_EQ(main->count("unminimize"), 1);
        EXPECT_EQ(main->count("set_focus"), 1);
    }

    TEST_F(OnMenu, CloseAsksTheFocusedWindowOnly)
    {
        auto approval = make("approval");
        auto browser = make("agent-browser");
        auto main = make(MAIN_WINDOW);

        // With no window focused, close touches none; after the browser takes focus, only it is
        // closed.
        on_menu(m_app, "close");
        EXPECT_EQ(approval->count("close") + browser->count("close") + main->count("close"), 0)
            << "no window has the focus";

        browser->set_focused(true);
        on_menu(m_app, "close");
        EXPECT_EQ(browser->count("close"), 1);
        EXPECT_EQ(approval->count("close") + main->count("close"), 0);
    }

    TEST_F(OnMenu, ReloadRunsInTheMainWindowWhicheverHasTheFocus)
    {
        // No main window: nothing happens.
        on_menu(m_app, "reload");

        auto browser = make("agent-browser");
        auto main = make(MAIN_WINDOW);
        browser->set_focused(true);
        // The reload script runs in the main window, not in the focused browser.
        on_menu(m_app, "reload");
        EXPECT_EQ(main->scripts(), std::vector<std::string> { "location.reload()" });
        EXPECT_TRUE(browser->scripts().empty());
    }

    TEST_F(OnMenu, ShowBrowserNeverMakesTheWindow)
    {
        // With no browser window, show-browser creates none; once one exists, it is shown and
        // focused.
        on_menu(m_app, "show-browser");
        EXPECT_EQ(m_app.windows_made(), 0);

        auto browser = make("agent-browser");
        on_menu(m_app, "show-browser");
        EXPECT_EQ(browser->count("show"), 1);
        EXPECT_EQ(browser->count("set_focus"), 1);
    }

    TEST_F(OnMenu, StopAllStopsEveryTarvoKnownInThisRun)
    {
        auto agent = std::make_shared<agent::Agent>(
            m_app, config::Places::create("http://127.0.0.1:9/", std::nullopt), m_data.path());
        // Managed by type so on_menu can reach the agent through the application state.
        m_app.manage<agent::Agent>(agent);
        // Two ids in different modes: stop-all must mark both stopped whatever their mode, giving
        // the set {7, 8}.
        agent->with_state([](agent::State& state) {
            state.modes[7] = agent::Mode::Auto;
            state.modes[8] = agent::Mode::Manual;
        });

        on_menu(m_app, "stop-all");
        auto const stopped = agent->with_state([](agent::State const& state) { return state.stopped; });
        EXPECT_EQ(stopped, (std::set<std::int64_t> { 7, 8 }));
    }

    TEST_F(OnMenu, OtherIdsDoNothing)
    {
        auto main = make(MAIN_WINDOW);
        main->set_focused(true);
        // Each id differs from a real one by case, by being a system item or by a missing letter,
        // and none may act on the focused main window.
        for (auto const* id : { "", "Show", "quit", "check-for-update" })
            on_menu(m_app, id);
        for (auto const* operation : { "show", "hide", "close", "set_focus", "evaluate_script" })
            EXPECT_EQ(main->count(operation), 0) << operation;
    }

    TEST(SetupMenu, InstalledAfterTheMainWindowAndRouted)
    {
        testing::TempDir data;
        testing::FakeApplication app(data.path());
        auto const places = config::Places::create("http://127.0.0.1:9/", std::nullopt);
        ASSERT_TRUE(setup_app(app, places).is_ok());

        auto const menu = app.menu();
        ASSERT_TRUE(menu);
        // The installed bar has as many submenus as build_menu gives, and the stored handler
        // routes "show" to focus the main window.
        EXPECT_EQ(menu->submenus.size(), build_menu(app).value().submenus.size());
        auto const handler = app.menu_handler();
        ASSERT_TRUE(handler);
        handler(app, "show");
        EXPECT_EQ(app.fake_window(MAIN_WINDOW)->count("set_focus"), 1);
    }

    TEST(SetupMenu, AFailedMenuStopsTheSetUpWithItsError)
    {
        testing::TempDir data;
        testing::FakeApplication app(data.path());
        // Makes the menu step fail with this message, which setup_app must return unchanged.
        app.fail_menu("The menu bar could not be made.");
        auto const places = config::Places::create("http://127.0.0.1:9/", std::nullopt);

        auto const result = setup_app(app, places);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, "The menu bar could not be made.");
        // The steps before it ran, the routing after it did not.
        EXPECT_TRUE(app.state<agent::Agent>());
        EXPECT_TRUE(app.fake_window(MAIN_WINDOW));
        EXPECT_FALSE(app.menu_handler());
    }

}
}
