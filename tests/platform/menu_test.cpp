// The menu bar in the real window shell: shown in the windows that ask for
// it, its shortcuts at work in every window and dialog, one About dialog,
// and the window each dialog belongs to.

#include "platform/gtk/window.h"
#include "platform/shell_host.h"

#include <gtest/gtest.h>
#include <future>
#include <gtk/gtk.h>

namespace tarvo::testing {
namespace {

    constexpr char SHORTCUT_ITEM[] = "go";

    GtkWindow* gtk_window_of(platform::Window& window)
    {
        return dynamic_cast<platform::gtk::ShellWindow&>(window).gtk_window();
    }

    void collect_menu_bars(GtkWidget* widget, gpointer found)
    {
        if (GTK_IS_MENU_BAR(widget) && gtk_widget_get_mapped(widget))
            ++*static_cast<int*>(found);
        if (GTK_IS_CONTAINER(widget))
            gtk_container_forall(GTK_CONTAINER(widget), collect_menu_bars, found);
    }

    // Menu bars on screen inside the window.
    int menu_bars_in(GtkWindow* window)
    {
        int found = 0;
        collect_menu_bars(GTK_WIDGET(window), &found);
        return found;
    }

    // The shown top-level windows of this type.
    std::vector<GtkWindow*> shown_windows_of_type(GType type)
    {
        std::vector<GtkWindow*> found;
        GList* windows = gtk_window_list_toplevels();
        for (GList* each = windows; each; each = each->next) {
            if (G_TYPE_CHECK_INSTANCE_TYPE(each->data, type) && gtk_widget_get_visible(GTK_WIDGET(each->data)))
                found.push_back(GTK_WINDOW(each->data));
        }
        g_list_free(windows);
        return found;
    }

    std::vector<GtkWindow*> about_dialogs() { return shown_windows_of_type(GTK_TYPE_ABOUT_DIALOG); }

    std::vector<GtkWindow*> message_dialogs() { return shown_windows_of_type(GTK_TYPE_MESSAGE_DIALOG); }

    GtkWindow* message_dialog_titled(std::string const& title)
    {
        for (auto* dialog : message_dialogs()) {
            if (gtk_window_get_title(dialog) == title)
                return dialog;
        }
        return nullptr;
    }

    // A key press with Ctrl held, handed to the window as the display's
    // keyboard would hand it.
    void press_with_control(GtkWindow* window, guint key)
    {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        GdkDisplay* display = gdk_window_get_display(surface);
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &count);
        for (auto const type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(surface));
            event->key.time = GDK_CURRENT_TIME;
            event->key.state = GDK_CONTROL_MASK;
            event->key.keyval = key;
            event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
            event->key.group = count > 0 ? keys[0].group : 0;
            gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        g_free(keys);
    }

