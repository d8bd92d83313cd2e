#pragma once
// Systems and how they are configured when added to a schedule.
//
//   app.add_systems(Update, ECS_SYSTEM(net::net_poll_system));                 // named after the function
//   app.add_systems(Update, chain(ECS_SYSTEM(net::poll), ECS_SYSTEM(dispatch::dispatch_net)));
//   app.add_systems(Update, login::update_login, run_if(in_state(AppState::Login)));
//   app.add_systems(PostUpdate, system("ui_layout", layout).after("transform_propagate").in_set("ui"));
//
// A system is any callable `void(World&)`; lambdas may keep their own state in captures
// (`[n = 0](World&) mutable {...}`), plain functions use `world.local<T>()`.
// Ordering references (before/after) name a system, a set (in_set), or the function it was made from.
// A reference that matches nothing in the schedule is a mistake: it throws std::logic_error when the
// schedule is first run in a debug build and is logged as a warning otherwise.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/condition.hpp"

namespace engine::ecs {

class World;
using SystemFn = std::function<void(World&)>;

// Names a system or set, or identifies a system by the function it was made from.
struct SystemRef {
    std::string label;
    const void* fn = nullptr;

    SystemRef(const char* s) : label(s) {}
    SystemRef(std::string s) : label(std::move(s)) {}
    SystemRef(std::string_view s) : label(s) {}
    SystemRef(void (*f)(World&)) : fn(reinterpret_cast<const void*>(f)) {}
};

struct SystemDesc {
    std::string name;
    SystemFn fn;
    const void* fn_key = nullptr;
    std::vector<std::string> sets;
    std::vector<SystemRef> before;
    std::vector<SystemRef> after;
    std::vector<Condition> conditions;
};

// One or more systems with their configuration; ordering edges between members (from chain).
struct SystemConfigs {
    std::vector<SystemDesc> systems;
    std::vector<std::pair<std::size_t, std::size_t>> edges;  // (first, then) as member indices

    SystemConfigs& before(SystemRef r) & {
        for (auto& s : systems)
            s.before.push_back(r);
        return *this;
    }
    SystemConfigs& after(SystemRef r) & {
        for (auto& s : systems)
            s.after.push_back(r);
        return *this;
    }
    SystemConfigs& run_if(Condition c) & {
        for (auto& s : systems)
            s.conditions.push_back(c);
        return *this;
    }
    SystemConfigs& in_set(std::string set) & {
        for (auto& s : systems)
            s.sets.push_back(set);
        return *this;
    }
    SystemConfigs before(SystemRef r) && { return std::move(before(std::move(r))); }
    SystemConfigs after(SystemRef r) && { return std::move(after(std::move(r))); }
    SystemConfigs run_if(Condition c) && { return std::move(run_if(std::move(c))); }
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Condition>) SystemConfigs& run_if(F f) & {
        return run_if(make_condition(std::move(f)));
    }
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Condition>) SystemConfigs run_if(F f) && {
        return std::move(run_if(make_condition(std::move(f))));
    }
    SystemConfigs in_set(std::string set) && { return std::move(in_set(std::move(set))); }
};

// Modifiers passed to add_systems after the systems; they apply to every system of that call.
struct RunIf {
    Condition condition;
};
struct Before {
    SystemRef ref;
};
struct After {
    SystemRef ref;
};
struct InSet {
    std::string set;
};
template <class F>
RunIf run_if(F condition) {
    return {make_condition(std::move(condition))};
}
inline Before before(SystemRef r) {
    return {std::move(r)};
}
inline After after(SystemRef r) {
    return {std::move(r)};
}
inline InSet in_set(std::string s) {
    return {std::move(s)};
}

namespace detail {
std::string unnamed_system_name();
// Remembers the name a function was given as a system, so that an order naming the function by address
// can be reported by name.
void remember_system_name(const void* fn, const std::string& name);

template <class F>
SystemConfigs to_configs(F&& f, std::string name) {
    using D = std::decay_t<F>;
    if constexpr (std::is_same_v<D, SystemConfigs>) {
        return std::forward<F>(f);
    } else {
        static_assert(std::is_invocable_v<D&, World&>, "a system is a callable taking World&");
        SystemDesc d;
        if constexpr (std::is_convertible_v<D, void (*)(World&)>) {
            d.fn_key = reinterpret_cast<const void*>(static_cast<void (*)(World&)>(f));
            if (!name.empty()) remember_system_name(d.fn_key, name);
        }
        d.fn = SystemFn(std::forward<F>(f));
        d.name = name.empty() ? unnamed_system_name() : std::move(name);
        SystemConfigs c;
        c.systems.push_back(std::move(d));
        return c;
    }
}
}  // namespace detail

// A named system.
template <class F>
SystemConfigs system(std::string name, F&& f) {
    return detail::to_configs(std::forward<F>(f), std::move(name));
}

// Runs the groups in the given order: every system of one group before every system of the next.
template <class... G>
SystemConfigs chain(G&&... groups) {
    SystemConfigs out;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // [begin, end) of each group
    auto append = [&](SystemConfigs c) {
        auto base = out.systems.size();
        for (auto [a, b] : c.edges)
            out.edges.emplace_back(base + a, base + b);
        for (auto& s : c.systems)
            out.systems.push_back(std::move(s));
        ranges.emplace_back(base, out.systems.size());
    };
    (append(detail::to_configs(std::forward<G>(groups), {})), ...);
    for (std::size_t g = 1; g < ranges.size(); ++g)
        for (auto a = ranges[g - 1].first; a < ranges[g - 1].second; ++a)
            for (auto b = ranges[g].first; b < ranges[g].second; ++b)
                out.edges.emplace_back(a, b);
    return out;
}

}  // namespace engine::ecs

// A system named after the function it calls: ECS_SYSTEM(chat::refresh_chat_text).
#define ECS_SYSTEM(fn) ::engine::ecs::system(#fn, fn)
