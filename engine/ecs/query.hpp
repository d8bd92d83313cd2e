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
#include <span>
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

// Every term and filter looks up its type numbers once per query (`key`), says whether a table can hold
// matches (`table_ok`), binds to a matching table once (`bind`: column pointers), and then works per
// row. With `has_key`, every match has the key's type; the query walks only the tables of the rarest
// such type. (Type numbers come from function statics; looking them up per table would put guard
// checks and calls into the walk.)

template <class T>
TypeIndex key_of() {
    return static_cast<TypeIndex>(type_index<T>());
}

// ---- terms ----

template <class T, bool Writable>
struct RequiredTerm {
    using Component = std::remove_cv_t<T>;
    using Item = std::conditional_t<Writable, Mut<Component>, const Component&>;
    struct Bound {
        Component* values = nullptr;
        Tick* changed = nullptr;
    };
    using Key = TypeIndex;
    static constexpr bool has_key = true;
    static Key key() { return key_of<Component>(); }
    static bool table_ok(Key k, const Table& t) { return t.has(k); }
    static Bound bind(Key k, const Table& t) {
        auto* c = static_cast<Column<Component>*>(t.column(k));
        return {c->values.data(), c->changed.data()};
    }
    static Item fetch(const Bound& b, std::uint32_t row, Tick now) {
        if constexpr (Writable)
            return Item(b.values + row, b.changed + row, now);
        else
            return b.values[row];
    }
};

template <class T, bool Writable>
struct OptionalTerm {
    using Component = std::remove_cv_t<T>;
    using Item = std::conditional_t<Writable, Mut<Component>, const Component*>;
    using Bound = typename RequiredTerm<T, Writable>::Bound;
    using Key = TypeIndex;
    static constexpr bool has_key = false;
    static Key key() { return key_of<Component>(); }
    static bool table_ok(Key, const Table&) { return true; }
    static Bound bind(Key k, const Table& t) {
        auto* c = static_cast<Column<Component>*>(t.column(k));
        if (!c) return {};
        return {c->values.data(), c->changed.data()};
    }
    static Item fetch(const Bound& b, std::uint32_t row, Tick now) {
        if (!b.values) return Item{};
        if constexpr (Writable)
            return Item(b.values + row, b.changed + row, now);
        else
            return b.values + row;
    }
};

template <class T>
struct HasTerm {
    using Item = bool;
    using Bound = bool;
    using Key = TypeIndex;
    static constexpr bool has_key = false;
    static Key key() { return key_of<T>(); }
    static bool table_ok(Key, const Table&) { return true; }
    static Bound bind(Key k, const Table& t) { return t.has(k); }
    static Item fetch(Bound b, std::uint32_t, Tick) { return b; }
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
// `per_row`: the filter can reject single rows of a table it accepts (change ticks).

template <class F>
struct FilterTraits;

template <class T>
struct FilterTraits<With<T>> {
    using Bound = bool;
    static constexpr bool per_row = false;
    using Key = TypeIndex;
    static constexpr bool has_key = true;
    static Key key() { return key_of<T>(); }
    static bool table_ok(Key k, const Table& t) { return t.has(k); }
    static Bound bind(Key k, const Table& t) { return t.has(k); }
    static bool row_ok(Bound b, std::uint32_t, const SystemTicks&) { return b; }
};

template <class T>
struct FilterTraits<Without<T>> {
    using Bound = bool;
    static constexpr bool per_row = false;
    using Key = TypeIndex;
    static constexpr bool has_key = false;
    static Key key() { return key_of<T>(); }
    static bool table_ok(Key k, const Table& t) { return !t.has(k); }
    static Bound bind(Key k, const Table& t) { return !t.has(k); }
    static bool row_ok(Bound b, std::uint32_t, const SystemTicks&) { return b; }
};

template <class T, bool AddedOnly>
struct TickFilter {
    using Bound = const Tick*;
    static constexpr bool per_row = true;
    using Key = TypeIndex;
    static constexpr bool has_key = true;
    static Key key() { return key_of<T>(); }
    static bool table_ok(Key k, const Table& t) { return t.has(k); }
    static Bound bind(Key k, const Table& t) {
        auto* c = t.column(k);
        if (!c) return nullptr;
        return AddedOnly ? c->added.data() : c->changed.data();
    }
    static bool row_ok(Bound b, std::uint32_t row, const SystemTicks& ticks) {
        return b && ticks.is_new(b[row]);
    }
};
template <class T>
struct FilterTraits<Changed<T>> : TickFilter<T, false> {};
template <class T>
struct FilterTraits<Added<T>> : TickFilter<T, true> {};

template <class... F>
struct FilterTraits<Or<F...>> {
    using Bound = std::tuple<typename FilterTraits<F>::Bound...>;
    static constexpr bool per_row = (FilterTraits<F>::per_row || ...);
    using Key = std::tuple<typename FilterTraits<F>::Key...>;
    static constexpr bool has_key = false;
    static Key key() { return Key{FilterTraits<F>::key()...}; }
    static bool table_ok(const Key& k, const Table& t) {
        return std::apply([&](const auto&... ks) { return (FilterTraits<F>::table_ok(ks, t) || ...); }, k);
    }
    static Bound bind(const Key& k, const Table& t) {
        return std::apply([&](const auto&... ks) { return Bound{FilterTraits<F>::bind(ks, t)...}; }, k);
    }
    static bool row_ok(const Bound& b, std::uint32_t row, const SystemTicks& ticks) {
        return std::apply([&](const auto&... s) { return (FilterTraits<F>::row_ok(s, row, ticks) || ...); },
                          b);
    }
};

}  // namespace detail

