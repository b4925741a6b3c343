/*
 * Tests move_to_unused_path, which moves a finished file into a folder under the requested name.
 * When an entry of that name exists, it uses the first free numbered name such as "report
 * (2).pdf". The tests check the naming, that contents and permissions survive and that existing
 * entries, dangling links included, are passed over untouched. They also check that a failed move
 * leaves the file in place. MoveCalls lets a test replace single system calls with ones that fail
 * with a chosen errno or interfere between steps. This forces the fallbacks used when a rename
 * that replaces nothing is refused: first a hard link, then an exclusively made placeholder
 * renamed over.
 */
#include "app/unused_path.h"

#include "support/bind_mount.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::app {
namespace {

    // A finished download in a work folder of its own beside `folder`.
    class Finished {
    public:
        // m_work is declared first, so the work folder exists when the initializer writes the file
        // into it.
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
        // An empty path on failure makes the caller's comparisons fail instead of reading a
        // missing value.
        return path.is_ok() ? path.value() : std::filesystem::path();
    }

    // Moves a file to `name` `times` times into an empty folder and returns
    // where each landed.
    std::vector<std::string> move_repeatedly(std::string const& name, int times)
    {
        testing::TempDir folder;
        std::vector<std::string> names;
        // Each round moves a new file into the same folder, so round n finds the names of the
        // earlier rounds taken.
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
        // The number goes before the last extension only: "archive.tar.gz" becomes "archive.tar
        // (2).gz". A name that starts with its only dot takes the number at its end, and a
        // trailing dot stays: "trailing (2).".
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
        // The mode is set explicitly so the later check shows it travelled with the file.
        ASSERT_EQ(::chmod(finished.file().c_str(), 0644), 0);
        auto const path = move_to_unused_path(finished.file(), folder.path(), "report.pdf");
        ASSERT_TRUE(path.is_ok()) << path.error().message;
        EXPECT_EQ(testing::read_file(path.value()), "%PDF-1.4 whole");
        struct stat info;
        ASSERT_EQ(::lstat(path.value().c_str(), &info), 0);
        // Masking with 07777 drops the file-type bits and keeps only the permission bits.
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }

    TEST(UnusedPath, NonUtf8PartsFallBack)
    {
        testing::TempDir folder;
        std::string const bad_stem = "r\xFF"
                                     "port.pdf";
        folder.write(bad_stem, "x");
        // With the original name taken, a stem that is not valid UTF-8 gives "download (2).pdf",
        // and an extension that is not valid UTF-8 is dropped, giving "report (2)".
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
        // A directory, a link to a file, a dangling link, a file with contents and an empty file
        // each occupy a name, so the first free one is (6).
        EXPECT_EQ(moved(folder.path(), "data.csv").filename(), "data (6).csv");
        // The directory staying empty shows nothing was moved into it.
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
        // The error takes the form "<from> could not be moved to <to>: <system message>", and the
        // source stays where it was.
        EXPECT_EQ(missing.error().message,
            finished.file().string() + " could not be moved to " + (folder / "missing/report.pdf").string()
                + ": No such file or directory");

        // The first name is taken and the numbered one is too long for the folder.
        std::string const longest(255, 'a');
        folder.write(longest, "mine");
        // The plain name is taken, and adding " (2)" makes the name longer than the file system
        // accepts, so the system's error comes back while both files keep their contents.
        auto too_long = move_to_unused_path(finished.file(), folder.path(), longest);
        ASSERT_TRUE(too_long.is_error());
        EXPECT_NE(too_long.error().message.find("File name too long"), std::string::npos) << too_long.error().message;
        EXPECT_EQ(testing::read_file(folder / longest), "mine");
        EXPECT_EQ(testing::read_file(finished.file()), "body");
    }

    // The system's calls, but for those that answer the refusal given for
    // them (an errno value; 0 leaves the call as it is).
    struct Refusals {
        int rename_no_replace = 0;
        int link = 0;
        int rename = 0;
    };

