/*
 * Tests install_package, install, the folder helpers and remove_interrupted_installs against a
 * temporary folder laid out as an installed application in lib/tarvo-ai. Packages are built in
 * memory by make_package, mostly from application_entries plus a few extra entries per case. Each
 * refused package is checked for the words of its error, for an old folder left whole, and for
 * nothing written where climbing names aim. Interrupted installs are made by forking a child that
 * creates a work folder and exits without cleaning it up.
 */
#include "updates/install.h"
#include "updates/package_maker.h"
#include "updates/small_file_system.h"
#include "updates/updater.h"
#include "updates/work_folder.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::updates {
namespace {

    namespace fs = std::filesystem;
    using testing::application_entries;
    using testing::make_package;
    using testing::PackageEntry;
    using Kind = PackageEntry::Kind;

    // Each test gets a fresh TempDir holding the "old" version.
    class Install : public ::testing::Test {
    protected:
        Install()
        {
            // The old version has the program, the marker, and a file the new package lacks.
            folder.write("lib/tarvo-ai/bin/tarvo-ai", "old");
            folder.write(std::string("lib/tarvo-ai/") + MARKER_FILE, MARKER_TEXT);
            // If share/old-only is gone after a good install, the folder was replaced rather than
            // overlaid.
            folder.write("lib/tarvo-ai/share/old-only", "old");
        }

        fs::path app() const { return folder / "lib/tarvo-ai"; }

        // The holding folder holds the application folder and nothing else.
        std::vector<std::string> holding_entries() const { return testing::names_in(folder / "lib"); }

        // `name` is appended to each message, so a failure in a loop names its case. The last
        // check also shows that no work folder or backup was left beside the application folder.
        void expect_old_version_whole(std::string const& name) const
        {
            EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old") << name;
            EXPECT_TRUE(fs::exists(app() / "share/old-only")) << name;
            EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" }) << name;
        }

        testing::TempDir folder;
    };

