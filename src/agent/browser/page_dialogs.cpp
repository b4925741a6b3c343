/*
 * Turns each dialog a page opens into a line of the step's output and answers it at once. The
 * window's hook calls answer on the main thread, and the worker calls forget before a step and
 * take_lines after it, all under one mutex; dialog_line puts the page's own text on one line of at
 * most TEXT_LIMIT characters.
 */
#include "agent/browser/page_dialogs.h"

#include "agent/browser/one_line.h"
#include "base/utf8.h"

#include <fmt/format.h>

namespace tarvo::agent::browser {

namespace {

    // Enough bytes for the kept characters and the separators among them;
    // a page's text may be as long as it likes.
    constexpr std::size_t TEXT_BYTES = PageDialogs::TEXT_LIMIT * 16;

    // Runs of spaces, as a line break between words leaves them, become one.
    std::string single_spaced(std::string_view text)
    {
        std::string spaced;
        spaced.reserve(text.size());
        for (char const c : text) {
            // A space is kept only when the last kept byte is not one, so "a   b" becomes "a b"; a
            // single leading space survives until the trim.
            if (c != ' ' || spaced.empty() || spaced.back() != ' ')
                spaced += c;
        }
        return spaced;
    }

    std::string shortened(std::string_view message)
    {
        // The cut may end inside a character, which decoding makes whole again.
        auto const line = single_spaced(one_line(utf8::decode_lossy(message.substr(0, TEXT_BYTES))));
        // offset_of_scalar gives the byte offset where character TEXT_LIMIT begins, so at most 120
        // characters are kept before the ends are trimmed.
        return std::string(
            utf8::trim(std::string_view(line).substr(0, utf8::offset_of_scalar(line, PageDialogs::TEXT_LIMIT))));
    }

}

std::string dialog_line(platform::PageDialog const& dialog)
{
    using Kind = platform::PageDialogKind;
    switch (dialog.kind) {
    case Kind::Message:
        return fmt::format("The page showed a message: \u201c{}\u201d.", shortened(dialog.message));
    case Kind::Question:
        return fmt::format("The page asked: \u201c{}\u201d (declined).", shortened(dialog.message));
    case Kind::TextQuestion:
        return fmt::format("The page asked for text: \u201c{}\u201d (declined).", shortened(dialog.message));
    case Kind::LeavePage:
        return fmt::format("The page asked to be kept open: \u201c{}\u201d (it was left).", shortened(dialog.message));
    case Kind::Print:
        return "The page asked to print (refused).";
    case Kind::FileChoice:
        return "The page asked for a file (refused).";
    }
    return {};
}

bool PageDialogs::answer(platform::PageDialog const& dialog)
{
    {
        std::lock_guard lock(m_mutex);
        // The eleventh and later dialogs are only counted: a page that opens 13 reports 10 lines
        // and "3 more dialogs".
        if (m_lines.size() < KEPT)
            m_lines.push_back(dialog_line(dialog));
        else
            ++m_more;
    }
    return dialog.kind == platform::PageDialogKind::LeavePage;
}

void PageDialogs::forget()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_more = 0;
}

std::vector<std::string> PageDialogs::take_lines()
{
    std::lock_guard lock(m_mutex);
    auto lines = std::exchange(m_lines, {});
    if (auto const more = std::exchange(m_more, 0))
        lines.push_back(fmt::format("The page showed {} more dialog{}.", more, more == 1 ? "" : "s"));
    return lines;
}

}
