/*
 * Tests how the update endpoint address is built and filled in, and how an update manifest is
 * read. endpoint_from joins an optional base and a build string into a URL, and endpoint() does
 * the same from the TARVO_UPDATES_URL environment variable. fill_placeholders then substitutes
 * target, arch and version, whether the placeholders appear literally or percent-encoded.
 * read_manifest picks the entry for one platform out of a JSON answer, or fails with a message
 * naming the fault; is_rfc3339_date_time is tested on its own.
 */
#include "updates/endpoint.h"
#include "updates/manifest.h"

#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    // The path as the URL parser stores it: the braces of {{target}}, {{arch}} and
    // {{current_version}} are percent-encoded as %7B and %7D.
    constexpr char PLACEHOLDERS[]
        = "/api/updates/tarvo-ai/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D";

    // Folds success and failure into one string, so each case can expect either a URL or an error
    // message.
    std::string href_or_error(Result<url::URL> const& result)
    {
        return result.is_ok() ? result.value().href() : result.error().message;
    }

    TEST(Endpoint, FormsTheAddressFromItsBase)
    {
        struct Case {
            std::optional<std::string_view> base;
            std::string_view build;
            std::string expected;
        };
        // A missing base gives the default host, and trailing slashes are trimmed while a base
        // path is kept. The build is trimmed and may carry a plus sign. A build that is not a
        // number, is negative, or is 2^64 (one past the largest 64-bit unsigned value) drops the
        // build query instead of failing. An empty or scheme-less base is an error, and its
        // message shows the placeholders unencoded.
        for (auto const& [base, build, expected] : std::vector<Case> {
                 { std::nullopt, "11", fmt::format("https://updates.tarvo.ai{}?build=11", PLACEHOLDERS) },
                 { "https://u.example", "11", fmt::format("https://u.example{}?build=11", PLACEHOLDERS) },
                 { "https://u.example///", "11", fmt::format("https://u.example{}?build=11", PLACEHOLDERS) },
                 { "https://u.example/base/", "11", fmt::format("https://u.example/base{}?build=11", PLACEHOLDERS) },
                 { "https://u.example", " +12 ", fmt::format("https://u.example{}?build=12", PLACEHOLDERS) },
                 { "https://u.example", "x", fmt::format("https://u.example{}", PLACEHOLDERS) },
                 { "https://u.example", "-1", fmt::format("https://u.example{}", PLACEHOLDERS) },
                 { "https://u.example", "18446744073709551616", fmt::format("https://u.example{}", PLACEHOLDERS) },
                 // Not https is the updater's to refuse, not the endpoint's.
                 { "http://u.example", "11", fmt::format("http://u.example{}?build=11", PLACEHOLDERS) },
                 { "", "11",
                     "bad update URL /api/updates/tarvo-ai/{{target}}/{{arch}}/{{current_version}}?build=11: relative "
                     "URL "
                     "without a base" },
                 { "u.example", "11",
                     "bad update URL u.example/api/updates/tarvo-ai/{{target}}/{{arch}}/{{current_version}}?build=11: "
                     "relative URL without a base" },
             }) {
            EXPECT_EQ(href_or_error(endpoint_from(base, build)), expected) << base.value_or("(none)");
        }
    }

    TEST(Endpoint, ReadsTheEnvironmentAtEveryCall)
    {
        // The build=11 in each expected address is the build that endpoint() supplies for itself.
        setenv("TARVO_UPDATES_URL", "https://one.example//", 1);
        EXPECT_EQ(href_or_error(endpoint()), fmt::format("https://one.example{}?build=11", PLACEHOLDERS));
        // An empty value is an error, whereas an unset variable falls back to the default.
        setenv("TARVO_UPDATES_URL", "", 1);
        EXPECT_TRUE(endpoint().is_error());
        // A value that is not UTF-8 counts as none.
        setenv("TARVO_UPDATES_URL", "https://\xff.example", 1);
        EXPECT_EQ(href_or_error(endpoint()), fmt::format("https://updates.tarvo.ai{}?build=11", PLACEHOLDERS));
        // Left unset so that later tests see the default.
        unsetenv("TARVO_UPDATES_URL");
        EXPECT_EQ(href_or_error(endpoint()), fmt::format("https://updates.tarvo.ai{}?build=11", PLACEHOLDERS));
    }

    TEST(Endpoint, FillsBothFormsOfThePlaceholders)
    {
        auto const raw = url::parse("https://u.example/q?v={{current_version}}&t={{target}}&a={{arch}}");
        ASSERT_TRUE(raw.is_ok());
        // Substituted values are percent-encoded: "+" becomes %2B and the space becomes %20.
        EXPECT_EQ(href_or_error(fill_placeholders(raw.value(), "1.0.0+a b", "linux", "x86_64")),
            "https://u.example/q?v=1.0.0%2Ba%20b&t=linux&a=x86_64");
        auto const encoded = endpoint_from("https://u.example", "11");
        ASSERT_TRUE(encoded.is_ok());
        // The encoded placeholders that endpoint_from produces are filled as well, while the build
        // query stays.
        EXPECT_EQ(href_or_error(fill_placeholders(encoded.value(), "0.1.0-build.11", "linux", "x86_64")),
            "https://u.example/api/updates/tarvo-ai/linux/x86_64/0.1.0-build.11?build=11");
    }

    TEST(Manifest, ReadsTheReleaseForThisPlatform)
    {
        // The leading "v" characters of the version are stripped. The publication time uses a leap
        // second, a fraction and an offset, and is still accepted.
        auto const read = read_manifest(
            R"({"version":"vv0.2.0","notes":"n","pub_date":"2026-02-28T23:59:60.5+05:30","platforms":{
            "darwin-x86_64":{"url":"https://x/mac","signature":"m"},
            "linux-x86_64":{"url":"https://x/linux","signature":"s"}}})",
            "linux-x86_64");
        ASSERT_TRUE(read.is_ok()) << read.error().message;
        EXPECT_EQ(read.value().version_text, "0.2.0");
        EXPECT_EQ(read.value().url, "https://x/linux");
        EXPECT_EQ(read.value().signature, "s");
        EXPECT_EQ(read.value().notes, "n");

        // Without a platforms object, url and signature are read from the top level, and the name
        // field serves as the version.
        auto const top_level = read_manifest(R"({"name":"1.0.0","url":"https://x/p","signature":"t"})", "linux-x86_64");
        ASSERT_TRUE(top_level.is_ok()) << top_level.error().message;
        EXPECT_EQ(top_level.value().version_text, "1.0.0");
        EXPECT_EQ(top_level.value().url, "https://x/p");
    }

    // The messages name what is missing or wrong, never the answer's text.
    TEST(Manifest, NamesWhatIsMissing)
    {
        struct Case {
            char const* body;
            char const* error; // empty: any message
        };
        // Cases include an invalid calendar day in pub_date with any message accepted, a two-part
        // version that is not semantic, a missing or numeric version, truncated JSON, and a JSON
        // array instead of an object.
        for (auto const& [body, error] : std::vector<Case> {
                 { R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
                     "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` "
                     "object" },
                 { R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response" },
                 { R"({"version":"1.0.0","url":"u"})", "the `signature` field was not set on the updater response" },
                 { R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
                     "the `signature` field was not set on the updater response" },
                 { R"({"version":"1.0.0","pub_date":"2026-02-29T00:00:00Z","url":"u","signature":"s"})", "" },
                 { R"({"version":"1.0.0","pub_date":"yesterday","url":"u","signature":"s"})",
                     "the `pub_date` field of the updater response is not an RFC 3339 date-time" },
                 { R"({"version":"1.0","url":"u","signature":"s"})",
                     "the `version` field of the updater response is not a semantic version" },
                 { R"({"url":"u","signature":"s"})", "" },
                 { R"({"version":1,"url":"u","signature":"s"})", "" },
                 { R"({"version":"1.0.0","url":"u)", "the updater response is not valid JSON" },
                 { "[]", "" },
             }) {
            auto const read = read_manifest(body, "linux-x86_64");
            ASSERT_TRUE(read.is_error()) << body;
            // An empty expected message has a NUL first character, so only the failure itself is
            // checked.
            if (*error) {
                EXPECT_EQ(read.error().message, error);
            }
        }
    }

    TEST(Manifest, KnowsAnRfc3339DateTime)
    {
        // Lowercase "t" and "z" are accepted, as is a fractional second with a negative offset.
        for (char const* good : { "2026-12-01T10:00:00Z", "2024-02-29t00:00:00z", "2026-01-01T00:00:00.123-01:30" })
            EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
        // Refused: a date alone, a space separator, month 13, February 29 in a common year, hour
        // 24, no offset, a dot without digits, an offset without a colon, and trailing characters.
        for (char const* bad : { "", "2026-12-01", "2026-12-01 10:00:00Z", "2026-13-01T10:00:00Z",
                 "2025-02-29T10:00:00Z", "2026-12-01T24:00:00Z", "2026-12-01T10:00:00", "2026-12-01T10:00:00.Z",
                 "2026-12-01T10:00:00+0100", "2026-12-01T10:00:00Zx" })
            EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }

}
}
