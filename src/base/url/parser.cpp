// The basic URL parser of the URL Standard, state for state. It works on the
// UTF-8 bytes of the input: every decision the Standard makes looks at ASCII
// code points only, and every non-ASCII code point is percent-encoded byte by
// byte or handed to the host parser whole, so bytes and code points give the
// same URL.

#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/utf8.h"

#include <cstring>

namespace tarvo::url {

namespace {

    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    constexpr int END = -1; // the EOF code point

    bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
    bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

    bool is_windows_drive_letter(std::string_view text)
    {
        return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0]))
            && (text[1] == ':' || text[1] == '|');
    }

    bool is_normalized_windows_drive_letter(std::string_view text)
    {
        return is_windows_drive_letter(text) && text[1] == ':';
    }

    bool starts_with_windows_drive_letter(std::string_view text)
    {
        if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2)))
            return false;
        if (text.size() == 2)
            return true;
        char const third = text[2];
        return third == '/' || third == '\\' || third == '?' || third == '#';
    }

    bool equals_ignoring_case(std::string_view text, std::string_view lower)
    {
        if (text.size() != lower.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
            if (c != lower[i])
                return false;
        }
        return true;
    }

    bool is_single_dot_segment(std::string_view segment)
    {
        return segment == "." || equals_ignoring_case(segment, "%2e");
    }

    bool is_double_dot_segment(std::string_view segment)
    {
        return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.")
            || equals_ignoring_case(segment, "%2e%2e");
    }

    bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

    // Makes the input the Standard's: a scalar value string (ill-formed UTF-8
    // read as U+FFFD), without leading and trailing C0 controls and spaces, and
    // without ASCII tabs and newlines. Copies only when something must go.
    std::string_view prepare_input(std::string_view input, std::string& storage)
    {
        // Whether any byte is non-ASCII or a tab or newline, eight bytes at a
        // time: a byte of v ^ (0x01 * x) is zero where the byte was x.
        constexpr std::uint64_t ONES = 0x0101010101010101;
        constexpr std::uint64_t HIGHS = 0x8080808080808080;
        auto has_zero_byte = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
        std::uint64_t high_bits = 0;
        std::uint64_t tab_or_newline = 0;
        std::size_t i = 0;
        for (; i + 8 <= input.size(); i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, input.data() + i, 8);
            high_bits |= chunk;
            tab_or_newline |= has_zero_byte(chunk ^ (ONES * '\t')) | has_zero_byte(chunk ^ (ONES * '\n'))
                | has_zero_byte(chunk ^ (ONES * '\r'));
        }
        for (; i < input.size(); ++i) {
            char const c = input[i];
            high_bits |= static_cast<unsigned char>(c);
            tab_or_newline |= unsigned(c == '\t') | unsigned(c == '\n') | unsigned(c == '\r');
        }
        if ((high_bits & HIGHS) && !utf8::is_valid(input)) {
            storage = utf8::decode_lossy(input);
            input = storage;
        }
        while (!input.empty() && is_c0_control_or_space(input.front()))
            input.remove_prefix(1);
        while (!input.empty() && is_c0_control_or_space(input.back()))
            input.remove_suffix(1);
        if (!tab_or_newline)
            return input;
        std::string cleaned;
        cleaned.reserve(input.size());
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r')
                cleaned.push_back(c);
        }
        storage = std::move(cleaned);
        return storage;
    }

}

class Parser {
public:
    static Result<URL> parse(std::string_view input, URL const* base);

private:
    static void shorten_path(URL& url);
};

