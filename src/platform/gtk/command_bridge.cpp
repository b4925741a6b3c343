#include "platform/gtk/command_bridge.h"

#include "base/json_depth.h"
#include "base/log.h"
#include "config/built_in_origin.h"
#include "platform/gtk/application.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/object_ref.h"
#include "platform/gtk/page_origin.h"
#include "platform/gtk/window.h"

#include <array>
#include <atomic>
#include <fmt/format.h>
#include <libsoup/soup.h>

namespace tarvo::platform::gtk {

namespace {

    // Arguments are small objects; a page that sends more than this is not
    // calling a command, and the rest of its body is never read.
    constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
    constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

    struct Answer {
        unsigned status;
        std::string body; // JSON text
    };

    Answer rejection(unsigned status, std::string const& text)
    {
        return { status, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) };
    }

    // Sends one answer, with CORS headers for the calling origin only.
    void finish(WebKitURISchemeRequest* request, std::string const& origin, Answer const& answer)
    {
        GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
        auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        auto response = ObjectRef<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
        webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
        webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (!origin.empty()) {
            soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
            soup_message_headers_append(headers, "Vary", "Origin");
        }
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    void finish_preflight(WebKitURISchemeRequest* request, std::string const& origin)
    {
        auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new());
        auto response = ObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), 0));
        webkit_uri_scheme_response_set_status(response.get(), 204, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
        soup_message_headers_append(headers, "Access-Control-Max-Age", "600");
        soup_message_headers_append(headers, "Vary", "Origin");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    // Answers one call exactly once, from whichever thread answers it. A call
    // dropped without an answer is answered when its last handle goes.
    class Responder {
    public:
        Responder(ObjectRef<WebKitURISchemeRequest> request, std::string origin, std::string command)
            : m_request(std::move(request))
            , m_origin(std::move(origin))
            , m_command(std::move(command))
        {
        }
        Responder(Responder const&) = delete;
        Responder& operator=(Responder const&) = delete;

        ~Responder()
        {
            if (!m_answered.exchange(true))
                send(rejection(500, fmt::format("{} ended without an answer.", m_command)));
            else if (!is_main_thread())
                // WebKit objects are released on the main thread only.
                post_to_main([request = std::move(m_request)] {});
        }

        void answer(Result<AnswerJson, std::string> result)
        {
            if (m_answered.exchange(true))
                return;
            if (result.is_ok())
                send({ 200, result.value().dump(-1, ' ', false, AnswerJson::error_handler_t::replace) });
            else
                send(rejection(400, result.error()));
        }

    private:
        void send(Answer answer)
        {
            auto job = [request = m_request, origin = m_origin, answer = std::move(answer)] {
                finish(request.get(), origin, answer);
            };
            if (is_main_thread())
                job();
            else
                post_to_main(std::move(job));
        }

        ObjectRef<WebKitURISchemeRequest> m_request;
        std::string m_origin;
        std::string m_command;
        std::atomic<bool> m_answered { false };
    };

    struct PendingCall {
        ShellApplication* application;
        std::shared_ptr<ShellWindow> window;
        std::string page_url;
        std::string command;
        std::shared_ptr<Responder> responder;
        ObjectRef<GInputStream> source;
        std::string body;
        std::array<char, READ_CHUNK_BYTES> chunk {};
    };

    std::string command_name(char const* path)
    {
        std::string_view name = path ? path : "";
        while (name.starts_with('/'))
            name.remove_prefix(1);
        char* decoded = g_uri_unescape_segment(name.data(), name.data() + name.size(), "/");
        if (!decoded)
            return {};
        std::string result = decoded;
        g_free(decoded);
        return result;
    }

    void dispatch(PendingCall& call, std::string_view body)
    {
        // Checked before the text becomes a value: every later copy or walk
        // of a value recurses once per level.
        if (json_nests_deeper_than(body)) {
            call.responder->answer(
                fmt::format("The arguments of {} nest deeper than {} levels.", call.command, JSON_DEPTH_LIMIT));
            return;
        }
        auto arguments = Json::parse(body, nullptr, false);
        if (arguments.is_discarded()) {
            call.responder->answer(fmt::format("The arguments of {} are not valid JSON.", call.command));
            return;
        }
        if (!arguments.is_object()) {
            call.responder->answer(fmt::format("The arguments of {} must be a JSON object.", call.command));
            return;
        }
        auto const& dispatcher = call.application->dispatcher();
        CommandCall command_call {
            .command = call.command,
            .arguments = std::move(arguments),
            .window_label = call.window->label(),
            .page_url = call.page_url,
            .respond = [responder = call.responder](
                           Result<AnswerJson, std::string> result) { responder->answer(std::move(result)); },
        };
        if (!dispatcher || !dispatcher(*call.application, command_call))
            call.responder->answer(fmt::format("There is no command called {}.", call.command));
    }

    void read_more(std::unique_ptr<PendingCall> call);

    void chunk_read(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        gssize const count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (count < 0) {
            call->responder->answer(fmt::format("The call of {} could not be read: {}", call->command, error->message));
            g_error_free(error);
            return;
        }
        if (count == 0) {
            call->source = {};
            dispatch(*call, call->body);
            return;
        }
        if (call->body.size() + static_cast<std::size_t>(count) > MAX_BODY_BYTES) {
            // Dropping the stream leaves the rest of the body unread.
            call->responder->answer(fmt::format("The arguments of {} are larger than 1 MiB.", call->command));
            return;
        }
        call->body.append(call->chunk.data(), static_cast<std::size_t>(count));
        read_more(std::move(call));
    }

    void read_more(std::unique_ptr<PendingCall> call)
    {
        auto* source = call->source.get();
        auto* buffer = call->chunk.data();
        g_input_stream_read_async(
            source, buffer, call->chunk.size(), G_PRIORITY_DEFAULT, nullptr, chunk_read, call.release());
    }

}

