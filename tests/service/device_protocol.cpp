// The device protocol as the service answers it. Every request is recorded on
// arrival. Every route then honours a
// behaviour that a test set for its path (a fixed answer, a stall, a closed
// connection); then the device token is checked, and the answer comes from
// the service's DeviceStore. Request bodies are trusted to be the client's.

#include "service/service.h"

#include <mutex>
#include <random>

namespace tarvo::service {

namespace {

    using Json = nlohmann::json;
    using DeviceHandler = std::function<void(Device const&, httplib::Request const&, httplib::Response&)>;

    // Every JSON answer goes through here, so its status and content type are set together.
    void send_json(httplib::Response& response, int status, Json const& body)
    {
        response.status = status;
        response.set_content(body.dump(), "application/json");
    }

    // Refusals all have one shape: an object with a single "error" message.
    void refuse(httplib::Response& response, int status, std::string const& message)
    {
        send_json(response, status, { { "error", message } });
    }

    std::string bearer_token(httplib::Request const& request)
    {
        std::string const value = request.get_header_value("Authorization");
        std::string const prefix = "Bearer ";
        // rfind with position 0 only matches at the start, so this is a prefix test. "Bearer abc"
        // gives "abc"; any other header, or none, gives an empty token.
        return value.rfind(prefix, 0) == 0 ? value.substr(prefix.size()) : std::string();
    }

    // A route for a signed-in device.
    httplib::Server::Handler for_device(StandInService& service, DeviceHandler handler)
    {
        // The service is captured by reference, so it must outlive the server and its routes.
        return [&service, handler = std::move(handler)](httplib::Request const& request, httplib::Response& response) {
            service.record_on_arrival(request, response);
            if (service.apply_behaviour(request, response))
                return;
            // device() returns a copy, so the handler works on the device as it was at lookup even
            // if it is removed meanwhile.
            auto const device = service.devices().device(bearer_token(request));
            if (!device) {
                refuse(response, 401, "This device is not signed in.");
                return;
            }
            handler(*device, request, response);
        };
    }

    std::optional<Json> body_object(httplib::Request const& request, httplib::Response& response)
    {
        // Parsing without exceptions gives a discarded value for text that is not JSON. Valid JSON
        // that is an array or a scalar is refused too.
        auto body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            refuse(response, 400, "The request body is not a JSON object.");
            return std::nullopt;
        }
        // When this returns nullopt, the 400 refusal is already in the response, so callers just
        // return.
        return body;
    }

    // The stored step is sent as it is now, so right after a claim the device sees it as
    // "reviewing". The claim route and the single-step route share this.
    void answer_step(StandInService& service, std::string const& id, httplib::Response& response)
    {
        if (auto const step = service.devices().step(id))
            send_json(response, 200, *step);
        else
            refuse(response, 404, "No such step.");
    }

    void register_device_routes(StandInService& service)
    {
        auto& server = service.server();
        auto& store = service.devices();

        server.Get("/api/device/hello/",
            for_device(service, [](Device const& device, httplib::Request const&, httplib::Response& response) {
                // The device's fields are sent as stored, with the user's id and email nested
                // under "user".
                send_json(response, 200,
                    { { "session", device.session },
                        { "user", { { "id", device.user_id }, { "email", device.email } } },
                        { "enabled", device.enabled } });
            }));
        // Every pending step is listed whichever device asks; the device is not used.
        server.Get("/api/device/calls/",
            for_device(service, [&store](Device const&, httplib::Request const&, httplib::Response& response) {
                send_json(response, 200, { { "calls", store.pending_steps() } });
            }));
        server.Post("/api/device/calls/stop/",
            for_device(service, [](Device const&, httplib::Request const& request, httplib::Response& response) {
                // Only checks that the body is a JSON object; nothing in the store changes.
                if (body_object(request, response))
                    send_json(response, 200, { { "ok", true } });
            }));
        server.Get(R"(/api/device/calls/([^/]+)/)",
            for_device(
                service, [&service](Device const&, httplib::Request const& request, httplib::Response& response) {
                    // The [^/]+ group captures the step id as matches[1]; it can hold no slash.
                    answer_step(service, request.matches[1].str(), response);
                }));
        server.Post(R"(/api/device/calls/([^/]+)/claim/)",
            for_device(service,
                [&service, &store](Device const&, httplib::Request const& request, httplib::Response& response) {
                    std::string const id = request.matches[1].str();
                    // claim moves a pending step to "reviewing" under the store's lock. Of two
                    // devices claiming at once, one gets Taken and the other NotPending, which is
                    // 409.
                    switch (store.claim(id)) {
                    case DeviceStore::Claim::Taken:
                        answer_step(service, id, response);
                        break;
                    case DeviceStore::Claim::Unknown:
                        refuse(response, 404, "No such step.");
                        break;
                    case DeviceStore::Claim::NotPending:
                        refuse(response, 409, "This step is no longer waiting.");
                        break;
                    }
                }));
        // "status" marks a step running, "result" ends it; both carry its status.
        server.Post(R"(/api/device/calls/([^/]+)/(status|result)/)",
            for_device(service, [&store](Device const&, httplib::Request const& request, httplib::Response& response) {
                auto const body = body_object(request, response);
                if (!body)
                    return;
                // The status must be a string, but any string is stored as it is; no transition
                // between statuses is checked.
                if (!body->contains("status") || !(*body)["status"].is_string())
                    refuse(response, 400, "The status is missing.");
                else if (!store.set_status(request.matches[1].str(), (*body)["status"].get<std::string>()))
                    refuse(response, 404, "No such step.");
                else
                    send_json(response, 200, { { "ok", true } });
            }));
        server.Post(R"(/api/device/calls/([^/]+)/review/)",
            for_device(service, [&store](Device const&, httplib::Request const& request, httplib::Response& response) {
                // Answers with the verdict a test set through set_verdict, whatever the step id or
                // body.
                if (body_object(request, response))
                    send_json(response, 200, store.verdict());
            }));
    }

