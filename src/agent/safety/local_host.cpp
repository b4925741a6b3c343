#include "agent/safety/local_host.h"

#include "agent/safety/ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>

namespace tarvo::agent::safety {

namespace {

    bool is_local_ipv4(std::array<std::uint8_t, 4> const& address)
    {
        auto const [a, b, c, d] = address;
        return a == 10 || a == 127 || (a == 0 && b == 0 && c == 0 && d == 0) || (a == 169 && b == 254)
            || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 100 && b >= 64 && b <= 127);
    }

    bool is_local_ipv6(std::array<std::uint8_t, 16> const& address)
    {
        bool const zero_but_last = std::all_of(address.begin(), address.end() - 1, [](auto byte) { return byte == 0; });
        if (zero_but_last && address[15] <= 1)
            return true; // the unspecified address and loopback
        unsigned const first_group = address[0] << 8 | address[1];
        return (first_group & 0xfe00) == 0xfc00 || (first_group & 0xffc0) == 0xfe80;
    }

}

bool is_local_host(std::string_view host)
{
    while (host.starts_with('['))
        host.remove_prefix(1);
    while (host.ends_with(']'))
        host.remove_suffix(1);
    std::string const name = to_ascii_lowercase(host);

    if (name == "localhost" || name.ends_with(".localhost") || name.ends_with(".local") || name.ends_with(".internal"))
        return true;

    // A NUL would end the text early for inet_pton; no address holds one.
    if (name.find('\0') != std::string::npos)
        return false;
    // inet_pton takes only the plain forms: dotted decimal without leading
    // zeros, and IPv6 text without a zone.
    std::array<std::uint8_t, 4> ipv4;
    if (inet_pton(AF_INET, name.c_str(), ipv4.data()) == 1)
        return is_local_ipv4(ipv4);
    std::array<std::uint8_t, 16> ipv6;
    if (inet_pton(AF_INET6, name.c_str(), ipv6.data()) == 1)
        return is_local_ipv6(ipv6);
    return false;
}

}
