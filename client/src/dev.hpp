#pragma once
// Developer aids steered by VELMORA_* environment variables: auto-login, panels opened on entering
// the game, timed exit and screenshot, initial zoom, and the profiler.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecs/app.hpp"

namespace client {

struct AutoLoginCreds {
    std::string account;
    std::string password;
    std::string character;  // empty: the first listed character, else "Prof"
    bool operator==(const AutoLoginCreds&) const = default;
};

struct AutoLogin {
    std::string addr;
    std::optional<AutoLoginCreds> creds;  // absent: the auto-login is off
    bool create_sent = false;
    bool login_sent = false;
    bool create_char_sent = false;
    bool select_sent = false;
};

// Seconds; 0 or less is off.
struct QuitAfter {
    float secs = 0.0f;
};
struct ShotAfter {
    float secs = 0.0f;
};

// Takes a screenshot of the next frame into the given file; set by whoever owns the window.
struct ScreenshotHook {
    std::function<void(engine::ecs::World& world, const std::string& file)> take;
};

// Frame-time diagnostics: the last 120 frames.
struct FrameDiagnostics {
    static constexpr size_t kHistory = 120;
    std::deque<double> frame_ms;
    double mean_fps() const;
    double mean_frame_ms() const;
};

// Mean CPU or GPU time of each render pass, in milliseconds, by path ending in "/elapsed_cpu" or
// "/elapsed_gpu"; filled by the renderer when it reports them.
struct RenderDiagnostics {
    std::vector<std::pair<std::string, double>> passes;
};

struct DevPlugin {
    void build(engine::ecs::App& app);
};

namespace dev {

inline constexpr std::string_view kDefaultCharacter = "Prof";
inline constexpr std::string_view kScreenshotFile = "shot.png";

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);
// "account:password[:character]"; absent without a colon or with an empty account.
std::optional<AutoLoginCreds> parse_autologin(std::string_view value);
// A finite decimal number with nothing around it.
std::optional<float> parse_seconds(std::string_view value);
// Which panels VELMORA_OPEN names: admin, inventory, player.
struct OpenPanels {
    bool admin = false, inventory = false, player = false;
};
OpenPanels parse_open(std::string_view value);

void auto_connect(engine::ecs::World& world);
void auto_login_system(engine::ecs::World& world);
void quit_after_system(engine::ecs::World& world);
void screenshot_system(engine::ecs::World& world);
void frame_diagnostics_system(engine::ecs::World& world);

// ---- profiler ----
bool profile_enabled();
// Per-system timing for the profile, when VELMORA_PROFILE is set and VELMORA_SYS_TIMING is not "0".
std::optional<engine::ecs::SystemTimingHook> timing_layer();
// One report line: to the log and to "profile.txt".
void prof(std::string_view line);
void profile_dump(engine::ecs::World& world);

// The report's lines (summary, the 8 costliest render passes, the 15 costliest systems); empties the
// collected system times.
struct EntityCounts {
    size_t all = 0, cameras = 0, point_lights = 0, dir_lights = 0, meshes = 0, visible = 0, texts = 0,
           ui_nodes = 0, anim_players = 0;
};
std::vector<std::string> profile_report(const FrameDiagnostics& frames, const RenderDiagnostics& render,
                                        const EntityCounts& counts);
// The report's entity counts; `visible` is what the renderer's views drew after culling in the last frame.
EntityCounts count_entities(engine::ecs::World& world);
// What the timing layer adds for one system run.
void record_system_time(std::string_view name, std::chrono::nanoseconds elapsed);

}  // namespace dev
}  // namespace client
