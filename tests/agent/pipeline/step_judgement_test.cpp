/*
 * Checks the helpers that turn a pending agent step into an approval prompt: a mode string is
 * parsed, then combined with a locally set mode, the target element number is read from browser
 * steps, and approval_request assembles heading, detail, facts and warnings. Every test builds its
 * step through the step helper, so the id, tarvo number and title stay fixed and only the name and
 * arguments vary. The element test also compares element_ref with browser::reference, so what is
 * judged matches what the browser would act on.
 */
#include "agent/pipeline/step_judgement.h"

#include "agent/browser/browser.h"

#include <gtest/gtest.h>

namespace tarvo::agent::pipeline {
namespace {

    using Json = nlohmann::json;
    using Facts = std::vector<std::pair<std::string, std::string>>;

    // Builds a manual, pending call with id "step-1" and tarvo {12, "Fix the build"};
    // ApprovalRequestByStepName checks that these three values reach the request unchanged.
    api::Call step(std::string name, Json arguments)
    {
        return api::Call {
            .id = "step-1",
            .tarvo = { 12, "Fix the build" },
            .name = std::move(name),
            .arguments = std::move(arguments),
            .mode = "manual",
            .status = "pending",
        };
    }

    TEST(StepJudgement, CallModeIsExactAndAnythingElseAsks)
    {
        // Only the exact lowercase strings map to Chat or Auto; case variants, longer words and
        // the empty string all fall back to Manual.
        EXPECT_EQ(call_mode("chat"), Mode::Chat);
        EXPECT_EQ(call_mode("auto"), Mode::Auto);
        for (auto const* text : { "manual", "Auto", "automatic", "", "CHAT" })
            EXPECT_EQ(call_mode(text), Mode::Manual) << text;
    }

    TEST(StepJudgement, TheLocalModeWinsOnlyWhenStricter)
    {
        // Each row gives the call's mode, the local mode and the expected result, with strictness
        // rising from Auto to Manual to Chat: call Auto with local Manual gives Manual, while call
        // Chat with local Manual stays Chat.
        struct Case {
            Mode call, local, effective;
        };
        Case const cases[] = {
            { Mode::Auto, Mode::Auto, Mode::Auto },
            { Mode::Auto, Mode::Manual, Mode::Manual },
            { Mode::Auto, Mode::Chat, Mode::Chat },
            { Mode::Manual, Mode::Auto, Mode::Manual },
            { Mode::Chat, Mode::Auto, Mode::Chat },
            { Mode::Chat, Mode::Manual, Mode::Chat },
        };
        for (auto const& c : cases)
            EXPECT_EQ(effective_mode(c.call, c.local), c.effective);
    }

    TEST(StepJudgement, ReviewNotesNameEachFlagThenTheElement)
    {
        // One flag is built with Flag::warn and the other directly with Level::danger, and both
        // notes come out the same way: the level is ignored and each reason gets the prefix "it ".
        std::vector<Flag> const flags
            = { Flag::warn("deletes files"), { "formats or partitions a disk", Flag::Level::danger } };
        EXPECT_EQ(review_notes(flags, std::nullopt),
            (std::vector<std::string> { "it deletes files", "it formats or partitions a disk" }));
        // With no flags, the element's description becomes a single note starting "the element
        // is"; with neither flags nor an element there are no notes.
        EXPECT_EQ(review_notes({}, ElementInfo { "a text field \"Name\"", false }),
            (std::vector<std::string> { "the element is a text field \"Name\"" }));
        EXPECT_TRUE(review_notes({}, std::nullopt).empty());
    }

