#include "support/private_home.h"

#include <cstdlib>

namespace tarvo::testing {

std::map<std::string, std::string> home_environment(std::filesystem::path const& home)
{
    return {
        { "HOME", home.string() },
        { "XDG_CONFIG_HOME", (home / ".config").string() },
        { "XDG_DATA_HOME", (home / ".local/share").string() },
        { "XDG_CACHE_HOME", (home / ".cache").string() },
        { "XDG_STATE_HOME", (home / ".local/state").string() },
    };
}

void lay_out_home(TempDir const& home)
{
    for (auto const& [name, folder] : home_environment(home.path())) {
        if (name != "HOME")
            std::filesystem::create_directories(folder);
    }
    std::filesystem::create_directories(home / "Downloads");
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
}

PrivateHome::PrivateHome()
{
    lay_out_home(m_home);
    for (auto const& [name, value] : home_environment(m_home.path()))
        setenv(name.c_str(), value.c_str(), 1);
    // Settings stay in memory: on a desktop, the session's settings service
    // would write them to the person's own folders.
    setenv("GSETTINGS_BACKEND", "memory", 1);
}

}
