// What the browser makes of the dialogs that its pages show: one line each,
// made of the page's text on one line and cut short, a bounded number kept
// per step, and the answers that let the page go on.

#include "agent/browser/page_dialogs.h"

#include <gtest/gtest.h>
#include <thread>

namespace tarvo::agent::browser {
namespace {

    using platform::PageDialog;
    using platform::PageDialogKind;

    // Each kind has its own sentence. The text is put on one line and trimmed, so the leading
    // spaces and trailing U+2028 go, and the answer given is in parentheses. Print and file choice
    // show no text.
    TEST(DialogLine, TellsWhatThePageAskedAndHowItWasAnswered)
    {
        struct Case {
            PageDialog dialog;
            std::string line;
        };
        Case const cases[] = {
            { { PageDialogKind::Message, "Session\nexpired" },
                "The page showed a message: \u201cSession expired\u201d." },
            { { PageDialogKind::Question, "  Delete it?\u2028" },
                "The page asked: \u201cDelete it?\u201d (declined)." },
            { { PageDialogKind::TextQuestion, "Your name?" },
                "The page asked for text: \u201cYour name?\u201d (declined)." },
            { { PageDialogKind::LeavePage, "Unsaved" },
                "The page asked to be kept open: \u201cUnsaved\u201d (it was left)." },
            { { PageDialogKind::Print, "" }, "The page asked to print (refused)." },
            { { PageDialogKind::FileChoice, "" }, "The page asked for a file (refused)." },
            { { PageDialogKind::Message, "" }, "The page showed a message: \u201c\u201d." },
        };
        for (auto const& [dialog, line] : cases)
            EXPECT_EQ(dialog_line(dialog), line);
    }

    TEST(DialogLine, KeepsTheFirstCharactersOfALongText)
    {
        // 5000 two-byte characters, far past the limit, so the cut must fall on a whole character.
        std::string accents;
        for (int i = 0; i < 5000; ++i)
            accents += "\u00e9";
        // TEXT_LIMIT characters, not bytes: a cut by bytes would keep half as many of these and
        // could split one.
        std::string kept;
        for (std::size_t i = 0; i < PageDialogs::TEXT_LIMIT; ++i)
            kept += "\u00e9";
        EXPECT_EQ(
            dialog_line({ PageDialogKind::Message, accents }), "The page showed a message: \u201c" + kept + "\u201d.");
        // A text of separators alone leaves nothing, however long it is.
        EXPECT_EQ(dialog_line({ PageDialogKind::Message, std::string(100000, '\n') }),
            "The page showed a message: \u201c\u201d.");
    }

    // Only the leave-page dialog gets true; every other kind is answered false. Each answer still
    // adds a line, six in all.
    TEST(PageDialogs, AnswersSoThatThePageGoesOn)
    {
        PageDialogs dialogs;
        EXPECT_FALSE(dialogs.answer({ PageDialogKind::Message, "Hi" }));
        EXPECT_FALSE(dialogs.answer({ PageDialogKind::Question, "Sure?" }));
        EXPECT_FALSE(dialogs.answer({ PageDialogKind::TextQuestion, "Name?" }));
        EXPECT_TRUE(dialogs.answer({ PageDialogKind::LeavePage, "Unsaved" }));
        EXPECT_FALSE(dialogs.answer({ PageDialogKind::Print, "" }));
        EXPECT_FALSE(dialogs.answer({ PageDialogKind::FileChoice, "" }));
        EXPECT_EQ(dialogs.take_lines().size(), 6u);
    }

    TEST(PageDialogs, KeepsTheFirstFewAndCountsTheRestUntilTaken)
    {
        PageDialogs dialogs;
        EXPECT_TRUE(dialogs.take_lines().empty());

        // KEPT + 1 dialogs: the first KEPT are kept as lines and the extra one only counted,
        // giving KEPT + 1 lines.
        for (std::size_t i = 0; i <= PageDialogs::KEPT; ++i)
            dialogs.answer({ PageDialogKind::Message, std::to_string(i) });
        auto lines = dialogs.take_lines();
        ASSERT_EQ(lines.size(), PageDialogs::KEPT + 1);
        EXPECT_EQ(lines.front(), "The page showed a message: \u201c0\u201d.");
        EXPECT_EQ(lines.back(), "The page showed 1 more dialog.");
        // take_lines empties both the kept lines and the count.
        EXPECT_TRUE(dialogs.take_lines().empty());

        // KEPT + 5 answers leave 5 counted, and the plural wording is expected.
        for (std::size_t i = 0; i < PageDialogs::KEPT + 5; ++i)
            dialogs.answer({ PageDialogKind::Print, "" });
        EXPECT_EQ(dialogs.take_lines().back(), "The page showed 5 more dialogs.");

        dialogs.answer({ PageDialogKind::Print, "" });
        // forget drops what is pending without returning it.
        dialogs.forget();
        EXPECT_TRUE(dialogs.take_lines().empty());
    }

    // A page that shows dialogs in a loop, answered on one thread while the
    // step's lines are taken on another: nothing grows past the bound.
    TEST(PageDialogs, ALoopOfDialogsStaysBoundedWhileTheStepTakesItsLines)
    {
        // 20000 dialogs of 1000 characters each, answered concurrently with 200 takes; each take
        // must stay within KEPT lines plus the count line.
        PageDialogs dialogs;
        std::thread page([&] {
            for (int i = 0; i < 20000; ++i)
                dialogs.answer({ PageDialogKind::Message, std::string(1000, 'x') });
        });
        for (int take = 0; take < 200; ++take)
            EXPECT_LE(dialogs.take_lines().size(), PageDialogs::KEPT + 1);
        page.join();
        EXPECT_LE(dialogs.take_lines().size(), PageDialogs::KEPT + 1);
    }

}
}
