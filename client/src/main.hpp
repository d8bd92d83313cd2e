#pragma once
// Start-up and the application's assembly; the frame limiter.
#include <filesystem>
#include <string>

#include "client/src/state.hpp"
#include "engine/ecs/app.hpp"

namespace client {

// "C{}S{}" from the client and shared-rules versions.
std::string build_string();
// The first candidate holding "models": exe_dir/assets, exe_dir/../../client/assets, client/assets,
// assets; else "assets".
std::filesystem::path find_asset_dir(const std::filesystem::path& exe_dir);
// The four banner lines, joined by line breaks.
std::string banner_text(const std::string& build, const std::filesystem::path& exe_dir,
                        const std::filesystem::path& asset_dir);

// Registers the application state, the core resources, the plugins and the two core systems with the
// frame limiter, in the order start-up requires. The window and renderer are added by the caller.
void assemble(engine::ecs::App& app, Options options);

// Last schedule: one log line per change of the application state.
void log_state_changes(engine::ecs::World& world);

// Last schedule: sleeps the rest of 1 / max(frame_limit, 1) seconds since its previous run.
void frame_limiter(engine::ecs::World& world);

// The program: log file, settings, banner, window, the loop. Returns when the loop ends.
void main();

}  // namespace client
