#include "updates/install.h"
#include "updates/package_maker.h"
#include "updates/updater.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvo::updates {
namespace {

    namespace fs = std::filesystem;
    using testing::application_entries;
    using testing::make_package;
    using testing::PackageEntry;
    using Kind = PackageEntry::Kind;

    class Install : public ::testing::Test {
    protected:
        Install()
        {
            folder.write("lib/tarvo-ai/bin/tarvo-ai", "old");
            folder.write(std::string("lib/tarvo-ai/") + MARKER_FILE, MARKER_TEXT);
            folder.write("lib/tarvo-ai/share/old-only", "old");
        }

        fs::path app() const { return folder / "lib/tarvo-ai"; }

        // The holding folder holds the application folder and nothing else.
        std::vector<std::string> holding_entries() const
        {
            std::vector<std::string> names;
            for (auto const& entry : fs::directory_iterator(folder / "lib"))
                names.push_back(entry.path().filename().string());
            return names;
        }

        void expect_old_version_whole(std::string const& name) const
        {
            EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old") << name;
            EXPECT_TRUE(fs::exists(app() / "share/old-only")) << name;
            EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" }) << name;
        }

        testing::TempDir folder;
    };

    TEST_F(Install, FindsTheFoldersAboveTheExecutable)
    {
        EXPECT_EQ(application_folder("/usr/lib/tarvo-ai/bin/tarvo-ai"), fs::path("/usr/lib/tarvo-ai"));
        EXPECT_EQ(holding_folder("/usr/lib/tarvo-ai/bin/tarvo-ai"), fs::path("/usr/lib"));
        EXPECT_EQ(holding_folder("/a/b/c"), fs::path("/"));
        EXPECT_EQ(holding_folder("/b/c"), std::nullopt);
        EXPECT_EQ(holding_folder("c"), std::nullopt);
    }

    TEST_F(Install, AGoodPackageTakesThePlaceOfTheOldFolder)
    {
        auto const installed = install_package(make_package(application_entries("new")), app());
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "new");
        EXPECT_FALSE(fs::exists(app() / "share/old-only"));
        EXPECT_TRUE(fs::status(app() / "bin/tarvo-ai").permissions()
            == (fs::status(app() / "bin/tarvo-ai").permissions() | fs::perms::owner_exec));
        EXPECT_EQ(fs::read_symlink(app() / "share/current"), fs::path("icons"));
        EXPECT_EQ(testing::read_file(app() / "share/icons/program"), "new");
        EXPECT_EQ(testing::read_file(app() / "share/icons/again.png"), "png");
        EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" });
    }

    TEST_F(Install, ARefusedPackageLeavesTheOldFolderWhole)
    {
        auto with = [](std::vector<PackageEntry> extra) {
            auto entries = application_entries("new");
            entries.insert(entries.end(), extra.begin(), extra.end());
            return make_package(entries);
        };
        auto without_marker = application_entries("new");
        without_marker.erase(without_marker.begin() + 1);
        struct Case {
            char const* name;
            std::vector<std::uint8_t> package;
            char const* says;
        };
        for (auto const& [name, package, says] : std::vector<Case> {
                 { "a name that climbs out", with({ { Kind::File, "tarvo-ai/../x", "x" } }), "a name outside" },
                 { "a name that starts outside", with({ { Kind::File, "../x", "x" } }), "a name outside" },
                 { "an absolute name", with({ { Kind::File, "/etc/x", "x" } }), "a name outside" },
                 { "a link to the root", with({ { Kind::SymbolicLink, "tarvo-ai/root", "/" } }),
                     "a link that leads outside" },
                 { "a link that climbs out", with({ { Kind::SymbolicLink, "tarvo-ai/bin/up", "../../x" } }),
                     "a link that leads outside" },
                 { "a link that climbs out and back",
                     with({ { Kind::SymbolicLink, "tarvo-ai/up", "../tarvo-ai/bin" } }), "a link that leads outside" },
                 { "a hard link outside", with({ { Kind::HardLink, "tarvo-ai/passwd", "/etc/passwd" } }),
                     "a link that leads outside" },
                 { "a hard link that climbs out", with({ { Kind::HardLink, "tarvo-ai/up", "tarvo-ai/../../x" } }),
                     "a link that leads outside" },
                 { "a device", with({ { Kind::CharacterDevice, "tarvo-ai/null", "" } }), "a character device" },
                 { "a named pipe", with({ { Kind::Pipe, "tarvo-ai/pipe", "" } }), "a named pipe" },
                 { "a second folder", with({ { Kind::File, "other/x", "x" } }), "more than one folder" },
                 { "a file at the top", make_package({ { Kind::File, "tarvo-ai", "x" } }), "not a folder" },
                 { "no marker", make_package(without_marker), "has no .tarvo-ai-application" },
                 { "nothing", make_package({}), "is empty" },
                 { "not an archive", std::vector<std::uint8_t>(1000, 'x'), "could not be read" },
             }) {
            auto const installed = install_package(package, app());
            ASSERT_TRUE(installed.is_error()) << name;
            EXPECT_NE(installed.error().message.find(says), std::string::npos)
                << name << ": " << installed.error().message;
            expect_old_version_whole(name);
            EXPECT_FALSE(fs::exists(folder / "x")) << name;
            EXPECT_FALSE(fs::exists(folder / "lib/x")) << name;
        }
    }

    TEST_F(Install, AnApplicationFolderReachedThroughALink)
    {
        fs::create_directory_symlink(folder / "lib", folder / "via");
        auto const installed = install_package(make_package(application_entries("new")), folder / "via/tarvo-ai");
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "new");
        EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" });
    }

    TEST_F(Install, ReplacesOnlyAFolderOfOurs)
    {
        fs::remove(app() / MARKER_FILE);
        EXPECT_TRUE(install_package(make_package(application_entries("new")), app()).is_error());
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old");
        folder.write(std::string("lib/tarvo-ai/") + MARKER_FILE, "something else");
        EXPECT_TRUE(install_package(make_package(application_entries("new")), app()).is_error());
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old");
    }

    TEST_F(Install, InstallsTheReleaseOverTheApplicationItWasCheckedFor)
    {
        Release const release { .manifest = {}, .executable = app() / "bin/tarvo-ai" };
        auto const installed = install(release, make_package(application_entries("new")));
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "new");
    }

}
}
