#include "platform/gtk/xdg_folders.h"

#include <string>

namespace tarvo::platform::gtk {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view DOWNLOAD_KEY = "XDG_DOWNLOAD_DIR=\"";
    constexpr std::string_view HOME_WORD = "$HOME";

    // The quoted value that begins `text`, up to its closing quote; none when
    // the quote is never closed.
    std::optional<std::string> unquoted(std::string_view text)
    {
        std::string value;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"')
                return value;
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value.push_back(text[i]);
        }
        return std::nullopt;
    }

    std::optional<fs::path> folder_of(std::string_view value, std::optional<fs::path> const& home)
    {
        if (value.starts_with(HOME_WORD)) {
            auto const rest = value.substr(HOME_WORD.size());
            if (!home || !(rest.empty() || rest.starts_with('/')))
                return std::nullopt;
            auto const below = rest.find_first_not_of('/');
            return below == std::string_view::npos ? *home : *home / rest.substr(below);
        }
        if (value.starts_with('/'))
            return fs::path(value);
        return std::nullopt;
    }

}

std::optional<fs::path> home_folder(char const* home)
{
    if (!home || *home != '/')
        return std::nullopt;
    return fs::path(home);
}

std::optional<fs::path> base_folder(char const* value, std::optional<fs::path> const& home, std::string_view below_home)
{
    if (value && *value == '/')
        return fs::path(value);
    if (!home)
        return std::nullopt;
    return *home / below_home;
}

std::optional<fs::path> download_folder(std::string_view user_dirs, std::optional<fs::path> const& home)
{
    std::optional<fs::path> folder;
    while (!user_dirs.empty()) {
        auto const end = user_dirs.find('\n');
        auto line = user_dirs.substr(0, end);
        user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);

        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with(DOWNLOAD_KEY))
            continue;
        // A value that is not one of the two forms is ignored, like a missing line.
        if (auto const value = unquoted(line.substr(DOWNLOAD_KEY.size())))
            if (auto named = folder_of(*value, home))
                folder = std::move(named);
    }
    return folder;
}

}
