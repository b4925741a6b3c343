#include "app/unused_path.h"

#include "base/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <optional>

namespace tarvo::app {

namespace {

    // Moves `file` to `candidate` unless any entry has that name, a dangling
    // link included: false then.
    Result<bool> move_to(std::filesystem::path const& file, std::filesystem::path const& candidate)
    {
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        return Error(
            fmt::format("{} could not be moved to {}: {}", file.string(), candidate.string(), std::strerror(errno)));
    }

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

Result<std::filesystem::path> move_to_unused_path(
    std::filesystem::path const& file, std::filesystem::path const& folder, std::string const& name)
{
    auto first = folder / name;
    if (TRY(move_to(file, first)))
        return first;

    auto const [stem, extension] = split(name);
    for (std::int32_t n = 2; n < std::numeric_limits<std::int32_t>::max(); ++n) {
        auto candidate
            = folder / (extension ? fmt::format("{} ({}).{}", stem, n, *extension) : fmt::format("{} ({})", stem, n));
        if (TRY(move_to(file, candidate)))
            return candidate;
    }
    return Error(fmt::format("{} has no free name left for {}", folder.string(), name));
}

}
