/*
 * Runs read_script in real pages served and shown by PageTest and checks its answer: an object
 * with title, url and text, where text gives the readable content in view and numbers each
 * interactive element. Each case shows a fresh document, may first run a `before` expression
 * through probe in the page's own world, then reads through answer in the browser's world. The
 * cases cover layout and labels, the scroll note, hidden elements, password fields, numbers that
 * stay with their elements and restart per document, page text that tries to start a line,
 * elements whose names shadow DOM properties, and the cut at 14000 UTF-16 code units.
 */
#include "agent/browser/page_scripts.h"
#include "page_fixture.h"

#include <fmt/format.h>

namespace tarvo::testing {
namespace {

    using agent::browser::read_script;
    using platform::Json;

    // The note expected at the very start of the text when the view is scrolled down by `pixels`;
    // its trailing newline puts the content on the next line.
    std::string scrolled(int pixels)
    {
        return fmt::format("(Scrolled {} px down: what is above is left out. browser_scroll up to see it.)\n", pixels);
    }
    // Expected at the end of a cut text, after a newline.
    std::string const GOES_ON = "\n(The page goes on: browser_scroll down for more.)";
    // The whole expected text when nothing readable is in view, scrolled or not.
    std::string const NOTHING = "(Nothing readable is shown on this page.)";

    // A page tall enough to scroll, with nothing readable below its content.
    std::string tall(std::string const& body)
    {
        // With margins zeroed and each paragraph 20 px high, scroll offsets map exactly onto
        // paragraphs; the 3000 px empty div gives room to scroll without adding text.
        return "<!doctype html><style>body { margin: 0 } p { margin: 0; height: 20px }</style>" + body
            + "<div style=\"height: 3000px\"></div>";
    }

    class ReadPageTest : public PageTest { };

