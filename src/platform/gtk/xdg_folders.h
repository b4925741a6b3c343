#pragma once

// The person's folders by the XDG rules, from values handed in: the
// environment's and those of user-dirs.dirs. Those rules ignore a relative
// path, so a relative value counts as none here; otherwise settings, the
// device token or downloads would land below whatever folder the program was
// started in.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvo::platform::gtk {

// The home folder, when `home` is an absolute path.
std::optional<std::filesystem::path> home_folder(char const* home);

// A base folder such as XDG_DATA_HOME: `value` when it is an absolute path,
// else `below_home` (".local/share", ".config") in the home folder, else none.
std::optional<std::filesystem::path> base_folder(
    char const* value, std::optional<std::filesystem::path> const& home, std::string_view below_home);

// XDG_DOWNLOAD_DIR in the text of user-dirs.dirs, where each folder is
// written "$HOME/..." (in the home folder) or "/..." (absolute), in double
// quotes with backslash escapes. Any other value, or none, gives none; of two
// lines the later counts.
std::optional<std::filesystem::path> download_folder(
    std::string_view user_dirs, std::optional<std::filesystem::path> const& home);

}
