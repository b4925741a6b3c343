#include "support/stand_in_link_opener.h"

#include <cstdlib>
#include <filesystem>

namespace tarvo::testing {

StandInLinkOpener::StandInLinkOpener()
    : m_old_path(std::getenv("PATH") ? std::getenv("PATH") : "")
{
    setenv("PATH", (m_folder.path().string() + ":" + m_old_path).c_str(), 1);
}

StandInLinkOpener::~StandInLinkOpener() { setenv("PATH", m_old_path.c_str(), 1); }

void StandInLinkOpener::install(std::string const& body) const
{
    auto const path = m_folder.write("xdg-open", "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}
