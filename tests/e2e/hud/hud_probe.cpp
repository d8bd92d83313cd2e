// Prints where the game puts what the HUD run clicks, for the end-to-end run that drives a real window:
// the same assembly, font and 1920 × 1080 layout, stepped headless, logged in (as the first account of
// a fresh test server, like the run) to a test server of its own in process. One line per place:
//   NAME<TAB>X<TAB>Y     (logical pixels from the window's top left)
// Names: "circle:N" (the round buttons), "title:KIND" / "close:KIND" (a window's title bar and its "x",
// at the window's first place), "inv:N", "equip:N", "vendor:ITEM", "vtab:N", "sellpane", "buyback:N",
// "trade:N", "corpse:N", "ui:LABEL" (any other labelled control in the game, such as the pause menu's
// buttons and the house panel's), "chars:LABEL", "pw:LABEL", "login:LABEL" and "settings:LABEL" (the
// character screen, its password dialog, the login and the settings screens; fields by their
// placeholder), world things as "npc:ID", "corpse-body:ID", "house:X,Y", "chest", "tree" (each
// checked to be what a click there picks), and "tag:MESSAGE N" (the wire tag of a request, for reading
// the test server's trace).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "client/src/crashlog.hpp"
#include "client/src/hud_state.hpp"
#include "client/src/main.hpp"
#include "client/src/net.hpp"
#include "client/src/scene.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/input.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/map.hpp"
#include "tools/testserver/server.hpp"

namespace {
using namespace client;
using namespace client::slots;
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;
namespace proto = shared::proto;

void line(const std::string& name, glm::vec2 at) {
    std::printf("%s\n", fmt::format("{}\t{}\t{}", name, int(at.x), int(at.y)).c_str());
}

std::optional<glm::vec2> centre(ecs::World& w, ecs::Entity e) {
    const auto* n = w.get<ui::ComputedNode>(e);
    if (!n || !n->displayed) return std::nullopt;
    return (n->rect.min + n->rect.max) * 0.5f;
}

std::string label_of(ecs::World& w, ecs::Entity e) {
    if (const auto* f = w.get<TextField>(e)) return f->placeholder;
    for (ecs::Entity c : w.children(e))
        if (const auto* t = w.get<ui::Text>(c)) return t->text;
    return {};
}

template <class M, class F>
void each(ecs::World& w, const char* prefix, F&& key) {
    for (auto [e, m] : w.query<const M&>())
        if (const auto at = centre(w, e)) line(fmt::format("{}:{}", prefix, key(m)), *at);
}

class Probe {
public:
    Probe() {
        testserver::Config config;
        config.port = 0;
        server_ = std::make_unique<testserver::Server>(config);
        const auto port = server_->listen();
        if (!port.ok()) std::exit(2);
        thread_ = std::thread([this] { server_->run(stop_); });
        ::setenv("VELMORA_AUTOLOGIN", "probe:Probe-pw1:Scout", 1);
        ::setenv("VELMORA_ADDR", fmt::format("127.0.0.1:{}", port.value()).c_str(), 1);
        app_.set_manual_time_step(1.0 / 60.0);
        assemble(app_, Options{},
                 AppSetup{.asset_dir = find_asset_dir(crashlog::exe_dir()), .display = Display::None});
        ::unsetenv("VELMORA_AUTOLOGIN");
        ::unsetenv("VELMORA_ADDR");
        platform::Window window;
        window.resolution = {1920.0f, 1080.0f, 1.0f};
        window_ = w().spawn(window, platform::PrimaryWindow{});
        app_.update();
    }
    ~Probe() {
        stop_ = true;
        thread_.join();
    }
    ecs::World& w() { return app_.world(); }

