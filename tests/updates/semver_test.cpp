/*
 * Tests the semantic version parser and its comparisons: that all five parts are read and printed
 * back, that malformed texts are refused with a message beginning with the quoted text, that
 * precedence follows the standard order and ignores build metadata, and that version_differs
 * counts any difference, build metadata included, as an update.
 */
#include "updates/semver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    // Records a failure on the current test but still returns a default Version, so the caller
    // goes on instead of calling release_value() on an error.
    Version version(std::string_view text)
    {
        auto parsed = parse_version(text);
        EXPECT_TRUE(parsed.is_ok()) << text;
        return parsed.is_ok() ? parsed.release_value() : Version {};
    }

    TEST(Semver, ReadsAllFiveParts)
    {
        auto const read = version("10.20.30-rc.1.x-y+build.5.0a");
        EXPECT_EQ(read.major, 10u);
        EXPECT_EQ(read.minor, 20u);
        EXPECT_EQ(read.patch, 30u);
        EXPECT_EQ(read.pre_release, (std::vector<std::string> { "rc", "1", "x-y" }));
        EXPECT_EQ(read.build, (std::vector<std::string> { "build", "5", "0a" }));
        EXPECT_EQ(read.to_string(), "10.20.30-rc.1.x-y+build.5.0a");
        EXPECT_EQ(version("0.1.0-build.11").to_string(), "0.1.0-build.11");
        // Build metadata may start with a zero; it is never a number.
        EXPECT_EQ(version("1.0.0+001").build, (std::vector<std::string> { "001" }));
    }

    TEST(Semver, RefusesWhatIsNotOne)
    {
        // Each text breaks one rule: too few or too many core parts, a leading "v", leading zeros
        // in a numeric part, an empty identifier, a character outside ASCII letters, digits and
        // hyphen, surrounding spaces, or a major part past the largest 64-bit value.
        for (char const* text :
            { "", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.02.0", "1.0.0-", "1.0.0-a..b", "1.0.0-01", "1.0.0+",
                "1.0.0+a_b", "1.0.0 ", " 1.0.0", "a.b.c", "-1.0.0", "1.0.0-é", "18446744073709551616.0.0" }) {
            auto const parsed = parse_version(text);
            ASSERT_TRUE(parsed.is_error()) << text;
            // rfind at position 0 only checks that the message starts with this prefix, whatever
            // reason follows it.
            EXPECT_EQ(parsed.error().message.rfind(fmt::format("\"{}\" is not a semantic version: ", text), 0), 0u)
                << parsed.error().message;
        }
        // The largest unsigned 64-bit value still parses; the one past it is refused in the list
        // above.
        EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615u);
    }

    TEST(Semver, OrdersByPrecedence)
    {
        // The order that semver.org gives, lowest first.
        std::vector<std::string> const ordered { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0" };
        for (size_t i = 0; i < ordered.size(); ++i) {
            for (size_t j = 0; j < ordered.size(); ++j) {
                // Comparing every pair checks both directions and equality: for i = 1, j = 3,
                // "1.0.0-alpha.1" against "1.0.0-beta" must give less.
                EXPECT_EQ(compare_precedence(version(ordered[i]), version(ordered[j])), i <=> j)
                    << ordered[i] << " against " << ordered[j];
            }
        }
        EXPECT_EQ(compare_precedence(version("1.0.0+a"), version("1.0.0+b")), std::strong_ordering::equal);
    }

    TEST(Semver, AnyDifferenceIsAnUpdate)
    {
        struct Case {
            char const* release;
            bool differs;
        };
        for (auto const& [release, differs] : std::vector<Case> {
                 { "0.1.0-build.11", false },
                 { "0.1.0-build.10", true },
                 { "0.1.0", true },
                 { "0.1.0-build.11+mac", true },
                 { "1.0.0", true },
                 { "0.0.9", true },
                 { "0.1.0-build.011a", true },
             }) {
            // Unlike compare_precedence, version_differs counts build metadata, and an older
            // release such as "0.0.9" is also an update.
            EXPECT_EQ(version_differs(version("0.1.0-build.11"), version(release)), differs) << release;
        }
        EXPECT_FALSE(version_differs(version("1.0.0+a.b"), version("1.0.0+a.b")));
        EXPECT_TRUE(version_differs(version("1.0.0+a.b"), version("1.0.0+a.c")));
    }

}
}
