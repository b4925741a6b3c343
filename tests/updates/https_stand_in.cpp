/*
 * Creates, with the openssl tool, a throwaway certificate authority and a server certificate it
 * signs, and serves HTTPS on a loopback port with that certificate. The files are made once per
 * test program and shared by every HttpsStandIn and by ca_file(). The constructor loads the
 * certificate and binds to a free port, so base() is known before the server runs. Routes go on
 * server() between construction and start(). start() runs the accept loop on a thread and waits
 * until it runs, and the destructor stops the loop and joins the thread.
 */
#include "updates/https_stand_in.h"

#include "support/run_program.h"

#include <chrono>
#include <stdexcept>

namespace tarvo::testing {

namespace {

    // The key and certificate of an authority that may sign certificates.
    bool make_authority(std::string const& key, std::string const& certificate, std::string const& name)
    {
        // The certificate is self-signed (-x509) over a new P-256 key, left unencrypted (-nodes),
        // and valid for two days. The returned bool is false when openssl fails, and callers turn
        // that into an exception.
        return run_program({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=" + name, "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign" });
    }

    // The files live in a TempDir owned by this struct, so they last as long as the object: with
    // the static in certificates(), that is until the program ends.
    struct Certificates {
        TempDir folder;
        std::string ca;
        std::string certificate;
        std::string key;

        Certificates()
        {
            ca = (folder / "ca.pem").string();
            certificate = (folder / "server.pem").string();
            key = (folder / "server.key").string();
            auto const ca_key = (folder / "ca.key").string();
            auto const request = (folder / "server.csr").string();
            auto const extensions = folder.write("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n").string();
            // The steps run in order: the authority, then the server's key and signing request,
            // then the authority signs the request. && stops at the first step that fails, and
            // later steps rely on the files of earlier ones.
            bool const made = make_authority(ca_key, ca, "Tarvo test authority")
                && run_program({ "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=localhost" })
                && run_program({ "openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", extensions });
            if (!made)
                throw std::runtime_error("openssl could not make the test certificates");
        }
    };

    // A function-local static is built on the first call, with thread-safe initialisation. If its
    // constructor throws, the next call tries again.
    Certificates const& certificates()
    {
        static Certificates const made;
        return made;
    }

}

std::string const& HttpsStandIn::ca_file() { return certificates().ca; }

// A new authority is made on each call. Its key and certificate are written into `folder`, not
// cached.
std::string HttpsStandIn::other_authority(TempDir const& folder)
{
    auto const ca = (folder / "other-ca.pem").string();
    if (!make_authority((folder / "other-ca.key").string(), ca, "Another test authority"))
        throw std::runtime_error("openssl could not make the other authority");
    return ca;
}

// SSLServer takes the paths of the certificate and the key, and is_valid() reports whether they
// could be loaded.
HttpsStandIn::HttpsStandIn()
    : m_server(std::make_unique<httplib::SSLServer>(certificates().certificate.c_str(), certificates().key.c_str()))
{
    if (!m_server->is_valid())
        throw std::runtime_error("the HTTPS stand-in could not load its certificate");
    // bind_to_any_port returns the port the system picked, or a negative number on failure.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the HTTPS stand-in could not bind");
    m_base = "https://127.0.0.1:" + std::to_string(m_port);
}

void HttpsStandIn::start()
{
    // The thread keeps `this`, so the object must outlive it, which the joining destructor
    // ensures.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the join would
    // wait for ever.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// When start() was never called the thread is not joinable, and only stop() runs.
HttpsStandIn::~HttpsStandIn()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

}
