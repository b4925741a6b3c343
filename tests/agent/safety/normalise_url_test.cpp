#include "agent/safety/normalise_url.h"

#include <gtest/gtest.h>

namespace tarvo::agent::safety {
namespace {

    struct Case {
        char const* text;
        // The URL's serialisation, or else the refusal sentence.
        char const* href;
        char const* refusal;
    };

    Case const CASES[] = {
        { "localhost:8080", "https://localhost:8080/", nullptr },
        { "example.com/a?b#c", "https://example.com/a?b#c", nullptr },
        { "  https://Example.COM/a \n", "https://example.com/a", nullptr },
        { "HTTP://EXAMPLE.com", "http://example.com/", nullptr },
        { "http://192.168.1.10", "http://192.168.1.10/", nullptr },
        { "http://[::1]:3000", "http://[::1]:3000/", nullptr },
        { "\u3000example.com\u00a0", "https://example.com/", nullptr },

        { "", nullptr, "No address was given." },
        { " \t\n ", nullptr, "No address was given." },
        { "\u3000", nullptr, "No address was given." },

        { "http://", nullptr, "\u201chttp://\u201d isn't a web address." },
        { " exa mple.com ", nullptr, "\u201cexa mple.com\u201d isn't a web address." },
        { "https://[::1", nullptr, "\u201chttps://[::1\u201d isn't a web address." },
        { "://example.com", nullptr, "\u201c://example.com\u201d isn't a web address." },
        // The kept prefixes are matched with case, so this one reads as a host
        // with a bad port.
        { "JavaScript:alert(1)", nullptr, "\u201cJavaScript:alert(1)\u201d isn't a web address." },

        { "ftp://files", nullptr, "Tarvo AI's browser only opens web pages (http and https), not ftp: addresses." },
        { "about:blank", nullptr, "Tarvo AI's browser only opens web pages (http and https), not about: addresses." },
        { "data:text/html,<b>hi</b>", nullptr,
            "Tarvo AI's browser only opens web pages (http and https), not data: addresses." },
        { "javascript:alert(1)", nullptr,
            "Tarvo AI's browser only opens web pages (http and https), not javascript: addresses." },
        { "file:///etc/passwd", nullptr,
            "Tarvo AI's browser only opens web pages (http and https), not file: addresses." },
        { "TarvoAI://auth?code=1", nullptr,
            "Tarvo AI's browser only opens web pages (http and https), not tarvoai: addresses." },
    };

    TEST(NormaliseUrl, TableOfAddresses)
    {
        for (auto const& test : CASES) {
            SCOPED_TRACE(test.text);
            auto const result = normalise_url(test.text);
            if (test.href) {
                ASSERT_TRUE(result.is_ok()) << result.error().message;
                EXPECT_EQ(result.value().href(), test.href);
            } else {
                ASSERT_TRUE(result.is_error()) << result.value().href();
                EXPECT_EQ(result.error().message, test.refusal);
            }
        }
    }

    TEST(NormaliseUrl, InvalidUtf8IsQuotedWithReplacementCharacters)
    {
        auto const result = normalise_url("a b\xff");
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message, "\u201ca b\ufffd\u201d isn't a web address.");
    }

}
}
