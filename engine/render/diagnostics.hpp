#pragma once
// Measurements over time, by path ("fps", "frame_time", "render/camera0/elapsed_cpu"), for the
// profiler and overlays. Values are kept with a bounded history and an exponential moving average.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace engine::render {

struct Diagnostic {
    std::string path;
    std::string suffix;  // unit, for display ("ms")
    size_t max_history = 120;
    double smoothing_factor = 2.0 / 121.0;
    std::deque<double> history;
    std::optional<double> ema;

    void add(double v) {
        history.push_back(v);
        while (history.size() > max_history)
            history.pop_front();
        ema = ema ? *ema + smoothing_factor * (v - *ema) : v;
    }
    std::optional<double> value() const {
        return history.empty() ? std::nullopt : std::optional(history.back());
    }
    std::optional<double> average() const {
        if (history.empty()) return std::nullopt;
        double s = 0;
        for (double v : history)
            s += v;
        return s / double(history.size());
    }
    std::optional<double> smoothed() const { return ema; }
};

// What the renderer's last frame really drew: mesh draws that passed the views' frustum culling (summed
// over the views) and those culled. Written by the render system only.
struct RenderedCounts {
    uint32_t draws_drawn = 0;
    uint32_t draws_culled = 0;
};

class DiagnosticsStore {
public:
    // Creates the diagnostic with these settings when it does not exist yet.
    Diagnostic& add(const std::string& path, size_t max_history = 120, double smoothing = 2.0 / 121.0,
                    std::string suffix = {}) {
        auto [it, fresh] = items_.try_emplace(path);
        if (fresh) it->second = Diagnostic{path, std::move(suffix), max_history, smoothing, {}, {}};
        return it->second;
    }
    void add_measurement(const std::string& path, double value) { add(path).add(value); }
    const Diagnostic* get(const std::string& path) const {
        auto it = items_.find(path);
        return it == items_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, Diagnostic>& all() const { return items_; }

private:
    std::map<std::string, Diagnostic> items_;
};

}  // namespace engine::render
