// The item windows against the local test server on loopback, in the client's headless app as start-up
// assembles it: the player equips by drag and drop, buys from the vendor and sells back, and moves an
// item into the trade chest and out again, each time seeing the server's answer in the windows.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/ui/components.hpp"
#include "tools/testserver/tests/server_thread.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;
using ecs::Entity;

class ItemRoad : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        ASSERT_TRUE(server_.start());
        ::setenv("VELMORA_ADDR", server_.address().c_str(), 1);
        ::setenv("VELMORA_AUTOLOGIN", "ann:Passw0rd:Hero", 1);
        build();
        clear_dev_env();
        platform::Window w;
        w.resolution = {1280.0f, 720.0f, 1.0f};
        window_ = world().spawn(w, platform::PrimaryWindow{});
        ASSERT_TRUE(step_until([&] {
            return state() == AppState::Game && player().inventory && world().resource<WorldState>().received;
        }));
        // Opened as the I and E keys open them.
        res<HudFlags>().inventory_open = true;
        res<HudFlags>().player_open = true;
        ASSERT_TRUE(step_until([&] { return laid_out<InvSlot>(14) && laid_out<EquipSlotButton>(0); }));
    }
    const PlayerData& player() { return world().resource<PlayerData>(); }
    std::optional<uint64_t> bag_slot_of(const std::string& item) {
        const auto& slots = player().inventory->slots;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] && slots[i]->name == item) return i;
        return std::nullopt;
    }
    std::optional<uint64_t> empty_bag_slot() {
        const auto& slots = player().inventory->slots;
        for (size_t i = 0; i < slots.size(); ++i)
            if (!slots[i]) return i;
        return std::nullopt;
    }

    // The shown control of kind C whose `index` (or other value) matches.
    template <class C, class Match>
    std::optional<Entity> find(Match match) {
        for (auto [e, c, node] : world().query<const C&, const ui::ComputedNode&>())
            if (match(c) && node.displayed && node.rect.size().x > 0) return e;
        return std::nullopt;
    }
    template <class C>
    bool laid_out(uint64_t index) {
        return find<C>([&](const C& c) { return uint64_t(c.index) == index; }).has_value();
    }
    template <class C>
    Entity control(uint64_t index) {
        auto e = find<C>([&](const C& c) { return uint64_t(c.index) == index; });
        EXPECT_TRUE(e);
        return e.value_or(Entity{});
    }
    template <class C>
    Entity marker() {
        auto e = find<C>([](const C&) { return true; });
        EXPECT_TRUE(e);
        return e.value_or(Entity{});
    }

    void point_at(Entity e) {
        const auto r = world().get<ui::ComputedNode>(e)->rect;
        world().get_mut<platform::Window>(window_).mut().cursor = (r.min + r.max) * 0.5f;
        step();
    }
    void mouse(bool down) {
        world().write_message(
            platform::MouseButtonInput{platform::MouseButton::Left, down ? platform::ButtonState::Pressed
                                                                         : platform::ButtonState::Released});
        step();
    }
    void click(Entity e) {
        point_at(e);
        mouse(true);
        mouse(false);
    }
    void drag(Entity from, Entity to) {
        point_at(from);
        mouse(true);
        point_at(to);
        mouse(false);
    }
    std::optional<std::string> tooltip_item(Entity e) {
        const auto* t = world().get<TooltipItem>(e);
        return t ? std::optional(t->item) : std::nullopt;
    }

    testserver::test::ServerThread server_;
    Entity window_;
};

