/*
 * Owns the frame loop: update() advances Time, rotates messages and runs the schedules in a fixed
 * order, and run() repeats it until the world holds an exit code. Schedules are created on first
 * use, and running one that does not exist does nothing.
 */
#include "engine/ecs/app.hpp"

#include "engine/ecs/transform.hpp"
#include "engine/ecs/visibility.hpp"

namespace engine::ecs {

App::App(bool with_hierarchy) : world_(std::make_unique<World>()) {
    world_->init_resource<Time>();
    if (with_hierarchy) {
        add_systems(PostUpdate, chain(system("transform_propagate", transform_propagate_system),
                                      system("visibility_propagate", visibility_propagate_system)));
    }
}

Schedule* App::find_schedule(ScheduleLabel label) {
    for (auto& [l, s] : schedules_)
        if (l == label) return s.get();
    return nullptr;
}

Schedule& App::schedule(ScheduleLabel label) {
    if (auto* s = find_schedule(label)) return *s;
    // Held by unique_ptr so that references returned earlier stay valid when the vector grows.
    schedules_.emplace_back(label, std::make_unique<Schedule>());
    return *schedules_.back().second;
}

void App::run_schedule(ScheduleLabel label) {
    if (auto* s = find_schedule(label)) s->run(*world_, timing_hook_);
}

void App::update() {
    World& w = *world_;
    auto now = std::chrono::steady_clock::now();
    Time::Duration delta{0};
    // Without a manual step the first frame has a delta of zero, as there is no earlier time to
    // measure from.
    if (manual_step_) {
        delta = *manual_step_;
    } else if (last_frame_) {
        delta = std::chrono::duration_cast<Time::Duration>(now - *last_frame_);
    }
    last_frame_ = now;
    w.resource_mut<Time>().advance_by(delta);
    for (auto& u : message_updates_)
        u(w);
    w.flush();

    if (!started_) {
        started_ = true;
        run_schedule(Startup);
    }
    run_schedule(First);
    for (auto& t : state_transitions_)
        t(*this);
    w.flush();
    run_schedule(PreUpdate);
    run_schedule(Update);
    // Runs before PostUpdate, so transforms changed in Last are still propagated before Render.
    run_schedule(Last);
    run_schedule(PostUpdate);
    run_schedule(Render);
}

int App::run() {
    if (runner_) return runner_(*this);
    while (!exit_requested())
        update();
    return *world_->exit_requested();
}

}  // namespace engine::ecs
