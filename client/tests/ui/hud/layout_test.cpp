// The HUD tree built on entering the game, and what leaving the game resets.
#include <gtest/gtest.h>

#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
using engine::ecs::Entity;
using shared::proto::TargetType;

using HudLayout = HudFixture;

// Checks the HUD's node tree right after the game is entered, and again after leaving and coming
// back. Nodes are found by their marker components, and their visibility, text and rectangles are
// compared with what a player should see before any server data has arrived. The last test fills
// flags and resources with values unlike their defaults, switches to the character screen, and
// expects both the nodes and that state to be gone. Only then does it return to the game, so that
// a leftover can't hide behind a freshly built tree.
TEST_F(HudLayout, EnteringShowsTheFrameAndHidesWhatWaitsForData) {
    struct Case {
        const char* what;
        std::vector<Entity> nodes;
        bool shown;
    };
    // The last column is the visibility expected with nothing delivered yet: the three target
    // plate nodes exist from the start, for example, but must not be shown.
    const Case cases[] = {
        {"player plate", {one<PlayerPlateText>(), one<PlayerHpBar>(), one<PlayerXpBar>()}, true},
        {"chat box", {one<ChatBox>(), one<ChatLogText>()}, true},
        {"circle buttons", all<CircleButton>(), true},
        {"frame-rate text", {one<FpsText>()}, true},
        {"Tune", {one<TuningOpenButton>()}, true},
        {"Admin (only for administrators)", {one<AdminOpenButton>()}, false},
        {"action bar row", {one<ActionBarRow>()}, true},
        {"target plate", {one<TargetPlate>(), one<TargetPlateText>(), one<TargetHpBar>()}, false},
        {"chat bar", {one<ChatBar>(), one<ChatInputText>()}, false},
        {"scroll track", {one<ChatScrollTrack>(), one<ChatScrollThumb>()}, false},
        {"held item", {one<HeldItemVisual>()}, false},
        {"gather bar", {one<GatherBar>(), one<GatherBarFill>(), one<GatherBarLabel>()}, false},
        {"tooltip", {one<TooltipRoot>(), one<TooltipBox>()}, false},
        {"buff icons", {one<BuffIconBread>(), one<BuffIconCampfire>()}, false},
    };
    for (const Case& c : cases) {
        // With no nodes the inner loop would check nothing and the row would pass, so an empty
        // list has to fail here. This matters for the circle buttons, whose list comes straight
        // from a query.
        ASSERT_FALSE(c.nodes.empty()) << c.what;
        for (Entity e : c.nodes)
            EXPECT_EQ(shown(e), c.shown) << c.what;
    }
    EXPECT_EQ(all<CircleButton>().size(), 2u);
    EXPECT_EQ(all<HudRoot>().size(), 1u);
    EXPECT_EQ(all<WorldLabelLayer>().size(), 1u);
    EXPECT_EQ(world().get<ui::Text>(one<ChatInputText>())->text, "Say something...");

    // Below the HUD and transparent to the pointer: labels never hide a click.
    const Entity layer = one<WorldLabelLayer>();
    EXPECT_TRUE(world().has<ui::NotPickable>(layer));
    EXPECT_LT(world().get<ui::ComputedNode>(layer)->stack_index,
              world().get<ui::ComputedNode>(one<PlayerPlateText>())->stack_index);

    // Where the player looks for them on a 1280 × 720 window.
    EXPECT_EQ(rect(world().parent(one<PlayerPlateText>()).value()).min, glm::vec2(12, 12));
    const Entity inventory_button = all<CircleButton>().front();
    EXPECT_EQ(world().get<CircleButton>(inventory_button)->value, 0);
    // The last circle button ends 16 px from the right and bottom edges, at (1264, 704).
    EXPECT_EQ(rect(all<CircleButton>().back()).max, glm::vec2(1280 - 16, 720 - 16));
}

