#pragma once

// What the pages of the browser window asked of a person during a step:
// their dialogs, printing and choosing a file. Nobody watches the window,
// so the answer comes at once, and the step's output tells the assistant
// what the page showed.
//
// Threads: the window's hook answers on the main thread, the worker takes
// the lines at the end of a step; a mutex guards the few lines kept.

#include "platform/shell.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tarvo::agent::browser {

class PageDialogs {
public:
    // Lines kept per step; the rest are only counted, so a page that opens
    // dialogs in a loop grows nothing.
    static constexpr std::size_t KEPT = 10;
    // Characters of the page's text that a line keeps.
    static constexpr std::size_t TEXT_LIMIT = 120;

    // The window hook's answer: a message is dismissed, a question declined,
    // leaving the page allowed, printing and choosing a file refused.
    bool answer(platform::PageDialog const& dialog);

    // Drops what earlier pages asked: a step reports only its own.
    void forget();
    // One line a dialog, in order, then one that counts the rest; empty when
    // the page asked nothing. What was taken is forgotten.
    std::vector<std::string> take_lines();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::size_t m_more { 0 };
};

// The line of the step's output that tells of one dialog.
std::string dialog_line(platform::PageDialog const& dialog);

}
