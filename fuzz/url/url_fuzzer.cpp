// Any byte string parses or fails without a crash, with or without a base,
// and the href of a parsed URL parses again to the same href.

#include "base/url/url.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using tarvo::url::URL;

[[noreturn]] void fail(char const* what, std::string_view input, std::string const& detail)
{
    std::fprintf(
        stderr, "%s\ninput: %.*s\ndetail: %s\n", what, static_cast<int>(input.size()), input.data(), detail.c_str());
    std::abort();
}

void check(URL const& url, std::string_view input)
{
    auto const& href = url.href();
    for (char c : href) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            fail("href is not printable ASCII", input, href);
    }
    auto again = tarvo::url::parse(href);
    if (again.is_error())
        fail("href does not parse again", input, href + ": " + again.error().message);
    if (again.value().href() != href)
        fail("href parses again to another href", input, href + " -> " + again.value().href());
    auto const origin = url.origin().serialize();
    if (again.value().origin().serialize() != origin)
        fail("origin changes when the href is parsed again", input, href);
    (void)url.effective_port();
    (void)url.query_pairs();
    (void)url.to_file_path();
}

URL const* bases()
{
    static URL const parsed[] = {
        tarvo::url::parse("http://user:pass@example.org:8080/foo/bar?q#f").release_value(),
        tarvo::url::parse("file:///C:/dir/file").release_value(),
        tarvo::url::parse("file://host/dir/file").release_value(),
        tarvo::url::parse("tarvoai://host/a/b?q").release_value(),
        tarvo::url::parse("sc:/a/b").release_value(),
        tarvo::url::parse("mailto:x@example.org").release_value(),
    };
    return parsed;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);

    if (auto url = tarvo::url::parse(input); url.is_ok())
        check(url.value(), input);
    for (std::size_t i = 0; i < 6; ++i) {
        if (auto url = tarvo::url::parse(input, &bases()[i]); url.is_ok())
            check(url.value(), input);
    }

    // The form-urlencoded serializer writes what the parser reads back.
    auto const pairs = tarvo::url::parse_form_urlencoded(input);
    if (tarvo::url::parse_form_urlencoded(tarvo::url::serialize_form_urlencoded(pairs)) != pairs)
        fail("form-urlencoded pairs change through the serializer", input, "");
    (void)tarvo::url::percent_decode(input);
    (void)tarvo::url::percent_encode_component(input);
    return 0;
}
