#include "platform/shell_host.h"
#include "platform/test_assets.h"

#include "platform/gtk/window.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <thread>

namespace tarvo::testing {
namespace {

    using platform::Json;
    using platform::WindowSettings;

    WindowSettings built_in_window(std::string label, std::string url = "index.html")
    {
        WindowSettings settings;
        settings.label = std::move(label);
        settings.url = std::move(url);
        settings.title = "test";
        return settings;
    }

    std::shared_ptr<platform::Window> open(WindowSettings settings)
    {
        std::string const url = settings.url.find("://") == std::string::npos ? "tarvo://localhost/" : settings.url;
        auto window = host().application->create_window(std::move(settings));
        EXPECT_TRUE(window.is_ok()) << (window.is_error() ? window.error().message : "");
        if (window.is_error())
            return nullptr;
        EXPECT_TRUE(wait_for_page(*window.value(), url)) << window.value()->url();
        return window.value();
    }

    class WindowTest : public ::testing::Test {
    protected:
        void TearDown() override { destroy_windows({ "main", "second", "keep", "go" }); }
    };

    TEST_F(WindowTest, BuiltInPageRunsItsOwnScriptButNoInlineOne)
    {
        auto window = open(built_in_window("main"));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->url(), "tarvo://localhost/index.html");
        EXPECT_EQ(evaluate(*window, "document.title").value(), "built-in");
        EXPECT_EQ(evaluate(*window, "window.externalRan === true").value(), true);
        // The policy header lets only the page's own script files run.
        EXPECT_EQ(evaluate(*window, "typeof window.inlineRan").value(), "undefined");
    }

    TEST_F(WindowTest, LabelsAreUniqueAndLookedUp)
    {
        auto window = open(built_in_window("main"));
        ASSERT_TRUE(window);
        EXPECT_EQ(host().application->window("main"), window);
        EXPECT_EQ(host().application->window("none"), nullptr);
        auto again = host().application->create_window(built_in_window("main"));
        ASSERT_TRUE(again.is_error());
        EXPECT_EQ(again.error().message, "A window labelled main already exists.");
    }

    TEST_F(WindowTest, EvaluateScriptGivesTheValueAsJson)
    {
        auto window = open(built_in_window("main"));
        ASSERT_TRUE(window);
        struct Case {
            char const* script;
            Json expected;
        };
        for (auto const& [script, expected] : std::vector<Case> {
                 { "1 + 1", 2 },
                 { "'a' + 'b'", "ab" },
                 { "({ list: [1, null, true] })", Json { { "list", { 1, nullptr, true } } } },
                 { "undefined", nullptr },
                 { "JSON.stringify({ a: 1 })", "{\"a\":1}" },
             }) {
            auto value = evaluate(*window, script);
            ASSERT_TRUE(value.is_ok()) << script;
            EXPECT_EQ(value.value(), expected) << script;
        }
        auto failure = evaluate(*window, "throw new Error('boom')");
        ASSERT_TRUE(failure.is_error());
        EXPECT_NE(failure.error().message.find("boom"), std::string::npos) << failure.error().message;
    }

    TEST_F(WindowTest, StartupScriptRunsBeforeEveryPagesScripts)
    {
        auto settings = built_in_window("main");
        settings.startup_script = "window.fromStartup = 42;";
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        EXPECT_EQ(evaluate(*window, "window.seenByPage").value(), 42);
        ASSERT_TRUE(window->navigate("other.html").is_ok());
        ASSERT_TRUE(wait_for_page(*window, "tarvo://localhost/other.html"));
        EXPECT_EQ(evaluate(*window, "window.seenByPage").value(), 42);
    }

    TEST_F(WindowTest, UserAgentIsTheWindowsOwn)
    {
        auto settings = built_in_window("main");
        settings.user_agent = "TestAgent/1.0";
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        EXPECT_EQ(evaluate(*window, "navigator.userAgent").value(), "TestAgent/1.0");
    }

