/*
 * Turns the view into a JSON object whose keys follow field order, with modes as text.
 */
#include "agent/state_view.h"

namespace tarvo::agent {

nlohmann::ordered_json StateView::to_json() const
{
    return nlohmann::ordered_json {
        { "mode", mode_text(mode) },
        { "default_mode", mode_text(default_mode) },
        { "linked", linked },
        { "platform", platform },
        { "busy", busy },
    };
}

}
