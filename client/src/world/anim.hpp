#pragma once
// Character animation: which clip each player, monster and preview model plays.
#include <cstdint>
#include <optional>

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/assets/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace client {

using ClipHandle = engine::assets::Handle<engine::anim::AnimationClip>;

// The clips of one model. Monsters have no two-handed clips.
struct AnimClips {
    ClipHandle walk;
    ClipHandle attack;
    ClipHandle idle;
    ClipHandle seated;
    std::optional<ClipHandle> attack_two_handed;
    std::optional<ClipHandle> idle_two_handed;
};

// The animation state of one model.
struct AnimCtl {
    enum : uint8_t { None = 0, Idle = 1, IdleTwoHanded = 2, Walk = 3, Attack = 4, SeatedPose = 5 };

    std::optional<engine::anim::AnimationNodeIndex> walk_node;
    std::optional<engine::anim::AnimationNodeIndex> attack_node;
    std::optional<engine::anim::AnimationNodeIndex> idle_node;
    std::optional<engine::anim::AnimationNodeIndex> seated_node;
    std::optional<engine::anim::AnimationNodeIndex> attack_two_handed_node;
    std::optional<engine::anim::AnimationNodeIndex> idle_two_handed_node;
    std::optional<engine::ecs::Entity> player;  // the descendant with the skeletal animation player
    float attack_until = 0.0f;                  // elapsed seconds at which the running attack ends
    bool attack_pending = false;
    uint8_t state = None;

    bool operator==(const AnimCtl&) const = default;
};

// Whether the walk clip is wanted; `still` counts the seconds since the target last moved.
struct Moving {
    float still = 0.0f;
    bool moving = false;
};

// On a character while its shown main-hand item is two-handed.
struct TwoHanded {};

namespace anim {

// Seconds an attack clip plays before anything else may take over.
inline constexpr float kAttackSecs = 0.45f;

// Every frame (game and character preview): builds each model's graph once, then plays attack, seated,
// walk, two-handed idle or idle.
void animate_walks(engine::ecs::World& world);
// Game only: an attack event marks the attacker's entity for an attack clip.
void trigger_attack_anims(engine::ecs::World& world);

// A monster attacker's number: an optional "+", then decimal digits only, within 32 bits.
std::optional<uint32_t> parse_mob_number(std::string_view text);

}  // namespace anim
}  // namespace client
