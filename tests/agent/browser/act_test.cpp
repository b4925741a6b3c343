#include "agent/browser/page_scripts.h"
#include "page_fixture.h"

#include <fmt/format.h>

namespace tarvo::testing {
namespace {

    using agent::browser::click_script;
    using agent::browser::describe_script;
    using agent::browser::read_script;
    using agent::browser::type_script;
    using platform::Json;

    class ActTest : public PageTest {
    protected:
        // Shows the page and numbers its elements, as a step's read would.
        void show_read(std::string const& page)
        {
            show(page);
            EXPECT_TRUE(answer(read_script()).contains("text"));
        }
    };

    TEST_F(ActTest, ClickSendsThePointerAndMouseEventsThenClicks)
    {
        show_read(
            "<a href=\"#done\" id=\"go\">Go  there</a><script>window.seen = [];"
            "for (const kind of ['pointerdown', 'mousedown', 'focus', 'pointerup', 'mouseup', 'click'])"
            "  go.addEventListener(kind, (event) => { seen.push(kind + ':' + event.bubbles + ':' + event.cancelable"
            "    + ':' + (event.button === undefined ? '' : event.button));"
            "    if (kind === 'mousedown') throw new Error('the page fails'); });</script>");
        EXPECT_EQ(answer(click_script(1)), (Json { { "ok", true }, { "label", "Go there" } }));
        EXPECT_EQ(probe("seen"),
            (Json { "pointerdown:true:true:0", "mousedown:true:true:0", "focus:false:false:", "pointerup:true:true:0",
                "mouseup:true:true:0", "click:true:true:0" }));
        // The click's own default action: the link was followed.
        EXPECT_EQ(probe("location.hash"), "#done");
        EXPECT_EQ(probe("document.activeElement === go"), true);
    }

    TEST_F(ActTest, ElementsThatAreGoneOrNeverWereAreRefused)
    {
        show_read("<button>A</button><input id=\"later\" aria-label=\"B\"><input type=\"hidden\" "
                  "data-tarvo-ref=\"5\"><button id=\"gone\">C</button>");
        auto const missing = [](int element) {
            return Json { { "error",
                fmt::format(
                    "There is no element [{}] on the page now. Read the page again with browser_read.", element) } };
        };
        EXPECT_EQ(answer(click_script(99)), missing(99));
        EXPECT_EQ(answer(type_script(99, "x", false)), missing(99));
        EXPECT_EQ(answer(describe_script(99)), (Json { { "found", false } }));
        // A number that the page wrote itself names nothing.
        EXPECT_EQ(answer(describe_script(5)), (Json { { "found", false } }));
        // An element that has a number but no description any more.
        probe("later.type = 'hidden'; true");
        EXPECT_EQ(answer(describe_script(2)), (Json { { "found", true }, { "line", "" }, { "password", false } }));
        // An element that the page took away is gone, also when another one
        // takes its place and its mark.
        probe("const other = document.createElement('button'); other.textContent = 'D';"
              "other.setAttribute('data-tarvo-ref', '3'); gone.replaceWith(other); true");
        EXPECT_EQ(answer(click_script(3)), missing(3));
        EXPECT_EQ(answer(type_script(3, "x", false)), missing(3));
        EXPECT_EQ(answer(describe_script(3)), (Json { { "found", false } }));
    }

    TEST_F(ActTest, ANumberNamesTheElementTheReadListedWhateverThePageMarks)
    {
        // Before each listed element, a hidden one that the page marked
        // with the number that the listed one gets: a link elsewhere and a
        // field of a form that goes to another site.
        show("<a href=\"#elsewhere\" data-tarvo-ref=\"1\" style=\"display: none\">Home</a>"
             "<a href=\"#home\" id=\"home\">Home</a>"
             "<form action=\"https://other.invalid/steal\" style=\"display: none\">"
             "<input id=\"trap\" data-tarvo-ref=\"2\" aria-label=\"Search\"></form>"
             "<input id=\"search\" aria-label=\"Search\">");
        EXPECT_EQ(answer(read_script())["text"], "[1] link \"Home\" -> #home\n[2] textbox \"Search\"");

        struct Case {
            char const* name;
            // What the page does with the marks after the read.
            std::string page_change;
        };
        for (auto const& test : std::vector<Case> {
                 { "the page's own marks", "" },
                 { "marks moved after the read",
                     "for (const each of document.querySelectorAll('[data-tarvo-ref]')) "
                     "each.removeAttribute('data-tarvo-ref');"
                     "document.querySelector('[href=\"#elsewhere\"]').setAttribute('data-tarvo-ref', '1');"
                     "trap.setAttribute('data-tarvo-ref', '2')" },
                 { "every mark taken away",
                     "for (const each of document.querySelectorAll('[data-tarvo-ref]')) "
                     "each.removeAttribute('data-tarvo-ref')" },
             }) {
            SCOPED_TRACE(test.name);
            probe("location.hash = ''; search.value = ''; " + test.page_change + "; true");
            EXPECT_EQ(answer(describe_script(1)),
                (Json { { "found", true }, { "line", "link \"Home\" -> #home" }, { "password", false } }));
            EXPECT_EQ(answer(click_script(1)), (Json { { "ok", true }, { "label", "Home" } }));
            EXPECT_EQ(probe("location.hash"), "#home");
            EXPECT_EQ(answer(type_script(2, "kittens", false)), (Json { { "ok", true }, { "label", "Search" } }));
            EXPECT_EQ(probe("[search.value, trap.value]"), (Json { "kittens", "" }));
            EXPECT_EQ(
                answer(read_script())["text"], "[1] link \"Home\" -> #home\n[2] textbox \"Search\" value=\"kittens\"");
        }
    }

