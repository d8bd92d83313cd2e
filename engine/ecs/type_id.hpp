#pragma once
// Type keys for component pools, resources and per-system locals, without RTTI lookups on hot paths.
#include <string_view>

namespace engine::ecs {

using TypeId = const void*;

namespace detail {
template <class T>
struct TypeTag {
    static constexpr char id = 0;
};
}  // namespace detail

// One distinct address per type; stable for the whole run.
template <class T>
constexpr TypeId type_id() {
    return &detail::TypeTag<T>::id;
}

// Human-readable type name for error texts ("client::Session").
template <class T>
constexpr std::string_view type_name() {
    std::string_view p = __PRETTY_FUNCTION__;
    auto start = p.find("T = ");
    if (start == std::string_view::npos) return p;
    start += 4;
    auto end = p.find_first_of(";]", start);
    return p.substr(start, end - start);
}

}  // namespace engine::ecs
