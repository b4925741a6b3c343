#include "base/url/url.h"

#include <gtest/gtest.h>

namespace tarvo::url {
namespace {

    URL must_parse(char const* input)
    {
        auto result = parse(input);
        if (result.is_error())
            ADD_FAILURE() << input << ": " << result.error().message;
        return result.is_ok() ? result.release_value() : URL {};
    }

    std::string text(std::optional<std::string> const& value) { return value ? *value : "(null)"; }
    std::string text(std::optional<std::uint16_t> value) { return value ? std::to_string(*value) : "(null)"; }

    TEST(UrlAccessors, TableOfComponents)
    {
        struct Case {
            char const* input;
            char const* scheme;
            char const* username;
            char const* password;
            char const* host;
            char const* port;
            char const* effective_port;
            char const* path;
            bool opaque_path;
            char const* query;
            char const* fragment;
            bool special;
        };
        Case const cases[] = {
            { "https://u:p@Example.COM:8443/a/b?q=1#top", "https", "u", "p", "example.com", "8443", "8443", "/a/b",
                false, "q=1", "top", true },
            { "http://example.com", "http", "", "", "example.com", "(null)", "80", "/", false, "(null)", "(null)",
                true },
            { "https://example.com:443/", "https", "", "", "example.com", "(null)", "443", "/", false, "(null)",
                "(null)", true },
            { "ws://h/", "ws", "", "", "h", "(null)", "80", "/", false, "(null)", "(null)", true },
            { "wss://h/", "wss", "", "", "h", "(null)", "443", "/", false, "(null)", "(null)", true },
            { "ftp://h:2121/", "ftp", "", "", "h", "2121", "2121", "/", false, "(null)", "(null)", true },
            { "http://0x7f.1/", "http", "", "", "127.0.0.1", "(null)", "80", "/", false, "(null)", "(null)", true },
            { "http://[::1.2.3.4]/", "http", "", "", "[::102:304]", "(null)", "80", "/", false, "(null)", "(null)",
                true },
            { "file:///C:/x/../..", "file", "", "", "", "(null)", "(null)", "/C:/", false, "(null)", "(null)", true },
            { "file://server/share", "file", "", "", "server", "(null)", "(null)", "/share", false, "(null)", "(null)",
                true },
            { "mailto:a@b.example?subject=x", "mailto", "", "", "(null)", "(null)", "(null)", "a@b.example", true,
                "subject=x", "(null)", false },
            { "about:blank", "about", "", "", "(null)", "(null)", "(null)", "blank", true, "(null)", "(null)", false },
            { "tarvoai://callback/done?code=abc#", "tarvoai", "", "", "callback", "(null)", "(null)", "/done", false,
                "code=abc", "", false },
            { "foo://h:80", "foo", "", "", "h", "80", "80", "", false, "(null)", "(null)", false },
            { "foo:/a/b", "foo", "", "", "(null)", "(null)", "(null)", "/a/b", false, "(null)", "(null)", false },
            { "foo:", "foo", "", "", "(null)", "(null)", "(null)", "", true, "(null)", "(null)", false },
            { "foo://", "foo", "", "", "", "(null)", "(null)", "", false, "(null)", "(null)", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.input);
            auto const url = must_parse(c.input);
            EXPECT_EQ(url.scheme(), c.scheme);
            EXPECT_EQ(url.username(), c.username);
            EXPECT_EQ(url.password(), c.password);
            EXPECT_EQ(text(url.host()), c.host);
            EXPECT_EQ(text(url.port()), c.port);
            EXPECT_EQ(text(url.effective_port()), c.effective_port);
            EXPECT_EQ(url.path(), c.path);
            EXPECT_EQ(url.has_opaque_path(), c.opaque_path);
            EXPECT_EQ(text(url.query()), c.query);
            EXPECT_EQ(text(url.fragment()), c.fragment);
            EXPECT_EQ(url.is_special(), c.special);
        }
    }

