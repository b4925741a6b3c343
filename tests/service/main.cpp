// The stand-in service as a program of its own, for the README's run command
// and for tests that need it in another process.
//
//   tarvo-stand-in-service [--port N]
//
// Prints "listening on http://127.0.0.1:N/" once it is ready, then serves
// until it is ended. One device is signed in from the start, with the device
// token STAND_IN_TOKEN: a program whose data folder holds that token is
// linked to this service (scripts/run.sh writes it there when none is held).
// The service itself writes nothing anywhere.

#include "service/service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char STAND_IN_TOKEN[] = "stand-in-device-token";

}

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }

    tarvo::service::StandInService service;
    tarvo::service::register_web_app(service);
    tarvo::service::register_device_protocol(service);
    service.devices().add_device(STAND_IN_TOKEN, { .email = "person@stand-in.example" });
    service.start(port);
    std::printf("listening on %s\n", service.base_url().c_str());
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
