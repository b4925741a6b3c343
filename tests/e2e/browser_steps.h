#pragma once

// What the end-to-end tests of the agent browser share: a program linked to
// the stand-in service, which serves its test pages, and auto steps put to
// it one at a time, each awaited until its one report.

#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "service/service.h"
#include "service/test_pages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::e2e {

class BrowserStepsTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    static constexpr int STEP_TIMEOUT_MS = 90'000;

    // Serves the test pages and links the session's program; routes of a
    // test's own go on `m_service` before this call.
    void link(std::string const& token)
    {
        service::register_test_pages(m_service);
        serve_linked(m_service, m_session, token);
    }

    // Puts an auto step and waits for its one report.
    Json run(std::string const& id, std::string const& name, Json const& arguments)
    {
        m_service.devices().put_step({ { "id", id }, { "tarvo", { { "id", 42 }, { "title", "Browse" } } },
            { "name", name }, { "arguments", arguments }, { "mode", "auto" }, { "status", "pending" } });
        auto const path = fmt::format("/api/device/calls/{}/result/", id);
        auto const sent = m_service.wait_for(
            [&](service::RecordedRequest const& request) { return request.path == path; }, STEP_TIMEOUT_MS);
        if (!sent) {
            ADD_FAILURE() << "no report for " << id << "; the program wrote:\n" << m_session.stderr_text();
            return Json::object();
        }
        return Json::parse(sent->body);
    }

    std::string page(std::string const& name) const { return m_service.base_url() + "test-pages/" + name; }

    Session m_session;
    service::StandInService m_service;
    std::unique_ptr<Program> m_program;
};

}
