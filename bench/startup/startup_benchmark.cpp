// Start-up benchmark: Tarvo AI to the first paint of its start page against a
// bare WebKitGTK window to the first paint of a static page, each in a fresh
// desktop session, several rounds in one run. Prints the median times, the
// resident memory of all processes of each (the WebKit helpers included) and
// the two ratios. Goal: both ratios at most 1.15.
//
//   build/bench/startup/startup_benchmark [rounds]

#include "e2e/session.h"
#include "e2e/x11.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tarvo::e2e;

namespace {

struct Sample {
    double first_paint_ms { 0 };
    double resident_mib { 0 };
};

// The process and every process below it.
std::set<pid_t> process_tree(pid_t root)
{
    std::set<pid_t> tree { root };
    bool grew = true;
    while (grew) {
        grew = false;
        DIR* proc = opendir("/proc");
        while (dirent* entry = readdir(proc)) {
            pid_t const pid = std::atoi(entry->d_name);
            if (pid <= 0 || tree.count(pid))
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            auto const close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 2));
            char state;
            pid_t parent;
            fields >> state >> parent;
            if (tree.count(parent)) {
                tree.insert(pid);
                grew = true;
            }
        }
        closedir(proc);
    }
    return tree;
}

double resident_mib(pid_t root)
{
    double total_kib = 0;
    for (pid_t pid : process_tree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                double kib;
                status >> kib;
                total_kib += kib;
                break;
            }
            status.ignore(1 << 16, '\n');
        }
    }
    return total_kib / 1024.0;
}

Sample measure(std::string const& executable, std::string const& title)
{
    Session session;
    // A closed port: the start page paints, then shows its offline text.
    session.set("TARVO_AI_URL", "http://127.0.0.1:9/");
    XDisplay x(session.display());
    auto const start = std::chrono::steady_clock::now();
    auto program = session.start(executable);

    Sample sample;
    for (;;) {
        if (auto window = x.visible_window(title); window && x.distinct_colours(*window) >= 3)
            break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            std::fprintf(stderr, "%s never painted:\n%s\n", title.c_str(), session.stderr_text().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sample.first_paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Let the page settle before the memory is read.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sample.resident_mib = resident_mib(program->pid());
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    int const rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<double> program_paint, program_memory, bare_paint, bare_memory;
    for (int round = 0; round < rounds; ++round) {
        auto const program = measure(TARVO_PROGRAM, "Tarvo AI");
        auto const bare = measure(BARE_WEBKIT, "Bare WebKitGTK");
        program_paint.push_back(program.first_paint_ms);
        program_memory.push_back(program.resident_mib);
        bare_paint.push_back(bare.first_paint_ms);
        bare_memory.push_back(bare.resident_mib);
    }
    double const paint_ratio = median(program_paint) / median(bare_paint);
    double const memory_ratio = median(program_memory) / median(bare_memory);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf(
        "Tarvo AI start page: first paint %.0f ms, resident %.1f MiB\n", median(program_paint), median(program_memory));
    std::printf(
        "bare WebKitGTK page: first paint %.0f ms, resident %.1f MiB\n", median(bare_paint), median(bare_memory));
    std::printf("ratio first paint: %.2f (goal <= 1.15)\n", paint_ratio);
    std::printf("ratio memory: %.2f (goal <= 1.15)\n", memory_ratio);
}
