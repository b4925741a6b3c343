#include "agent/approval/commands.h"

#include "agent/agent.h"
#include "agent/approval/approval_window.h"
#include "platform/shell.h"

namespace tarvo::agent::approval {

namespace {

    constexpr char ONLY_THE_APPROVAL_WINDOW[] = "Only the approval window can answer.";

    std::optional<Answer> parse_answer(std::string const& decision)
    {
        if (decision == "approve")
            return Answer::Approve;
        if (decision == "deny")
            return Answer::Deny;
        if (decision == "stop")
            return Answer::Stop;
        return std::nullopt;
    }

}

Result<nlohmann::ordered_json, std::string> approval_current(
    std::string const& window_label, platform::Application& app)
{
    if (window_label != APPROVAL_WINDOW)
        return std::string(ONLY_THE_APPROVAL_WINDOW);
    auto const request = Agent::of(app).approvals().current();
    if (!request)
        return nlohmann::ordered_json(nullptr);
    return request->to_json();
}

Result<bool, std::string> approval_decide(
    std::string const& window_label, platform::Application& app, std::string const& id, std::string const& decision)
{
    if (window_label != APPROVAL_WINDOW)
        return std::string(ONLY_THE_APPROVAL_WINDOW);
    auto const answer = parse_answer(decision);
    if (!answer)
        return std::string("Unknown answer.");
    return Agent::of(app).approvals().decide(id, *answer);
}

}
