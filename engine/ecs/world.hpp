#pragma once
// The World: entities, their components, resources, deferred commands and the change ticks of the
// system that is running.
//
// Reading never marks a change: `resource<T>()`, `get<T>(e)` and `const T&` query terms are read-only.
// Writing marks: `resource_mut<T>()`, `get_resource_mut<T>()`, and Mut<T> writes (`mut()`, `set()`,
// `set_if_neq()`). "Changed" and "added" are judged against the running system's previous run; outside
// any system (set-up code, tests) every value counts as changed and added.
//
// Structural changes (spawn, insert, remove, despawn) made directly on the World must not happen while
// a query over the world is being iterated; inside systems use `commands()`.
#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/mut.hpp"
#include "engine/ecs/table.hpp"
#include "engine/ecs/tick.hpp"
#include "engine/ecs/type_id.hpp"

namespace engine::ecs {

template <class Terms, class Filters>
class Query;
template <class T>
class Messages;

// Per-system values that survive between runs (see World::local).
class Locals {
public:
    template <class T>
    T& get() {
        auto& slot = values_[type_id<T>()];
        if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
        return *static_cast<T*>(slot.get());
    }

private:
    std::unordered_map<TypeId, std::shared_ptr<void>> values_;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities ----
    Entity spawn();
    template <class... C>
    Entity spawn(C&&... components) {
        if constexpr (sizeof...(C) > 0 && !(std::is_same_v<std::decay_t<C>, Parent> || ...)) {
            static_assert(!(std::is_same_v<std::decay_t<C>, Children> || ...),
                          "Children is kept by set_parent");
            // Straight into the table of the whole set.
            auto to = spawn_table<std::decay_t<C>...>();
            Entity e = allocate();
            Table& t = *tables_[to];
            auto row = t.size();
            t.entities.push_back(e);
            locations_[e.index] = {to, row};
            (put_at(t, row, std::forward<C>(components)), ...);
            return e;
        } else {
            Entity e = spawn();
            if constexpr (sizeof...(C) > 0) insert_all(e, std::forward<C>(components)...);
            return e;
        }
    }
    bool alive(Entity e) const {
        return e.index < generations_.size() && generations_[e.index] == e.generation && alive_[e.index];
    }
    // Grows with every spawn: of two live entities the one spawned later has the larger number. Ids are
    // reused after a despawn, so order by this, not by id. 0 for an entity that is gone.
    std::uint64_t spawn_order(Entity e) const { return alive(e) ? spawn_orders_[e.index] : 0; }
    // Despawns the entity and all its descendants; false when it was already gone.
    bool despawn(Entity e);
    // Despawns every descendant of the entity, keeping the entity.
    void despawn_children(Entity e);
    std::size_t entity_count() const { return live_; }
    // Every live entity, in slot order.
    std::vector<Entity> entities() const;

    // ---- components ----
    // Adds or replaces; false (and nothing happens) when the entity is gone.
    template <class... C>
    bool insert(Entity e, C&&... components) {
        if (!alive(e)) return false;
        insert_all(e, std::forward<C>(components)...);
        return true;
    }
    template <class T>
    bool remove(Entity e) {
        static_assert(!std::is_same_v<T, Children>, "Children is kept by set_parent/remove_parent");
        if (!alive(e)) return false;
        if constexpr (std::is_same_v<T, Parent>) {
            bool had = has<Parent>(e);
            remove_parent(e);
            return had;
        } else {
            return remove_component(e, key<T>());
        }
    }
    template <class T>
    bool has(Entity e) const {
        return alive(e) && table_of(e).has(key<T>());
    }
    template <class T>
    const T* get(Entity e) const {
        if (!alive(e)) return nullptr;
        auto* c = table_of(e).template column_of<T>();
        return c ? &c->values[locations_[e.index].row] : nullptr;
    }
    // Write access to one component; empty when the entity or the component is missing.
    template <class T>
    Mut<T> get_mut(Entity e) {
        if (!alive(e)) return {};
        auto* c = table_of(e).template column_of<T>();
        if (!c) return {};
        auto row = locations_[e.index].row;
        return Mut<T>(&c->values[row], &c->changed[row], ticks_.this_run);
    }
    // Whether the component was added / changed since the running system last ran.
    template <class T>
    bool is_added(Entity e) const {
        if (!alive(e)) return false;
        auto* c = table_of(e).column(key<T>());
        return c && ticks_.is_new(c->added[locations_[e.index].row]);
    }
    template <class T>
    bool is_changed(Entity e) const {
        if (!alive(e)) return false;
        auto* c = table_of(e).column(key<T>());
        return c && ticks_.is_new(c->changed[locations_[e.index].row]);
    }
    // Number of entities that have T.
    template <class T>
    std::size_t count() const {
        return count_of(key<T>());
    }
    // Room for n entities in every existing table that holds T.
    template <class T>
    void reserve(std::size_t n) {
        reserve_for(key<T>(), n);
    }