    TEST(UrlAccessors, DefaultPorts)
    {
        EXPECT_EQ(default_port("http"), 80);
        EXPECT_EQ(default_port("https"), 443);
        EXPECT_EQ(default_port("ws"), 80);
        EXPECT_EQ(default_port("wss"), 443);
        EXPECT_EQ(default_port("ftp"), 21);
        EXPECT_EQ(default_port("file"), std::nullopt);
        EXPECT_EQ(default_port("tarvoai"), std::nullopt);
        EXPECT_EQ(default_port("HTTP"), std::nullopt); // schemes are lower case once parsed
    }

    TEST(UrlOrigin, TableOfOrigins)
    {
        struct Case {
            char const* input;
            char const* serialized;
        };
        Case const cases[] = {
            { "https://example.com/a?b#c", "https://example.com" },
            { "https://u:p@EXAMPLE.com:443/", "https://example.com" },
            { "https://example.com:8443/", "https://example.com:8443" },
            { "http://example.com:443/", "http://example.com:443" },
            { "http://[::1]:8080/", "http://[::1]:8080" },
            { "http://0x7f.1/", "http://127.0.0.1" },
            { "ws://h:80/", "ws://h" },
            { "wss://h:1/", "wss://h:1" },
            { "ftp://h/", "ftp://h" },
            { "https://faß.example/", "https://xn--fa-hia.example" },
            { "blob:https://whatwg.org/d0360e2f-caee-469f-9a2f-87d5b0456f6f", "https://whatwg.org" },
            { "blob:http://example.com:8080/x", "http://example.com:8080" },
            { "blob:https://example.com:443/x?y", "https://example.com" },
            { "blob:ws://example.com/x", "null" },
            { "blob:ftp://example.com/x", "null" },
            { "blob:file:///x", "null" },
            { "blob:blob:https://example.com/x", "null" },
            { "blob:about:blank", "null" },
            { "blob:not a url", "null" },
            { "blob://example.com/x", "null" },
            { "file:///etc/hosts", "null" },
            { "about:blank", "null" },
            { "data:text/plain,x", "null" },
            { "javascript:alert(1)", "null" },
            { "mailto:a@b", "null" },
            { "tarvoai://host/x", "null" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(must_parse(c.input).origin().serialize(), c.serialized);
        }
    }

    TEST(UrlOrigin, SameOriginComparesSchemeHostAndEffectivePort)
    {
        struct Case {
            char const* a;
            char const* b;
            bool same;
        };
        Case const cases[] = {
            { "https://example.com/a", "https://example.com:443/b?c", true },
            { "https://EXAMPLE.com/", "https://example.com./", false },
            { "https://example.com/", "http://example.com/", false },
            { "https://example.com/", "https://example.com:8443/", false },
            { "https://example.com/", "https://www.example.com/", false },
            { "http://127.0.0.1/", "http://0x7f.1/", true },
            { "http://[::1]/", "http://[0:0::1]/", true },
            { "https://user@example.com/", "https://example.com/", true },
            { "blob:https://example.com/uuid", "https://example.com/", true },
            { "about:blank", "about:blank", false },
            { "data:,x", "data:,x", false },
            { "file:///a", "file:///a", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
            auto const a = must_parse(c.a).origin();
            auto const b = must_parse(c.b).origin();
            EXPECT_EQ(a.same_origin(b), c.same);
            EXPECT_EQ(b.same_origin(a), c.same);
        }
        Origin const opaque;
        EXPECT_FALSE(opaque.same_origin(opaque));
        EXPECT_EQ(opaque.serialize(), "null");
    }

    TEST(UrlQueryPairs, TableOfQueries)
    {
        using Pairs = std::vector<std::pair<std::string, std::string>>;
        struct Case {
            char const* input;
            Pairs pairs;
        };
        Case const cases[] = {
            { "https://h/", {} },
            { "https://h/?", {} },
            { "https://h/?a=1&b=2", { { "a", "1" }, { "b", "2" } } },
            { "https://h/?a=1&a=2", { { "a", "1" }, { "a", "2" } } },
            { "https://h/?a", { { "a", "" } } },
            { "https://h/?a=", { { "a", "" } } },
            { "https://h/?=b", { { "", "b" } } },
            { "https://h/?&&a=1&&", { { "a", "1" } } },
            { "https://h/?a=b=c", { { "a", "b=c" } } },
            { "https://h/?q=a+b%20c%2Bd", { { "q", "a b c+d" } } },
            { "https://h/?%61=%zz%", { { "a", "%zz%" } } },
            { "https://h/?name=caf%C3%A9", { { "name", "caf\xC3\xA9" } } },
            { "https://h/?name=caf\xC3\xA9", { { "name", "caf\xC3\xA9" } } },
            { "https://h/?bad=%FF", { { "bad", "\xEF\xBF\xBD" } } },
            { "https://h/?code=abc&state=xyz#code=no", { { "code", "abc" }, { "state", "xyz" } } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.input);
            EXPECT_EQ(must_parse(c.input).query_pairs(), c.pairs);
        }
    }

    TEST(UrlFormUrlencoded, SerializesWhatItParses)
    {
        std::vector<std::pair<std::string, std::string>> const pairs
            = { { "q", "a b+c&d=e" }, { "caf\xC3\xA9", "*-._~!'()" }, { "", "" }, { "x/y", "100%" } };
        auto const text = serialize_form_urlencoded(pairs);
        EXPECT_EQ(text, "q=a+b%2Bc%26d%3De&caf%C3%A9=*-._%7E%21%27%28%29&=&x%2Fy=100%25");
        EXPECT_EQ(parse_form_urlencoded(text), pairs);
    }

    TEST(UrlPercentEncoding, DecodesAndEncodesComponents)
    {
        EXPECT_EQ(percent_decode("%25%s%1G"), "%%s%1G");
        EXPECT_EQ(percent_decode("\xE2\x80\xBD%25%2E"), "\xE2\x80\xBD%.");
        EXPECT_EQ(percent_decode("%e2%80%bd%"), "\xE2\x80\xBD%");
        EXPECT_EQ(percent_encode_component("Say what\xE2\x80\xBD"), "Say%20what%E2%80%BD");
        EXPECT_EQ(percent_encode_component("a/b?c=d&e#f%"), "a%2Fb%3Fc%3Dd%26e%23f%25");
        EXPECT_EQ(percent_encode_component("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
    }

    TEST(UrlFilePath, TableOfFileUrls)
    {
        struct Case {
            char const* input;
            char const* path;
            char const* error;
        };
        Case const cases[] = {
            { "file:///etc/hosts", "/etc/hosts", nullptr },
            { "file://localhost/etc/hosts", "/etc/hosts", nullptr },
            { "file:///home/me/My%20Files/caf%C3%A9.txt", "/home/me/My Files/caf\xC3\xA9.txt", nullptr },
            { "file:///home/me/dir/", "/home/me/dir/", nullptr },
            { "file:///", "/", nullptr },
            { "file:///a/../b", "/b", nullptr },
            { "file:///a%3Fb%23c", "/a?b#c", nullptr },
            { "file:///a?query#fragment", "/a", nullptr },
            { "file:///a%2Fb", nullptr, "file URL path with an encoded slash" },
            { "file:///a%00b", nullptr, "file URL path with a NUL byte" },
            { "file://server/share/x", nullptr, "file URL with a host other than localhost" },
            { "https://example.com/x", nullptr, "not a file URL" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.input);
            auto const result = must_parse(c.input).to_file_path();
            if (c.path) {
                ASSERT_TRUE(result.is_ok()) << result.error().message;
                EXPECT_EQ(result.value(), std::filesystem::path(c.path));
            } else {
                ASSERT_TRUE(result.is_error()) << result.value();
                EXPECT_EQ(result.error().message, c.error);
            }
        }
    }

    TEST(UrlEquality, ComparesHrefs)
    {
        EXPECT_EQ(must_parse("HTTP://EXAMPLE.com:80/a/./b/../c"), must_parse("http://example.com/a/c"));
        EXPECT_FALSE(must_parse("http://example.com/a#x") == must_parse("http://example.com/a"));
    }

}
}
