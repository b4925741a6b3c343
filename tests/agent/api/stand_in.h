#pragma once

// A stand-in service with the device protocol and one signed-in device, for
// the client's tests.

#include "agent/api/client.h"
#include "service/service.h"

#include <gtest/gtest.h>

namespace tarvo::agent::api::testing {

inline constexpr char TOKEN[] = "dt-7f3c9a-secret";
inline constexpr char VERSION_TEXT[] = "0.1.0-build.11";
inline constexpr char USER_AGENT[] = "TarvoAI-Desktop/0.1.0-build.11 (linux)";

class StandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        service::register_device_protocol(service);
        service.start();
        service.devices().add_device(TOKEN, { 41, 7, "ada@example.com", true });
    }

    Client client(std::string token = TOKEN) { return Client(service.base_url(), std::move(token), VERSION_TEXT); }

    // The first request since the last clear_requests().
    service::RecordedRequest first_request()
    {
        auto const found = service.wait_for([](service::RecordedRequest const&) { return true; }, 5000);
        EXPECT_TRUE(found.has_value());
        return found.value_or(service::RecordedRequest {});
    }

    service::StandInService service;
};

}
