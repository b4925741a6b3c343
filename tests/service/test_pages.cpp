/*
 * Registers three GET pages on the service's server. The start page links to the form, the form
 * sends its q and secret fields by GET to the result page, and the result page writes q back into
 * its text.
 */
#include "service/test_pages.h"

#include <string>

namespace tarvo::service {

namespace {

    // Only what a page shows as text: the search is written back into one.
    std::string escaped(std::string const& text)
    {
        std::string out;
        // Replaces the four characters that could open markup or end a quoted attribute, so a
        // search of a<b&c shows as a&lt;b&amp;c; every other character, the single quote among
        // them, passes through unchanged.
        for (char const c : text) {
            switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
            }
        }
        return out;
    }

}

void register_test_pages(StandInService& service)
{
    auto& server = service.server();
    server.Get("/test-pages/start", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("<!doctype html><title>Stand-in start</title><h1>Start</h1>"
                             "<p>A page of the stand-in service.</p><a href=\"/test-pages/form\">To the form</a>",
            "text/html; charset=utf-8");
    });
    server.Get("/test-pages/form", [](httplib::Request const&, httplib::Response& response) {
        response.set_content("<!doctype html><title>Stand-in form</title><form action=\"/test-pages/result\">"
                             "<input name=\"q\" aria-label=\"Search\">"
                             "<input type=\"password\" name=\"secret\" aria-label=\"Password\"></form>",
            "text/html; charset=utf-8");
    });
    server.Get("/test-pages/result", [](httplib::Request const& request, httplib::Response& response) {
        // A request without q gives an empty value, so the page reads "You searched for " with
        // nothing after it.
        response.set_content("<!doctype html><title>Stand-in result</title><p>You searched for "
                + escaped(request.get_param_value("q")) + "</p>",
            "text/html; charset=utf-8");
    });
}

}
