#pragma once
// The client's app assembled as start-up does, without a window, for tests that step it by hand.
#include <functional>

#include "client/src/main.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::test {

// A fixed step of 1/60 s, `before` adding plugins ahead of the client's own (an asset folder, say), and
// the first frame run (start-up and the initial state). The frame limiter is lifted so that the tests
// run at full speed.
inline void assemble_headless(engine::ecs::App& app, const std::function<void(engine::ecs::App&)>& before = {},
                              Options options = {}) {
    app.set_manual_time_step(1.0 / 60.0);
    if (before) before(app);
    options.frame_limit = 4000000000u;
    assemble(app, options);
    app.update();
}

}  // namespace client::test
