// How much a page read costs on a page far past the reading limit, against
// one just under it. The reading stops walking once it has enough, so a page
// 100 times longer than the limit should cost about the same: the goal is a
// ratio of at most 1.5.
//
// Run under a display: scripts/with-display.sh build/bench/agent_browser/agent_browser_benchmark

#include "agent/browser/browser.h"
#include "platform/shell.h"
#include "platform/test_assets.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <httplib.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using tarvo::agent::browser::Browser;

constexpr std::size_t LIMIT = 14000;
constexpr int READS = 20;

// Paragraphs of plain text until the page holds `length` characters of it.
std::string page_of(std::size_t length)
{
    std::string html = "<!doctype html><title>Bench</title>";
    std::size_t text = 0;
    for (int line = 0;; ++line) {
        auto const paragraph = fmt::format("Line {:07} of the benchmark page, plain words only.", line);
        // Each line counts one more for its line break.
        if (text + paragraph.size() + 1 > length)
            break;
        text += paragraph.size() + 1;
        html += "<p>" + paragraph + "</p>";
    }
    return html;
}

// Mean time of one read of the page at `address`, in milliseconds.
double mean_read_ms(tarvo::platform::Application& app, Browser& browser, std::string const& address)
{
    auto window = app.window(tarvo::agent::browser::WINDOW_LABEL);
    auto const since = window->page_state().navigations;
    (void)window->navigate(address);
    (void)browser.settle(*window, true, since);
    auto const first = browser.read(*window, "");
    if (!first.ok) {
        fmt::print(stderr, "the page could not be read: {}\n", first.error);
        std::exit(1);
    }
    auto const started = std::chrono::steady_clock::now();
    for (int i = 0; i < READS; ++i)
        (void)browser.read(*window, "");
    std::chrono::duration<double, std::milli> const spent = std::chrono::steady_clock::now() - started;
    return spent.count() / READS;
}

void measure(tarvo::platform::Application& app, std::string const& origin)
{
    Browser browser(app);
    auto const start = tarvo::url::parse(origin + "/short");
    auto built = browser.open_window(start.value());
    if (built.is_error()) {
        fmt::print(stderr, "no browser window: {}\n", built.error().message);
        std::exit(1);
    }
    double const short_ms = mean_read_ms(app, browser, origin + "/short");
    double const long_ms = mean_read_ms(app, browser, origin + "/long");
    fmt::print("page just under the limit ({} characters): {:.2f} ms per read\n", LIMIT - 100, short_ms);
    fmt::print("page 100 times the limit ({} characters): {:.2f} ms per read\n", LIMIT * 100, long_ms);
    fmt::print("ratio: {:.2f} (goal: at most 1.5)\n", long_ms / short_ms);
}

}

int main()
{
    tarvo::testing::TempDir home;
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    std::string const short_page = page_of(LIMIT - 100);
    std::string const long_page = page_of(LIMIT * 100);
    httplib::Server server;
    server.Get("/short",
        [&](httplib::Request const&, httplib::Response& response) { response.set_content(short_page, "text/html"); });
    server.Get("/long",
        [&](httplib::Request const&, httplib::Response& response) { response.set_content(long_page, "text/html"); });
    int const port = server.bind_to_any_port("127.0.0.1");
    std::thread server_thread([&] { server.listen_after_bind(); });
    auto const origin = fmt::format("http://127.0.0.1:{}", port);

    auto built = tarvo::platform::Builder()
                     .setup([&](tarvo::platform::Application& app) -> tarvo::Result<void> {
                         // The browser waits for the main loop, so it works on a
                         // thread of its own while the loop runs.
                         std::thread([&app, &server, &home, origin] {
                             measure(app, origin);
                             server.stop();
                             // The loop ends the program without unwinding.
                             std::filesystem::remove_all(home.path());
                             app.exit(0);
                         }).detach();
                         return tarvo::ok();
                     })
                     .build(tarvo::testing::test_context(fmt::format("org.tarvo.BrowserBench.p{}", getpid())));
    if (built.is_error()) {
        fmt::print(stderr, "the application could not be built: {}\n", built.error().message);
        server.stop();
        server_thread.join();
        return 1;
    }
    server_thread.detach();
    tarvo::platform::Builder::run(
        built.release_value(), [](tarvo::platform::Application&, tarvo::platform::RunEvent) {});
}