    // Starts from the real calls and replaces only those given a nonzero errno with one that sets
    // it and returns -1, as a failing POSIX call does.
    MoveCalls refusing(Refusals const& refusals)
    {
        auto calls = system_move_calls();
        auto const refuse = [](int error) {
            return [error](char const*, char const*) {
                errno = error;
                return -1;
            };
        };
        if (refusals.rename_no_replace)
            calls.rename_no_replace = refuse(refusals.rename_no_replace);
        if (refusals.link)
            calls.link = refuse(refusals.link);
        if (refusals.rename)
            calls.rename = refuse(refusals.rename);
        return calls;
    }

    struct stat status_of(std::filesystem::path const& path)
    {
        // lstat describes a link itself, not its target, so dangling links can be checked too.
        struct stat status { };
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status;
    }

    // Two files named report.pdf, each written in a work folder in `folder`,
    // moved there beside the person's report.pdf and a dangling link named
    // report (2).pdf: each lands whole under a free name, with its own
    // permissions and no second name, and nothing that was there changes.
    void expect_two_moves_that_replace_nothing(std::filesystem::path const& folder, MoveCalls const& calls)
    {
        // The person's file and the dangling link take the first two names, so the two moves must
        // land on (3) and (4).
        std::ofstream(folder / "report.pdf") << "mine";
        std::filesystem::create_symlink(folder / "elsewhere", folder / "report (2).pdf");
        std::filesystem::create_directory(folder / "work");
        for (char const* expected : { "report (3).pdf", "report (4).pdf" }) {
            auto const file = folder / "work" / "report.pdf";
            std::ofstream(file) << "body";
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            auto const path = move_to_unused_path(file, folder, "report.pdf", calls);
            ASSERT_TRUE(path.is_ok()) << path.error().message;
            EXPECT_EQ(path.value(), folder / expected);
            EXPECT_EQ(testing::read_file(path.value()), "body");
            auto const status = status_of(path.value());
            EXPECT_EQ(status.st_mode & 07777, 0644u) << expected;
            // A link count of one shows the hard-link route left no second name behind.
            EXPECT_EQ(status.st_nlink, 1u) << expected;
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder / "work"));
        std::filesystem::remove(folder / "work");
        // The exact list of names shows no placeholder or other temporary entry was left in the
        // folder.
        EXPECT_EQ(testing::names_in(folder),
            (std::vector<std::string> { "report (2).pdf", "report (3).pdf", "report (4).pdf", "report.pdf" }));
        EXPECT_EQ(testing::read_file(folder / "report.pdf"), "mine");
        EXPECT_EQ(std::filesystem::read_symlink(folder / "report (2).pdf"), folder / "elsewhere");
    }

    TEST(UnusedPath, WhereTheFileSystemRefusesAMoveThatReplacesNothingTheFileMovesAnotherWayThatReplacesNothing)
    {
        struct Case {
            char const* label;
            Refusals refusals;
        };
        // The first three cases refuse only the no-replace rename with different errno values; the
        // last two also refuse hard links.
        Case const cases[] = {
            // A hard link, then the old name's removal.
            { "no rename flags (EINVAL)", { .rename_no_replace = EINVAL } },
            { "no rename flags (ENOSYS)", { .rename_no_replace = ENOSYS } },
            { "no rename flags (EOPNOTSUPP)", { .rename_no_replace = EOPNOTSUPP } },
            // A placeholder made where nothing is, then a rename over it.
            { "no hard links either (EPERM)", { .rename_no_replace = EINVAL, .link = EPERM } },
            { "no hard links either (EOPNOTSUPP)", { .rename_no_replace = EOPNOTSUPP, .link = EOPNOTSUPP } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            testing::TempDir folder;
            expect_two_moves_that_replace_nothing(folder.path(), refusing(c.refusals));
        }
    }

    TEST(UnusedPath, ANameTakenRightAfterItsPlaceholderWasMadeIsPassedOverAndLeftAsItWas)
    {
        struct Case {
            char const* label;
            // What another program does to the placeholder at `path`.
            std::function<void(std::filesystem::path const& path)> meanwhile;
            std::string left;
        };
        Case const cases[] = {
            { "replaced by a file",
                [](auto const& path) {
                    std::ofstream(path.string() + ".part") << "mine";
                    std::filesystem::rename(path.string() + ".part", path);
                },
                "mine" },
            { "written into", [](auto const& path) { std::ofstream(path, std::ios::app) << "mine"; }, "mine" },
            { "removed and made again, empty",
                [](auto const& path) {
                    std::filesystem::remove(path);
                    std::ofstream { path };
                },
                "" },
            { "replaced by a link",
                [](auto const& path) {
                    std::filesystem::remove(path);
                    std::filesystem::create_symlink("elsewhere", path);
                },
                "(a link)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            testing::TempDir folder;
            // Refusing both the no-replace rename and hard links forces the placeholder route.
            auto calls = refusing({ .rename_no_replace = EINVAL, .link = EPERM });
            int made = 0;
            // Wraps the real placeholder creation so another program can act on the first
            // placeholder after it is made but before the rename over it. The move must then pass
            // over report.pdf and leave what the other program put there.
            calls.create_exclusive = [&](char const* path) {
                int const placeholder = system_move_calls().create_exclusive(path);
                // Only the first placeholder is disturbed; the second, at report (2).pdf, is left
                // for the move to use.
                if (made++ == 0)
                    c.meanwhile(path);
                return placeholder;
            };
            Finished const finished;
            auto const path = move_to_unused_path(finished.file(), folder.path(), "report.pdf", calls);
            ASSERT_TRUE(path.is_ok()) << path.error().message;
            EXPECT_EQ(path.value(), folder / "report (2).pdf");
            EXPECT_EQ(testing::read_file(folder / "report (2).pdf"), "body");
            auto const left = folder / "report.pdf";
            EXPECT_EQ(std::filesystem::is_symlink(left) ? "(a link)" : testing::read_file(left), c.left);
            EXPECT_EQ(testing::names_in(folder.path()), (std::vector<std::string> { "report (2).pdf", "report.pdf" }));
        }
    }

    TEST(UnusedPath, WhenTheRenameOverItsPlaceholderFailsTheFileStaysAndThePlaceholderGoes)
    {
        testing::TempDir folder;
        folder.write("report.pdf", "mine");
        Finished const finished;
        auto const moved = move_to_unused_path(finished.file(), folder.path(), "report.pdf",
            refusing({ .rename_no_replace = EINVAL, .link = EPERM, .rename = EXDEV }));
        ASSERT_TRUE(moved.is_error());
        EXPECT_EQ(moved.error().message,
            finished.file().string() + " could not be moved to " + (folder / "report (2).pdf").string()
                + ": Invalid cross-device link");
        EXPECT_EQ(testing::read_file(finished.file()), "body");
        EXPECT_EQ(testing::names_in(folder.path()), std::vector<std::string> { "report.pdf" });
        EXPECT_EQ(testing::read_file(folder / "report.pdf"), "mine");
    }

    TEST(UnusedPath, OnAFuseFileSystemWithoutRenameFlagsTheFileMovesReplacingNothing)
    {
        testing::TempDir source;
        testing::TempDir target;
        // Skips where no FUSE mount can be made.
        auto mount = testing::BindMount::create(source.path(), target.path());
        if (mount.is_error())
            GTEST_SKIP() << "no FUSE mount here: " << mount.error().message;
        // What the move falls back from.
        target.write("probe", "");
        // Confirms this mount refuses a rename that replaces nothing with EINVAL, so the real
        // system calls below take the fallback.
        ASSERT_EQ(
            ::renameat2(AT_FDCWD, (target / "probe").c_str(), AT_FDCWD, (target / "probed").c_str(), RENAME_NOREPLACE),
            -1);
        EXPECT_EQ(errno, EINVAL);
        std::filesystem::remove(target / "probe");

        expect_two_moves_that_replace_nothing(target.path(), system_move_calls());
    }

}
}
