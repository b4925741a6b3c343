#include "agent/safety/regex.h"
#include "agent/safety/rules.h"

#include <gtest/gtest.h>
#include <string>

namespace tarvo::agent::safety {
namespace {

    bool matches(char const* pattern, std::string_view subject)
    {
        return Regex::create(pattern).value().is_match(subject).value();
    }

    TEST(Regex, DialectOfTheSafetyChecks)
    {
        // Unicode word characters and white space
        EXPECT_FALSE(matches(R"(\bdd\b)", "ädd"));
        EXPECT_TRUE(matches(R"(\bdd\b)", "a dd"));
        EXPECT_TRUE(matches(R"(a\sb)", "a\u00a0b"));
        EXPECT_TRUE(matches(R"(^\w+$)", "f\u00f6\u00f6"));
        // Case-folding for the whole pattern, switched off in a group
        EXPECT_TRUE(matches("(?i)curl", "CURL"));
        EXPECT_TRUE(matches("(?i)x(?-i:-F)", "X-F"));
        EXPECT_FALSE(matches("(?i)x(?-i:-F)", "x-f"));
        // "^" and "$" only at the ends of the whole text, "." short of a line feed
        EXPECT_FALSE(matches("^b", "a\nb"));
        EXPECT_FALSE(matches("a$", "a\n"));
        EXPECT_FALSE(matches("a$", "a\nb"));
        EXPECT_TRUE(matches("a$", "b\na"));
        EXPECT_FALSE(matches("a.b", "a\nb"));
        EXPECT_TRUE(matches("a.b", "a\rb"));
    }

    TEST(Regex, FindGivesGroupsOfTheEarliestMatch)
    {
        auto const regex = Regex::create(R"((\d+)(x)?-(\w+))").value();
        auto const found = regex.find("ab 12-cd 34x-ef").value();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->group(0), "12-cd");
        EXPECT_EQ(found->group(1), "12");
        EXPECT_EQ(found->group(2), ""); // did not take part
        EXPECT_EQ(found->group(3), "cd");
        EXPECT_EQ(found->group(9), "");
        EXPECT_FALSE(regex.find("nothing here").value());
    }

    TEST(Regex, InvalidUtf8NeverMatchesButIsSearched)
    {
        EXPECT_TRUE(matches("rm", "\xff rm \xc3"));
        EXPECT_FALSE(matches(".", "\xff\xfe"));
    }

    TEST(Regex, LongSubjectsOutgrowTheJitStack)
    {
        // Deep backtracking that the JIT's small stack cannot hold is retried by
        // the interpreter and still answered.
        std::string const subject = std::string(200000, 'a') + "b";
        EXPECT_TRUE(matches("(?:a|aa)+b", subject));
    }

    TEST(Regex, SearchesThatOutgrowTheEnginesBoundsAreAnswered)
    {
        // Every split of the white space between the two quantifiers is tried,
        // each with a scan back from the end: more backtracking than the
        // engine's usual bound allows, so it is searched again without one, and
        // the answer is the pattern's.
        std::string const spaces(5000, ' ');
        auto const regex = Regex::create(R"(a\s*[^;]*(?:b|c)$)").value();
        EXPECT_EQ(regex.is_match("a" + spaces + "x").value(), false);
        EXPECT_EQ(regex.is_match("a" + spaces + "b").value(), true);
        EXPECT_FALSE(regex.find("a" + spaces + "x").value());
    }

    TEST(Regex, RejectedPatternNamesTheProblem)
    {
        auto const regex = Regex::create("a(b");
        ASSERT_TRUE(regex.is_error());
        EXPECT_NE(regex.error().message.find("at offset 3"), std::string::npos) << regex.error().message;
    }

    TEST(RegexDeathTest, RejectedConstantPatternEndsTheProgram)
    {
        EXPECT_DEATH(Regex::create_or_die("a(b", "a valid safety rule"), "a valid safety rule");
        EXPECT_DEATH(rule("a(b", Flag::Level::danger, "does something"), "a valid safety rule");
    }

}
}
