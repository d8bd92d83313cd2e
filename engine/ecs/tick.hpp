#pragma once
// Change ticks. The world's tick advances once per system run; a value changed at tick t is "new" to a
// system whose previous run ended at tick `last_run` when t > last_run. 64 bits never wrap in practice.
#include <cstdint>

namespace engine::ecs {

using Tick = std::uint64_t;

// The view of time that the running system has: its previous run and the current tick.
struct SystemTicks {
    Tick last_run = 0;
    Tick this_run = 1;

    constexpr bool is_new(Tick t) const { return t > last_run; }
};

}  // namespace engine::ecs
