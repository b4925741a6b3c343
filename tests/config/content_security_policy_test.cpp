#include "config/app_context.h"
#include "config/content_security_policy.h"
#include "config/source_files.h"

#include <gtest/gtest.h>

namespace tarvo::config {
namespace {

    TEST(ContentSecurityPolicy, StoredTextNamesTheBridgeTheServiceAndLoopback)
    {
        EXPECT_EQ(web_app_origin(), "https://app.tarvo.ai");
        EXPECT_EQ(build_app_context(BuiltInAssets({}, {})).content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self' ipc: "
            "http://ipc.localhost https://app.tarvo.ai http://localhost:* http://127.0.0.1:*");
    }

    TEST(ContentSecurityPolicy, HeaderAppendsTheScriptHashesToScriptSrc)
    {
        auto context = build_app_context(BuiltInAssets({}, { "'sha256-one'", "'sha256-two'" }));
        EXPECT_EQ(context.content_security_policy_header(),
            "default-src 'self'; script-src 'self' 'sha256-one' 'sha256-two'; style-src 'self'; img-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost https://app.tarvo.ai http://localhost:* http://127.0.0.1:*");
    }

    TEST(ContentSecurityPolicy, HeaderOfTheEmbeddedPagesAllowsTheServedStartScript)
    {
        auto context = build_app_context(BuiltInAssets::embedded());
        auto script = context.assets.serve("/start.js");
        ASSERT_TRUE(script);
        auto header = context.content_security_policy_header();
        std::string script_src = "script-src 'self'";
        for (auto const& hash : context.assets.script_hashes())
            script_src += " " + hash;
        EXPECT_NE(header.find(script_src + ";"), std::string::npos) << header;
        EXPECT_NE(script_src.find(test_files::sha256_source_form(script->bytes)), std::string::npos) << header;
    }

}
}
