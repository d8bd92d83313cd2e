// The gear-tuning window driven with the pointer: entries from the equipment, live edits in the grip
// tables, resets and the copy texts.
#include <gtest/gtest.h>

#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/tune.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "engine/platform/clipboard.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
using engine::ecs::Entity;

// Covers gear tuning from the grip lookup to the clipboard. The first test calls the lookup and
// text functions directly; the others run the window inside the HUD fixture. There the equipment
// decides which tabs appear, a nudge button writes to the table of held or worn grips, and the
// value label and copy text are read back from the result. Resets differ by table: a held item
// returns to its built-in entry, while a worn item without one loses its entry and shows the
// slot's default again.
TEST(TuneCopyText, Golden) {
    const WornGrips worn;
    EXPECT_EQ(
        tuning::worn_copy_text("Plate_Head_04", tuning::shown_grip(worn, "Plate_Head_04", EquipSlot::Head)),
        "// Plate_Head_04\nGrip { t: [0.000, 0.120, -0.010], r: [0.000, 0.000, 0.000], s: 1.000 },");
    const Grip axe = weapon::held_grip(HeldGrips{}, "Axe_01", "hand_r", WeaponGrip{}.grip);
    EXPECT_EQ(
        tuning::held_copy_text("Axe_01", GripKind::Weapon, axe),
        "(\n    // Axe_01\n    \"Axe_01@hand_r\",\n    Grip { t: [-0.070, 0.080, 0.430], r: [1.400, 0.000, "
        "0.150], s: 1.250 },\n),");
    // A slot without an entry shows its mount's default; a slot without a mount the identity.
    EXPECT_EQ(tuning::shown_grip(worn, "Plate_Legs_04", EquipSlot::Legs).t, glm::vec3(0.14f, -0.42f, 0.0f));
    EXPECT_EQ(tuning::shown_grip(worn, "x", EquipSlot::Neck), Grip{});
}

class Tune : public HudFixture {
protected:
    // Replaces the whole equipment, so an empty list leaves the player wearing nothing. The two
    // frames let the interface catch up before the test goes on.
    void equip(std::initializer_list<std::pair<const char*, const char*>> gear) {
        auto& pd = res<PlayerData>();
        pd.equipment = {};
        for (auto [slot, item] : gear)
            pd.equipment.emplace(std::string(slot), std::string(item));
        step(2);
    }
    // Labels come back in the order the query yields the tabs, and the expected list depends on
    // that order.
    std::vector<std::string> tab_labels() {
        std::vector<std::string> out;
        for (auto [e, b] : world().query<const TuneTabButton&>())
            out.push_back(world().get<ui::Text>(world().children(e)[0])->text);
        return out;
    }
};

TEST_F(Tune, ListsHeldThenWornAndEditsTheTables) {
    equip({{"Head", "Plate_Head_04"}, {"MainHand", "Axe_01"}, {"Legs", "Plate_Legs_04"}, {"Neck", "x"}});
    click(one<TuningOpenButton>());
    step(2);
    ASSERT_TRUE(flags().tune_open);
    // Main Hand comes first although Head was equipped before it in the list, and Neck gets no tab
    // because that slot has no mount.
    EXPECT_EQ(tab_labels(), (std::vector<std::string>{"Main Hand", "Head", "Legs"}));
    ASSERT_TRUE(res<TuneState>().selected);
    // No tab has been clicked yet: opening the window selects the held item by itself.
    EXPECT_EQ(*res<TuneState>().selected, (TuneTab{TuneTab::Held, 0}));

    // The first nudge makes the panel's own entry from the shown grip; Reset restores the built-in one.
    click(find<HeldNudge>([](const HeldNudge& n) { return n.axis == 0 && n.delta > 0; }));
    step();
    // The shown x of -0.07 plus one nudge of 0.01 gives -0.06.
    EXPECT_NEAR(res<HeldGrips>().entries.at("Axe_01@hand_r").t.x, -0.06f, 1e-5);
    click(find<HeldReset>([](const HeldReset&) { return true; }));
    step();
    EXPECT_EQ(res<HeldGrips>().entries.at("Axe_01@hand_r"), HeldGrips::builtin().at("Axe_01@hand_r"));

    // Copying after the reset must give the built-in numbers, not the nudged ones.
    click(find<HeldCopy>([](const HeldCopy&) { return true; }));
    EXPECT_EQ(
        world().resource<engine::platform::Clipboard>().get_text(),
        "(\n    // Axe_01\n    \"Axe_01@hand_r\",\n    Grip { t: [-0.070, 0.080, 0.430], r: [1.400, 0.000, "
        "0.150], s: 1.250 },\n),");

    // Worn legs: "+" on Move Y creates the entry from the slot default; Reset removes it again.
    click(find<TuneTabButton>([](const TuneTabButton& b) {
        return b.tab == TuneTab{TuneTab::Worn, uint8_t(EquipSlot::Legs)};
    }));
    step(2);
    click(find<WornNudge>([](const WornNudge& n) { return n.axis == 1 && n.delta > 0; }));
    step();
    ASSERT_TRUE(res<WornGrips>().entries.contains("Plate_Legs_04"));
    // The slot default for legs has y = -0.42, and one nudge of 0.01 makes it -0.41.
    EXPECT_NEAR(res<WornGrips>().entries.at("Plate_Legs_04").t.y, -0.41f, 1e-5);
    const Entity value = find<WornValueLabel>([](const WornValueLabel& l) { return l.axis == 1; });
    EXPECT_EQ(world().get<ui::Text>(value)->text, "-0.41");
    click(find<WornReset>([](const WornReset&) { return true; }));
    step();
    EXPECT_FALSE(res<WornGrips>().entries.contains("Plate_Legs_04"));
    // The same label entity is read before and after the reset, so its text has to be updated in
    // place; rebuilding the panel would leave this handle stale.
    EXPECT_EQ(world().get<ui::Text>(value)->text, "-0.42");
}

TEST_F(Tune, NothingWornShowsTheHint) {
    equip({});
    click(one<TuningOpenButton>());
    step(2);
    EXPECT_FALSE(res<TuneState>().selected);
    // The hint is looked for by its exact text among the text nodes, so a change of wording must
    // be made here too.
    bool hint = false;
    for (auto [e, t] : world().query<const ui::Text&>())
        hint |= t.text == "Nothing worn.\nEquip gear to tune it.";
    EXPECT_TRUE(hint);
}

}  // namespace
}  // namespace client::test
