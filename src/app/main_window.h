#pragma once

// The main window: the start page first, then the service's web app.

#include "base/result.h"
#include "config/places.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvo::platform {
class Application;
struct DownloadRequest;
struct WindowSettings;
}

namespace tarvo::app {

inline constexpr char MAIN_WINDOW[] = "main";

// Called, on a thread of its own, when the web app navigates to its sign-out
// page; the agent signs this computer out beside it.
using SignOutHandler = std::function<void()>;

Result<void> open_window(
    platform::Application& application, config::Places const& places, SignOutHandler on_sign_out = {});

// Shows the main window, brings it out of minimisation and focuses it.
void show_main(platform::Application& application);

// The script that sets window.__TARVO_AI__ and window.__TARVO_AI_APP__
// before any page script runs.
std::string main_window_startup_script(config::Places const& places);

// Whether a navigation to `url` is the web app's sign-out on home's origin.
bool is_sign_out(url::URL const& url, config::Places const& places);

// The navigation policy: true lets the page load in the window. Anything
// else is refused; it goes to the system's link opener only when a person's
// click or key press started it, so that no page, and no frame inside one,
// can start the browser on its own.
bool decide_main_navigation(
    std::string const& address, bool user_gesture, config::Places const& places, SignOutHandler const& on_sign_out);

// The new-window policy: never a window of the program; a request that a
// person's act started goes to the system's link opener.
void decide_main_new_window(std::string const& address, bool user_gesture);

// Where a download proposed at `proposed` goes: the Downloads folder or,
// when there is none, the proposed folder; and the proposed file name, or
// "download" when it is empty or not UTF-8.
struct DownloadTarget {
    std::filesystem::path folder;
    std::string name;
};
Result<DownloadTarget> download_target(
    std::optional<std::filesystem::path> const& downloads, std::filesystem::path const& proposed);

// The download policy: the download is written in a work folder of its own
// in the target folder and lands under a free name there once it is whole;
// when no work folder can be made it is refused, and said so.
void decide_main_download(std::optional<std::filesystem::path> const& downloads, platform::DownloadRequest& request);

platform::WindowSettings main_window_settings(
    config::Places const& places, std::optional<std::filesystem::path> downloads, SignOutHandler on_sign_out);

}
