#pragma once
// Mut<T>: write access to one component value that marks it changed only when it is written.
//
// Reading through `*m`, `m->field` or `m.get()` never marks. Writing goes through `m.mut()` (marks and
// returns T&), `m.set(v)` (always marks), or `m.set_if_neq(v)` (marks only when the value differs).
// A Mut taken for an optional query term is empty (`!m`) when the entity lacks the component.
#include <utility>

#include "engine/ecs/tick.hpp"

namespace engine::ecs {

template <class T>
class Mut {
public:
    Mut() = default;
    Mut(T* value, Tick* changed, Tick now) : value_(value), changed_(changed), now_(now) {}

    explicit operator bool() const { return value_ != nullptr; }

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

    // Marks the value changed and hands out a writable reference.
    T& mut() const {
        *changed_ = now_;
        return *value_;
    }
    void set(T v) const { mut() = std::move(v); }
    // Writes and marks only when the new value differs; returns whether it wrote.
    bool set_if_neq(const T& v) const {
        if (*value_ == v) return false;
        mut() = v;
        return true;
    }
    void set_changed() const { *changed_ = now_; }
    // Writable access that does not mark: for bookkeeping that other systems must not react to.
    T& bypass_change_detection() const { return *value_; }

private:
    T* value_ = nullptr;
    Tick* changed_ = nullptr;
    Tick now_ = 0;
};

}  // namespace engine::ecs
