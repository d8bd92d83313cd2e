#pragma once
// Queries: iterate the entities that match a list of terms and filters.
//
//   for (auto [e, pos, vel] : world.query<Position&, const Velocity&>(Without<Frozen>{})) {
//       pos.mut().x += vel.x;            // Position& gives Mut<Position>: reads don't mark, mut() does
//   }
//
// Terms (one item each, after the Entity):
//   const T& (or T)   required, read-only            -> const T&
//   T&                required, writable             -> Mut<T>
//   Opt<const T&>     optional, read-only            -> const T*   (nullptr when absent)
//   Opt<T&>           optional, writable             -> Mut<T>     (empty when absent)
//   Has<T>            presence                       -> bool
// Filters (arguments): With<T>, Without<T>, Changed<T>, Added<T>, Or<F...> (either-of).
// Changed/Added mean "since the running system last ran"; a newly added value also counts as changed.
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>

#include "engine/ecs/world.hpp"

namespace engine::ecs {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Changed {};
template <class T>
struct Added {};
template <class... F>
struct Or {};

template <class T>
struct Opt {};
template <class T>
struct Has {};

namespace detail {

// ---- terms ----

template <class T, bool Writable>
struct RequiredTerm {
    using Component = std::remove_cv_t<T>;
    using Item = std::conditional_t<Writable, Mut<Component>, const Component&>;
    struct State {
        Pool<Component>* pool = nullptr;
        std::uint32_t pos = PoolBase::npos;
        bool drives = false;  // this pool is the one being walked: its position is the walk's
    };
    static State init(World& w) { return {w.find_pool<Component>()}; }
    static const PoolBase* required_pool(const State& s, bool& missing) {
        if (!s.pool) missing = true;
        return s.pool;
    }
    static void set_driver(State& s, const PoolBase* d) { s.drives = s.pool == d; }
    static bool match(State& s, std::uint32_t index, std::uint32_t walk_pos) {
        s.pos = s.drives && walk_pos != PoolBase::npos ? walk_pos : s.pool->find(index);
        return s.pos != PoolBase::npos;
    }
    static Item fetch(State& s, Tick now) {
        if constexpr (Writable)
            return Item(&s.pool->at(s.pos), s.pool->changed_ptr(s.pos), now);
        else
            return s.pool->at(s.pos);
    }
};

template <class T, bool Writable>
struct OptionalTerm {
    using Component = std::remove_cv_t<T>;
    using Item = std::conditional_t<Writable, Mut<Component>, const Component*>;
    struct State {
        Pool<Component>* pool = nullptr;
        std::uint32_t pos = PoolBase::npos;
    };
    static State init(World& w) { return {w.find_pool<Component>()}; }
    static const PoolBase* required_pool(const State&, bool&) { return nullptr; }
    static void set_driver(State&, const PoolBase*) {}
    static bool match(State& s, std::uint32_t index, std::uint32_t) {
        s.pos = s.pool ? s.pool->find(index) : PoolBase::npos;
        return true;
    }
    static Item fetch(State& s, Tick now) {
        if (s.pos == PoolBase::npos) return Item{};
        if constexpr (Writable)
            return Item(&s.pool->at(s.pos), s.pool->changed_ptr(s.pos), now);
        else
            return &s.pool->at(s.pos);
    }
};

template <class T>
struct HasTerm {
    using Item = bool;
    struct State {
        const PoolBase* pool = nullptr;
        bool has = false;
    };
    static State init(World& w) { return {w.find_pool<T>()}; }
    static const PoolBase* required_pool(const State&, bool&) { return nullptr; }
    static void set_driver(State&, const PoolBase*) {}
    static bool match(State& s, std::uint32_t index, std::uint32_t) {
        s.has = s.pool && s.pool->contains(index);
        return true;
    }
    static Item fetch(State& s, Tick) { return s.has; }
};

template <class Term>
struct TermTraits : RequiredTerm<std::remove_reference_t<Term>, false> {};
template <class T>
struct TermTraits<T&> : RequiredTerm<T, !std::is_const_v<T>> {};
template <class T>
struct TermTraits<Opt<T>> : OptionalTerm<std::remove_reference_t<T>, false> {};
template <class T>
struct TermTraits<Opt<T&>> : OptionalTerm<T, !std::is_const_v<T>> {};
template <class T>
struct TermTraits<Has<T>> : HasTerm<T> {};

// ---- filters ----

template <class F>
struct FilterTraits;

template <class T>
struct FilterTraits<With<T>> {
    using State = const PoolBase*;
    static State init(World& w) { return w.find_pool<T>(); }
    static const PoolBase* required_pool(State s, bool& missing) {
        if (!s) missing = true;
        return s;
    }
    static bool test(State s, std::uint32_t index, const SystemTicks&) { return s && s->contains(index); }
};

template <class T>
struct FilterTraits<Without<T>> {
    using State = const PoolBase*;
    static State init(World& w) { return w.find_pool<T>(); }
    static const PoolBase* required_pool(State, bool&) { return nullptr; }
    static bool test(State s, std::uint32_t index, const SystemTicks&) { return !s || !s->contains(index); }
};

template <class T, bool AddedOnly>
struct TickFilter {
    using State = const PoolBase*;
    static State init(World& w) { return w.find_pool<T>(); }
    static const PoolBase* required_pool(State s, bool& missing) {
        if (!s) missing = true;
        return s;
    }
    static bool test(State s, std::uint32_t index, const SystemTicks& ticks) {
        if (!s) return false;
        auto pos = s->find(index);
        if (pos == PoolBase::npos) return false;
        return ticks.is_new(AddedOnly ? s->added_tick(pos) : s->changed_tick(pos));
    }
};
template <class T>
struct FilterTraits<Changed<T>> : TickFilter<T, false> {};
template <class T>
struct FilterTraits<Added<T>> : TickFilter<T, true> {};

template <class... F>
struct FilterTraits<Or<F...>> {
    using State = std::tuple<typename FilterTraits<F>::State...>;
    static State init(World& w) { return State{FilterTraits<F>::init(w)...}; }
    static const PoolBase* required_pool(const State&, bool&) { return nullptr; }
    static bool test(const State& s, std::uint32_t index, const SystemTicks& ticks) {
        return std::apply([&](const auto&... st) { return (FilterTraits<F>::test(st, index, ticks) || ...); }, s);
    }
};

}  // namespace detail

template <class... Terms, class... Filters>
class Query<std::tuple<Terms...>, std::tuple<Filters...>> {
public:
    using Item = std::tuple<Entity, typename detail::TermTraits<Terms>::Item...>;
    using TermStates = std::tuple<typename detail::TermTraits<Terms>::State...>;

