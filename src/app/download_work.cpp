#include "app/download_work.h"

#include "app/unused_path.h"
#include "base/log.h"
#include "platform/shell.h"

#include <memory>

namespace tarvo::app {

Result<void> download_through_work_folder(
    platform::DownloadRequest& request, std::filesystem::path const& folder, std::string const& name)
{
    auto work = std::make_shared<WorkFolder>(TRY(WorkFolder::create(folder, DOWNLOAD_WORK_FOLDER)));
    auto written = work->path() / name;
    request.destination = written;
    // The work folder goes, with whatever is left in it, when the shell drops
    // this after the download's end.
    request.on_end = [work, written, folder, name, url = request.url](bool whole) {
        if (!whole)
            return;
        auto const saved = move_to_unused_path(written, folder, name);
        if (saved.is_ok())
            return;
        // A whole download is never removed: it stays where it was written,
        // and the person learns where that is.
        if (auto kept = work->keep(); kept.is_error())
            report("[tarvo-ai] the download of {} was kept at {} until the next start: {}; {}", url, written.string(),
                saved.error().message, kept.error().message);
        else
            report("[tarvo-ai] the download of {} was kept at {}: {}", url, written.string(), saved.error().message);
    };
    return ok();
}

void remove_left_download_folders(std::filesystem::path const& folder)
{
    remove_left_work_folders(folder, DOWNLOAD_WORK_FOLDER);
}

}