    // The application folder is the executable's parent's parent, and the holding folder is its
    // parent. For "/a/b/c" that gives "/a" and then "/". "/b/c" has "/" as its application folder
    // and nothing above it, and a bare "c" has no parents at all, so both give nullopt.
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
        // This holds only when owner_exec is already among the bits.
        EXPECT_TRUE(fs::status(app() / "bin/tarvo-ai").permissions()
            == (fs::status(app() / "bin/tarvo-ai").permissions() | fs::perms::owner_exec));
        // Links come out as links with their own text, not as copies of their targets.
        EXPECT_EQ(fs::read_symlink(app() / "share/current"), fs::path("icons"));
        EXPECT_EQ(testing::read_file(app() / "share/icons/program"), "new");
        // The hard link holds the contents of 32x32.png.
        EXPECT_EQ(testing::read_file(app() / "share/icons/again.png"), "png");
        EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" });
    }

    // A umask of 077 would strip group and other bits from what is created, yet the expected bits
    // are the package's own.
    TEST_F(Install, EveryEntryHasThePackagesPermissionBitsWhateverTheUmask)
    {
        auto entries = application_entries("new");
        entries.push_back({ Kind::File, "tarvo-ai/bin/private", "mine", 0600 });
        // The mode 06755 is expected as 0755 below: set-user-ID and set-group-ID bits are dropped.
        entries.push_back({ Kind::File, "tarvo-ai/bin/set-id", "no set-id bits", 06755 });
        // The umask is restored before the ASSERT, so a failing case cannot leave the process with
        // 077.
        auto const umask_before = umask(077);
        auto const installed = install_package(make_package(entries), app());
        umask(umask_before);
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;

        struct Case {
            std::string name;
            char const* bits;
        };
        // "." is the application folder itself. The marker and the png were given no mode in
        // application_entries and are expected at 0644. Folders are 0755 because make_package
        // gives every folder 0755.
        Case const cases[] = {
            { ".", "0755" },
            { "bin", "0755" },
            { "share/icons", "0755" },
            { "bin/tarvo-ai", "0755" },
            { MARKER_FILE, "0644" },
            { "share/icons/32x32.png", "0644" },
            { "bin/private", "0600" },
            { "bin/set-id", "0755" },
        };
        for (auto const& c : cases)
            EXPECT_EQ(testing::permission_bits(app() / c.name), c.bits) << c.name;
    }

    TEST_F(Install, ARefusedPackageLeavesTheOldFolderWhole)
    {
        // Each case is a good package plus its extra entries, so a refusal can come only from what
        // was added.
        auto with = [](std::vector<PackageEntry> extra) {
            auto entries = application_entries("new");
            entries.insert(entries.end(), extra.begin(), extra.end());
            return make_package(entries);
        };
        auto without_marker = application_entries("new");
        // Index 1 of application_entries is the marker.
        without_marker.erase(without_marker.begin() + 1);
        auto executable_linked_to_nothing = application_entries("new");
        // Index 3 is the executable, here replaced by a hard link to a name the package lacks.
        executable_linked_to_nothing[3] = { Kind::HardLink, "tarvo-ai/bin/tarvo-ai", "tarvo-ai/bin/missing" };
        struct Case {
            char const* name;
            std::vector<std::uint8_t> package;
            char const* says;
        };
        // Each case gives a name, the package bytes, and words the error must contain. "a link
        // that climbs out and back" resolves inside, but it is still refused because its path
        // leaves the folder on the way.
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
                 { "an executable that is a hard link to nothing", make_package(executable_linked_to_nothing),
                     "a hard link to \"tarvo-ai/bin/missing\", which is no file" },
                 { "a hard link to a folder", with({ { Kind::HardLink, "tarvo-ai/folder", "tarvo-ai/bin" } }),
                     "which is no file" },
                 // Entries that libarchive writes only in part, with a warning.
                 { "a name that goes through a link", with({ { Kind::File, "tarvo-ai/share/current/x", "x" } }),
                     "could not be unpacked at \"tarvo-ai/share/current/x\"" },
                 { "a file where a folder is", with({ { Kind::File, "tarvo-ai/bin", "x" } }),
                     "could not be unpacked at \"tarvo-ai/bin\"" },
                 { "a device", with({ { Kind::CharacterDevice, "tarvo-ai/null", "" } }), "a character device" },
                 { "a named pipe", with({ { Kind::Pipe, "tarvo-ai/pipe", "" } }), "a named pipe" },
                 { "a second folder", with({ { Kind::File, "other/x", "x" } }), "more than one folder" },
                 { "a file at the top", make_package({ { Kind::File, "tarvo-ai", "x" } }), "not a folder" },
                 { "no marker", make_package(without_marker), "has no .tarvo-ai-application" },
                 { "nothing", make_package({}), "is empty" },
                 { "not an archive", std::vector<std::uint8_t>(1000, 'x'), "could not be read" },
             }) {
            // Every case is refused whatever its position in the list, and the old folder stays as
            // it was after every one.
            auto const installed = install_package(package, app());
            ASSERT_TRUE(installed.is_error()) << name;
            EXPECT_NE(installed.error().message.find(says), std::string::npos)
                << name << ": " << installed.error().message;
            expect_old_version_whole(name);
            // folder/x and folder/lib/x are where the climbing names would land.
            EXPECT_FALSE(fs::exists(folder / "x")) << name;
            EXPECT_FALSE(fs::exists(folder / "lib/x")) << name;
        }
    }

    // Links are resolved through the package's other links. In the first case, "sub/up" is
    // tarvo-ai itself, so "sub/up/.." from tarvo-ai is the holding folder. In the hard-link case,
    // "../.." from sub/deeper stays inside, but the same text at tarvo-ai/top climbs two levels
    // above tarvo-ai.
    TEST_F(Install, ALinkIsFollowedThroughTheOtherLinksOfThePackage)
    {
        // "sub/up" leads to the top folder: fine by itself, but a link that
        // climbs from it leaves the application folder, however harmless its
        // own text reads.
        struct Case {
            char const* name;
            std::vector<PackageEntry> links;
            char const* says;
        };
        // "past a name the package lacks" shows that a missing name is still walked: up, missing,
        // .., .. lands above tarvo-ai.
        for (auto const& [name, links, says] : std::vector<Case> {
                 { "a link through a link that climbs",
                     { { Kind::SymbolicLink, "tarvo-ai/sub/up", ".." },
                         { Kind::SymbolicLink, "tarvo-ai/out", "sub/up/.." } },
                     "\"tarvo-ai/out\", a link that leads outside" },
                 { "two links deep",
                     { { Kind::SymbolicLink, "tarvo-ai/sub/a/in", "../.." },
                         { Kind::SymbolicLink, "tarvo-ai/sub/out", "a/in/../../.." } },
                     "\"tarvo-ai/sub/out\", a link that leads outside" },
                 { "a chain of links",
                     { { Kind::SymbolicLink, "tarvo-ai/sub/up", ".." },
                         { Kind::SymbolicLink, "tarvo-ai/sub/again", "up/sub/up" },
                         { Kind::SymbolicLink, "tarvo-ai/sub/out", "again/.." } },
                     "\"tarvo-ai/sub/out\", a link that leads outside" },
                 { "past a name the package lacks",
                     { { Kind::SymbolicLink, "tarvo-ai/sub/up", ".." },
                         { Kind::SymbolicLink, "tarvo-ai/sub/out", "up/missing/../.." } },
                     "\"tarvo-ai/sub/out\", a link that leads outside" },
                 { "a hard link that moves a link",
                     { { Kind::SymbolicLink, "tarvo-ai/sub/deeper/top", "../.." },
                         { Kind::HardLink, "tarvo-ai/top", "tarvo-ai/sub/deeper/top" } },
                     "\"tarvo-ai/top\", a link that leads outside" },
                 { "a loop", { { Kind::SymbolicLink, "tarvo-ai/loop", "loop" } },
                     "\"tarvo-ai/loop\", a link that leads round" },
                 { "two links in a loop",
                     { { Kind::SymbolicLink, "tarvo-ai/ping", "pong" },
                         { Kind::SymbolicLink, "tarvo-ai/pong", "ping" } },
                     "round in a loop" },
             }) {
            auto entries = application_entries("new");
            entries.insert(entries.end(), links.begin(), links.end());
            auto const installed = install_package(make_package(entries), app());
            ASSERT_TRUE(installed.is_error()) << name;
            EXPECT_NE(installed.error().message.find(says), std::string::npos)
                << name << ": " << installed.error().message;
            expect_old_version_whole(name);
        }

        // Links that lead through others and stay inside are kept.
        auto entries = application_entries("new");
        // "up/share/current/../icons/." goes up to tarvo-ai, through current to share/icons, and
        // .. applies to that target: share, then share/icons again. "sub/none" dangles but stays
        // inside, and is kept.
        entries.insert(entries.end(),
            {
                { Kind::SymbolicLink, "tarvo-ai/sub/up", ".." },
                { Kind::SymbolicLink, "tarvo-ai/sub/program", "up/share/icons/program" },
                { Kind::SymbolicLink, "tarvo-ai/sub/icons", "up/share/current/../icons/." },
                { Kind::SymbolicLink, "tarvo-ai/sub/none", "up/missing" },
            });
        auto const installed = install_package(make_package(entries), app());
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        // Reading sub/program follows sub/up and then share/icons/program to the new executable.
        EXPECT_EQ(testing::read_file(app() / "sub/program"), "new");
        EXPECT_EQ(testing::read_file(app() / "sub/icons/32x32.png"), "png");
    }

    TEST_F(Install, AFullDiskFailsTheInstallAndLeavesTheOldFolderWhole)
    {
        std::string why_not;
        // The file system is 256 KiB. Without permission to mount, the test is skipped with the
        // reason in why_not.
        auto const disk = testing::SmallFileSystem::mount(folder / "small", 256 * 1024, why_not);
        if (!disk)
            GTEST_SKIP() << why_not;
        // The old version is written onto the small disk, so the install's work folder is there
        // too.
        folder.write("small/tarvo-ai/bin/tarvo-ai", "old");
        folder.write(std::string("small/tarvo-ai/") + MARKER_FILE, MARKER_TEXT);
        auto entries = application_entries("new");
        // Zeros pack small and unpack large.
        entries.push_back({ Kind::File, "tarvo-ai/share/large", std::string(1024 * 1024, '\0') });

        auto const installed = install_package(make_package(entries), folder / "small/tarvo-ai");
        ASSERT_TRUE(installed.is_error());
        EXPECT_NE(
            installed.error().message.find("could not be unpacked at \"tarvo-ai/share/large\""), std::string::npos)
            << installed.error().message;
        // The error carries the system's text for ENOSPC.
        EXPECT_NE(installed.error().message.find(std::strerror(ENOSPC)), std::string::npos)
            << installed.error().message;
        EXPECT_EQ(testing::read_file(folder / "small/tarvo-ai/bin/tarvo-ai"), "old");
        // After the failure, only the application folder is left on the disk.
        EXPECT_EQ(testing::names_in(folder / "small"), std::vector<std::string> { "tarvo-ai" })
            << "the work folder goes";
    }

    // An install killed while it ran: its work folder stays, unlocked.
    fs::path interrupted_install(fs::path const& holding, fs::path const& note)
    {
        // The child leaves by _exit, so no destructor runs and WorkFolder's folder stays. The
        // temporary ofstream is flushed and closed at the end of its statement, before _exit.
        // _exit also keeps the child from running the parent's exit handlers.
        pid_t const child = fork();
        if (child == 0) {
            auto work = WorkFolder::create(holding, UPDATE_WORK_FOLDER);
            if (work.is_ok()) {
                fs::create_directories(work.value().path() / "new/tarvo-ai/bin");
                std::ofstream(note) << work.value().path().string();
            }
            _exit(work.is_ok() ? 0 : 1);
        }
        int status = 0;
        // An empty path means the child failed, and callers ASSERT it is not empty.
        if (waitpid(child, &status, 0) != child || status != 0)
            return {};
        return testing::read_file(note);
    }

    TEST_F(Install, TheNextStartRemovesOnlyWhatAnInterruptedInstallLeft)
    {
        auto const left = interrupted_install(folder / "lib", folder / "note");
        ASSERT_FALSE(left.empty());
        folder.write("outside/kept", "outside");
        // A link from the leftover to a folder outside: outside/kept must survive, so the link may
        // not be followed when the folder is removed.
        fs::create_directory_symlink(folder / "outside", left / "escape");
        // One that still runs holds its folder.
        auto const running = WorkFolder::create(folder / "lib", UPDATE_WORK_FOLDER);
        ASSERT_TRUE(running.is_ok()) << running.error().message;
        // Look-alikes: a work folder under another name, and folders, files
        // and links under our name but without the marker.
        auto const renamed = interrupted_install(folder / "lib", folder / "note");
        ASSERT_FALSE(renamed.empty());
        // The renamed folder keeps its marker but loses the expected name, and must stay.
        fs::rename(renamed, folder / "lib/work-folder");
        // The next three entries carry the work-folder prefix but are a folder without the marker,
        // a file, and a link. All three must stay, and so must the link itself.
        folder.write("lib/.tarvo-ai-update-000000/kept", "no marker");
        folder.write("lib/.tarvo-ai-update-file00", "a file");
        fs::create_directory_symlink(left, folder / "lib/.tarvo-ai-update-linked");

        // The holding folder is worked out from the executable's path.
        remove_interrupted_installs(app() / "bin/tarvo-ai");
        EXPECT_FALSE(fs::exists(left)) << "the interrupted install's folder goes";
        EXPECT_TRUE(fs::exists(running.value().path())) << "a running install keeps its folder";
        for (auto const* kept :
            { "work-folder/new", ".tarvo-ai-update-000000/kept", ".tarvo-ai-update-file00", "tarvo-ai/bin/tarvo-ai" })
            EXPECT_TRUE(fs::exists(folder / "lib" / kept)) << kept;
        EXPECT_TRUE(fs::is_symlink(folder / "lib/.tarvo-ai-update-linked"));
        EXPECT_EQ(testing::read_file(folder / "outside/kept"), "outside");

        // Only beside an application folder of ours.
        fs::create_directories(folder / "other");
        auto const elsewhere = interrupted_install(folder / "other", folder / "note");
        ASSERT_FALSE(elsewhere.empty());
        remove_interrupted_installs(folder / "other/tarvo-ai/bin/tarvo-ai");
        EXPECT_TRUE(fs::exists(elsewhere));
    }

    TEST_F(Install, AnApplicationFolderReachedThroughALink)
    {
        // The application folder is reached through "via", a link to lib. The real folder is
        // replaced, and lib holds nothing else afterwards.
        fs::create_directory_symlink(folder / "lib", folder / "via");
        auto const installed = install_package(make_package(application_entries("new")), folder / "via/tarvo-ai");
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "new");
        EXPECT_EQ(holding_entries(), std::vector<std::string> { "tarvo-ai" });
    }

    TEST_F(Install, ReplacesOnlyAFolderOfOurs)
    {
        // Both a missing marker and a marker with other text are refused, and the program stays
        // "old".
        fs::remove(app() / MARKER_FILE);
        EXPECT_TRUE(install_package(make_package(application_entries("new")), app()).is_error());
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old");
        folder.write(std::string("lib/tarvo-ai/") + MARKER_FILE, "something else");
        EXPECT_TRUE(install_package(make_package(application_entries("new")), app()).is_error());
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "old");
    }

    TEST_F(Install, InstallsTheReleaseOverTheApplicationItWasCheckedFor)
    {
        // install works out the application folder from the release's executable. The manifest is
        // left empty.
        Release const release { .manifest = {}, .executable = app() / "bin/tarvo-ai" };
        auto const installed = install(release, make_package(application_entries("new")));
        ASSERT_TRUE(installed.is_ok()) << installed.error().message;
        EXPECT_EQ(testing::read_file(app() / "bin/tarvo-ai"), "new");
    }

}
}
