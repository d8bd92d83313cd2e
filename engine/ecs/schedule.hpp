#pragma once
// Schedules: ordered lists of systems, and the labels that name them.
//
// Frame order (App::update): Startup (first frame only), First, state transitions (OnExit(old),
// OnEnter(new)), PreUpdate (UI pointer state), Update, Last, PostUpdate (transform and visibility
// propagation, UI layout), Render. Inside a schedule the order is a topological sort of the
// before/after/chain constraints with the order of adding as the tie-break, so it is the same on every run.
// Commands queued by a system are applied right after it returns.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecs/system.hpp"
#include "engine/ecs/tick.hpp"
#include "engine/ecs/type_id.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

struct ScheduleLabel {
    enum class Kind : std::uint8_t {
        Startup,
        First,
        PreUpdate,
        Update,
        Last,
        PostUpdate,
        Render,
        OnEnter,
        OnExit
    };
    Kind kind = Kind::Update;
    TypeId state_type = nullptr;  // OnEnter/OnExit: the state enumeration
    std::int64_t state_value = 0;

    friend constexpr bool operator==(const ScheduleLabel&, const ScheduleLabel&) = default;
};

inline constexpr ScheduleLabel Startup{ScheduleLabel::Kind::Startup};
inline constexpr ScheduleLabel First{ScheduleLabel::Kind::First};
inline constexpr ScheduleLabel PreUpdate{ScheduleLabel::Kind::PreUpdate};
inline constexpr ScheduleLabel Update{ScheduleLabel::Kind::Update};
inline constexpr ScheduleLabel Last{ScheduleLabel::Kind::Last};
inline constexpr ScheduleLabel PostUpdate{ScheduleLabel::Kind::PostUpdate};
inline constexpr ScheduleLabel Render{ScheduleLabel::Kind::Render};

// Called after every system run with the system's name and the time of its run plus its commands.
using SystemTimingHook = std::function<void(std::string_view name, std::chrono::nanoseconds duration)>;

class Schedule {
public:
    void add(SystemConfigs configs);
    // Runs every system once, in order. Throws std::logic_error when the constraints form a cycle, and in
    // debug builds when a before/after reference matches no system or set of this schedule (otherwise
    // that is logged as a warning and the reference is ignored).
    void run(World& world, const SystemTimingHook& hook = {});
    std::size_t size() const { return systems_.size(); }
    // System names in run order.
    std::vector<std::string> order();

private:
    struct Entry {
        SystemDesc desc;
        Tick last_run = 0;
        std::uint64_t last_frame = 0;  // Time's frame count at its last run; 0: never ran
        Locals locals;
    };
    void build();

    std::vector<std::unique_ptr<Entry>> systems_;  // in the order they were added
    std::vector<std::pair<std::size_t, std::size_t>> edges_;
    std::vector<Entry*> order_;
    bool dirty_ = false;
};

}  // namespace engine::ecs