CommandBridge::CommandBridge(ShellApplication& application, std::vector<config::ResolvedGrant> const& grants)
    : m_application(application)
{
    for (auto const& grant : grants)
        add(grant);
}

void CommandBridge::add(config::ResolvedGrant grant)
{
    m_window_labels.insert(grant.windows.begin(), grant.windows.end());
    m_access.add(std::move(grant));
}

bool CommandBridge::covers_window(std::string_view label) const { return m_window_labels.contains(label); }

void CommandBridge::handle(WebKitURISchemeRequest* request)
{
    std::string const command = command_name(webkit_uri_scheme_request_get_path(request));
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string const calling_origin = origin_header ? origin_header : "";

    auto refuse = [&](unsigned status, std::string const& text) {
        tarvo::log("bridge refused {} from {}: {}", command, calling_origin, text);
        finish(request, calling_origin, rejection(status, text));
    };

    auto window = m_application.window_for_view(webkit_uri_scheme_request_get_web_view(request));
    if (!window)
        return refuse(403, "The calling page is not in a window of Tarvo AI.");

    // The page's own address and the origin that WebKit stamped on the
    // request must name the same page: a frame of another site inside a
    // granted page does not pass as that page.
    // Both sides are compared in the URL Standard's serialisation, in which
    // a scheme's default port is never written.
    std::string const page_url = window->url();
    auto const page_origin = origin_of(page_url);
    auto const stamped_origin = origin_of(calling_origin);
    if (!page_origin || !stamped_origin || *stamped_origin != *page_origin)
        return refuse(403, fmt::format("The calling page's origin {} is not the window's page.", calling_origin));

    if (method && g_ascii_strcasecmp(method, "OPTIONS") == 0)
        return finish_preflight(request, calling_origin);
    if (!method || g_ascii_strcasecmp(method, "POST") != 0)
        return refuse(405, "Commands are called with POST.");
    if (command.empty())
        return refuse(404, "The call names no command.");
    if (!m_access.allows(window->label(), page_url, command))
        return refuse(403, fmt::format("This page may not call {}.", command));

    auto call = std::make_unique<PendingCall>(PendingCall {
        .application = &m_application,
        .window = window,
        .page_url = page_url,
        .command = command,
        .responder
        = std::make_shared<Responder>(ObjectRef<WebKitURISchemeRequest>::retain(request), calling_origin, command),
    });
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        dispatch(*call, {});
        return;
    }
    call->source = ObjectRef<GInputStream>::retain(body);
    read_more(std::move(call));
}

std::string const& CommandBridge::page_script()
{
    static std::string const script = fmt::format(R"js((() => {{
    const invoke = (command, args) =>
        fetch("{}://{}/" + encodeURIComponent(command), {{
            method: "POST",
            headers: {{ "Content-Type": "application/json" }},
            body: JSON.stringify(args === undefined ? {{}} : args),
        }}).then(async (response) => {{
            const text = await response.text();
            let value;
            try {{
                value = JSON.parse(text);
            }} catch {{
                value = text;
            }}
            if (!response.ok)
                throw value;
            return value;
        }}, (error) => {{
            throw String(error && error.message ? error.message : error);
        }});
    Object.defineProperty(window, "__TARVO_SHELL__", {{
        value: Object.freeze({{ invoke }}),
        writable: false,
        configurable: false,
        enumerable: false,
    }});
}})();
)js",
        config::BRIDGE_SCHEME, config::BUILT_IN_HOST);
    return script;
}

}
