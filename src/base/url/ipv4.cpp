#include "base/url/host.h"

namespace tarvo::url {

namespace {

    // The IPv4 number parser. Values are capped just above 2^32, which keeps
    // every comparison the parser makes exact without big-number arithmetic.
    std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
    {
        if (input.empty())
            return std::nullopt;
        unsigned radix = 10;
        if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
            input.remove_prefix(2);
            radix = 16;
        } else if (input.size() >= 2 && input[0] == '0') {
            input.remove_prefix(1);
            radix = 8;
        }
        if (input.empty())
            return 0;
        constexpr std::uint64_t CAP = (std::uint64_t(1) << 32) + 1;
        std::uint64_t value = 0;
        for (char c : input) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (radix == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (radix == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            if (digit >= radix)
                return std::nullopt;
            value = value * radix + digit;
            if (value > CAP)
                value = CAP;
        }
        return value;
    }

}

bool ends_in_a_number(std::string_view input)
{
    if (input.empty())
        return false;
    if (input.back() == '.')
        input.remove_suffix(1);
    auto const last_dot = input.rfind('.');
    std::string_view const last = last_dot == std::string_view::npos ? input : input.substr(last_dot + 1);
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last)
            all_digits = all_digits && c >= '0' && c <= '9';
        if (all_digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input)
{
    Error const invalid("invalid IPv4 address");
    // Strictly splitting on "." and dropping one empty last part.
    if (!input.empty() && input.back() == '.')
        input.remove_suffix(1);
    std::uint64_t numbers[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        auto const dot = input.find('.', start);
        auto const part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4)
            return invalid; // more than four parts
        auto const number = parse_ipv4_number(part);
        if (!number)
            return invalid;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return invalid;
    }
    std::uint64_t const limit = std::uint64_t(1) << (8 * (5 - count));
    if (numbers[count - 1] >= limit)
        return invalid;
    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::string& out, std::uint32_t address)
{
    for (int i = 3; i >= 0; --i) {
        unsigned const octet = (address >> (8 * i)) & 0xFF;
        if (octet >= 100)
            out.push_back(static_cast<char>('0' + octet / 100));
        if (octet >= 10)
            out.push_back(static_cast<char>('0' + octet / 10 % 10));
        out.push_back(static_cast<char>('0' + octet % 10));
        if (i != 0)
            out.push_back('.');
    }
}

}
