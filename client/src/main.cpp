/*
 * Starts the client and assembles its application. main opens the crash log, loads the options,
 * finds the assets and sets up logging, then hands an App to assemble, which adds plugins,
 * resources and systems before the loop runs. The same assemble serves a window, an offscreen
 * image or no picture at all, as AppSetup says. The two systems defined here, the state log and
 * the frame limiter, keep their memory between frames in world.local.
 */
#include "client/src/main.hpp"

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "client/src/crashlog.hpp"
#include "client/src/dev.hpp"
#include "client/src/dispatch.hpp"
#include "client/src/effects.hpp"
#include "client/src/net.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/anim/systems.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/ui_render_plugin.hpp"
#include "shared/src/lib.hpp"

namespace client {
namespace fs = std::filesystem;
namespace ecs = engine::ecs;

std::string build_string() {
    return fmt::format("C{}S{}", shared::build_num(shared::kClientVersion),
                       shared::build_num(shared::kSharedVersion));
}

std::string missing_assets_text(const std::vector<fs::path>& searched) {
    std::string text = "Asset folder not found: none of these folders holds \"models\":";
    for (const fs::path& dir : searched) {
        std::error_code ec;
        // The error_code form does not throw; when no absolute path can be made, the folder is
        // listed as it was given.
        const fs::path shown = fs::absolute(dir, ec).lexically_normal();
        text += "\n  " + (ec ? dir : shown).string();
    }
    text += "\nInstall the client with its assets folder, or start it from the folder that holds it.";
    return text;
}

std::string banner_text(const std::string& build, const fs::path& exe_dir, const fs::path& asset_dir) {
#if defined(__x86_64__)
    // The architecture is fixed when the client is compiled, so the banner names the build's
    // target.
    constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
    constexpr const char* arch = "aarch64";
#else
    constexpr const char* arch = "unknown";
#endif
    return fmt::format("VelmoraGame client build {} starting\nexe_dir: {}\nasset_dir: {}\nplatform: {} {}",
                       build, exe_dir.string(), asset_dir.string(), "linux", arch);
}

void assemble(ecs::App& app, Options options, const AppSetup& setup) {
    // Only a real window needs the window plugin. The renderer is added for Offscreen as well, and
    // with None both are left out together with the UI renderer and the screenshot hook.
    if (setup.display == Display::Window) {
        engine::platform::Window window;
        window.title = setup.window_title;
        window.resolution = {1920.0f, 1080.0f, 1.0f};
        // fullscreen and vsync must be read before options is moved into the world further down.
        window.mode = options.fullscreen ? engine::platform::WindowMode::BorderlessFullscreen
                                         : engine::platform::WindowMode::Windowed;
        window.present_mode = options.vsync ? engine::platform::PresentMode::AutoVsync
                                            : engine::platform::PresentMode::AutoNoVsync;
        app.add_plugin(engine::platform::WindowPlugin{.primary_window = std::move(window)});
    }
    if (setup.display != Display::None)
        app.add_plugin(engine::render::RenderPlugin{.offscreen_size = setup.offscreen_size});
    app.add_plugin(engine::assets::AssetPlugin{setup.asset_dir, setup.asset_workers});
    app.add_plugin(engine::assets::AssetRenderPlugin{});
    app.add_plugin(engine::anim::AnimationPlugin{});
    if (setup.display != Display::None) {
        app.add_plugin(engine::ui::UiRenderPlugin{setup.asset_dir.string()});
        app.insert_resource(ScreenshotHook{
            [](ecs::World& w, const std::string& file) { engine::render::request_screenshot(w, file); }});
    }
    // The stores the asset bridge fills; the renderer's plugin has made them when there is one.
    app.init_resource<engine::render::Images>();

    // The state and the core resources are in place before the game's plugins are added, so a
    // plugin's build can already count on them.
    app.init_state<AppState>(AppState::Intro);
    app.init_resource<NetClient>();
    app.init_resource<Session>();
    app.init_resource<SettingsReturn>();
    app.init_resource<WorldState>();
    app.init_resource<PlayerData>();
    app.init_resource<CurrentTarget>();
    app.init_resource<GatherProgress>();
    app.init_resource<DepletedNodes>();
    app.init_resource<TextFocus>();
    app.insert_resource(std::move(options));

    app.add_plugins(
        ScreensPlugin{.font_path = (find_asset_dir(crashlog::exe_dir()) / "fonts/DejaVuSans.ttf").string()},
        WorldPlugin{}, HudPlugin{}, EffectsPlugin{}, DevPlugin{});

    // Chained, so that messages received in a frame take effect in that same frame, and dispatch
    // never runs ahead of the poll.
    app.add_systems(ecs::Update,
                    ecs::chain(ECS_SYSTEM(net::net_poll_system), ECS_SYSTEM(dispatch::dispatch_net)));
    // In the Last schedule, after Update, so that a change made by the frame's systems has had its
    // chance to show.
    app.add_systems(ecs::Last, ECS_SYSTEM(client::log_state_changes));
    // The frame's true end: after the picture is drawn and presented, so the sleep never delays it.
    if (app.has_plugin<engine::render::RenderPlugin>())
        app.add_systems(ecs::Render, ECS_SYSTEM(client::frame_limiter), ecs::after("render_system"));
    else
        app.add_systems(ecs::Render, ECS_SYSTEM(client::frame_limiter));
}

void log_state_changes(ecs::World& world) {
    const AppState now = world.resource<ecs::State<AppState>>().get();
    auto& last = world.local<std::optional<AppState>>();
    // last is empty on the first run, so the starting state is logged too. Afterwards a line
    // appears only when the state differs from the one seen in the previous run.
    if (last != now) spdlog::info("[state] {}", name(now));
    last = now;
}

namespace {
struct LimiterClock {
    std::optional<std::chrono::steady_clock::time_point> last;
};
}  // namespace

void frame_limiter(ecs::World& world) {
    // A limit of 0 would divide by zero below, so it counts as 1 frame per second.
    const uint32_t limit = std::max<uint32_t>(world.resource<Options>().frame_limit, 1);
    // A limit of 60 gives 16,666,666 ns. If 10 ms have passed since the last run, the sleep is
    // about 6.7 ms; a frame that took 20 ms is not delayed, and its lateness is not made up later.
    const auto target = std::chrono::nanoseconds(1'000'000'000 / limit);
    auto& clock = world.local<LimiterClock>();
    if (clock.last) {
        const auto elapsed = std::chrono::steady_clock::now() - *clock.last;
        if (elapsed < target) std::this_thread::sleep_for(target - elapsed);
    }
    // Taken after the sleep. Taken before it, the sleep would count as the next frame's work, and
    // that frame would then hardly be held back.
    clock.last = std::chrono::steady_clock::now();
}

namespace {

// The console sink is there in either case. The file sink joins only when the crash log opened and
// hands out a layer.
void setup_logging(bool with_file) {
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
    if (with_file)
        if (auto layer = crashlog::log_layer()) sinks.push_back(std::move(layer));
    auto logger = std::make_shared<spdlog::logger>("velmora", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    // Flushing at the logger's own level writes out each line at once, so the last ones before a
    // crash are not left in a buffer.
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
}

}  // namespace

int main() {
    // First of all, so that whatever fails later can already be recorded. A failure here is not
    // fatal: the client then runs without a log file and without the timing hook.
    const bool have_log = crashlog::init().has_value();
    if (dev::env_text("VELMORA_CRASH_TEST")) crashlog::fatal("crash test");
    Options options = Options::load();
    const fs::path exe_dir = crashlog::exe_dir();
    const std::optional<fs::path> found = locate_asset_dir(exe_dir);
    // The fallback only gives the banner a path to show; without a folder found, main returns
    // before the app is built.
    const fs::path asset_dir = found.value_or("assets");
    const std::string build = build_string();
    crashlog::banner(banner_text(build, exe_dir, asset_dir));
    setup_logging(have_log);
    // Without the assets every text and model is missing: nothing a player could use.
    if (!found) {
        // Reported only after the banner and the logging set-up, so the message reaches the log
        // file as well as the console.
        spdlog::error("{}", missing_assets_text(asset_dir_candidates(exe_dir)));
        return 1;
    }

    ecs::App app;
    if (have_log)
        if (auto timing = dev::timing_layer()) app.set_system_timing_hook(std::move(*timing));
    // display keeps its default, the game's window. options is moved away here and must not be
    // used afterwards.
    assemble(app, std::move(options),
             AppSetup{.asset_dir = asset_dir, .window_title = fmt::format("VelmoraGame ({})", build)});
    (void)app.run();
    return 0;
}

}  // namespace client
