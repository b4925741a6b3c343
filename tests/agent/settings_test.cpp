#include "agent/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvo::agent {
namespace {

    TEST(Settings, TheWholeFileCountsOrNoneOfIt)
    {
        struct Case {
            std::string text;
            Settings expected;
        };
        auto const nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
        Settings const defaults;
        Case const cases[] = {
            { R"({"default_mode":"manual","folders":{"-3":"/a","10":"/b"}})",
                { Mode::Manual, { { -3, "/a" }, { 10, "/b" } } } },
            { R"({"default_mode":"chat"})", { Mode::Chat, {} } },
            { R"({"folders":{"7":"/p"}})", { Mode::Auto, { { 7, "/p" } } } },
            { R"({"default_mode":"manual","theme":{"dark":[1,null]}})", { Mode::Manual, {} } },
            { " \n{\"default_mode\":\"manual\"}\n\t ", { Mode::Manual, {} } },
            { R"({"folders":{"9223372036854775807":"relative/is/fine"}})",
                { Mode::Auto, { { 9223372036854775807, "relative/is/fine" } } } },
            // Each of these spoils the whole file.
            { R"({"default_mode":"Manual","folders":{"1":"/a"}})", defaults },
            { R"({"default_mode":null,"folders":{"1":"/a"}})", defaults },
            { R"({"default_mode":"manual","folders":{"one":"/a"}})", defaults },
            { R"({"default_mode":"manual","folders":{"9223372036854775808":"/a"}})", defaults },
            { R"({"default_mode":"manual","folders":{" 1":"/a"}})", defaults },
            { R"({"default_mode":"manual","folders":{"1":7}})", defaults },
            { R"({"default_mode":"manual","folders":[]})", defaults },
            { R"({"default_mode":"manual","default_mode":"chat"})", defaults },
            { R"({"default_mode":"manual","folders":{"1":"/a","1":"/b"}})", defaults },
            { R"({"default_mode":"manual"} {})", defaults },
            { R"({"default_mode":"manual"},)", defaults },
            { R"(["manual"])", defaults },
            { "", defaults },
            { "{\"default_mode\":\"manual\",\"folders\":{\"1\":\"/caf\xe9\"}}", defaults },
            // A skipped key may hold deep values, but not deeper than any JSON from outside may go.
            { R"({"default_mode":"manual","theme":)" + nested(100) + "}", { Mode::Manual, {} } },
            { R"({"default_mode":"manual","theme":)" + nested(100'000) + "}", defaults },
        };
        for (auto const& c : cases)
            EXPECT_EQ(parse_settings(c.text), c.expected) << c.text;
    }

    TEST(Settings, WrittenWithTheirExactLayout)
    {
        EXPECT_EQ(settings_text({}), "{\n  \"default_mode\": \"auto\",\n  \"folders\": {}\n}");
        Settings const settings { Mode::Manual, { { 10, "/ten" }, { 9, "/nine \"quoted\"" }, { -3, "/minus" } } };
        EXPECT_EQ(settings_text(settings),
            "{\n"
            "  \"default_mode\": \"manual\",\n"
            "  \"folders\": {\n"
            "    \"-3\": \"/minus\",\n"
            "    \"9\": \"/nine \\\"quoted\\\"\",\n"
            "    \"10\": \"/ten\"\n"
            "  }\n"
            "}");
        EXPECT_EQ(parse_settings(settings_text(settings)), settings);
    }

    TEST(Settings, FileIsCreatedForTheOwnerOnly)
    {
        testing::TempDir folder;
        auto const file = folder / SETTINGS_FILE;
        EXPECT_EQ(read_settings(file), Settings {});

        Settings const settings { Mode::Chat, { { 4, "/work" } } };
        ASSERT_TRUE(write_settings(file, settings).is_ok());
        struct stat status { };
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(read_settings(file), settings);

        // A shorter snapshot leaves nothing of the longer one behind.
        ASSERT_TRUE(write_settings(file, {}).is_ok());
        EXPECT_EQ(testing::read_file(file), settings_text({}));
    }

}
}
