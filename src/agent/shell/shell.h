#pragma once

// Runs a run_command step's command in the person's login shell and reports how it went.

#include "agent/outcome.h"
#include "agent/shell/command_request.h"
#include "base/file_descriptor.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::agent::shell {

// Each output stream keeps at most this many bytes; the rest is read and dropped.
constexpr std::size_t MAX_KEPT_BYTES = 4 * 1024 * 1024;

// The person's login shell from the password database when it is one the runner knows how to drive, else /bin/sh.
std::string login_shell();

// The shell to use for a password-database entry's shell field.
std::string login_shell_for(std::string_view entry);

// Runs `request.command` as `shell -l -c command` in a process group of its own and blocks until the command has
// ended and both output streams have been read. Setting `cancel` from another thread kills the whole group; a
// `cancel` set already starts nothing and gives an outcome marked stopped.
Outcome run(CommandRequest const& request, std::atomic<bool> const& cancel, std::string const& shell = login_shell());

// The body of one reader thread: reads `pipe` to its end, keeping at most MAX_KEPT_BYTES, closes it and returns
// what it kept. When `stop` (a descriptor that becomes readable, or -1 for none) becomes readable, it stops early.
std::string reader(FileDescriptor pipe, int stop = -1);

// The text, cut in the middle when it has more than 12,200 characters.
std::string shorten(std::string_view text);

}
