/*
 * Checks three path helpers against tables of cases. base_folder takes an environment value, an
 * optional home folder and a suffix under home. home_folder takes a single value, and
 * download_folder takes the text of a user-dirs file and an optional home. Only an absolute value
 * is used as it is. An unset, empty or relative value, "~/" included, falls back to home plus the
 * suffix, and gives nothing when there is no home either.
 */
#include "platform/gtk/xdg_folders.h"

#include <gtest/gtest.h>

namespace tarvo::platform::gtk {
namespace {

    namespace fs = std::filesystem;

    TEST(XdgFolders, OnlyAbsoluteValuesCount)
    {
        fs::path const home = "/home/ada";
        // Each case pairs a raw value (null meaning unset) with the home to fall back on and the
        // folder expected.
        struct Case {
            char const* value;
            std::optional<fs::path> home;
            std::optional<fs::path> expected;
        };
        Case const cases[] = {
            { "/data/ada", home, "/data/ada" },
            { "/data/ada", std::nullopt, "/data/ada" },
            { nullptr, home, "/home/ada/.local/share" },
            { "", home, "/home/ada/.local/share" },
            { "data", home, "/home/ada/.local/share" },
            { "./data", home, "/home/ada/.local/share" },
            { "~/data", home, "/home/ada/.local/share" },
            { "data", std::nullopt, std::nullopt },
        };
        for (auto const& c : cases)
            EXPECT_EQ(base_folder(c.value, c.home, ".local/share"), c.expected) << (c.value ? c.value : "(unset)");

        EXPECT_EQ(home_folder("/home/ada"), home);
        // A relative home value counts as no home, just as an empty or unset one does.
        EXPECT_EQ(home_folder("home/ada"), std::nullopt);
        EXPECT_EQ(home_folder(""), std::nullopt);
        EXPECT_EQ(home_folder(nullptr), std::nullopt);
    }

    TEST(XdgFolders, DownloadFolderFromUserDirs)
    {
        fs::path const home = "/home/ada";
        struct Case {
            std::string text;
            std::optional<fs::path> home;
            std::optional<fs::path> expected;
        };
        // Each case is a whole file text. "$HOME" is replaced by the home folder and a trailing
        // slash after it is dropped, so "$HOME/" equals home itself. Escaped quotes inside the
        // value are unescaped, and a later usable line overrides an earlier one.
        Case const cases[] = {
            { "# written by "
              "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
                home, "/home/ada/Downloads" },
            { "XDG_DOWNLOAD_DIR=\"/srv/downloads\"", std::nullopt, "/srv/downloads" },
            { "  XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home, "/home/ada/My \"Files\"" },
            { "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home, home },
            { "XDG_DOWNLOAD_DIR=\"$HOME\"\n", home, home },
            { "XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", home, "/second" },
            // A relative value, or one of no known form, is ignored like a missing line.
            { "XDG_DOWNLOAD_DIR=\"/kept\"\nXDG_DOWNLOAD_DIR=\"Downloads\"\n", home, "/kept" },
            { "XDG_DOWNLOAD_DIR=\"Downloads\"\n", home, std::nullopt },
            { "XDG_DOWNLOAD_DIR=\"$HOMEWORK/Downloads\"\n", home, std::nullopt },
            { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt, std::nullopt },
            { "XDG_DOWNLOAD_DIR=\"/never/closed\n", home, std::nullopt },
            { "# XDG_DOWNLOAD_DIR=\"/commented\"\n", home, std::nullopt },
            { "XDG_DOWNLOAD_DIRS=\"/other\"\n", home, std::nullopt },
            { "", home, std::nullopt },
        };
        // The file text is streamed so a failure shows which case it was.
        for (auto const& c : cases)
            EXPECT_EQ(download_folder(c.text, c.home), c.expected) << c.text;
    }

}
}
