#include "agent/safety/step_flags.h"

#include <gtest/gtest.h>

namespace tarvo::agent::safety {
namespace {

    using Level = Flag::Level;

    Flag const LOCAL = Flag::warn("opens a page on this computer or the local network, not the open web");
    Flag const UNENCRYPTED = Flag::warn("opens an unencrypted (http) page");
    Flag const CARD = Flag::warn("types what looks like a card number");
    Flag const PASSWORD_DANGER { "types into a password field", Level::danger };
    Flag const PASSWORD_WARNING = Flag::warn("types into a password field");

    Flag refusal(char const* sentence) { return Flag { sentence, Level::danger }; }

    std::vector<Flag> open_flags(nlohmann::json const& url)
    {
        return step_flags("browser_open", nlohmann::json { { "url", url } }, Mode::Auto, std::nullopt);
    }

    struct OpenCase {
        nlohmann::json url;
        std::vector<Flag> flags;
    };

    TEST(BrowserOpenFlags, TableOfAddresses)
    {
        OpenCase const cases[] = {
            { "https://example.com", {} },
            { "example.com", {} },
            { "localhost:8080", { LOCAL } },
            { "http://192.168.1.10", { LOCAL, UNENCRYPTED } },
            { "http://172.32.0.1", { UNENCRYPTED } },
            { "http://[::1]:3000", { LOCAL, UNENCRYPTED } },
            { "https://printer.local", { LOCAL } },
            { "100.64.0.1", { LOCAL } },
            { "100.127.255.255", { LOCAL } },
            { "100.128.0.1", {} },
            { "http://0x7f.1/", { LOCAL, UNENCRYPTED } },
            { "https://[::ffff:127.0.0.1]/", {} },
            { " \t ", { refusal("No address was given.") } },
            { 42, { refusal("No address was given.") } },
            { nullptr, { refusal("No address was given.") } },
            { "ftp://files",
                { refusal("Tarvo AI's browser only opens web pages (http and https), not ftp: addresses.") } },
            { "about:blank",
                { refusal("Tarvo AI's browser only opens web pages (http and https), not about: addresses.") } },
            { "http://", { refusal("\u201chttp://\u201d isn't a web address.") } },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.url.dump());
            EXPECT_EQ(open_flags(test.url), test.flags);
        }
        EXPECT_EQ(step_flags("browser_open", nlohmann::json::object(), Mode::Auto, std::nullopt),
            std::vector<Flag> { refusal("No address was given.") });
    }

    struct TypeCase {
        char const* name;
        nlohmann::json arguments;
        Mode mode;
        std::optional<ElementInfo> element;
        std::vector<Flag> flags;
    };

    TEST(BrowserTypeFlags, CardNumbersAndPasswordFields)
    {
        ElementInfo const password { "password (empty)", true };
        ElementInfo const search_box { "text field \"Search\"", false };
        nlohmann::json const card { { "text", "4111 1111 1111 1111" } };
        nlohmann::json const words { { "text", "hello" } };
        TypeCase const cases[] = {
            { "browser_type", card, Mode::Auto, std::nullopt, { CARD } },
            { "browser_type", card, Mode::Manual, search_box, { CARD } },
            { "browser_type", words, Mode::Auto, password, { PASSWORD_DANGER } },
            { "browser_type", words, Mode::Manual, password, { PASSWORD_WARNING } },
            { "browser_type", words, Mode::Chat, password, { PASSWORD_WARNING } },
            { "browser_type", card, Mode::Auto, password, { CARD, PASSWORD_DANGER } },
            { "browser_type", words, Mode::Auto, search_box, {} },
            { "browser_type", { { "text", 4111111111111111 } }, Mode::Auto, std::nullopt, {} },
            { "browser_type", { { "text", "" } }, Mode::Auto, std::nullopt, {} },
            { "browser_type", nlohmann::json(), Mode::Auto, password, { PASSWORD_DANGER } },
            { "browser_click", words, Mode::Auto, password, {} },
            { "browser_click", card, Mode::Auto, std::nullopt, {} },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.arguments.dump());
            EXPECT_EQ(step_flags(test.name, test.arguments, test.mode, test.element), test.flags);
        }
    }

    TEST(StepFlags, OtherStepsHaveNone)
    {
        nlohmann::json const arguments { { "url", "ftp://x" }, { "command", "rm -rf /" },
            { "text", "4111111111111111" } };
        for (auto const* name : { "browser_read", "browser_click", "browser_back", "browser_scroll", "Browser_Open",
                 "browser_type_", "unknown", "" }) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(step_flags(name, arguments, Mode::Auto, ElementInfo { "password", true }).empty());
        }
    }

}
}