TEST_F(HudLayout, IconsLoadOncePerNode) {
    // The icon is taken as the button's first child, so another child placed before it would break
    // this test.
    const Entity backpack = world().children(all<CircleButton>().front()).front();
    EXPECT_EQ(world().get<ui::ImageNode>(backpack)->path, "textures/gui/BackPack.png");
    EXPECT_EQ(world().get<ui::ImageNode>(one<BuffIconBread>())->path, "textures/items/Bread.png");
    EXPECT_EQ(world().get<ui::ImageNode>(one<BuffIconCampfire>())->path, "textures/items/Campfire.png");
    // A node whose picture was replaced (by its own system) keeps it.
    world().get_mut<ui::ImageNode>(backpack).mut().path = "textures/gui/Other.png";
    // The frame gives the icon system a chance to overwrite the path; without it the check below
    // would prove nothing.
    step();
    EXPECT_EQ(world().get<ui::ImageNode>(backpack)->path, "textures/gui/Other.png");
}

TEST_F(HudLayout, LeavingAndReenteringShowsNothingOfThePreviousVisit) {
    auto& f = res<HudFlags>();
    f.inventory_open = f.player_open = f.pause_open = f.chat_open = f.admin_open = f.tune_open = true;
    f.vendor = "smith";
    f.corpse = 9;
    f.house_chest = Tile{3, 4};
    // Both fields get 2 so that they differ from the values expected after leaving, 0 and 255.
    res<AdminState>() = {2, 2};
    res<HeldItem>() = {shared::proto::ItemStack{"Log", 3, 50, "Material"},
                       HeldSource{HeldFrom::Inventory, 4}};
    res<ChatLog>().entries.push_back({"bob", "hi"});
    res<ChatExtras>().entries.push_back({"[SERVER]", "note"});
    res<CurrentTarget>() = {"5", TargetType::Mob};
    res<KeyboardCaptured>().value = true;
    // The focus is on a node that leaving the game removes, so the resource has to be cleared too
    // or it would keep naming an entity that is gone.
    res<TextFocus>().entity = one<ChatBar>();

    go_to(AppState::Characters);
    EXPECT_TRUE(all<HudRoot>().empty());
    EXPECT_TRUE(all<WorldLabelLayer>().empty());
    EXPECT_TRUE(all<ChatBox>().empty()) << "no stray children";
    const HudFlags& closed = flags();
    EXPECT_FALSE(closed.vendor || closed.corpse || closed.house_chest);
    EXPECT_FALSE(closed.inventory_open || closed.player_open || closed.trade_chest_open ||
                 closed.pause_open || closed.chat_open || closed.admin_open || closed.tune_open ||
                 closed.pw_change_open || closed.demolish_confirm_open);
    EXPECT_EQ(res<AdminState>().tab, 0);
    // The reset leaves tab and built_tab unequal, 0 against 255.
    EXPECT_EQ(res<AdminState>().built_tab, 255);
    EXPECT_FALSE(res<HeldItem>().source || res<HeldItem>().item);
    EXPECT_TRUE(res<ChatLog>().entries.empty());
    EXPECT_TRUE(res<ChatExtras>().entries.empty());
    EXPECT_EQ(res<CurrentTarget>().kind, TargetType::None);
    EXPECT_TRUE(res<CurrentTarget>().id.empty());
    EXPECT_FALSE(res<KeyboardCaptured>().value);
    EXPECT_FALSE(res<TextFocus>().entity);

    go_to(AppState::Game);
    step();
    EXPECT_EQ(all<HudRoot>().size(), 1u);
    EXPECT_EQ(all<ChatBar>().size(), 1u);
    EXPECT_FALSE(shown(one<ChatBar>()));
    // An empty log shows that neither the "hi" entry nor the "[SERVER]" note came back with the
    // new tree.
    EXPECT_TRUE(world().children(one<ChatLogText>()).empty());
}

}  // namespace
}  // namespace client::test