    // ---- hierarchy ----
    // Makes `child` the last child of `parent`. Refused (false) when either is gone, when they are the
    // same entity, or when `parent` is a descendant of `child` (that would make a cycle).
    bool set_parent(Entity child, Entity parent);
    void remove_parent(Entity child);
    std::optional<Entity> parent(Entity e) const;
    std::span<const Entity> children(Entity e) const;

    // ---- resources ----
    // Creates T only when it does not exist yet; returns the (possibly older) value.
    template <class T, class... A>
    T& init_resource(A&&... args) {
        auto& slot = resource_slot<T>();
        if (!slot.ptr) set_slot(slot, new T(std::forward<A>(args)...));
        return *static_cast<T*>(slot.ptr.get());
    }
    // Creates or replaces T.
    template <class T>
    T& insert_resource(T value) {
        auto& slot = resource_slot<std::decay_t<T>>();
        if (slot.ptr) {
            auto& v = *static_cast<std::decay_t<T>*>(slot.ptr.get());
            v = std::move(value);
            slot.changed = ticks_.this_run;
            return v;
        }
        set_slot(slot, new std::decay_t<T>(std::move(value)));
        return *static_cast<std::decay_t<T>*>(slot.ptr.get());
    }
    template <class T>
    bool remove_resource() {
        auto* slot = find_slot<T>();
        if (!slot) return false;
        slot->ptr.reset();
        std::erase(resource_order_, slot);
        return true;
    }
    template <class T>
    bool has_resource() const {
        return find_slot<T>() != nullptr;
    }
    // Read-only; a missing resource is a programming error and throws.
    template <class T>
    const T& resource() const {
        auto* r = get_resource<T>();
        if (!r) missing_resource(type_name<T>());
        return *r;
    }
    // Writable; marks the resource changed.
    template <class T>
    T& resource_mut() {
        auto* r = get_resource_mut<T>();
        if (!r) missing_resource(type_name<T>());
        return *r;
    }
    template <class T>
    const T* get_resource() const {
        auto* slot = find_slot<T>();
        return slot ? static_cast<const T*>(slot->ptr.get()) : nullptr;
    }
    template <class T>
    T* get_resource_mut() {
        auto* slot = find_slot<T>();
        if (!slot) return nullptr;
        slot->changed = ticks_.this_run;
        return static_cast<T*>(slot->ptr.get());
    }
    // Write access that marks only on an actual write (Mut::mut / set / set_if_neq).
    template <class T>
    Mut<T> resource_tracked() {
        auto* slot = find_slot<T>();
        if (!slot) missing_resource(type_name<T>());
        return Mut<T>(static_cast<T*>(slot->ptr.get()), &slot->changed, ticks_.this_run);
    }
    template <class T>
    void set_resource_changed() {
        (void)resource_mut<T>();
    }
    // Since the running system last ran. False for a missing resource.
    template <class T>
    bool resource_changed() const {
        auto* slot = find_slot<T>();
        return slot && ticks_.is_new(slot->changed);
    }
    template <class T>
    bool resource_added() const {
        auto* slot = find_slot<T>();
        return slot && ticks_.is_new(slot->added);
    }

    // ---- queries (defined in query.hpp) ----
    // `world.query<const A&, B&, Opt<const C&>, Has<D>>(With<E>{}, Without<F>{}, Changed<A>{})`
    // yields (Entity, const A&, Mut<B>, const C*, bool) per matching entity.
    template <class... Terms, class... Filters>
    Query<std::tuple<Terms...>, std::tuple<Filters...>> query(Filters... filters);

    // ---- messages (defined in message.hpp) ----
    template <class T>
    void write_message(T message);
    // The messages this system has not read yet (its own cursor).
    template <class T>
    auto read_messages();

    // ---- commands ----
    Commands& commands() { return commands_; }
    void flush() { commands_.apply(); }

    // ---- system context ----
    const SystemTicks& ticks() const { return ticks_; }
    Tick change_tick() const { return ticks_.this_run; }
    // A value owned by the running system, default-constructed on its first use and kept between its
    // runs. Outside systems, one shared set of locals is used.
    template <class T>
    T& local() {
        return (current_locals_ ? *current_locals_ : world_locals_).get<T>();
    }
    std::string_view current_system() const { return current_system_; }

