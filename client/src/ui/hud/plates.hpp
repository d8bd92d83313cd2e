#pragma once
// The player and target plates and the frame-rate overlay: per-frame writers of the nodes the HUD layout
// builds. The figures come from the server, so every one of them is computed without undefined
// behaviour: 32-bit arithmetic wraps as written, conversions saturate, NaN counts as 0.
#include <cstdint>
#include <optional>
#include <string>

#include "client/src/state.hpp"
#include "engine/ecs/world.hpp"
#include "shared/src/proto/records.hpp"

namespace client::plates {

// 0 off, 1 frames per second, 2 frames per second and frame time; F1 cycles it.
struct FpsMode {
    uint8_t value = 0;
};

// The overlay's running averages.
struct FpsAccum {
    std::string last_text;
    float acc_secs = 0;
    uint32_t frames = 0;
    float fps = 0;
    float frame_ms = 0;
    bool primed = false;

    // One frame of dt seconds: the first frame primes the figures, then every two seconds they become
    // the averages over that window.
    void add(float dt);
};

// "{name} [{level}]".
std::string name_level(const std::string& name, uint32_t level);
// 100 × health / max in 0..100; 0 when max <= 0.
float health_percent(int32_t health, int32_t max);
// Experience needed at a level, 50 × level × (level + 1) in wrapping signed 32-bit arithmetic.
int32_t xp_needed(uint32_t level);
// 100 × xp / need in 0..100; 100 (a full bar) when need <= 0.
float xp_percent(uint32_t level, int32_t xp);
// ceil(seconds) as a 32-bit integer, saturating, NaN as 0.
int32_t ceil_seconds(double seconds);
// "{}s" with the whole seconds left, or empty when none are.
std::string buff_text(double remaining);
// The overlay's text in a mode: "{:.0f} fps", "{:.0f} fps | {:.2f} ms", or empty.
std::string fps_text(uint8_t mode, float fps, float frame_ms);

// What the target plate shows.
struct TargetView {
    std::string text;
    int32_t health = 1;
    int32_t max = 1;
    bool health_bar = true;  // hidden for nodes and corpses
};
// The target resolved against the snapshot; none when it is not there (or there is no target).
std::optional<TargetView> resolve_target(const shared::proto::WorldSnapshot& snapshot,
                                         const CurrentTarget& target);

// Every game frame: name and level, health and experience bars, food-buff seconds and buff icons.
void update_player_plate(engine::ecs::World& world);
// Every game frame: the target plate for CurrentTarget, hidden without one.
void update_target_plate(engine::ecs::World& world);
// Every game frame: F1 cycles FpsMode; the overlay shows two-second averages.
void fps_overlay(engine::ecs::World& world);

}  // namespace client::plates
