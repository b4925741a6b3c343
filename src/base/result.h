#pragma once

// Failures are values: a fallible operation returns Result<T>, which holds
// either its value or an error. `Error` carries the exact sentence that the
// person or the service will read; modules with richer failures pass their
// own error type as the second parameter.

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvo {

struct Error {
    std::string message;

    explicit Error(std::string text)
        : message(std::move(text))
    {
    }

    bool operator==(Error const&) const = default;
};

template<typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    using ValueType = T;
    using ErrorType = E;

    Result(T value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }
    // Lets `return Error("...")` work where E is constructible from Error.
    template<typename U>
        requires(!std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, E> && std::is_constructible_v<E, U> && !std::is_constructible_v<T, U>)
    Result(U&& error)
        : m_storage(std::in_place_index<1>, E(std::forward<U>(error)))
    {
    }

    bool is_ok() const { return m_storage.index() == 0; }
    bool is_error() const { return m_storage.index() == 1; }
    explicit operator bool() const { return is_ok(); }

    T& value() & { return checked_value(); }
    T const& value() const& { return const_cast<Result*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }
    T release_value() { return std::move(checked_value()); }

    E const& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }
    E release_error() { return std::move(checked_error()); }

    T value_or(T fallback) const& { return is_ok() ? std::get<0>(m_storage) : std::move(fallback); }

private:
    T& checked_value()
    {
        if (!is_ok())
            std::abort();
        return std::get<0>(m_storage);
    }
    E& checked_error()
    {
        if (!is_error())
            std::abort();
        return std::get<1>(m_storage);
    }

    std::variant<T, E> m_storage;
};

template<typename E>
class [[nodiscard]] Result<void, E> {
public:
    using ValueType = void;
    using ErrorType = E;

    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }
    template<typename U>
        requires(!std::is_same_v<std::decay_t<U>, E> && std::is_constructible_v<E, U>)
    Result(U&& error)
        : m_error(E(std::forward<U>(error)))
    {
    }

    bool is_ok() const { return !m_error.has_value(); }
    bool is_error() const { return m_error.has_value(); }
    explicit operator bool() const { return is_ok(); }

    void release_value() { }

    E const& error() const&
    {
        if (!m_error)
            std::abort();
        return *m_error;
    }
    E release_error()
    {
        if (!m_error)
            std::abort();
        return std::move(*m_error);
    }

private:
    std::optional<E> m_error;
};

// The value-less success, for `return ok();` in Result<void> functions.
inline Result<void> ok() { return {}; }

}

// Propagates a failure to the caller, else yields the value. Uses a statement
// expression, which both g++ and clang accept.
#define TRY(expression)                                      \
    ({                                                       \
        auto _tarvo_try_result = (expression);               \
        if (_tarvo_try_result.is_error())                    \
            return _tarvo_try_result.release_error();        \
        _tarvo_try_result.release_value();                   \
    })
