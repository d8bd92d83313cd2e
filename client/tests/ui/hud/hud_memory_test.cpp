// Leaving the game and coming back gives back what a visit made: the real assembly with the offscreen
// renderer and the generated assets, logged in to the local test server on loopback, visits the game a
// few times (windows, paper doll, chat, a target, the pause menu) and leaves through the pause menu each
// time. Back on the character screen, entities, UI nodes, the render stores, the GPU objects and the
// glyph atlas are where they were after the first visit.
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/paperdoll.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/tests/ui/hud/hud_road.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace {
using namespace client;
using client::test::HudRoad;
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;

class HudMemory : public HudRoad {
protected:
    void SetUp() override {
        start([](ecs::App& a) {
            a.add_plugin(engine::render::RenderPlugin{.offscreen_size = {640, 360}});
            a.add_plugin(engine::assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
            a.add_plugin(engine::assets::AssetRenderPlugin{});
        });
        ASSERT_TRUE(world().get_resource<engine::render::RenderContext>()) << "no Vulkan device";
    }

    // What stays behind after a visit, by name.
    std::map<std::string, double> census() {
        auto out = engine::render::render_resource_counts(world());
        out["entities"] = double(world().entity_count());
        out["ui nodes"] = double(world().query<const ui::Node&>().count());
        if (const auto* font = world().get_resource<ui::UiFont>(); font && font->atlas)
            out["glyph atlas version"] = double(font->atlas->version());
        return out;
    }

    // Loads settle, then removals reach the GPU once the frames that used them are done.
    void settle() {
        world().resource_mut<engine::assets::AssetServer>().wait_idle();
        step(8);
    }

    // A visit as a player makes it: windows and the paper doll, a chat line, a target, then the pause
    // menu's "Characters".
    void visit(int n) {
        SCOPED_TRACE(fmt::format("visit {}", n));
        ASSERT_EQ(state(), AppState::Game);
        settle();
        auto& flags = res<HudFlags>();
        flags.inventory_open = flags.player_open = flags.trade_chest_open = true;
        step(3);
        EXPECT_EQ(all_with<GameWindow>().size(), 3u);
        enter();
        type_line("same line each visit");  // new letters would rightly add glyphs
        enter();
        key(platform::Key::Escape, platform::NamedKey::Escape);  // closes the chat
        res<CurrentTarget>() = CurrentTarget{"1", shared::proto::TargetType::Mob};
        step(3);
        settle();
        res<HudFlags>().pause_open = true;
        step(2);
        click("Characters");
        ASSERT_TRUE(step_until([&] { return state() == AppState::Characters && !rows().empty(); }));
        settle();
    }
    void come_back() {
        click(row(0));
        click("Join Server");
        ASSERT_TRUE(step_until([&] {
            return state() == AppState::Game && world().resource<WorldState>().received &&
                   !all_with<HudRoot>().empty();
        }));
    }
};

TEST_F(HudMemory, EachVisitGivesBackWhatItMade) {
    visit(0);
    const auto after_first = census();
    EXPECT_TRUE(all_with<HudRoot>().empty());
    EXPECT_TRUE(all_with<GameWindow>().empty());
    for (int n = 1; n <= 3; ++n) {
        come_back();
        if (HasFatalFailure()) return;
        visit(n);
        if (HasFatalFailure()) return;
        EXPECT_EQ(census(), after_first) << "after visit " << n;
    }
}

}  // namespace
