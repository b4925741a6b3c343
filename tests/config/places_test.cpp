#include "config/places.h"

#include "config/service_defaults.h"

#include <gtest/gtest.h>

namespace tarvo::config {
namespace {

    url::URL parsed(std::string_view text)
    {
        auto result = url::parse(text);
        EXPECT_TRUE(result.is_ok()) << text;
        return result.release_value();
    }

    TEST(Places, ConfiguredAddressesAreNormalisedOrFallBack)
    {
        struct Case {
            std::optional<std::string_view> configured;
            std::string expected;
        };
        std::string const fallback = config::DEFAULT_HOME_URL;
        Case const cases[] = {
            { std::nullopt, fallback },
            { "", fallback },
            { " \t\xE3\x80\x80 ", fallback },
            { "https://service.example", "https://service.example/" },
            { "https://service.example///", "https://service.example/" },
            { "  https://service.example/app//  ", "https://service.example/app/" },
            { "HTTPS://Service.Example:443", "https://service.example/" },
            { "http://localhost:8000", "http://localhost:8000/" },
            { "ftp://service.example/", fallback },
            { "service.example", fallback },
            { "///", fallback },
            { "http://exa mple.com/", fallback },
        };
        for (auto const& c : cases) {
            auto const places = Places::create(c.configured, std::nullopt);
            EXPECT_EQ(places.home.href(), c.expected) << (c.configured ? *c.configured : "(absent)");
            EXPECT_EQ(places.auth.href(), config::DEFAULT_AUTH_URL);
        }
    }

    TEST(Places, FromEnvReadsBothVariables)
    {
        setenv("TARVO_AI_URL", "http://127.0.0.1:9/", 1);
        setenv("TARVO_AUTH_URL", "http://sign-in.example", 1);
        auto const places = Places::from_env();
        unsetenv("TARVO_AI_URL");
        unsetenv("TARVO_AUTH_URL");
        EXPECT_EQ(places.home.href(), "http://127.0.0.1:9/");
        EXPECT_EQ(places.auth.href(), "http://sign-in.example/");
    }

    TEST(Places, InvalidUnicodeInTheEnvironmentCountsAsAbsent)
    {
        setenv("TARVO_AI_URL", "http://a.example/\xFF", 1);
        auto const places = Places::from_env();
        unsetenv("TARVO_AI_URL");
        EXPECT_EQ(places.home.href(), config::DEFAULT_HOME_URL);
    }

    TEST(Places, PagePatternIsHomesOriginFollowedBySlashStar)
    {
        EXPECT_EQ(Places::create("https://service.example/app/", {}).page_pattern(), "https://service.example/*");
        EXPECT_EQ(Places::create("http://localhost:8000", {}).page_pattern(), "http://localhost:8000/*");
    }

    TEST(Places, InAppKeepsBuiltInPagesAndTheTwoOriginsOnly)
    {
        auto const places = Places::create("https://service.example/", "https://sign-in.example/");
        struct Case {
            std::string_view url;
            bool expected;
        };
        Case const cases[] = {
            { "tarvo://localhost/index.html", true },
            { "about:blank", true },
            { "data:text/plain,hi", true },
            { "blob:https://elsewhere.example/5f0c", true },
            { "https://service.example:443/x", true },
            { "https://service.example/deep/path?q#f", true },
            { "https://sign-in.example/login", true },
            { "http://service.example/", false },
            { "https://service.example:8443/", false },
            { "https://third.example/", false },
            { "http://localhost/", false },
            { "mailto:someone@service.example", false },
            { "tel:+3581234", false },
            { "file:///etc/passwd", false },
            { "tarvoai://auth?code=1", false },
        };
        for (auto const& c : cases)
            EXPECT_EQ(places.in_app(parsed(c.url)), c.expected) << c.url;
    }

    TEST(Places, SameOriginComparesSchemeHostAndEffectivePort)
    {
        struct Case {
            std::string_view a;
            std::string_view b;
            bool expected;
        };
        Case const cases[] = {
            { "https://a.example/", "https://a.example:443/p?q", true },
            { "https://a.example/", "https://a.example:8443/", false },
            { "https://a.example/", "http://a.example/", false },
            { "https://user:pass@a.example/x", "https://a.example/y#z", true },
            { "https://a.example/", "https://b.example/", false },
            { "about:blank", "about:srcdoc", true },
            { "tarvoai://auth?code=1", "tarvoai://auth:1/", false },
        };
        for (auto const& c : cases)
            EXPECT_EQ(same_origin(parsed(c.a), parsed(c.b)), c.expected) << c.a << " vs " << c.b;
    }

}
}
