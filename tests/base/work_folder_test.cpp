#include "base/work_folder.h"

#include "support/temp_dir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {
namespace {

    constexpr WorkFolderKind KIND {
        .name_start = ".tarvo-test-",
        .marker_file = ".tarvo-test-work",
        .marker_text = "Tarvo test work folder\n",
        .job = "the test",
    };

    TEST(WorkFolder, AFreshFolderOnlyForThisUserThatGoesWithItsObject)
    {
        testing::TempDir parent;
        std::filesystem::path path;
        {
            auto made = WorkFolder::create(parent.path(), KIND);
            ASSERT_TRUE(made.is_ok()) << made.error().message;
            path = made.value().path();
            EXPECT_EQ(path.parent_path(), parent.path());
            EXPECT_TRUE(path.filename().string().starts_with(".tarvo-test-"));
            EXPECT_EQ(path.filename().string().size(), std::string(".tarvo-test-").size() + 6);
            EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_all);
            EXPECT_EQ(testing::read_file(path / ".tarvo-test-work"), "Tarvo test work folder\n");
            std::ofstream(path / "part") << "written on the way";
            // A second job of the kind gets a folder of its own.
            auto second = WorkFolder::create(parent.path(), KIND);
            ASSERT_TRUE(second.is_ok());
            EXPECT_NE(second.value().path(), path);
        }
        EXPECT_TRUE(std::filesystem::is_empty(parent.path()));

        auto missing = WorkFolder::create(parent / "missing", KIND);
        ASSERT_TRUE(missing.is_error());
        EXPECT_EQ(missing.error().message,
            "Could not make a folder for the test in " + (parent / "missing").string() + ": No such file or directory");
    }

    TEST(WorkFolder, AKeptFolderStaysWithWhatItHoldsAndIsNoLongerALeftWorkFolder)
    {
        testing::TempDir parent;
        std::filesystem::path path;
        {
            auto made = WorkFolder::create(parent.path(), KIND);
            ASSERT_TRUE(made.is_ok()) << made.error().message;
            path = made.value().path();
            std::ofstream(path / "report.pdf") << "whole";
            auto const kept = made.value().keep();
            EXPECT_TRUE(kept.is_ok()) << kept.error().message;
        }
        remove_left_work_folders(parent.path(), KIND);
        ASSERT_TRUE(std::filesystem::is_directory(path));
        EXPECT_EQ(testing::names_in(path), std::vector<std::string> { "report.pdf" });
        EXPECT_EQ(testing::read_file(path / "report.pdf"), "whole");
    }

    // A folder with the kind's name and marker, as a job cut short leaves it.
    std::filesystem::path left_behind(std::filesystem::path const& parent, std::string const& name,
        std::string const& marker_text = "Tarvo test work folder\n")
    {
        auto const folder = parent / name;
        std::filesystem::create_directory(folder);
        std::ofstream(folder / ".tarvo-test-work") << marker_text;
        std::ofstream(folder / "report.pdf.wkdownload") << "part";
        return folder;
    }

    TEST(WorkFolder, OnlyFoldersThatJobsOfTheKindLeftAreRemoved)
    {
        testing::TempDir parent;
        left_behind(parent.path(), ".tarvo-test-a1B2c3");
        // Lookalikes that are not ours to remove.
        std::filesystem::create_directory(parent / ".tarvo-test-nomark");
        std::ofstream(parent / ".tarvo-test-nomark/notes") << "mine";
        left_behind(parent.path(), ".tarvo-test-wrong1", "Tarvo test work folder, or so it says\n");
        left_behind(parent.path(), ".tarvo-test-toolong");
        left_behind(parent.path(), ".tarvo-other-a1B2c3");
        auto const target = left_behind(parent.path(), "target");
        std::filesystem::create_directory_symlink(target, parent / ".tarvo-test-link01");
        std::ofstream(parent / ".tarvo-test-file01") << "a file, not a folder";
        // A marker that is a link to a file with the marker text.
        std::filesystem::create_directory(parent / ".tarvo-test-mlink1");
        std::filesystem::create_symlink(target / ".tarvo-test-work", parent / ".tarvo-test-mlink1/.tarvo-test-work");
        // A job that still runs holds its folder's lock.
        auto running = WorkFolder::create(parent.path(), KIND);
        ASSERT_TRUE(running.is_ok());
        std::vector<std::string> kept = testing::names_in(parent.path());
        std::erase(kept, ".tarvo-test-a1B2c3");
        // Another user's folder, where the tests may make one.
        if (geteuid() == 0) {
            auto const others = left_behind(parent.path(), ".tarvo-test-other1");
            ASSERT_EQ(::chown(others.c_str(), 4321, 4321), 0);
            kept.push_back(".tarvo-test-other1");
            std::sort(kept.begin(), kept.end());
        }

        remove_left_work_folders(parent.path(), KIND);
        EXPECT_EQ(testing::names_in(parent.path()), kept);
        EXPECT_EQ(testing::read_file(parent / ".tarvo-test-nomark/notes"), "mine");
        EXPECT_EQ(testing::read_file(target / "report.pdf.wkdownload"), "part");
        EXPECT_TRUE(std::filesystem::exists(running.value().path() / ".tarvo-test-work"));
    }

}
}
