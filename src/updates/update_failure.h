#pragma once

// Why a check or its download failed, in two wordings: the failing part's
// own words, which the "[updates] " line carries for whoever reads the
// diagnostics, and the words that the person reads in the dialog.

#include "base/result.h"

#include <string>
#include <utility>

namespace tarvo::updates {

struct UpdateFailure {
    std::string message;
    std::string shown;

    // Words that serve both: the program's own, and the facility's messages.
    UpdateFailure(Error error)
        : message(std::move(error.message))
        , shown(message)
    {
    }

    UpdateFailure(std::string library_message, std::string plain_words)
        : message(std::move(library_message))
        , shown(std::move(plain_words))
    {
    }

    bool operator==(UpdateFailure const&) const = default;
};

}
