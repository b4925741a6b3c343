/*
 * Mounts a size-capped tmpfs on a folder through mount(2) and detaches it when the object is
 * destroyed, giving the full-disk tests a disk that fills up.
 */
#include "updates/small_file_system.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace tarvo::testing {

SmallFileSystem::SmallFileSystem(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::unique_ptr<SmallFileSystem> SmallFileSystem::mount(
    std::filesystem::path const& folder, std::size_t bytes, std::string& why_not)
{
    std::filesystem::create_directories(folder);
    // tmpfs takes its cap from size=; mode=0755 sets the permissions of the mounted root folder.
    auto const options = "size=" + std::to_string(bytes) + ",mode=0755";
    // Without the rights to mount this fails; errno's text goes to why_not and the caller gets
    // null.
    if (::mount("tarvo-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not = std::string("a small file system cannot be mounted here: ") + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(folder));
}

SmallFileSystem::~SmallFileSystem()
{
    // Detached, so that nothing still open on it keeps it.
    umount2(m_folder.c_str(), MNT_DETACH);
}

}
