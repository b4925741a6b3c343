#include "agent/approval/approval_window.h"

#include "base/log.h"
#include "base/url/url.h"
#include "config/built_in_origin.h"
#include "platform/shell.h"

namespace tarvo::agent::approval {

namespace {

    platform::WindowSettings window_settings()
    {
        return platform::WindowSettings {
            .label = APPROVAL_WINDOW,
            .url = "approval.html",
            .title = "Approve a step — Tarvo AI",
            .inner_size = { 560, 520 },
            .min_inner_size = platform::Size { 440, 380 },
            .focused = true,
            .centered = true,
            .always_on_top = true,
            .on_navigation = [](platform::Navigation const& navigation) { return allows_navigation(navigation.url); },
        };
    }

}

void show_window(platform::Application& app)
{
    if (auto window = app.window(APPROVAL_WINDOW)) {
        (void)window->show();
        (void)window->unminimize();
        (void)window->set_focus();
        return;
    }
    if (auto made = app.create_window(window_settings()); made.is_error())
        report("[approval] the window couldn't be opened: {}", made.error().message);
}

void draw_attention(platform::Application& app)
{
    if (auto main = app.window("main"))
        (void)main->request_attention();
}

void hide_window(platform::Application& app)
{
    if (auto window = app.window(APPROVAL_WINDOW))
        (void)window->hide();
}

bool allows_navigation(std::string_view url)
{
    // Built-in pages come only from their own scheme, never over http, so a
    // page on a local http server is no built-in page here.
    auto const parsed = url::parse(url);
    return parsed.is_ok() && parsed.value().scheme() == config::BUILT_IN_SCHEME
        && parsed.value().host() == std::optional<std::string>(config::BUILT_IN_HOST);
}

}
