#pragma once
#include <string>
#include <utility>
#include <variant>

namespace engine::render {

// Value or error text; the renderer reports failures as values, never aborts.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    static Result error(std::string text) { return Result(Err{std::move(text)}); }
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const std::string& error_text() const { return std::get<1>(v_).text; }

private:
    struct Err {
        std::string text;
    };
    explicit Result(Err e) : v_(std::move(e)) {}
    std::variant<T, Err> v_;
};

}  // namespace engine::render
