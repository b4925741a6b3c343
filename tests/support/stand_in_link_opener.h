#pragma once

#include "support/temp_dir.h"

#include <string>

namespace tarvo::testing {

// Puts a stand-in `xdg-open` first on PATH for the life of the object: a
// shell script with the given body, in a folder of its own.
class StandInLinkOpener {
public:
    StandInLinkOpener();
    ~StandInLinkOpener();
    StandInLinkOpener(StandInLinkOpener const&) = delete;
    StandInLinkOpener& operator=(StandInLinkOpener const&) = delete;

    // Replaces the script's body (what follows "#!/bin/sh").
    void install(std::string const& body) const;
    std::filesystem::path const& folder() const { return m_folder.path(); }

private:
    TempDir m_folder;
    std::string m_old_path;
};

}
