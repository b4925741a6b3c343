/*
 * Performs one blocking HTTPS GET with libcurl and gathers the whole body in memory. http_get
 * builds a Handle that owns the easy handle and the header list, then sets the options. It points
 * both the write callback (collect_body) and the progress callback (watch_deadline) at one
 * Collected record, which lives on http_get's stack for the length of curl_easy_perform. When a
 * callback stops the transfer it records why in too_large or too_late, and http_get reads those
 * flags before libcurl's own result code, so a stop it caused is reported in its own words.
 * status_text turns a status code into a "404 Not Found" line.
 */
#include "updates/http_get.h"

#include "base/curl/curl_setup.h"
#include "config/release.h"
#include "updates/transfer_reason.h"

#include <chrono>
#include <curl/curl.h>
#include <fmt/format.h>
#include <utility>

namespace tarvo::updates {

namespace {

    // State shared by the two callbacks. body refers to the answer's own vector, so bytes land
    // straight in the result, and curl is kept so the announced length can be asked for.
    struct Collected {
        CURL* curl;
        std::size_t max_bytes;
        std::chrono::steady_clock::time_point deadline;
        std::vector<std::uint8_t>& body;
        // The body grew past max_bytes, or the deadline passed, and the
        // transfer was ended for that.
        bool too_large { false };
        bool too_late { false };
    };

    // Called often while data comes and about once a second while none
    // does, so the deadline holds for an answer that has stalled too.
    int watch_deadline(void* user_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& collected = *static_cast<Collected*>(user_data);
        if (std::chrono::steady_clock::now() < collected.deadline)
            return 0;
        // A non-zero answer makes libcurl abort the transfer with a generic callback error; the
        // flag is what lets http_get report a timeout instead.
        collected.too_late = true;
        return 1;
    }

    // libcurl's own overall limit comes this much later than ours, as a
    // bound should the watch not be called.
    constexpr std::chrono::seconds BACKSTOP { 5 };

