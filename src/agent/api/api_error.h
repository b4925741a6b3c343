#pragma once

// The one error of the device protocol. Each case has the sentence that the
// person reads, the log shows, or the service gets as a step's error.

#include "agent/api/transport.h"

#include <cstdint>
#include <string>
#include <variant>

namespace tarvo::agent::api {

class ApiError {
public:
    // The service answered 401: the device token is no longer valid.
    struct SignedOut {
        bool operator==(SignedOut const&) const = default;
    };
    // The service answered 409.
    struct Conflict {
        std::string message;
        bool operator==(Conflict const&) const = default;
    };
    // The service answered another status from 400 up.
    struct Refused {
        std::string message;
        std::uint16_t status { 0 };
        bool operator==(Refused const&) const = default;
    };
    // No usable answer: transport failure, or an answer that is not the JSON
    // the operation reads.
    struct Unreachable {
        std::string detail;
        bool operator==(Unreachable const&) const = default;
    };

    ApiError(SignedOut signed_out)
        : m_case(signed_out)
    {
    }
    ApiError(Conflict conflict)
        : m_case(std::move(conflict))
    {
    }
    ApiError(Refused refused)
        : m_case(std::move(refused))
    {
    }
    ApiError(Unreachable unreachable)
        : m_case(std::move(unreachable))
    {
    }

    template<typename Case> bool is() const { return std::holds_alternative<Case>(m_case); }
    template<typename Case> Case const* get_if() const { return std::get_if<Case>(&m_case); }

    std::string display() const;

    bool operator==(ApiError const&) const = default;

private:
    std::variant<SignedOut, Conflict, Refused, Unreachable> m_case;
};

// Turns a failed exchange (a transport failure, or an answer with a status from
// 400 up) into its error.
ApiError read_error(Exchange const& failed);

}
