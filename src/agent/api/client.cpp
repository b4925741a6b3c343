#include "agent/api/client.h"

#include "agent/api/protocol.h"
#include "agent/api/token_text.h"

#include <fmt/format.h>

namespace tarvo::agent::api {

namespace {

    // Step ids arrive from the service and from the web app; escaping them keeps
    // an id with "/", "?" or dot segments from reaching another endpoint. The
    // service's ids (letters, digits and "-") pass unchanged.
    std::string path_segment(std::string_view id)
    {
        std::string segment;
        for (unsigned char const byte : id) {
            bool const plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~';
            if (plain)
                segment.push_back(static_cast<char>(byte));
            else
                segment += fmt::format("%{:02X}", byte);
        }
        return segment;
    }

    std::string call_path(std::string_view id, std::string_view action = {})
    {
        return fmt::format("/api/device/calls/{}/{}", path_segment(id), action);
    }

    Result<void, ApiError> ignore_content(Result<nlohmann::json, ApiError> answer)
    {
        if (answer.is_error())
            return answer.release_error();
        return {};
    }

}

Client::Client(std::string_view base, std::string token, std::string_view version, Limits limits)
    : m_base(strip_trailing_slashes(base))
    , m_token(std::move(token))
    , m_user_agent(api::user_agent(version))
    , m_transport(limits)
{
}

Result<HttpRequest, ApiError> Client::authorised(Method method, std::string_view path) const
{
    // The token never comes from the file or the code exchange in this form;
    // this is the last guard before it would become header lines.
    if (holds_control_character(m_token))
        return ApiError::Unreachable { "the device token holds control characters" };
    HttpRequest request;
    request.method = method;
    request.url = m_base + std::string(path);
    request.headers = { { "Authorization", "Bearer " + m_token }, { "User-Agent", m_user_agent } };
    request.body_unwanted = only_signed_out_is_unwanted;
    return request;
}

Result<nlohmann::json, ApiError> Client::get(std::string_view path)
{
    return exchange_json(m_transport, TRY(authorised(Method::Get, path)));
}

Result<nlohmann::json, ApiError> Client::post(std::string_view path, nlohmann::json const& body)
{
    auto request = TRY(authorised(Method::Post, path));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact_json(body);
    return exchange_json(m_transport, request);
}

Result<Hello, ApiError> Client::hello()
{
    auto const answer = TRY(get("/api/device/hello/"));
    return expect(read_hello(answer));
}

Result<std::vector<Call>, ApiError> Client::pending()
{
    auto const answer = TRY(get("/api/device/calls/"));
    // An answer without "calls" lists nothing; "calls" that is not a list is
    // not an answer we understand.
    if (answer.is_object()) {
        if (auto const calls = answer.find("calls"); calls != answer.end())
            return expect(read_calls(*calls));
    }
    return std::vector<Call> {};
}

Result<Call, ApiError> Client::call(std::string_view id)
{
    auto const answer = TRY(get(call_path(id)));
    return expect(read_call(answer));
}

Result<Call, ApiError> Client::claim(std::string_view id)
{
    auto const answer = TRY(post(call_path(id, "claim/"), nlohmann::json::object()));
    return expect(read_call(answer));
}

Result<void, ApiError> Client::running(std::string_view id)
{
    return ignore_content(post(call_path(id, "status/"), { { "status", "running" } }));
}

Result<Verdict, ApiError> Client::review(std::string_view id, std::vector<std::string> const& flags)
{
    nlohmann::json body = nlohmann::json::object();
    body["flags"] = flags;
    auto const answer = TRY(post(call_path(id, "review/"), body));
    return expect(read_verdict(answer));
}

Result<void, ApiError> Client::finish(std::string_view id, std::string_view status, std::string_view output,
    std::string_view summary, std::string_view error)
{
    nlohmann::json body = nlohmann::json::object();
    body["status"] = status;
    body["output"] = output;
    body["summary"] = summary;
    body["error"] = error;
    return ignore_content(post(call_path(id, "result/"), body));
}

Result<void, ApiError> Client::stop(std::optional<std::int64_t> tarvo)
{
    nlohmann::json body = nlohmann::json::object();
    body["tarvo"] = tarvo ? nlohmann::json(*tarvo) : nlohmann::json(nullptr);
    return ignore_content(post("/api/device/calls/stop/", body));
}

Result<void, ApiError> Client::sign_out()
{
    auto request = TRY(authorised(Method::Post, "/api/mobile/auth/logout/"));
    // A device that is already signed out has nothing left to end. Either
    // answer is clear from its status: its body is not waited for.
    auto const ended = [](std::uint16_t status) { return status < 400 || status == 401; };
    request.body_unwanted = ended;
    auto exchange = m_transport.send(request);
    if (exchange.is_ok() && ended(exchange.value().status))
        return {};
    return read_error(exchange);
}

}
