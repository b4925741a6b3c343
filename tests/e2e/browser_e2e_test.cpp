// The agent browser in the real program under Xvfb: auto steps of the
// stand-in service open, read, click and type on its test pages, and each
// one's reading of the page is reported.

#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "service/service.h"
#include "service/test_pages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;

    constexpr char TOKEN[] = "dt-e2e-browser";
    constexpr int STEP_TIMEOUT_MS = 90'000;

    class BrowserSteps : public ::testing::Test {
    protected:
        void SetUp() override
        {
            service::register_test_pages(m_service);
            serve_linked(m_service, m_session, TOKEN);
        }

        // Puts an auto step and waits for its one report.
        Json run(std::string const& id, std::string const& name, Json const& arguments)
        {
            m_service.devices().put_step({ { "id", id }, { "tarvo", { { "id", 42 }, { "title", "Browse" } } },
                { "name", name }, { "arguments", arguments }, { "mode", "auto" }, { "status", "pending" } });
            auto const path = fmt::format("/api/device/calls/{}/result/", id);
            auto const sent = m_service.wait_for(
                [&](service::RecordedRequest const& request) { return request.path == path; }, STEP_TIMEOUT_MS);
            if (!sent) {
                ADD_FAILURE() << "no report for " << id << "; the program wrote:\n" << m_session.stderr_text();
                return Json::object();
            }
            return Json::parse(sent->body);
        }

        std::string page(std::string const& name) const { return m_service.base_url() + "test-pages/" + name; }

        Session m_session;
        service::StandInService m_service;
        std::unique_ptr<Program> m_program;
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

}
}