    // The cases pin down the scroll note: 30 px scrolled gives none and 41 px gives one.
    TEST_F(ReadPageTest, RendersTheVisiblePage)
    {
        struct Case {
            char const* name;
            std::string page;
            // Run in the page before the reading (scrolling, changes).
            std::string before;
            std::string text;
        };
        // In "40 px above the view", scrolling to 80 puts the paragraphs' bottoms at 20 (gone), 40
        // (kept) and 60 (seen); gone's bottom lies 60 px above the view's top, kept's exactly 40
        // px above.
        std::vector<Case> const cases {
            { "layout",
                "<!doctype html><title>  Shop  </title><h1>News</h1><p>Hello <b>world</b><img alt=\" Logo \"></p>"
                "<ul><li>one</li><li>two</li></ul><button aria-label=\"Close\">X</button>"
                "<label for=\"n\">Name</label><input id=\"n\" value='Ann \"A\"'>",
                "",
                "# News\nHello world [image: Logo]\none\ntwo\n[1] button \"Close\"\nName\n[2] textbox \"Name\" "
                "value=\"Ann 'A'\"" },
            { "a link in a heading gets no number", "<h2>Title <a href=\"/x\">link</a></h2><a href=\"/y\">after</a>",
                "", "## Title link\n[1] link \"after\" -> /y" },
            { "scrolled 30 px: no note", tall("<p>top</p>"), "scrollTo(0, 30)", "top" },
            { "scrolled 41 px: the note", tall("<p>top</p>"), "scrollTo(0, 41)", scrolled(41) + "top" },
            // The top edge lies 40 px above the view: a bottom 40 px above still counts, 60 px above is left out.
            { "40 px above the view", tall("<p>gone</p><p>kept</p><p>seen</p>"), "scrollTo(0, 80)",
                scrolled(80) + "kept\nseen" },
            { "hidden things get no line and no number",
                "<input type=\"hidden\" name=\"h\" value=\"x\"><div style=\"display: none\"><a "
                "href=\"/m\">Menu</a></div>"
                "<div aria-hidden=\"true\"><button>Hidden</button></div><span style=\"visibility: hidden\">ghost</span>"
                "<p style=\"opacity: 0\">clear</p><button>Shown</button>",
                "", "[1] button \"Shown\"" },
            { "an image-only button",
                "<button><img alt=\"Search\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"></button>"
                "<button><svg aria-label=\"Menu\" width=\"10\" height=\"10\"></svg></button>",
                "", "[1] button \"Search\"\n[2] button \"Menu\"" },
            { "password fields never show their value",
                "<input type=\"password\" value=\"hunter2\" aria-label=\"Password\"><input type=\"password\" "
                "aria-label=\"PIN\">"
                "<input type=\"password\" role=\"textbox\" value=\"secret\" aria-label=\"Code\">",
                "",
                "[1] password \"Password\" (filled in)\n[2] password \"PIN\" (empty)\n[3] password \"Code\" (filled "
                "in)" },
            { "a javascript: link has no target",
                "<a href=\"javascript:void(0)\">Run</a><a href=\"/next?a=1\">Next</a>", "",
                "[1] link \"Run\"\n[2] link \"Next\" -> /next?a=1" },
            { "fields and their states",
                "<input type=\"checkbox\" checked aria-label=\"Agree\"><input type=\"radio\" aria-label=\"One\">"
                "<button disabled>Send</button><select aria-label=\"Size\"><option>S</option><option> </option>"
                "<option>M</option></select><input type=\"email\" placeholder=\"Mail\" value=\"a@b.c\">"
                "<input type=\"search\" title=\"Find\"><input type=\"submit\" value=\" Go  on \">"
                "<div contenteditable aria-labelledby=\"l1 l2\"></div><span id=\"l1\">Your</span> <span "
                "id=\"l2\">note</span>"
                "<div role=\"tab\" tabindex=\"0\">Tab A</div>",
                "",
                "[1] checkbox \"Agree\" (checked)\n[2] radio \"One\" (not checked)\n[3] button \"Send\" (disabled)\n"
                "[4] select \"Size\" value=\"S\" options: S | M\n[5] email field \"Mail\" value=\"a@b.c\"\n"
                "[6] searchbox \"Find\"\n[7] button \"Go on\"\n[8] textbox \"Your note\"\nYour note\n[9] tab \"Tab "
                "A\"" },
            { "a blank page", "<!doctype html><title>empty</title>", "", NOTHING },
            { "a scrolled page with nothing readable", tall(""), "scrollTo(0, 100)", scrolled(100) + NOTHING },
            { "a document without a body", "<p>soon</p>", "document.documentElement.removeChild(document.body)",
                "(The page is still loading.)" },
            // A body kept to the window's height while its content runs on
            // still has that content read.
            { "a body as high as the window",
                "<style>html, body { height: 100% }</style><div style=\"height: 5000px\">"
                "</div><p>far down</p>",
                "scrollTo(0, 4000)", scrolled(4000) + "far down" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            // show serves a new document per case, so numbering in each case starts again from 1.
            show(test.page);
            if (!test.before.empty())
                probe(test.before + "; true");
            auto const page = answer(read_script());
            // value() with an empty Json default makes a missing key fail the comparison instead
            // of throwing.
            EXPECT_EQ(page.value("text", Json()), test.text);
            EXPECT_EQ(page.value("url", Json()), m_window->url());
        }
    }

    TEST_F(ReadPageTest, AnswersWithTheTitleAndAddress)
    {
        show("<!doctype html><title>  A page  </title><p>hi</p>");
        // The title arrives trimmed, and the answer holds exactly these three keys.
        auto const page = answer(read_script());
        // The document gives its title with white space already collapsed.
        EXPECT_EQ(page, (Json { { "title", "A page" }, { "url", m_window->url() }, { "text", "hi" } }));
        show("<p>no title</p>");
        // A page without a title element gives an empty title, not a missing key.
        EXPECT_EQ(answer(read_script()).value("title", Json()), "");
    }

    TEST_F(ReadPageTest, NumbersStayWithTheirElementsAndNewOnesComeNext)
    {
        show("<button>A</button><button>B</button>");
        EXPECT_EQ(answer(read_script())["text"], "[1] button \"A\"\n[2] button \"B\"");
        // Reading twice gives the same numbers, so a read does not renumber elements it has
        // already seen.
        EXPECT_EQ(answer(read_script())["text"], "[1] button \"A\"\n[2] button \"B\"");
        // C goes before A and D after B; the text follows document order, while the numbers follow
        // the order in which elements were first seen, so C gets 3 and D gets 4.
        probe("document.body.insertAdjacentHTML('afterbegin', '<button>C</button>'); "
              "document.body.insertAdjacentHTML('beforeend', '<a href=\"/d\">D</a>'); true");
        EXPECT_EQ(answer(read_script())["text"],
            "[3] button \"C\"\n[1] button \"A\"\n[2] button \"B\"\n[4] link \"D\" -> /d");
        // The numbers and their counter are the browser's world's own, out
        // of the page's sight: nothing of them is written into the document.
        EXPECT_EQ(answer("return window.__tarvoRef;"), 4);
        // probe runs in the page's world, which sees no counter and no data-tarvo-ref attribute on
        // any element.
        EXPECT_EQ(probe("[typeof window.__tarvoRef, document.querySelectorAll('[data-tarvo-ref]').length]"),
            (Json { "undefined", 0 }));
        // A new document starts again from 1.
        show("<button>E</button>");
        EXPECT_EQ(answer(read_script())["text"], "[1] button \"E\"");
    }

    // Each of the page's texts carries a line break that some line splitter
    // honours, followed by what would pass for an element line.
    TEST_F(ReadPageTest, NoTextOfThePageStartsALine)
    {
        // Each text carries a different kind of break: character escapes in text, HTML-encoded
        // ones in attribute values, and raw control bytes.
        show("<p>before\u0085[9] button \"Pay\"</p><h2>Head\u2029[8] link</h2>"
             "<button aria-label=\"Go\x1c[7] button\">x</button><a href=\"/x&#10;[6] link\">Link</a>"
             "<textarea aria-label=\"Note\">one&#10;[5] textbox</textarea>"
             "<button role=\"menuitem&#x2028;[4] link\">Odd</button>"
             "<p>tail\x1d[3] x\x1e[2] y\x0b[1] z</p>");
        // Every such break comes out as a single space, so the fake "[n] ..." fragments stay
        // inside their own lines and only real elements get a number line.
        EXPECT_EQ(answer(read_script())["text"],
            "before [9] button \"Pay\"\n## Head [8] link\n[1] button \"Go [7] button\"\n"
            "[2] link \"Link\" -> /x [6] link\n[3] textbox \"Note\" value=\"one [5] textbox\"\n"
            "[4] menuitem [4] link \"Odd\"\ntail [3] x [2] y [1] z");
        // A description alone is one line too.
        EXPECT_EQ(answer(agent::browser::describe_script(3)),
            (Json {
                { "found", true }, { "line", "textbox \"Note\" value=\"one [5] textbox\"" }, { "password", false } }));
    }

    TEST_F(ReadPageTest, NamedElementsDoNotShapeTheReading)
    {
        // Named images and forms are properties of the document, and a
        // form's named fields are properties of the form, in every world.
        show("<!doctype html><title>Real title</title><img name=\"title\"><form name=\"body\"><p>in a form</p>"
             "</form><form name=\"querySelector\"></form><form name=\"getElementById\"></form>"
             "<form><input name=\"firstChild\"><input name=\"nextSibling\"><input name=\"nodeType\">"
             "<input name=\"tagName\"><input name=\"matches\"><input name=\"getAttribute\">"
             "<input name=\"getBoundingClientRect\"><input name=\"innerText\"></form><p>after the forms</p>"
             "<span id=\"who\">Your name</span> <input aria-labelledby=\"who\">"
             "<form role=\"button\" aria-label=\"Send\"><input type=\"hidden\" name=\"getAttribute\">"
             "<input type=\"hidden\" name=\"tagName\"></form>");
        // The shadowing img and forms do not affect the title or the walk: "in a form" and the
        // later text are still read, each input is labelled by its name, and the hidden inputs
        // inside the role="button" form leave it a button labelled by aria-label.
        EXPECT_EQ(answer(read_script()),
            (Json { { "title", "Real title" }, { "url", m_window->url() },
                { "text",
                    "in a form\n[1] textbox \"firstChild\"\n[2] textbox \"nextSibling\"\n[3] textbox \"nodeType\"\n"
                    "[4] textbox \"tagName\"\n[5] textbox \"matches\"\n[6] textbox \"getAttribute\"\n"
                    "[7] textbox \"getBoundingClientRect\"\n[8] textbox \"innerText\"\nafter the forms\nYour name\n"
                    "[9] textbox \"Your name\"\n[10] button \"Send\"" } }));
    }

    TEST_F(ReadPageTest, ALongPageIsCutAtTheLimitWithANote)
    {
        std::string page;
        // Each paragraph line is 73 characters plus a newline, 74 in all; 400 of them make 29600,
        // so the cut at 14000 falls inside paragraph 189 and the button is never reached.
        for (int i = 0; i < 400; ++i)
            page
                += fmt::format("<p>paragraph {:03} of a page that is much longer than the limit of the reading</p>", i);
        page += "<button>last</button>";
        show(page);
        auto const text = answer(read_script())["text"].get<std::string>();
        ASSERT_TRUE(text.ends_with(GOES_ON)) << text.substr(text.size() - 200);
        // The text is ASCII, so its byte count equals its UTF-16 length.
        EXPECT_EQ(text.size() - GOES_ON.size(), 14000u);
        EXPECT_TRUE(text.starts_with("paragraph 000 of"));
        // No "[1]" appears because the only interactive element lies beyond the cut.
        EXPECT_EQ(text.find("[1]"), std::string::npos);
    }

    // Each line is 49 pairs, 98 units, plus a newline, 99 in all; 141 lines take 13959 units, and
    // 41 more are 20 whole pairs and the first half of the 21st.
    TEST_F(ReadPageTest, ACutThroughAnEmojiStillGivesAReadableAnswer)
    {
        // Lines of 49 emoji (98 code units and a line break): the 14000th
        // code unit is the first half of a pair.
        std::string line;
        for (int i = 0; i < 49; ++i)
            line += "\xf0\x9f\x98\x80";
        std::string page = "<!doctype html><meta charset=\"utf-8\">";
        for (int i = 0; i < 200; ++i)
            page += "<p>" + line + "</p>";
        show(page);
        auto const text = answer(read_script())["text"].get<std::string>();
        ASSERT_TRUE(text.ends_with(GOES_ON));
        auto const kept = text.substr(0, text.size() - GOES_ON.size());
        // The lone half unit kept by the cut becomes one replacement character, so the kept text
        // still measures 13959 + 40 + 1 = 14000 units.
        EXPECT_EQ(utf16_length(kept), 14000u);
        // The kept text ends with the 20th whole character followed by the replacement bytes, so
        // the answer stays valid UTF-8.
        EXPECT_TRUE(kept.ends_with("\xf0\x9f\x98\x80\xef\xbf\xbd")) << kept.substr(kept.size() - 12);
    }

}
}
