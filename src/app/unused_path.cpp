#include "app/unused_path.h"

#include "base/utf8.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>

namespace tarvo::app {

namespace {

    // A name is free when the folder has no entry under it. A dangling link is an
    // entry too: the web view would write through it to wherever it points.
    bool is_free(std::filesystem::path const& candidate)
    {
        struct stat info;
        return ::stat(candidate.c_str(), &info) != 0 && ::lstat(candidate.c_str(), &info) != 0;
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

std::filesystem::path unused_path(std::filesystem::path const& folder, std::string const& name)
{
    auto first = folder / name;
    if (is_free(first))
        return first;

    auto const [stem, extension] = split(name);
    for (std::int32_t n = 2;; ++n) {
        auto candidate
            = folder / (extension ? fmt::format("{} ({}).{}", stem, n, *extension) : fmt::format("{} ({})", stem, n));
        if (is_free(candidate))
            return candidate;
    }
}

}
