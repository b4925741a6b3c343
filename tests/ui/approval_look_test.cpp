#include "platform/shell_host.h"
#include "ui/page_driver.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

    // Screenshots of the page in both appearances, saved in the build folder
    // to be looked at, with the layout rules that a picture makes easy to
    // break checked in numbers.
    using Colour = std::array<int, 3>;

    struct Appearance {
        char const* name;
        bool dark;
        Colour background;
        Colour raised;
        Colour accent;
    };

    // Names the appearance in the test's name, which must not change from run
    // to run.
    void PrintTo(Appearance const& appearance, std::ostream* out) { *out << appearance.name; }

    class ApprovalLookTest : public ::testing::TestWithParam<Appearance> {
    protected:
        void SetUp() override { prefer_dark_appearance(GetParam().dark); }
        void TearDown() override
        {
            destroy_windows({ "approval" });
            prefer_dark_appearance(false);
        }

        std::filesystem::path screenshot_path(std::string const& what) const
        {
            return std::filesystem::path(TARVO_SCREENSHOT_DIR)
                / fmt::format("approval-{}-{}.png", what, GetParam().name);
        }

        // Waits until the window shows the page's background at two edges
        // and `colour` at the point, then saves the picture.
        void shoot(std::string const& what, Json const& point, std::function<bool(Colour const&)> const& colour)
        {
            int const x = point[0].get<int>();
            int const y = point[1].get<int>();
            auto const& background = GetParam().background;
            auto shot = take_screenshot(APPROVAL_TITLE, screenshot_path(what), [&](Screenshot const& shot) {
                return shot.width > x && shot.height > y && shot.pixel(2, 2) == background
                    && shot.pixel(shot.width - 3, shot.height / 2) == background && colour(shot.pixel(x, y));
            });
            EXPECT_TRUE(shot) << what << " was never painted as expected; see " << screenshot_path(what);
        }

        StandInApprovals m_approvals;
    };

    Json layout(platform::Window& window)
    {
        auto boxes = evaluate(window, R"js((() => {
            const box = (id) => {
                const rect = document.getElementById(id).getBoundingClientRect();
                return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom, height: rect.height };
            };
            const detail = document.getElementById("detail");
            return {
                width: window.innerWidth,
                height: window.innerHeight,
                scrollHeight: document.documentElement.scrollHeight,
                stop: box("stop"),
                deny: box("deny"),
                approve: box("approve"),
                detail: box("detail"),
                detailScrolls: detail.scrollHeight > detail.clientHeight,
                note: document.querySelector(".approval__note").getBoundingClientRect().bottom,
                // Points inside painted shapes: the violet tile of the idle
                // mark at the top left, away from the white spark, the approve
                // pill's left end, the detail box's lower padding.
                idleMark: (() => {
                    const rect = document.querySelector("#idle .approval__mark").getBoundingClientRect();
                    return [Math.round(rect.left + 8), Math.round(rect.top + 8)];
                })(),
                approvePoint: (() => {
                    const rect = document.getElementById("approve").getBoundingClientRect();
                    return [Math.round(rect.left + 6), Math.round(rect.top + rect.height / 2)];
                })(),
                detailPoint: (() => {
                    const rect = detail.getBoundingClientRect();
                    return [Math.round(rect.left + 20), Math.round(rect.bottom - 6)];
                })(),
                background: getComputedStyle(document.body).backgroundColor,
                dark: matchMedia("(prefers-color-scheme: dark)").matches,
            };
        })())js");
        EXPECT_TRUE(boxes.is_ok());
        return boxes.is_ok() ? boxes.release_value() : Json();
    }

    TEST_P(ApprovalLookTest, RequestAndIdlePanels)
    {
        auto window = open_approval_page();
        ASSERT_TRUE(window);

        auto const& look = GetParam();
        shoot("idle", layout(*window)["idleMark"], [](Colour const& colour) { return colour[2] > colour[0] + 40; });

        auto request = request_fixture("look");
        request["detail"] = "find . -name '*.orig' -delete\ngit clean -fdx --exclude=.env";
        request["facts"] = Json::array({ Json::array({ "Folder", "~/projects/tarvo" }),
            Json::array({ "Time limit", "2 minutes" }), Json::array({ "Shell", "/bin/bash -l -c" }) });
        request["warnings"] = { "Deletes files in the project folder.", "Removes files that git does not track." };
        m_approvals.waiting = request;
        ASSERT_TRUE(wait_for_state(*window, [](Json const& state) {
            return state["request"] == true && state["disabled"] == Json { false, false, false };
        }).is_object());

        auto boxes = layout(*window);
        EXPECT_EQ(boxes["dark"], GetParam().dark);
        EXPECT_EQ(boxes["background"],
            fmt::format("rgb({}, {}, {})", look.background[0], look.background[1], look.background[2]));
        EXPECT_EQ(boxes["width"], 560);
        EXPECT_EQ(boxes["height"], 520);
        // Everything fits: no scrolling, "Stop task" at the left, the two
        // answers at the right, in the bottom row, below the note.
        EXPECT_LE(boxes["scrollHeight"].get<double>(), boxes["height"].get<double>());
        EXPECT_EQ(boxes["stop"]["left"], 22);
        EXPECT_EQ(boxes["approve"]["right"], 560 - 22);
        EXPECT_LT(boxes["deny"]["right"].get<double>(), boxes["approve"]["left"].get<double>());
        EXPECT_EQ(boxes["approve"]["bottom"], 520 - 18);
        EXPECT_EQ(boxes["stop"]["top"], boxes["approve"]["top"]);
        EXPECT_LT(boxes["note"].get<double>(), boxes["approve"]["top"].get<double>());

        shoot("request", boxes["approvePoint"], [&](Colour const& colour) { return colour == look.accent; });

        // A long command scrolls inside its box, and the buttons stay put.
        std::string long_detail;
        for (int line = 1; line <= 40; ++line)
            long_detail += fmt::format("echo 'line {} of a long script that goes on and on past the edge'\n", line);
        request["id"] = "look-long";
        request["detail"] = long_detail;
        request["heading"] = "Tarvo AI wants to run a long script";
        m_approvals.waiting = request;
        ASSERT_TRUE(wait_for_state(*window, [](Json const& state) {
            return state["heading"] == "Tarvo AI wants to run a long script";
        }).is_object());
        boxes = layout(*window);
        EXPECT_LE(boxes["detail"]["height"].get<double>(), 220);
        EXPECT_EQ(boxes["detailScrolls"], true);
        EXPECT_LE(boxes["scrollHeight"].get<double>(), boxes["height"].get<double>());
        EXPECT_EQ(boxes["approve"]["bottom"], 520 - 18);
        shoot("long", boxes["detailPoint"], [&](Colour const& colour) { return colour == look.raised; });
    }

    INSTANTIATE_TEST_SUITE_P(Appearances, ApprovalLookTest,
        ::testing::Values(Appearance { "light", false, { 255, 255, 255 }, { 245, 245, 245 }, { 10, 10, 10 } },
            Appearance { "dark", true, { 0, 0, 0 }, { 20, 20, 20 }, { 255, 255, 255 } }),
        [](auto const& info) { return std::string(info.param.name); });

}
}