    // The element judged is the one that the step acts on: its number is
    // read as the browser reads it, also when it is written as text.
    TEST(StepJudgement, ElementRefIsTheNumberTheBrowserActsOn)
    {
        struct Case {
            std::string name;
            Json arguments;
            std::optional<std::int64_t> ref;
        };
        // A ref is accepted as a positive integer, or as text with surrounding spaces, brackets
        // and a leading plus. These give no ref: zero, negatives, spaces inside the brackets,
        // fractions, non-numeric text, a missing key, arguments that are not an object, and a
        // value one past the int64 maximum. A browser_read step gives none even with a valid ref.
        Case const cases[] = {
            { "browser_click", { { "ref", 7 } }, 7 },
            { "browser_type", { { "ref", "7" } }, 7 },
            { "browser_type", { { "ref", "[7]" } }, 7 },
            { "browser_type", { { "ref", " [[7]] " } }, 7 },
            { "browser_click", { { "ref", "+7" } }, 7 },
            { "browser_type", { { "ref", -3 } }, std::nullopt },
            { "browser_type", { { "ref", 0 } }, std::nullopt },
            { "browser_type", { { "ref", "[ 7 ]" } }, std::nullopt },
            { "browser_click", { { "ref", 2.5 } }, std::nullopt },
            { "browser_click", { { "ref", "x" } }, std::nullopt },
            { "browser_click", Json::object(), std::nullopt },
            { "browser_click", { { "ref", 9223372036854775808ull } }, std::nullopt },
            { "browser_read", { { "ref", 7 } }, std::nullopt },
            { "browser_click", Json::array({ 7 }), std::nullopt },
        };
        for (auto const& c : cases) {
            EXPECT_EQ(element_ref(step(c.name, c.arguments)), c.ref) << c.name << " " << c.arguments.dump();
            // Whatever the browser would act on is what was judged.
            auto const acted_on = browser::reference(c.arguments);
            // Only type and click steps are compared, because browser::reference is given the
            // arguments but not the step name.
            if (c.name == "browser_type" || c.name == "browser_click") {
                EXPECT_EQ(c.ref, acted_on.is_ok() ? std::optional(acted_on.value()) : std::nullopt)
                    << c.arguments.dump();
            }
        }
    }

    TEST(StepJudgement, ApprovalRequestByStepName)
    {
        struct Case {
            std::string name;
            Json arguments;
            std::optional<ElementInfo> element;
            std::string kind;
            std::string heading;
            std::string detail;
            Facts facts;
        };
        ElementInfo const field { "a text field \"Email\"", false };
        // The rows fix these rules. Detail is copied verbatim and untrimmed. browser_type adds an
        // Into fact only when an element is known, and a Then fact only for a boolean true submit;
        // the string "true" adds nothing. A click shows the element's description, or else
        // "Element [" plus the dumped ref JSON, so a missing ref reads "Element [null]". Unknown
        // step names get kind command, with the arguments dumped compactly and keys sorted.
        Case const cases[] = {
            { "run_command", { { "command", "  ls -la " } }, std::nullopt, "command",
                "Tarvo AI wants to run a command in your shell", "  ls -la ",
                { { "Folder", "Your home folder" }, { "Stops after", "120 seconds" } } },
            { "browser_open", { { "url", " example.com " } }, std::nullopt, "browser",
                "Tarvo AI wants to open a page in its browser", " example.com ", {} },
            { "browser_read", Json::object(), std::nullopt, "browser",
                "Tarvo AI wants to read the page open in its browser", "", {} },
            { "browser_type", { { "text", "hello" }, { "submit", true } }, field, "browser",
                "Tarvo AI wants to type on the page in its browser", "hello",
                { { "Into", field.description }, { "Then", "Presses Enter" } } },
            { "browser_type", { { "text", "hello" }, { "submit", "true" } }, std::nullopt, "browser",
                "Tarvo AI wants to type on the page in its browser", "hello", {} },
            { "browser_back", Json::object(), std::nullopt, "browser",
                "Tarvo AI wants to go back a page in its browser", "", {} },
            { "browser_click", { { "ref", 7 } }, field, "browser", "Tarvo AI wants to click on the page in its browser",
                field.description, {} },
            { "browser_click", { { "ref", 7 } }, std::nullopt, "browser",
                "Tarvo AI wants to click on the page in its browser", "Element [7]", {} },
            { "browser_click", Json::object(), std::nullopt, "browser",
                "Tarvo AI wants to click on the page in its browser", "Element [null]", {} },
            { "browser_click", { { "ref", "x" } }, std::nullopt, "browser",
                "Tarvo AI wants to click on the page in its browser", "Element [\"x\"]", {} },
            { "browser_scroll", { { "direction", "down" } }, std::nullopt, "browser",
                "Tarvo AI wants to scroll the page in its browser", "", {} },
            { "make_coffee", { { "sugar", 2 }, { "milk", true } }, std::nullopt, "command",
                "Tarvo AI wants to take a step (make_coffee)", R"({"milk":true,"sugar":2})", {} },
            { "make_coffee", nullptr, std::nullopt, "command", "Tarvo AI wants to take a step (make_coffee)", "null",
                {} },
        };
        for (auto const& c : cases) {
            // No flags and no project are passed, so no row has warnings, and run_command shows
            // the home folder and the 120-second default.
            auto const request = approval_request(step(c.name, c.arguments), {}, c.element, std::nullopt);
            SCOPED_TRACE(c.name + " " + c.arguments.dump());
            EXPECT_EQ(request.id, "step-1");
            EXPECT_EQ(request.tarvo, 12);
            EXPECT_EQ(request.tarvo_title, "Fix the build");
            EXPECT_EQ(request.kind, c.kind);
            EXPECT_EQ(request.heading, c.heading);
            EXPECT_EQ(request.detail, c.detail);
            EXPECT_EQ(request.facts, c.facts);
            EXPECT_TRUE(request.warnings.empty());
        }
    }

