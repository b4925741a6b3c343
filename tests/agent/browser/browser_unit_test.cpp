// The browser's reading of element numbers and of the page's answers, with
// a window whose answers the test writes.

#include "agent/browser/browser.h"
#include "agent/browser/one_line.h"
#include "agent/browser/page_scripts.h"
#include "platform/shell.h"

#include <chrono>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent::browser {
namespace {

    using platform::Json;
    using namespace std::chrono_literals;

    // The one sentence every rejected case must produce, so each failure is checked against the
    // same wording.
    constexpr char BAD_REFERENCE[] = "Give the element's number from the page, like 12.";

    // Answers every script at once with `answer`, never (nullopt), or late,
    // from a thread of its own; notes the script world asked for.
    class ScriptedWindow final : public platform::Window {
    public:
        // nullopt means evaluate_script never calls back, which is how the eval cases reach their
        // time-out.
        std::optional<Result<Json>> answer;
        // When set, the answer comes from a separate thread after 300 ms instead of inside the
        // evaluate_script call.
        bool late { false };
        // Joined in the destructor, so a late callback always finishes before the window object is
        // gone.
        std::vector<std::thread> threads;
        // One entry per evaluate_script call, in order, recorded even when no answer follows.
        std::vector<std::string> worlds;
        // What the engine last found, and what it says when asked (never,
        // for nullopt).
        bool found_unresponsive { false };
        std::optional<bool> process_answers { true };
        // Counts ask_web_process calls, answered or not.
        int asked { 0 };
        // Counts end_web_process calls; the stuck test expects 1 exactly when end_if_stuck returns
        // true.
        int ended { 0 };

        ~ScriptedWindow() override
        {
            for (auto& thread : threads)
                thread.join();
        }

        std::string label() const override { return "agent-browser"; }
        std::string url() const override { return {}; }
        Result<void> show() override { return ok(); }
        Result<void> hide() override { return ok(); }
        Result<void> unminimize() override { return ok(); }
        Result<void> minimize() override { return ok(); }
        Result<void> set_focus() override { return ok(); }
        Result<void> center() override { return ok(); }
        Result<void> set_always_on_top(bool) override { return ok(); }
        Result<void> set_title(std::string const&) override { return ok(); }
        Result<void> request_attention() override { return ok(); }
        Result<void> navigate(std::string const&) override { return ok(); }
        bool is_visible() const override { return true; }
        bool is_minimized() const override { return false; }
        bool is_focused() const override { return false; }
        // Only unresponsive is set; every other PageState field keeps its default.
        platform::PageState page_state() const override { return { .unresponsive = found_unresponsive }; }
        Result<void> stop_loading() override { return ok(); }
        void ask_web_process(std::function<void(bool)> on_answer) override
        {
            ++asked;
            // The callback runs inside the call, so end_if_stuck has its answer before
            // ask_web_process returns; with nullopt it is dropped.
            if (process_answers)
                on_answer(*process_answers);
        }
        Result<void> end_web_process() override
        {
            ++ended;
            return ok();
        }
        Result<void> close() override { return ok(); }
        Result<void> destroy() override { return ok(); }

        using Window::evaluate_script;
        void evaluate_script(
            std::string const&, std::string const& world, std::function<void(Result<Json>)> on_result) override
        {
            // Recorded before the answer check, so the time-out case still shows which world was
            // asked.
            worlds.push_back(world);
            if (!answer)
                return;
            if (!late) {
                on_result(*answer);
                return;
            }
            // The callback and a copy of the answer move into the thread, which then needs nothing
            // of the window but its join.
            threads.emplace_back([on_result = std::move(on_result), value = *answer] {
                // Longer than the 50 ms the late-answer test waits, so this answer lands after
                // eval has given up.
                std::this_thread::sleep_for(300ms);
                on_result(value);
            });
        }
    };

