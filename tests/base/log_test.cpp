#include "base/log.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tarvo {
namespace {

std::string traced(char const* value)
{
    if (value)
        setenv("TARVO_AI_LOG", value, 1);
    else
        unsetenv("TARVO_AI_LOG");
    ::testing::internal::CaptureStderr();
    log("step {} claimed", 42);
    report("[links] could not open {}: {}", "https://a.example/", "exit status 4");
    std::string const written = ::testing::internal::GetCapturedStderr();
    unsetenv("TARVO_AI_LOG");
    return written;
}

TEST(Log, TraceLinesFollowTheVariableOnEveryLine)
{
    struct Case {
        char const* value;
        char const* expected;
    };
    Case const cases[] = {
        { nullptr, "[links] could not open https://a.example/: exit status 4\n" },
        { "", "[tarvo-ai] step 42 claimed\n[links] could not open https://a.example/: exit status 4\n" },
        { "0", "[tarvo-ai] step 42 claimed\n[links] could not open https://a.example/: exit status 4\n" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(traced(c.value), c.expected) << (c.value ? c.value : "(absent)");
}

}
}
