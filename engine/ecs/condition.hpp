#pragma once
// Run conditions: predicates over the world checked right before a system would run. A system with
// several conditions runs only when all hold; any_of combines alternatives.
#include <functional>
#include <utility>
#include <vector>

namespace engine::ecs {

class World;

using Condition = std::function<bool(World&)>;

template <class... C>
Condition any_of(C... conditions) {
    return [cs = std::vector<Condition>{Condition(std::move(conditions))...}](World& w) {
        for (auto& c : cs)
            if (c(w)) return true;
        return false;
    };
}

template <class... C>
Condition all_of(C... conditions) {
    return [cs = std::vector<Condition>{Condition(std::move(conditions))...}](World& w) {
        for (auto& c : cs)
            if (!c(w)) return false;
        return true;
    };
}

inline Condition not_(Condition c) {
    return [c = std::move(c)](World& w) { return !c(w); };
}

}  // namespace engine::ecs
