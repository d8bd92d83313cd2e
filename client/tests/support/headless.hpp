#pragma once
// The client's app assembled by start-up's own assembly, without a window, for tests that step it by
// hand.
#include <filesystem>
#include <functional>

#include "client/src/main.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::test {

// An asset folder that does not exist: models never load, which tests of the world's logic do not need.
inline std::filesystem::path no_asset_dir() {
    return std::filesystem::temp_directory_path() / "world2-none";
}

// Start-up's assembly with nothing drawn and the given asset folder.
inline AppSetup headless_setup(std::filesystem::path asset_dir = no_asset_dir(), unsigned asset_workers = 2) {
    return AppSetup{
        .asset_dir = std::move(asset_dir), .display = Display::None, .asset_workers = asset_workers};
}

// A fixed step of 1/60 s, `before` adding plugins ahead of the client's own (an offscreen renderer or
// another asset folder, say; a plugin given there replaces start-up's own of the same kind), and the
// first frame run (start-up and the initial state). The frame limiter is lifted so that the tests run
// at full speed.
inline void assemble_headless(engine::ecs::App& app,
                              const std::function<void(engine::ecs::App&)>& before = {}, Options options = {},
                              const AppSetup& setup = headless_setup()) {
    app.set_manual_time_step(1.0 / 60.0);
    if (before) before(app);
    options.frame_limit = 4000000000u;
    assemble(app, options, setup);
    app.update();
}

}  // namespace client::test
