#pragma once

// The engine writes a download beside its destination and, before it does,
// moves aside (and so replaces) files of names it derives from the
// destination. So a download is written in a work folder of its own, made
// fresh inside the folder it goes to, and only the finished file moves out,
// to a free name, replacing nothing. A failed download leaves nothing behind;
// one that the program's end cut short leaves its work folder, which the next
// start removes. A whole one that cannot move stays in its work folder, which
// is then kept.

#include "base/result.h"
#include "base/work_folder.h"

#include <filesystem>
#include <string>

namespace tarvo::platform {
struct DownloadRequest;
}

namespace tarvo::app {

inline constexpr WorkFolderKind DOWNLOAD_WORK_FOLDER {
    .name_start = ".tarvo-ai-download-",
    .marker_file = ".tarvo-ai-download-work",
    .marker_text = "Tarvo AI download work folder\n",
    .job = "the download",
};

// Points the download at a work folder made for it in `folder` and, once it
// has been written whole, moves it to the first free name for `name` there;
// when it cannot, says where it was kept. Fails when the folder takes no work
// folder; the request is then as it was.
Result<void> download_through_work_folder(
    platform::DownloadRequest& request, std::filesystem::path const& folder, std::string const& name);

// Removes the work folders that downloads cut short left in `folder`.
void remove_left_download_folders(std::filesystem::path const& folder);

}