    template <class F>
    bool until(F pred, int frames = 3000) {
        for (int i = 0; i < frames; ++i) {
            app_.update();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void step(int n) {
        for (int i = 0; i < n; ++i)
            app_.update();
    }
    void send(proto::ClientMessage::Variant m) { (void)w().resource_mut<NetClient>().send({std::move(m)}); }

    std::optional<glm::vec2> on_screen(glm::vec3 p) {
        for (auto [e, cam] : w().query<const GameCamera&>())
            return engine::render::world_to_viewport(w(), e, p);
        return std::nullopt;
    }
    // What a left click at `at` picks in the world.
    std::optional<EntityId> pick(glm::vec2 at) {
        w().get_mut<platform::Window>(window_).mut().cursor = at;
        w().write_message(
            platform::MouseButtonInput{platform::MouseButton::Left, platform::ButtonState::Pressed});
        app_.update();
        const auto picked = w().resource<PickResult>().target;
        w().write_message(
            platform::MouseButtonInput{platform::MouseButton::Left, platform::ButtonState::Released});
        app_.update();
        return picked;
    }

    ecs::App app_;
    std::unique_ptr<testserver::Server> server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    ecs::Entity window_;
};

}  // namespace

int main() {
    Probe p;
    auto& w = p.w();
    if (!p.until([&] {
            return w.resource<ecs::State<AppState>>().get() == AppState::Game &&
                   w.resource<WorldState>().received;
        })) {
        std::fprintf(stderr, "probe: the game was not reached\n");
        return 1;
    }
    p.step(300);  // the camera settles behind the character

    for (const auto& [name, tag] :
         {std::pair{"Chat", proto::ClientMessage{proto::ClientMessage::Chat{}}.tag()},
          std::pair{"BuyItem", proto::ClientMessage{proto::ClientMessage::BuyItem{}}.tag()},
          std::pair{"SellItem", proto::ClientMessage{proto::ClientMessage::SellItem{}}.tag()},
          std::pair{"EquipItem", proto::ClientMessage{proto::ClientMessage::EquipItem{}}.tag()},
          std::pair{"DemolishHouse", proto::ClientMessage{proto::ClientMessage::DemolishHouse{}}.tag()},
          std::pair{"ChangePassword", proto::ClientMessage{proto::ClientMessage::ChangePassword{}}.tag()},
          std::pair{"OpenVendor", proto::ClientMessage{proto::ClientMessage::OpenVendor{}}.tag()},
          std::pair{"LootCorpse", proto::ClientMessage{proto::ClientMessage::LootCorpse{}}.tag()},
          std::pair{"SetTarget", proto::ClientMessage{proto::ClientMessage::SetTarget{}}.tag()}})
        std::printf("tag:%s\t%u\t0\n", name, tag);

    // World things, each checked to be what a click at its place picks.
    std::vector<std::pair<std::string, glm::vec2>> things;
    for (auto [e, id, t] : w.query<const EntityId&, const RenderTarget&>()) {
        const auto at = p.on_screen({t.value.x, 0.9f, t.value.z});
        if (!at) continue;
        if (const auto* n = id.as<EntityId::Npc>()) things.push_back({"npc:" + n->id, *at});
        if (const auto* c = id.as<EntityId::Corpse>())
            things.push_back({fmt::format("corpse-body:{}", c->id), *at});
        if (const auto* h = id.as<EntityId::House>())
            things.push_back({fmt::format("house:{},{}", h->x, h->y), *at});
        if (id.as<EntityId::TradeChest>()) things.push_back({"chest", *at});
    }
    for (const auto& [name, at] : things) {
        const auto picked = p.pick(at);
        const bool same = picked && ((name.starts_with("npc:") && picked->as<EntityId::Npc>()) ||
                                     (name.starts_with("corpse-body:") && picked->as<EntityId::Corpse>()) ||
                                     (name.starts_with("house:") && picked->as<EntityId::House>()) ||
                                     (name == "chest" && picked->as<EntityId::TradeChest>()));
        if (same) line(name, at);
        auto& flags = w.resource_mut<HudFlags>();
        flags = HudFlags{};
        w.resource_mut<SelectedHouse>().tile.reset();
        p.step(3);
    }
    // The nearest tree that a click picks.
    const auto& me = w.resource<WorldState>().snapshot.characters.at("probe:scout").position;
    std::optional<std::pair<float, glm::ivec2>> best;
    for (int y = int(me.y) - 8; y <= int(me.y) + 8; ++y)
        for (int x = int(me.x) - 12; x <= int(me.x) + 12; ++x) {
            if (shared::map::prop_at(x, y) != shared::map::PropKind::Tree) continue;
            const auto at = p.on_screen({x + 0.5f, 1.1f, y + 0.5f});
            if (!at || at->x < 200 || at->x > 1700 || at->y < 200 || at->y > 900) continue;
            const auto picked = p.pick(*at);
            const auto* node = picked ? picked->as<EntityId::Node>() : nullptr;
            if (!node || node->x != x || node->y != y) continue;
            const float d = std::hypot(x + 0.5f - me.x, y + 0.5f - me.y);
            if (!best || d < best->first) best = {d, {x, y}};
        }
    if (best)
        line(fmt::format("tree:{},{}", best->second.x, best->second.y),
             *p.on_screen({best->second.x + 0.5f, 1.1f, best->second.y + 0.5f}));
    w.resource_mut<CurrentTarget>() = CurrentTarget{};
    p.send(proto::ClientMessage::SetTarget{proto::TargetType::None, {}, false});

    each<CircleButton>(w, "circle", [](const CircleButton& b) { return int(b.value); });

    // The item windows at their first places, with contents from the server.
    auto& flags = w.resource_mut<HudFlags>();
    flags.inventory_open = flags.player_open = flags.trade_chest_open = true;
    flags.vendor = "smith";
    p.send(proto::ClientMessage::OpenVendor{"smith"});
    p.until([&] { return w.resource<VendorShop>().npc_id == "smith"; });
    p.step(5);
    for (auto [e, handle] : w.query<const DragHandle&>())
        if (const auto at = centre(w, e))
            line(fmt::format("title:{}", int(w.get<GameWindow>(handle.root)->kind)), *at);
    each<WindowCloseButton>(w, "close", [](const WindowCloseButton& b) { return int(b.kind); });
    each<InvSlot>(w, "inv", [](const InvSlot& s) { return s.index; });
    each<EquipSlotButton>(w, "equip", [](const EquipSlotButton& s) { return int(s.index); });
    each<VendorItemButton>(w, "vendor", [](const VendorItemButton& s) { return s.item; });
    each<VendorTabButton>(w, "vtab", [](const VendorTabButton& s) { return int(s.tab); });
    each<ChestSlot>(w, "trade", [](const ChestSlot& s) { return s.index; });
    w.resource_mut<VendorUi>().tab = 1;
    p.step(4);
    for (auto [e, pane] : w.query<const SellPane&>())
        if (const auto at = centre(w, e)) line("sellpane", *at);
    each<BuybackSlot>(w, "buyback", [](const BuybackSlot& s) { return s.index; });
    w.resource_mut<HudFlags>() = HudFlags{};
    p.step(3);

    // The corpse by the entry, looted.
    for (const auto& [id, corpse] : w.resource<WorldState>().snapshot.corpses) {
        p.send(proto::ClientMessage::LootCorpse{id});
        break;
    }
    p.until([&] { return w.resource<HudFlags>().corpse.has_value(); }, 600);
    p.step(5);
    each<CorpseSlot>(w, "corpse", [](const CorpseSlot& s) { return s.index; });
    w.resource_mut<HudFlags>() = HudFlags{};
    p.step(3);

    // The own house selected: its panel, then the confirmation; the pause menu.
    for (const auto& h : w.resource<WorldState>().snapshot.houses)
        if (h.owner == "probe") w.resource_mut<SelectedHouse>().tile = Tile{h.tx, h.ty};
    p.step(4);
    w.resource_mut<HudFlags>().demolish_confirm_open = true;
    p.step(4);
    const auto labelled = [&](const char* prefix) {
        for (auto [e, interaction] : w.query<const ui::Interaction&>()) {
            const std::string label = label_of(w, e);
            if (const auto at = centre(w, e); at && !label.empty()) line(prefix + label, *at);
        }
    };
    labelled("ui:");
    w.resource_mut<HudFlags>() = HudFlags{};
    w.resource_mut<SelectedHouse>().tile.reset();
    w.resource_mut<HudFlags>().pause_open = true;
    p.step(4);
    labelled("ui:");

    // Out of the game through the pause menu: the character screen with the password dialog, then the
    // login screen.
    std::optional<glm::vec2> characters;
    for (auto [e, interaction] : w.query<const ui::Interaction&>())
        if (label_of(w, e) == "Characters") characters = centre(w, e);
    if (characters) p.pick(*characters);
    p.until([&] { return w.resource<ecs::State<AppState>>().get() == AppState::Characters; }, 600);
    p.step(4);
    labelled("chars:");
    w.resource_mut<HudFlags>().pw_change_open = true;
    p.step(4);
    labelled("pw:");
    w.resource_mut<HudFlags>().pw_change_open = false;
    w.resource_mut<ecs::NextState<AppState>>().set(AppState::Login);
    p.step(4);
    labelled("login:");
    w.resource_mut<ecs::NextState<AppState>>().set(AppState::Settings);
    p.step(10);
    labelled("settings:");
    return 0;
}
