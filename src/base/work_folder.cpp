#include "base/work_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarvo {

namespace {

    namespace fs = std::filesystem;

    // What mkdtemp puts after the name's start.
    constexpr std::size_t NAME_END_SIZE = 6;

    std::string reason() { return std::strerror(errno); }

    // The folder opened for its lock, when it is a folder of this user's
    // and not a link to one.
    int open_folder(fs::path const& path)
    {
        int const descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status { };
        if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || status.st_uid != geteuid())) {
            close(descriptor);
            return -1;
        }
        return descriptor;
    }

    bool holds_marker(int folder, WorkFolderKind const& kind)
    {
        std::string const name(kind.marker_file);
        int const file = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            return false;
        struct stat status { };
        std::vector<char> text(kind.marker_text.size() + 1);
        bool const marked = fstat(file, &status) == 0 && S_ISREG(status.st_mode)
            && read(file, text.data(), text.size()) == static_cast<ssize_t>(kind.marker_text.size())
            && std::string_view(text.data(), kind.marker_text.size()) == kind.marker_text;
        close(file);
        return marked;
    }

    Result<void> write_marker(int folder, WorkFolderKind const& kind)
    {
        std::string const name(kind.marker_file);
        int const file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0)
            return Error(reason());
        auto const size = static_cast<ssize_t>(kind.marker_text.size());
        bool const written = write(file, kind.marker_text.data(), kind.marker_text.size()) == size;
        auto const why = reason();
        close(file);
        if (!written)
            return Error(why);
        return ok();
    }

}

WorkFolder::WorkFolder(fs::path path, int lock, WorkFolderKind const& kind)
    : m_path(std::move(path))
    , m_kind(kind)
    , m_lock(lock)
{
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_kind(other.m_kind)
    , m_lock(std::exchange(other.m_lock, -1))
{
}

WorkFolder::~WorkFolder()
{
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
    if (m_lock >= 0)
        close(m_lock);
}

Result<WorkFolder> WorkFolder::create(fs::path const& parent, WorkFolderKind const& kind)
{
    auto const pattern = (parent / kind.name_start).string() + std::string(NAME_END_SIZE, 'X');
    auto made = pattern;
    if (!mkdtemp(made.data()))
        return Error(fmt::format("Could not make a folder for {} in {}: {}", kind.job, parent.string(), reason()));
    std::error_code error;
    auto path = fs::canonical(made, error);
    // Made before anything can fail, so that the folder goes again.
    WorkFolder folder(error ? fs::path(made) : std::move(path), open_folder(made), kind);
    if (folder.m_lock < 0 || flock(folder.m_lock, LOCK_EX) != 0)
        return Error(fmt::format("Could not lock the folder {} for {}: {}", made, kind.job, reason()));
    if (auto marked = write_marker(folder.m_lock, kind); marked.is_error())
        return Error(fmt::format("Could not mark the folder {} for {}: {}", made, kind.job, marked.error().message));
    return folder;
}

Result<void> WorkFolder::write_out() const
{
    if (syncfs(m_lock) != 0)
        return Error(fmt::format("Could not write {} to disk: {}", m_kind.job, reason()));
    return ok();
}

Result<void> WorkFolder::keep()
{
    // Past this point the folder is no longer this object's to remove.
    auto const path = std::exchange(m_path, {});
    std::string const marker(m_kind.marker_file);
    if (unlinkat(m_lock, marker.c_str(), 0) != 0)
        return Error(fmt::format("Could not unmark the folder {} for {}: {}", path.string(), m_kind.job, reason()));
    return ok();
}

void remove_left_work_folders(fs::path const& parent, WorkFolderKind const& kind)
{
    std::error_code error;
    for (fs::directory_iterator each(parent, error); !error && each != fs::directory_iterator();
         each.increment(error)) {
        auto const name = each->path().filename().string();
        if (!name.starts_with(kind.name_start) || name.size() != kind.name_start.size() + NAME_END_SIZE)
            continue;
        int const folder = open_folder(each->path());
        if (folder < 0)
            continue;
        // A running job holds its folder's lock until it has ended.
        if (flock(folder, LOCK_EX | LOCK_NB) == 0 && holds_marker(folder, kind)) {
            std::error_code ignored;
            fs::remove_all(each->path(), ignored);
        }
        close(folder);
    }
}

}
