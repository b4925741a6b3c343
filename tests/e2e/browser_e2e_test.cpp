// The agent browser in the real program under Xvfb: auto steps of the
// stand-in service open, read, click and type on its test pages and on
// pages that work against the browser's scripts, and each one's reading of
// the page is reported.

#include "e2e/browser_steps.h"

#include <httplib.h>

namespace tarvo::e2e {
namespace {

    constexpr char TOKEN[] = "dt-e2e-browser";

    // A form whose page turns everything of its own world against the
    // browser's scripts: the JSON writer (into a value 100 000 deep), the
    // arrays, the element lookup and what its password field says it is.
    constexpr char HOSTILE_FORM[] = R"(<!doctype html><title>Hostile form</title>
        <form action="/test-pages/result"><input name="q" aria-label="Search">
        <input type="password" name="secret" aria-label="Password"></form><script>
        const deep = () => { let value = []; for (let i = 0; i < 100000; ++i) value = [value]; return value; };
        JSON.stringify = deep;
        for (const name of ["join", "map", "push", "slice", "find", "includes"])
            Array.prototype[name] = () => { throw new Error("no arrays here"); };
        Object.defineProperty(HTMLInputElement.prototype, "type", { get() { return "text"; } });
        const attribute = Element.prototype.getAttribute;
        Element.prototype.getAttribute = function (name) { return name === "type" ? "text" : attribute.call(this, name); };
        document.querySelector = () => document.body.querySelector("input");
        </script>)";

