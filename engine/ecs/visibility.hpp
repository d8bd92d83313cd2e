#pragma once
// Visibility: what an entity asks for, and what it gets once its ancestors are taken into account.
// `Inherited` follows the parent (a root with Inherited is visible); `Hidden` hides the entity and every
// descendant that inherits. InheritedVisibility is computed once per frame in PostUpdate (system
// "visibility_propagate", after "transform_propagate"); entities with Visibility get it automatically.
namespace engine::ecs {

class World;

enum class Visibility { Inherited, Visible, Hidden };

struct InheritedVisibility {
    bool visible = true;
    bool get() const { return visible; }
    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

void visibility_propagate_system(World& world);

}  // namespace engine::ecs
