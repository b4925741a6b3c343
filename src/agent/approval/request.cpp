/*
 * Turns an approval request into JSON for the approval page: to_json builds the ordered object,
 * and to_compact_json dumps it unindented, with non-ASCII text left as UTF-8.
 */
#include "agent/approval/request.h"

namespace tarvo::agent::approval {

nlohmann::ordered_json Request::to_json() const
{
    auto facts_json = nlohmann::ordered_json::array();
    // The facts keep their order, each pair pushed as an array of label then value.
    for (auto const& [label, value] : facts)
        facts_json.push_back({ label, value });
    return nlohmann::ordered_json {
        { "id", id },
        { "tarvo", tarvo },
        { "tarvo_title", tarvo_title },
        { "kind", kind },
        { "heading", heading },
        { "detail", detail },
        { "facts", std::move(facts_json) },
        { "warnings", warnings },
    };
}

std::string Request::to_compact_json() const
{
    // Texts come from the service; ill-formed UTF-8 is shown as U+FFFD.
    return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}
