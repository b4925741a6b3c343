#include "platform/gtk/application.h"

#include <glib.h>

namespace tarvo::platform::gtk {

Result<std::filesystem::path> ShellApplication::app_data_dir() const
{
    return std::filesystem::path(g_get_user_data_dir()) / m_context.identity.identifier;
}

Result<std::filesystem::path> ShellApplication::home_dir() const
{
    char const* home = g_get_home_dir();
    if (!home || !*home)
        return Error("The home folder is not known.");
    return std::filesystem::path(home);
}

Result<std::filesystem::path> ShellApplication::download_dir() const
{
    char const* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!downloads || !*downloads)
        return Error("The Downloads folder is not known.");
    return std::filesystem::path(downloads);
}

}
