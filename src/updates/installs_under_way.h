#pragma once

// The installs that "Restart Now" runs on restart threads, so that the exit
// can let one that runs end instead of cutting it short.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvo::updates {

class InstallsUnderWay {
public:
    // Counts one install for as long as it lives.
    class Held {
    public:
        explicit Held(InstallsUnderWay& installs);
        ~Held();
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;

    private:
        InstallsUnderWay& m_installs;
    };

    // Waits until none runs, for at most `bound`; answers whether none does.
    bool wait_for_end(std::chrono::milliseconds bound);

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    int m_running { 0 };
};

}
