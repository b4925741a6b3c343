#include "app/main_window.h"

#include "app/download_work.h"
#include "app/links.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/release.h"
#include "platform/shell.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

namespace tarvo::app {

namespace {

    void start_sign_out(SignOutHandler const& on_sign_out)
    {
        if (!on_sign_out)
            return;
        try {
            std::thread(on_sign_out).detach();
        } catch (std::system_error const& error) {
            report("[tarvo-ai] the sign-out thread could not start: {}", error.what());
            std::abort();
        }
    }

}

std::string main_window_startup_script(config::Places const& places)
{
    // nlohmann::json keeps keys sorted, which is the order the page expects.
    nlohmann::json const application = {
        { "platform", "linux" },
        { "updates", true },
        { "version", std::string(config::VERSION) },
    };
    return "window.__TARVO_AI__ = " + nlohmann::json(places.home.href()).dump()
        + "; window.__TARVO_AI_APP__ = Object.freeze(" + application.dump() + ");";
}

bool is_sign_out(url::URL const& url, config::Places const& places)
{
    if (!config::same_origin(url, places.home))
        return false;
    auto const path = url.path();
    return path == "/auth/logout/" || path == "/accounts/logout/";
}

bool decide_main_navigation(
    std::string const& address, bool user_gesture, config::Places const& places, SignOutHandler const& on_sign_out)
{
    auto const parsed = url::parse(address);
    if (parsed.is_ok()) {
        if (is_sign_out(parsed.value(), places))
            start_sign_out(on_sign_out);
        if (places.in_app(parsed.value()))
            return true;
    }
    // A foreign frame loading with the page, or a script sending the window
    // elsewhere on its own: refused, and nothing opens.
    if (!user_gesture)
        return false;
    log("{} opens outside the app", address);
    open_outside(address);
    return false;
}

void decide_main_new_window(std::string const& address, bool user_gesture)
{
    if (user_gesture)
        open_outside(address);
}

Result<DownloadTarget> download_target(
    std::optional<std::filesystem::path> const& downloads, std::filesystem::path const& proposed)
{
    std::string name = proposed.filename().string();
    if (name.empty() || !utf8::is_valid(name))
        name = "download";
    // Without a Downloads folder the download stays in the folder the shell
    // proposed, and there too it takes a free name.
    auto folder = downloads ? *downloads : proposed.parent_path();
    if (!folder.is_absolute())
        return Error("it has no folder to go to");
    return DownloadTarget { std::move(folder), std::move(name) };
}

void decide_main_download(std::optional<std::filesystem::path> const& downloads, platform::DownloadRequest& request)
{
    auto const target = download_target(downloads, request.destination);
    auto const started = target.is_ok()
        ? download_through_work_folder(request, target.value().folder, target.value().name)
        : Result<void>(target.error());
    if (started.is_error()) {
        report("[tarvo-ai] the download of {} was not started: {}", request.url, started.error().message);
        request.allow = false;
    }
}

platform::WindowSettings main_window_settings(
    config::Places const& places, std::optional<std::filesystem::path> downloads, SignOutHandler on_sign_out)
{
    platform::WindowSettings settings;
    settings.label = MAIN_WINDOW;
    settings.url = "index.html";
    settings.title = "Tarvo AI";
    settings.inner_size = { 1280, 840 };
    settings.min_inner_size = platform::Size { 760, 540 };
    settings.show_menu_bar = true;
    settings.startup_script = main_window_startup_script(places);
    settings.on_navigation = [places, on_sign_out = std::move(on_sign_out)](platform::Navigation const& navigation) {
        return decide_main_navigation(navigation.url, navigation.user_gesture, places, on_sign_out);
    };
    settings.on_new_window
        = [](platform::NewWindowRequest const& request) { decide_main_new_window(request.url, request.user_gesture); };
    settings.on_download = [downloads = std::move(downloads)](
                               platform::DownloadRequest& request) { decide_main_download(downloads, request); };
    return settings;
}

Result<void> open_window(platform::Application& application, config::Places const& places, SignOutHandler on_sign_out)
{
    std::optional<std::filesystem::path> downloads;
    if (auto folder = application.download_dir(); folder.is_ok())
        downloads = folder.release_value();
    // Where this run's downloads go: the shell proposes the home folder when
    // there is no Downloads folder.
    auto const download_folder = downloads ? Result<std::filesystem::path>(*downloads) : application.home_dir();
    if (download_folder.is_ok())
        remove_left_download_folders(download_folder.value());
    TRY(application.create_window(main_window_settings(places, std::move(downloads), std::move(on_sign_out))));
    return ok();
}

void show_main(platform::Application& application)
{
    auto window = application.window(MAIN_WINDOW);
    if (!window)
        return;
    // Each step is tried even when the one before it failed.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}

}