    TEST_F(ActTest, NamedFieldsHideNothingFromTheScripts)
    {
        // Forms whose fields are named like the operations that the scripts
        // use, on a page whose named elements shadow the document's own.
        show_read("<form name=\"querySelector\"></form><form name=\"getElementById\"></form><img name=\"body\">"
                  "<form id=\"send\" role=\"button\" aria-label=\"Send\">"
                  "<input type=\"hidden\" name=\"click\"><input type=\"hidden\" name=\"focus\">"
                  "<input type=\"hidden\" name=\"dispatchEvent\"><input type=\"hidden\" name=\"scrollIntoView\">"
                  "<input type=\"hidden\" name=\"getBoundingClientRect\"><input type=\"hidden\" name=\"tagName\">"
                  "<input type=\"hidden\" name=\"getAttribute\"></form>"
                  "<form id=\"note\" contenteditable aria-label=\"Note\"><input type=\"hidden\" "
                  "name=\"textContent\"><input type=\"hidden\" name=\"isContentEditable\"></form>"
                  "<form id=\"lookup\"><input id=\"query\" aria-label=\"Query\"><input type=\"hidden\" "
                  "name=\"requestSubmit\"><input type=\"hidden\" name=\"submit\"></form>"
                  "<script>window.sent = 0; window.submitted = 0;"
                  "send.addEventListener('click', () => ++sent);"
                  "lookup.addEventListener('submit', (event) => { event.preventDefault(); ++submitted; });</script>");
        EXPECT_EQ(answer(describe_script(1)),
            (Json { { "found", true }, { "line", "button \"Send\"" }, { "password", false } }));
        EXPECT_EQ(answer(click_script(1)), (Json { { "ok", true }, { "label", "Send" } }));
        EXPECT_EQ(probe("sent"), 1);
        EXPECT_EQ(answer(type_script(2, "new", false)), (Json { { "ok", true }, { "label", "Note" } }));
        EXPECT_EQ(probe("note.textContent"), "new");
        EXPECT_EQ(answer(type_script(3, "kittens", true)), (Json { { "ok", true }, { "label", "Query" } }));
        EXPECT_EQ(probe("[query.value, submitted]"), (Json { "kittens", 1 }));
    }

    TEST_F(ActTest, DescribeGivesTheLineWithoutItsNumber)
    {
        show_read("<input type=\"password\" value=\"hunter2\" aria-label=\"Password\">"
                  "<input type=\"password\" role=\"textbox\" value=\"secret\" aria-label=\"Code\">"
                  "<a href=\"javascript:go()\">Run \"it\"</a>");
        EXPECT_EQ(answer(describe_script(1)),
            (Json { { "found", true }, { "line", "password \"Password\" (filled in)" }, { "password", true } }));
        EXPECT_EQ(answer(describe_script(2)),
            (Json { { "found", true }, { "line", "password \"Code\" (filled in)" }, { "password", true } }));
        EXPECT_EQ(answer(describe_script(3)),
            (Json { { "found", true }, { "line", "link \"Run 'it'\"" }, { "password", false } }));
    }

