#include "app/startup_thread.h"

#include <pthread.h>

namespace tarvo::app {

namespace {

    void* run_job(void* argument)
    {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    }

}

bool run_on_startup_thread(std::size_t stack_size, std::function<void()> job)
{
    // std::thread cannot choose its stack size, so this uses pthreads.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0;
    pthread_t thread;
    started = started && pthread_create(&thread, &attributes, run_job, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

}
