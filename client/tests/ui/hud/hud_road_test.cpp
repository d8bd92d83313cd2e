// The HUD driven as a player drives it, through the real assembly against the local test server.
#include <optional>

#include <gtest/gtest.h>

#include "client/src/scene.hpp"
#include "client/src/ui/hud/chat.hpp"
#include "client/src/ui/hud/house_panel.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/ui/hud/hud_road.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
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

// The HUD's input runs before the chat's: the Escape that closes the chat is not seen again by the HUD,
// so the open window, the target and the pause menu are left as they were.
TEST_F(HudRoad, OneEscapeClosesTheChatAndNothingElse) {
    res<HudFlags>().inventory_open = true;
    res<CurrentTarget>() = CurrentTarget{"2", shared::proto::TargetType::Mob};
    step(2);
    enter();
    type_line("half a line");
    ASSERT_TRUE(world().resource<HudFlags>().chat_open);
    key(platform::Key::Escape, platform::NamedKey::Escape);
    const HudFlags& flags = world().resource<HudFlags>();
    EXPECT_FALSE(flags.chat_open);
    EXPECT_TRUE(flags.inventory_open);
    EXPECT_FALSE(flags.pause_open);
    EXPECT_EQ(world().resource<CurrentTarget>().kind, shared::proto::TargetType::Mob);

    // The next Escape is the HUD's again: the window first.
    key(platform::Key::Escape, platform::NamedKey::Escape);
    EXPECT_FALSE(world().resource<HudFlags>().inventory_open);
    EXPECT_EQ(world().resource<CurrentTarget>().kind, shared::proto::TargetType::Mob);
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

// A tree clicked with the pointer, as a player clicks it: the first click targets the tree and the
// gather bar shows; so it does on the next visit to the game, after a gather that the leaving cut short.
TEST_F(HudRoad, TheFirstClickOnATreeShowsTheGatherBarOnEveryVisit) {
    platform::Window window;
    window.resolution = {1920.0f, 1080.0f, 1.0f};
    const engine::ecs::Entity win = world().spawn(window, platform::PrimaryWindow{});
    const auto at_pointer = [&](glm::vec2 at, auto&& then) {
        world().get_mut<platform::Window>(win).mut().cursor = at;
        world().write_message(
            platform::MouseButtonInput{platform::MouseButton::Left, platform::ButtonState::Pressed});
        step();
        then();
        world().write_message(
            platform::MouseButtonInput{platform::MouseButton::Left, platform::ButtonState::Released});
        step();
    };
    const auto on_screen = [&](glm::vec3 p) -> std::optional<glm::vec2> {
        for (auto [e, cam] : world().query<const GameCamera&>())
            return engine::render::world_to_viewport(world(), e, p);
        return std::nullopt;
    };
    // A tree near the character that a click at its place picks (and nothing else nearer).
    const auto find_tree = [&]() -> std::optional<std::pair<Tile, glm::vec2>> {
        const auto me = snapshot().characters.at("pia:hero").position;
        for (int32_t y = int32_t(me.y) - 8; y <= int32_t(me.y) + 8; ++y)
            for (int32_t x = int32_t(me.x) - 12; x <= int32_t(me.x) + 12; ++x) {
                if (shared::map::prop_at(x, y) != shared::map::PropKind::Tree) continue;
                const auto at = on_screen({x + 0.5f, 1.1f, y + 0.5f});
                if (!at || at->x < 100 || at->y < 100 || at->x > 1800 || at->y > 900) continue;
                std::optional<EntityId> picked;
                at_pointer(*at, [&] { picked = world().resource<PickResult>().target; });
                res<CurrentTarget>() = CurrentTarget{};
                if (picked == EntityId{EntityId::Node{x, y}}) return std::pair{Tile{x, y}, *at};
            }
        return std::nullopt;
    };
    const auto bar_shown = [&] { return world().get<engine::ui::ComputedNode>(one<GatherBar>())->displayed; };

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit == 0 ? "first visit" : "second visit");
        step(30);  // the camera settles behind the character
        // Finding the tree clicked it too: wait until that gather is over on both sides.
        const auto tree = find_tree();
        ASSERT_TRUE(tree) << "no tree to click near the spawn";
        ASSERT_TRUE(
            step_until([&] { return !world().resource<GatherProgress>().current && !bar_shown(); }, 6000));

        at_pointer(tree->second, [] {});
        EXPECT_EQ(world().resource<CurrentTarget>().kind, shared::proto::TargetType::Node);
        EXPECT_TRUE(step_until([&] { return bar_shown(); })) << "the first click shows the gather bar";
        EXPECT_TRUE(text_of<GatherBarLabel>().starts_with("Chopping\u2026 ")) << text_of<GatherBarLabel>();
        if (visit == 1) break;

        // Out through the pause menu while the gather runs, and back in.
        res<HudFlags>().pause_open = true;
        step(2);
        // The window's pointer drives the UI too.
        const auto press = [&](engine::ecs::Entity e) {
            const auto* n = world().get<engine::ui::ComputedNode>(e);
            ASSERT_TRUE(n);
            at_pointer((n->rect.min + n->rect.max) * 0.5f, [] {});
            step(2);
        };
        press(button("Characters"));
        ASSERT_TRUE(step_until([&] { return state() == AppState::Characters && !rows().empty(); }));
        press(row(0));
        press(button("Join Server"));
        ASSERT_TRUE(step_until([&] {
            return state() == AppState::Game && world().resource<WorldState>().received &&
                   !all_with<HudRoot>().empty();
        }));
        EXPECT_FALSE(bar_shown()) << "no gather of the last visit on entering";
    }
}

}  // namespace
