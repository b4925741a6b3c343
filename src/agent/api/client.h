#pragma once

// The device agent's client of the service: one blocking request per
// operation, on the calling thread, with the device token as a bearer token.
// Nothing is retried or cached; what to do with an error is the caller's call.
//
// A Client may move to another thread but serves one thread at a time.

#include "agent/api/api_error.h"
#include "agent/api/records.h"
#include "agent/api/transport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::agent::api {

class Client {
public:
    // `base` is the service's address; trailing "/" are dropped. It is not
    // checked here: an unusable one fails every request in transport.
    Client(std::string_view base, std::string token, std::string_view version, Limits limits = REQUEST_LIMITS);

    // Who this computer is signed in as, and whether agent work is enabled.
    Result<Hello, ApiError> hello();
    // The steps that wait for this computer, in the service's order.
    Result<std::vector<Call>, ApiError> pending();
    // The current state of one step.
    Result<Call, ApiError> call(std::string_view id);
    // Takes the step for this computer.
    Result<Call, ApiError> claim(std::string_view id);
    // Tells the service that the step is now being carried out.
    Result<void, ApiError> running(std::string_view id);
    // The service's safety review, given the local notes about the step.
    Result<Verdict, ApiError> review(std::string_view id, std::vector<std::string> const& flags);
    // The step's end state and its result texts.
    Result<void, ApiError> finish(std::string_view id, std::string_view status, std::string_view output,
        std::string_view summary, std::string_view error);
    // The person stopped the work of one tarvo, or of all when none is given.
    Result<void, ApiError> stop(std::optional<std::int64_t> tarvo);
    // Ends this computer's sign-in; an answer that it already ended is fine.
    Result<void, ApiError> sign_out();

    // Later requests keep to these time-outs instead.
    void limit(Limits limits) { m_transport = Transport(limits); }

    std::string const& base() const { return m_base; }
    std::string const& user_agent() const { return m_user_agent; }

private:
    // Fails, without sending anything, for a token that could not go into a
    // header line unchanged.
    Result<HttpRequest, ApiError> authorised(Method method, std::string_view path) const;
    Result<nlohmann::json, ApiError> get(std::string_view path);
    Result<nlohmann::json, ApiError> post(std::string_view path, nlohmann::json const& body);

    std::string m_base;
    std::string m_token;
    std::string m_user_agent;
    Transport m_transport;
};

}
