// The HUD's own input: circle buttons, the keys I, E, 1 and Escape, and world clicks that open windows.
#include <gtest/gtest.h>

#include "client/src/ui/hud/hud_input.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/pause.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "engine/render/render_plugin.hpp"

namespace client::test {
namespace {
namespace proto = shared::proto;
using engine::ecs::Entity;
using engine::platform::Key;
using proto::ClientMessage;
using proto::TargetType;

using HudInput = HudFixture;

// Works on a bare HudFlags with no app running. Everything starts open at once, so each call has
// to choose by priority and not just close whatever happens to be open.
TEST(EscapeOrder, ClosesOneThingAtATimeInItsOrder) {
    HudFlags f;
    f.demolish_confirm_open = f.pw_change_open = f.trade_chest_open = f.inventory_open = f.player_open =
        f.admin_open = f.tune_open = true;
    f.vendor = "smith";
    f.corpse = 9;
    f.house_chest = Tile{1, 2};
    f.chat_open = f.pause_open = true;  // not Escape's to close here
    // An entry's index is the number of the call that must close it, so moving a line here changes
    // the order the test demands.
    const std::vector<std::function<bool(const HudFlags&)>> order = {
        [](const HudFlags& h) { return h.demolish_confirm_open; },
        [](const HudFlags& h) { return h.pw_change_open; },
        [](const HudFlags& h) { return h.vendor.has_value(); },
        [](const HudFlags& h) { return h.corpse.has_value(); },
        [](const HudFlags& h) { return h.house_chest.has_value(); },
        [](const HudFlags& h) { return h.trade_chest_open; },
        [](const HudFlags& h) { return h.inventory_open; },
        [](const HudFlags& h) { return h.player_open; },
        [](const HudFlags& h) { return h.admin_open; },
        [](const HudFlags& h) { return h.tune_open; },
    };
    // After call i, entries 0 to i must be closed and the later ones untouched. For i = 2 the
    // demolish dialog, the password dialog and the vendor are gone, while the corpse (j = 3) and
    // all after it still read as open.
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(hud::escape_close(f));
        for (size_t j = 0; j < order.size(); ++j)
            EXPECT_EQ(order[j](f), j > i) << "press " << i << ", entry " << j;
    }
    // With the ten entries closed the call reports that it had nothing to close, even though the
    // chat and the pause menu are still open.
    EXPECT_FALSE(hud::escape_close(f));
    EXPECT_TRUE(f.chat_open && f.pause_open);
}

TEST(AsciiCase, OnlyLettersAToZFold) {
    EXPECT_TRUE(hud::equal_ignoring_ascii_case("Ann", "aNN"));
    EXPECT_FALSE(hud::equal_ignoring_ascii_case("Ann", "Anne"));
    EXPECT_FALSE(hud::equal_ignoring_ascii_case("Äx", "äx")) << "no Unicode folding";
}

// The rows build on each other: one running app gets five Escape taps, and each row is the whole
// state expected after its tap.
TEST_F(HudInput, EscapeGoesThroughWindowsThenTargetThenPause) {
    struct Step {
        const char* what;
        bool inventory, player, target, pause;
    };
    auto& f = res<HudFlags>();
    f.inventory_open = f.player_open = true;
    // Written straight into the resource, so selecting the target sends no message that would blur
    // the count of SetTarget messages at the end.
    res<CurrentTarget>() = {"5", TargetType::Mob};
    step();
    const Step steps[] = {
        {"inventory first", false, true, true, false},
        {"then the character window", false, false, true, false},
        {"then the target", false, false, false, false},
        {"then the pause menu opens", false, false, false, true},
        {"and closes", false, false, false, false},
    };
    for (const Step& s : steps) {
        tap(Key::Escape);
        EXPECT_EQ(flags().inventory_open, s.inventory) << s.what;
        EXPECT_EQ(flags().player_open, s.player) << s.what;
        EXPECT_EQ(res<CurrentTarget>().kind != TargetType::None, s.target) << s.what;
        EXPECT_EQ(flags().pause_open, s.pause) << s.what;
        // Counting the root nodes shows that the menu was really built and removed, not only that
        // its flag flipped.
        EXPECT_EQ(all<PauseRoot>().size(), s.pause ? 1u : 0u) << s.what;
    }
    // Read once after all five taps: a single SetTarget means that only the tap clearing the
    // target sent one, and the window and pause taps did not.
    const auto cleared = sent_of<ClientMessage::SetTarget>();
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0], (ClientMessage::SetTarget{TargetType::None, "", false}));
    EXPECT_TRUE(res<CurrentTarget>().id.empty());
}

