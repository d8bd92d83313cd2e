#include "engine/ecs/world.hpp"

#include <atomic>

namespace engine::ecs {

namespace detail {
std::size_t next_type_index() {
    static std::atomic<std::size_t> next{0};
    return next++;
}
}  // namespace detail

World::World() : commands_(*this) {}
World::~World() = default;

void World::missing_resource(std::string_view name) {
    throw std::logic_error(fmt::format("resource {} does not exist", name));
}

Entity World::spawn() {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(generations_.size());
        generations_.push_back(1);
        alive_.push_back(0);
    }
    alive_[index] = 1;
    ++live_;
    return Entity{index, generations_[index]};
}

std::vector<Entity> World::entities() const {
    std::vector<Entity> out;
    out.reserve(live_);
    for (std::uint32_t i = 0; i < generations_.size(); ++i)
        if (alive_[i]) out.push_back(Entity{i, generations_[i]});
    return out;
}

void World::free_entity(Entity e) {
    for (auto* p : pool_list_) p->remove(e.index);
    alive_[e.index] = 0;
    --live_;
    // A slot whose generation would wrap is retired, so an old id can never match a new entity.
    if (generations_[e.index] != UINT32_MAX) {
        ++generations_[e.index];
        free_.push_back(e.index);
    }
}

bool World::despawn(Entity e) {
    if (!alive(e)) return false;
    detach_from_parent(e);
    std::vector<Entity> stack{e};
    while (!stack.empty()) {
        Entity cur = stack.back();
        stack.pop_back();
        if (auto* c = get<Children>(cur)) stack.insert(stack.end(), c->list.begin(), c->list.end());
        if (alive(cur)) free_entity(cur);
    }
    return true;
}

void World::despawn_children(Entity e) {
    if (!alive(e)) return;
    auto* c = get<Children>(e);
    if (!c) return;
    std::vector<Entity> kids = c->list;
    for (Entity k : kids) despawn(k);
}

void World::detach_from_parent(Entity child) {
    auto* p = get<Parent>(child);
    if (!p) return;
    Entity parent = p->entity;
    if (auto kids = get_mut<Children>(parent)) {
        auto& list = kids.mut().list;
        std::erase(list, child);
        if (list.empty()) pool<Children>().remove(parent.index);
    }
}

bool World::set_parent(Entity child, Entity parent) {
    if (!alive(child) || !alive(parent) || child == parent) return false;
    for (auto up = this->parent(parent); up; up = this->parent(*up))
        if (*up == child) return false;
    if (auto* old = get<Parent>(child); old && old->entity == parent) return true;
    detach_from_parent(child);
    pool<Parent>().insert(child, Parent{parent}, ticks_.this_run);
    auto& kids = pool<Children>();
    if (auto* c = kids.get(parent.index)) {
        c->list.push_back(child);
        *kids.changed_ptr(kids.find(parent.index)) = ticks_.this_run;
    } else {
        kids.insert(parent, Children{{child}}, ticks_.this_run);
    }
    return true;
}

void World::remove_parent(Entity child) {
    if (!alive(child)) return;
    detach_from_parent(child);
    if (auto* p = find_pool<Parent>()) p->remove(child.index);
}

std::optional<Entity> World::parent(Entity e) const {
    if (auto* p = get<Parent>(e)) return p->entity;
    return std::nullopt;
}

std::span<const Entity> World::children(Entity e) const {
    if (auto* c = get<Children>(e)) return c->list;
    return {};
}

Tick World::begin_system(const SystemScope& scope) {
    ++tick_;
    ticks_ = SystemTicks{scope.last_run, tick_};
    current_locals_ = scope.locals;
    current_system_ = scope.name;
    return tick_;
}

void World::end_system() {
    // Changes made between systems (set-up code, tests) get a tick newer than every finished run.
    ++tick_;
    ticks_ = SystemTicks{0, tick_};
    current_locals_ = nullptr;
    current_system_ = {};
}

void Commands::apply() {
    while (!queue_.empty()) {
        auto batch = std::move(queue_);
        queue_.clear();
        for (auto& c : batch) c->apply(*world_);
    }
}

// EntityCommands members that need no template.
EntityCommands& EntityCommands::despawn() {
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
    commands_->add([e = entity_, child](World& w) { w.set_parent(child, e); });
    return *this;
}

}  // namespace engine::ecs
