#pragma once

// What the benchmarks read in /proc of a program that runs: the process and
// every process below it (the WebKit helpers), each thread's time on the
// processor and wake-ups, and resident memory.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::bench {

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root);

struct ThreadUse {
    pid_t process { 0 };
    // The process's name as the kernel keeps it (at most 15 characters).
    std::string process_name;
    std::string thread_name;
    // Time on the processor, user and system, as the scheduler counts it
    // (nanoseconds, not clock ticks).
    double cpu_ms { 0 };
    // Voluntary context switches: how often the thread went to sleep to be
    // woken again, which preemption by other programs does not change.
    long wakeups { 0 };
};

// Every thread of the tree, by thread id.
std::map<pid_t, ThreadUse> thread_use(pid_t root);

// Resident memory of the whole tree.
double resident_mib(pid_t root);

}
