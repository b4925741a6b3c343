#pragma once

// One folder shown at another through bindfs, a FUSE file system: like sshfs,
// ntfs-3g or gvfs it refuses a rename with flags (RENAME_NOREPLACE answers
// EINVAL), while it has hard links. Mounting needs bindfs, the FUSE device
// and the right to mount; a test that finds one missing skips.

#include "base/result.h"

#include <filesystem>
#include <memory>
#include <sys/types.h>

namespace tarvo::testing {

class BindMount {
public:
    // Shows `source` at `target`, an empty folder; the error says why that
    // could not be done.
    static Result<std::unique_ptr<BindMount>> create(
        std::filesystem::path const& source, std::filesystem::path const& target);

    // Unmounts, also while files on the mount are still open.
    ~BindMount();
    BindMount(BindMount const&) = delete;
    BindMount& operator=(BindMount const&) = delete;

private:
    BindMount(std::filesystem::path target, pid_t bindfs)
        : m_target(std::move(target))
        , m_bindfs(bindfs)
    {
    }

    std::filesystem::path m_target;
    pid_t m_bindfs;
};

}
