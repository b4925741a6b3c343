#pragma once

// The web app's commands for a tarvo's project folder: read it, set or clear
// it (saved in settings.json at once), and let the person choose one in the
// desktop's folder picker (nothing is stored then).

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::platform {
class Application;
struct PickedFolder;
}

namespace tarvo::agent {

inline constexpr char PICK_FOLDER_TITLE[] = "Choose a folder for Tarvo AI to work in";

std::optional<std::string> code_dir(platform::Application& app, std::int64_t tarvo);
// Without `dir` clears the folder. A folder is taken exactly as given: it must
// be a full path of an existing folder (symbolic links followed).
Result<std::optional<std::string>, std::string> code_set_dir(
    platform::Application& app, std::int64_t tarvo, std::optional<std::string> const& dir);
// Blocks the calling thread, which must not be the main thread, until the
// person chooses a folder or cancels; null when they cancel.
Result<std::optional<std::string>, std::string> code_pick_dir(platform::Application& app);

// The picker's answer as text: a path as it is, a local file address as its
// path, anything else as none.
std::optional<std::string> picked_folder_text(platform::PickedFolder const& picked);

}