    TEST_F(WindowTest, RefusedNavigationKeepsThePage)
    {
        std::vector<std::string> asked;
        std::vector<bool> gestures;
        auto settings = built_in_window("main");
        settings.on_navigation = [&](platform::Navigation const& navigation) {
            asked.push_back(navigation.url);
            gestures.push_back(navigation.user_gesture);
            return navigation.url.find("forbidden") == std::string::npos;
        };
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        ASSERT_EQ(asked, std::vector<std::string> { "tarvo://localhost/index.html" });
        ASSERT_TRUE(evaluate(*window, "window.marker = 'still here'; true").is_ok());

        std::string const target = host().http_origin + "/forbidden.html";
        ASSERT_TRUE(evaluate(*window, fmt::format("location.href = '{}'; true", target)).is_ok());
        ASSERT_TRUE(pump_until([&] { return asked.size() == 2; }));
        EXPECT_EQ(asked.back(), target);
        // WebKit counts a script that the program runs as the person's act.
        EXPECT_EQ(gestures, (std::vector<bool> { false, true }));
        pump_for(std::chrono::milliseconds(300));
        EXPECT_EQ(window->url(), "tarvo://localhost/index.html");
        EXPECT_EQ(evaluate(*window, "window.marker").value(), "still here");
    }

    TEST_F(WindowTest, NewWindowGoesToTheHookAndNoWindowIsMade)
    {
        std::vector<std::string> asked;
        auto settings = built_in_window("main");
        settings.on_new_window = [&](platform::NewWindowRequest const& request) { asked.push_back(request.url); };
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        GList* before = gtk_window_list_toplevels();
        auto const toplevels_before = g_list_length(before);
        g_list_free(before);

        std::string const target = host().http_origin + "/page.html";
        ASSERT_TRUE(evaluate(*window, fmt::format("window.open('{}') === null", target)).is_ok());
        ASSERT_TRUE(pump_until([&] { return !asked.empty(); }));
        EXPECT_EQ(asked, std::vector<std::string> { target });
        pump_for(std::chrono::milliseconds(200));
        GList* after = gtk_window_list_toplevels();
        EXPECT_EQ(g_list_length(after), toplevels_before);
        g_list_free(after);
        EXPECT_EQ(window->url(), "tarvo://localhost/index.html");
    }

    TEST_F(WindowTest, APagesOwnFramesPopUpsAndNavigationsCarryNoGesture)
    {
        std::vector<std::pair<std::string, bool>> navigations;
        std::vector<std::string> new_windows;
        std::string const other = host().other_http_origin;
        std::string const page = fmt::format("{}/self-driven.html?other={}", host().http_origin, other);
        auto settings = built_in_window("main", page);
        settings.on_navigation = [&](platform::Navigation const& navigation) {
            navigations.emplace_back(navigation.url, navigation.user_gesture);
            return navigation.url.find("forbidden") == std::string::npos;
        };
        settings.on_new_window = [&](platform::NewWindowRequest const& request) { new_windows.push_back(request.url); };
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        ASSERT_TRUE(pump_until([&] { return navigations.size() == 3; }));
        pump_for(std::chrono::milliseconds(500));
        EXPECT_EQ(navigations,
            (std::vector<std::pair<std::string, bool>> {
                { page, false }, { other + "/page.html", false }, { other + "/forbidden.html", false } }));
        // The pop-up blocker dropped the script's window.open.
        EXPECT_TRUE(new_windows.empty());
        EXPECT_EQ(window->url(), page);
    }

    TEST_F(WindowTest, OnlyTheMainFramesNavigationsToTheCaughtSchemeReachItsHookAndNoneLoads)
    {
        constexpr char SCHEME[] = "tarvo-caught";
        std::vector<std::string> asked;
        std::vector<std::string> caught;
        std::string const page = fmt::format("{}/caught-frames.html?to={}", host().http_origin, SCHEME);
        auto settings = built_in_window("main", page);
        settings.on_navigation = [&](platform::Navigation const& navigation) {
            asked.push_back(navigation.url);
            return true;
        };
        settings.caught_scheme = SCHEME;
        settings.on_caught = [&](std::string const& url) { caught.push_back(url); };
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);

