#include "agent/safety/step_flags.h"

#include "agent/safety/card_number.h"
#include "agent/safety/local_host.h"
#include "agent/safety/normalise_url.h"
#include "agent/safety/rules.h"
#include "agent/safety/wide_delete.h"
#include "base/utf8.h"

#include <algorithm>
#include <string>

namespace tarvo::agent::safety {

namespace {

    using Level = Flag::Level;

    // The argument `key` as text; empty when absent or not a string. Texts that
    // are not valid UTF-8 are read with U+FFFD in place of each bad sequence, so
    // that every check sees well-formed text.
    std::string text_argument(nlohmann::json const& arguments, char const* key)
    {
        if (!arguments.is_object())
            return {};
        auto const found = arguments.find(key);
        if (found == arguments.end() || !found->is_string())
            return {};
        auto const& text = found->get_ref<std::string const&>();
        return utf8::is_valid(text) ? text : utf8::decode_lossy(text);
    }

    // A command continued over lines is judged as the one line the shell reads,
    // and tabs as spaces.
    std::string normalise_command(std::string_view command)
    {
        std::string joined;
        joined.reserve(command.size());
        for (std::size_t i = 0; i < command.size(); ++i) {
            if (command[i] == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
                joined.push_back(' ');
                ++i;
            } else {
                joined.push_back(command[i] == '\t' ? ' ' : command[i]);
            }
        }
        return joined;
    }

    std::vector<Flag> command_flags(std::string_view command)
    {
        std::vector<Flag> flags;
        if (utf8::trim(command).empty())
            flags.push_back(Flag { "is an empty command", Level::danger });

        std::string const normalised = normalise_command(command);
        // A command too long to search, or one the engine cannot search at all
        // (out of memory), counts as matching, so that it is not waved through.
        bool const searched = normalised.size() <= LONGEST_SEARCHED_COMMAND;
        for (auto const& rule : command_rules()) {
            bool const given = std::ranges::any_of(flags, [&](Flag const& flag) { return flag.text == rule.message; });
            if (given)
                continue;
            if (!searched || rule.matches(normalised).value_or(true))
                flags.push_back(Flag { std::string(rule.message), rule.level });
        }

        if (!searched || wide_delete(normalised))
            flags.insert(flags.begin(), Flag { "deletes a whole home, system or top-level folder", Level::danger });
        return flags;
    }

    std::vector<Flag> open_flags(std::string_view address)
    {
        auto normalised = normalise_url(address);
        if (normalised.is_error())
            return { Flag { normalised.error().message, Level::danger } };

        std::vector<Flag> flags;
        auto const& url = normalised.value();
        if (is_local_host(url.host().value_or("")))
            flags.push_back(Flag::warn("opens a page on this computer or the local network, not the open web"));
        if (url.scheme() == "http")
            flags.push_back(Flag::warn("opens an unencrypted (http) page"));
        return flags;
    }

    std::vector<Flag> type_flags(std::string_view text, bool auto_call, std::optional<ElementInfo> const& element)
    {
        std::vector<Flag> flags;
        if (!text.empty() && looks_like_card_number(text))
            flags.push_back(Flag::warn("types what looks like a card number"));
        // In an auto call nobody looks before the step runs, so a password field
        // stops it.
        if (element && element->is_password)
            flags.push_back(Flag { "types into a password field", auto_call ? Level::danger : Level::warning });
        return flags;
    }

}

std::vector<Flag> step_flags(
    std::string_view name, nlohmann::json const& arguments, Mode call_mode, std::optional<ElementInfo> const& element)
{
    if (name == "run_command")
        return command_flags(text_argument(arguments, "command"));
    if (name == "browser_open")
        return open_flags(text_argument(arguments, "url"));
    if (name == "browser_type")
        return type_flags(text_argument(arguments, "text"), call_mode == Mode::Auto, element);
    return {};
}

}
