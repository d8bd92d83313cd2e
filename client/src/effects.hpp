#pragma once
// Combat effects: the requests the dispatcher sends for attacks, heals and experience.
#include <cstdint>
#include <string>
#include <variant>

#include "engine/ecs/app.hpp"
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

struct EffectsPlugin {
    void build(engine::ecs::App& app);
};

}  // namespace client
