// The browser window and its hooks. The hooks run on the main thread and
// never wait.

#include "agent/browser/browser.h"
#include "agent/browser/page_dialogs.h"
#include "base/log.h"
#include "platform/shell.h"

#include <cstdlib>
#include <system_error>
#include <thread>

namespace tarvo::agent::browser {

namespace {

    std::string scheme_of(std::string const& address)
    {
        auto const parsed = url::parse(address);
        return parsed.is_ok() ? parsed.value().scheme() : std::string();
    }

    // Pages load only from the web and from the page's own kinds of
    // address; files and other programs' schemes are refused silently.
    bool allowed_navigation(platform::Navigation const& navigation)
    {
        auto const scheme = scheme_of(navigation.url);
        return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "blob" || scheme == "data";
    }

    // A page's new window loads in the one browser window instead. The
    // navigation waits for the main thread, so it runs on a thread of its
    // own.
    void load_in_browser_window(platform::Application& app, platform::NewWindowRequest const& request)
    {
        auto const scheme = scheme_of(request.url);
        if (scheme != "http" && scheme != "https")
            return;
        try {
            std::thread([&app, address = request.url] {
                if (auto const window = app.window(WINDOW_LABEL))
                    (void)window->navigate(address);
            }).detach();
        } catch (std::system_error const& failure) {
            tarvo::report("[tarvo-ai] the browser could not start a thread: {}", failure.what());
            std::abort();
        }
    }

}

Result<std::shared_ptr<platform::Window>> Browser::open_window(url::URL const& address)
{
    platform::WindowSettings settings;
    settings.label = WINDOW_LABEL;
    settings.url = address.href();
    settings.title = WINDOW_TITLE;
    settings.inner_size = { 1180, 820 };
    settings.min_inner_size = platform::Size { 480, 360 };
    settings.show_menu_bar = true;
    settings.private_data = true;
    settings.user_agent = USER_AGENT;
    settings.on_navigation = allowed_navigation;
    settings.on_new_window
        = [&app = m_app](platform::NewWindowRequest const& request) { load_in_browser_window(app, request); };
    settings.on_download = [](platform::DownloadRequest& download) { download.allow = false; };
    settings.on_page_dialog
        = [dialogs = m_dialogs](platform::PageDialog const& dialog) { return dialogs->answer(dialog); };
    settings.keep_off_clipboard = true;
    return m_app.create_window(std::move(settings));
}

}