TEST_F(ItemRoad, EquipBuySellAndUseTheTradeChest) {
    // Equip: the axe dragged from the bag onto the main-hand tile of the character window.
    const auto axe = bag_slot_of("Axe_01");
    ASSERT_TRUE(axe);
    EXPECT_EQ(tooltip_item(control<InvSlot>(*axe)), "Axe_01");
    drag(control<InvSlot>(*axe), control<EquipSlotButton>(0));
    ASSERT_TRUE(step_until([&] {
        return laid_out<EquipSlotButton>(0) && tooltip_item(control<EquipSlotButton>(0)) == "Axe_01";
    })) << "the main-hand tile shows the axe";
    EXPECT_FALSE(bag_slot_of("Axe_01"));
    EXPECT_FALSE(world().resource<HeldItem>().carried());

    // Buy: the vendor's window, as a click on the vendor opens it, and a press on the Bread tile.
    const int32_t bread = player().inventory->count_item("Bread");
    const int64_t coins = player().coins;
    world().resource_mut<HudFlags>().vendor = "smith";
    world().resource_mut<VendorUi>().tab = 0;
    world().resource_mut<NetClient>().send(shared::proto::ClientMessage::OpenVendor{"smith"});
    ASSERT_TRUE(
        step_until([&] { return find<VendorItemButton>([](auto& b) { return b.item == "Bread"; }); }));
    click(*find<VendorItemButton>([](auto& b) { return b.item == "Bread"; }));
    ASSERT_TRUE(step_until([&] { return player().inventory->count_item("Bread") == bread + 1; }));
    EXPECT_LT(player().coins, coins);

    // Sell: the Sell tab, and the bread stack dragged onto the sell pane; it turns up for buying back.
    click(*find<VendorTabButton>([](auto& b) { return b.tab == 1; }));
    ASSERT_TRUE(step_until([&] { return find<SellPane>([](auto&) { return true; }).has_value(); }));
    const auto stack = bag_slot_of("Bread");
    ASSERT_TRUE(stack);
    drag(control<InvSlot>(*stack), marker<SellPane>());
    ASSERT_TRUE(
        step_until([&] { return player().inventory->count_item("Bread") == 0 && laid_out<BuybackSlot>(0); }));
    EXPECT_EQ(tooltip_item(control<BuybackSlot>(0)), "Bread");
    world().resource_mut<HudFlags>().vendor.reset();

    // The trade chest: the pickaxe in, then out again onto an empty bag slot.
    world().resource_mut<HudFlags>().trade_chest_open = true;
    ASSERT_TRUE(step_until([&] { return find<ChestPane>([](auto&) { return true; }).has_value(); }));
    const auto pick = bag_slot_of("Pickaxe_01");
    ASSERT_TRUE(pick);
    drag(control<InvSlot>(*pick), marker<ChestPane>());
    std::optional<Entity> in_chest;
    ASSERT_TRUE(step_until([&] {
        in_chest = std::nullopt;
        if (bag_slot_of("Pickaxe_01")) return false;
        for (auto [e, slot] : world().query<const ChestSlot&>())
            if (tooltip_item(e) == "Pickaxe_01") in_chest = e;
        return in_chest.has_value() && laid_out<ChestSlot>(world().get<ChestSlot>(*in_chest)->index);
    })) << "the chest window shows the pickaxe";
    const auto free = empty_bag_slot();
    ASSERT_TRUE(free);
    drag(*in_chest, control<InvSlot>(*free));
    ASSERT_TRUE(step_until([&] {
        return bag_slot_of("Pickaxe_01") && laid_out<InvSlot>(*bag_slot_of("Pickaxe_01")) &&
               tooltip_item(control<InvSlot>(*bag_slot_of("Pickaxe_01"))) == "Pickaxe_01";
    })) << "back in the bag";
}

TEST_F(ItemRoad, LootACorpseAndStoreInTheHouseChest) {
    // The corpse by the entry, opened as a click on it opens it; its window comes with the server's answer.
    ASSERT_FALSE(world().resource<WorldState>().snapshot.corpses.empty());
    const uint32_t corpse = world().resource<WorldState>().snapshot.corpses.begin()->first;
    const size_t before = [&] {
        size_t n = 0;
        for (const auto& s : player().inventory->slots)
            n += s.has_value();
        return n;
    }();
    world().resource_mut<NetClient>().send(shared::proto::ClientMessage::LootCorpse{corpse});
    ASSERT_TRUE(step_until([&] { return laid_out<CorpseSlot>(0); })) << "the corpse window lists its loot";
    EXPECT_EQ(world().resource<HudFlags>().corpse, corpse);
    click(control<CorpseSlot>(0));
    ASSERT_TRUE(step_until([&] {
        size_t n = 0;
        for (const auto& s : player().inventory->slots)
            n += s.has_value();
        return n == before + 1;
    })) << "the item is in the bag";

    // The own house's chest: the bread stack dropped on its pane is stored.
    const auto& houses = world().resource<WorldState>().snapshot.houses;
    auto own = std::find_if(houses.begin(), houses.end(), [](const auto& h) { return h.owner == "ann"; });
    ASSERT_NE(own, houses.end());
    world().resource_mut<NetClient>().send(shared::proto::ClientMessage::OpenHouseChest{own->tx, own->ty});
    ASSERT_TRUE(step_until([&] { return find<HouseChestPane>([](auto&) { return true; }).has_value(); }));
    const auto bread = bag_slot_of("Bread");
    ASSERT_TRUE(bread);
    drag(control<InvSlot>(*bread), marker<HouseChestPane>());
    ASSERT_TRUE(step_until([&] {
        const auto& items = world().resource<HouseChestState>().items;
        return items && items->count_item("Bread") > 0 && !bag_slot_of("Bread");
    })) << "the bread moved into the house chest";
    ASSERT_TRUE(step_until([&] {
        for (auto [e, slot] : world().query<const HouseChestSlot&>())
            if (tooltip_item(e) == "Bread") return true;
        return false;
    })) << "and the chest window shows it";
}

}  // namespace
}  // namespace client::test
