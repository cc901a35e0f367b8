// Errors as values: a Result<T> holds either a T or an error text. Nothing is thrown across modules;
// library exceptions are caught at the edge of the module that calls the library.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace trv {

struct Error {
    std::string text;
};

inline Error make_error(std::string text) { return Error{std::move(text)}; }

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_value).text; }
    Error take_error() { return std::move(std::get<1>(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error.text; }
    Error take_error() { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

}  // namespace trv

// Passes an error up to the caller, or yields the value. Uses a GNU statement expression.
#define TRY(expression)                                  \
    ({                                                   \
        auto _trv_result = (expression);                 \
        if (!_trv_result.ok())                           \
            return _trv_result.take_error();             \
        std::move(_trv_result).value();                  \
    })

#define TRY_VOID(expression)                             \
    do {                                                 \
        auto _trv_result = (expression);                 \
        if (!_trv_result.ok())                           \
            return _trv_result.take_error();             \
    } while (0)