        // The page's own script goes there once its frames have tried.
        ASSERT_TRUE(pump_until([&] { return !caught.empty(); }));
        pump_for(std::chrono::milliseconds(500));
        EXPECT_EQ(caught, std::vector<std::string> { "tarvo-caught://main?script" });
        EXPECT_EQ(window->url(), page);

        // A redirect of the main frame's own load.
        std::string const redirect = host().http_origin + "/redirect-to?to=tarvo-caught%3A%2F%2Fmain%3Fredirect";
        ASSERT_TRUE(window->navigate(redirect).is_ok());
        ASSERT_TRUE(pump_until([&] { return caught.size() == 2; }));
        EXPECT_EQ(caught.back(), "tarvo-caught://main?redirect");
        EXPECT_FALSE(window->url().starts_with(SCHEME)) << window->url();
        // No error page took the page's place.
        EXPECT_NE(evaluate(*window, "document.documentElement.outerHTML").value().get<std::string>().find("iframe"),
            std::string::npos);

        for (auto const& url : asked)
            EXPECT_FALSE(url.starts_with(SCHEME)) << "the navigation hook was asked for " << url;
    }

    TEST_F(WindowTest, DownloadGoesWhereTheHookSays)
    {
        TempDir target_folder;
        std::vector<platform::DownloadRequest> proposals;
        std::vector<std::string> ends;
        auto settings = built_in_window("main");
        settings.on_download = [&](platform::DownloadRequest& request) {
            proposals.push_back(request);
            request.destination = target_folder / "saved.pdf";
            // The file is whole, under its name, by the time the hook hears of the end.
            request.on_end = [&, destination = request.destination](bool written) {
                ends.push_back(fmt::format("{} {}", written, read_file(destination)));
            };
        };
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        std::string const url = host().http_origin + "/report.pdf";
        ASSERT_TRUE(window->navigate(url).is_ok());
        ASSERT_TRUE(pump_until([&] { return !ends.empty(); }));
        EXPECT_EQ(ends, std::vector<std::string> { "true %PDF-1.4 test report" });
        EXPECT_EQ(names_in(target_folder.path()), std::vector<std::string> { "saved.pdf" });
        ASSERT_EQ(proposals.size(), 1u);
        EXPECT_EQ(proposals[0].url, url);
        EXPECT_EQ(proposals[0].destination, host().application->download_dir().value() / "report.pdf");
        EXPECT_EQ(window->url(), "tarvo://localhost/index.html");
    }

    // Follows the downloads of a window's web context to their end: the
    // engine's "finished" comes last, after "failed" when one failed.
    class DownloadWatch {
    public:
        struct Seen {
            int ended { 0 };
            std::vector<int> failures;
        };

        explicit DownloadWatch(platform::Window& window)
            : m_context(webkit_web_view_get_context(dynamic_cast<platform::gtk::ShellWindow&>(window).web_view()))
        {
            m_handler = g_signal_connect_data(m_context, "download-started", G_CALLBACK(on_started),
                new std::shared_ptr<Seen>(m_seen), forget, GConnectFlags(0));
        }
        ~DownloadWatch() { g_signal_handler_disconnect(m_context, m_handler); }

        bool wait_for_ends(int count) const
        {
            return pump_until([&] { return m_seen->ended >= count; });
        }
        Seen const& seen() const { return *m_seen; }

    private:
        static void forget(gpointer seen, GClosure*) { delete static_cast<std::shared_ptr<Seen>*>(seen); }

        static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
        {
            auto const& seen = *static_cast<std::shared_ptr<Seen>*>(data);
            g_signal_connect_data(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                (*static_cast<std::shared_ptr<Seen>*>(data))->failures.push_back(error->code);
            }),
                new std::shared_ptr<Seen>(seen), forget, GConnectFlags(0));
            g_signal_connect_data(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                ++(*static_cast<std::shared_ptr<Seen>*>(data))->ended;
            }),
                new std::shared_ptr<Seen>(seen), forget, GConnectFlags(0));
        }

        WebKitWebContext* m_context;
        std::shared_ptr<Seen> m_seen { std::make_shared<Seen>() };
        gulong m_handler { 0 };
    };

    TEST_F(WindowTest, RefusedDownloadWritesNothing)
    {
        struct Case {
            char const* label;
            std::function<void(platform::DownloadRequest&)> hook;
        };
        for (auto& [label, hook] : std::vector<Case> {
                 { "refused by the hook", [](platform::DownloadRequest& request) { request.allow = false; } },
                 // Windows without a hook (the sign-in window) take no downloads.
                 { "no hook", nullptr },
             }) {
            auto settings = built_in_window("main");
            settings.on_download = hook;
            auto window = open(std::move(settings));
            ASSERT_TRUE(window) << label;
            DownloadWatch watch(*window);
            ASSERT_TRUE(window->navigate(host().http_origin + "/report.pdf").is_ok());
            ASSERT_TRUE(watch.wait_for_ends(1)) << label;
            EXPECT_EQ(watch.seen().failures, std::vector<int> { WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER }) << label;
            EXPECT_TRUE(std::filesystem::is_empty(host().application->download_dir().value())) << label;
            destroy_windows({ "main" });
            ASSERT_TRUE(pump_until([] { return host().application->window("main") == nullptr; }));
        }
    }

    TEST_F(WindowTest, ADownloadNeverRemovesOrReplacesAFileThatWasThere)
    {
        TempDir folder;
        folder.write("report.pdf", "mine");
        folder.write("broken.bin", "mine too");
        struct Case {
            char const* label;
            char const* path;
            std::filesystem::path destination;
        };
        for (auto const& [label, path, destination] : std::vector<Case> {
                 // A hook that names a file that is there: the shell refuses it.
                 { "taken name", "/report.pdf", folder / "report.pdf" },
                 // The engine cannot write there: the download fails.
                 { "missing folder", "/report.pdf", folder / "missing/report.pdf" },
                 // The answer breaks off: the engine removes only its own file.
                 { "broken answer", "/broken.bin", folder / "broken (2).bin" },
             }) {
            std::vector<bool> ends;
            auto settings = built_in_window("main");
            settings.on_download = [&, destination](platform::DownloadRequest& request) {
                request.destination = destination;
                request.on_end = [&](bool written) { ends.push_back(written); };
            };
            auto window = open(std::move(settings));
            ASSERT_TRUE(window) << label;
            DownloadWatch watch(*window);
            ASSERT_TRUE(window->navigate(host().http_origin + path).is_ok()) << label;
            ASSERT_TRUE(watch.wait_for_ends(1)) << label;
            EXPECT_EQ(watch.seen().failures.size(), 1u) << label;
            // Told once, that nothing was written.
            EXPECT_EQ(ends, std::vector<bool> { false }) << label;
            EXPECT_EQ(read_file(folder / "report.pdf"), "mine") << label;
            EXPECT_EQ(read_file(folder / "broken.bin"), "mine too") << label;
            EXPECT_EQ(names_in(folder.path()), (std::vector<std::string> { "broken.bin", "report.pdf" })) << label;
            destroy_windows({ "main" });
            ASSERT_TRUE(pump_until([] { return host().application->window("main") == nullptr; }));
        }
    }

    TEST_F(WindowTest, CloseRequestCanBeRefused)
    {
        std::vector<std::pair<std::string, platform::WindowEventKind>> events;
        host().window_event = [&](platform::Application&, platform::Window& window, platform::WindowEvent& event) {
            if (event.kind == platform::WindowEventKind::Focused || event.kind == platform::WindowEventKind::Unfocused)
                return;
            events.emplace_back(window.label(), event.kind);
            if (event.kind == platform::WindowEventKind::CloseRequested && window.label() == "keep")
                event.prevent_close = true;
        };
        auto keep = open(built_in_window("keep"));
        auto go = open(built_in_window("go"));
        ASSERT_TRUE(keep && go);

        ASSERT_TRUE(keep->close().is_ok());
        ASSERT_TRUE(go->close().is_ok());
        ASSERT_TRUE(pump_until([&] { return host().application->window("go") == nullptr; }));
        EXPECT_EQ(host().application->window("keep"), keep);
        EXPECT_TRUE(keep->is_visible());
        using Kind = platform::WindowEventKind;
        EXPECT_EQ(events,
            (decltype(events) {
                { "keep", Kind::CloseRequested }, { "go", Kind::CloseRequested }, { "go", Kind::Destroyed } }));

        // What is left of a closed window says so.
        auto gone = go->show();
        ASSERT_TRUE(gone.is_error());
        EXPECT_EQ(gone.error().message, "The window go is gone.");
        EXPECT_EQ(go->url(), "");
        host().window_event = nullptr;
    }

    TEST_F(WindowTest, ShowHideAndAttention)
    {
        auto settings = built_in_window("main");
        settings.visible = false;
        auto window = open(std::move(settings));
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->is_visible());
        ASSERT_TRUE(window->show().is_ok());
        EXPECT_TRUE(window->is_visible());
        ASSERT_TRUE(window->hide().is_ok());
        EXPECT_FALSE(window->is_visible());
        for (auto result : { window->set_focus(), window->center(), window->set_always_on_top(true),
                 window->set_title("new"), window->request_attention(), window->minimize(), window->unminimize() })
            EXPECT_TRUE(result.is_ok());
        EXPECT_TRUE(window->is_visible());
    }

    TEST_F(WindowTest, WindowsGetTheContextsIconAndTheApplicationsNames)
    {
        // The About dialog shows the first picture as it stands.
        std::vector<int> sizes;
        GList* icons = gtk_window_get_default_icon_list();
        for (GList* each = icons; each; each = each->next) {
            auto* icon = GDK_PIXBUF(each->data);
            EXPECT_EQ(gdk_pixbuf_get_height(icon), gdk_pixbuf_get_width(icon));
            EXPECT_EQ(gdk_pixbuf_get_has_alpha(icon), TRUE);
            sizes.push_back(gdk_pixbuf_get_width(icon));
        }
        g_list_free(icons);
        EXPECT_EQ(sizes, (std::vector<int> { ABOUT_ICON_SIZE, 16 }));
        EXPECT_STREQ(gtk_window_get_default_icon_name(), host().identifier.c_str());
        EXPECT_STREQ(g_get_application_name(), "Tarvo Test");
    }

    // The view's size as GTK gives it, and as its page sees it.
    void expect_view_size(platform::Window& window, platform::Size size, std::string const& what)
    {
        auto* view = GTK_WIDGET(dynamic_cast<platform::gtk::ShellWindow&>(window).web_view());
        auto const allocated = [&] {
            return platform::Size { gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view) };
        };
        EXPECT_TRUE(pump_until([&] { return allocated().width == size.width && allocated().height == size.height; },
            std::chrono::seconds(10)))
            << what << ": " << allocated().width << " x " << allocated().height;
        EXPECT_EQ(evaluate(window, "[innerWidth, innerHeight]").value(), (Json { size.width, size.height })) << what;
    }

    TEST_F(WindowTest, TheSizesAreThoseOfTheWebViewBesideAMenuBarThatCameBeforeOrAfter)
    {
        platform::Size const size { 900, 640 };
        platform::Size const minimum { 500, 360 };
        auto with_sizes = [&](std::string label, bool show_menu_bar) {
            auto settings = built_in_window(std::move(label));
            settings.inner_size = size;
            settings.min_inner_size = minimum;
            settings.show_menu_bar = show_menu_bar;
            return settings;
        };
        // Made before the application has a menu bar, as the main window is.
        auto before_bar = open(with_sizes("main", true));
        ASSERT_TRUE(before_bar);
        auto menu = platform::make_submenu("Test", { platform::system_item(platform::SystemItem::About) });
        ASSERT_TRUE(host().application->set_menu(platform::make_menu({ menu.release_value() }).value()));
        // Made once it has one, as the agent browser is; and one without it.
        auto after_bar = open(with_sizes("second", true));
        auto without_bar = open(with_sizes("keep", false));
        ASSERT_TRUE(after_bar && without_bar);

        for (auto* window : { before_bar.get(), after_bar.get(), without_bar.get() }) {
            expect_view_size(*window, size, window->label());
            // Pressed down to nothing, the window keeps the view's minimum.
            gtk_window_resize(dynamic_cast<platform::gtk::ShellWindow&>(*window).gtk_window(), 1, 1);
            expect_view_size(*window, minimum, window->label() + " at its minimum");
        }
    }

    TEST_F(WindowTest, PrivateWindowsShareNoStorage)
    {
        std::string const page = host().http_origin + "/page.html";
        auto settings = built_in_window("main", page);
        settings.private_data = true;
        auto first = open(std::move(settings));
        ASSERT_TRUE(first);
        ASSERT_TRUE(evaluate(*first, "localStorage.setItem('key', 'first'); document.cookie = 'c=1'; true").is_ok());
        EXPECT_EQ(evaluate(*first, "localStorage.getItem('key')").value(), "first");

        auto other = built_in_window("second", page);
        other.private_data = true;
        auto second = open(std::move(other));
        ASSERT_TRUE(second);
        EXPECT_EQ(evaluate(*second, "localStorage.getItem('key')").value(), nullptr);
        EXPECT_EQ(evaluate(*second, "document.cookie").value(), "");
    }

    TEST_F(WindowTest, TheDefaultStoreIsKeptOnDiskAndPrivateWindowsShareNothingWithIt)
    {
        std::string const page = host().http_origin + "/page.html";
        auto kept = open(built_in_window("main", page));
        ASSERT_TRUE(kept);
        ASSERT_TRUE(evaluate(
            *kept, "localStorage.setItem('key', 'kept'); document.cookie = 'kept=1; max-age=3600; path=/'; true")
                        .is_ok());
        // Cookies go to a database in the application data folder.
        auto const cookies = host().application->app_data_dir().value() / "web/cookies.sqlite";
        EXPECT_TRUE(pump_until([&] { return std::filesystem::exists(cookies); })) << cookies;

        auto settings = built_in_window("second", page);
        settings.private_data = true;
        auto hidden = open(std::move(settings));
        ASSERT_TRUE(hidden);
        EXPECT_EQ(evaluate(*hidden, "localStorage.getItem('key')").value(), nullptr);
        EXPECT_EQ(evaluate(*hidden, "document.cookie").value(), "");
        ASSERT_TRUE(evaluate(*hidden,
            "localStorage.setItem('private', 'yes'); document.cookie = 'private=1; max-age=3600; path=/'; true")
                        .is_ok());

        // A page loaded afresh in the default store sees its own data only.
        ASSERT_TRUE(kept->navigate(page + "?again").is_ok());
        ASSERT_TRUE(wait_for_page(*kept, page + "?again"));
        EXPECT_EQ(evaluate(*kept, "document.cookie").value(), "kept=1");
        EXPECT_EQ(evaluate(*kept, "localStorage.getItem('key')").value(), "kept");
        EXPECT_EQ(evaluate(*kept, "localStorage.getItem('private')").value(), nullptr);
    }

    TEST_F(WindowTest, CallsFromOtherThreadsAreCarriedToTheMainLoop)
    {
        std::shared_ptr<platform::Window> window;
        std::string seen_url;
        std::atomic<bool> done { false };
        std::thread worker([&] {
            auto made = host().application->create_window(built_in_window("main"));
            if (made.is_ok()) {
                window = made.value();
                (void)window->set_title("from a worker");
                seen_url = host().application->window("main")->url();
            }
            done = true;
        });
        ASSERT_TRUE(pump_until([&] { return done.load(); }));
        worker.join();
        ASSERT_TRUE(window);
        EXPECT_EQ(seen_url.rfind("tarvo://localhost/", 0), 0u) << seen_url;
        EXPECT_TRUE(host().application->on_main_thread());
    }

}
}
