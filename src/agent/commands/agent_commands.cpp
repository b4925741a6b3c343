#include "agent/commands/agent_commands.h"

#include "agent/agent.h"

#include <algorithm>

namespace tarvo::agent {

namespace {

    constexpr std::size_t STEP_ID_LENGTH = 36;

    bool is_step_id_character(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    }

}

bool is_step_id(std::string const& id)
{
    return id.size() == STEP_ID_LENGTH && std::all_of(id.begin(), id.end(), is_step_id_character);
}

void agent_sync(platform::Application& app)
{
    auto& agent = Agent::of(app);
    bool const linked = agent.with_state([](State const& state) { return state.token.has_value(); });
    if (linked)
        agent.queue_sync();
}

Result<void, std::string> agent_relay(platform::Application& app, std::string const& call)
{
    if (!is_step_id(call))
        return std::string(NOT_A_STEP);
    auto& agent = Agent::of(app);
    agent.keep_watching();
    agent.queue_relay(call);
    return {};
}

nlohmann::ordered_json agent_state(platform::Application& app, std::optional<std::int64_t> tarvo)
{
    return Agent::of(app).view(tarvo).to_json();
}

Result<nlohmann::ordered_json, std::string> agent_set_mode(
    platform::Application& app, std::optional<std::int64_t> tarvo, std::string const& mode)
{
    auto const parsed = parse_mode(mode);
    if (!parsed)
        return std::string(UNKNOWN_MODE);
    auto& agent = Agent::of(app);
    agent.with_state([&](State& state) {
        if (tarvo)
            state.modes[*tarvo] = *parsed;
        else
            state.default_mode = *parsed;
    });
    if (*parsed == Mode::Chat && tarvo && agent.busy(*tarvo))
        agent.stop(tarvo);
    return agent.view(tarvo).to_json();
}

Result<void, std::string> agent_set_default(platform::Application& app, std::string const& mode)
{
    auto const parsed = parse_mode(mode);
    if (!parsed)
        return std::string(UNKNOWN_MODE);
    auto& agent = Agent::of(app);
    agent.with_state([&](State& state) { state.default_mode = *parsed; });
    agent.save_settings();
    return {};
}

}
