#include "agent/linked_agent.h"

#include "agent/token_file.h"
#include "config/places.h"

#include <cstdlib>

namespace tarvo::agent {

LinkedAgentTest::LinkedAgentTest(std::string device_token)
    : token(std::move(device_token))
{
    setenv("HOME", home.path().c_str(), 1);
    service::register_device_protocol(service);
    service.start();
    service.devices().add_device(token, {});
}

void LinkedAgentTest::start_agent(bool linked)
{
    if (linked) {
        ASSERT_TRUE(write_device_token(data.path(), token).is_ok());
    }
    auto started = Agent::start(app, config::Places::create(service.base_url(), std::nullopt));
    ASSERT_TRUE(started.is_ok()) << started.error().message;
    agent = started.release_value();
}

void LinkedAgentTest::put_step(std::string const& id, std::int64_t tarvo, std::string const& mode, std::string name,
    nlohmann::json arguments, std::string status)
{
    service.devices().put_step(
        { { "id", id }, { "tarvo", { { "id", tarvo }, { "title", "Tidy up" } } }, { "name", std::move(name) },
            { "arguments", std::move(arguments) }, { "mode", mode }, { "status", std::move(status) } });
}

}
