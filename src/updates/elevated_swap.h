#pragma once

// The swap of an unpacked application folder into a place that this user
// cannot write, done with administrator rights through pkexec.

#include "base/result.h"

#include <filesystem>

namespace tarvo::updates {

// Copies `staged` beside `app_folder` as the administrator and swaps it in by
// renames, putting the old folder back when the second rename fails. Fails
// with "Authentication failed or was cancelled" when the person refuses.
Result<void> swap_with_administrator_rights(
    std::filesystem::path const& staged, std::filesystem::path const& app_folder);

}
