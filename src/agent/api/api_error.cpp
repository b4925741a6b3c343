#include "agent/api/api_error.h"

#include "agent/api/json_text.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

namespace {

    constexpr char SIGNED_OUT_TEXT[] = "This computer is not signed in to Tarvo AI any more.";
    constexpr char REFUSED_TEXT[] = "The request was refused.";

    template<typename... Handlers> struct Overloaded : Handlers... {
        using Handlers::operator()...;
    };

    // The answer's "error" text when it is an object that has one. A body
    // nested too deep is refused by the reader and counts as unreadable.
    std::string refusal_message(std::string const& body)
    {
        auto const parsed = parse_json(body);
        if (parsed.is_ok() && parsed.value().is_object()) {
            auto const error = parsed.value().find("error");
            if (error != parsed.value().end() && error->is_string())
                return error->get<std::string>();
        }
        return REFUSED_TEXT;
    }

}

std::string ApiError::display() const
{
    return std::visit(
        Overloaded {
            [](SignedOut const&) { return std::string(SIGNED_OUT_TEXT); },
            [](Conflict const& conflict) { return conflict.message; },
            [](Refused const& refused) { return fmt::format("{} (HTTP {})", refused.message, refused.status); },
            [](Unreachable const& unreachable) {
                return fmt::format("Tarvo AI couldn't be reached ({}).", unreachable.detail);
            },
        },
        m_case);
}

ApiError read_error(Exchange const& failed)
{
    if (failed.is_error())
        return ApiError::Unreachable { failed.error().description };
    auto const& answer = failed.value();
    if (answer.status == 401)
        return ApiError::SignedOut {};
    // A body that broke off counts as no body at all.
    auto message = answer.cut_short ? std::string(REFUSED_TEXT) : refusal_message(answer.body);
    if (answer.status == 409)
        return ApiError::Conflict { std::move(message) };
    return ApiError::Refused { std::move(message), answer.status };
}

}
