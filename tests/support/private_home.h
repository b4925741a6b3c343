#pragma once

// A home of a test's own for whatever starts GTK, WebKit or the program:
// GTK, dconf, fontconfig and WebKit write below HOME and the XDG base
// folders, which must never be the person's own.

#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <string>

namespace tarvo::testing {

// HOME and the XDG base folders for a home at `home`, laid out below it as
// the defaults are.
std::map<std::string, std::string> home_environment(std::filesystem::path const& home);

// Makes those folders and a Downloads folder that user-dirs.dirs names.
void lay_out_home(TempDir const& home);

// Points this process at a home of its own, removed when the object goes,
// and keeps its settings in memory. Made before anything reads the folders:
// GLib keeps the first it sees.
class PrivateHome {
public:
    PrivateHome();

    std::filesystem::path const& path() const { return m_home.path(); }

private:
    TempDir m_home;
};

}
