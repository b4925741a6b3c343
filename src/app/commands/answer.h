#pragma once

// What a handler returns, turned into the call's answer: a success value as
// JSON (nothing answers null, an empty optional null, anything else through
// its JSON conversion), a failure as its text, unchanged.

#include "base/result.h"
#include "base/runtime/task.h"
#include "platform/shell.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tarvo::app {

using Answer = Result<platform::AnswerJson, std::string>;

namespace detail {

    template<typename T> struct IsResult : std::false_type {
    };
    template<typename T, typename E> struct IsResult<Result<T, E>> : std::true_type {
    };

    template<typename T> struct IsOptional : std::false_type {
    };
    template<typename T> struct IsOptional<std::optional<T>> : std::true_type {
    };

    template<typename T> struct IsTask : std::false_type {
    };
    template<typename T> struct IsTask<runtime::Task<T>> : std::true_type {
    };

    inline std::string failure_text(std::string text) { return text; }
    inline std::string failure_text(Error error) { return std::move(error.message); }
    inline std::string failure_text(runtime::Failure failure) { return std::move(failure.description); }

    template<typename T> platform::AnswerJson json_of(T value)
    {
        if constexpr (IsOptional<T>::value)
            return value ? json_of(std::move(*value)) : platform::AnswerJson(nullptr);
        else
            return platform::AnswerJson(std::move(value));
    }

    // Also takes a task's result, whose value may be a handler's Result.
    template<typename R> Answer answer_of(R returned)
    {
        if constexpr (IsResult<R>::value) {
            if (returned.is_error())
                return Answer(failure_text(returned.release_error()));
            if constexpr (std::is_void_v<typename R::ValueType>)
                return Answer(platform::AnswerJson(nullptr));
            else
                return answer_of(returned.release_value());
        } else {
            return Answer(json_of(std::move(returned)));
        }
    }

}

}