template <class... Terms, class... Filters>
class Query<std::tuple<Terms...>, std::tuple<Filters...>> {
public:
    using Item = std::tuple<Entity, typename detail::TermTraits<Terms>::Item...>;

private:
    using TermBounds = std::tuple<typename detail::TermTraits<Terms>::Bound...>;
    using FilterBounds = std::tuple<typename detail::FilterTraits<Filters>::Bound...>;
    using TermKeys = std::tuple<typename detail::TermTraits<Terms>::Key...>;
    using FilterKeys = std::tuple<typename detail::FilterTraits<Filters>::Key...>;
    static constexpr bool per_row = (detail::FilterTraits<Filters>::per_row || ...);

public:
    explicit Query(World& world)
        : world_(&world),
          ticks_(world.ticks()),
          term_keys_{detail::TermTraits<Terms>::key()...},
          filter_keys_{detail::FilterTraits<Filters>::key()...} {}

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;

        // The end.
        iterator() = default;
        iterator(const Query* q, const std::uint32_t* tables, std::uint32_t n)
            : q_(q), tables_(tables), n_(n), pos_(UINT32_MAX), row_(0) {
            next_table();
        }

        Item operator*() const { return q_->fetch(entities_[row_], terms_, row_); }
        // Within a table a step is one increment and compare (a row below rows_ is never `kDone`, so the
        // end test folds away): the walk over a table compiles to a tight loop of its own.
        iterator& operator++() {
            ++row_;
            if constexpr (per_row)
                while (row_ < rows_ && !q_->row_ok(filters_, row_))
                    ++row_;
            if (row_ >= rows_) next_table();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& o) const {
            return row_ == o.row_ && (row_ == kDone || pos_ == o.pos_);
        }

    private:
        static constexpr std::uint32_t kDone = UINT32_MAX;

        // Moves to the first matching row of the next table that has one, or to the end.
        // The tables cannot change while iterating (structural changes are deferred).
        void next_table() {
            for (;;) {
                if (++pos_ >= n_) {
                    row_ = kDone;
                    return;
                }
                const Table& t = *q_->world_->tables_[tables_[pos_]];
                if (t.size() == 0 || !q_->table_ok(t)) continue;
                terms_ = q_->bind_terms(t);
                if constexpr (per_row) filters_ = q_->bind_filters(t);
                entities_ = t.entities.data();
                rows_ = t.size();
                row_ = 0;
                if constexpr (per_row)
                    while (row_ < rows_ && !q_->row_ok(filters_, row_))
                        ++row_;
                if (row_ < rows_) return;
            }
        }

