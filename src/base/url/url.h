#pragma once

// URLs as the WHATWG URL Standard parses them, which is how WebKit and every
// current browser read them: origin checks, the link policy and address
// normalisation must agree with the engine that loads the pages.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::url {

// A URL's origin: a tuple (scheme, host, port) or an opaque origin.
struct Origin {
    bool opaque { true };
    std::string scheme;
    std::string host; // serialised
    std::optional<std::uint16_t> port;

    // The ASCII serialisation: "null" for an opaque origin, else scheme "://"
    // host, and ":" port when a port is set.
    std::string serialize() const;

    // Opaque origins are equal to nothing, themselves included.
    bool same_origin(Origin const& other) const;
};

class URL {
public:
    // The serialisation of the whole URL.
    std::string const& href() const { return m_href; }

    // Lower-case scheme, without the ":".
    std::string const& scheme() const { return m_scheme; }
    std::string const& username() const { return m_username; }
    std::string const& password() const { return m_password; }
    // The serialised host: dotted decimal for IPv4, the compressed form in
    // brackets for IPv6; nothing when the URL has no host.
    std::optional<std::string> const& host() const { return m_host; }
    // The port as written, nothing when none was written or it was the
    // scheme's default.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The port, or else the scheme's default port.
    std::optional<std::uint16_t> effective_port() const;
    // The serialised path ("/a/b", or the opaque path of "mailto:x").
    std::string path() const;
    bool has_opaque_path() const { return m_has_opaque_path; }
    std::optional<std::string> const& query() const { return m_query; }
    std::optional<std::string> const& fragment() const { return m_fragment; }

    bool is_special() const;
    Origin origin() const;

    // The query read as application/x-www-form-urlencoded name-value pairs.
    std::vector<std::pair<std::string, std::string>> query_pairs() const;

    // The local path of a file URL.
    Result<std::filesystem::path> to_file_path() const;

    bool operator==(URL const& other) const { return m_href == other.m_href; }

private:
    friend class Parser;

    void update_href();

    std::string m_href;
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;
    std::optional<std::uint16_t> m_port;
    // The path as the URL path serializer writes it: "/" before each segment
    // of a list path (so "" is the empty list and "/" one empty segment), or
    // the opaque path itself. Keeping it serialised spares an allocation per
    // segment.
    std::string m_path;
    bool m_has_opaque_path { false };
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The basic URL parser, with or without a base. A failure names what is
// wrong, for example "relative URL without a base" or "invalid port number".
Result<URL> parse(std::string_view input, URL const* base = nullptr);

// The default port of a special scheme (80 for http, 443 for https, ...).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether the scheme is one of the special schemes: ftp, file, http, https,
// ws, wss.
bool is_special_scheme(std::string_view scheme);

// Percent-decoding: every "%" followed by two hex digits becomes that byte;
// anything else is kept. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view input);

// UTF-8 percent-encoding with the component percent-encode set, which gives
// what JavaScript's encodeURIComponent gives: fit for a path segment, a
// query value or a fragment.
std::string percent_encode_component(std::string_view input);

// The application/x-www-form-urlencoded parser: name-value pairs split on
// "&" and "=", "+" read as a space, percent-decoded, and invalid UTF-8
// replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// The application/x-www-form-urlencoded serializer, the inverse of the above.
std::string serialize_form_urlencoded(std::vector<std::pair<std::string, std::string>> const& pairs);

}
