#include "app/unused_path.h"

#include "base/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <unistd.h>

namespace tarvo::app {

namespace {

    // Creates `candidate` exclusively: false when any entry has the name, a
    // dangling link included, through which the file would land elsewhere.
    Result<bool> claim(std::filesystem::path const& candidate)
    {
        int const fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno == EEXIST)
            return false;
        return Error(fmt::format("{} could not be made: {}", candidate.string(), std::strerror(errno)));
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

Result<std::filesystem::path> unused_path(std::filesystem::path const& folder, std::string const& name)
{
    auto first = folder / name;
    if (TRY(claim(first)))
        return first;

    auto const [stem, extension] = split(name);
    for (std::int32_t n = 2; n < std::numeric_limits<std::int32_t>::max(); ++n) {
        auto candidate
            = folder / (extension ? fmt::format("{} ({}).{}", stem, n, *extension) : fmt::format("{} ({})", stem, n));
        if (TRY(claim(candidate)))
            return candidate;
    }
    return Error(fmt::format("{} has no free name left for {}", folder.string(), name));
}

}
