#pragma once
// A value or the reason it could not be produced: what operations that can fail return, in every layer.
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

// `return err(reason);` from a function returning Result<T, E>.
template <class E>
Err<std::decay_t<E>> err(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Err<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}
    // `err("text")` into a Result<T, std::string>.
    template <class G>
    requires(!std::same_as<G, E> && std::convertible_to<G, E>) Result(Err<G> e)
        : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok() / !ok(); std::get throws otherwise rather than reading garbage.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const E& error() const { return std::get<1>(v_); }

    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> v_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(Err<E> e) : err_(std::move(e.error)) {}
    template <class G>
    requires(!std::same_as<G, E> && std::convertible_to<G, E>) Result(Err<G> e)
        : err_(E(std::move(e.error))) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const { return err_.value(); }

    bool operator==(const Result&) const = default;

private:
    std::optional<E> err_;
};

}  // namespace base
