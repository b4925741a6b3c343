/*
 * Checks every symbolic link in an unpacked tree by walking its target name by name against the
 * real tree, resolving the links it meets on the way as the kernel would. follow keeps `at`, the
 * names below the folder of the current real folder, and a stack of names still to walk. It ends
 * Outside on an absolute target or a ".." above the folder, and Loop after more than 40 links.
 * require_links_inside walks the tree and turns each ending into a message that names the link.
 */
#include "updates/links_inside.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tarvo::updates {

namespace {

    namespace fs = std::filesystem;

    // As many links as the system follows for one name.
    constexpr int MAX_LINKS = 40;

    enum class Ending {
        Inside,
        Outside,
        Loop,
    };

    // The names still to walk, the next one last.
    void push_parts(std::vector<std::string>& pending, std::string_view text)
    {
        std::vector<std::string> parts;
        while (true) {
            size_t const slash = text.find('/');
            parts.emplace_back(text.substr(0, slash));
            if (slash == std::string_view::npos)
                break;
            text.remove_prefix(slash + 1);
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    }

    fs::path path_of(fs::path const& folder, std::vector<std::string> const& at)
    {
        fs::path path = folder;
        for (auto const& part : at)
            path /= part;
        return path;
    }

    // Follows `target` from the folder `at` (its names below `folder`) the
    // way the system would. `at` only ever names real folders, so ".." after
    // a link leaves the folder that the link led to, as the system's does.
    // Past a name the tree lacks, the rest is read as it is written.
    Result<Ending> follow(fs::path const& folder, std::vector<std::string> at, std::string_view target)
    {
        std::vector<std::string> pending;
        if (target.starts_with('/'))
            return Ending::Outside;
        push_parts(pending, target);
        int links = 0;
        bool as_written = false;
        while (!pending.empty()) {
            auto const part = std::move(pending.back());
            pending.pop_back();
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (at.empty())
                    return Ending::Outside;
                at.pop_back();
                continue;
            }
            at.push_back(part);
            if (as_written)
                continue;
            auto const path = path_of(folder, at);
            struct stat status { };
            // lstat, not stat, so the link itself is seen rather than what it leads to.
            if (lstat(path.c_str(), &status) != 0) {
                // A missing name switches to reading as written, where ".." still climbs and can
                // still reach Outside.
                if (errno != ENOENT && errno != ENOTDIR)
                    return Error(fmt::format("{}: {}", path.string(), std::strerror(errno)));
                as_written = true;
                continue;
            }
            if (S_ISLNK(status.st_mode)) {
                if (++links > MAX_LINKS)
                    return Ending::Loop;
                std::error_code error;
                auto const text = fs::read_symlink(path, error).string();
                if (error)
                    return Error(fmt::format("{}: {}", path.string(), error.message()));
                if (text.starts_with('/'))
                    return Ending::Outside;
                // The link's own name is dropped because its target is read from the folder that
                // holds the link.
                at.pop_back();
                push_parts(pending, text);
            } else if (!S_ISDIR(status.st_mode)) {
                // Nothing lies below a file; what follows is read as written.
                as_written = true;
            }
        }
        return Ending::Inside;
    }

    // The folder itself gives "." here, which is dropped, so it yields no names; folder/lib yields
    // [lib].
    std::vector<std::string> parts_below(fs::path const& folder, fs::path const& path)
    {
        std::vector<std::string> parts;
        for (auto const& part : path.lexically_relative(folder))
            if (part != ".")
                parts.push_back(part.string());
        return parts;
    }

}

Result<void> require_links_inside(fs::path const& folder)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    // The iterator does not descend through links to folders, so each link is checked once, where
    // it lies.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (!walk->is_symlink(error))
            continue;
        // Example: a link at lib/x in a folder named tarvo is shown as "tarvo/lib/x".
        auto const name = (folder.filename() / walk->path().lexically_relative(folder)).string();
        auto const target = fs::read_symlink(walk->path(), error);
        // A read error leaves the loop and is reported by the message after it.
        if (error)
            break;
        auto const ending = follow(folder, parts_below(folder, walk->path().parent_path()), target.string());
        if (ending.is_error())
            return Error(fmt::format(
                "The update package's link \"{}\" could not be followed: {}", name, ending.error().message));
        if (ending.value() == Ending::Outside)
            return Error(fmt::format("The update package holds \"{}\", a link that leads outside its folder.", name));
        if (ending.value() == Ending::Loop)
            return Error(fmt::format("The update package holds \"{}\", a link that leads round in a loop.", name));
    }
    if (error)
        return Error(fmt::format("The unpacked update could not be checked: {}", error.message()));
    return ok();
}

}
