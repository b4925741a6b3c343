// Typing into a password field in the real program under Xvfb: an auto step
// never gets text into one, however its number is written, when the page
// keeps the element's description from coming, or when a text box turns
// into a password field as it is focused; a manual step that showed the
// person the password field and was approved does.

#include "e2e/browser_steps.h"
#include "e2e/x11.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvo::e2e {
namespace {

    using Json = nlohmann::json;

    // A text box that its page makes a password field when it is focused.
    constexpr char TURNING_FIELD[] = R"(<!doctype html><title>Turning field</title>
        <form action="/test-pages/result"><input name="code" aria-label="Code" onfocus="this.type = 'password'">
        </form>)";

    // A form whose page, once the test lets it, keeps itself busy for seven
    // seconds: well past the three that the description of an element may
    // take, and over before the typing, which comes after the description
    // gives up, has waited its eight. It tells when it begins.
    constexpr char BUSY_FORM[] = R"(<!doctype html><title>Busy form</title>
        <form action="/test-pages/result"><input name="q" aria-label="Search">
        <input type="password" name="secret" aria-label="Password"></form><script>
        fetch("/hostile/go-busy").then(() => {
            const began = new XMLHttpRequest();
            began.open("GET", "/hostile/busy-began", false);
            began.send();
            const end = Date.now() + 7000;
            while (Date.now() < end) { }
        });
        </script>)";

    constexpr char REFUSED[] = "[{}] is a password field, and typing into it was not approved.";

    class PasswordSteps : public BrowserStepTest {
    protected:
        void add_pages() override
        {
            serve_page("/hostile/turning", TURNING_FIELD);
            serve_page("/hostile/busy", BUSY_FORM);
            m_service.server().Get(
                "/hostile/go-busy", [this](httplib::Request const& request, httplib::Response& response) {
                    (void)m_service.apply_behaviour(request, response);
                    response.set_content("go", "text/plain");
                });
            m_service.server().Get("/hostile/busy-began", [](httplib::Request const&, httplib::Response& response) {
                response.set_content("began", "text/plain");
            });
        }

        // The step's reading of the page, once it is read again.
        std::string reading(std::string const& id)
        {
            auto const read = run(id, "browser_read", Json::object());
            EXPECT_EQ(read["status"], "done") << read.dump();
            return read.value("output", "");
        }

        XDisplay m_x { m_session.display() };
    };

    TEST_F(PasswordSteps, APasswordFieldGetsTextOnlyWhenThePersonSawIt)
    {
        m_program = m_session.start(TARVO_PROGRAM);
        auto const form = page("form");
        std::string const form_output = fmt::format(
            "Page: Stand-in form\nAddress: {}\n\n[1] textbox \"Search\"\n[2] password \"Password\" ", form);
        ASSERT_EQ(run("open-form", "browser_open", { { "url", form } })["output"], form_output + "(empty)");

        // The number written as the read writes it names the same field.
        auto const bracketed = run("type-bracketed", "browser_type", { { "ref", "[2]" }, { "text", "hunter2" } });
        EXPECT_EQ(bracketed,
            (Json { { "status", "blocked" }, { "output", "" }, { "summary", "" },
                { "error", "Tarvo AI's built-in checks stopped it: it types into a password field." } }));

        // A manual step shows the person the password field and its warning;
        // approved, it types.
        put("type-approved", "browser_type", { { "ref", 2 }, { "text", "hunter2" } }, "manual");
        auto const approval = approval_window_armed(m_x, m_session, STEP_TIMEOUT_MS);
        m_x.press_keys(approval, { "Control_L+Return" });
        auto const approved = report_of("type-approved");
        EXPECT_EQ(approved["status"], "done") << approved.dump();
        EXPECT_EQ(approved["output"], form_output + "(filled in)");

        // Judged as a text box, the field is a password field by the time
        // the text would go in.
        auto const turning = m_service.base_url() + "hostile/turning";
        ASSERT_EQ(run("open-turning", "browser_open", { { "url", turning } })["status"], "done");
        auto const turned = run("type-turning", "browser_type", { { "ref", 1 }, { "text", "hunter2" } });
        EXPECT_EQ(turned,
            (Json {
                { "status", "failed" }, { "output", "" }, { "summary", "" }, { "error", fmt::format(REFUSED, 1) } }));
        EXPECT_EQ(reading("read-turning"),
            fmt::format("Page: Turning field\nAddress: {}\n\n[1] password \"Code\" (empty)", turning));

        // The page is busy from just before the field is described until
        // after the description has given up.
        auto const busy = m_service.base_url() + "hostile/busy";
        m_service.hold("/hostile/go-busy");
        ASSERT_EQ(run("open-busy", "browser_open", { { "url", busy } })["status"], "done");
        auto const claim = "/api/device/calls/type-busy/claim/";
        m_service.hold(claim);
        put("type-busy", "browser_type", { { "ref", 2 }, { "text", "hunter2" } }, "auto");
        ASSERT_TRUE(eventually([&] { return m_service.requests_to(claim) == 1; }, STEP_TIMEOUT_MS));
        m_service.release("/hostile/go-busy");
        ASSERT_TRUE(eventually([&] { return m_service.requests_to("/hostile/busy-began") == 1; }, STEP_TIMEOUT_MS));
        m_service.release(claim);
        auto const undescribed = report_of("type-busy");
        EXPECT_EQ(undescribed,
            (Json {
                { "status", "failed" }, { "output", "" }, { "summary", "" }, { "error", fmt::format(REFUSED, 2) } }));
        EXPECT_EQ(reading("read-busy"),
            fmt::format(
                "Page: Busy form\nAddress: {}\n\n[1] textbox \"Search\"\n[2] password \"Password\" (empty)", busy));
    }

}
}
