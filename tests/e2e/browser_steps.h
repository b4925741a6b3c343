#pragma once

// What the agent browser's end-to-end tests share: the stand-in service with
// its test pages and pages of a test's own, a computer linked to it, and
// steps put on the service with their one report waited for.

#include "e2e/linked_service.h"
#include "e2e/session.h"
#include "service/service.h"
#include "service/test_pages.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tarvo::e2e {

class BrowserStepTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;

    static constexpr char TOKEN[] = "dt-e2e-browser";
    static constexpr int STEP_TIMEOUT_MS = 90'000;

    void SetUp() override
    {
        service::register_test_pages(m_service);
        add_pages();
        serve_linked(m_service, m_session, TOKEN);
    }

    // A test's own pages, served beside the test pages.
    virtual void add_pages() { }

    void serve_page(std::string const& path, std::string html)
    {
        m_service.server().Get(path, [html = std::move(html)](httplib::Request const&, httplib::Response& response) {
            response.set_content(html, "text/html; charset=utf-8");
        });
    }

    void put(std::string const& id, std::string const& name, Json const& arguments, std::string const& mode)
    {
        m_service.devices().put_step({ { "id", id }, { "tarvo", { { "id", 42 }, { "title", "Browse" } } },
            { "name", name }, { "arguments", arguments }, { "mode", mode }, { "status", "pending" } });
    }

    // The step's one report, once it comes.
    Json report_of(std::string const& id)
    {
        auto const path = fmt::format("/api/device/calls/{}/result/", id);
        auto const sent = m_service.wait_for(
            [&](service::RecordedRequest const& request) { return request.path == path; }, STEP_TIMEOUT_MS);
        if (!sent) {
            ADD_FAILURE() << "no report for " << id << "; the program wrote:\n" << m_session.stderr_text();
            return Json::object();
        }
        return Json::parse(sent->body);
    }

    // Puts a step, auto unless told, and waits for its one report.
    Json run(std::string const& id, std::string const& name, Json const& arguments, std::string const& mode = "auto")
    {
        put(id, name, arguments, mode);
        return report_of(id);
    }

    std::string page(std::string const& name) const { return m_service.base_url() + "test-pages/" + name; }

    Session m_session;
    service::StandInService m_service;
    std::unique_ptr<Program> m_program;
};

}
