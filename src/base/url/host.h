#pragma once

// The host parser of the URL Standard: domains (through UTS #46), IPv4 and
// IPv6 addresses, opaque hosts. Hosts are kept serialised, which is all the
// URL record needs.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::url {

using IPv6Address = std::array<std::uint16_t, 8>;

// The host parser: the serialised host, or a failure naming what is wrong.
// `is_opaque` is true for URLs that are not special.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// The domain parser (domain to ASCII) with beStrict false, including the
// checks for an empty result and forbidden domain code points.
Result<std::string> domain_to_ascii(std::string_view domain);

// The ends in a number checker and the IPv4 parser. `parse_ipv4` is only to
// be called on an input that ends in a number.
bool ends_in_a_number(std::string_view input);
Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<IPv6Address> parse_ipv6(std::string_view input);
Result<std::string> parse_opaque_host(std::string_view input);

void serialize_ipv4(std::string& out, std::uint32_t address);
void serialize_ipv6(std::string& out, IPv6Address const& address);

}
