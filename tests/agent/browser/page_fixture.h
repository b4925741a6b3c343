#pragma once

// Pages of our own on a loopback server, shown in a window built like the
// agent browser's, and the page scripts run in it as the browser runs them.

#include "platform/shell.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarvo::testing {

// A fresh private window per test, closed afterwards.
class PageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // Serves `html` under a path of its own and shows it; a new document
    // every time.
    void show(std::string const& html);

    // Runs `script` through the wrapper in the browser's script world and
    // gives the page's answer, parsed; a failure of the window or of the
    // answer's form fails the test.
    platform::Json answer(std::string const& script);
    // Runs a plain expression of the test itself, outside the wrapper, in
    // the page's own world.
    platform::Json probe(std::string const& expression);

    std::string const& origin() const;

    std::shared_ptr<platform::Window> m_window;
};

// The length of UTF-8 text in UTF-16 code units, as the page counts.
std::size_t utf16_length(std::string_view text);

}
