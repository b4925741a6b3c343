#pragma once

#include <string_view>

namespace tarvo::agent::safety {

// Whether a host, as the URL parser writes it (IPv6 in brackets), names this
// computer or the local network: localhost, .local and .internal names,
// loopback, private, link-local and shared (carrier-grade NAT) addresses.
bool is_local_host(std::string_view host);

}