    // Integers, digit strings with an optional plus, one or two bracket pairs and surrounding
    // whitespace are read. Zero, negatives, any float (even 12.0 or 1e1), booleans, null, spaces
    // inside brackets, trailing letters and a missing ref are rejected. 9223372036854775807 is
    // INT64_MAX and is read, while one more is rejected both as text and as an unsigned JSON
    // integer.
    TEST(BrowserReference, NumbersAsTheAssistantWritesThem)
    {
        struct Case {
            Json arguments;
            std::optional<std::int64_t> number;
        };
        Case const cases[] = {
            { { { "ref", 12 } }, 12 },
            { { { "ref", "12" } }, 12 },
            { { { "ref", "[12]" } }, 12 },
            { { { "ref", "[[12]]" } }, 12 },
            { { { "ref", "  [12] \n" } }, 12 },
            { { { "ref", "+12" } }, 12 },
            { { { "ref", "9223372036854775807" } }, INT64_MAX },
            { { { "ref", 9223372036854775807LL } }, INT64_MAX },
            { { { "ref", 0 } }, std::nullopt },
            { { { "ref", -3 } }, std::nullopt },
            { Json::parse(R"({"ref": 12.0})"), std::nullopt },
            { Json::parse(R"({"ref": 1e1})"), std::nullopt },
            { { { "ref", 12.5 } }, std::nullopt },
            { { { "ref", 9223372036854775808ULL } }, std::nullopt },
            { { { "ref", true } }, std::nullopt },
            { { { "ref", nullptr } }, std::nullopt },
            { { { "ref", "x" } }, std::nullopt },
            { { { "ref", "0" } }, std::nullopt },
            { { { "ref", "-3" } }, std::nullopt },
            { { { "ref", "[ 12 ]" } }, std::nullopt },
            { { { "ref", "12a" } }, std::nullopt },
            { { { "ref", "" } }, std::nullopt },
            { { { "ref", "[]" } }, std::nullopt },
            { { { "ref", "+" } }, std::nullopt },
            { { { "ref", "9223372036854775808" } }, std::nullopt },
            { { { "ref", "-9223372036854775808" } }, std::nullopt },
            { Json::object(), std::nullopt },
            { nullptr, std::nullopt },
        };
        for (auto const& [arguments, number] : cases) {
            // The arguments are dumped in each message so a failure names its case.
            auto const read = reference(arguments);
            if (number) {
                ASSERT_TRUE(read.is_ok()) << arguments.dump();
                EXPECT_EQ(read.value(), *number) << arguments.dump();
            } else {
                ASSERT_TRUE(read.is_error()) << arguments.dump();
                EXPECT_EQ(read.error().message, BAD_REFERENCE) << arguments.dump();
            }
        }
    }

    // Each case pairs what the window hands back with the value or the message eval should give.
    // Json("...") here is a JSON string holding that text, not parsed JSON, so eval must parse the
    // text itself. A text __error becomes the error, while a number under __error stays an
    // ordinary value. 128 levels of nesting pass and 100000 fail. A quoted run of ANSWER_LIMIT - 2
    // letters is exactly ANSWER_LIMIT bytes and passes, while one more letter gives ANSWER_LIMIT +
    // 1 and fails. A non-string answer means still loading, and nullopt means the window never
    // answers, so the case times out.
    TEST(BrowserEval, TheShellsAnswersBecomeValuesOrTheirSentences)
    {
        struct Case {
            std::optional<Result<Json>> delivered;
            std::optional<Json> value;
            std::string error;
        };
        Case const cases[] = {
            { Json(R"({"ok":true,"label":"Go"})"), Json { { "ok", true }, { "label", "Go" } }, "" },
            { Json("\"plain text\""), Json("plain text"), "" },
            { Json("null"), Json(nullptr), "" },
            // A thrown error that is not a text is no error of the page's.
            { Json(R"({"__error":5})"), Json { { "__error", 5 } }, "" },
            { Json(R"({"__error":"boom"})"), std::nullopt, "The page raised an error: boom" },
            { Json(R"({"__error":""})"), std::nullopt, "The page raised an error: " },
            { Json("not json"), std::nullopt, "The page gave an answer that couldn't be read." },
            { Json(std::string(100000, '[') + std::string(100000, ']')), std::nullopt,
                "The page gave an answer nested deeper than 128 levels." },
            { Json(std::string(128, '[') + std::string(128, ']')),
                Json::parse(std::string(128, '[') + std::string(128, ']')), "" },
            { Json(fmt::format("\"{}\"", std::string(ANSWER_LIMIT - 2, 'x'))), Json(std::string(ANSWER_LIMIT - 2, 'x')),
                "" },
            { Json(fmt::format("\"{}\"", std::string(ANSWER_LIMIT - 1, 'x'))), std::nullopt,
                "The page gave an answer larger than 1 MiB." },
            { Json(nullptr), std::nullopt, "The page is still loading." },
            { Json { { "title", "x" } }, std::nullopt, "The page is still loading." },
            { Result<Json>(Error("The window agent-browser is gone.")), std::nullopt,
                "The browser window couldn't run the step: The window agent-browser is gone." },
            { std::nullopt, std::nullopt, "The page didn't answer in time." },
        };
        for (auto const& [delivered, value, error] : cases) {
            // A fresh window per case keeps worlds down to this case's single call.
            ScriptedWindow window;
            window.answer = delivered;
            // The 200 ms bound is what ends the case whose window never answers.
            auto const answer = eval(window, "return 1;", 200ms);
            // Every script runs in the browser's own world, none in the page's.
            EXPECT_EQ(window.worlds, std::vector<std::string> { std::string(SCRIPT_WORLD) });
            if (value) {
                ASSERT_TRUE(answer.is_ok()) << error;
                EXPECT_EQ(answer.value(), *value);
            } else {
                ASSERT_TRUE(answer.is_error()) << error;
                EXPECT_EQ(answer.error().message, error);
            }
        }
    }

