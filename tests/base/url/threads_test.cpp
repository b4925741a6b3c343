#include "base/url/url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace tarvo::url {
namespace {

    // The agent, the windows and the update checks parse on their own threads;
    // they share the parser's one ICU processor.
    TEST(UrlThreads, ParsesTheSameFromManyThreadsAtOnce)
    {
        struct Case {
            char const* input;
            char const* href;
        };
        Case const cases[] = {
            { "https://B\xC3\xBC"
              "cher.example/a",
                "https://xn--bcher-kva.example/a" },
            { "http://\xE2\x98\x95.example/", "http://xn--53h.example/" },
            { "https://fa\xC3\x9F.example/?q=1#f", "https://xn--fa-hia.example/?q=1#f" },
            { "http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/" },
            { "https://xn--xn---epa.\xC3\x9F/", nullptr },
            { "http://a\xD7\x90/", nullptr },
            { "HTTP://EXAMPLE.com:80/a/./b/../c", "http://example.com/a/c" },
            { "http://[::1.2.3.4]/", "http://[::102:304]/" },
            { "http://0x7f.1/", "http://127.0.0.1/" },
        };
        constexpr int THREADS = 8;
        constexpr int ROUNDS = 300;
        std::latch start(THREADS);
        std::atomic<int> wrong { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (int round = 0; round < ROUNDS; ++round) {
                    for (auto const& c : cases) {
                        auto const result = parse(c.input);
                        bool const right
                            = c.href ? result.is_ok() && result.value().href() == c.href : result.is_error();
                        if (!right)
                            ++wrong;
                    }
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }

}
}
