/*
 * Reads the developer environment variables once at build time into resources, then lets small
 * systems act on them frame by frame. One system opens the connection at startup; another walks
 * the login screens on every update, sending each request until the send succeeds and remembering
 * that it did. Timed exit and screenshot add up frame deltas against their limits. For the
 * profile, record_system_time gathers run times in a global map, and about every two seconds
 * profile_dump joins them with frame, render-pass and entity figures. Taking the report empties
 * that map, so two callers of profile_report would split the times between them.
 */
#include "client/src/dev.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/scene.hpp"
#include "client/src/state.hpp"
#include "engine/anim/player.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/state.hpp"
#include "engine/ecs/time.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/diagnostics.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/proto/framing.hpp"
#include "shared/src/proto/wire.hpp"

namespace client {
namespace proto = shared::proto;
using engine::ecs::World;

// An empty history gives 0, which also keeps the division below from running on a zero count.
double FrameDiagnostics::mean_frame_ms() const {
    if (frame_ms.empty()) return 0.0;
    double sum = 0.0;
    for (double v : frame_ms)
        sum += v;
    return sum / double(frame_ms.size());
}

// Averages the rate of each frame instead of inverting the mean time, so the two means need not
// agree: frames of 10 ms and 30 ms give (100 + 33.3) / 2 = 66.7 fps, while their mean of 20 ms
// alone would suggest 50.
double FrameDiagnostics::mean_fps() const {
    double sum = 0.0;
    size_t n = 0;
    for (double v : frame_ms) {
        // A frame without a duration has no rate and would divide by zero; it still counts in
        // mean_frame_ms.
        if (v <= 0.0) continue;
        sum += 1000.0 / v;
        ++n;
    }
    return n == 0 ? 0.0 : sum / double(n);
}

void DevPlugin::build(engine::ecs::App& app) {
    AutoLogin auto_login;
    // The fallback applies only when env_text gives nothing; a variable set to empty text is taken
    // as it is.
    auto_login.addr = dev::env_text("VELMORA_ADDR").value_or("127.0.0.1:25000");
    // A malformed value leaves creds absent, which turns off both the automatic connection and the
    // login steps.
    if (auto v = dev::env_text("VELMORA_AUTOLOGIN")) auto_login.creds = dev::parse_autologin(*v);
    app.insert_resource(std::move(auto_login));

    app.init_resource<FrameDiagnostics>();
    app.init_resource<RenderDiagnostics>();
    app.add_plugin(engine::render::FrameTimeDiagnosticsPlugin{});

    // Unset and unparsable variables look the same to the callers below.
    const auto seconds = [](const char* name) {
        auto v = dev::env_text(name);
        return v ? dev::parse_seconds(*v) : std::nullopt;
    };
    // The limits are inserted even when unset, because the systems read them unconditionally and
    // take 0 as off.
    app.insert_resource(QuitAfter{seconds("VELMORA_QUIT_AFTER").value_or(0.0f)});
    app.insert_resource(ShotAfter{seconds("VELMORA_SCREENSHOT").value_or(0.0f)});
    // Only a given zoom overrides the resource; it is held to 0.2 to 1.8, so "5" becomes 1.8.
    if (auto zoom = seconds("VELMORA_ZOOM")) app.insert_resource(CameraZoom{std::clamp(*zoom, 0.2f, 1.8f)});

    using engine::ecs::Startup;
    using engine::ecs::Update;
    app.add_systems(Startup, ECS_SYSTEM(dev::auto_connect));
    app.add_systems(Update, ECS_SYSTEM(dev::auto_login_system), ECS_SYSTEM(dev::quit_after_system),
                    ECS_SYSTEM(dev::screenshot_system), ECS_SYSTEM(dev::frame_diagnostics_system));
    app.add_systems(Update, ECS_SYSTEM(dev::profile_dump),
                    engine::ecs::run_if([](World&) { return dev::profile_enabled(); }));
}

namespace dev {

// Returns a copy, since the text behind getenv's pointer may change when the environment is
// modified.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    const std::string_view s(v);
    if (!engine::text::utf8::valid(s)) return std::nullopt;
    return std::string(s);
}

// Only the first two colons separate, so a password cannot hold one but a character name can:
// "a:b:c:d" gives account "a", password "b" and character "c:d". An empty password, as in "a:", is
// accepted.
std::optional<AutoLoginCreds> parse_autologin(std::string_view value) {
    const size_t first = value.find(':');
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    AutoLoginCreds c;
    c.account = std::string(value.substr(0, first));
    const std::string_view rest = value.substr(first + 1);
    const size_t second = rest.find(':');
    if (second == std::string_view::npos) {
        c.password = std::string(rest);
    } else {
        c.password = std::string(rest.substr(0, second));
        c.character = std::string(rest.substr(second + 1));
    }
    return c;
}

// std::from_chars takes no leading plus, so one is removed first. The end pointer must reach the
// end of the text, which rejects "2.5s", and the finite check rejects "inf" and "nan", which
// from_chars does parse. Negative numbers pass; the timers treat them as off.
std::optional<float> parse_seconds(std::string_view value) {
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    float out = 0.0f;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// Names must match exactly after trimming and unknown ones are ignored: " admin ,Player" opens the
// admin panel only.
OpenPanels parse_open(std::string_view value) {
    OpenPanels p;
    const auto trim = [](std::string_view s) {
        const auto ws = " \t\n\r\f\v";
        const size_t b = s.find_first_not_of(ws);
        // An all-blank item must stop here, because substr with npos as its start would throw.
        if (b == std::string_view::npos) return std::string_view{};
        return s.substr(b, s.find_last_not_of(ws) - b + 1);
    };
    while (true) {
        const size_t comma = value.find(',');
        // Without a further comma the count is npos and substr takes the whole rest, so the last
        // item is handled before the loop ends.
        const std::string_view item = trim(value.substr(0, comma));
        if (item == "admin") p.admin = true;
        if (item == "inventory") p.inventory = true;
        if (item == "player") p.player = true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return p;
}

// Does nothing when a connection is already up or under way, so it cannot replace one started
// elsewhere.
void auto_connect(World& world) {
    const auto& al = world.resource<AutoLogin>();
    const auto& net = world.resource<NetClient>();
    if (!al.creds || net.connected || net.connecting) return;
    spdlog::info("[dev] auto-connecting to {}", al.addr);
    world.resource_mut<NetClient>().connect(al.addr);
}

namespace {
// Remembers that the panels were opened, so that one the player closes is not forced open again on
// the next frame.
struct PanelsApplied {
    bool done = false;
};
}  // namespace

// Advances as far as the current state and the connection allow, then returns and tries again on
// the next update. The *_sent flags take the result of send, so a failed send is repeated and a
// successful one is not.
void auto_login_system(World& world) {
    const AppState state = world.resource<engine::ecs::State<AppState>>().get();
    auto& applied = world.local<PanelsApplied>();
    // Stands before the credentials check so that the panel variables also work with a login made
    // by hand.
    if (!applied.done && state == AppState::Game) {
        const auto tune = env_text("VELMORA_TUNE");
        const auto open = env_text("VELMORA_OPEN");
        if (tune || open) {
            auto& flags = world.resource_mut<HudFlags>();
            if (tune) flags.tune_open = true;
            if (open) {
                const OpenPanels p = parse_open(*open);
                if (p.admin) flags.admin_open = true;
                if (p.inventory) flags.inventory_open = true;
                if (p.player) flags.player_open = true;
            }
            applied.done = true;
        }
    }

    if (!world.resource<AutoLogin>().creds) return;
    auto& al = world.resource_mut<AutoLogin>();
    // Refers into the AutoLogin resource, so creds must not be reset while this function still
    // uses it.
    const AutoLoginCreds& c = *al.creds;
    auto& net = world.resource_mut<NetClient>();
    auto& next = world.resource_mut<engine::ecs::NextState<AppState>>();

    switch (state) {
        case AppState::Intro:
            next.set(AppState::JoinServer);
            break;
        case AppState::JoinServer:
            if (net.connected) next.set(AppState::Login);
            break;
        case AppState::Login:
            // Account creation is always tried first and its reply is not awaited; if the account
            // already exists, the login below does the work.
            if (!al.create_sent && net.connected)
                al.create_sent = net.send(proto::ClientMessage::CreateAccount{c.account, c.password});
            break;
        default:
            break;
    }
    // Kept outside the switch because a successful account creation by itself moves the client on
    // to Characters; a login that could not be sent before then must still go out from there.
    if (!al.login_sent && al.create_sent && net.connected) {
        world.resource_mut<Session>().account = c.account;
        al.login_sent = net.send(proto::ClientMessage::Login{c.account, c.password});
    }
    if (state != AppState::Characters || !al.login_sent) return;

    const Session& session = world.resource<Session>();
    // The name given in the variable wins, then the first listed character, then the default name.
    std::string name = c.character;
    if (name.empty())
        name = session.characters.empty() ? std::string(kDefaultCharacter) : session.characters[0].name;
    const auto it = std::find_if(session.characters.begin(), session.characters.end(),
                                 [&](const auto& ch) { return ch.name == name; });
    if (it != session.characters.end()) {
        if (!al.select_sent) {
            auto& s = world.resource_mut<Session>();
            s.character = name;
            // The index must belong to the same list as the name: with characters A and B,
            // choosing B stores 1.
            s.selected_index = size_t(it - session.characters.begin());
            al.select_sent = net.send(proto::ClientMessage::SelectCharacter{name});
        }
    } else if (!al.create_char_sent && session.characters.size() < size_t(session.max_characters)) {
        // Asked for once, and only while the list has room. When a later character list contains
        // the name, the branch above selects it.
        al.create_char_sent = net.send(proto::ClientMessage::CreateCharacter{name, "Warrior"});
    }
}

namespace {
struct Counter {
    float secs = 0.0f;
    bool taken = false;
};
}  // namespace

void quit_after_system(World& world) {
    const float limit = world.resource<QuitAfter>().secs;
    // Written as a negated comparison so that a NaN limit also counts as off.
    if (!(limit > 0.0f)) return;
    auto& counter = world.local<Counter>();
    counter.secs += world.resource<engine::ecs::Time>().delta_secs();
    // Fires on the first frame that reaches the limit: with 0.5 s and frames of 0.2 s, that is the
    // third, at 0.6 s.
    if (limit <= counter.secs) {
        // Ends the process from inside the frame: no goodbye, no further frame, no clean-up.
        if (auto logger = spdlog::default_logger()) logger->flush();
        // std::_Exit need not flush C streams, so it is done here. This does not reach C++ file
        // streams; the profile file is complete because prof flushes it after each line.
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

void screenshot_system(World& world) {
    const float limit = world.resource<ShotAfter>().secs;
    auto& counter = world.local<Counter>();
    if (!(limit > 0.0f) || counter.taken) return;
    counter.secs += world.resource<engine::ecs::Time>().delta_secs();
    if (limit <= counter.secs) {
        // Set before the hook is called, so the picture is requested at most once per run.
        counter.taken = true;
        if (const auto* hook = world.get_resource<ScreenshotHook>(); hook && hook->take)
            hook->take(world, std::string(kScreenshotFile));
        spdlog::info("[dev] screenshot -> {}", kScreenshotFile);
    }
}

void frame_diagnostics_system(World& world) {
    const double ms = world.resource<engine::ecs::Time>().delta_secs_f64() * 1000.0;
    auto& d = world.resource_mut<FrameDiagnostics>();
    d.frame_ms.push_back(ms);
    // Drops the oldest frames, so the means cover a sliding window.
    while (d.frame_ms.size() > FrameDiagnostics::kHistory)
        d.frame_ms.pop_front();
}

// ---- profiler ----

namespace {

// Guards the map below, which record_system_time fills and profile_report empties.
std::mutex g_times_mutex;
// The transparent std::less<> lets a string_view be looked up without building a string for each
// recorded run.
std::map<std::string, std::pair<double, uint64_t>, std::less<>> g_system_times;  // total seconds, runs

// Guards the two variables below and keeps lines written by different threads whole.
std::mutex g_prof_mutex;
bool g_prof_opened = false;
std::optional<std::ofstream> g_prof_file;

}  // namespace

// Presence alone counts, so even the value "0" turns the profile on.
bool profile_enabled() {
    return env_text("VELMORA_PROFILE").has_value();
}

// Adds to the totals since the last report. The name is copied only on a system's first run after
// the map was emptied.
void record_system_time(std::string_view name, std::chrono::nanoseconds elapsed) {
    const double secs = std::chrono::duration<double>(elapsed).count();
    std::lock_guard lock(g_times_mutex);
    auto it = g_system_times.find(name);
    if (it == g_system_times.end())
        it = g_system_times.emplace(std::string(name), std::pair{0.0, uint64_t(0)}).first;
    it->second.first += secs;
    it->second.second += 1;
}

// An unset VELMORA_SYS_TIMING does not equal "0", so timing is on by default with the profile.
// Without the hook the report merely lacks its system lines.
std::optional<engine::ecs::SystemTimingHook> timing_layer() {
    if (!profile_enabled()) return std::nullopt;
    if (env_text("VELMORA_SYS_TIMING") == "0") return std::nullopt;
    return engine::ecs::SystemTimingHook(record_system_time);
}

void prof(std::string_view line) {
    spdlog::info("{}", line);
    std::lock_guard lock(g_prof_mutex);
    if (!g_prof_opened) {
        // Set before the attempt, so a file that cannot be opened is tried once and later lines go
        // to the log only. Opening truncates the previous run's report.
        g_prof_opened = true;
        std::ofstream f("profile.txt", std::ios::trunc);
        if (f) g_prof_file = std::move(f);
    }
    if (g_prof_file) {
        *g_prof_file << line << '\n';
        g_prof_file->flush();
    }
}

std::vector<std::string> profile_report(const FrameDiagnostics& frames, const RenderDiagnostics& render,
                                        const EntityCounts& c) {
    std::vector<std::string> lines;
    lines.push_back(
        fmt::format("[profile] {:.0f} fps {:.2f} ms | ents {} cam {} pl {} dl {} mesh {} vis {} text {} "
                    "uinode {} anim {}",
                    frames.mean_fps(), frames.mean_frame_ms(), c.all, c.cameras, c.point_lights, c.dir_lights,
                    c.meshes, c.visible, c.texts, c.ui_nodes, c.anim_players));

    std::vector<std::pair<std::string, double>> passes;
    // Other render measurements are dropped, because the values are printed as times.
    for (const auto& p : render.passes)
        if (p.first.ends_with("/elapsed_cpu") || p.first.ends_with("/elapsed_gpu")) passes.push_back(p);
    std::stable_sort(passes.begin(), passes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Pass times arrive in milliseconds and are printed in microseconds: 1.25 becomes 1250 us.
    for (size_t i = 0; i < passes.size() && i < 8; ++i)
        lines.push_back(
            fmt::format("[profile]   {:10.0f} us  {}", passes[i].second * 1000.0, passes[i].first));

    std::vector<std::pair<std::string, std::pair<double, uint64_t>>> systems;
    {
        // Copying and clearing share one lock, so a run recorded in between cannot be lost.
        // Sorting and formatting wait until it is released, to hold up the timed systems as little
        // as possible.
        std::lock_guard lock(g_times_mutex);
        for (auto& e : g_system_times)
            systems.emplace_back(e.first, e.second);
        g_system_times.clear();
    }
    std::stable_sort(systems.begin(), systems.end(),
                     [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (size_t i = 0; i < systems.size() && i < 15; ++i) {
        const std::string& name = systems[i].first;
        // Cuts the namespaces for display: "client::dev::prof" is shown as "prof", and a name
        // without "::" stays whole.
        const size_t sep = name.rfind("::");
        const std::string_view short_name =
            sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(sep + 2);
        lines.push_back(fmt::format("[profile]   {:7.1f} ms total {:4}x {}", systems[i].second.first * 1000.0,
                                    systems[i].second.second, short_name));
    }
    return lines;
}

EntityCounts count_entities(World& world) {
    EntityCounts counts;
    counts.all = world.entity_count();
    counts.cameras = world.query<const engine::render::Camera&>().count();
    counts.point_lights = world.query<const engine::render::PointLightComponent&>().count();
    counts.dir_lights = world.query<const engine::render::DirectionalLightComponent&>().count();
    counts.meshes = world.query<const engine::render::Mesh3d&>().count();
    // What the views showed after culling, as the renderer counted it; nothing without a renderer.
    if (const auto* drawn = world.get_resource<engine::render::RenderedCounts>())
        counts.visible = drawn->draws_drawn;
    counts.texts = world.query<const engine::ui::Text&>().count();
    counts.ui_nodes = world.query<const engine::ui::Node&>().count();
    counts.anim_players = world.query<const engine::anim::AnimationPlayer&>().count();
    return counts;
}

namespace {
struct ReportClock {
    float elapsed = 0.0f;
};
}  // namespace

void profile_dump(World& world) {
    auto& clock = world.local<ReportClock>();
    clock.elapsed += world.resource<engine::ecs::Time>().delta_secs();
    if (clock.elapsed < 2.0f) return;
    // Starts again from zero instead of subtracting the interval, so one long stall brings a
    // single report, not several in a row.
    clock.elapsed = 0.0f;
    const EntityCounts counts = count_entities(world);
    // Works on local copies, so replacing the frame times below leaves the resource untouched.
    FrameDiagnostics frames;
    RenderDiagnostics render;
    if (const auto* own = world.get_resource<FrameDiagnostics>()) frames = *own;
    if (const auto* store = world.get_resource<engine::render::DiagnosticsStore>()) {
        // The renderer's store wins where it has the frame times; its render-pass timings are read as they
        // are.
        if (const auto* ft = store->get("frame_time"); ft && !ft->history.empty())
            frames.frame_ms.assign(ft->history.begin(), ft->history.end());
        // Diagnostics without an average yet are skipped; profile_report later picks out the pass
        // timings by their path.
        for (const auto& [path, d] : store->all())
            if (auto mean = d.average()) render.passes.emplace_back(path, *mean);
    }
    for (const auto& line : profile_report(frames, render, counts))
        prof(line);
}

}  // namespace dev
}  // namespace client
