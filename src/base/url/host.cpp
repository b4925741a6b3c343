#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"

#include <unicode/uidna.h>

#include <array>

namespace tarvo::url {

namespace {

    constexpr std::uint8_t FORBIDDEN_HOST = 1;
    constexpr std::uint8_t FORBIDDEN_DOMAIN = 2;

    constexpr std::array<std::uint8_t, 256> make_forbidden_table()
    {
        std::array<std::uint8_t, 256> table {};
        for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
            table[c] = FORBIDDEN_HOST | FORBIDDEN_DOMAIN;
        for (int c = 0; c <= 0x1F; ++c)
            table[c] |= FORBIDDEN_DOMAIN;
        table['%'] |= FORBIDDEN_DOMAIN;
        table[0x7F] |= FORBIDDEN_DOMAIN;
        return table;
    }

    constexpr auto FORBIDDEN = make_forbidden_table();

    bool is_forbidden_host_code_point(unsigned char c) { return FORBIDDEN[c] & FORBIDDEN_HOST; }
    bool is_forbidden_domain_code_point(unsigned char c) { return FORBIDDEN[c] & FORBIDDEN_DOMAIN; }

    // One UTS #46 processor with the URL Standard's options (beStrict false):
    // CheckBidi and CheckJoiners on, nontransitional processing, no STD3 rules.
    // CheckHyphens and VerifyDnsLength are off, which ICU cannot be told, so
    // their errors are ignored below. ICU's UTS #46 objects are immutable and
    // safe to share between threads; the static is initialised once, also when
    // several threads parse at the same time. Null when ICU has no IDNA data.
    UIDNA const* uts46()
    {
        static UIDNA const* const instance = [] {
            UErrorCode status = U_ZERO_ERROR;
            UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                    | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                &status);
            return U_SUCCESS(status) ? idna : nullptr;
        }();
        return instance;
    }

    constexpr std::uint32_t IGNORED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;

    // Whether a label of the ToASCII result is Punycode for a label that itself
    // starts with "xn--", which UTS #46 refuses with CheckHyphens off since
    // Unicode 15.1 and older ICU lets through. Only a label that starts with
    // "xn--xn--" can be one, so ICU decodes just those.
    bool has_nested_ace_label(UIDNA const* idna, std::string_view ascii)
    {
        constexpr std::string_view NESTED = "xn--xn--";
        std::size_t start = 0;
        while ((start = ascii.find(NESTED, start)) != std::string_view::npos) {
            if (start == 0 || ascii[start - 1] == '.') {
                auto const label = ascii.substr(start, ascii.find('.', start) - start);
                // Each ASCII character decodes to at most one code point.
                std::string decoded(label.size() * 4, '\0');
                UErrorCode status = U_ZERO_ERROR;
                UIDNAInfo info = UIDNA_INFO_INITIALIZER;
                int32_t const length = uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()),
                    decoded.data(), static_cast<int32_t>(decoded.size()), &info, &status);
                if (U_SUCCESS(status) && length >= 4 && decoded.starts_with("xn--"))
                    return true;
            }
            start += NESTED.size();
        }
        return false;
    }

    Result<std::string> unicode_to_ascii(std::string_view domain)
    {
        Error const invalid("invalid domain name");
        UIDNA const* const idna = uts46();
        if (!idna)
            return Error("international domain names unavailable");
        // ICU counts in int32_t; no real domain comes near.
        if (domain.size() > (std::size_t(1) << 24))
            return invalid;
        std::string out(domain.size() * 2 + 16, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            int32_t const length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                out.data(), static_cast<int32_t>(out.size()), &info, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                out.assign(static_cast<std::size_t>(length), '\0');
                continue;
            }
            if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS))
                return invalid;
            out.resize(static_cast<std::size_t>(length));
            if (has_nested_ace_label(idna, out))
                return invalid;
            return out;
        }
        return invalid;
    }

}

Result<std::string> domain_to_ascii(std::string_view domain)
{
    bool ascii = true;
    for (char c : domain)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string result;
    if (ascii) {
        // The Standard lower-cases an ASCII domain whatever Unicode ToASCII
        // would say of it ("xn--" labels included), for web compatibility;
        // only a domain with non-ASCII code points goes through UTS #46.
        result.assign(domain);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
    } else {
        result = TRY(unicode_to_ascii(domain));
    }
    if (result.empty())
        return Error("invalid domain name");
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return Error("invalid domain character");
    }
    return result;
}

Result<std::string> parse_opaque_host(std::string_view input)
{
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return Error("invalid host character");
    }
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, C0_CONTROL_SET);
    return out;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2)
            return Error("invalid IPv6 address");
        auto const address = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
        std::string out;
        out.reserve(41);
        out.push_back('[');
        serialize_ipv6(out, address);
        out.push_back(']');
        return out;
    }
    if (is_opaque)
        return parse_opaque_host(input);

    // The domain is the percent-decoding of the input read as UTF-8; ICU
    // turns ill-formed UTF-8 into U+FFFD, which UTS #46 disallows, so the
    // failure is the Standard's.
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        domain = decoded;
    }
    auto ascii_domain = TRY(domain_to_ascii(domain));
    if (ends_in_a_number(ascii_domain)) {
        auto const address = TRY(parse_ipv4(ascii_domain));
        std::string out;
        out.reserve(15);
        serialize_ipv4(out, address);
        return out;
    }
    return ascii_domain;
}

}
