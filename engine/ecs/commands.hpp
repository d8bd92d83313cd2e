#pragma once
// Deferred changes. A system queues spawns, inserts, removals and despawns here; the executor applies
// them right after the system returns, in the order they were queued. Spawn hands out the new id at
// once. Any command aimed at an entity that is gone by the time it applies does nothing.
#include <memory>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine::ecs {

class World;
class Commands;

class EntityCommands {
public:
    EntityCommands(Commands& commands, Entity entity) : commands_(&commands), entity_(entity) {}

    Entity id() const { return entity_; }

    // Adds or replaces components.
    template <class... C>
    EntityCommands& insert(C&&... components);
    template <class T>
    EntityCommands& remove();
    // Despawns the entity and all its descendants.
    EntityCommands& despawn();
    // Despawns the descendants only.
    EntityCommands& despawn_children();
    EntityCommands& set_parent(Entity parent);
    EntityCommands& remove_parent();
    EntityCommands& add_child(Entity child);
    // Spawns a new entity as the last child of this one and returns its id.
    template <class... C>
    Entity spawn_child(C&&... components);

private:
    Commands* commands_;
    Entity entity_;
};

class Commands {
public:
    explicit Commands(World& world) : world_(&world) {}
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // The id is valid at once; the components arrive when the commands are applied.
    template <class... C>
    Entity spawn(C&&... components);
    EntityCommands entity(Entity e) { return EntityCommands(*this, e); }
    void despawn(Entity e) { entity(e).despawn(); }

    template <class T>
    void insert_resource(T value);
    template <class T>
    void init_resource();
    template <class T>
    void remove_resource();

    // Any other deferred change: `f(World&)` runs when the commands are applied.
    template <class F>
    void add(F&& f) {
        queue_.push_back(std::make_unique<Fn<std::decay_t<F>>>(std::forward<F>(f)));
    }

    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }

    // Applies everything queued, including what the applied commands queue in turn.
    void apply();

private:
    struct Command {
        virtual ~Command() = default;
        virtual void apply(World& w) = 0;
    };
    template <class F>
    struct Fn final : Command {
        explicit Fn(F f) : f(std::move(f)) {}
        void apply(World& w) override { f(w); }
        F f;
    };

    World* world_;
    std::vector<std::unique_ptr<Command>> queue_;
};

}  // namespace engine::ecs
