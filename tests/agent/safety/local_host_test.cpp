#include "agent/safety/local_host.h"

#include <gtest/gtest.h>

namespace tarvo::agent::safety {
namespace {

    struct Case {
        char const* host;
        bool local;
    };

    Case const CASES[] = {
        // Names
        { "localhost", true },
        { "LocalHost", true },
        { "app.localhost", true },
        { "printer.local", true },
        { "db.corp.internal", true },
        { "example.com", false },
        { "localhost.example.com", false },
        { "notlocal", false },
        { "", false },
        // IPv4 ranges at their edges
        { "10.0.0.0", true },
        { "10.255.255.255", true },
        { "9.255.255.255", false },
        { "11.0.0.0", false },
        { "127.0.0.1", true },
        { "127.255.255.255", true },
        { "0.0.0.0", true },
        { "0.0.0.1", false },
        { "169.254.0.0", true },
        { "169.254.255.255", true },
        { "169.253.255.255", false },
        { "169.255.0.0", false },
        { "172.16.0.0", true },
        { "172.31.255.255", true },
        { "172.15.255.255", false },
        { "172.32.0.1", false },
        { "192.168.0.0", true },
        { "192.168.255.255", true },
        { "192.167.255.255", false },
        { "192.169.0.0", false },
        { "100.64.0.1", true },
        { "100.127.255.255", true },
        { "100.63.255.255", false },
        { "100.128.0.1", false },
        { "8.8.8.8", false },
        { "010.0.0.1", false }, // not plain dotted decimal
        // IPv6 forms
        { "[::1]", true },
        { "::1", true },
        { "[::]", true },
        { "[0:0:0:0:0:0:0:1]", true },
        { "[::2]", false },
        { "[fc00::1]", true },
        { "[fdff:ffff::1]", true },
        { "[fe00::1]", false },
        { "[fe80::1]", true },
        { "[FEBF::1]", true },
        { "[fec0::1]", false },
        { "[::ffff:127.0.0.1]", false }, // IPv4-mapped
        { "[::ffff:192.168.1.1]", false },
        { "[2001:db8::1]", false },
        { "[[::1]]", true },
        { "[fe80::1%eth0]", false },
    };

    TEST(IsLocalHost, TableOfHosts)
    {
        for (auto const& test : CASES) {
            SCOPED_TRACE(test.host);
            EXPECT_EQ(is_local_host(test.host), test.local);
        }
    }

    TEST(IsLocalHost, EmbeddedNulIsNoAddress)
    {
        using namespace std::string_view_literals;
        EXPECT_FALSE(is_local_host("127.0.0.1\0.example.com"sv));
    }

}
}
