#pragma once

// The "Update ready" dialog, the restart into a new release and the install
// of a waiting release when the program quits.

#include "base/result.h"

#include <filesystem>
#include <string>

namespace tarvo::platform {
class Application;
}

namespace tarvo::updates {

// Offers a restart into `version` and returns at once. "Restart Now" starts
// a restart thread that runs install_and_restart; "Later" leaves the release
// waiting.
void ask_to_restart(platform::Application& application, std::string const& version);

// Takes the waiting release out, installs it and asks the window shell to
// restart; on failure reports it on standard error and in a dialog.
void install_and_restart(platform::Application& application);

// At exit: installs a waiting release when the folder that holds the
// application takes a new file, silently giving up otherwise. Blocks until
// the install has ended.
void install_on_quit(platform::Application& application);

// The same with the running executable's path given, or the reason it could
// not be had.
void install_on_quit_from(platform::Application& application, Result<std::filesystem::path> executable);

}
