// What `cmake --install` gives the desktop: the entry, valid as desktops read
// it, and the mark in the hicolor theme under the application identifier.

#include "config/app_identifier.h"
#include "config/source_files.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace tarvo::config {
namespace {

    namespace fs = std::filesystem;

    struct Finished {
        int status { -1 };
        std::string output;
    };

    // Runs `command` in the shell, with its standard error in its output.
    Finished run(std::string const& command)
    {
        Finished finished;
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (!pipe)
            return finished;
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            finished.output.append(buffer, read);
        int const status = ::pclose(pipe);
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return finished;
    }

    // Width and height from a PNG's header chunk, or none when it is no PNG.
    std::optional<std::pair<int, int>> png_size(std::string const& bytes)
    {
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
            return std::nullopt;
        auto const big_endian = [&](std::size_t at) {
            int value = 0;
            for (std::size_t i = at; i < at + 4; ++i)
                value = (value << 8) | static_cast<unsigned char>(bytes[i]);
            return value;
        };
        return std::pair { big_endian(16), big_endian(20) };
    }

    class InstalledIcons : public ::testing::Test {
    protected:
        static void SetUpTestSuite()
        {
            s_prefix = new testing::TempDir;
            auto const install
                = run(fmt::format("cmake --install '{}' --prefix '{}'", TARVO_BUILD_DIR, s_prefix->path().string()));
            ASSERT_EQ(install.status, 0) << install.output;
        }

        static void TearDownTestSuite()
        {
            delete s_prefix;
            s_prefix = nullptr;
        }

        static fs::path installed(std::string const& relative) { return s_prefix->path() / relative; }

        static inline testing::TempDir* s_prefix { nullptr };
    };

    TEST_F(InstalledIcons, TheThemeHoldsTheMarkInEverySizeDesktopsAskForAndAsItsScalableSelf)
    {
        auto const theme = installed("share/icons/hicolor");
        EXPECT_EQ(testing::names_in(theme),
            (std::vector<std::string> {
                "128x128", "16x16", "24x24", "256x256", "32x32", "48x48", "512x512", "64x64", "scalable" }));
        for (int const size : { 16, 24, 32, 48, 64, 128, 256, 512 }) {
            auto const folder = theme / fmt::format("{0}x{0}/apps", size);
            EXPECT_EQ(testing::names_in(folder), std::vector<std::string> { fmt::format("{}.png", APP_IDENTIFIER) });
            EXPECT_EQ(
                png_size(testing::read_file(folder / fmt::format("{}.png", APP_IDENTIFIER))), std::pair(size, size));
        }
        EXPECT_EQ(testing::read_file(theme / "scalable/apps" / fmt::format("{}.svg", APP_IDENTIFIER)),
            test_files::read_source("ui/mark.svg"));
    }

    TEST_F(InstalledIcons, TheDesktopEntryValidatesWithoutAnErrorOrAHint)
    {
        auto const entry = installed("share/applications") / fmt::format("{}.desktop", APP_IDENTIFIER);
        ASSERT_TRUE(fs::is_regular_file(entry));
        auto const validated = run(fmt::format("desktop-file-validate '{}'", entry.string()));
        EXPECT_EQ(validated.status, 0) << validated.output;
        EXPECT_EQ(validated.output, "");
    }

}
}