    explicit Query(World& world)
        : world_(&world),
          ticks_(world.ticks()),
          terms_{detail::TermTraits<Terms>::init(world)...},
          filters_{detail::FilterTraits<Filters>::init(world)...} {
        // Walk the smallest pool that every match must be in; with none, walk all entities.
        auto consider = [&](const PoolBase* p) {
            if (p && (!driver_ || p->size() < driver_->size())) driver_ = p;
        };
        std::apply([&](auto&... st) { (consider(detail::TermTraits<Terms>::required_pool(st, missing_)), ...); },
                   terms_);
        std::apply(
            [&](auto&... st) { (consider(detail::FilterTraits<Filters>::required_pool(st, missing_)), ...); },
            filters_);
        std::apply([&](auto&... st) { (detail::TermTraits<Terms>::set_driver(st, driver_), ...); }, terms_);
    }

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const Query* q, std::size_t i, std::size_t n)
            : q_(q), dense_(q->driver_ ? q->driver_->entities().data() : nullptr), i_(i), n_(n), st_(q->terms_) {
            skip();
        }
        Item operator*() const { return q_->fetch(current_, st_); }
        iterator& operator++() {
            ++i_;
            skip();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        void skip() {
            if (dense_) {
                // The walked pool cannot change while iterating (structural changes are deferred).
                for (; i_ < n_; ++i_) {
                    current_ = dense_[i_];
                    if (q_->matches(current_, static_cast<std::uint32_t>(i_), st_)) return;
                }
                return;
            }
            for (; i_ < n_; ++i_) {
                current_ = q_->entity_at(i_);
                if (!current_.is_null() && q_->matches(current_, PoolBase::npos, st_)) return;
            }
        }
        const Query* q_ = nullptr;
        const Entity* dense_ = nullptr;
        std::size_t i_ = 0, n_ = 0;
        Entity current_;
        mutable TermStates st_;
    };

    iterator begin() const { return iterator(this, 0, extent()); }
    iterator end() const {
        auto n = extent();
        return iterator(this, n, n);
    }

    // The items of one entity, when it matches.
    std::optional<Item> get(Entity e) const {
        if (missing_ || !world_->alive(e)) return std::nullopt;
        TermStates st = terms_;
        if (!matches(e, PoolBase::npos, st)) return std::nullopt;
        return fetch(e, st);
    }
    bool contains(Entity e) const { return get(e).has_value(); }

    // The one matching entity; nothing when there are none or several.
    std::optional<Item> single() const {
        auto it = begin();
        if (it == end()) return std::nullopt;
        auto first = it;
        if (++it != end()) return std::nullopt;
        return *first;
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }
    bool empty() const { return begin() == end(); }

private:
    std::size_t extent() const {
        if (missing_) return 0;
        return driver_ ? driver_->size() : world_->generations_.size();
    }
    Entity entity_at(std::size_t i) const {
        if (driver_) return driver_->entities()[i];
        if (!world_->alive_[i]) return Entity::null();
        return Entity{static_cast<std::uint32_t>(i), world_->generations_[i]};
    }
    // `walk_pos` is the entity's position in the walked pool, or npos when not walking.
    bool matches(Entity e, std::uint32_t walk_pos, TermStates& st) const {
        auto index = e.index;
        bool ok = std::apply(
            [&](auto&... s) { return (detail::TermTraits<Terms>::match(s, index, walk_pos) && ...); }, st);
        if (!ok) return false;
        return std::apply(
            [&](const auto&... f) { return (detail::FilterTraits<Filters>::test(f, index, ticks_) && ...); },
            filters_);
    }
    Item fetch(Entity e, TermStates& st) const {
        auto now = ticks_.this_run;
        return std::apply([&](auto&... s) { return Item(e, detail::TermTraits<Terms>::fetch(s, now)...); }, st);
    }

    World* world_;
    SystemTicks ticks_;
    TermStates terms_;
    std::tuple<typename detail::FilterTraits<Filters>::State...> filters_;
    const PoolBase* driver_ = nullptr;
    bool missing_ = false;
};

template <class... Terms, class... Filters>
Query<std::tuple<Terms...>, std::tuple<Filters...>> World::query(Filters...) {
    return Query<std::tuple<Terms...>, std::tuple<Filters...>>(*this);
}

}  // namespace engine::ecs
