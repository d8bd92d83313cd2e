/*
 * Keeps each live entity's row, its recorded location and the table lookups in step while
 * components, parents and whole entities come and go. A component change asks for the table of the
 * new type set, created on first need, then moves the row there and closes the gap it left.
 * Hierarchy edits are built on the same moves, since Parent and Children are ordinary components.
 * Each system run is bracketed by begin_system and end_system, which set the ticks that writes are
 * stamped with. Deferred commands end up in the same World calls.
 */
#include "engine/ecs/world.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace engine::ecs {

namespace detail {
// Atomic because the first use of two different types may happen on two threads at once.
std::size_t next_type_index() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

void* allocate_huge(std::size_t bytes) {
    constexpr std::size_t page = std::size_t(2) << 20;
    // aligned_alloc wants a size that is a multiple of the alignment, so 3 MiB becomes 4 MiB.
    bytes = (bytes + page - 1) / page * page;
    void* p = std::aligned_alloc(page, bytes);
    if (!p) throw std::bad_alloc();
#ifdef __linux__
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint; without huge pages the memory works the same
#endif
    return p;
}

void free_huge(void* p) {
    std::free(p);
}
}  // namespace detail

// Table 0 is registered under the empty type set, so removing an entity's last component leads
// back to it. Spawning relies on its id being 0.
World::World() : commands_(*this) {
    tables_.push_back(std::make_unique<Table>());
    all_tables_.push_back(0);
    table_ids_.emplace(std::vector<TypeIndex>{}, 0);
}
World::~World() {
    // Done in the destructor body, while the tables still exist; component values are destroyed
    // after the resources.
    for (auto it = resource_order_.rbegin(); it != resource_order_.rend(); ++it)
        (*it)->ptr.reset();
}

void World::missing_resource(std::string_view name) {
    throw std::logic_error(fmt::format("resource {} does not exist", name));
}

Entity World::spawn() {
    Entity e = allocate();
    // The size is read before the push, so it is the row the entity is about to get.
    locations_[e.index] = {0, tables_[0]->size()};
    tables_[0]->entities.push_back(e);
    return e;
}

// Takes the most recently freed slot first; its generation was already raised when it was freed.
// The arrays indexed by entity must grow together. Generations start at 1, so 0 is never handed
// out.
Entity World::allocate() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(generations_.size());
        generations_.push_back(1);
        alive_.push_back(0);
        spawn_orders_.push_back(0);
        locations_.emplace_back();
    }
    alive_[index] = 1;
    spawn_orders_[index] = next_spawn_order_++;
    ++live_;
    return Entity{index, generations_[index]};
}

std::uint32_t World::table_adding(std::uint32_t from, TypeIndex t, ColumnMaker make) {
    Table& base = *tables_[from];
    if (base.has(t)) return from;
    if (auto it = base.add_edges.find(t); it != base.add_edges.end()) return it->second;
    auto types = base.types;
    // Keeps the set sorted, so one set has one key whatever the order of adding: {2, 5} plus 3
    // gives {2, 3, 5}.
    types.insert(std::lower_bound(types.begin(), types.end(), t), t);
    auto to = table_for(std::move(types), base, t, make);
    // Tables are boxed, so `base` stays valid even when table_for grows `tables_`.
    tables_[from]->add_edges.emplace(t, to);
    return to;
}

std::uint32_t World::table_removing(std::uint32_t from, TypeIndex t) {
    Table& base = *tables_[from];
    if (!base.has(t)) return from;
    if (auto it = base.remove_edges.find(t); it != base.remove_edges.end()) return it->second;
    auto types = base.types;
    types.erase(std::lower_bound(types.begin(), types.end(), t));
    // No maker is needed: each remaining type already has a column in `base` to copy the kind of.
    auto to = table_for(std::move(types), base, t, nullptr);
    tables_[from]->remove_edges.emplace(t, to);
    return to;
}

