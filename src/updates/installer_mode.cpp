/*
 * The elevated side of an install. run_installer_mode checks that exactly a version and a
 * signature are given, then reads the whole package from standard input. It verifies the package
 * against the configured key, signing rule and the given version and signature, and only then
 * installs it into the application folder of the running executable. A usage error exits with 2,
 * and any other failure exits with EXIT_FAILURE after its message is written to standard error.
 */
#include "updates/installer_mode.h"

#include "base/result.h"
#include "config/app_context.h"
#include "updates/install.h"
#include "updates/transfer_limits.h"
#include "updates/verify_package.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvo::updates {

namespace {

    // Grows the buffer by 1 MiB, reads into its tail, then shrinks it back to the bytes actually
    // read. The limit is checked before each read, so the buffer stays under MAX_PACKAGE_BYTES
    // plus one chunk.
    Result<std::vector<std::uint8_t>> read_package(int input)
    {
        std::vector<std::uint8_t> package;
        std::size_t constexpr CHUNK = 1 << 20;
        while (true) {
            if (package.size() >= MAX_PACKAGE_BYTES)
                return Error("The update package is too large.");
            std::size_t const used = package.size();
            package.resize(used + CHUNK);
            ssize_t const got = read(input, package.data() + used, CHUNK);
            // A read interrupted by a signal before any data came is retried.
            if (got < 0 && errno == EINTR) {
                package.resize(used);
                continue;
            }
            if (got < 0)
                return Error(fmt::format("The update package could not be read: {}", std::strerror(errno)));
            package.resize(used + static_cast<std::size_t>(got));
            // A read of 0 bytes marks the end of input.
            if (got == 0)
                return package;
        }
    }

    Result<void> install_from_input(std::string const& version, std::string const& signature)
    {
        auto const package = TRY(read_package(STDIN_FILENO));
        auto const settings = config::update_settings();
        // Verification comes before anything else, so an unverified package never reaches the
        // disk.
        TRY(verify_package(package, signature, settings.public_key, settings.require_signed_version, version));
        // The folder to replace is this program's own, never one named by
        // whoever started it.
        auto const executable = TRY(running_executable());
        auto const app = application_folder(executable);
        if (!app)
            return Error(fmt::format("{} does not lie in an application folder.", executable.string()));
        return install_package(package, *app);
    }

}

bool is_installer_mode(std::span<char* const> arguments)
{
    // Only the first argument after the program name is looked at.
    return arguments.size() >= 2 && std::strcmp(arguments[1], INSTALLER_MODE) == 0;
}

int run_installer_mode(std::span<char* const> arguments)
{
    // pkexec passes the person's umask on; what is made here is root's and
    // for every account, whatever that umask is.
    umask(022);
    // Exactly four arguments are needed: the program, the mode, the version and the signature.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: tarvo-ai %s <version> <signature> < package\n", INSTALLER_MODE);
        return 2;
    }
    auto const installed = install_from_input(arguments[2], arguments[3]);
    if (installed.is_error()) {
        std::fprintf(stderr, "%s\n", installed.error().message.c_str());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}
