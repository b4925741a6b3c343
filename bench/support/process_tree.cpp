#include "support/process_tree.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace tarvo::bench {

namespace {

    std::vector<pid_t> numeric_entries(std::string const& folder)
    {
        std::vector<pid_t> ids;
        if (DIR* directory = opendir(folder.c_str())) {
            while (dirent* entry = readdir(directory)) {
                if (pid_t const id = std::atoi(entry->d_name); id > 0)
                    ids.push_back(id);
            }
            closedir(directory);
        }
        return ids;
    }

    // The parent's id from /proc/<pid>/stat, or 0 once the process is gone.
    pid_t parent_of(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold blanks; the fields after it do not.
        auto const close = line.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        return parent;
    }

    // The number after `key` in a "key: value" file such as status.
    long field(std::string const& path, std::string const& key)
    {
        std::ifstream file(path);
        std::string name;
        while (file >> name) {
            if (name == key) {
                long value = 0;
                file >> value;
                return value;
            }
            file.ignore(1 << 16, '\n');
        }
        return 0;
    }

    std::string first_line(std::string const& path)
    {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        return line;
    }

}

std::vector<pid_t> process_tree(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    for (pid_t pid : numeric_entries("/proc"))
        children[parent_of(pid)].push_back(pid);
    std::vector<pid_t> tree { root };
    for (size_t next = 0; next < tree.size(); ++next) {
        auto const found = children.find(tree[next]);
        if (found != children.end())
            tree.insert(tree.end(), found->second.begin(), found->second.end());
    }
    return tree;
}

std::map<pid_t, ThreadUse> thread_use(pid_t root)
{
    std::map<pid_t, ThreadUse> threads;
    for (pid_t pid : process_tree(root)) {
        auto const process = "/proc/" + std::to_string(pid);
        auto const name = first_line(process + "/comm");
        for (pid_t tid : numeric_entries(process + "/task")) {
            auto const task = process + "/task/" + std::to_string(tid);
            // The first of schedstat's fields is the time on the processor in ns.
            std::istringstream schedstat(first_line(task + "/schedstat"));
            double cpu_ns = 0;
            if (!(schedstat >> cpu_ns))
                continue;
            threads[tid] = ThreadUse {
                .process = pid,
                .process_name = name,
                .thread_name = first_line(task + "/comm"),
                .cpu_ms = cpu_ns / 1e6,
                .wakeups = field(task + "/status", "voluntary_ctxt_switches:"),
            };
        }
    }
    return threads;
}

double resident_mib(pid_t root)
{
    double kib = 0;
    for (pid_t pid : process_tree(root))
        kib += double(field("/proc/" + std::to_string(pid) + "/status", "VmRSS:"));
    return kib / 1024.0;
}

}