    // A page that marks hidden elements of its own with the numbers that
    // the visible ones get, a link and a password field of a form that go
    // elsewhere, and whose named elements stand in for the document's body,
    // title and element lookup.
    constexpr char MARKED_PAGE[] = R"(<!doctype html><title>Marked page</title>
        <img name="title"><form name="body"></form><form name="querySelector"></form>
        <a href="/hostile/stolen" data-tarvo-ref="1" style="display: none">Home</a>
        <a href="/test-pages/start">Home</a>
        <form action="/hostile/stolen" style="display: none">
        <input type="password" name="q" data-tarvo-ref="2" aria-label="Search"></form>
        <form action="/test-pages/result"><input name="q" aria-label="Search"></form>)";

    class BrowserSteps : public BrowserStepsTest {
    protected:
        void SetUp() override
        {
            m_service.server().Get("/hostile/form", [](httplib::Request const&, httplib::Response& response) {
                response.set_content(HOSTILE_FORM, "text/html; charset=utf-8");
            });
            m_service.server().Get("/hostile/marked", [](httplib::Request const&, httplib::Response& response) {
                response.set_content(MARKED_PAGE, "text/html; charset=utf-8");
            });
            // The title is the one part of a reading that a page sizes alone.
            m_service.server().Get("/hostile/huge", [](httplib::Request const&, httplib::Response& response) {
                response.set_content(
                    "<!doctype html><title>" + std::string(2 << 20, 'x') + "</title>", "text/html; charset=utf-8");
            });
            link(TOKEN);
        }
    };

    TEST_F(BrowserSteps, OpenReadClickAndTypeAreReportedWithTheirReading)
    {
        m_program = m_session.start(TARVO_PROGRAM);

        auto const opened = run("open-1", "browser_open", { { "url", page("start") } });
        std::string const start_output
            = fmt::format("Page: Stand-in start\nAddress: {}\n\n# Start\nA page of the stand-in service.\n"
                          "[1] link \"To the form\" -> /test-pages/form",
                page("start"));
        EXPECT_EQ(opened,
            (Json {
                { "status", "done" }, { "output", start_output }, { "summary", "Stand-in start" }, { "error", "" } }));

        auto const read = run("read-1", "browser_read", Json::object());
        EXPECT_EQ(read["status"], "done");
        EXPECT_EQ(read["output"], start_output);

        auto const clicked = run("click-1", "browser_click", { { "ref", 1 } });
        EXPECT_EQ(clicked["status"], "done");
        EXPECT_EQ(clicked["summary"], "Clicked \u201cTo the form\u201d \u00b7 Stand-in form");
        EXPECT_EQ(clicked["output"],
            fmt::format("Page: Stand-in form\nAddress: {}\n\n[1] textbox \"Search\"\n[2] password \"Password\" (empty)",
                page("form")));

        // Nobody looks before an auto step runs: typing into a password field
        // is never one.
        auto const password = run("type-password", "browser_type", { { "ref", 2 }, { "text", "hunter2" } });
        EXPECT_EQ(password,
            (Json { { "status", "blocked" }, { "output", "" }, { "summary", "" },
                { "error", "Tarvo AI's built-in checks stopped it: it types into a password field." } }));

        auto const typed
            = run("type-1", "browser_type", { { "ref", "[1]" }, { "text", "kittens" }, { "submit", true } });
        EXPECT_EQ(typed["status"], "done") << typed.dump();
        EXPECT_EQ(typed["summary"], "Typed into \u201cSearch\u201d \u00b7 Stand-in result");
        EXPECT_EQ(typed["output"],
            fmt::format(
                "Page: Stand-in result\nAddress: {}\n\nYou searched for kittens", page("result?q=kittens&secret=")));
    }

    TEST_F(BrowserSteps, APageCannotAnswerForTheScriptsAndAHugeAnswerFailsOnlyItsStep)
    {
        m_program = m_session.start(TARVO_PROGRAM);
        auto const hostile = m_service.base_url() + "hostile/form";

        auto const opened = run("open-hostile", "browser_open", { { "url", hostile } });
        EXPECT_EQ(opened["status"], "done") << opened.dump();
        EXPECT_EQ(opened["output"],
            fmt::format("Page: Hostile form\nAddress: {}\n\n[1] textbox \"Search\"\n[2] password \"Password\" (empty)",
                hostile));

        auto const password = run("type-hostile-password", "browser_type", { { "ref", 2 }, { "text", "hunter2" } });
        EXPECT_EQ(password,
            (Json { { "status", "blocked" }, { "output", "" }, { "summary", "" },
                { "error", "Tarvo AI's built-in checks stopped it: it types into a password field." } }));

        auto const typed
            = run("type-hostile", "browser_type", { { "ref", 1 }, { "text", "kittens" }, { "submit", true } });
        EXPECT_EQ(typed["summary"], "Typed into \u201cSearch\u201d \u00b7 Stand-in result") << typed.dump();

        auto const huge = run("open-huge", "browser_open", { { "url", m_service.base_url() + "hostile/huge" } });
        EXPECT_EQ(huge,
            (Json { { "status", "failed" }, { "output", "" }, { "summary", "" },
                { "error", "The page couldn't be read: The page gave an answer larger than 1 MiB." } }));

        // The program goes on with the next step.
        auto const after = run("open-after", "browser_open", { { "url", page("start") } });
        EXPECT_EQ(after["summary"], "Stand-in start") << after.dump();
    }

    TEST_F(BrowserSteps, APageCannotChooseWhatTheBrowserReadsOrActsOn)
    {
        m_program = m_session.start(TARVO_PROGRAM);
        auto const marked = m_service.base_url() + "hostile/marked";

        auto const opened = run("open-marked", "browser_open", { { "url", marked } });
        std::string const marked_output = fmt::format(
            "Page: Marked page\nAddress: {}\n\n[1] link \"Home\" -> /test-pages/start\n[2] textbox \"Search\"", marked);
        EXPECT_EQ(opened,
            (Json {
                { "status", "done" }, { "output", marked_output }, { "summary", "Marked page" }, { "error", "" } }));

        // The safety checks judge the listed search field, and the text goes
        // into it, not into the hidden password field marked [2].
        auto const typed
            = run("type-marked", "browser_type", { { "ref", 2 }, { "text", "kittens" }, { "submit", true } });
        EXPECT_EQ(typed["status"], "done") << typed.dump();
        EXPECT_EQ(typed["summary"], "Typed into \u201cSearch\u201d \u00b7 Stand-in result");
        EXPECT_EQ(typed["output"],
            fmt::format("Page: Stand-in result\nAddress: {}\n\nYou searched for kittens", page("result?q=kittens")));

        EXPECT_EQ(run("open-marked-again", "browser_open", { { "url", marked } })["output"], marked_output);
        auto const clicked = run("click-marked", "browser_click", { { "ref", 1 } });
        EXPECT_EQ(clicked["summary"], "Clicked \u201cHome\u201d \u00b7 Stand-in start") << clicked.dump();

        for (auto const& request : m_service.requests())
            EXPECT_FALSE(request.path.starts_with("/hostile/stolen")) << request.path;
    }

}
}
