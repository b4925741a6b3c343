// The agent browser in the real program under Xvfb, on pages that load
// slowly, never stop running a script, or redirect where the browser may not
// go: each step reports the page it went to, and no page keeps the browser
// from the next step.

#include "e2e/browser_steps.h"
#include "support/process_state.h"

#include <chrono>
#include <httplib.h>
#include <thread>

namespace tarvo::e2e {
namespace {

    constexpr char LINKS[] = "<!doctype html><title>Links</title><a href=\"/loading/slow\">Slow</a>"
                             "<a href=\"/loading/to-file\">Away</a>";

    class BrowserLoading : public BrowserStepTest {
    protected:
        void add_pages() override
        {
            serve_page("/loading/links", LINKS);
            serve_page("/loading/endless", "<!doctype html><title>Endless</title><script>while (true) {}</script>");
            auto& server = m_service.server();
            server.Get("/loading/slow", [](httplib::Request const&, httplib::Response& response) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                response.set_content(
                    "<!doctype html><title>Slow page</title><p>Worth the wait</p>", "text/html; charset=utf-8");
            });
            server.Get("/loading/to-file", [](httplib::Request const&, httplib::Response& response) {
                response.set_redirect("file:///etc/passwd", 302);
            });
        }

        std::string address(std::string const& path) const { return m_service.base_url() + "loading/" + path; }
    };

    TEST_F(BrowserLoading, EachStepReportsThePageItWentToAndNoPageStallsTheNext)
    {
        m_program = m_session.start(TARVO_PROGRAM);
        std::string const links_output = fmt::format(
            "Page: Links\nAddress: {}\n\n[1] link \"Slow\" -> /loading/slow\n[2] link \"Away\" -> /loading/to-file",
            address("links"));
        auto const slow_output = fmt::format("Page: Slow page\nAddress: {}\n\nWorth the wait", address("slow"));

        EXPECT_EQ(run("open-links", "browser_open", { { "url", address("links") } })["output"], links_output);

        // The redirect is refused, and the window stays on its page.
        auto const away = run("click-away", "browser_click", { { "ref", 2 } });
        EXPECT_EQ(away,
            (Json { { "status", "done" }, { "output", links_output },
                { "summary", "Clicked \u201cAway\u201d \u00b7 Links" }, { "error", "" } }));
        EXPECT_EQ(run("read-after-away", "browser_read", Json::object())["output"], links_output);

        // A slow page is read once it is there, after a click and after an open.
        auto const clicked = run("click-slow", "browser_click", { { "ref", 1 } });
        EXPECT_EQ(clicked["summary"], "Clicked \u201cSlow\u201d \u00b7 Slow page") << clicked.dump();
        EXPECT_EQ(clicked["output"], slow_output);
        EXPECT_EQ(run("open-links-again", "browser_open", { { "url", address("links") } })["output"], links_output);
        EXPECT_EQ(run("open-slow", "browser_open", { { "url", address("slow") } }),
            (Json { { "status", "done" }, { "output", slow_output }, { "summary", "Slow page" }, { "error", "" } }));

        // A page that never stops its script fails its step, and its web
        // process goes with it.
        EXPECT_EQ(run("open-endless", "browser_open", { { "url", address("endless") } }),
            (Json { { "status", "failed" }, { "output", "" }, { "summary", "" },
                { "error", "The page couldn't be read: The page didn't answer in time." } }));
        auto const after = run("open-after-endless", "browser_open", { { "url", address("links") } });
        EXPECT_EQ(after["output"], links_output) << after.dump();
        EXPECT_TRUE(testing::busy_descendants(m_program->pid()).empty());
    }

}
}
