#include "app/unused_path.h"

#include "base/file_descriptor.h"
#include "base/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo::app {

namespace {

    namespace fs = std::filesystem;

    // What one way of moving came to for one name.
    enum class Move { Done, Taken, Refused };

    // The ways of moving, in the order they are tried: each serves the file
    // systems that refuse the one before it.
    enum class Way { RenameNoReplace, Link, Placeholder };

    // FUSE file systems without rename flags (sshfs, ntfs-3g, gvfs, bindfs)
    // and some network ones answer these to RENAME_NOREPLACE.
    bool refuses_rename_flags(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

    // FAT, exFAT, gvfs and the like have no hard links.
    bool has_no_hard_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

    // Whether `path` still names the empty file open as `placeholder`: an
    // entry that anyone else put there, or wrote into, is theirs. The open
    // descriptor keeps the file's number from going to another file.
    bool holds_placeholder(fs::path const& path, FileDescriptor const& placeholder)
    {
        struct stat ours { };
        struct stat named { };
        return fstat(placeholder.get(), &ours) == 0 && lstat(path.c_str(), &named) == 0 && ours.st_size == 0
            && ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
    }

    class Mover {
    public:
        Mover(fs::path const& file, MoveCalls const& calls)
            : m_file(file)
            , m_calls(calls)
        {
        }

        // Moves the file to `candidate` unless any entry has that name, a
        // dangling link included: false then.
        Result<bool> move_to(fs::path const& candidate)
        {
            for (;;) {
                auto const move = TRY(move_by(m_way, candidate));
                if (move != Move::Refused)
                    return move == Move::Done;
                // The file system stays the same for every later name.
                m_way = static_cast<Way>(static_cast<int>(m_way) + 1);
            }
        }

    private:
        Result<Move> move_by(Way way, fs::path const& candidate) const
        {
            switch (way) {
            case Way::RenameNoReplace:
                return by_call(m_calls.rename_no_replace, candidate, refuses_rename_flags);
            case Way::Link:
                return by_link(candidate);
            case Way::Placeholder:
                break;
            }
            return by_placeholder(candidate);
        }

        // A call that never replaces what is at `candidate`; `refused` tells
        // the errors by which a file system says it cannot make that call.
        Result<Move> by_call(std::function<int(char const*, char const*)> const& call, fs::path const& candidate,
            bool (*refused)(int error)) const
        {
            if (call(m_file.c_str(), candidate.c_str()) == 0)
                return Move::Done;
            if (errno == EEXIST)
                return Move::Taken;
            if (refused(errno))
                return Move::Refused;
            return failure(candidate, errno);
        }

        Result<Move> by_link(fs::path const& candidate) const
        {
            auto const move = TRY(by_call(m_calls.link, candidate, has_no_hard_links));
            // The file is in place; an old name left behind goes with the
            // folder it was written in.
            if (move == Move::Done)
                unlink(m_file.c_str());
            return move;
        }

        Result<Move> by_placeholder(fs::path const& candidate) const
        {
            FileDescriptor const placeholder(m_calls.create_exclusive(candidate.c_str()));
            if (placeholder.get() < 0)
                return errno == EEXIST ? Result<Move>(Move::Taken) : failure(candidate, errno);
            // Taken meanwhile: what is there now is someone else's, left as it is.
            if (!holds_placeholder(candidate, placeholder))
                return Move::Taken;
            // The rename replaces what is there when it runs. Right before, it
            // was this empty file of ours; only a program that itself put a
            // file in place of ours in the instant between could lose it.
            if (m_calls.rename(m_file.c_str(), candidate.c_str()) == 0)
                return Move::Done;
            int const error = errno;
            if (holds_placeholder(candidate, placeholder))
                unlink(candidate.c_str());
            return failure(candidate, error);
        }

        Error failure(fs::path const& candidate, int error) const
        {
            return Error(fmt::format(
                "{} could not be moved to {}: {}", m_file.string(), candidate.string(), std::strerror(error)));
        }

        fs::path const& m_file;
        MoveCalls const& m_calls;
        Way m_way { Way::RenameNoReplace };
    };

    struct SplitName {
        std::string stem;
        std::optional<std::string> extension;
    };

    SplitName split(std::string const& name)
    {
        auto const dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0)
            return { utf8::is_valid(name) ? name : "download", std::nullopt };

        std::string stem = name.substr(0, dot);
        std::string extension = name.substr(dot + 1);
        SplitName split;
        split.stem = utf8::is_valid(stem) ? std::move(stem) : "download";
        if (utf8::is_valid(extension))
            split.extension = std::move(extension);
        return split;
    }

}

MoveCalls const& system_move_calls()
{
    static MoveCalls const calls {
        .rename_no_replace
        = [](char const* from, char const* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
        .link = [](char const* from, char const* to) { return ::link(from, to); },
        .create_exclusive
        = [](char const* path) { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); },
        .rename = [](char const* from, char const* to) { return ::rename(from, to); },
    };
    return calls;
}

Result<fs::path> move_to_unused_path(
    fs::path const& file, fs::path const& folder, std::string const& name, MoveCalls const& calls)
{
    Mover mover(file, calls);
    auto first = folder / name;
    if (TRY(mover.move_to(first)))
        return first;

    auto const [stem, extension] = split(name);
    for (std::int32_t n = 2; n < std::numeric_limits<std::int32_t>::max(); ++n) {
        auto candidate
            = folder / (extension ? fmt::format("{} ({}).{}", stem, n, *extension) : fmt::format("{} ({})", stem, n));
        if (TRY(mover.move_to(candidate)))
            return candidate;
    }
    return Error(fmt::format("{} has no free name left for {}", folder.string(), name));
}

}
