/*
 * Collects systems with their ordering constraints, sorts them into one run order and runs them
 * against a World. Adding only stores entries and marks the schedule dirty; the sort waits until
 * the next run or order request, so constraints may name systems added later. Each entry keeps its
 * own last tick, last frame and locals between runs. A process-wide, mutex-guarded table maps
 * function addresses to names, used only to word error messages.
 */
#include "engine/ecs/schedule.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/ecs/time.hpp"

namespace engine::ecs {
namespace {

struct SystemNames {
    std::mutex mutex;
    std::unordered_map<const void*, std::string> by_fn;
};
SystemNames& system_names() {
    static SystemNames names;
    return names;
}

std::string describe(const SystemRef& r) {
    if (!r.fn) return fmt::format("\"{}\"", r.label);
    auto& names = system_names();
    std::lock_guard lock(names.mutex);
    if (auto it = names.by_fn.find(r.fn); it != names.by_fn.end()) return fmt::format("\"{}\"", it->second);
    return fmt::format("the function at {}", r.fn);
}

}  // namespace

std::string detail::unnamed_system_name() {
    static std::atomic<unsigned> n{0};
    return fmt::format("system#{}", n++);
}

void detail::remember_system_name(const void* fn, const std::string& name) {
    auto& names = system_names();
    std::lock_guard lock(names.mutex);
    // emplace keeps an existing entry, so a function registered under two names is reported by the
    // first.
    names.by_fn.emplace(fn, name);
}

void Schedule::add(SystemConfigs configs) {
    auto base = systems_.size();
    for (auto& d : configs.systems) {
        // Entries live on the heap so that the pointers in order_ and to their locals stay valid
        // when systems_ grows.
        auto e = std::make_unique<Entry>();
        e->desc = std::move(d);
        systems_.push_back(std::move(e));
    }
    for (auto [a, b] : configs.edges)
        edges_.emplace_back(base + a, base + b);
    dirty_ = true;
}

void Schedule::build() {
    const auto n = systems_.size();
    // One reference can match several systems: all members of a set, or each entry made from the
    // same function.
    auto matches = [&](const SystemRef& r, std::size_t j) {
        const auto& d = systems_[j]->desc;
        if (r.fn) return d.fn_key == r.fn;
        return d.name == r.label || std::find(d.sets.begin(), d.sets.end(), r.label) != d.sets.end();
    };
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<std::size_t> indegree(n, 0);
    auto edge = [&](std::size_t a, std::size_t b) {
        // A system ordered against a set it belongs to matches itself; an edge to itself would be
        // a cycle.
        if (a == b) return;
        // Duplicate edges are harmless: each one raises the indegree once and lowers it once in
        // the sort.
        next[a].push_back(b);
        ++indegree[b];
    };
    for (auto [a, b] : edges_)
        edge(a, b);
    // An order against a system that is not here (misspelt, in another schedule, its plugin not added)
    // would silently leave the systems in whatever order they were added.
    std::vector<std::string> dangling;
    auto constrain = [&](std::size_t i, const SystemRef& r, bool before) {
        bool found = false;
        for (std::size_t j = 0; j < n; ++j) {
            if (!matches(r, j)) continue;
            found = true;
            before ? edge(i, j) : edge(j, i);
        }
        if (!found)
            dangling.push_back(
                fmt::format("system \"{}\" is ordered {} {}, which is no system or set of its schedule",
                            systems_[i]->desc.name, before ? "before" : "after", describe(r)));
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (auto& r : systems_[i]->desc.before)
            constrain(i, r, true);
        for (auto& r : systems_[i]->desc.after)
            constrain(i, r, false);
    }
    if (!dangling.empty()) {
        std::string all;
        for (auto& d : dangling)
            all += (all.empty() ? "" : "; ") + d;
#ifndef NDEBUG
        throw std::logic_error(all);
#else
        spdlog::warn("[ecs] {}", all);
#endif
    }
    // Kahn's algorithm, always taking the earliest-added ready system.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    // Example: with systems 0, 1, 2 and 2 before 0, the queue starts as {1, 2} and the order
    // becomes 1, 2, 0.
    for (std::size_t i = 0; i < n; ++i)
        if (indegree[i] == 0) ready.push(i);
    order_.clear();
    while (!ready.empty()) {
        auto i = ready.top();
        ready.pop();
        order_.push_back(systems_[i].get());
        for (auto j : next[i])
            if (--indegree[j] == 0) ready.push(j);
    }
    if (order_.size() != n) {
        std::string names;
        // A positive indegree also remains on systems that merely wait behind the cycle, so they
        // are listed too.
        for (std::size_t i = 0; i < n; ++i)
            if (indegree[i] > 0) names += (names.empty() ? "" : ", ") + systems_[i]->desc.name;
        throw std::logic_error(fmt::format("system order has a cycle among: {}", names));
    }
    // Cleared only on success: after a throw, the next call builds again instead of running a
    // partial order_.
    dirty_ = false;
}

std::vector<std::string> Schedule::order() {
    if (dirty_) build();
    std::vector<std::string> out;
    for (auto* e : order_)
        out.push_back(e->desc.name);
    return out;
}

void Schedule::run(World& world, const SystemTimingHook& hook) {
    if (dirty_) build();
    const auto* time = world.get_resource<Time>();
    const std::uint64_t frame = time ? time->frame_count() : 0;
    for (auto* e : order_) {
        auto& d = e->desc;
        // Not run in the previous frame (never run counts, except in the first frame).
        const bool resumed = e->last_frame + 1 < frame;
        auto this_run = world.begin_system({d.name, e->last_run, &e->locals, resumed});
        bool ok = true;
        // Conditions run inside the system's begin/end pair, and the first false one stops the
        // rest from being called.
        for (auto& c : d.conditions)
            if (!c(world)) {
                ok = false;
                break;
            }
        if (!ok) {
            // A skipped system keeps its last run, so it later sees everything changed meanwhile.
            world.end_system();
            continue;
        }
        if (hook) {
            auto t0 = std::chrono::steady_clock::now();
            d.fn(world);
            world.flush();
            hook(d.name, std::chrono::steady_clock::now() - t0);
        } else {
            d.fn(world);
            world.flush();
        }
        e->last_run = this_run;
        e->last_frame = frame;
        world.end_system();
    }
}

}  // namespace engine::ecs