// Finds or creates the table of exactly `types`; columns are made like those of `base`, and `make`
// makes the one of type `added`.
std::uint32_t World::table_for(std::vector<TypeIndex> types, const Table& base, TypeIndex added,
                               ColumnMaker make) {
    if (auto it = table_ids_.find(types); it != table_ids_.end()) return it->second;
    auto id = static_cast<std::uint32_t>(tables_.size());
    auto table = std::make_unique<Table>();
    // Sized by the largest type index: for {2, 5} there are 6 slots, with slots[2] = 0, slots[5] =
    // 1 and -1 elsewhere.
    table->slots.assign(types.empty() ? 0 : types.back() + 1, -1);
    for (std::size_t i = 0; i < types.size(); ++i) {
        auto t = types[i];
        table->columns.push_back(make && t == added ? make() : base.column(t)->make_empty());
        table->slots[t] = static_cast<std::int32_t>(i);
        if (t >= tables_with_.size()) tables_with_.resize(t + 1);
        tables_with_[t].push_back(id);
    }
    table->types = types;
    tables_.push_back(std::move(table));
    all_tables_.push_back(id);
    table_ids_.emplace(std::move(types), id);
    return id;
}

// `to` must differ from the entity's present table. Columns for newly gained types are left one
// value short, and the caller must push those values before the table is used again.
std::uint32_t World::move_row(Entity e, std::uint32_t to) {
    auto loc = locations_[e.index];
    Table& src = *tables_[loc.table];
    Table& dst = *tables_[to];
    auto row = dst.size();
    for (std::size_t i = 0; i < dst.types.size(); ++i)
        if (auto* c = src.column(dst.types[i])) dst.columns[i]->push_moved(*c, loc.row);
    dst.entities.push_back(e);
    // Only after the values were moved out, because this overwrites the old row with the table's
    // last one.
    remove_row(loc.table, loc.row);
    locations_[e.index] = {to, row};
    return row;
}

// With rows A, B, C, removing row 0 puts C there and sets C's location to row 0. The removed
// entity's own location is left stale for the caller to set.
void World::remove_row(std::uint32_t table, std::uint32_t row) {
    Table& t = *tables_[table];
    for (auto& c : t.columns)
        c->swap_remove(row);
    auto last = t.entities.size() - 1;
    if (row != last) {
        t.entities[row] = t.entities[last];
        locations_[t.entities[row].index].row = row;
    }
    t.entities.pop_back();
}

bool World::remove_component(Entity e, TypeIndex t) {
    auto from = locations_[e.index].table;
    auto to = table_removing(from, t);
    if (to == from) return false;
    move_row(e, to);
    return true;
}

std::size_t World::count_of(TypeIndex t) const {
    if (t >= tables_with_.size()) return 0;
    std::size_t n = 0;
    for (auto id : tables_with_[t])
        n += tables_[id]->size();
    return n;
}

// The room is for n rows in each such table, not n in total, and covers all its columns.
void World::reserve_for(TypeIndex t, std::size_t n) {
    if (t >= tables_with_.size()) return;
    for (auto id : tables_with_[t]) {
        Table& table = *tables_[id];
        table.entities.reserve(n);
        for (auto& c : table.columns)
            c->reserve(n);
    }
}

std::vector<Entity> World::entities() const {
    std::vector<Entity> out;
    out.reserve(live_);
    for (std::uint32_t i = 0; i < generations_.size(); ++i)
        if (alive_[i]) out.push_back(Entity{i, generations_[i]});
    return out;
}

// Frees this one row without touching parent or child links; despawn sees to those beforehand.
void World::free_entity(Entity e) {
    auto loc = locations_[e.index];
    remove_row(loc.table, loc.row);
    locations_[e.index] = {};
    alive_[e.index] = 0;
    --live_;
    // A slot whose generation would wrap is retired, so an old id can never match a new entity.
    if (generations_[e.index] != UINT32_MAX) {
        ++generations_[e.index];
        free_.push_back(e.index);
    }
}

// For a root with children a and b, where b has child c, the result is b, c, a.
std::vector<Entity> descendants(const World& world, Entity root) {
    std::vector<Entity> out;
    std::vector<Entity> stack(world.children(root).begin(), world.children(root).end());
    while (!stack.empty()) {
        const Entity e = stack.back();
        stack.pop_back();
        out.push_back(e);
        const auto kids = world.children(e);
        stack.insert(stack.end(), kids.begin(), kids.end());
    }
    return out;
}

bool World::despawn(Entity e) {
    if (!alive(e)) return false;
    detach_from_parent(e);
    // Collected before anything is freed, since the Children lists disappear with their rows.
    const std::vector<Entity> below = descendants(*this, e);
    free_entity(e);
    for (Entity d : below)
        if (alive(d)) free_entity(d);
    return true;
}

