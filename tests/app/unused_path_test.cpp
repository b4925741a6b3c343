#include "app/unused_path.h"

#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarvo::app {
namespace {

    // Saves `name` `times` times into an empty folder and returns the names used.
    std::vector<std::string> save_repeatedly(std::string const& name, int times)
    {
        testing::TempDir folder;
        std::vector<std::string> names;
        for (int i = 0; i < times; ++i) {
            auto const path = unused_path(folder.path(), name);
            EXPECT_EQ(path.parent_path(), folder.path());
            names.push_back(path.filename().string());
            folder.write(names.back(), "x");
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
            EXPECT_EQ(save_repeatedly(c.name, static_cast<int>(c.expected.size())), c.expected) << c.name;
    }

    TEST(UnusedPath, NonUtf8PartsFallBack)
    {
        testing::TempDir folder;
        std::string const bad_stem = "r\xFF"
                                     "port.pdf";
        folder.write(bad_stem, "x");
        EXPECT_EQ(unused_path(folder.path(), bad_stem).filename(), "download (2).pdf");

        std::string const bad_extension = "report.p\xFF";
        folder.write(bad_extension, "x");
        EXPECT_EQ(unused_path(folder.path(), bad_extension).filename(), "report (2)");
    }

    TEST(UnusedPath, AnyExistingEntryCountsAsTaken)
    {
        testing::TempDir folder;
        std::filesystem::create_directory(folder / "data.csv");
        std::filesystem::create_symlink(folder / "data (2).csv.target", folder / "data (2).csv");
        folder.write("data (2).csv.target", "x");
        EXPECT_EQ(unused_path(folder.path(), "data.csv").filename(), "data (3).csv");
    }

    TEST(UnusedPath, ADanglingLinkIsNotWrittenThrough)
    {
        testing::TempDir folder;
        std::filesystem::create_symlink(folder / "elsewhere" / "target", folder / "report.pdf");
        EXPECT_EQ(unused_path(folder.path(), "report.pdf").filename(), "report (2).pdf");
    }

}
}
