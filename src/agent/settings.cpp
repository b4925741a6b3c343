#include "agent/settings.h"

#include "agent/small_file.h"
#include "base/json_depth.h"
#include "base/utf8.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

namespace tarvo::agent {

namespace {

    using Json = nlohmann::json;

    // nlohmann keeps the last of repeated keys; the file counts as unreadable.
    std::optional<Json> parse_without_repeated_keys(std::string_view text)
    {
        std::vector<std::set<std::string>> keys_of_open_objects;
        bool repeated = false;
        auto const watch = [&](int, Json::parse_event_t event, Json& parsed) {
            if (event == Json::parse_event_t::object_start)
                keys_of_open_objects.emplace_back();
            else if (event == Json::parse_event_t::object_end)
                keys_of_open_objects.pop_back();
            else if (event == Json::parse_event_t::key
                && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second)
                repeated = true;
            return true;
        };
        auto value = Json::parse(text, watch, false);
        if (value.is_discarded() || repeated)
            return std::nullopt;
        return value;
    }

    std::optional<std::int64_t> parse_tarvo_id(std::string const& key)
    {
        std::int64_t id = 0;
        auto const end = key.data() + key.size();
        auto const [stop, error] = std::from_chars(key.data(), end, id);
        if (key.empty() || error != std::errc() || stop != end)
            return std::nullopt;
        return id;
    }

    std::optional<Settings> read_members(Json const& value)
    {
        if (!value.is_object())
            return std::nullopt;
        Settings settings;
        if (auto const mode = value.find("default_mode"); mode != value.end()) {
            auto const parsed = mode->is_string() ? parse_mode(mode->get<std::string>()) : std::nullopt;
            if (!parsed)
                return std::nullopt;
            settings.default_mode = *parsed;
        }
        if (auto const folders = value.find("folders"); folders != value.end()) {
            if (!folders->is_object())
                return std::nullopt;
            for (auto const& [key, folder] : folders->items()) {
                auto const id = parse_tarvo_id(key);
                if (!id || !folder.is_string())
                    return std::nullopt;
                settings.folders[*id] = folder.get<std::string>();
            }
        }
        return settings;
    }

    std::string quoted(std::string const& text)
    {
        return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }

}

Settings parse_settings(std::string_view text)
{
    // No real settings file nests deeply; one that does is not read into a value.
    if (!utf8::is_valid(text) || json_nests_deeper_than(text))
        return {};
    auto const value = parse_without_repeated_keys(text);
    if (!value)
        return {};
    return read_members(*value).value_or(Settings {});
}

Settings read_settings(std::filesystem::path const& file)
{
    auto const text = read_small_file(file);
    return text ? parse_settings(*text) : Settings {};
}

std::string settings_text(Settings const& settings)
{
    std::string text = "{\n  \"default_mode\": " + quoted(std::string(mode_text(settings.default_mode))) + ",\n";
    if (settings.folders.empty())
        return text + "  \"folders\": {}\n}";
    text += "  \"folders\": {\n";
    bool first = true;
    for (auto const& [id, folder] : settings.folders) {
        if (!first)
            text += ",\n";
        first = false;
        text += "    " + quoted(std::to_string(id)) + ": " + quoted(folder);
    }
    return text + "\n  }\n}";
}

Result<void> write_settings(std::filesystem::path const& file, Settings const& settings)
{
    return write_owner_only(file, settings_text(settings), ExistingFile::KeepPermissions);
}

}
