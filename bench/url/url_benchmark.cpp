// Measures the URL parser on a corpus of a few thousand real-looking
// addresses made up below, and prints the time per address. The goal is
// under 1 µs per ASCII address.

#include "base/url/url.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char const* SCHEMES[] = { "https", "https", "https", "http", "wss" };
constexpr char const* HOSTS[] = {
    "example.com",
    "www.example.com",
    "app.tarvo.ai",
    "auth.tarvo.ai",
    "api.github.com",
    "docs.python.org",
    "en.wikipedia.org",
    "news.ycombinator.com",
    "cdn.jsdelivr.net",
    "fonts.googleapis.com",
    "localhost:8080",
    "127.0.0.1:3000",
    "[::1]:8443",
    "stackoverflow.com",
    "accounts.example.co.uk",
    "static.example.net",
    "WWW.Example.COM",
    "mail.example.org",
    "login.microsoftonline.com",
    "s3.eu-west-1.amazonaws.com",
};
constexpr char const* PATHS[] = {
    "/",
    "/index.html",
    "/docs/3/library/urllib.parse.html",
    "/wiki/Uniform_Resource_Locator",
    "/item",
    "/repos/tarvo/app/pulls/42/files",
    "/api/v1/devices/7f3c2a/steps",
    "/search",
    "/static/js/main.4f9a1c.js",
    "/users/me/settings/profile",
    "/a/b/../c/./d",
    "/questions/1234567/how-to-parse-a-url-in-c",
    "/images/logo@2x.png",
    "/en-US/docs/Web/API/URL",
    "/oauth2/v2.0/authorize",
    "/path%20with%20spaces/file.txt",
};
constexpr char const* QUERIES[] = {
    "",
    "",
    "",
    "?id=12345",
    "?q=whatwg+url+parser&lang=en",
    "?page=2&per_page=50",
    "?client_id=abc123&redirect_uri=https%3A%2F%2Fapp.tarvo.ai%2Fcallback&response_type=code&state=xyz",
    "?utm_source=newsletter&utm_medium=email&utm_campaign=spring",
    "?v=3.2.1",
};
constexpr char const* FRAGMENTS[] = { "", "", "", "", "#top", "#section-3.2", "#L10-L20", "#/settings/account" };

std::vector<std::string> ascii_corpus(std::size_t count)
{
    std::mt19937 random(20240601);
    auto pick = [&](auto const& list) { return list[random() % std::size(list)]; };
    std::vector<std::string> addresses;
    addresses.reserve(count);
    while (addresses.size() < count) {
        std::string address = pick(SCHEMES);
        address += "://";
        if (random() % 20 == 0)
            address += "user:secret@";
        address += pick(HOSTS);
        address += pick(PATHS);
        address += pick(QUERIES);
        address += pick(FRAGMENTS);
        addresses.push_back(std::move(address));
    }
    return addresses;
}

std::vector<std::string> relative_corpus(std::size_t count)
{
    constexpr char const* REFERENCES[] = {
        "style.css",
        "../images/a.png",
        "/api/v1/me",
        "?page=3",
        "#comments",
        "//cdn.example.net/lib.js",
        "sub/dir/page.html?x=1",
        "./a/../b",
        "https://other.example/x",
    };
    std::vector<std::string> references;
    while (references.size() < count)
        references.emplace_back(REFERENCES[references.size() % std::size(REFERENCES)]);
    return references;
}

std::vector<std::string> international_corpus(std::size_t count)
{
    constexpr char const* ADDRESSES[] = {
        "https://bücher.example/katalog?seite=2",
        "https://münchen.de/",
        "https://faß.example/straße",
        "http://例え.テスト/パス",
        "https://пример.рф/",
        "https://☕.example/menu",
        "https://xn--bcher-kva.example/",
        "https://ÉCOLE.fr/accueil",
    };
    std::vector<std::string> addresses;
    while (addresses.size() < count)
        addresses.emplace_back(ADDRESSES[addresses.size() % std::size(ADDRESSES)]);
    return addresses;
}

// Keeps the compiler from dropping the parses whose results nobody reads.
std::size_t volatile bytes_seen = 0;

double nanoseconds_per_address(std::vector<std::string> const& addresses, tarvo::url::URL const* base, int passes)
{
    std::size_t bytes = 0;
    auto const start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        for (auto const& address : addresses) {
            auto url = tarvo::url::parse(address, base);
            if (url.is_ok())
                bytes += url.value().href().size();
        }
    }
    std::chrono::duration<double, std::nano> const elapsed = std::chrono::steady_clock::now() - start;
    bytes_seen = bytes;
    return elapsed.count() / (static_cast<double>(addresses.size()) * passes);
}

void report(char const* what, std::vector<std::string> const& addresses, tarvo::url::URL const* base, char const* goal)
{
    (void)nanoseconds_per_address(addresses, base, 1); // warms the caches and ICU
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run)
        runs.push_back(nanoseconds_per_address(addresses, base, 20));
    std::ranges::sort(runs);
    std::size_t total = 0;
    for (auto const& address : addresses)
        total += address.size();
    fmt::print("url::parse, {}: {} addresses of {} bytes on average, median {:.0f} ns per address (best {:.0f}, "
               "worst {:.0f}){}\n",
        what, addresses.size(), total / addresses.size(), runs[2], runs.front(), runs.back(), goal);
}

}

int main()
{
    auto const ascii = ascii_corpus(4000);
    for (auto const& address : ascii) {
        if (tarvo::url::parse(address).is_error()) {
            fmt::print("the corpus holds an address that does not parse: {}\n", address);
            return 1;
        }
    }
    report("ASCII absolute addresses", ascii, nullptr, "; goal under 1000");

    auto const base = tarvo::url::parse("https://app.tarvo.ai/projects/42/files/index.html?tab=code").release_value();
    report("relative references against a base", relative_corpus(4000), &base, "");
    report("international domain names (through ICU)", international_corpus(4000), nullptr, "");
}