TEST_F(HudInput, KeysRestWhileTypingOrPlacing) {
    // First the keys are shown to work while nothing holds them back; without this, the unchanged
    // flags further down would prove nothing.
    tap(Key::KeyI);
    tap(Key::KeyE);
    tap(Key::Digit1);
    EXPECT_TRUE(flags().inventory_open && flags().player_open);
    EXPECT_EQ(sent_of<ClientMessage::AttackTarget>().size(), 1u);

    // A deed placement takes Escape; the windows stay.
    res<PlacingDeed>().active = true;
    tap(Key::Escape);
    EXPECT_TRUE(flags().inventory_open && flags().player_open);
    EXPECT_FALSE(flags().pause_open);
    // Reset by hand, so that in the next part only the focused field can be what holds the keys
    // back.
    res<PlacingDeed>().active = false;

    // A focused field of the password dialog takes the keys; the circle buttons still work.
    res<HudFlags>().pw_change_open = true;
    // The dialog's field must exist and be laid out before the click, which aims at the centre of
    // its rectangle.
    step(2);
    click(one<PwOldField>());
    ASSERT_TRUE(res<KeyboardCaptured>().value);
    for (Key k : {Key::KeyI, Key::KeyE, Key::Digit1, Key::Escape})
        tap(k);
    EXPECT_TRUE(flags().inventory_open && flags().player_open && flags().pw_change_open);
    EXPECT_TRUE(sent_of<ClientMessage::AttackTarget>().empty());
}

TEST_F(HudInput, CircleButtonsToggleOncePerPress) {
    const auto buttons = all<CircleButton>();
    // Relies on the query returning the inventory's button before the character's.
    const Entity inventory = buttons[0], character = buttons[1];
    point_at(inventory);
    step();
    mouse(true);
    // The press frame and these five make six. A toggle on every held frame would happen an even
    // number of times and leave the inventory closed, so the check below would catch it.
    step(5);  // held: no repeat
    EXPECT_TRUE(flags().inventory_open);
    mouse(false);
    click(inventory);
    EXPECT_FALSE(flags().inventory_open);
    click(character);
    EXPECT_TRUE(flags().player_open);
    EXPECT_FALSE(flags().inventory_open);
}

class WorldClicks : public HudFixture {
protected:
    // Whole numbers keep the distances plain: a vendor 10 east stands at x = 172, exactly on the
    // limit the vendor test probes.
    static constexpr glm::vec2 kOwn{162.0f, 502.0f};
    // The own character at kOwn; the vendor east of it, the corpse south, the house's tile north.
    void place(float vendor_east, bool has_shop, float corpse_south, const char* owner, float house_north) {
        proto::WorldSnapshot snap;
        proto::NpcSnapshot n;
        n.id = "smith";
        n.name = "Smith";
        n.has_shop = has_shop;
        n.position = {kOwn.x + vendor_east, kOwn.y};
        snap.npcs["smith"] = n;
        proto::CorpseSnapshot c;
        c.id = 9;
        c.position = {kOwn.x, kOwn.y + corpse_south};
        snap.corpses[9] = c;
        proto::HouseSnapshot h;
        h.tx = 162;
        // North is towards smaller y, so 8 tiles north of 502 is row 494.
        h.ty = int32_t(kOwn.y - house_north);
        h.owner = owner;
        snap.houses.push_back(h);
        show(snap, kOwn);
    }
    Entity camera() {
        for (auto [e, cam] : world().query<const GameCamera&>())
            return e;
        return Entity{};
    }
    // Takes a world point, where the second component is height and the map's y is the third. It
    // is projected through the game camera to get the pointer position.
    void click_at(glm::vec3 p) {
        auto s = engine::render::world_to_viewport(world(), camera(), p);
        ASSERT_TRUE(s);
        point_at(*s);
        step();
        mouse(true);
        mouse(false);
        step();
    }
    void click_vendor() {
        const auto& n = world().resource<WorldState>().snapshot.npcs.at("smith");
        click_at({n.position.x, 0.9f, n.position.y});
    }
};

