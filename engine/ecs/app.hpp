#pragma once
// The App: a World, its schedules and the frame loop. Headless by default: no window, no GPU; a
// windowing plugin replaces the runner. Tests step it frame by frame with `app.update()`.
//
//   App app;
//   app.set_manual_time_step(1.0 / 60.0);
//   app.init_state<AppState>(AppState::Intro);
//   app.add_plugin(ScreensPlugin{});
//   app.add_systems(Update, chain(ECS_SYSTEM(net::net_poll_system), ECS_SYSTEM(dispatch::dispatch_net)));
//   app.update();                       // one frame
//   return app.run();                   // until world.request_exit()
//
// Frame: Time advances and message channels rotate; Startup (first frame only); First; state
// transitions; PreUpdate; Update; Last; PostUpdate (transform then visibility propagation); Render.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/ecs/message.hpp"
#include "engine/ecs/plugin.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/schedule.hpp"
#include "engine/ecs/state.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/time.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

template <class S>
struct StateDriver;

class App {
public:
    // With `with_hierarchy` false, transform and visibility propagation are not added.
    explicit App(bool with_hierarchy = true);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return *world_; }

    template <PluginType P>
    App& add_plugin(P&& plugin) {
        using D = std::decay_t<P>;
        if (!plugins_.insert(type_id<D>()).second) return *this;
        D p = std::forward<P>(plugin);
        p.build(*this);
        return *this;
    }
    template <PluginType... P>
    App& add_plugins(P&&... plugins) {
        (add_plugin(std::forward<P>(plugins)), ...);
        return *this;
    }
    template <class P>
    bool has_plugin() const {
        return plugins_.contains(type_id<P>());
    }

    // add_systems(schedule, systems..., modifiers...): systems are callables, system(...), chain(...);
    // modifiers (run_if, before, after, in_set) apply to all systems of the call.
    template <class... Args>
    App& add_systems(ScheduleLabel label, Args&&... args) {
        std::vector<SystemConfigs> groups;
        std::vector<std::function<void(SystemConfigs&)>> mods;
        (collect(groups, mods, std::forward<Args>(args)), ...);
        auto& s = schedule(label);
        for (auto& g : groups) {
            for (auto& m : mods)
                m(g);
            s.add(std::move(g));
        }
        return *this;
    }

    template <class T, class... A>
    App& init_resource(A&&... args) {
        world_->init_resource<T>(std::forward<A>(args)...);
        return *this;
    }
    template <class T>
    App& insert_resource(T value) {
        world_->insert_resource(std::move(value));
        return *this;
    }

    template <class T>
    App& add_message() {
        if (!world_->has_resource<Messages<T>>()) {
            world_->init_resource<Messages<T>>();
            message_updates_.push_back([](World& w) {
                if (auto* m = w.get_resource_mut<Messages<T>>()) m->update();
            });
        }
        return *this;
    }

    template <class S>
    App& init_state(S initial);

    // Every frame advances Time by exactly this step instead of reading the clock.
    App& set_manual_time_step(double seconds) {
        manual_step_ = std::chrono::duration_cast<Time::Duration>(std::chrono::duration<double>(seconds));
        return *this;
    }
    App& set_manual_time_step(Time::Duration step) {
        manual_step_ = step;
        return *this;
    }
    App& set_system_timing_hook(SystemTimingHook hook) {
        timing_hook_ = std::move(hook);
        return *this;
    }
    // The loop that run() hands control to; it returns the exit code.
    App& set_runner(std::function<int(App&)> runner) {
        runner_ = std::move(runner);
        return *this;
    }

    // One frame.
    void update();
    // Runs the runner (by default: update() until an exit is requested) and returns the exit code.
    int run();
    bool exit_requested() const { return world_->exit_requested().has_value(); }

    Schedule& schedule(ScheduleLabel label);
    // Runs one schedule now, if it has systems.
    void run_schedule(ScheduleLabel label);

private:
    template <class S>
    friend struct StateDriver;

    template <class A>
    static void collect(std::vector<SystemConfigs>& groups,
                        std::vector<std::function<void(SystemConfigs&)>>& mods, A&& a) {
        using D = std::decay_t<A>;
        if constexpr (std::is_same_v<D, RunIf>) {
            mods.push_back([c = a.condition](SystemConfigs& g) { g.run_if(c); });
        } else if constexpr (std::is_same_v<D, Before>) {
            mods.push_back([r = a.ref](SystemConfigs& g) { g.before(r); });
        } else if constexpr (std::is_same_v<D, After>) {
            mods.push_back([r = a.ref](SystemConfigs& g) { g.after(r); });
        } else if constexpr (std::is_same_v<D, InSet>) {
            mods.push_back([s = a.set](SystemConfigs& g) { g.in_set(s); });
        } else {
            groups.push_back(detail::to_configs(std::forward<A>(a), {}));
        }
    }
    Schedule* find_schedule(ScheduleLabel label);

    std::unique_ptr<World> world_;
    std::vector<std::pair<ScheduleLabel, std::unique_ptr<Schedule>>> schedules_;
    std::vector<std::function<void(World&)>> message_updates_;
    std::vector<std::function<void(App&)>> state_transitions_;
    std::unordered_set<TypeId> plugins_;
    std::optional<Time::Duration> manual_step_;
    std::optional<std::chrono::steady_clock::time_point> last_frame_;
    SystemTimingHook timing_hook_;
    std::function<int(App&)> runner_;
    bool started_ = false;
};

template <class S>
struct StateDriver {
    static void transition(App& app, bool& entered_initial) {
        World& w = app.world();
        auto state = w.resource_tracked<State<S>>();
        auto& next = w.resource_tracked<NextState<S>>().bypass_change_detection();
        if (!entered_initial) {
            // A request made before this (e.g. in Startup) stays pending for the next frame.
            entered_initial = true;
            app.run_schedule(OnEnter(state->get()));
            return;
        }
        if (!next.pending_) return;
        S to = *next.pending_;
        next.pending_.reset();
        S from = state->get();
        if (to == from) return;
        state.mut().value_ = to;
        app.run_schedule(OnExit(from));
        std::vector<Entity> scoped;
        for (auto [e, s] : w.query<const StateScoped<S>&>())
            if (s.state == from) scoped.push_back(e);
        for (Entity e : scoped)
            w.despawn(e);
        app.run_schedule(OnEnter(to));
    }
};

template <class S>
App& App::init_state(S initial) {
    if (world_->has_resource<State<S>>()) return *this;
    world_->insert_resource(State<S>(initial));
    world_->insert_resource(NextState<S>{});
    state_transitions_.push_back(
        [entered = false](App& app) mutable { StateDriver<S>::transition(app, entered); });
    return *this;
}

}  // namespace engine::ecs
