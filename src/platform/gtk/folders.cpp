#include "platform/gtk/application.h"
#include "platform/gtk/xdg_folders.h"

#include <fstream>
#include <glib.h>
#include <sstream>

namespace tarvo::platform::gtk {

namespace {

    // GLib takes XDG_DATA_HOME and XDG_CONFIG_HOME as they are, relative or
    // not, so the rules are applied here to the environment's own values.
    std::optional<std::filesystem::path> person_home() { return home_folder(g_get_home_dir()); }

    std::string read_text(std::filesystem::path const& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        if (in)
            text << in.rdbuf();
        return std::move(text).str();
    }

}

Result<std::filesystem::path> ShellApplication::app_data_dir() const
{
    auto const data = base_folder(g_getenv("XDG_DATA_HOME"), person_home(), ".local/share");
    if (!data)
        return Error("The application data folder is not known.");
    return *data / m_context.identity.identifier;
}

Result<std::filesystem::path> ShellApplication::home_dir() const
{
    auto const folder = person_home();
    if (!folder)
        return Error("The home folder is not known.");
    return *folder;
}

Result<std::filesystem::path> ShellApplication::download_dir() const
{
    // user-dirs.dirs is read from the configuration folder by the same rule.
    auto const home = person_home();
    auto const config = base_folder(g_getenv("XDG_CONFIG_HOME"), home, ".config");
    auto const downloads = config ? download_folder(read_text(*config / "user-dirs.dirs"), home) : std::nullopt;
    if (!downloads)
        return Error("The Downloads folder is not known.");
    return *downloads;
}

}