TEST_F(WorldClicks, VendorOpensWithinReachOnceAndOnlyWithAShop) {
    struct Case {
        const char* what;
        float east;
        bool shop;
        bool opens;
    };
    const Case cases[] = {
        {"at 10 tiles", 10.0f, true, true},
        {"at 10.01 tiles", 10.01f, true, false},
        {"without a shop", 3.0f, false, false},
    };
    for (const Case& c : cases) {
        res<HudFlags>().vendor.reset();
        // Starting from tab 1 makes an opening visible: a click that opens the window must put it
        // back to 0, and a refused click must leave it at 1.
        res<VendorUi>().tab = 1;
        // The corpse and the house are put 30 tiles off, away from the vendor being clicked.
        place(c.east, c.shop, 30, "Ann", 30);
        // Takes what was sent so far, so that the counts below cover the click alone.
        sent();
        click_vendor();
        EXPECT_EQ(flags().vendor.has_value(), c.opens) << c.what;
        const auto asked = sent_of<ClientMessage::OpenVendor>();
        EXPECT_EQ(asked.size(), c.opens ? 1u : 0u) << c.what;
        EXPECT_EQ(res<VendorUi>().tab, c.opens ? 0 : 1) << c.what;
        if (!c.opens) continue;
        EXPECT_EQ(asked[0].npc_id, "smith");
        // Moved off 0 again, so a second click that wrongly reopened the window would show as a
        // reset tab as well as a second message.
        res<VendorUi>().tab = 1;
        click_vendor();
        EXPECT_TRUE(sent_of<ClientMessage::OpenVendor>().empty()) << "its window is open already";
        EXPECT_EQ(res<VendorUi>().tab, 1);
    }
    // Even without a shop the click targets the character.
    EXPECT_EQ(res<CurrentTarget>().kind, TargetType::Npc);
}

TEST_F(WorldClicks, CorpseHouseAndChestWithinTheirReach) {
    place(30, true, 6.0f, "aNN", 8.0f);
    sent();
    click_at({kOwn.x, 0.9f, kOwn.y + 6.0f});
    const auto loot = sent_of<ClientMessage::LootCorpse>();
    ASSERT_EQ(loot.size(), 1u);
    EXPECT_EQ(loot[0].corpse_id, 9u);

    // The own house (its owner written in other letter case), its tile exactly 8 tiles away; the
    // building's centre is where it is picked.
    click_at({163.0f, 0.9f, 495.5f});
    const auto chest = sent_of<ClientMessage::OpenHouseChest>();
    ASSERT_EQ(chest.size(), 1u);
    // The message names the house by its tile, 162 and 502 - 8 = 494, not by the point that was
    // clicked.
    EXPECT_EQ(chest[0], (ClientMessage::OpenHouseChest{162, 494}));

    click_at({162.5f, 0.9f, 502.5f});
    EXPECT_TRUE(flags().trade_chest_open);
    // No filter by type here: a message of any kind after the click would fail this.
    EXPECT_TRUE(sent().empty()) << "the chest's contents come with the snapshots";
}

// Each half breaks one condition only: Bob's house is within reach at 8 tiles, and Ann's is her
// own but at 9. Its clicked centre is just 7.5 rows away, so measuring to the centre instead of
// the tile would let it open.
TEST_F(WorldClicks, SomeoneElsesHouseOrOneOutOfReachOpensNothing) {
    place(30, true, 30, "Bob", 8.0f);
    sent();
    click_at({163.0f, 0.9f, 495.5f});
    EXPECT_TRUE(sent_of<ClientMessage::OpenHouseChest>().empty()) << "another account's";
    place(30, true, 30, "Ann", 9.0f);
    click_at({163.0f, 0.9f, 494.5f});
    EXPECT_TRUE(sent_of<ClientMessage::OpenHouseChest>().empty()) << "9 tiles away";
}

}  // namespace
}  // namespace client::test
