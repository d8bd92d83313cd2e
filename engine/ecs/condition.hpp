#pragma once
// Run conditions: predicates over the world checked right before a system would run. A system with
// several conditions runs only when all hold; any_of combines alternatives.
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/world.hpp"

namespace engine::ecs {

using Condition = std::function<bool(World&)>;

// Accepts `bool(World&)` and plain `bool()` predicates.
template <class F>
Condition make_condition(F f) {
    if constexpr (std::is_invocable_r_v<bool, F&, World&>)
        return Condition(std::move(f));
    else
        return [f = std::move(f)](World&) mutable { return bool(f()); };
}

template <class... C>
Condition any_of(C... conditions) {
    return [cs = std::vector<Condition>{make_condition(std::move(conditions))...}](World& w) {
        for (auto& c : cs)
            if (c(w)) return true;
        return false;
    };
}

template <class... C>
Condition all_of(C... conditions) {
    return [cs = std::vector<Condition>{make_condition(std::move(conditions))...}](World& w) {
        for (auto& c : cs)
            if (!c(w)) return false;
        return true;
    };
}

template <class C>
Condition not_(C c) {
    return [c = make_condition(std::move(c))](World& w) { return !c(w); };
}

template <class T>
Condition resource_exists() {
    return [](World& w) { return w.has_resource<T>(); };
}
// True when T was added or changed since the guarded system last ran.
template <class T>
Condition resource_changed() {
    return [](World& w) { return w.resource_changed<T>(); };
}

}  // namespace engine::ecs