    // libcurl hands over size * count bytes per call, and each call appends them or ends the
    // transfer.
    size_t collect_body(char* data, size_t size, size_t count, void* user_data)
    {
        auto& collected = *static_cast<Collected*>(user_data);
        size_t const got = size * count;
        // Compared against the room left rather than as body.size() + got, so the sum cannot
        // overflow. Because this check comes before every insert, body.size() never exceeds
        // max_bytes and the subtraction cannot wrap. Example: max_bytes 100, body 90, got 20 gives
        // 20 > 10, so the transfer stops.
        if (got > collected.max_bytes - collected.body.size()) {
            collected.too_large = true;
            // Any other count than the one given ends the transfer.
            return 0;
        }
        if (collected.body.empty()) {
            // The whole announced length at once, so that a package is held
            // once, without the spare room of growth; the limit bounds it.
            curl_off_t length = -1;
            // The length stays -1 when the answer announces none, and then nothing is reserved; a
            // length above max_bytes is not reserved either.
            if (curl_easy_getinfo(collected.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
                && static_cast<std::uint64_t>(length) <= collected.max_bytes)
                collected.body.reserve(static_cast<std::size_t>(length));
        }
        collected.body.insert(collected.body.end(), data, data + got);
        return got;
    }

    // Frees the header list and the easy handle on every return from http_get, the early error
    // returns included.
    struct Handle {
        CURL* curl { curl_easy_init() };
        curl_slist* headers { nullptr };

        ~Handle()
        {
            curl_slist_free_all(headers);
            if (curl)
                curl_easy_cleanup(curl);
        }
    };

    // Example: (1, "minute") gives "1 minute"; (3, "minute") gives "3 minutes".
    std::string counted(long long count, std::string_view unit)
    {
        return fmt::format("{} {}{}", count, unit, count == 1 ? "" : "s");
    }

    // Uses the largest unit that divides evenly. Examples: 120000 gives "2 minutes", 5000 gives "5
    // seconds", 1500 gives "1500 milliseconds", and 0 gives "0 minutes".
    std::string duration_text(std::chrono::milliseconds duration)
    {
        auto const milliseconds = duration.count();
        if (milliseconds % 60'000 == 0)
            return counted(milliseconds / 60'000, "minute");
        if (milliseconds % 1000 == 0)
            return counted(milliseconds / 1000, "second");
        return counted(milliseconds, "millisecond");
    }

    // Uses the largest binary unit that divides exactly, else bytes. Examples: 52428800 gives "50
    // MiB", and 1536 gives "1536 bytes" because 1536 % 1024 is 512. The >= test keeps 0 from
    // reading "0 GiB", so 0 gives "0 bytes".
    std::string size_text(std::size_t bytes)
    {
        for (auto const& [shift, unit] :
            { std::pair { 30, "GiB" }, std::pair { 20, "MiB" }, std::pair { 10, "KiB" } }) {
            if (bytes >= (std::size_t(1) << shift) && bytes % (std::size_t(1) << shift) == 0)
                return fmt::format("{} {}", bytes >> shift, unit);
        }
        return counted(static_cast<long long>(bytes), "byte");
    }

}

Result<HttpAnswer, UpdateFailure> http_get(
    std::string const& url, std::string const& accept, TransferLimits const& limits)
{
    curl::initialise_once();
    Handle handle;
    if (!handle.curl)
        return Error("the HTTP client could not be set up");
    // A header with nothing after the colon tells libcurl to send no Expect header at all.
    for (auto const& line : { fmt::format("Accept: {}", accept), std::string("Expect:") }) {
        auto* extended = curl_slist_append(handle.headers, line.c_str());
        // When appending fails, libcurl returns null and leaves the old list alone, so the list is
        // stored only on success and Handle still frees what was built.
        if (!extended)
            return Error("out of memory");
        handle.headers = extended;
    }
    auto const user_agent = fmt::format("tarvo-ai-updater/{}", config::VERSION);

    HttpAnswer answer;
    // Zeroed, so an empty first byte after the transfer means libcurl wrote no detailed message.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.curl;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Up to 10 redirects are followed, each held to https by the protocol option above.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl::use_configured_trust_roots(curl);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // Example: with an overall limit of 60 seconds, libcurl's own limit is 65 seconds, so
    // watch_deadline normally fires first and its message is the one shown.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>((limits.overall + BACKSTOP).count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
    // An announced length above the limit ends the transfer before its body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    // The deadline is measured from just before the transfer, so the set-up above does not count
    // against it.
    Collected collected { curl, limits.max_bytes, std::chrono::steady_clock::now() + limits.overall, answer.body };
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    // Progress callbacks are off by default in libcurl; without this line watch_deadline would
    // never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_deadline);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &collected);

    CURLcode const code = curl_easy_perform(curl);
    // The first case comes from the announced length, the second from collect_body returning 0;
    // both give the same message.
    if (code == CURLE_FILESIZE_EXCEEDED || collected.too_large)
        return Error(fmt::format("{} is larger than {}.", limits.subject, size_text(limits.max_bytes)));
    if (collected.too_late)
        return Error(fmt::format("{} did not arrive within {}.", limits.subject, duration_text(limits.overall)));
    if (code != CURLE_OK) {
        // Prefers libcurl's detailed buffer text and falls back to the generic text for the code.
        return UpdateFailure(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)),
            std::string(transfer_reason(code)));
    }
    // An error status such as 404 still counts as a successful answer here, and the caller decides
    // what it means. After redirects, this is the code of the last answer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

// A linear search of the table. Example: 404 gives "404 Not Found", and 299 gives "299 <unknown
// status code>".
std::string status_text(long status)
{
    struct Phrase {
        long status;
        char const* text;
    };
    static constexpr Phrase PHRASES[] = {
        { 100, "Continue" },
        { 101, "Switching Protocols" },
        { 200, "OK" },
        { 201, "Created" },
        { 202, "Accepted" },
        { 203, "Non Authoritative Information" },
        { 204, "No Content" },
        { 205, "Reset Content" },
        { 206, "Partial Content" },
        { 300, "Multiple Choices" },
        { 301, "Moved Permanently" },
        { 302, "Found" },
        { 303, "See Other" },
        { 304, "Not Modified" },
        { 305, "Use Proxy" },
        { 307, "Temporary Redirect" },
        { 308, "Permanent Redirect" },
        { 400, "Bad Request" },
        { 401, "Unauthorized" },
        { 402, "Payment Required" },
        { 403, "Forbidden" },
        { 404, "Not Found" },
        { 405, "Method Not Allowed" },
        { 406, "Not Acceptable" },
        { 407, "Proxy Authentication Required" },
        { 408, "Request Timeout" },
        { 409, "Conflict" },
        { 410, "Gone" },
        { 411, "Length Required" },
        { 412, "Precondition Failed" },
        { 413, "Payload Too Large" },
        { 414, "URI Too Long" },
        { 415, "Unsupported Media Type" },
        { 416, "Range Not Satisfiable" },
        { 417, "Expectation Failed" },
        { 418, "I'm a teapot" },
        { 421, "Misdirected Request" },
        { 422, "Unprocessable Entity" },
        { 423, "Locked" },
        { 424, "Failed Dependency" },
        { 426, "Upgrade Required" },
        { 428, "Precondition Required" },
        { 429, "Too Many Requests" },
        { 431, "Request Header Fields Too Large" },
        { 451, "Unavailable For Legal Reasons" },
        { 500, "Internal Server Error" },
        { 501, "Not Implemented" },
        { 502, "Bad Gateway" },
        { 503, "Service Unavailable" },
        { 504, "Gateway Timeout" },
        { 505, "HTTP Version Not Supported" },
        { 506, "Variant Also Negotiates" },
        { 507, "Insufficient Storage" },
        { 508, "Loop Detected" },
        { 510, "Not Extended" },
        { 511, "Network Authentication Required" },
    };
    for (auto const& phrase : PHRASES) {
        if (phrase.status == status)
            return fmt::format("{} {}", status, phrase.text);
    }
    return fmt::format("{} <unknown status code>", status);
}

}
