#include "app/unused_path.h"

#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvo::app {
namespace {

    std::filesystem::path claimed(std::filesystem::path const& folder, std::string const& name)
    {
        auto path = unused_path(folder, name);
        EXPECT_TRUE(path.is_ok()) << path.error().message;
        return path.is_ok() ? path.value() : std::filesystem::path();
    }

    // Claims `name` `times` times in an empty folder and returns the names.
    std::vector<std::string> claim_repeatedly(std::string const& name, int times)
    {
        testing::TempDir folder;
        std::vector<std::string> names;
        for (int i = 0; i < times; ++i) {
            auto const path = claimed(folder.path(), name);
            EXPECT_EQ(path.parent_path(), folder.path());
            names.push_back(path.filename().string());
        }
        return names;
    }

    TEST(UnusedPath, NumbersTheStemAndKeepsTheLastExtension)
    {
        struct Case {
            std::string name;
            std::vector<std::string> expected;
        };
        Case const cases[] = {
            { "report.pdf", { "report.pdf", "report (2).pdf", "report (3).pdf" } },
            { "archive.tar.gz", { "archive.tar.gz", "archive.tar (2).gz" } },
            { ".profile", { ".profile", ".profile (2)" } },
            { "notes", { "notes", "notes (2)" } },
            { "trailing.", { "trailing.", "trailing (2)." } },
        };
        for (auto const& c : cases)
            EXPECT_EQ(claim_repeatedly(c.name, static_cast<int>(c.expected.size())), c.expected) << c.name;
    }

    TEST(UnusedPath, TheNameIsClaimedWithAnEmptyFileOfItsOwn)
    {
        testing::TempDir folder;
        auto const path = claimed(folder.path(), "report.pdf");
        struct stat info;
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0022, 0u);
        EXPECT_EQ(info.st_mode & 0600, 0600u);
    }

    TEST(UnusedPath, NonUtf8PartsFallBack)
    {
        testing::TempDir folder;
        std::string const bad_stem = "r\xFF"
                                     "port.pdf";
        folder.write(bad_stem, "x");
        EXPECT_EQ(claimed(folder.path(), bad_stem).filename(), "download (2).pdf");

        std::string const bad_extension = "report.p\xFF";
        folder.write(bad_extension, "x");
        EXPECT_EQ(claimed(folder.path(), bad_extension).filename(), "report (2)");
    }

    TEST(UnusedPath, AnyExistingEntryIsTakenAndLeftAsItWas)
    {
        testing::TempDir folder;
        std::filesystem::create_directory(folder / "data.csv");
        folder.write("data (2).csv.target", "x");
        std::filesystem::create_symlink(folder / "data (2).csv.target", folder / "data (2).csv");
        // A dangling link is taken too: a file made there would land elsewhere.
        std::filesystem::create_symlink(folder / "elsewhere" / "target", folder / "data (3).csv");
        folder.write("data (4).csv", "mine");
        EXPECT_EQ(claimed(folder.path(), "data.csv").filename(), "data (5).csv");
        EXPECT_TRUE(std::filesystem::is_empty(folder / "data.csv"));
        EXPECT_EQ(testing::read_file(folder / "data (2).csv.target"), "x");
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
        EXPECT_EQ(testing::read_file(folder / "data (4).csv"), "mine");
    }

    TEST(UnusedPath, AFolderThatTakesNoFileIsAnError)
    {
        testing::TempDir folder;
        auto missing = unused_path(folder / "missing", "report.pdf");
        ASSERT_TRUE(missing.is_error());
        EXPECT_EQ(missing.error().message,
            (folder / "missing/report.pdf").string() + " could not be made: No such file or directory");

        // The first name is taken and the numbered one is too long for the folder.
        std::string const longest(255, 'a');
        folder.write(longest, "mine");
        auto too_long = unused_path(folder.path(), longest);
        ASSERT_TRUE(too_long.is_error());
        EXPECT_NE(too_long.error().message.find("File name too long"), std::string::npos) << too_long.error().message;
        EXPECT_EQ(testing::read_file(folder / longest), "mine");
    }

}
}
