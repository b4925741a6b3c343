#pragma once

// One real Application per test process, built by main() in shell_host.cpp;
// the tests run inside its set-up step and pump the main loop while they wait.

#include "config/app_context.h"
#include "platform/shell.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarvo::testing {

struct ShellHost {
    platform::Application* application { nullptr };
    std::string identifier;
    int http_port { 0 };
    std::string http_origin; // http://127.0.0.1:PORT
    std::string other_http_origin; // http://localhost:PORT: same server, another origin

    // Settable by each test; reset between tests.
    platform::Dispatcher dispatcher;
    platform::WindowEventHook window_event;
    std::vector<platform::RunEvent> run_events;
};

ShellHost& host();

// The context that the host builds its application from. Each test program
// that runs on the host supplies it: the platform tests a small one of their
// own, the built-in page tests the program's real one.
config::AppContext host_context(std::string const& identifier);

// Runs the main loop until `done` holds or the time is up.
bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
void pump_for(std::chrono::milliseconds duration);

// Evaluates `script` in the window and waits for its value.
Result<platform::Json> evaluate(platform::Window& window, std::string const& script);

// Waits until the window shows a page whose address starts with `url_prefix`
// and has finished loading.
bool wait_for_page(platform::Window& window, std::string const& url_prefix);

// Shows `html` in the window as though it had been loaded from `url`, and
// waits for it: WebKit gives the page that address and its origin. For
// origins that no loopback server can have, such as a scheme's default port.
bool show_page_at(platform::Window& window, std::string const& url, std::string const& html);

// How a bridge call ended: resolved with a value, or rejected with one.
struct BridgeAnswer {
    bool resolved { false };
    platform::Json value;
};

// Runs the bridge call `command`/`arguments_json` from the page, through
// `window.__TARVO_SHELL__.invoke`, and waits for its outcome: the resolved
// value or the rejection value.
BridgeAnswer invoke(platform::Window& window, std::string const& command, std::string const& arguments_json);

// The same, as a raw fetch of the bridge with `body`, for pages without the
// shell object or with bodies that invoke would never send.
BridgeAnswer fetch_bridge(platform::Window& window, std::string const& command, std::string const& body);

// Destroys every window the test made.
void destroy_windows(std::vector<std::string> const& labels);

}