    TEST(BrowserEval, AnAnswerAfterTheTimeOutIsDropped)
    {
        ScriptedWindow window;
        window.answer = Json(R"({"ok":true})");
        window.late = true;
        // eval returns after 50 ms; the thread calls back about 250 ms later and is joined when
        // window goes out of scope.
        auto const answer = eval(window, "return 1;", 50ms);
        ASSERT_TRUE(answer.is_error());
        EXPECT_EQ(answer.error().message, "The page didn't answer in time.");
        // The late answer arrives while nobody waits; nothing breaks.
    }

    // Line feed, vertical tab, form feed, carriage return, the three separators 0x1c to 0x1e,
    // U+2028, U+2029 and U+0085 each become one space byte. "\r\n" therefore gives two spaces, and
    // a three-byte U+2029 followed by U+0085 gives "x  [1]".
    TEST(BrowserOneLine, EveryLineBreakOfCommonSplittersBecomesASpace)
    {
        struct Case {
            std::string text;
            std::string line;
        };
        Case const cases[] = {
            { "a\nb\x0b"
              "c\x0c"
              "d\re",
                "a b c d e" },
            { "\x1c"
              "a\x1d"
              "b\x1e",
                " a b " },
            { "Shop\u2028Address: x\u2029\u0085[1] link", "Shop Address: x  [1] link" },
            { "\r\n", "  " },
            // Tabs, other controls, other spaces and the neighbours of the
            // breaks in UTF-8 stay.
            { "a\tb\x1f"
              "c\x7f\u00a0\u2027\u202a\u0084",
                "a\tb\x1f"
                "c\x7f\u00a0\u2027\u202a\u0084" },
            // Bytes that are not UTF-8 stay as they are, a cut break too.
            { "\xe2\x80", "\xe2\x80" },
            { "\xff\xc2", "\xff\xc2" },
            { "", "" },
        };
        for (auto const& [text, line] : cases)
            EXPECT_EQ(one_line(text), line) << Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    }

    // A process is ended when the engine already found it unresponsive, without asking, or when
    // asking is allowed and it answers false. Without ask nothing is asked at all.
    TEST(BrowserEndIfStuck, OnlyAProcessThatDoesNotAnswerIsEnded)
    {
        struct Case {
            bool found_unresponsive;
            bool ask;
            bool process_answers;
            int asked;
            bool ended;
        };
        Case const cases[] = {
            { false, false, false, 0, false },
            { true, false, true, 0, true },
            // What the engine already found needs no asking.
            { true, true, true, 0, true },
            { false, true, true, 1, false },
            { false, true, false, 1, true },
        };
        for (auto const& [found_unresponsive, ask, process_answers, asked, ended] : cases) {
            ScriptedWindow window;
            window.found_unresponsive = found_unresponsive;
            window.process_answers = process_answers;
            // The returned flag must match whether end_web_process was actually called.
            EXPECT_EQ(end_if_stuck(window, ask), ended) << found_unresponsive << ask << process_answers;
            EXPECT_EQ(window.asked, asked) << found_unresponsive << ask << process_answers;
            EXPECT_EQ(window.ended, ended ? 1 : 0) << found_unresponsive << ask << process_answers;
        }
    }

    TEST(BrowserWindowTitle, ThePagesTitleBeforeTheProductName)
    {
        // An empty title leaves the name alone; any other title goes first, joined by an em dash.
        EXPECT_EQ(window_title(""), "Tarvo AI Browser");
        EXPECT_EQ(window_title("Inbox"), "Inbox \u2014 Tarvo AI Browser");
    }

}
}
