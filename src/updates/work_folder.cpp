/*
 * Makes a private work folder under the holding folder, holds an exclusive flock on it for the
 * object's lifetime, and removes the folder when the object is destroyed. remove_left_work_folders
 * deletes only those folders whose name fits the pattern, whose lock can be taken at once, and
 * which hold the marker file. A folder in use by a live install is therefore skipped. Moving a
 * WorkFolder hands over both the path and the descriptor, so exactly one object removes the folder
 * and closes the lock.
 */
#include "updates/work_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

    // The prefix, followed by six mkdtemp characters, forms the folder name. The cleanup
    // recognises folders by this prefix together with the exact total length.
    constexpr std::string_view NAME_START = ".tarvo-ai-update-";
    // What mkdtemp puts after it.
    constexpr std::size_t NAME_END_SIZE = 6;
    constexpr char MARKER_FILE[] = ".tarvo-ai-update-work";
    constexpr std::string_view MARKER_TEXT = "Tarvo AI update work folder\n";

    // This reads errno, so it must run right after the failing call, before anything else can
    // change errno.
    std::string reason() { return std::strerror(errno); }

    // The folder opened for its lock, when it is a folder of this user's
    // and not a link to one.
    int open_folder(fs::path const& path)
    {
        // O_NOFOLLOW refuses a symbolic link in the last path component. fstat on the opened
        // descriptor then checks the owner, so the folder checked is the one that was opened. A
        // failed open is returned as its negative value.
        int const descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status { };
        if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || status.st_uid != geteuid())) {
            close(descriptor);
            return -1;
        }
        return descriptor;
    }

    bool holds_marker(int folder)
    {
        // O_NONBLOCK keeps the open from hanging on a FIFO put there. The regular-file test below
        // then rejects a FIFO.
        int const file = openat(folder, MARKER_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            return false;
        struct stat status { };
        // The buffer is one byte longer than the marker, so a file with anything after the marker
        // reads more bytes than the marker's size and fails the comparison.
        char text[MARKER_TEXT.size() + 1];
        bool const marked = fstat(file, &status) == 0 && S_ISREG(status.st_mode)
            && read(file, text, sizeof text) == static_cast<ssize_t>(MARKER_TEXT.size())
            && std::string_view(text, MARKER_TEXT.size()) == MARKER_TEXT;
        close(file);
        return marked;
    }

    Result<void> write_marker(int folder)
    {
        // O_EXCL makes an existing marker an error rather than reusing it, and 0600 leaves the
        // file to the owner only.
        int const file = openat(folder, MARKER_FILE, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0)
            return Error(reason());
        bool const written
            = write(file, MARKER_TEXT.data(), MARKER_TEXT.size()) == static_cast<ssize_t>(MARKER_TEXT.size());
        // The reason is taken before close, which could overwrite errno.
        auto const why = reason();
        close(file);
        if (!written)
            return Error(why);
        return ok();
    }

}

WorkFolder::WorkFolder(fs::path path, int lock)
    : m_path(std::move(path))
    , m_lock(lock)
{
}

// The moved-from object is left with an empty path and -1, so its destructor removes nothing and
// closes nothing.
WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_lock(std::exchange(other.m_lock, -1))
{
}

WorkFolder::~WorkFolder()
{
    // The folder is removed while the lock is still held, and closing the descriptor afterwards
    // releases the lock. Removal errors are ignored, since a destructor cannot report them.
    std::error_code ignored;
    if (!m_path.empty())
        fs::remove_all(m_path, ignored);
    if (m_lock >= 0)
        close(m_lock);
}

Result<WorkFolder> WorkFolder::create(fs::path const& holding)
{
    // For a holding folder /opt, the pattern is /opt/.tarvo-ai-update-XXXXXX. mkdtemp replaces the
    // Xs in place in this string and creates the folder with mode 0700.
    auto pattern = (holding / NAME_START).string() + std::string(NAME_END_SIZE, 'X');
    if (!mkdtemp(pattern.data()))
        return Error(fmt::format("Could not make a folder for the update in {}: {}", holding.string(), reason()));
    std::error_code error;
    // The canonical path is kept when it can be found. Otherwise the pattern, as mkdtemp filled
    // it, is kept.
    auto path = fs::canonical(pattern, error);
    // Made before anything can fail, so that the folder goes again.
    WorkFolder folder(error ? fs::path(pattern) : std::move(path), open_folder(pattern));
    // Any error return from here on destroys the folder object, which removes the fresh folder.
    if (folder.m_lock < 0 || flock(folder.m_lock, LOCK_EX) != 0)
        return Error(fmt::format("Could not lock the folder {} for the update: {}", pattern, reason()));
    // The marker is written only once the lock is held. Between mkdtemp and flock, another
    // process's cleanup could take the lock, but it would find no marker and leave the folder
    // alone.
    if (auto marked = write_marker(folder.m_lock); marked.is_error())
        return Error(fmt::format("Could not mark the folder {} for the update: {}", pattern, marked.error().message));
    return folder;
}

Result<void> WorkFolder::write_out() const
{
    // syncfs flushes the whole file system that holds the folder, which covers the files written
    // into it through other descriptors.
    if (syncfs(m_lock) != 0)
        return Error(fmt::format("The update could not be written to disk: {}", reason()));
    return ok();
}

void remove_left_work_folders(fs::path const& holding)
{
    std::error_code error;
    // The scan stops at the first iteration error. Folders not reached stay until a later call.
    for (fs::directory_iterator each(holding, error); !error && each != fs::directory_iterator();
         each.increment(error)) {
        auto const name = each->path().filename().string();
        if (!name.starts_with(NAME_START) || name.size() != NAME_START.size() + NAME_END_SIZE)
            continue;
        int const folder = open_folder(each->path());
        if (folder < 0)
            continue;
        // A running install holds its folder's lock until it has ended.
        if (flock(folder, LOCK_EX | LOCK_NB) == 0 && holds_marker(folder)) {
            std::error_code ignored;
            fs::remove_all(each->path(), ignored);
        }
        close(folder);
    }
}

}
