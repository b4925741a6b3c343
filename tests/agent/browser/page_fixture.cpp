#include "page_fixture.h"

#include "agent/browser/page_scripts.h"
#include "base/utf8.h"
#include "platform/shell_host.h"

#include <fmt/format.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

namespace tarvo::testing {

namespace {

    // Shared between the tests and the server thread; lock guards pages and next, which show
    // writes while the handler reads.
    struct PageServer {
        httplib::Server server;
        std::thread thread;
        std::string origin;
        std::mutex lock;
        std::map<std::string, std::string> pages;
        int next { 0 };
    };

    // Lives from SetUpTestSuite to TearDownTestSuite; the handler reaches it through this pointer
    // since its lambda captures nothing.
    PageServer* g_server = nullptr;

}

void PageTest::SetUpTestSuite()
{
    g_server = new PageServer;
    // Only digits after /page/ match; a number never stored gets 404.
    g_server->server.Get(R"(/page/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        std::lock_guard guard(g_server->lock);
        auto page = g_server->pages.find(request.path);
        if (page == g_server->pages.end()) {
            response.status = 404;
            return;
        }
        response.set_content(page->second, "text/html; charset=utf-8");
    });
    // Binding first makes origin known before the listening thread starts, so show can build URLs
    // at once.
    int const port = g_server->server.bind_to_any_port("127.0.0.1");
    g_server->origin = fmt::format("http://127.0.0.1:{}", port);
    g_server->thread = std::thread([] { g_server->server.listen_after_bind(); });
}

void PageTest::TearDownTestSuite()
{
    // stop makes listen_after_bind return, so the join below can finish.
    g_server->server.stop();
    g_server->thread.join();
    delete g_server;
    g_server = nullptr;
}

void PageTest::TearDown()
{
    if (m_window)
        (void)m_window->destroy();
    m_window = nullptr;
    // A window that goes is gone once the loop has run.
    pump_until([] { return host().application->window("agent-browser") == nullptr; });
}

std::string const& PageTest::origin() const { return g_server->origin; }

void PageTest::show(std::string const& html)
{
    std::string path;
    {
        std::lock_guard guard(g_server->lock);
        // Pre-increment makes the first page /page/1, and every show gets a path of its own.
        path = fmt::format("/page/{}", ++g_server->next);
        g_server->pages[path] = html;
    }
    std::string const url = g_server->origin + path;
    // The first show creates the window under the label TearDown later waits to see gone; later
    // shows only navigate it.
    if (!m_window) {
        platform::WindowSettings settings;
        settings.label = "agent-browser";
        settings.url = url;
        settings.title = "Tarvo AI Browser";
        settings.inner_size = { 1180, 820 };
        settings.min_inner_size = platform::Size { 480, 360 };
        settings.private_data = true;
        auto window = host().application->create_window(std::move(settings));
        ASSERT_TRUE(window.is_ok()) << window.error().message;
        m_window = window.release_value();
    } else {
        auto navigated = m_window->navigate(url);
        ASSERT_TRUE(navigated.is_ok()) << navigated.error().message;
    }
    // On failure the message shows the URL actually reached.
    ASSERT_TRUE(wait_for_page(*m_window, url)) << m_window->url();
}

platform::Json PageTest::answer(std::string const& script)
{
    EXPECT_TRUE(m_window);
    if (!m_window)
        return nullptr;
    // In the browser's own script world, as the browser runs its scripts.
    std::optional<Result<platform::Json>> outcome;
    // outcome is set by the callback, possibly only while pump_until runs the loop.
    m_window->evaluate_script(agent::browser::wrap_script(script), agent::browser::SCRIPT_WORLD,
        [&](Result<platform::Json> result) { outcome = std::move(result); });
    EXPECT_TRUE(pump_until([&] { return outcome.has_value(); })) << "the script gave no answer in time";
    if (!outcome)
        return nullptr;
    auto& value = *outcome;
    EXPECT_TRUE(value.is_ok()) << value.error().message;
    if (value.is_error())
        return nullptr;
    // The wrapper's JSON text, which must itself be readable JSON.
    EXPECT_TRUE(value.value().is_string()) << value.value().dump();
    if (!value.value().is_string())
        return nullptr;
    // Parsing without exceptions: unreadable text comes back discarded and is turned into null
    // below.
    auto parsed = platform::Json::parse(value.value().get<std::string>(), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << value.value().get<std::string>();
    return parsed.is_discarded() ? platform::Json(nullptr) : parsed;
}

platform::Json PageTest::probe(std::string const& expression)
{
    EXPECT_TRUE(m_window);
    if (!m_window)
        return nullptr;
    // On failure the error is recorded as a test failure and null is returned.
    auto value = evaluate(*m_window, expression);
    EXPECT_TRUE(value.is_ok()) << value.error().message;
    return value.is_ok() ? value.release_value() : platform::Json(nullptr);
}

// Counts UTF-16 code units: a code point above U+FFFF needs a surrogate pair, so U+00E9 followed
// by U+1F600 gives 1 + 2 = 3.
std::size_t utf16_length(std::string_view text)
{
    std::size_t length = 0;
    std::size_t offset = 0;
    while (offset < text.size())
        length += utf8::next(text, offset) > 0xffff ? 2 : 1;
    return length;
}

}