    // Used by the executor around each system run.
    struct SystemScope {
        std::string_view name;
        Tick last_run;
        Locals* locals;
        // The system did not run in the previous frame: its message cursors skip what was sent before
        // this frame, so it does not act on input meant for whatever ran instead (another state).
        bool resumed = false;
    };
    // Starts a system run; returns the run's tick (which becomes the system's next last_run).
    Tick begin_system(const SystemScope& scope);
    void end_system();

    // ---- application exit ----
    void request_exit(int code = 0) {
        if (!exit_code_) exit_code_ = code;
    }
    std::optional<int> exit_requested() const { return exit_code_; }
    void clear_exit_request() { exit_code_.reset(); }

private:
    friend class Commands;
    template <class Terms, class Filters>
    friend class Query;

    struct ResourceSlot {
        std::shared_ptr<void> ptr;
        Tick added = 0;
        Tick changed = 0;
    };

    [[noreturn]] static void missing_resource(std::string_view name);

    template <class T>
    ResourceSlot& resource_slot() {
        auto i = detail::type_index<T>();
        if (i >= resources_.size()) resources_.resize(i + 1);
        if (!resources_[i]) resources_[i] = std::make_unique<ResourceSlot>();
        return *resources_[i];
    }
    template <class T>
    ResourceSlot* find_slot() const {
        auto i = detail::type_index<T>();
        return i < resources_.size() && resources_[i] && resources_[i]->ptr ? resources_[i].get() : nullptr;
    }
    template <class T>
    void set_slot(ResourceSlot& slot, T* value) {
        if (!slot.ptr) resource_order_.push_back(&slot);
        slot.ptr = std::shared_ptr<void>(value, [](void* p) { delete static_cast<T*>(p); });
        slot.added = slot.changed = ticks_.this_run;
    }

    template <class T>
    static TypeIndex key() {
        return static_cast<TypeIndex>(detail::type_index<T>());
    }
    const Table& table_of(Entity e) const { return *tables_[locations_[e.index].table]; }

    template <class T>
    void insert_one(Entity e, T&& value) {
        using V = std::decay_t<T>;
        static_assert(!std::is_same_v<V, Children>, "Children is kept by set_parent");
        if constexpr (std::is_same_v<V, Parent>) {
            set_parent(e, value.entity);
        } else {
            put(e, std::forward<T>(value));
        }
    }
    template <class... C>
    void insert_all(Entity e, C&&... components) {
        if constexpr (sizeof...(C) == 1 || (std::is_same_v<std::decay_t<C>, Parent> || ...)) {
            (insert_one(e, std::forward<C>(components)), ...);
        } else {
            static_assert(!(std::is_same_v<std::decay_t<C>, Children> || ...),
                          "Children is kept by set_parent");
            // One move to the table of the final set instead of one per component.
            auto to = locations_[e.index].table;
            if (to == 0)  // spawned empty, as by commands
                to = spawn_table<std::decay_t<C>...>();
            else
                ((to = table_adding(to, key<std::decay_t<C>>(), &Column<std::decay_t<C>>::make)), ...);
            auto row = to == locations_[e.index].table ? locations_[e.index].row : move_row(e, to);
            Table& t = *tables_[to];
            (put_at(t, row, std::forward<C>(components)), ...);
        }
    }
    template <class... C>
    struct Bundle {};
    // The table that entities spawned with these component types go to.
    template <class... C>
    std::uint32_t spawn_table() {
        auto k = detail::type_index<Bundle<C...>>();
        if (k < spawn_tables_.size() && spawn_tables_[k] != kNoTable) return spawn_tables_[k];
        std::uint32_t to = 0;
        ((to = table_adding(to, key<C>(), &Column<C>::make)), ...);
        if (k >= spawn_tables_.size()) spawn_tables_.resize(k + 1, kNoTable);
        spawn_tables_[k] = to;
        return to;
    }
    // Adds or replaces one component (no hierarchy rules).
    template <class T>
    void put(Entity e, T&& value) {
        using V = std::decay_t<T>;
        auto loc = locations_[e.index];
        auto to = table_adding(loc.table, key<V>(), &Column<V>::make);
        auto row = to == loc.table ? loc.row : move_row(e, to);
        put_at(*tables_[to], row, std::forward<T>(value));
    }
    // The row is there in every column the entity had; columns it just gained are one short.
    template <class T>
    void put_at(Table& t, std::uint32_t row, T&& value) {
        using V = std::decay_t<T>;
        auto& c = *t.template column_of<V>();
        if (row < c.values.size()) {
            c.values[row] = std::forward<T>(value);
            c.changed[row] = ticks_.this_run;
        } else {
            c.push(std::forward<T>(value), ticks_.this_run);
        }
    }

