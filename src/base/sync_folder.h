#pragma once

// Has the system write a folder's entries out to the disk, so that a file
// renamed into it or two folders exchanged in it stay so through a loss of
// power. Best effort: a folder that cannot be opened is left as it is.

#include <filesystem>

namespace tarvo {

void sync_folder(std::filesystem::path const& folder);

}
