#include "agent/pipeline/step_judgement.h"

#include "agent/api/json_text.h"
#include "agent/browser/browser.h"
#include "agent/shell/command_request.h"
#include "base/utf8.h"

#include <fmt/format.h>

namespace tarvo::agent::pipeline {

namespace {

    using Json = nlohmann::json;
    using Facts = std::vector<std::pair<std::string, std::string>>;

    Json const* argument(api::Call const& call, char const* key)
    {
        if (!call.arguments.is_object())
            return nullptr;
        auto const found = call.arguments.find(key);
        return found == call.arguments.end() ? nullptr : &*found;
    }

    // An argument's text; absent or not a string counts as empty.
    std::string text_argument(api::Call const& call, char const* key)
    {
        auto const* value = argument(call, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    std::string folder_text(api::Call const& call, std::optional<std::filesystem::path> const& project_folder)
    {
        if (auto cwd = text_argument(call, "cwd"); !cwd.empty())
            return cwd;
        if (project_folder)
            return fmt::format("{} (project folder)", utf8::decode_lossy(project_folder->native()));
        return "Your home folder";
    }

    std::string ref_text(api::Call const& call)
    {
        auto const* ref = argument(call, "ref");
        return ref ? api::compact_json(*ref) : "null";
    }

    struct Shown {
        std::string kind;
        std::string heading;
        std::string detail;
        Facts facts;
    };

    Shown shown_step(api::Call const& call, std::optional<ElementInfo> const& element,
        std::optional<std::filesystem::path> const& project_folder)
    {
        std::string const& name = call.name;
        if (name == "run_command")
            return { "command", fmt::format("Tarvo AI wants to run a command in {}", "your shell"),
                text_argument(call, "command"),
                { { "Folder", folder_text(call, project_folder) },
                    { "Stops after", fmt::format("{} seconds", shell::timeout_of(call.arguments).count()) } } };
        if (name == "browser_open")
            return { "browser", "Tarvo AI wants to open a page in its browser", text_argument(call, "url"), {} };
        if (name == "browser_read")
            return { "browser", "Tarvo AI wants to read the page open in its browser", "", {} };
        if (name == "browser_type") {
            Facts facts;
            if (element)
                facts.emplace_back("Into", element->description);
            if (auto const* submit = argument(call, "submit"); submit && submit->is_boolean() && submit->get<bool>())
                facts.emplace_back("Then", "Presses Enter");
            return { "browser", "Tarvo AI wants to type on the page in its browser", text_argument(call, "text"),
                std::move(facts) };
        }
        if (name == "browser_back")
            return { "browser", "Tarvo AI wants to go back a page in its browser", "", {} };
        if (name == "browser_click")
            return { "browser", "Tarvo AI wants to click on the page in its browser",
                element ? element->description : fmt::format("Element [{}]", ref_text(call)), {} };
        if (name == "browser_scroll")
            return { "browser", "Tarvo AI wants to scroll the page in its browser", "", {} };
        return { "command", fmt::format("Tarvo AI wants to take a step ({})", name), api::compact_json(call.arguments),
            {} };
    }

}

Mode call_mode(std::string_view text)
{
    if (text == "chat")
        return Mode::Chat;
    if (text == "auto")
        return Mode::Auto;
    return Mode::Manual;
}

Mode effective_mode(Mode call, Mode local) { return strictness(local) > strictness(call) ? local : call; }

std::vector<std::string> review_notes(std::vector<Flag> const& flags, std::optional<ElementInfo> const& element)
{
    std::vector<std::string> notes;
    for (auto const& flag : flags)
        notes.push_back(fmt::format("it {}", flag.text));
    if (element)
        notes.push_back(fmt::format("the element is {}", element->description));
    return notes;
}

std::optional<std::int64_t> element_ref(api::Call const& call)
{
    if (call.name != "browser_type" && call.name != "browser_click")
        return std::nullopt;
    auto const ref = browser::reference(call.arguments);
    return ref.is_ok() ? std::optional(ref.value()) : std::nullopt;
}

approval::Request approval_request(api::Call const& call, std::vector<Flag> const& flags,
    std::optional<ElementInfo> const& element, std::optional<std::filesystem::path> const& project_folder)
{
    auto shown = shown_step(call, element, project_folder);
    std::vector<std::string> warnings;
    for (auto const& flag : flags)
        warnings.push_back(fmt::format("It {}.", flag.text));
    return approval::Request {
        .id = call.id,
        .tarvo = call.tarvo.id,
        .tarvo_title = call.tarvo.title,
        .kind = std::move(shown.kind),
        .heading = std::move(shown.heading),
        .detail = std::move(shown.detail),
        .facts = std::move(shown.facts),
        .warnings = std::move(warnings),
    };
}

}