    static constexpr std::uint32_t kNoTable = UINT32_MAX;
    struct Location {
        std::uint32_t table = kNoTable;
        std::uint32_t row = 0;
    };
    // The table with `from`'s types plus / minus `t` (`from` itself when nothing changes).
    std::uint32_t table_adding(std::uint32_t from, TypeIndex t, ColumnMaker make);
    std::uint32_t table_removing(std::uint32_t from, TypeIndex t);
    std::uint32_t table_for(std::vector<TypeIndex> types, const Table& base, TypeIndex added,
                            ColumnMaker make);
    // Moves the entity's values into table `to` (those of types `to` lacks are dropped); returns its row.
    std::uint32_t move_row(Entity e, std::uint32_t to);
    void remove_row(std::uint32_t table, std::uint32_t row);
    bool remove_component(Entity e, TypeIndex t);
    std::size_t count_of(TypeIndex t) const;
    void reserve_for(TypeIndex t, std::size_t n);

    // A live id whose location the caller sets.
    Entity allocate();
    void free_entity(Entity e);
    void detach_from_parent(Entity child);

    std::vector<std::uint32_t> generations_;
    std::vector<std::uint8_t> alive_;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint64_t> spawn_orders_;  // by entity index
    std::uint64_t next_spawn_order_ = 1;
    std::size_t live_ = 0;

    std::vector<Location> locations_;             // by entity index
    std::vector<std::unique_ptr<Table>> tables_;  // [0]: no components
    std::vector<std::uint32_t> all_tables_;       // 0, 1, 2, ...: the walk of a query with no key type
    std::vector<std::vector<std::uint32_t>> tables_with_;  // by type index: the tables that hold it
    std::map<std::vector<TypeIndex>, std::uint32_t> table_ids_;
    std::vector<std::uint32_t> spawn_tables_;  // by type index of a spawn's component list, sparse
    // By type index, sparse; boxed so a Mut of one resource survives the insertion of another.
    std::vector<std::unique_ptr<ResourceSlot>> resources_;
    // Slots in the order their resources were added: the world drops resources in the reverse order, so
    // one made from another (a GPU surface from a window) goes first.
    std::vector<ResourceSlot*> resource_order_;

    Commands commands_;
    SystemTicks ticks_{0, 1};
    Tick tick_ = 1;
    Locals* current_locals_ = nullptr;
    Locals world_locals_;
    std::string_view current_system_;
    bool current_resumed_ = false;
    std::optional<int> exit_code_;
};

// Every entity below `root` (not `root` itself), depth first, the last child of each node first.
std::vector<Entity> descendants(const World& world, Entity root);

// ---- Commands templates (they need the complete World) ----

template <class... C>
Entity Commands::spawn(C&&... components) {
    Entity e = world_->spawn();
    if constexpr (sizeof...(C) > 0) {
        add([e, ... cs = std::forward<C>(components)](World& w) mutable { w.insert(e, std::move(cs)...); });
    }
    return e;
}

template <class T>
void Commands::insert_resource(T value) {
    add([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
}
template <class T>
void Commands::init_resource() {
    add([](World& w) { w.init_resource<T>(); });
}
template <class T>
void Commands::remove_resource() {
    add([](World& w) { w.remove_resource<T>(); });
}

template <class... C>
EntityCommands& EntityCommands::insert(C&&... components) {
    commands_->add([e = entity_, ... cs = std::forward<C>(components)](World& w) mutable {
        w.insert(e, std::move(cs)...);
    });
    return *this;
}
template <class T>
EntityCommands& EntityCommands::remove() {
    commands_->add([e = entity_](World& w) { w.remove<T>(e); });
    return *this;
}
template <class... C>
Entity EntityCommands::spawn_child(C&&... components) {
    Entity child = commands_->spawn(std::forward<C>(components)...);
    commands_->add([child, p = entity_](World& w) {
        // A child whose parent is gone by now goes with it, as it would have on the parent's despawn.
        if (!w.set_parent(child, p)) w.despawn(child);
    });
    return child;
}

}  // namespace engine::ecs

#include "engine/ecs/message.hpp"
#include "engine/ecs/query.hpp"
