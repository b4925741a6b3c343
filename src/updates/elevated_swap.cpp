/*
 * Swaps a staged application folder into place as the administrator. It runs a fixed shell script
 * through pkexec, passing the staged path, the app folder, the marker file name and the marker
 * text as positional parameters. The script first requires the marker file to hold the expected
 * text. It then copies the staged tree beside the app folder, moves the old folder aside and
 * renames the new one in, restoring the old one if that rename fails. The exit status is turned
 * into a message.
 */
#include "updates/elevated_swap.h"

#include "updates/install.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tarvo::updates {

namespace {

    // The paths come in as arguments, never as part of the script's text. The
    // marker is checked again as the administrator, right before the swap.
    constexpr char SWAP_SCRIPT[] = R"sh(set -eu
staged=$1 app=$2 marker=$3 text=$4
[ -f "$app/$marker" ] && [ "$(cat "$app/$marker")" = "$text" ] || exit 3
work=$(mktemp -d "$(dirname "$app")/.tarvo-ai-update-XXXXXX")
cp -R -P "$staged" "$work/new"
mv "$app" "$work/previous"
if mv "$work/new" "$app"; then rm -rf "$work"; else mv "$work/previous" "$app"; exit 4; fi
)sh";

    // pkexec's own statuses when the person does not authenticate.
    constexpr int NOT_AUTHORISED = 126;
    constexpr int AUTHENTICATION_FAILED = 127;

}

Result<void> swap_with_administrator_rights(
    std::filesystem::path const& staged, std::filesystem::path const& app_folder)
{
    // The command substitution drops the marker text's last line feed.
    std::string marker_text = MARKER_TEXT;
    // Trailing line feeds are trimmed so the argument equals what $(cat ...) yields; otherwise a
    // marker ending in a line feed would never match, and the script would exit 3.
    while (!marker_text.empty() && marker_text.back() == '\n')
        marker_text.pop_back();
    // After -c and the script text, "sh" becomes $0 and the next four values become $1 to $4.
    std::vector<std::string> arguments { "pkexec", "/bin/sh", "-c", SWAP_SCRIPT, "sh", staged.string(),
        app_folder.string(), MARKER_FILE, marker_text };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    if (int const failure = posix_spawnp(&child, "pkexec", nullptr, nullptr, argv.data(), environ); failure != 0)
        return Error(fmt::format("Administrator rights could not be asked for: pkexec: {}", std::strerror(failure)));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Error(fmt::format("The update could not be installed: {}", std::strerror(errno)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ok();
    if (WIFEXITED(status) && (WEXITSTATUS(status) == NOT_AUTHORISED || WEXITSTATUS(status) == AUTHENTICATION_FAILED))
        return Error("Authentication failed or was cancelled");
    // Status 3 comes from the script's marker check failing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return Error(
            fmt::format("{} is not an application folder of Tarvo AI, so it is not replaced.", app_folder.string()));
    return Error(fmt::format("The update could not be put in place with administrator rights (status {}).",
        WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

}
