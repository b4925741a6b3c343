#pragma once

// A folder that a job of the program works in, so that what the job writes
// on the way never lands on a name of someone else's: made fresh inside a
// given folder (on its file system, so that what the job keeps moves out in
// one step), only for this user (mode 0700), under a name and with a marker
// file of its kind, and locked for as long as the job runs. A job that is cut
// short leaves it behind; `remove_left_work_folders` removes it later.

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace tarvo {

// What sets one kind of work folder apart from every other folder.
struct WorkFolderKind {
    // The start of the folder's name; mkdtemp adds six characters.
    std::string_view name_start;
    std::string_view marker_file;
    std::string_view marker_text;
    // What the folder is for, as its errors name it: "the update".
    std::string_view job;
};

class WorkFolder {
public:
    static Result<WorkFolder> create(std::filesystem::path const& parent, WorkFolderKind const& kind);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder(WorkFolder const&) = delete;
    WorkFolder& operator=(WorkFolder const&) = delete;
    WorkFolder& operator=(WorkFolder&&) = delete;
    // Removes the folder with whatever it holds.
    ~WorkFolder();

    // Its path, without links on the way.
    std::filesystem::path const& path() const { return m_path; }

    // Has the system write out what was written to the folder's file system,
    // and answers what it could not write.
    Result<void> write_out() const;

    // Leaves the folder and what it holds where they are, for the person to
    // take: it loses its marker, so that neither this object nor a later
    // `remove_left_work_folders` removes it. Answers why the marker stayed;
    // the folder is then left only until that later removal.
    Result<void> keep();

private:
    WorkFolder(std::filesystem::path path, int lock, WorkFolderKind const& kind);

    std::filesystem::path m_path;
    WorkFolderKind m_kind;
    int m_lock { -1 };
};

// Removes the work folders of `kind` that jobs cut short left in `parent`.
// A folder counts as one only when all of this holds: its name is the kind's
// start and six more characters; it is a folder, not a link to one; this
// user owns it; it holds the kind's marker file, a plain file with exactly
// the marker text; and no running job holds its lock.
void remove_left_work_folders(std::filesystem::path const& parent, WorkFolderKind const& kind);

}