void Parser::shorten_path(URL& url)
{
    auto& path = url.m_path;
    if (url.m_scheme == "file" && path.size() == 3
        && is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
        return;
    auto const last = path.rfind('/');
    if (last != std::string::npos)
        path.resize(last);
}

Result<URL> Parser::parse(std::string_view raw_input, URL const* base)
{
    std::string storage;
    std::string_view const input = prepare_input(raw_input, storage);
    auto const n = static_cast<std::ptrdiff_t>(input.size());

    URL url;
    State state = State::SchemeStart;
    // The Standard's buffer, where it is a run of the input: it starts here
    // and ends at the pointer.
    std::ptrdiff_t buffer_start = 0;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    bool special = false;
    // The path state writes its buffer straight into the path: the segment
    // being read starts at segment_start (its "/") when segment_open.
    bool segment_open = false;
    std::size_t segment_start = 0;

    auto at = [&](std::ptrdiff_t index) -> int {
        return index >= 0 && index < n ? static_cast<unsigned char>(input[index]) : END;
    };
    auto buffer = [&](std::ptrdiff_t pointer) { return input.substr(buffer_start, pointer - buffer_start); };
    auto copy_base_authority = [&] {
        url.m_username = base->m_username;
        url.m_password = base->m_password;
        url.m_host = base->m_host;
        url.m_port = base->m_port;
    };

    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        int const c = at(pointer);
        switch (state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                buffer_start = pointer;
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --pointer;
            }
            break;

        case State::Scheme:
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                while (pointer + 1 < n
                    && (is_ascii_alphanumeric(at(pointer + 1)) || input[pointer + 1] == '+' || input[pointer + 1] == '-'
                        || input[pointer + 1] == '.'))
                    ++pointer;
                break;
            } else if (c == ':') {
                url.m_scheme.assign(buffer(pointer));
                for (char& ch : url.m_scheme) {
                    if (ch >= 'A' && ch <= 'Z')
                        ch = static_cast<char>(ch + ('a' - 'A'));
                }
                special = is_special_scheme(url.m_scheme);
                if (url.m_scheme == "file") {
                    state = State::File;
                } else if (special && base && base->m_scheme == url.m_scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(pointer + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++pointer;
                } else {
                    url.m_has_opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                state = State::NoScheme;
                pointer = -1; // start over from the first code point
            }
            break;

        case State::NoScheme:
            if (!base)
                return Error("relative URL without a base");
            if (base->m_has_opaque_path && c != '#')
                return Error("relative URL with a base that has an opaque path");
            if (base->m_has_opaque_path) {
                url.m_scheme = base->m_scheme;
                special = is_special_scheme(url.m_scheme);
                url.m_path = base->m_path;
                url.m_has_opaque_path = true;
                url.m_query = base->m_query;
                url.m_fragment.emplace();
                state = State::Fragment;
            } else if (base->m_scheme != "file") {
                state = State::Relative;
                --pointer;
            } else {
                state = State::File;
                --pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(pointer + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            } else {
                state = State::Relative;
                --pointer;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
                buffer_start = pointer + 1;
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::Relative:
            url.m_scheme = base->m_scheme;
            special = is_special_scheme(url.m_scheme);
            if (c == '/' || (special && c == '\\')) {
                state = State::RelativeSlash;
            } else {
                copy_base_authority();
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                if (c == '?') {
                    url.m_query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = State::Fragment;
                } else if (c != END) {
                    url.m_query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --pointer;
                }
            }
            break;

        case State::RelativeSlash:
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
                buffer_start = pointer + 1;
            } else {
                copy_base_authority();
                state = State::Path;
                --pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && at(pointer + 1) == '/')
                ++pointer;
            else
                --pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                buffer_start = pointer;
                --pointer;
            }
            break;

        case State::Authority:
            if (c == '@') {
                if (at_sign_seen)
                    (password_token_seen ? url.m_password : url.m_username).append("%40");
                at_sign_seen = true;
                for (char ch : buffer(pointer)) {
                    if (ch == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? url.m_password : url.m_username,
                        static_cast<unsigned char>(ch), USERINFO_SET);
                }
                buffer_start = pointer + 1;
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen && pointer == buffer_start)
                    return Error("missing host");
                pointer = buffer_start - 1;
                state = State::Host;
            } else {
                // Appending to the buffer: skip to the next code point that
                // does anything.
                while (pointer + 1 < n) {
                    char const next = input[pointer + 1];
                    if (next == '@' || next == '/' || next == '?' || next == '#' || (special && next == '\\'))
                        break;
                    ++pointer;
                }
            }
            break;

        case State::Host:
            if (c == ':' && !inside_brackets) {
                if (pointer == buffer_start)
                    return Error("missing host");
                url.m_host = TRY(parse_host(buffer(pointer), !special));
                state = State::Port;
                buffer_start = pointer + 1;
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (special && pointer == buffer_start)
                    return Error("missing host");
                url.m_host = TRY(parse_host(buffer(pointer), !special));
                state = State::PathStart;
                --pointer;
            } else if (c == '[') {
                inside_brackets = true;
            } else if (c == ']') {
                inside_brackets = false;
            } else {
                while (pointer + 1 < n) {
                    char const next = input[pointer + 1];
                    if (next == ':' || next == '/' || next == '?' || next == '#' || next == '[' || next == ']'
                        || (special && next == '\\'))
                        break;
                    ++pointer;
                }
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                break;
            } else if (c == END || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (pointer != buffer_start) {
                    std::uint32_t port = 0;
                    for (char digit : buffer(pointer)) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        if (port > 65535)
                            return Error("port number out of range");
                    }
                    if (port == default_port(url.m_scheme))
                        url.m_port.reset();
                    else
                        url.m_port = static_cast<std::uint16_t>(port);
                }
                state = State::PathStart;
                --pointer;
            } else {
                return Error("invalid port number");
            }
            break;

        case State::File:
            url.m_scheme = "file";
            special = true;
            url.m_host.emplace();
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->m_scheme == "file") {
                url.m_host = base->m_host;
                url.m_path = base->m_path;
                url.m_query = base->m_query;
                if (c == '?') {
                    url.m_query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = State::Fragment;
                } else if (c != END) {
                    url.m_query.reset();
                    if (!starts_with_windows_drive_letter(input.substr(pointer)))
                        shorten_path(url);
                    else
                        url.m_path.clear();
                    state = State::Path;
                    --pointer;
                }
            } else {
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
                buffer_start = pointer + 1;
            } else {
                if (base && base->m_scheme == "file") {
                    url.m_host = base->m_host;
                    auto const& base_path = base->m_path;
                    bool const base_starts_with_drive = base_path.size() >= 3
                        && is_normalized_windows_drive_letter(std::string_view(base_path).substr(1, 2))
                        && (base_path.size() == 3 || base_path[3] == '/');
                    if (!starts_with_windows_drive_letter(input.substr(pointer)) && base_starts_with_drive)
                        url.m_path.append(base_path, 0, 3);
                }
                state = State::Path;
                --pointer;
            }
            break;

        case State::FileHost:
            if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                auto const host_buffer = buffer(pointer);
                --pointer;
                if (is_windows_drive_letter(host_buffer)) {
                    // The buffer is kept and becomes the path's first segment.
                    segment_open = true;
                    segment_start = url.m_path.size();
                    url.m_path.push_back('/');
                    url.m_path.append(host_buffer);
                    state = State::Path;
                } else if (host_buffer.empty()) {
                    url.m_host.emplace();
                    state = State::PathStart;
                } else {
                    auto host = TRY(parse_host(host_buffer, false));
                    if (host == "localhost")
                        host.clear();
                    url.m_host = std::move(host);
                    state = State::PathStart;
                }
            }
            break;

        case State::PathStart:
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            } else if (c == '?') {
                url.m_query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.m_fragment.emplace();
                state = State::Fragment;
            } else if (c != END) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            break;

        case State::Path: {
            bool const slash = c == '/' || (special && c == '\\');
            if (c == END || slash || c == '?' || c == '#') {
                if (!segment_open) {
                    segment_start = url.m_path.size();
                    url.m_path.push_back('/');
                }
                segment_open = false;
                auto const segment = std::string_view(url.m_path).substr(segment_start + 1);
                if (is_double_dot_segment(segment)) {
                    url.m_path.resize(segment_start);
                    shorten_path(url);
                    if (!slash)
                        url.m_path.push_back('/');
                } else if (is_single_dot_segment(segment)) {
                    url.m_path.resize(segment_start);
                    if (!slash)
                        url.m_path.push_back('/');
                } else if (url.m_scheme == "file" && segment_start == 0 && is_windows_drive_letter(segment)) {
                    url.m_path[2] = ':';
                }
                if (c == '?') {
                    url.m_query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    state = State::Fragment;
                }
            } else {
                if (!segment_open) {
                    segment_open = true;
                    segment_start = url.m_path.size();
                    url.m_path.push_back('/');
                }
                // The rest of the segment at once: each of its code points
                // would only be percent-encoded and appended.
                auto end = pointer + 1;
                while (end < n) {
                    char const next = input[end];
                    if (next == '/' || next == '?' || next == '#' || (special && next == '\\'))
                        break;
                    ++end;
                }
                append_encoded(url.m_path, input.substr(pointer, end - pointer), PATH_SET);
                pointer = end - 1;
            }
            break;
        }

        case State::OpaquePath:
            if (c == '?') {
                url.m_query.emplace();
                state = State::Query;
            } else if (c == '#') {
                url.m_fragment.emplace();
                state = State::Fragment;
            } else if (c == ' ') {
                int const next = at(pointer + 1);
                url.m_path.append(next == '?' || next == '#' ? "%20" : " ");
            } else if (c != END) {
                auto end = pointer + 1;
                while (end < n && input[end] != '?' && input[end] != '#' && input[end] != ' ')
                    ++end;
                append_encoded(url.m_path, input.substr(pointer, end - pointer), C0_CONTROL_SET);
                pointer = end - 1;
            }
            break;

        case State::Query:
            if (c == '#') {
                url.m_fragment.emplace();
                state = State::Fragment;
            } else if (c != END) {
                auto const hash = input.find('#', pointer);
                auto const end = hash == std::string_view::npos ? n : static_cast<std::ptrdiff_t>(hash);
                url.m_query->reserve(url.m_query->size() + (end - pointer));
                append_encoded(
                    *url.m_query, input.substr(pointer, end - pointer), special ? SPECIAL_QUERY_SET : QUERY_SET);
                pointer = end - 1;
            }
            break;

        case State::Fragment:
            if (c != END) {
                url.m_fragment->reserve(url.m_fragment->size() + (n - pointer));
                append_encoded(*url.m_fragment, input.substr(pointer), FRAGMENT_SET);
                pointer = n - 1;
            }
            break;
        }
        if (pointer >= n)
            break;
    }

    url.update_href();
    return url;
}

Result<URL> parse(std::string_view input, URL const* base) { return Parser::parse(input, base); }

}
