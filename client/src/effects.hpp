#pragma once
// Combat effects: the requests the dispatcher sends for attacks, heals and experience, and the
// short-lived swing sectors and floating numbers they become in the world.
#include <cstdint>
#include <string>
#include <variant>

#include <glm/glm.hpp>

#include "engine/ecs/app.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/mesh.hpp"
#include "shared/src/proto/records.hpp"

namespace client {

struct FxEvent {
    struct Attack {
        std::string attacker_id;
        shared::proto::TargetType attacker_type = shared::proto::TargetType::None;
        shared::proto::Vec2 attacker_pos;
        shared::proto::Vec2 target_pos;
        int32_t damage = 0;
        bool operator==(const Attack&) const = default;
    };
    struct Heal {
        shared::proto::Vec2 target_pos;
        int32_t amount = 0;
        bool operator==(const Heal&) const = default;
    };
    struct Xp {
        shared::proto::Vec2 target_pos;
        int32_t amount = 0;
        bool operator==(const Xp&) const = default;
    };
    std::variant<Attack, Heal, Xp> kind;
    bool operator==(const FxEvent&) const = default;
};

// The one sector mesh every swing shares.
struct SwingMesh {
    engine::render::MeshHandle mesh;
};

// A sword-swing sector sweeping around its attacker.
struct SwordSwing {
    float remaining = 0.3f;  // seconds
    float yaw = 0.0f;        // towards the target in the map plane, radians
};

// A screen-space number rising from a world point.
struct FloatingNumber {
    glm::vec3 world{0.0f};
    float remaining = 1.0f;  // seconds
};

struct EffectsPlugin {
    void build(engine::ecs::App& app);
};

namespace effects {

inline constexpr float kSwingLife = 0.3f;
inline constexpr float kNumberLife = 1.0f;

// The 120-degree sector (radii 0.7 to 1.6) around +x that swings share.
engine::render::MeshData swing_mesh();

// Start-up: builds the shared swing mesh.
void init_effects(engine::ecs::World& world);
// Every game frame: a swing and numbers for each new FxEvent.
void spawn_fx(engine::ecs::World& world);
// Every game frame: sweeps and fades swings, raises and fades numbers, and removes the expired ones.
void update_fx(engine::ecs::World& world);

}  // namespace effects
}  // namespace client