        const Query* q_ = nullptr;
        const std::uint32_t* tables_ = nullptr;
        std::uint32_t n_ = 0, pos_ = 0;
        std::uint32_t row_ = kDone, rows_ = 0;
        const Entity* entities_ = nullptr;
        TermBounds terms_{};
        FilterBounds filters_{};
    };

    iterator begin() const {
        auto walk = tables();
        return iterator(this, walk.data(), static_cast<std::uint32_t>(walk.size()));
    }
    iterator end() const { return iterator(); }

    // The items of one entity, when it matches.
    std::optional<Item> get(Entity e) const {
        if (!world_->alive(e)) return std::nullopt;
        auto loc = world_->locations_[e.index];
        const Table& t = *world_->tables_[loc.table];
        if (!table_ok(t)) return std::nullopt;
        if constexpr (per_row)
            if (!row_ok(bind_filters(t), loc.row)) return std::nullopt;
        return fetch(e, bind_terms(t), loc.row);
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
        if constexpr (per_row) {
            for (auto it = begin(), e = end(); it != e; ++it)
                ++n;
        } else {
            for (auto id : tables()) {
                const Table& t = *world_->tables_[id];
                if (table_ok(t)) n += t.size();
            }
        }
        return n;
    }
    bool empty() const { return begin() == end(); }

private:
    // The tables to walk: those of the key type with the fewest tables, or all of them.
    std::span<const std::uint32_t> tables() const {
        const std::vector<std::uint32_t>* best = nullptr;
        bool none = false;
        auto consider = [&](bool has_key, const auto& key) {
            if constexpr (std::is_same_v<std::decay_t<decltype(key)>, TypeIndex>) {
                if (!has_key) return;
                if (key >= world_->tables_with_.size()) {
                    none = true;
                    return;
                }
                auto& list = world_->tables_with_[key];
                if (!best || list.size() < best->size()) best = &list;
            }
        };
        std::apply([&](const auto&... k) { (consider(detail::TermTraits<Terms>::has_key, k), ...); },
                   term_keys_);
        std::apply([&](const auto&... k) { (consider(detail::FilterTraits<Filters>::has_key, k), ...); },
                   filter_keys_);
        if (none) return {};
        return best ? std::span<const std::uint32_t>(*best)
                    : std::span<const std::uint32_t>(world_->all_tables_);
    }
    bool table_ok(const Table& t) const {
        return std::apply(
                   [&](const auto&... k) { return (detail::TermTraits<Terms>::table_ok(k, t) && ...); },
                   term_keys_) &&
               std::apply(
                   [&](const auto&... k) { return (detail::FilterTraits<Filters>::table_ok(k, t) && ...); },
                   filter_keys_);
    }
    TermBounds bind_terms(const Table& t) const {
        return std::apply(
            [&](const auto&... k) { return TermBounds{detail::TermTraits<Terms>::bind(k, t)...}; },
            term_keys_);
    }
    FilterBounds bind_filters(const Table& t) const {
        return std::apply(
            [&](const auto&... k) { return FilterBounds{detail::FilterTraits<Filters>::bind(k, t)...}; },
            filter_keys_);
    }
    bool row_ok(const FilterBounds& b, std::uint32_t row) const {
        return std::apply(
            [&](const auto&... s) {
                return ((!detail::FilterTraits<Filters>::per_row ||
                         detail::FilterTraits<Filters>::row_ok(s, row, ticks_)) &&
                        ...);
            },
            b);
    }
    Item fetch(Entity e, const TermBounds& b, std::uint32_t row) const {
        auto now = ticks_.this_run;
        return std::apply(
            [&](const auto&... s) { return Item(e, detail::TermTraits<Terms>::fetch(s, row, now)...); }, b);
    }

    World* world_;
    SystemTicks ticks_;
    TermKeys term_keys_;
    FilterKeys filter_keys_;
};

template <class... Terms, class... Filters>
Query<std::tuple<Terms...>, std::tuple<Filters...>> World::query(Filters...) {
    return Query<std::tuple<Terms...>, std::tuple<Filters...>>(*this);
}

}  // namespace engine::ecs
