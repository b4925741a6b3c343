#include "base/url/url.h"

#include <gtest/gtest.h>

namespace tarvo::url {
namespace {

    // One parse: the input, the base (or none), and either the expected href or
    // the expected failure message.
    struct Case {
        char const* input;
        char const* base = nullptr;
        char const* href = nullptr;
        char const* error = nullptr;
    };

    std::ostream& operator<<(std::ostream& out, Case const& c)
    {
        return out << '"' << c.input << "\" against " << (c.base ? c.base : "no base");
    }

    Case const CASES[] = {
        // Leading and trailing C0 controls and spaces, tabs and newlines anywhere.
        { .input = "  http://example.com/  ", .href = "http://example.com/" },
        { .input = "\x01\x1f http://example.com/a\x1f ", .href = "http://example.com/a" },
        { .input = "ht\ttp://exa\nmple.com/pa\rth", .href = "http://example.com/path" },
        { .input = "http://example\t.\norg", .base = "http://example.org/foo/bar", .href = "http://example.org/" },
        { .input = "http://f:\n/c", .href = "http://f/c" },
        { .input = "", .base = "http://example.org/foo/bar", .href = "http://example.org/foo/bar" },
        { .input = " \t", .base = "http://example.org/foo/bar", .href = "http://example.org/foo/bar" },

        // Schemes.
        { .input = "HTTP://EXAMPLE.com:80/a/./b/../c", .href = "http://example.com/a/c" },
        { .input = "hTtPs://example.com", .href = "https://example.com/" },
        { .input = "a+b-c.d://host/x", .href = "a+b-c.d://host/x" },
        { .input = "1http://example.com/", .error = "relative URL without a base" },
        { .input = "example.com", .error = "relative URL without a base" },
        { .input = "//example.com/", .error = "relative URL without a base" },
        { .input = "", .error = "relative URL without a base" },
        { .input = "x", .base = "mailto:a@b", .error = "relative URL with a base that has an opaque path" },
        { .input = "#frag", .base = "mailto:a@b?q", .href = "mailto:a@b?q#frag" },
        { .input = "tarvoai://device/link?code=1", .href = "tarvoai://device/link?code=1" },
        { .input = "tarvoai:open", .href = "tarvoai:open" },

        // Special URLs: slashes, backslashes, relative forms.
        { .input = "http:example.com/", .href = "http://example.com/" },
        { .input = "http:/example.com/", .href = "http://example.com/" },
        { .input = "http:\\\\example.com\\a\\b", .href = "http://example.com/a/b" },
        { .input = "https://////example.com///", .href = "https://example.com///" },
        { .input = "http:foo.com", .base = "http://example.org/foo/bar", .href = "http://example.org/foo/foo.com" },
        { .input = "https:example.org", .base = "https://example.com/", .href = "https://example.com/example.org" },
        { .input = "http:example.org", .base = "https://example.com/", .href = "http://example.org/" },
        { .input = "\\x", .base = "http://example.org/foo/bar", .href = "http://example.org/x" },
        { .input = "\\\\x\\hello", .base = "http://example.org/foo/bar", .href = "http://x/hello" },
        { .input = "//other.example/x", .base = "https://example.org/foo", .href = "https://other.example/x" },
        { .input = "/a/b", .base = "https://u:p@example.org:81/foo?q#f", .href = "https://u:p@example.org:81/a/b" },
        { .input = "?x=1", .base = "https://example.org/foo/bar?q#f", .href = "https://example.org/foo/bar?x=1" },
        { .input = "#top", .base = "https://example.org/foo/bar?q#f", .href = "https://example.org/foo/bar?q#top" },
        { .input = "baz", .base = "https://example.org/foo/bar?q", .href = "https://example.org/foo/baz" },
        { .input = "../../../up", .base = "https://example.org/a/b/c", .href = "https://example.org/up" },
        { .input = "\\example\\..\\demo/.\\", .base = "https://example.com/", .href = "https://example.com/demo/" },
        { .input = "example", .base = "https://example.com/demo", .href = "https://example.com/example" },
        { .input = "hello:world", .base = "https://example.com/", .href = "hello:world" },
        { .input = ":foo.com/", .base = "http://example.org/foo/bar", .href = "http://example.org/foo/:foo.com/" },
        { .input = "http://", .error = "missing host" },
        { .input = "https://#fragment", .error = "missing host" },
        { .input = "https://:443", .error = "missing host" },
        { .input = "https://user:pass@", .error = "missing host" },
        { .input = "http://a/b", .base = "foo://host/x", .href = "http://a/b" },
        { .input = "x", .base = "foo://host/dir/y", .href = "foo://host/dir/x" },

        // Credentials.
        { .input = "http://a:b@c:443@d/", .href = "http://a:b%40c%3A443@d/" },
        { .input = "http://user:pass@foo:21/bar;par?b#c", .href = "http://user:pass@foo:21/bar;par?b#c" },
        { .input = "https://test:@test", .href = "https://test@test/" },
        { .input = "https://:@test", .href = "https://test/" },
        { .input = "http://&a:foo(b]c@d:2/", .href = "http://&a:foo(b%5Dc@d:2/" },
        { .input = "http://::@c@d:2", .href = "http://:%3A%40c@d:2/" },
        { .input = "http://us er:pa ss@example.com/", .href = "http://us%20er:pa%20ss@example.com/" },
        { .input = "http://\xC3\xA9:\xC3\xA9@example.com/", .href = "http://%C3%A9:%C3%A9@example.com/" },
        { .input = "non-special://test:@test/x", .href = "non-special://test@test/x" },
        { .input = "file://user@host/x", .error = "invalid domain character" },

        // Domains: percent-decoding, IDNA, forbidden code points.
        { .input = "http://ex%41mple.com/", .href = "http://example.com/" },
        { .input = "http://EXAMPLE.COM./", .href = "http://example.com./" },
        { .input = "https://faß.example/", .href = "https://xn--fa-hia.example/" },
        { .input = "https://B\xC3\xBC"
                   "cher.example/",
            .href = "https://xn--bcher-kva.example/" },
        { .input = "http://\xE2\x98\x95.example/", .href = "http://xn--53h.example/" },
        { .input = "http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", .href = "http://ex.com/" }, // full-width letters
        { .input = "http://a\xE3\x80\x82"
                   "b/",
            .href = "http://a.b/" }, // ideographic full stop
        { .input = "http://xn--bcher-kva.example/", .href = "http://xn--bcher-kva.example/" },
        { .input = "http://XN--BCHER-KVA.example/", .href = "http://xn--bcher-kva.example/" },
        // An ASCII domain is only lower-cased, whatever UTS #46 would say of its
        // "xn--" labels (invalid Punycode, Punycode of mapped code points); a
        // domain with non-ASCII code points goes through UTS #46 whole.
        { .input = "https://xn--/", .href = "https://xn--/" },
        { .input = "https://XN--A.example/", .href = "https://xn--a.example/" },
        { .input = "https://%78n--/", .href = "https://xn--/" },
        { .input = "https://xn--8i7caa.example/",
            .href = "https://xn--8i7caa.example/" }, // Punycode of full-width "www"
        { .input = "https://xn--xn---epa/", .href = "https://xn--xn---epa/" }, // Punycode of "xn--" and an e with acute
        { .input = "https://XN--LS8H.example/", .href = "https://xn--ls8h.example/" },
        { .input = "https://xn--a.\xC3\x9F/", .error = "invalid domain name" },
        { .input = "https://xn--.\xC3\x9F/", .error = "invalid domain name" },
        { .input = "https://xn--xn---epa.\xC3\x9F/",
            .error = "invalid domain name" }, // decodes to a label starting "xn--"
        { .input = "https://\xC3\x9F.xn--ls8h/", .href = "https://xn--zca.xn--ls8h/" },
        { .input = "https://\xC3\x9F.xn--xn--zca-xxx/",
            .href = "https://xn--zca.xn--xn--zca-xxx/" }, // decodes to "xn-", a Lao letter, "-zca"
        // ... and still fails on forbidden domain code points and on a last label
        // that looks like an IPv4 number without being an IPv4 address.
        { .input = "https://xn--a^b/", .error = "invalid domain character" },
        { .input = "https://xn--%3C/", .error = "invalid domain character" },
        { .input = "https://xn--%25/", .error = "invalid domain character" },
        { .input = "https://xn--\x7F/", .error = "invalid domain character" },
        { .input = "https://xn--.42/", .error = "invalid IPv4 address" },
        { .input = "https://xn--a.0x10./", .error = "invalid IPv4 address" },
        { .input = "https://xn--.09/", .error = "invalid IPv4 address" },
        { .input = "https://xn--.0x1g/", .href = "https://xn--.0x1g/" }, // does not end in a number
        { .input = "http://-leading-.example/", .href = "http://-leading-.example/" },
        { .input = "http://ab--cd.example/", .href = "http://ab--cd.example/" },
        { .input = "http://a..b/", .href = "http://a..b/" },
        { .input = "http://under_score.example/", .href = "http://under_score.example/" },
        { .input = "http://\xC2\xAD/", .error = "invalid domain name" }, // maps to nothing
        { .input = "http://%C2%AD/", .error = "invalid domain name" },
        { .input = "http://%ff/", .error = "invalid domain name" },
        { .input = "http://\xEF\xBF\xBD/", .error = "invalid domain name" },
        { .input = "http://a\xFF"
                   "b/",
            .error = "invalid domain name" }, // ill-formed UTF-8 is U+FFFD
        { .input = "https://exa%23mple.org", .error = "invalid domain character" },
        { .input = "http://ex ample.org/", .error = "invalid domain character" },
        { .input = "http://a<b/", .error = "invalid domain character" },
        { .input = "http://a^b/", .error = "invalid domain character" },
        { .input = "http://a|b/", .error = "invalid domain character" },
        { .input = "http://a%b/", .error = "invalid domain character" },
        { .input = "http://a%00b/", .error = "invalid domain character" },
        { .input = "http://a%7Fb/", .error = "invalid domain character" },
        { .input = "http://a%2Fb/", .error = "invalid domain character" },
        { .input = "http://a\xD7\x90/",
            .error = "invalid domain name" }, // CheckBidi: Hebrew in a label that starts left-to-right
        { .input = "http://a\xE2\x80\x8D"
                   "b/",
            .error = "invalid domain name" }, // CheckJoiners: ZWJ out of context

        // IPv4 in all its number forms.
        { .input = "http://192.168.0.1/", .href = "http://192.168.0.1/" },
        { .input = "http://0x7f.1/", .href = "http://127.0.0.1/" },
        { .input = "http://0x7F000001/", .href = "http://127.0.0.1/" },
        { .input = "http://2130706433/", .href = "http://127.0.0.1/" },
        { .input = "http://017700000001/", .href = "http://127.0.0.1/" },
        { .input = "http://0177.0.0.01/", .href = "http://127.0.0.1/" },
        { .input = "http://127.1/", .href = "http://127.0.0.1/" },
        { .input = "http://127.0.1/", .href = "http://127.0.0.1/" },
        { .input = "http://1.2.3.4./", .href = "http://1.2.3.4/" },
        { .input = "http://0x/", .href = "http://0.0.0.0/" },
        { .input = "http://0/", .href = "http://0.0.0.0/" },
        { .input = "http://0xffffffff/", .href = "http://255.255.255.255/" },
        { .input = "http://%30/", .href = "http://0.0.0.0/" },
        { .input = "http://"
                   "\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95"
                   "\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91/",
            .href = "http://192.168.0.1/" }, // full-width "0Xc0.0250.01"
        { .input = "http://1.2.3.4.5/", .error = "invalid IPv4 address" },
        { .input = "http://1.2.3.4.5./", .error = "invalid IPv4 address" },
        { .input = "http://256.0.0.1/", .error = "invalid IPv4 address" },
        { .input = "http://1.2.3.256/", .error = "invalid IPv4 address" },
        { .input = "http://1.2.65536/", .error = "invalid IPv4 address" },
        { .input = "http://1.2.65535/", .href = "http://1.2.255.255/" },
        { .input = "http://4294967295/", .href = "http://255.255.255.255/" },
        { .input = "http://4294967296/", .error = "invalid IPv4 address" },
        { .input = "http://0x100000000/", .error = "invalid IPv4 address" },
        { .input = "http://99999999999999999999999999/", .error = "invalid IPv4 address" },
        { .input = "http://09/", .error = "invalid IPv4 address" },
        { .input = "http://1..2/", .error = "invalid IPv4 address" },
        { .input = "http://test.42/", .error = "invalid IPv4 address" },
        { .input = "http://0xg.1/", .error = "invalid IPv4 address" },
        { .input = "http://foo.0x/", .error = "invalid IPv4 address" },
        { .input = "http://example.255/", .error = "invalid IPv4 address" },
        { .input = "http://1.2.3.09x/", .href = "http://1.2.3.09x/" }, // does not end in a number
        { .input = "http://0x.0x.0/", .href = "http://0.0.0.0/" },
        { .input = "foo://0x7f.1/", .href = "foo://0x7f.1/" }, // opaque hosts are not IPv4

        // IPv6: compression, embedded IPv4, serialisation.
        { .input = "http://[::1]/", .href = "http://[::1]/" },
        { .input = "http://[::1.2.3.4]/", .href = "http://[::102:304]/" },
        { .input = "http://[::ffff:192.168.0.1]/", .href = "http://[::ffff:c0a8:1]/" },
        { .input = "http://[0:0:0:0:0:0:0:1]:8080/", .href = "http://[::1]:8080/" },
        { .input = "http://[2001:DB8:0:0:1:0:0:1]/", .href = "http://[2001:db8::1:0:0:1]/" },
        { .input = "http://[1:0:0:2:0:0:0:3]/", .href = "http://[1:0:0:2::3]/" },
        { .input = "http://[0:f:0:0:f:f:0:0]/", .href = "http://[0:f::f:f:0:0]/" },
        { .input = "http://[1:2:3:4:5:6:7:8]/", .href = "http://[1:2:3:4:5:6:7:8]/" },
        { .input = "http://[1:0:3:4:5:6:7:8]/", .href = "http://[1:0:3:4:5:6:7:8]/" },
        { .input = "http://[::]/", .href = "http://[::]/" },
        { .input = "http://[1::]/", .href = "http://[1::]/" },
        { .input = "http://[0000:0000:0000:0000:0000:0000:0000:0001]/", .href = "http://[::1]/" },
        { .input = "foo://[0:0::1]/", .href = "foo://[::1]/" },
        { .input = "http://[::1/", .error = "invalid IPv6 address" },
        { .input = "http://[:1]/", .error = "invalid IPv6 address" },
        { .input = "http://[1:2:3:4:5:6:7:8:9]/", .error = "invalid IPv6 address" },
        { .input = "http://[1::1::1]/", .error = "invalid IPv6 address" },
        { .input = "http://[1:2:3!:4]/", .error = "invalid IPv6 address" },
        { .input = "http://[1:2:3:]/", .error = "invalid IPv6 address" },
        { .input = "http://[1:2:3]/", .error = "invalid IPv6 address" },
        { .input = "http://[12345::]/", .error = "invalid IPv6 address" },
        { .input = "http://[1:1:1:1:1:1:1:127.0.0.1]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::.0.0.1]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::127.0.xyz.1]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::127.00.0.1]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::127.0.0.1.2]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::127.0.0.4000]/", .error = "invalid IPv6 address" },
        { .input = "http://[ffff::127.0.0]/", .error = "invalid IPv6 address" },
        { .input = "http://[::1%25eth0]/", .error = "invalid IPv6 address" },
        { .input = "http://[www.example.com]/", .error = "invalid IPv6 address" },
        { .input = "http://[]/", .error = "invalid IPv6 address" },
        { .input = "http://[0:0::1%5D/", .error = "invalid IPv6 address" },
        { .input = "http://a[::1]/", .error = "invalid domain character" },

        // Opaque hosts of URLs that are not special.
        { .input = "foo://EXAMPLE.COM/", .href = "foo://EXAMPLE.COM/" },
        { .input = "foo://faß.example/", .href = "foo://fa%C3%9F.example/" },
        { .input = "foo://example%2Ecom/", .href = "foo://example%2Ecom/" },
        { .input = "foo://%/", .href = "foo://%/" },
        { .input = "foo://exa[mple.org/", .error = "invalid host character" },
        { .input = "foo://a b/", .error = "invalid host character" },
        { .input = "foo://a^b/", .error = "invalid host character" },
        { .input = "foo://a\x7f"
                   "b/",
            .href = "foo://a%7Fb/" },
        { .input = "foo://", .href = "foo://" },
        { .input = "foo:///x", .href = "foo:///x" },
        { .input = "git://github.com/whatwg/url.git", .href = "git://github.com/whatwg/url.git" },

        // Ports.
        { .input = "http://example.com:80/", .href = "http://example.com/" },
        { .input = "https://example.com:443/", .href = "https://example.com/" },
        { .input = "ws://example.com:80/", .href = "ws://example.com/" },
        { .input = "wss://example.com:443/", .href = "wss://example.com/" },
        { .input = "ftp://example.com:21/", .href = "ftp://example.com/" },
        { .input = "https://example.com:80/", .href = "https://example.com:80/" },
        { .input = "http://f:0/c", .href = "http://f:0/c" },
        { .input = "http://f:00000000000000000000080/c", .href = "http://f/c" },
        { .input = "http://f:65535/", .href = "http://f:65535/" },
        { .input = "http://f:/c", .href = "http://f/c" },
        { .input = "foo://host:80/", .href = "foo://host:80/" },
        { .input = "http://f:65536/", .error = "port number out of range" },
        { .input = "https://example.org:70000", .error = "port number out of range" },
        { .input = "non-special://f:999999/c", .error = "port number out of range" },
        { .input = "http://f:b/c", .error = "invalid port number" },
        { .input = "http://f: /c", .error = "invalid port number" },
        { .input = "http://f:-1/", .error = "invalid port number" },
        { .input = "https://example.com:demo", .error = "invalid port number" },
        { .input = "http://f:80:80/", .error = "invalid port number" },
        { .input = "http://[::1]:x/", .error = "invalid port number" },

        // Paths: dot segments, their percent-encoded forms, percent-encoding.
        { .input = "https://example.com/././foo", .href = "https://example.com/foo" },
        { .input = "http://example.com/a/b/..", .href = "http://example.com/a/" },
        { .input = "http://example.com/a/b/.", .href = "http://example.com/a/b/" },
        { .input = "http://example.com/..", .href = "http://example.com/" },
        { .input = "http://example.com/../../x", .href = "http://example.com/x" },
        { .input = "http://example.com/a/%2e%2E/b", .href = "http://example.com/b" },
        { .input = "http://example.com/a/.%2e/b", .href = "http://example.com/b" },
        { .input = "http://example.com/a/%2E./b", .href = "http://example.com/b" },
        { .input = "http://example.com/a/%2e/b", .href = "http://example.com/a/b" },
        { .input = "http://example.com/a/...", .href = "http://example.com/a/..." },
        { .input = "http://example.com/a/%2e%2e%2e", .href = "http://example.com/a/%2e%2e%2e" },
        { .input = "http://example.com/a\\..\\b", .href = "http://example.com/b" },
        { .input = "non-special://h/%2e%2E/x", .href = "non-special://h/x" },
        { .input = "non-special://h/a/.%2E/b/%2E/c", .href = "non-special://h/b/c" },
        { .input = "non-special://h/a\\..\\b", .href = "non-special://h/a\\..\\b" },
        { .input = "non-special:/.//p", .href = "non-special:/.//p" },
        { .input = "non-special:/..//p", .href = "non-special:/.//p" },
        { .input = "web+demo:/path/..//not-a-host/", .href = "web+demo:/.//not-a-host/" },
        { .input = "http://example.com//a//b", .href = "http://example.com//a//b" },
        { .input = "http://example.com/foo bar", .href = "http://example.com/foo%20bar" },
        { .input = "http://example.com/\"<>`{}^|", .href = "http://example.com/%22%3C%3E%60%7B%7D%5E|" },
        { .input = "http://example.com/!$&'()*+,;=:@-._~", .href = "http://example.com/!$&'()*+,;=:@-._~" },
        { .input = "http://example.com/%?%#%", .href = "http://example.com/%?%#%" },
        { .input = "http://example.com/%25%zz", .href = "http://example.com/%25%zz" },
        { .input = "http://example.com/caf\xC3\xA9", .href = "http://example.com/caf%C3%A9" },
        { .input = "http://example.com/\x7f\x01x", .href = "http://example.com/%7F%01x" },
        { .input = "http://example.com/[]", .href = "http://example.com/[]" },

        // file URLs and Windows drive letters.
        { .input = "file:///C:/x/../..", .href = "file:///C:/" },
        { .input = "file:///C:/a/%2e%2e/%2E%2e/..", .href = "file:///C:/" },
        { .input = "file:///C:/.%2e/x", .href = "file:///C:/x" },
        { .input = "file:///C%3A/x/..", .href = "file:///C%3A/" }, // an encoded ":" makes no drive letter
        { .input = "file:/C|/x", .href = "file:///C:/x" },
        { .input = "file://c:", .href = "file:///c:" },
        { .input = "file:///c|?q", .href = "file:///c:?q" },
        { .input = "file:///x/C|/y", .href = "file:///x/C|/y" }, // only a first segment is a drive letter
        { .input = "file://C%7C/x", .error = "invalid domain character" },
        { .input = "file:///C|/demo", .href = "file:///C:/demo" },
        { .input = "file:C|/x", .href = "file:///C:/x" },
        { .input = "file://C|/x", .href = "file:///C:/x" },
        { .input = "file:///c:/../d", .href = "file:///c:/d" },
        { .input = "..", .base = "file:///C:/demo", .href = "file:///C:/" },
        { .input = "/c:/path/to/file", .base = "file:///c:/", .href = "file:///c:/path/to/file" },
        { .input = "/x", .base = "file:///C:/a/b", .href = "file:///C:/x" },
        { .input = "/D:/x", .base = "file:///C:/a/b", .href = "file:///D:/x" },
        { .input = "D|/x", .base = "file:///C:/a/b", .href = "file:///D:/x" },
        { .input = "D:/x", .base = "file:///C:/a/b", .href = "d:/x" }, // "D:" is a scheme
        { .input = "x", .base = "file:///C:/a/b", .href = "file:///C:/a/x" },
        { .input = "file:///a/b:/c", .href = "file:///a/b:/c" },
        { .input = "file:///a:b/c", .href = "file:///a:b/c" },
        { .input = "file:///home/me/a%20b.txt", .href = "file:///home/me/a%20b.txt" },
        { .input = "file:/home/me", .href = "file:///home/me" },
        { .input = "file:home/me", .href = "file:///home/me" },
        { .input = "file:", .href = "file:///" },
        { .input = "file://localhost/etc/hosts", .href = "file:///etc/hosts" },
        { .input = "file://loc%61lhost/", .href = "file:///" },
        { .input = "file://LOCALHOST/x", .href = "file:///x" },
        { .input = "file://server/share/x", .href = "file://server/share/x" },
        { .input = "file://1.2.3.4.5/", .error = "invalid IPv4 address" },
        { .input = "file:\\\\server\\share", .href = "file://server/share" },
        { .input = "file:///x?q#f", .href = "file:///x?q#f" },
        { .input = "?q", .base = "file:///a/b?old", .href = "file:///a/b?q" },
        { .input = "#f", .base = "file:///a/b?old", .href = "file:///a/b?old#f" },
        { .input = "", .base = "file:///a/b?old#frag", .href = "file:///a/b?old" },
        { .input = "//host/x", .base = "file:///a/b", .href = "file://host/x" },
        { .input = "file:..", .base = "http://example.org/", .href = "file:///" },

        // Opaque paths.
        { .input = "mailto:someone@example.com", .href = "mailto:someone@example.com" },
        { .input = "MAILTO:Someone@Example.com?subject=Hi there",
            .href = "mailto:Someone@Example.com?subject=Hi%20there" },
        { .input = "tel:+1-555-0100", .href = "tel:+1-555-0100" },
        { .input = "javascript:alert(1)", .href = "javascript:alert(1)" },
        { .input = "javascript:alert(\"a b\")", .href = "javascript:alert(\"a b\")" },
        { .input = "about:blank", .href = "about:blank" },
        { .input = "data:text/plain,a b\x01\xC3\xA9", .href = "data:text/plain,a b%01%C3%A9" },
        { .input = "data:text/html,<p>x</p>#f g", .href = "data:text/html,<p>x</p>#f%20g" },
        { .input = "sc:a b ?q", .href = "sc:a b%20?q" },
        { .input = "sc:a b #f", .href = "sc:a b%20#f" },
        { .input = "sc:a b ", .href = "sc:a b" }, // the trailing space goes with the trimming
        { .input = "lolscheme:x x#x x", .href = "lolscheme:x x#x%20x" },
        { .input = "sc:\\../", .href = "sc:\\../" },
        { .input = "blob:https://example.com/uuid", .href = "blob:https://example.com/uuid" },

        // Queries and fragments with their percent-encode sets.
        { .input = "http://example.com/?a b\"#<>'", .href = "http://example.com/?a%20b%22#%3C%3E'" },
        { .input = "http://example.com/?\"<>'`{}", .href = "http://example.com/?%22%3C%3E%27`{}" },
        { .input = "foo://example.com/?\"<>'", .href = "foo://example.com/?%22%3C%3E'" },
        { .input = "http://example.com/?caf\xC3\xA9", .href = "http://example.com/?caf%C3%A9" },
        { .input = "http://example.com/?%zz%20", .href = "http://example.com/?%zz%20" },
        { .input = "http://example.com/#a b\"<>`'#{}", .href = "http://example.com/#a%20b%22%3C%3E%60'#{}" },
        { .input = "http://example.com/#caf\xC3\xA9\x01x", .href = "http://example.com/#caf%C3%A9%01x" },
        { .input = "http://example.com/?", .href = "http://example.com/?" },
        { .input = "http://example.com/#", .href = "http://example.com/#" },
        { .input = "http://example.com?q", .href = "http://example.com/?q" },
        { .input = "http://example.com#f", .href = "http://example.com/#f" },
        { .input = "https://example.com/[]?[]#[]", .href = "https://example.com/[]?[]#[]" },
    };

    TEST(UrlParse, TableOfCases)
    {
        for (auto const& c : CASES) {
            SCOPED_TRACE(testing::Message() << c);
            URL base_url;
            URL const* base = nullptr;
            if (c.base) {
                auto parsed_base = parse(c.base);
                ASSERT_TRUE(parsed_base.is_ok()) << "base fails: " << parsed_base.error().message;
                base_url = parsed_base.release_value();
                base = &base_url;
            }
            auto const result = parse(c.input, base);
            if (c.href) {
                ASSERT_TRUE(result.is_ok()) << "fails: " << result.error().message;
                EXPECT_EQ(result.value().href(), c.href);
                // The href of a parsed URL parses again to itself.
                auto const again = parse(result.value().href());
                ASSERT_TRUE(again.is_ok()) << "href fails: " << again.error().message;
                EXPECT_EQ(again.value().href(), c.href);
            } else {
                ASSERT_TRUE(result.is_error()) << "parses to " << result.value().href();
                EXPECT_EQ(result.error().message, c.error);
            }
        }
    }

}
}
