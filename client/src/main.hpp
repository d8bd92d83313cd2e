#pragma once
// Start-up and the application's assembly; the frame limiter.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "client/src/asset_folder.hpp"
#include "client/src/state.hpp"
#include "engine/ecs/app.hpp"

namespace client {

// "C{}S{}" from the client and shared-rules versions.
std::string build_string();
// The error shown when no candidate holds the assets: every folder searched, as an absolute path.
std::string missing_assets_text(const std::vector<std::filesystem::path>& searched);
// The four banner lines, joined by line breaks.
std::string banner_text(const std::string& build, const std::filesystem::path& exe_dir,
                        const std::filesystem::path& asset_dir);

// Where the assembled app draws its picture.
enum class Display {
    Window,     // the game's window
    Offscreen,  // an image of offscreen_size standing in for the window
    None,       // nothing is drawn: no GPU at all
};

// What differs between the running client and a test of it; everything else is assembled the same way.
struct AppSetup {
    std::filesystem::path asset_dir = "assets";
    Display display = Display::Window;
    glm::uvec2 offscreen_size{320, 180};
    unsigned asset_workers = 0;  // 0: the asset server's default
    std::string window_title = "VelmoraGame";
};

// The whole application as start-up builds it: window and renderer (as `setup.display` says), assets,
// animation, the application state, the core resources, the game's plugins, the two core systems and
// the frame limiter at the very end of the frame. Plugins the caller added before are kept.
void assemble(engine::ecs::App& app, Options options, const AppSetup& setup);

// Last schedule: one log line per change of the application state.
void log_state_changes(engine::ecs::World& world);

// Render schedule, after the picture is presented: sleeps the rest of 1 / max(frame_limit, 1) seconds
// since its previous run.
void frame_limiter(engine::ecs::World& world);

// The program: log file, settings, banner, window, the loop. Returns the process's exit status when the
// loop ends (0), or at once when the asset folder is missing (1).
int main();

}  // namespace client
