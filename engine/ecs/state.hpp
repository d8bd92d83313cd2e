#pragma once
// Application states over an enumeration: `app.init_state<AppState>(AppState::Intro)`.
//
// `world.resource<State<S>>().get()` is the current state. `world.resource_mut<NextState<S>>().set(x)`
// requests a change; the last request of a frame wins. The change happens at the start of the next
// frame, after First: State<S> takes the new value, then OnExit(old) runs, then every entity with
// StateScoped<S>{old} is despawned (with its children), then OnEnter(new) runs, then PreUpdate/Update.
// The initial state is entered (OnEnter) in the first frame. Requesting the current state does nothing.
#include <cstdint>
#include <optional>
#include <type_traits>

#include "engine/ecs/condition.hpp"
#include "engine/ecs/schedule.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

template <class S>
class State {
public:
    explicit State(S s) : value_(s) {}
    S get() const { return value_; }
    bool operator==(S s) const { return value_ == s; }

private:
    template <class>
    friend struct StateDriver;
    S value_;
};

template <class S>
class NextState {
public:
    void set(S s) { pending_ = s; }
    std::optional<S> pending() const { return pending_; }
    void reset() { pending_.reset(); }

private:
    template <class>
    friend struct StateDriver;
    std::optional<S> pending_;
};

// Ties an entity to a state: it is despawned when that state is left.
template <class S>
struct StateScoped {
    S state;
};

template <class S>
ScheduleLabel OnEnter(S s) {
    static_assert(std::is_enum_v<S>);
    return {ScheduleLabel::Kind::OnEnter, type_id<S>(), static_cast<std::int64_t>(s)};
}
template <class S>
ScheduleLabel OnExit(S s) {
    static_assert(std::is_enum_v<S>);
    return {ScheduleLabel::Kind::OnExit, type_id<S>(), static_cast<std::int64_t>(s)};
}

// Run condition: the current state of S equals s.
template <class S>
Condition in_state(S s) {
    return [s](World& w) {
        auto* st = w.get_resource<State<S>>();
        return st && st->get() == s;
    };
}

}  // namespace engine::ecs
