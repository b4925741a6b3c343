#pragma once

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tarvo::app {

// The system calls that a move onto a free name is made of, each answering as
// the call itself does: -1 with errno set when it fails. A file system may
// refuse some of them; tests stand in for those.
struct MoveCalls {
    // renameat2 with RENAME_NOREPLACE.
    std::function<int(char const* from, char const* to)> rename_no_replace;
    std::function<int(char const* from, char const* to)> link;
    // Makes an empty file that only this user may use, failing when any
    // entry has the name; answers its descriptor.
    std::function<int(char const* path)> create_exclusive;
    // rename, which replaces what is at `to`.
    std::function<int(char const* from, char const* to)> rename;
};

MoveCalls const& system_move_calls();

// Moves `file` into `folder` under the first name there under which nothing
// exists: `name` itself, else "stem (2).ext", "stem (3).ext" and so on.
// Nothing that is there is ever replaced, and a name that is taken meanwhile
// is passed over. Each name is taken by a rename that replaces nothing; where
// the file system refuses that, by a hard link, which replaces nothing
// either, and the removal of the old name; where it has no hard links, by an
// empty file made only where no entry is, which the file then replaces once
// it is sure that the name still holds that file of its own, untouched.
// `file` must lie on the folder's file system. Answers where the file landed,
// or why it could not move; it then stays where it was.
Result<std::filesystem::path> move_to_unused_path(std::filesystem::path const& file,
    std::filesystem::path const& folder, std::string const& name, MoveCalls const& calls = system_move_calls());

}
