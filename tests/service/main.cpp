// The stand-in service as a program of its own, for the README's run command
// and for tests that need it in another process.
//
//   tarvo-stand-in-service [--port N] [--updates-port N --certificate FILE --key FILE]
//
// Prints "listening on http://127.0.0.1:N/" once it is ready, then serves
// until it is ended. With --updates-port it also plays the update service
// over HTTPS with that certificate, and prints "updates on https://…". One device is signed in from the start, with the device
// token STAND_IN_TOKEN: a program whose data folder holds that token is
// linked to this service (scripts/run.sh writes it there when none is held).
// The service itself writes nothing anywhere.

#include "service/no_update_service.h"
#include "service/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr char STAND_IN_TOKEN[] = "stand-in-device-token";

}

int main(int argc, char** argv)
{
    int port = 0;
    int updates_port = 0;
    std::string certificate;
    std::string key;
    for (int i = 1; i < argc; ++i) {
        bool const has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && has_value) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--updates-port") == 0 && has_value) {
            updates_port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--certificate") == 0 && has_value) {
            certificate = argv[++i];
        } else if (std::strcmp(argv[i], "--key") == 0 && has_value) {
            key = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--updates-port N --certificate FILE --key FILE]\n", argv[0]);
            return 2;
        }
    }

    tarvo::service::StandInService service;
    tarvo::service::register_web_app(service);
    tarvo::service::register_device_protocol(service);
    service.devices().add_device(STAND_IN_TOKEN, { .email = "person@stand-in.example" });
    service.start(port);
    std::printf("listening on %s\n", service.base_url().c_str());

    std::unique_ptr<tarvo::service::NoUpdateService> updates;
    if (updates_port > 0) {
        updates = std::make_unique<tarvo::service::NoUpdateService>(certificate, key, updates_port);
        if (updates->is_error()) {
            std::fprintf(stderr, "the update service could not start on port %d with %s\n", updates_port,
                certificate.c_str());
            return 1;
        }
        std::printf("updates on %s/\n", updates->base_url().c_str());
    }
    std::fflush(stdout);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
    return 0;
}
