#include "app/unused_path.h"

#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvo::app {
namespace {

    // A finished download in a work folder of its own beside `folder`.
    class Finished {
    public:
        explicit Finished(std::string const& contents = "body")
            : m_file(m_work.write("file", contents))
        {
        }
        std::filesystem::path const& file() const { return m_file; }

    private:
        testing::TempDir m_work;
        std::filesystem::path m_file;
    };

    std::filesystem::path moved(std::filesystem::path const& folder, std::string const& name)
    {
        Finished const finished;
        auto path = move_to_unused_path(finished.file(), folder, name);
        EXPECT_TRUE(path.is_ok()) << path.error().message;
        EXPECT_FALSE(std::filesystem::exists(finished.file()));
        return path.is_ok() ? path.value() : std::filesystem::path();
    }

    // Moves a file to `name` `times` times into an empty folder and returns
    // where each landed.
    std::vector<std::string> move_repeatedly(std::string const& name, int times)
    {
        testing::TempDir folder;
        std::vector<std::string> names;
        for (int i = 0; i < times; ++i) {
            auto const path = moved(folder.path(), name);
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
            EXPECT_EQ(move_repeatedly(c.name, static_cast<int>(c.expected.size())), c.expected) << c.name;
    }

    TEST(UnusedPath, TheFileMovesWholeWithItsOwnPermissions)
    {
        testing::TempDir folder;
        Finished const finished("%PDF-1.4 whole");
        ASSERT_EQ(::chmod(finished.file().c_str(), 0644), 0);
        auto const path = move_to_unused_path(finished.file(), folder.path(), "report.pdf");
        ASSERT_TRUE(path.is_ok()) << path.error().message;
        EXPECT_EQ(testing::read_file(path.value()), "%PDF-1.4 whole");
        struct stat info;
        ASSERT_EQ(::lstat(path.value().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }

    TEST(UnusedPath, NonUtf8PartsFallBack)
    {
        testing::TempDir folder;
        std::string const bad_stem = "r\xFF"
                                     "port.pdf";
        folder.write(bad_stem, "x");
        EXPECT_EQ(moved(folder.path(), bad_stem).filename(), "download (2).pdf");

        std::string const bad_extension = "report.p\xFF";
        folder.write(bad_extension, "x");
        EXPECT_EQ(moved(folder.path(), bad_extension).filename(), "report (2)");
    }

    TEST(UnusedPath, AnyExistingEntryIsPassedOverAndLeftAsItWas)
    {
        testing::TempDir folder;
        std::filesystem::create_directory(folder / "data.csv");
        folder.write("data (2).csv.target", "x");
        std::filesystem::create_symlink(folder / "data (2).csv.target", folder / "data (2).csv");
        // A dangling link is taken too: a file moved there would replace it.
        std::filesystem::create_symlink(folder / "elsewhere" / "target", folder / "data (3).csv");
        folder.write("data (4).csv", "mine");
        folder.write("data (5).csv", "");
        EXPECT_EQ(moved(folder.path(), "data.csv").filename(), "data (6).csv");
        EXPECT_TRUE(std::filesystem::is_empty(folder / "data.csv"));
        EXPECT_EQ(testing::read_file(folder / "data (2).csv.target"), "x");
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "data (3).csv"));
        EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
        EXPECT_EQ(testing::read_file(folder / "data (4).csv"), "mine");
        EXPECT_EQ(testing::read_file(folder / "data (5).csv"), "");
        EXPECT_EQ(testing::read_file(folder / "data (6).csv"), "body");
    }

    TEST(UnusedPath, AFileThatCannotMoveStaysWhereItWas)
    {
        testing::TempDir folder;
        Finished const finished;
        auto missing = move_to_unused_path(finished.file(), folder / "missing", "report.pdf");
        ASSERT_TRUE(missing.is_error());
        EXPECT_EQ(missing.error().message,
            finished.file().string() + " could not be moved to " + (folder / "missing/report.pdf").string()
                + ": No such file or directory");

        // The first name is taken and the numbered one is too long for the folder.
        std::string const longest(255, 'a');
        folder.write(longest, "mine");
        auto too_long = move_to_unused_path(finished.file(), folder.path(), longest);
        ASSERT_TRUE(too_long.is_error());
        EXPECT_NE(too_long.error().message.find("File name too long"), std::string::npos) << too_long.error().message;
        EXPECT_EQ(testing::read_file(folder / longest), "mine");
        EXPECT_EQ(testing::read_file(finished.file()), "body");
    }

}
}
