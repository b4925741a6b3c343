#pragma once

// What the agent's integration tests of a linked computer share: a loopback
// stand-in with the device protocol and one signed-in device, the agent's
// data folder, a private HOME (login shells read the person's profile; the
// tests' own home keeps it, and its locks, out of them), the fake shell, and
// the agent once started.

#include "agent/agent.h"
#include "service/service.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::agent {

class LinkedAgentTest : public ::testing::Test {
protected:
    explicit LinkedAgentTest(std::string token);

    // Starts the agent against the stand-in; with `linked`, the device token
    // is in its data folder first.
    void start_agent(bool linked = true);

    // Puts a step of `tarvo` ("Tidy up") on the service.
    void put_step(std::string const& id, std::int64_t tarvo, std::string const& mode, std::string name,
        nlohmann::json arguments, std::string status = "pending");

    std::string const token;
    service::StandInService service;
    testing::TempDir data;
    testing::TempDir home;
    testing::FakeApplication app { data.path(), home.path() };
    std::shared_ptr<Agent> agent;
};

}
