#pragma once

// One row of the page-command table: a name, a handler, the arguments it
// takes in order and the thread it runs on. Each row is one declaration:
//
//   on_main_thread("code_set_dir", code_set_dir, integer("tarvo"), optional(text("dir")))
//   on_main_thread("approval_decide", approval_decide, calling_window, text("id"), text("decision"))
//   as_task("code_pick_dir", code_pick_dir)
//
// The handler gets the application handle first, then the arguments; with
// `calling_window` the calling window's label comes before the handle. It may
// return nothing, a value, an optional value or a Result of one of those with
// a failure text, or a `runtime::Task` of any of them, which is answered when
// it ends.
//
// A main-thread row runs its handler on the calling thread, which for the
// bridge is the main thread. A task row reads its arguments and runs its
// handler as a job on the pool for blocking work and answers when it ends.
// Either way the call is answered exactly once.

#include "app/commands/answer.h"
#include "app/commands/arguments.h"
#include "base/runtime/pool.h"
#include "platform/shell.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tarvo::app {

// A value that the bridge supplies: the label of the window whose page called.
struct CallingWindow { };
inline constexpr CallingWindow calling_window {};

struct Command {
    std::string name;
    // Reads the arguments, runs the handler where the row says and answers.
    std::function<void(platform::Application&, platform::CommandCall&)> run;
};

namespace detail {

    // Answers a call once; later answers, and copies of it, change nothing.
    class AnswerOnce {
    public:
        explicit AnswerOnce(std::function<void(Answer)> respond)
            : m_state(std::make_shared<State>(std::move(respond)))
        {
        }

        void operator()(Answer answer) const
        {
            if (!m_state->answered.exchange(true))
                m_state->respond(std::move(answer));
        }

    private:
        struct State {
            explicit State(std::function<void(Answer)> r)
                : respond(std::move(r))
            {
            }
            std::atomic<bool> answered { false };
            std::function<void(Answer)> respond;
        };
        std::shared_ptr<State> m_state;
    };

    // Reads the arguments in the row's order; the first bad one ends it.
    template<typename... Arguments>
    Result<std::tuple<typename Arguments::Value...>> read_arguments(
        platform::Json const& json, std::string const& command, Arguments const&... arguments)
    {
        std::optional<Error> failure;
        [[maybe_unused]] auto read = [&](auto const& argument) {
            using Value = typename std::decay_t<decltype(argument)>::Value;
            if (failure)
                return Value {};
            auto value = argument.read(json, command);
            if (value.is_error()) {
                failure = value.release_error();
                return Value {};
            }
            return value.release_value();
        };
        // A braced list is evaluated from left to right.
        std::tuple<typename Arguments::Value...> values { read(arguments)... };
        if (failure)
            return std::move(*failure);
        return values;
    }

    // Runs `call` and answers with what it returns, at once or when the task
    // it returns ends.
    template<typename F> void answer_with(AnswerOnce const& answer, F&& call)
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(call)();
            answer(Answer(platform::AnswerJson(nullptr)));
        } else if constexpr (IsTask<R>::value) {
            std::forward<F>(call)().on_done([answer](auto result) { answer(answer_of(std::move(result))); });
        } else {
            answer(answer_of(std::forward<F>(call)()));
        }
    }

    template<bool WITH_WINDOW, typename Handler, typename... Arguments>
    void read_and_run(Handler const& handler, std::string const& name, platform::Application& application,
        platform::Json const& json, std::string const& window_label, AnswerOnce const& answer,
        Arguments const&... arguments)
    {
        auto values = read_arguments(json, name, arguments...);
        if (values.is_error()) {
            answer(Answer(values.release_error().message));
            return;
        }
        answer_with(answer, [&] {
            return std::apply(
                [&](auto&... value) {
                    if constexpr (WITH_WINDOW)
                        return handler(window_label, application, value...);
                    else
                        return handler(application, value...);
                },
                values.value());
        });
    }

    template<bool WITH_WINDOW, typename Handler, typename... Arguments>
    Command main_thread_row(std::string name, Handler handler, Arguments... arguments)
    {
        return Command {
            name,
            [name, handler = std::move(handler), arguments...](
                platform::Application& application, platform::CommandCall& call) {
                AnswerOnce const answer(call.respond);
                // Handlers report failures as values; an exception must still
                // not unwind into the window shell's event loop.
                try {
                    read_and_run<WITH_WINDOW>(
                        handler, name, application, call.arguments, call.window_label, answer, arguments...);
                } catch (...) {
                    answer(Answer(runtime::describe_failure(std::current_exception())));
                }
            },
        };
    }

    template<bool WITH_WINDOW, typename Handler, typename... Arguments>
    Command task_row(std::string name, Handler handler, Arguments... arguments)
    {
        return Command {
            name,
            [name, handler = std::move(handler), arguments...](
                platform::Application& application, platform::CommandCall& call) {
                AnswerOnce const answer(call.respond);
                // The application lives as long as the process; the call's
                // other parts are copied into the job.
                runtime::spawn_blocking([&application, name, handler, json = call.arguments,
                                            window_label = call.window_label, answer, arguments...] {
                    read_and_run<WITH_WINDOW>(handler, name, application, json, window_label, answer, arguments...);
                }).on_done([answer](runtime::TaskResult<void> ended) {
                    // A job that threw, or that the pool dropped at exit.
                    if (ended.is_error())
                        answer(Answer(ended.release_error().description));
                });
            },
        };
    }

}

template<typename Handler, typename... Arguments>
Command on_main_thread(std::string name, Handler handler, Arguments... arguments)
{
    return detail::main_thread_row<false>(std::move(name), std::move(handler), arguments...);
}

template<typename Handler, typename... Arguments>
Command on_main_thread(std::string name, Handler handler, CallingWindow, Arguments... arguments)
{
    return detail::main_thread_row<true>(std::move(name), std::move(handler), arguments...);
}

template<typename Handler, typename... Arguments>
Command as_task(std::string name, Handler handler, Arguments... arguments)
{
    return detail::task_row<false>(std::move(name), std::move(handler), arguments...);
}

template<typename Handler, typename... Arguments>
Command as_task(std::string name, Handler handler, CallingWindow, Arguments... arguments)
{
    return detail::task_row<true>(std::move(name), std::move(handler), arguments...);
}

}
