#include "agent/api/transport.h"

#include "base/curl/curl_setup.h"

#include <cstdlib>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace tarvo::agent::api {

namespace {

    // What has come in of one answer.
    struct Reception {
        CURL* curl { nullptr };
        HttpRequest const* request { nullptr };
        // Set once the final answer's headers are all in.
        std::optional<std::uint16_t> status;
        // The body was unwanted, and the transfer was ended for that reason.
        bool ended_at_headers { false };
        // The body is, or was announced as, larger than MAX_ANSWER_BYTES.
        bool too_large { false };
        std::string body;
    };

    size_t collect_body(char* data, size_t size, size_t count, void* user_data)
    {
        auto& reception = *static_cast<Reception*>(user_data);
        if (size * count > MAX_ANSWER_BYTES - reception.body.size()) {
            reception.too_large = true;
            return 0;
        }
        reception.body.append(data, size * count);
        return size * count;
    }

    // libcurl hands over each header line, and then the empty line that ends
    // the headers; by then the status is known.
    size_t watch_headers(char* data, size_t size, size_t count, void* user_data)
    {
        auto& reception = *static_cast<Reception*>(user_data);
        std::string_view const line(data, size * count);
        if (line != "\r\n" && line != "\n")
            return size * count;
        long status = 0;
        curl_easy_getinfo(reception.curl, CURLINFO_RESPONSE_CODE, &status);
        // An interim answer such as "100 Continue"; the final one follows.
        if (status < 200)
            return size * count;
        reception.status = static_cast<std::uint16_t>(status);
        if (reception.request->body_unwanted && reception.request->body_unwanted(*reception.status)) {
            reception.ended_at_headers = true;
            // Any other count than the one given ends the transfer.
            return 0;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(reception.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
            && length > static_cast<curl_off_t>(MAX_ANSWER_BYTES)) {
            reception.too_large = true;
            return 0;
        }
        return size * count;
    }

    // The address as libcurl reads it, without its guess of a scheme for an
    // address that has none: such an address is no usable one.
    struct Address {
        CURLU* url { curl_url() };

        ~Address() { curl_url_cleanup(url); }

        std::optional<TransportFailure> set(std::string const& text)
        {
            if (!url)
                return TransportFailure { "out of memory" };
            if (auto const code = curl_url_set(url, CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
                return TransportFailure { curl_url_strerror(code) };
            return std::nullopt;
        }
    };

    struct HeaderList {
        curl_slist* list { nullptr };

        ~HeaderList() { curl_slist_free_all(list); }

        bool add(std::string const& line)
        {
            auto* extended = curl_slist_append(list, line.c_str());
            if (!extended)
                return false;
            list = extended;
            return true;
        }
    };

}

namespace {

    // The handle that the last transport on this thread left, while a
    // `ConnectionReuse` lives on it.
    thread_local void** spare_handle = nullptr;

}

ConnectionReuse::ConnectionReuse()
    : m_outer(spare_handle)
{
    spare_handle = &m_spare;
}

ConnectionReuse::~ConnectionReuse()
{
    spare_handle = m_outer;
    if (m_spare)
        curl_easy_cleanup(m_spare);
}

struct Transport::Handle {
    CURL* curl { nullptr };

    ~Handle()
    {
        if (!curl)
            return;
        if (spare_handle && !*spare_handle)
            *spare_handle = curl;
        else
            curl_easy_cleanup(curl);
    }
};

Transport::Transport(Limits limits)
    : m_limits(limits)
    , m_handle(std::make_unique<Handle>())
{
    curl::initialise_once();
    if (spare_handle)
        m_handle->curl = std::exchange(*spare_handle, nullptr);
    if (!m_handle->curl)
        m_handle->curl = curl_easy_init();
}

Transport::~Transport() = default;
Transport::Transport(Transport&&) noexcept = default;
Transport& Transport::operator=(Transport&&) noexcept = default;

Exchange Transport::send(HttpRequest const& request)
{
    CURL* curl = m_handle ? m_handle->curl : nullptr;
    if (!curl)
        return TransportFailure { "the HTTP client could not be set up" };
    Address address;
    if (auto failure = address.set(request.url))
        return std::move(*failure);

    HeaderList headers;
    for (auto const& [name, value] : request.headers) {
        if (!headers.add(name + ": " + value))
            return TransportFailure { "out of memory" };
    }
    // libcurl would otherwise add a form content type to a POST without a
    // body, and wait for "100 Continue" before sending a large one.
    if (request.method == Method::Post && !request.body)
        headers.add("Content-Type:");
    headers.add("Expect:");

    char error_text[CURL_ERROR_SIZE] = {};
    Reception reception { curl, &request };
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_CURLU, address.url);
    // The service is reached over HTTP or HTTPS only, whatever the address says.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl::use_configured_trust_roots(curl);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.overall.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reception);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, watch_headers);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reception);
    if (request.method == Method::Post) {
        // The request outlives the transfer, so libcurl may read its bytes.
        char const* sent = request.body ? request.body->data() : "";
        auto const size = request.body ? request.body->size() : 0;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent);
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    CURLcode const code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle must not keep pointers into this call's buffers and lists;
    // a reset drops them but keeps open connections for the next request.
    curl_easy_reset(curl);
    if (reception.ended_at_headers)
        return HttpAnswer { *reception.status, {}, std::nullopt };
    // Never the body itself: it may hold anything.
    if (reception.too_large) {
        return HttpAnswer { reception.status.value_or(static_cast<std::uint16_t>(status)), {},
            TransportFailure { fmt::format("the answer is larger than {} MiB", MAX_ANSWER_BYTES >> 20) } };
    }
    if (code != CURLE_OK) {
        TransportFailure failure { error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)) };
        // The answer had begun: the caller judges its status by itself.
        if (reception.status)
            return HttpAnswer { *reception.status, std::move(reception.body), std::move(failure) };
        return failure;
    }
    return HttpAnswer { static_cast<std::uint16_t>(status), std::move(reception.body), std::nullopt };
}

}
