#include "agent/api/exchange_code.h"

#include "agent/api/protocol.h"
#include "agent/api/token_text.h"

namespace tarvo::agent::api {

Result<std::string, ApiError> exchange_code(std::string_view base, std::string_view code, std::string_view device_name,
    std::string_view app_version, Limits limits)
{
    // A transport of its own, dropped when the exchange ends.
    Transport transport(limits);
    nlohmann::json body = nlohmann::json::object();
    body["app_version"] = app_version;
    body["code"] = code;
    body["device_name"] = device_name;

    HttpRequest request;
    request.method = Method::Post;
    request.url = strip_trailing_slashes(base) + "/api/mobile/auth/token/";
    request.headers = { { "User-Agent", user_agent(app_version) }, { "Content-Type", "application/json" } };
    request.body = compact_json(body);
    request.body_unwanted = only_signed_out_is_unwanted;

    auto const answer = TRY(exchange_json(transport, request));
    if (answer.is_object()) {
        if (auto const token = answer.find("token"); token != answer.end() && token->is_string()) {
            // It would go into every request's header as it is.
            if (holds_control_character(token->get_ref<std::string const&>()))
                return ApiError::Unreachable { "the token in the answer holds control characters" };
            return token->get<std::string>();
        }
    }
    return ApiError::Unreachable { "no token in the answer" };
}

}
