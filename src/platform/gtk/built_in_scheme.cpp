#include "platform/gtk/built_in_scheme.h"

#include "config/built_in_origin.h"
#include "platform/gtk/object_ref.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

namespace tarvo::platform::gtk {

namespace {

    void fail(WebKitURISchemeRequest* request, std::string const& message)
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    bool is_built_in_host(char const* uri)
    {
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        if (!parsed)
            return false;
        char const* host = g_uri_get_host(parsed);
        bool const matches = host && g_ascii_strcasecmp(host, config::BUILT_IN_HOST) == 0;
        g_uri_unref(parsed);
        return matches;
    }

}

void serve_built_in(WebKitURISchemeRequest* request, config::AppContext const& context)
{
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_built_in_host(uri))
        return fail(request, fmt::format("{} is not a built-in page.", uri));
    char const* path = webkit_uri_scheme_request_get_path(request);
    auto asset = context.assets.serve(path ? path : "");
    if (!asset)
        return fail(request, fmt::format("{} is not a built-in page.", uri));

    auto const size = static_cast<gint64>(asset->bytes.size());
    // The stream owns the inflated bytes until WebKit has read them.
    auto* owned = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    auto response = ObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    if (asset->is_html) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(
            headers, "Content-Security-Policy", context.content_security_policy_header().c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}
