#pragma once
// Frame time. The App advances it at the start of every frame: from the monotonic clock, or by a fixed
// step when `app.set_manual_time_step(...)` was called (tests). The first frame has a delta of zero
// with the real clock.
#include <chrono>
#include <cstdint>

namespace engine::ecs {

class Time {
public:
    using Duration = std::chrono::nanoseconds;

    float delta_secs() const { return std::chrono::duration<float>(delta_).count(); }
    double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
    float elapsed_secs() const { return std::chrono::duration<float>(elapsed_).count(); }
    double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed_).count(); }
    Duration delta() const { return delta_; }
    Duration elapsed() const { return elapsed_; }
    // Frames started so far (1 during the first frame).
    std::uint64_t frame_count() const { return frames_; }

    // Advances by one frame of the given length.
    void advance_by(Duration d) {
        delta_ = d;
        elapsed_ += d;
        ++frames_;
    }

private:
    Duration delta_{0};
    Duration elapsed_{0};
    std::uint64_t frames_ = 0;
};

}  // namespace engine::ecs