    void register_sign_in_routes(StandInService& service)
    {
        auto& server = service.server();
        auto& store = service.devices();

        server.Post("/api/mobile/auth/logout/",
            for_device(service, [&store](Device const&, httplib::Request const& request, httplib::Response& response) {
                // for_device has already checked the token, so only a signed-in device reaches
                // this. The device under the token is erased, and the following requests with it
                // get 401.
                store.remove_device(bearer_token(request));
                send_json(response, 200, { { "ok", true } });
            }));
        server.Post("/api/mobile/auth/token/",
            [&service, &store](httplib::Request const& request, httplib::Response& response) {
                service.record_on_arrival(request, response);
                if (service.apply_behaviour(request, response))
                    return;
                auto const body = body_object(request, response);
                if (!body)
                    return;
                // A missing code reads as null, so a missing, non-string or unknown code all get
                // the same 400.
                auto const code = body->value("code", Json());
                // Redeeming is one-shot: the store erases the code and adds its device under the
                // token returned.
                auto const token = code.is_string() ? store.redeem_sign_in_code(code.get<std::string>()) : std::nullopt;
                if (!token)
                    refuse(response, 400, "This sign-in code is not valid.");
                else
                    send_json(response, 200, { { "token", *token } });
            });
    }

    // A new step id in the service's form: 36 characters of hex digits and
    // hyphens.
    std::string new_step_id()
    {
        // The generator is shared by all calls and seeded once. The lock keeps requests on
        // different threads from using it at the same time.
        static std::mutex mutex;
        static std::mt19937_64 random { std::random_device {}() };
        std::lock_guard lock(mutex);
        std::uniform_int_distribution<int> digit(0, 15);
        std::string id;
        // 32 hex digits, with hyphens before digits 8, 12, 16 and 20, give the 8-4-4-4-12 pattern
        // of 36 characters.
        for (int i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20)
                id += '-';
            id += "0123456789abcdef"[digit(random)];
        }
        return id;
    }

    // The web app's console (web_app.cpp) queues shell commands as steps and
    // shows their reports: the step's status and the result that the device
    // sent, as it was sent.
    void register_console_routes(StandInService& service)
    {
        auto& server = service.server();
        // Console routes neither record their requests nor apply behaviours, so they never appear
        // in service.requests().
        server.Post("/console/steps", [&service](httplib::Request const& request, httplib::Response& response) {
            auto const body = body_object(request, response);
            if (!body)
                return;
            auto const tarvo = body->value("tarvo", Json());
            auto const command = body->value("command", Json());
            // tarvo must be an integer and command a string; a missing field reads as null and is
            // refused.
            if (!tarvo.is_number_integer() || !command.is_string()) {
                refuse(response, 400, "A step needs a tarvo and a command.");
                return;
            }
            std::string const id = new_step_id();
            // The step is stored as pending, so it shows up in the device's calls list. Its mode
            // is "auto" unless the body gives one.
            service.devices().put_step({ { "id", id }, { "tarvo", { { "id", tarvo }, { "title", "Console" } } },
                { "name", "run_command" }, { "arguments", { { "command", command } } },
                { "mode", body->value("mode", "auto") }, { "status", "pending" } });
            send_json(response, 200, { { "id", id } });
        });
        server.Get(
            R"(/console/steps/([^/]+))", [&service](httplib::Request const& request, httplib::Response& response) {
                // "no-store" keeps a polling browser from reusing an older status.
                response.set_header("Cache-Control", "no-store");
                std::string const id = request.matches[1].str();
                auto const step = service.devices().step(id);
                if (!step) {
                    refuse(response, 404, "No such step.");
                    return;
                }
                Json report = nullptr;
                // Every recorded result POST for this step is parsed in turn, so the last one the
                // device sent is the report shown.
                for (auto const& sent : service.requests()) {
                    if (sent.method == "POST" && sent.path == "/api/device/calls/" + id + "/result/")
                        report = Json::parse(sent.body, nullptr, false);
                }
                // A result body that is not JSON shows as a null report, just like a step with no
                // report yet.
                if (report.is_discarded())
                    report = nullptr;
                send_json(response, 200, { { "status", (*step)["status"] }, { "report", report } });
            });
    }

}

// The two catch-all routes are registered after the specific ones. cpp-httplib tries handlers in
// registration order, so a known path never falls through to "Not found".
void register_device_protocol(StandInService& service)
{
    register_device_routes(service);
    register_sign_in_routes(service);
    register_console_routes(service);

    // Any other path under "/api/" is unknown, unless a test gave it a behaviour.
    auto const unknown = [&service](httplib::Request const& request, httplib::Response& response) {
        // The same order as for_device: record first, then any behaviour a test set, and only then
        // the refusal.
        service.record_on_arrival(request, response);
        if (!service.apply_behaviour(request, response))
            refuse(response, 404, "Not found.");
    };
    service.server().Get(R"(/api/.*)", unknown);
    service.server().Post(R"(/api/.*)", unknown);
}

}