    void choose_about()
    {
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "about", nullptr);
    }

    class MenuTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            auto file
                = platform::make_submenu("File", { platform::menu_item(SHORTCUT_ITEM, "Go", "CmdOrCtrl+K").value() });
            auto application_menu
                = platform::make_submenu("Test", { platform::system_item(platform::SystemItem::About) });
            ASSERT_TRUE(host().application->set_menu(
                platform::make_menu({ application_menu.release_value(), file.release_value() }).value()));
            host().application->on_menu([this](platform::Application&, std::string const& id) {
                if (id == SHORTCUT_ITEM)
                    ++m_shortcuts;
            });
        }

        void TearDown() override
        {
            for (auto* dialog : about_dialogs())
                gtk_widget_destroy(GTK_WIDGET(dialog));
            for (auto* dialog : message_dialogs())
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
            destroy_windows({ "main", "approval" });
        }

        // A window of the built-in origin, shown and given the focus.
        GtkWindow* open_focused(std::string const& label, bool show_menu_bar)
        {
            platform::WindowSettings settings;
            settings.label = label;
            settings.url = "index.html";
            settings.title = label;
            settings.show_menu_bar = show_menu_bar;
            auto made = host().application->create_window(std::move(settings));
            EXPECT_TRUE(made.is_ok());
            if (made.is_error() || !wait_for_page(*made.value(), "tarvo://localhost/"))
                return nullptr;
            GtkWindow* window = gtk_window_of(*made.value());
            // Without a window manager the window takes the focus only
            // once it is on screen.
            EXPECT_TRUE(made.value()->set_focus().is_ok());
            EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(window); }));
            return window;
        }

        // Ctrl+K in the window; true once the menu item's shortcut has
        // reached the menu handler.
        bool shortcut_works_in(GtkWindow* window)
        {
            int const before = m_shortcuts;
            press_with_control(window, GDK_KEY_k);
            return pump_until([&] { return m_shortcuts == before + 1; }, std::chrono::seconds(10));
        }

        int m_shortcuts { 0 };
    };

    TEST_F(MenuTest, TheBarShowsWhereTheSettingsAskAndItsShortcutsWorkInEveryWindow)
    {
        struct Case {
            char const* label;
            bool show_menu_bar;
        };
        for (auto const& [label, show_menu_bar] : { Case { "main", true }, Case { "approval", false } }) {
            GtkWindow* window = open_focused(label, show_menu_bar);
            ASSERT_TRUE(window) << label;
            EXPECT_EQ(menu_bars_in(window), show_menu_bar ? 1 : 0) << label;
            EXPECT_TRUE(shortcut_works_in(window)) << label;
        }
    }

    TEST_F(MenuTest, OneAboutDialogThatComesForwardWhenChosenAgain)
    {
        GtkWindow* main = open_focused("main", true);
        ASSERT_TRUE(main);
        choose_about();
        ASSERT_TRUE(pump_until([] { return about_dialogs().size() == 1; }));
        GtkWindow* about = about_dialogs().front();
        EXPECT_STREQ(gtk_window_get_title(about), "About Tarvo Test");
        EXPECT_FALSE(gtk_window_get_modal(about));

        // Chosen again from another window: the same dialog, now above that one.
        GtkWindow* approval = open_focused("approval", false);
        ASSERT_TRUE(approval);
        choose_about();
        pump_until([&] { return gtk_window_get_transient_for(about) == approval; });
        EXPECT_EQ(about_dialogs(), std::vector<GtkWindow*> { about });
        EXPECT_EQ(gtk_window_get_transient_for(about), approval);

        // Closed, it is forgotten, and the next choice makes a new one.
        gtk_dialog_response(GTK_DIALOG(about), GTK_RESPONSE_DELETE_EVENT);
        ASSERT_TRUE(pump_until([] { return about_dialogs().empty(); }));
        choose_about();
        EXPECT_TRUE(pump_until([] { return about_dialogs().size() == 1; }));
    }

    TEST_F(MenuTest, DialogsBelongToTheApplicationAndTheirWindow)
    {
        GtkWindow* main = open_focused("main", true);
        ASSERT_TRUE(main);
        GtkWindow* approval = open_focused("approval", false);
        ASSERT_TRUE(approval);
        auto show = [](std::string const& title, std::optional<bool>& answer) -> GtkWindow* {
            host().application->show_message(
                { .title = title, .text = "text" }, [&answer](bool confirmed) { answer = confirmed; });
            pump_until([&] { return message_dialog_titled(title) != nullptr; });
            return message_dialog_titled(title);
        };

        // With the focus in a window, a dialog goes above it.
        std::optional<bool> first_answer;
        GtkWindow* first = show("first", first_answer);
        ASSERT_TRUE(first);
        EXPECT_EQ(gtk_window_get_transient_for(first), approval);
        EXPECT_EQ(gtk_window_get_application(first), GTK_APPLICATION(g_application_get_default()));

        // The program's shortcuts work while a dialog has the focus: a
        // message dialog, and About.
        gtk_window_present(first);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(first); }));
        EXPECT_TRUE(shortcut_works_in(first));
        choose_about();
        ASSERT_TRUE(pump_until([] { return about_dialogs().size() == 1; }));
        GtkWindow* about = about_dialogs().front();
        EXPECT_EQ(gtk_window_get_application(about), GTK_APPLICATION(g_application_get_default()));
        gtk_window_present(about);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(about); }));
        EXPECT_TRUE(shortcut_works_in(about));

        // No window of the program has the focus: a dialog goes above the one
        // that had it last, while that one is shown.
        std::optional<bool> second_answer;
        GtkWindow* second = show("second", second_answer);
        ASSERT_TRUE(second);
        EXPECT_EQ(gtk_window_get_transient_for(second), approval);
        gtk_widget_hide(GTK_WIDGET(approval));
        std::optional<bool> third_answer;
        GtkWindow* third = show("third", third_answer);
        ASSERT_TRUE(third);
        EXPECT_EQ(gtk_window_get_transient_for(third), main);

        // The window goes, and its dialogs stay to be answered.
        destroy_windows({ "approval" });
        ASSERT_TRUE(pump_until([&] { return gtk_window_get_transient_for(first) == nullptr; }));
        ASSERT_EQ(message_dialogs().size(), 3u);
        gtk_dialog_response(GTK_DIALOG(first), GTK_RESPONSE_DELETE_EVENT);
        gtk_dialog_response(GTK_DIALOG(second), GTK_RESPONSE_OK);
        ASSERT_TRUE(pump_until([&] { return first_answer && second_answer; }));
        EXPECT_FALSE(*first_answer);
        EXPECT_TRUE(*second_answer);
    }

    TEST_F(MenuTest, TheFolderPickerGoesAboveItsWindow)
    {
        GtkWindow* main = open_focused("main", true);
        ASSERT_TRUE(main);
        // The picker waits for its answer on a thread other than the main one.
        auto picked = std::async(
            std::launch::async, [] { return host().application->pick_folder("Choose a project folder"); });
        auto pickers = [] { return shown_windows_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG); };
        ASSERT_TRUE(pump_until([&] { return pickers().size() == 1; }));
        EXPECT_EQ(gtk_window_get_transient_for(pickers().front()), main);

        gtk_dialog_response(GTK_DIALOG(pickers().front()), GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(pump_until([&] { return picked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        auto const answer = picked.get();
        ASSERT_TRUE(answer.is_ok());
        EXPECT_FALSE(answer.value()) << "cancelled";
    }

}
}
