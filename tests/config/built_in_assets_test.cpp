#include "config/built_in_assets.h"
#include "config/source_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace tarvo::config {
namespace {

    std::string brotli(std::string const& bytes)
    {
        std::string stream(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
        std::size_t size = stream.size();
        BrotliEncoderCompress(11, 22, BROTLI_MODE_TEXT, bytes.size(),
            reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(stream.data()));
        stream.resize(size);
        return stream;
    }

    // Streams outlive the assets that view them.
    class LookupTest : public ::testing::Test {
    protected:
        BuiltInAssets assets_of(std::vector<std::string> const& keys)
        {
            std::map<std::string, std::string_view> views;
            for (auto const& key : keys)
                views.emplace(key, m_streams.emplace(key, brotli("bytes of " + key)).first->second);
            return BuiltInAssets(std::move(views), {});
        }

    private:
        std::map<std::string, std::string> m_streams;
    };

    TEST_F(LookupTest, PathsFindTheirAssetOrTheStartPage)
    {
        auto assets
            = assets_of({ "/index.html", "/start.js", "/approval.html", "/docs/index.html", "/a b.css", "/%zz" });
        struct Case {
            char const* path;
            char const* key;
        };
        for (auto const& [path, key] : std::initializer_list<Case> {
                 { "", "/index.html" },
                 { "/", "/index.html" },
                 { "/index.html", "/index.html" },
                 { "/start.js", "/start.js" },
                 { "/start.js/", "/start.js" },
                 { "start.js", "/start.js" },
                 { "/approval", "/approval.html" },
                 { "/approval/", "/approval.html" },
                 { "/docs", "/docs/index.html" },
                 { "/nothing/here", "/index.html" },
                 { "/start.js.map", "/index.html" },
                 { "/st%61rt.js", "/start.js" },
                 { "/a%20b.css", "/a b.css" },
                 { "/%zz", "/%zz" },
                 // The trailing "/" goes before decoding, so an encoded one stays.
                 { "/approval%2F", "/index.html" },
             }) {
            auto served = assets.serve(path);
            ASSERT_TRUE(served) << path;
            EXPECT_EQ(served->key, key) << path;
            EXPECT_EQ(served->bytes, std::string("bytes of ") + key) << path;
        }
    }

    TEST_F(LookupTest, MimeTypesFollowTheKeyThatAnswered)
    {
        auto assets = assets_of({ "/index.html", "/start.js", "/start.css", "/mark.svg" });
        struct Case {
            char const* path;
            char const* mime_type;
            bool is_html;
        };
        for (auto const& [path, mime_type, is_html] : std::initializer_list<Case> {
                 { "/", "text/html; charset=utf-8", true },
                 { "/unknown", "text/html; charset=utf-8", true },
                 { "/start.js", "application/javascript", false },
                 { "/start.css", "text/css", false },
                 { "/mark.svg", "image/svg+xml", false },
             }) {
            auto served = assets.serve(path);
            ASSERT_TRUE(served) << path;
            EXPECT_EQ(served->mime_type, mime_type) << path;
            EXPECT_EQ(served->is_html, is_html) << path;
        }
    }

    TEST_F(LookupTest, WithoutAStartPageUnknownPathsFail)
    {
        auto assets = assets_of({ "/start.js" });
        EXPECT_TRUE(assets.serve("/start.js"));
        EXPECT_FALSE(assets.serve("/"));
        EXPECT_FALSE(assets.serve("/missing"));
        EXPECT_FALSE(assets.get("/index.html"));
    }

    TEST(BuiltInAssets, ACorruptStreamServesNothing)
    {
        std::string const truncated = brotli("a page that loses its end").substr(0, 5);
        BuiltInAssets assets({ { "/index.html", truncated }, { "/x.js", "not brotli at all" } }, {});
        EXPECT_FALSE(assets.get("/index.html"));
        EXPECT_FALSE(assets.serve("/"));
        EXPECT_FALSE(assets.get("/x.js"));
    }

    TEST(BuiltInAssets, EmbeddedAssetsAreTheFilesOfUiByteForByte)
    {
        auto assets = BuiltInAssets::embedded();
        std::set<std::string> const served_kinds { ".html", ".js", ".css", ".svg" };
        int files = 0;
        for (auto const& entry : std::filesystem::directory_iterator(test_files::source_path("ui"))) {
            if (!served_kinds.contains(entry.path().extension().string()))
                continue;
            ++files;
            auto name = entry.path().filename().string();
            auto bytes = assets.get("/" + name);
            ASSERT_TRUE(bytes) << name;
            EXPECT_EQ(*bytes, test_files::read_source("ui/" + name)) << name;
        }
        EXPECT_GE(files, 7);
        for (char const* key : { "/index.html", "/start.js", "/start.css", "/mark.svg", "/approval.html",
                 "/approval.js", "/approval.css" })
            EXPECT_TRUE(assets.get(key)) << key;
    }

    TEST(BuiltInAssets, EachEmbeddedScriptHasItsHash)
    {
        auto assets = BuiltInAssets::embedded();
        std::set<std::string> expected;
        for (auto const& entry : std::filesystem::directory_iterator(test_files::source_path("ui"))) {
            if (entry.path().extension() == ".js")
                expected.insert(test_files::sha256_source_form(*assets.get("/" + entry.path().filename().string())));
        }
        auto const& hashes = assets.script_hashes();
        EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
        EXPECT_EQ(hashes.size(), expected.size());
        for (char const* script : { "ui/start.js", "ui/approval.js" })
            EXPECT_TRUE(expected.contains(test_files::sha256_source_form(test_files::read_source(script)))) << script;
    }

}
}
