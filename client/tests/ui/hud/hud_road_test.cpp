// The HUD driven as a player drives it, through the real assembly against the local test server.
#include <optional>

#include <gtest/gtest.h>

#include "client/src/ui/hud/chat.hpp"
#include "client/src/ui/hud/house_panel.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/ui/hud/hud_road.hpp"
#include "shared/src/map.hpp"

namespace {
using namespace client;
using client::test::HudRoad;
namespace platform = engine::platform;

// The own house the test server gives every account.
std::optional<Tile> own_house(const shared::proto::WorldSnapshot& snap) {
    for (const auto& h : snap.houses)
        if (house::same_account(h.owner, "Pia")) return Tile{h.tx, h.ty};
    return std::nullopt;
}

TEST_F(HudRoad, DemolishActsOnTheBuildingTheDialogOpenedFor) {
    const std::optional<Tile> house = own_house(snapshot());
    ASSERT_TRUE(house) << "the test server gives the account a house";
    res<SelectedHouse>().tile = *house;  // what the world's picking does on a click on it
    step(2);
    click("Demolish House");
    EXPECT_TRUE(world().resource<HudFlags>().demolish_confirm_open);
    EXPECT_TRUE(shows("Demolish this house?"));
    EXPECT_TRUE(shows("You get back 40% of the materials\n(40x Log + 16x Stone). The deed is lost."));

    // A click elsewhere moves the selection while the dialog is open: the panel goes, the dialog stays
    // and still means the house it was opened for.
    res<SelectedHouse>().tile.reset();
    step(2);
    EXPECT_TRUE(all_with<house::HousePanel>().empty());
    ASSERT_EQ(all_with<house::DemolishConfirmRoot>().size(), 1u);
    click("Demolish");
    EXPECT_FALSE(world().resource<HudFlags>().demolish_confirm_open);
    EXPECT_TRUE(step_until([&] {
        return all_with<house::DemolishConfirmRoot>().empty() && !own_house(snapshot());
    })) << "the server removed the house";
}

TEST_F(HudRoad, CancelKeepsThePanelAndTheSelection) {
    const std::optional<Tile> house = own_house(snapshot());
    ASSERT_TRUE(house);
    res<SelectedHouse>().tile = *house;
    step(2);
    click("Demolish House");
    click("Cancel");
    EXPECT_FALSE(world().resource<HudFlags>().demolish_confirm_open);
    step(2);
    EXPECT_TRUE(all_with<house::DemolishConfirmRoot>().empty());
    EXPECT_EQ(all_with<house::HousePanel>().size(), 1u);
    EXPECT_EQ(world().resource<SelectedHouse>().tile, house);
    EXPECT_TRUE(own_house(snapshot()));
}

std::vector<std::string> chat_lines(engine::ecs::World& w) {
    std::vector<std::string> out;
    const auto log = w.query<const ChatLogText&>().single();
    if (!log) return out;
    for (engine::ecs::Entity e : w.children(std::get<0>(*log)))
        if (w.has<chat::ChatLine>(e)) out.push_back(w.get<engine::ui::Text>(e)->text);
    return out;
}

TEST_F(HudRoad, ATypedLineWithSpacesGoesToTheServerAndComesBack) {
    EXPECT_TRUE(step_until([&] {
        const auto lines = chat_lines(world());
        return !lines.empty() && lines.back() == "[SERVER]: Hero entered the world.";
    })) << "the server's greeting line is shown";
    const engine::ecs::Entity bar = one<ChatBar>();

    enter();
    EXPECT_TRUE(world().resource<HudFlags>().chat_open);
    EXPECT_EQ(world().resource<TextFocus>().entity, bar);
    EXPECT_TRUE(world().resource<KeyboardCaptured>().value);
    EXPECT_EQ(text_of<ChatInputText>(), "Say something...");
    type_line("hi there");
    EXPECT_EQ(text_of<ChatInputText>(), "hi there_");
    enter();
    EXPECT_TRUE(world().resource<HudFlags>().chat_open) << "a sent line leaves the chat open";
    EXPECT_EQ(text_of<ChatInputText>(), "Say something...");
    EXPECT_TRUE(step_until([&] {
        const auto lines = chat_lines(world());
        return !lines.empty() && lines.back() == "Hero: hi there";
    })) << "the server's echo is shown";

    enter();  // on an empty line: closes, and the hidden bar keeps no focus
    EXPECT_FALSE(world().resource<HudFlags>().chat_open);
    EXPECT_FALSE(world().resource<TextFocus>().entity);
    EXPECT_FALSE(world().resource<KeyboardCaptured>().value);
    type("w");
    EXPECT_EQ(world().get<TextField>(bar)->text, "") << "movement keys are not typed into the closed bar";

    // Escape drops what was typed; the next opening starts empty.
    enter();
    type_line("gone");
    key(platform::Key::Escape, platform::NamedKey::Escape);
    EXPECT_FALSE(world().resource<HudFlags>().chat_open);
    EXPECT_FALSE(world().resource<HudFlags>().pause_open) << "one Escape closes the chat and nothing else";
    enter();
    EXPECT_EQ(text_of<ChatInputText>(), "Say something...");
}

TEST_F(HudRoad, PlatesShowTheCharacterAndTheTarget) {
    EXPECT_TRUE(step_until([&] { return text_of<PlayerPlateText>() == "Hero [1]"; }));
    EXPECT_EQ(world().get<engine::ui::Node>(one<PlayerHpBar>())->width, engine::ui::percent(100));
    EXPECT_EQ(world().get<engine::ui::Node>(one<PlayerXpBar>())->width, engine::ui::percent(0));

    res<CurrentTarget>() = CurrentTarget{"2", shared::proto::TargetType::Mob};
    step(2);
    EXPECT_TRUE(world().get<engine::ui::ComputedNode>(one<TargetPlate>())->displayed);
    EXPECT_EQ(text_of<TargetPlateText>(), "Goblin");
    res<CurrentTarget>() = CurrentTarget{};
    step(2);
    EXPECT_FALSE(world().get<engine::ui::ComputedNode>(one<TargetPlate>())->displayed);
}

TEST_F(HudRoad, GatheringATreeFillsTheBarUntilTheServerEndsIt) {
    std::string tree;
    for (int32_t y = shared::map::SPAWN_TILE.y - 30; y < shared::map::SPAWN_TILE.y + 30 && tree.empty(); ++y)
        for (int32_t x = shared::map::SPAWN_TILE.x - 30; x < shared::map::SPAWN_TILE.x + 30 && tree.empty();
             ++x)
            if (shared::map::prop_at(x, y) == shared::map::PropKind::Tree) tree = fmt::format("{},{}", x, y);
    ASSERT_FALSE(tree.empty());
    // What the world's picking sends on a click on the tree.
    res<NetClient>().send(
        shared::proto::ClientMessage::SetTarget{shared::proto::TargetType::Node, tree, false});
    ASSERT_TRUE(step_until([&] { return world().resource<GatherProgress>().current.has_value(); }));
    step();
    EXPECT_TRUE(world().get<engine::ui::ComputedNode>(one<GatherBar>())->displayed);
    EXPECT_TRUE(text_of<GatherBarLabel>().starts_with("Chopping\u2026 ")) << text_of<GatherBarLabel>();
    EXPECT_TRUE(step_until([&] { return !world().resource<GatherProgress>().current; }, 6000))
        << "the server ends the gather";
    step();
    EXPECT_FALSE(world().get<engine::ui::ComputedNode>(one<GatherBar>())->displayed);
}

}  // namespace
