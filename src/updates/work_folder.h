#pragma once

// The folder an install works in: made in the holding folder, on the file
// system of the application folder, so that the new version takes the old
// one's place in one step. An install that is cut short leaves it behind; the
// next start, or the next install, removes it.

#include "base/work_folder.h"

namespace tarvo::updates {

inline constexpr WorkFolderKind UPDATE_WORK_FOLDER {
    .name_start = ".tarvo-ai-update-",
    .marker_file = ".tarvo-ai-update-work",
    .marker_text = "Tarvo AI update work folder\n",
    .job = "the update",
};

}
