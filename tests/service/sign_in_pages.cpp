// The sign-in site's pages as the service serves them at its own address.
// "api/mobile/auth/start/" is where the program's sign-in window begins; how
// it ends is the test's choice (SignInPages). The redirect that finishes a
// sign-in goes to tarvoai://auth with the query the test gave. Every page
// reports to "test/report" (see web_app.cpp) whether it sees the command
// bridge, so a test can tell that the sign-in window has none.

#include "service/service.h"

namespace tarvo::service {

namespace {

    constexpr char REDIRECT[] = "tarvoai://auth";

    std::string redirect_target(SignInPage const& page)
    {
        return page.query.empty() ? std::string(REDIRECT) : std::string(REDIRECT) + "?" + page.query;
    }

    std::string script_text(std::string const& text)
    {
        // A JSON string is a JavaScript string; "</" must not end the script.
        std::string json = nlohmann::json(text).dump();
        for (std::size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 2))
            json.replace(at, 2, "<\\/");
        return json;
    }

    // The script of a frame: its report, then the redirect. A data: frame
    // has an origin of its own, so its report is a simple cross-origin post.
    std::string frame_script(std::string const& report_url, std::string const& kind, std::string const& target)
    {
        return "fetch(" + script_text(report_url)
            + ",{method:'POST',mode:'no-cors',body:JSON.stringify({what:"
              "'sign-in-frame',value:{kind:"
            + script_text(kind) + "}})}).finally(()=>{location.href=" + script_text(target) + ";});";
    }

    std::string frames(StandInService& service, SignInPage const& page)
    {
        if (page.frames_query.empty())
            return {};
        auto const target = std::string(REDIRECT) + "?" + page.frames_query;
        auto const data_page
            = "<script>" + frame_script(service.base_url() + "test/report", "data", target) + "</script>";
        return "<iframe src=\"data:text/html," + httplib::detail::encode_query_param(data_page)
            + "\"></iframe><iframe src=\"/api/mobile/auth/frame/\"></iframe>";
    }

    std::string page(std::string const& what, std::string const& body, std::string const& script = {})
    {
        return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in (stand-in)</title>"
               "<style>html,body{margin:0;height:100%;font:28px sans-serif}"
               "#continue{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;"
               "background:#1f6f4a;color:#fff;text-decoration:none}</style></head><body>"
            + body
            + "<script>fetch('/test/report',{method:'POST',headers:{'Content-Type':'application/json'},"
              "body:JSON.stringify({what:"
            + script_text(what) + ",value:{shell:typeof window.__TARVO_SHELL__,href:location.href}})});" + script
            + "</script></body></html>";
    }

}

void SignInPages::set(SignInPage page)
{
    std::lock_guard lock(m_mutex);
    m_page = std::move(page);
}

SignInPage SignInPages::page() const
{
    std::lock_guard lock(m_mutex);
    return m_page;
}

void register_sign_in_pages(StandInService& service, SignInPages& pages)
{
    auto& server = service.server();
    server.Get("/api/mobile/auth/start/", [&service, &pages](httplib::Request const&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        auto const chosen = pages.page();
        auto const framed = frames(service, chosen);
        switch (chosen.finish) {
        case SignInPage::Finish::AtOnce:
            response.set_redirect(redirect_target(chosen), 302);
            break;
        case SignInPage::Finish::ByScript:
            response.set_content(page("sign-in-start", "<p>Signing in&hellip;</p>" + framed,
                                     "location.href=" + script_text(redirect_target(chosen)) + ";"),
                "text/html; charset=utf-8");
            break;
        case SignInPage::Finish::AfterClick:
            response.set_content(
                page("sign-in-start", "<a id=\"continue\" href=\"/api/mobile/auth/finish/\">Continue</a>" + framed),
                "text/html; charset=utf-8");
            break;
        case SignInPage::Finish::OtherOrigin:
            response.set_redirect(chosen.other_origin, 302);
            break;
        case SignInPage::Finish::Never:
            response.set_content(
                page("sign-in-start", "<p>Waiting for you to sign in.</p>" + framed), "text/html; charset=utf-8");
            break;
        }
    });
    server.Get("/api/mobile/auth/frame/", [&pages](httplib::Request const&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        auto const target = std::string(REDIRECT) + "?" + pages.page().frames_query;
        response.set_content(
            "<!doctype html><script>" + frame_script("/test/report", "same-origin", target) + "</script>",
            "text/html; charset=utf-8");
    });
    server.Get("/api/mobile/auth/finish/", [&pages](httplib::Request const&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_redirect(redirect_target(pages.page()), 302);
    });
}

}