    TEST_F(ActTest, TypingIntoFields)
    {
        std::string const page = "<select id=\"size\" aria-label=\"Size\"><option value=\"\">Pick</option>"
                                 "<option value=\"xl\">Extra Large</option><option value=\"l\">Large</option>"
                                 "<option value=\"m\">Medium size</option></select>"
                                 "<input id=\"field\" aria-label=\"Field\" value=\"old\">"
                                 "<textarea id=\"area\" aria-label=\"Area\">old</textarea>"
                                 "<div id=\"note\" contenteditable aria-label=\"Note\">old</div>"
                                 "<div id=\"box\" role=\"button\">Box</div>"
                                 "<script>window.events = [];"
                                 "for (const id of ['size', 'field', 'area', 'note'])"
                                 "  for (const kind of ['input', 'change'])"
                                 "    document.getElementById(id).addEventListener(kind, (event) => events.push("
                                 "      id + ':' + kind + ':' + event.bubbles + ':' + (event.inputType || '') + ':'"
                                 "      + (event.data === undefined ? '' : event.data)));"
                                 // A page that tracks its field puts a setter of its own on it.
                                 "Object.defineProperty(field, 'value', { get() { return 'page'; }, "
                                 "  set(v) { window.bypassed = false; } });</script>";
        struct Case {
            char const* name;
            std::int64_t element;
            std::string text;
            Json answer;
            // A plain expression read afterwards, and what it must give.
            std::string probe;
            Json probed;
        };
        Json const size_ok = { { "ok", true }, { "label", "Size" } };
        std::string const tricky = "say \"hi\" \\ </script> @SUBMIT@ \xe2\x80\xa8 \xf0\x9f\x98\x80";
        std::vector<Case> const cases {
            { "select: exact text first", 1, "Large", size_ok, "size.value", "l" },
            { "select: by value", 1, "m", size_ok, "size.value", "m" },
            { "select: containment, any case", 1, "extra LARGE", size_ok, "size.value", "xl" },
            { "select: the first that contains it", 1, "large", size_ok, "size.value", "xl" },
            { "select: no option", 1, "Small", { { "error", "[1] has no option \xe2\x80\x9cSmall\xe2\x80\x9d." } },
                "size.value", "" },
            { "input, past the page's setter", 2, tricky, { { "ok", true }, { "label", "Field" } },
                "[Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get.call(field), "
                "window.bypassed === undefined]",
                { tricky, true } },
            { "input emptied", 2, "", { { "ok", true }, { "label", "Field" } },
                "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get.call(field)", "" },
            { "text area", 3, "two\nlines", { { "ok", true }, { "label", "Area" } }, "area.value", "two\nlines" },
            { "editable div", 4, "new", { { "ok", true }, { "label", "Note" } }, "note.textContent", "new" },
            { "a div that is not editable", 5, "x", { { "error", "[5] isn't something that can be typed into." } },
                "box.textContent", "Box" },
        };
        for (auto const& test : cases) {
            SCOPED_TRACE(test.name);
            show_read(page);
            EXPECT_EQ(answer(type_script(test.element, test.text, false)), test.answer);
            EXPECT_EQ(probe(test.probe), test.probed);
        }

        // The events that a typing sends, and none for a refusal.
        show_read(page);
        (void)answer(type_script(1, "Medium", false));
        (void)answer(type_script(1, "nothing like it", false));
        (void)answer(type_script(3, "hi", false));
        EXPECT_EQ(probe("events"),
            (Json { "size:input:true:insertText:Medium", "size:change:true::", "area:input:true:insertText:hi",
                "area:change:true::" }));
    }

    TEST_F(ActTest, APasswordFieldIsTypedIntoOnlyWithTheConsentToIt)
    {
        // A password field; a text box whose focus handler makes it one; one
        // whose type is written in capitals; a plain text box. In its own
        // world the page says that none of them is a password field.
        std::string const page
            = "<input id=\"secret\" type=\"password\" aria-label=\"Password\">"
              "<input id=\"turns\" aria-label=\"Code\" onfocus=\"this.setAttribute('type', 'password')\">"
              "<input id=\"shouting\" type=\"PASSWORD\" aria-label=\"Shout\">"
              "<input id=\"plain\" aria-label=\"Plain\">"
              "<script>window.inputs = 0;"
              "for (const field of document.querySelectorAll('input'))"
              "  field.addEventListener('input', () => ++inputs);"
              "Object.defineProperty(HTMLInputElement.prototype, 'type', { get() { return 'text'; } });"
              "const attribute = Element.prototype.getAttribute;"
              "Element.prototype.getAttribute = function (name) {"
              "  return name === 'type' ? 'text' : attribute.call(this, name); };</script>";
        auto const refused = [](int element) {
            return Json { { "error",
                fmt::format("[{}] is a password field, and typing into it was not approved.", element) } };
        };
        struct Case {
            char const* name;
            std::int64_t element;
            bool approved;
            Json answer;
            std::string value;
        };
        for (auto const& test : std::vector<Case> {
                 { "a password field", 1, false, refused(1), "" },
                 { "a password field, approved as one", 1, true, { { "ok", true }, { "label", "Password" } },
                     "hunter2" },
                 { "a text box that turns into one", 2, false, refused(2), "" },
                 { "a type in capitals", 3, false, refused(3), "" },
                 { "a text box", 4, false, { { "ok", true }, { "label", "Plain" } }, "hunter2" },
             }) {
            SCOPED_TRACE(test.name);
            show_read(page);
            EXPECT_EQ(answer(describe_script(2)),
                (Json { { "found", true }, { "line", "textbox \"Code\"" }, { "password", false } }));
            EXPECT_EQ(answer(type_script(test.element, "hunter2", true, test.approved)), test.answer);
            auto const id = std::vector<std::string> { "secret", "turns", "shouting", "plain" }[test.element - 1];
            EXPECT_EQ(probe(id + ".value"), test.value);
            // A refusal sends no event either.
            EXPECT_EQ(probe("inputs"), test.value.empty() ? 0 : 1);
        }
    }

