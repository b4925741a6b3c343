#pragma once

// A desktop session for one end-to-end test: an X server of its own (so that
// tests running side by side never see each other's windows), a private
// home with its own data, configuration and Downloads folders, a private
// session bus (so that each test's program is its own single instance), a
// recording link opener first on PATH, and the real program started in it.

#include "support/temp_dir.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace tarvo::e2e {

class Program {
public:
    Program(std::filesystem::path const& executable, std::map<std::string, std::string> const& environment,
        std::filesystem::path const& stderr_file);
    ~Program();
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    pid_t pid() const { return m_pid; }
    bool is_running();
    // The exit status, or -1 when it is still running after `timeout_ms`.
    int wait_for_exit(int timeout_ms);
    void terminate();

private:
    pid_t m_pid { -1 };
    int m_status { -1 };
};

class Session {
public:
    Session();
    ~Session();

    std::filesystem::path const& home() const { return m_home.path(); }
    // The X display name, such as ":5".
    std::string const& display() const { return m_display; }
    // Ends the X server, as the end of a desktop session does. Nothing of
    // the test may hold a connection to it then.
    void end_display();
    std::filesystem::path downloads() const { return m_home / "Downloads"; }
    std::filesystem::path data_folder() const { return m_home / ".local/share"; }

    // Environment of every program started in the session.
    void set(std::string const& name, std::string const& value) { m_environment[name] = value; }
    std::map<std::string, std::string> const& environment() const { return m_environment; }

    // Starts a program in the session; its standard output and error go to
    // stderr_text().
    std::unique_ptr<Program> start(std::filesystem::path const& executable);
    std::string stderr_text() const;

    // What the recording link opener was handed, one address a line.
    std::string opened_links() const;
    bool wait_for_opened(std::string const& address, int timeout_ms) const;

private:
    testing::TempDir m_home;
    std::map<std::string, std::string> m_environment;
    std::string m_display;
    pid_t m_x_server_pid { -1 };
    pid_t m_bus_pid { -1 };
};

// Waits until `condition` holds, polling every 50 ms.
bool eventually(std::function<bool()> const& condition, int timeout_ms);

}