    TEST(StepJudgement, CommandFactsShowTheFolderAndTheTimeOut)
    {
        struct Case {
            Json arguments;
            std::optional<std::filesystem::path> project;
            std::string folder;
            std::string stops_after;
        };
        // A non-empty string cwd is shown as given; an empty or missing cwd shows the project
        // folder marked "(project folder)", and without a project the home folder is shown. The
        // timeout is clamped to 1 to 600 whole seconds: 2.5 gives 2, 0.5 and -7.5 give 1, and 1e30
        // and the uint64 maximum give 600. A non-number such as "30" keeps the 120 default.
        Case const cases[] = {
            { { { "cwd", "src" } }, "/work/app", "src", "120 seconds" },
            { { { "cwd", "" } }, "/work/app", "/work/app (project folder)", "120 seconds" },
            { Json::object(), "/work/app", "/work/app (project folder)", "120 seconds" },
            { { { "cwd", 5 } }, std::nullopt, "Your home folder", "120 seconds" },
            { { { "timeout_seconds", 0 } }, std::nullopt, "Your home folder", "1 seconds" },
            { { { "timeout_seconds", 601 } }, std::nullopt, "Your home folder", "600 seconds" },
            { { { "timeout_seconds", 30 } }, std::nullopt, "Your home folder", "30 seconds" },
            // Odd values show what the command will run with.
            { { { "timeout_seconds", -5 } }, std::nullopt, "Your home folder", "1 seconds" },
            { { { "timeout_seconds", 2.5 } }, std::nullopt, "Your home folder", "2 seconds" },
            { { { "timeout_seconds", 300.5 } }, std::nullopt, "Your home folder", "300 seconds" },
            { { { "timeout_seconds", 0.5 } }, std::nullopt, "Your home folder", "1 seconds" },
            { { { "timeout_seconds", -7.5 } }, std::nullopt, "Your home folder", "1 seconds" },
            { { { "timeout_seconds", 1e30 } }, std::nullopt, "Your home folder", "600 seconds" },
            { { { "timeout_seconds", "30" } }, std::nullopt, "Your home folder", "120 seconds" },
            { { { "timeout_seconds", 18446744073709551615ull } }, std::nullopt, "Your home folder", "600 seconds" },
        };
        for (auto const& c : cases) {
            auto arguments = c.arguments;
            // The command is added to a copy, so the const case stays untouched and only the
            // folder and timeout differ between rows.
            arguments["command"] = "make";
            auto const request = approval_request(step("run_command", arguments), {}, std::nullopt, c.project);
            EXPECT_EQ(request.facts, (Facts { { "Folder", c.folder }, { "Stops after", c.stops_after } }))
                << arguments.dump();
        }
    }

    TEST(StepJudgement, WarningsAreSentencesInFlagOrder)
    {
        std::vector<Flag> const flags = { { "deletes a whole home, system or top-level folder", Flag::Level::danger },
            Flag::warn("deletes files") };
        // Each flag's reason becomes a sentence starting "It " and ending in a full stop, kept in
        // flag order whatever its level.
        auto const request
            = approval_request(step("run_command", { { "command", "rm -rf ~" } }), flags, std::nullopt, {});
        EXPECT_EQ(request.warnings,
            (std::vector<std::string> { "It deletes a whole home, system or top-level folder.", "It deletes files." }));
    }

    TEST(StepJudgement, TheRequestIsCompactJsonInFieldOrder)
    {
        // Keys come out in declaration order rather than sorted, and facts as arrays of pairs.
        // "<b>" is left as is, and the newline is escaped as \n.
        approval::Request const request {
            .id = "s",
            .tarvo = 12,
            .tarvo_title = "T <b>",
            .kind = "command",
            .heading = "H",
            .detail = "d\n",
            .facts = { { "Folder", "/x" } },
            .warnings = { "It deletes files." },
        };
        EXPECT_EQ(request.to_compact_json(),
            R"({"id":"s","tarvo":12,"tarvo_title":"T <b>","kind":"command","heading":"H","detail":"d\n",)"
            R"("facts":[["Folder","/x"]],"warnings":["It deletes files."]})");
        // A default request still writes every key, with empty strings, zero and empty arrays.
        EXPECT_EQ(approval::Request {}.to_compact_json(),
            R"({"id":"","tarvo":0,"tarvo_title":"","kind":"","heading":"","detail":"","facts":[],"warnings":[]})");
    }

}
}
