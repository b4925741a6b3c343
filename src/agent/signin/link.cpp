#include "agent/signin/link.h"

#include "agent/agent.h"
#include "agent/state_view.h"

namespace tarvo::agent {

nlohmann::ordered_json Link::to_json() const
{
    nlohmann::ordered_json json;
    json["mode"] = mode_text(mode);
    json["session"] = session ? nlohmann::ordered_json(*session) : nlohmann::ordered_json(nullptr);
    json["platform"] = PLATFORM;
    return json;
}

std::string Link::to_text() const { return to_json().dump(); }

Result<nlohmann::ordered_json, std::string> agent_prepare(
    platform::Application& app, std::optional<std::int64_t> tarvo, std::optional<std::int64_t> user)
{
    auto link = Agent::of(app).prepare(tarvo, user);
    if (link.is_error())
        return link.release_error();
    return link.value().to_json();
}

}
