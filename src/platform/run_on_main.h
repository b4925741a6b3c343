#pragma once

// Application::run_on_main: posts the job to the main loop and waits for its
// result. Only other threads wait; the main thread runs the job at once.

#include <future>
#include <type_traits>

namespace tarvo::platform {

template<typename F> auto Application::run_on_main(F job) -> decltype(job())
{
    using R = decltype(job());
    if (on_main_thread())
        return job();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, job = std::move(job)]() mutable {
        if constexpr (std::is_void_v<R>) {
            job();
            promise->set_value();
        } else {
            promise->set_value(job());
        }
    });
    return future.get();
}

}