void World::despawn_children(Entity e) {
    if (!alive(e)) return;
    auto* c = get<Children>(e);
    if (!c) return;
    // A copy, because each despawn erases from the original list and the last one removes the
    // component itself.
    std::vector<Entity> kids = c->list;
    for (Entity k : kids)
        despawn(k);
}

// Edits only the parent's list. The child's Parent component stays, and the caller overwrites it,
// removes it or frees the row.
void World::detach_from_parent(Entity child) {
    auto* p = get<Parent>(child);
    if (!p) return;
    Entity parent = p->entity;
    if (auto kids = get_mut<Children>(parent)) {
        auto& list = kids.mut().list;
        std::erase(list, child);
        // May move the parent to another table, so `list` must not be used afterwards.
        if (list.empty()) remove_component(parent, key<Children>());
    }
}

bool World::set_parent(Entity child, Entity parent) {
    if (!alive(child) || !alive(parent) || child == parent) return false;
    // Climbs from the new parent to its root. With A above B above C, putting A under C meets A on
    // the way up and is refused.
    for (auto up = this->parent(parent); up; up = this->parent(*up))
        if (*up == child) return false;
    // Already in place: the child keeps its position in the list and nothing is marked changed.
    if (auto* old = get<Parent>(child); old && old->entity == parent) return true;
    detach_from_parent(child);
    put(child, Parent{parent});
    // Looked up only now, as the put above can move rows, the parent's included.
    if (auto kids = get_mut<Children>(parent))
        kids.mut().list.push_back(child);
    else
        put(parent, Children{{child}});
    return true;
}

void World::remove_parent(Entity child) {
    if (!alive(child)) return;
    detach_from_parent(child);
    remove_component(child, key<Parent>());
    // Propagation learns of a new root through its children: a removal leaves no change tick.
    if (auto kids = get_mut<Children>(child)) kids.set_changed();
}

std::optional<Entity> World::parent(Entity e) const {
    if (auto* p = get<Parent>(e)) return p->entity;
    return std::nullopt;
}

// The span views the stored list, so don't hold it across calls that change the hierarchy or
// despawn.
std::span<const Entity> World::children(Entity e) const {
    if (auto* c = get<Children>(e)) return c->list;
    return {};
}

Tick World::begin_system(const SystemScope& scope) {
    // Advancing first makes this run's writes newer than every earlier run. A system that writes
    // at tick 8 has last_run 8 next time, so its own writes are not new to it.
    ++tick_;
    ticks_ = SystemTicks{scope.last_run, tick_};
    current_locals_ = scope.locals;
    // Only a view is kept, so the name must outlive the run, as must the locals.
    current_system_ = scope.name;
    current_resumed_ = scope.resumed;
    return tick_;
}

void World::end_system() {
    // Changes made between systems (set-up code, tests) get a tick newer than every finished run.
    ++tick_;
    // Stamps start at 1, so a last_run of 0 makes every existing value count as new.
    ticks_ = SystemTicks{0, tick_};
    current_locals_ = nullptr;
    current_system_ = {};
    current_resumed_ = false;
}

void Commands::apply() {
    while (!queue_.empty()) {
        // Commands may queue more while they run. Those land in the emptied queue and run after
        // the whole current batch, not right after the command that added them.
        auto batch = std::move(queue_);
        queue_.clear();
        for (auto& c : batch)
            c->apply(*world_);
    }
}

// EntityCommands members that need no template.
EntityCommands& EntityCommands::despawn() {
    // The lambda holds just the id, so if the entity is gone by the time it runs, nothing happens.
    commands_->add([e = entity_](World& w) { w.despawn(e); });
    return *this;
}
EntityCommands& EntityCommands::despawn_children() {
    commands_->add([e = entity_](World& w) { w.despawn_children(e); });
    return *this;
}
EntityCommands& EntityCommands::set_parent(Entity parent) {
    commands_->add([e = entity_, parent](World& w) { w.set_parent(e, parent); });
    return *this;
}
EntityCommands& EntityCommands::remove_parent() {
    commands_->add([e = entity_](World& w) { w.remove_parent(e); });
    return *this;
}
EntityCommands& EntityCommands::add_child(Entity child) {
    // The roles are swapped here: this entity is the parent. A refusal by set_parent goes
    // unreported.
    commands_->add([e = entity_, child](World& w) { w.set_parent(child, e); });
    return *this;
}

}  // namespace engine::ecs
