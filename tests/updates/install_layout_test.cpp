#include "updates/install.h"

#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

    namespace fs = std::filesystem;

    // What `cmake --install` lays out is what the updater can replace: the
    // application folder with its marker, and a link to the program that leads
    // the updater back to that folder. A build for a distribution package
    // lays out the same folder without the marker, which the package
    // manager alone replaces.
    TEST(InstallLayout, TheInstalledProgramLiesInAnApplicationFolderOfOurs)
    {
        testing::TempDir prefix;
        ASSERT_TRUE(
            testing::run_program({ "cmake", "--install", TARVO_BUILD_DIR, "--prefix", prefix.path().string() }));
        auto const program = prefix / "lib/tarvo-ai/bin/tarvo-ai";
        ASSERT_TRUE(fs::is_regular_file(program));
        EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
        if (TARVO_PACKAGED_BUILD)
            EXPECT_FALSE(fs::exists(prefix / "lib/tarvo-ai" / MARKER_FILE));
        else
            EXPECT_EQ(testing::read_file(prefix / "lib/tarvo-ai" / MARKER_FILE), MARKER_TEXT);

        auto const link = prefix / "bin/tarvo-ai";
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/tarvo-ai/bin/tarvo-ai"));
        auto const resolved = fs::canonical(link);
        EXPECT_EQ(resolved, fs::canonical(program));
        EXPECT_EQ(application_folder(resolved), fs::canonical(prefix / "lib/tarvo-ai"));
        EXPECT_EQ(holding_folder(resolved), fs::canonical(prefix / "lib"));
    }

}
}