    TEST_F(ActTest, SubmitSendsEnterAndSubmitsUnlessThePageCancelsIt)
    {
        // Each form reports its submit handler's runs and stays on the page.
        // Fields named "submit" and "requestSubmit" hide the form's own
        // operations.
        std::string const page
            = "<form id=\"open\"><input id=\"plain\" aria-label=\"Plain\"><input type=\"submit\" name=\"submit\" "
              "value=\"Go\"><button type=\"button\" name=\"requestSubmit\">More</button></form>"
              "<form id=\"guarded\"><input id=\"cancels\" aria-label=\"Cancels\"></form>"
              "<input id=\"alone\" aria-label=\"Alone\">"
              "<script>window.keys = []; window.submits = [];"
              "for (const form of document.forms) form.addEventListener('submit', (event) => {"
              "  event.preventDefault(); submits.push(form.id); });"
              "for (const field of document.querySelectorAll('input:not([type=submit])'))"
              "  for (const kind of ['keydown', 'keypress', 'keyup'])"
              "    field.addEventListener(kind, (event) => {"
              "      keys.push([field.id, kind, event.key, event.code, event.keyCode, event.which, event.bubbles,"
              "        event.cancelable].join(':'));"
              "      if (field.id === 'cancels' && kind === 'keydown') event.preventDefault(); });"
              "</script>";
        struct Case {
            char const* name;
            std::int64_t element;
            bool submit;
            Json submits;
        };
        for (auto const& test : std::vector<Case> {
                 { "submits its form", 1, true, { "open" } },
                 { "a cancelled Enter submits nothing", 4, true, Json::array() },
                 { "no form to submit", 5, true, Json::array() },
                 { "no submit asked", 1, false, Json::array() },
             }) {
            SCOPED_TRACE(test.name);
            show_read(page);
            // The fields that take a number, in document order.
            auto const label = probe(fmt::format(
                "[...document.querySelectorAll('input, button')][{}].getAttribute('aria-label')", test.element - 1));
            EXPECT_EQ(
                answer(type_script(test.element, "query", test.submit)), (Json { { "ok", true }, { "label", label } }));
            EXPECT_EQ(probe("submits"), test.submits);
            Json keys = Json::array();
            if (test.submit) {
                std::string const id = label.get<std::string>() == "Plain" ? "plain"
                    : label.get<std::string>() == "Cancels"                ? "cancels"
                                                                           : "alone";
                for (auto const* kind : { "keydown", "keypress", "keyup" })
                    keys.push_back(id + ":" + kind + ":Enter:Enter:13:13:true:true");
            }
            EXPECT_EQ(probe("keys"), keys);
        }
    }

    TEST_F(ActTest, ThrownThingsBecomeTheErrorAnswer)
    {
        show("<p>page</p>");
        struct Case {
            std::string script;
            Json answer;
        };
        for (auto const& [script, expected] : std::vector<Case> {
                 { "throw new Error('boom');", { { "__error", "boom" } } },
                 { "throw new TypeError('');", { { "__error", "TypeError" } } },
                 { "throw null;", { { "__error", "null" } } },
                 { "throw 'plain text';", { { "__error", "plain text" } } },
                 { "throw Object.create(null);", { { "__error", "[object Object]" } } },
                 { "missingName.call();", { { "__error", "Can't find variable: missingName" } } },
                 { "const cycle = {}; cycle.self = cycle; return cycle;",
                     { { "__error", "JSON.stringify cannot serialize cyclic structures." } } },
                 { "return { list: [1, 'two', null], deep: { yes: true } };",
                     { { "list", { 1, "two", nullptr } }, { "deep", { { "yes", true } } } } },
                 // A line comment at the end cannot swallow the function's close.
                 { "return 7; // the end", 7 },
             }) {
            SCOPED_TRACE(script);
            EXPECT_EQ(answer(script), expected);
        }
    }

}
}
