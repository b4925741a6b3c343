#pragma once

// The records that the service answers with, and their readers. Each reader
// fails with the JSON reader's description of what does not fit.

#include "agent/api/json_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::agent::api {

struct HelloUser {
    std::int64_t id { 0 };
    std::string email;

    bool operator==(HelloUser const&) const = default;
};

struct Hello {
    std::int64_t session { 0 };
    HelloUser user;
    bool enabled { false };

    bool operator==(Hello const&) const = default;
};

// The tarvo that a step belongs to.
struct TarvoRef {
    std::int64_t id { 0 };
    std::string title;

    bool operator==(TarvoRef const&) const = default;
};

// The service's safety review of a step; only "allow" lets it run.
struct Verdict {
    std::string decision;
    std::string reason;

    bool operator==(Verdict const&) const = default;
};

// One step that the assistant asks this computer to take.
struct Call {
    std::string id;
    TarvoRef tarvo;
    std::string name;
    nlohmann::json arguments;
    std::string mode;
    std::string status;

    bool operator==(Call const&) const = default;
};

Result<HelloUser, ReadError> read_hello_user(nlohmann::json const& value);
Result<Hello, ReadError> read_hello(nlohmann::json const& value);
Result<TarvoRef, ReadError> read_tarvo_ref(nlohmann::json const& value);
Result<Verdict, ReadError> read_verdict(nlohmann::json const& value);
Result<Call, ReadError> read_call(nlohmann::json const& value);
// A JSON array of calls; the first element that does not read fails it all.
Result<std::vector<Call>, ReadError> read_calls(nlohmann::json const& value);

}
