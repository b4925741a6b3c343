#pragma once

// The folder an install works in: made in the holding folder, on the file
// system of the application folder, under a name and with a marker file of
// its own, and locked for as long as the install runs. An install that is cut
// short leaves it behind; the next start, or the next install, removes it.

#include "base/result.h"

#include <filesystem>

namespace tarvo::updates {

class WorkFolder {
public:
    static Result<WorkFolder> create(std::filesystem::path const& holding);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder(WorkFolder const&) = delete;
    WorkFolder& operator=(WorkFolder const&) = delete;
    WorkFolder& operator=(WorkFolder&&) = delete;
    // Removes the folder with whatever it holds.
    ~WorkFolder();

    // Its path, without links on the way: the unpacker writes through none.
    std::filesystem::path const& path() const { return m_path; }

    // Has the system write out what was written to the folder's file system,
    // and answers what it could not write.
    Result<void> write_out() const;

private:
    WorkFolder(std::filesystem::path path, int lock);

    std::filesystem::path m_path;
    int m_lock { -1 };
};

// Removes the work folders that installs cut short left in `holding`: only
// folders of our name, owner and marker that no install holds any more.
void remove_left_work_folders(std::filesystem::path const& holding);

}
