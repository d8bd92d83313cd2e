// The carried item's icon on the pointer, tooltips of the controls under the pointer, and the vendor
// tabs, in the client's headless app with the HUD that entering the game builds.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "shared/src/items.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace ui = engine::ui;
using engine::platform::Key;

// Tests place their own controls at known coordinates, so that hovering does not depend on where
// the HUD lays out its windows.
class HeldAndTooltips : public HudFixture {
protected:
    // A 60 px control with its top-left corner at (x, y), on top of the HUD.
    template <class... C>
    ecs::Entity control(float x, float y, C... components) {
        const ecs::Entity e = world().commands().spawn(ui::Node{.position_type = ui::PositionType::Absolute,
                                                                .left = ui::px(x),
                                                                .top = ui::px(y),
                                                                .width = ui::px(60),
                                                                .height = ui::px(60)},
                                                       ui::Interaction::None, GameEntity{}, components...);
        // The control is spawned through the world's commands, so frames are run before the entity
        // is handed to a test that hovers over it or adds components to it.
        step(2);
        return e;
    }
    void pointer(std::optional<glm::vec2> p) {
        // Writes the cursor straight into the window component, where nullopt stands for a pointer
        // outside the window, and runs a frame so that the HUD reacts.
        world().get_mut<engine::platform::Window>(window_).mut().cursor = p;
        step();
    }
    const ui::Node& node_of(ecs::Entity e) { return *world().get<ui::Node>(e); }
    // The tooltip's root entity exists all the time; showing and hiding only switch its display
    // value.
    bool tooltip_shown() { return node_of(one<TooltipRoot>()).display == ui::Display::Flex; }
    std::string tooltip_text() { return world().get<ui::Text>(one<TooltipBox>())->text; }
};

TEST_F(HeldAndTooltips, ItemTooltipFollowsThePointerAndTabShowsDetails) {
    const auto* sword = shared::items::item_by_name("Sword_04");
    // The control covers x 80 to 140 and y 30 to 90, so the pointer at (100, 50) used below lies
    // inside it.
    control(80, 30, TooltipItem{"Sword_04", ""});
    EXPECT_FALSE(tooltip_shown());
    pointer(glm::vec2{100, 50});
    ASSERT_TRUE(tooltip_shown());
    // The tooltip sits 14 px right of and below the pointer: 100 + 14 and 50 + 14.
    EXPECT_EQ(node_of(one<TooltipRoot>()).left, ui::px(114));
    EXPECT_EQ(node_of(one<TooltipRoot>()).top, ui::px(64));
    EXPECT_EQ(tooltip_text(), sword->full_tooltip(false));

    // Details show only while Tab is held: the text changes with the key down and returns on
    // release, without the pointer moving.
    key(Key::Tab, true);
    EXPECT_EQ(tooltip_text(), sword->full_tooltip(true));
    key(Key::Tab, false);
    EXPECT_EQ(tooltip_text(), sword->full_tooltip(false));

    // Nothing while an item is carried; back in the frame after it is gone.
    res<HeldItem>() = HeldItem{shared::proto::ItemStack::new_("Bread", 1).value(), HeldSource{}};
    // The pointer stays over the control through both changes, so it is the carried item alone
    // that hides the tooltip and its absence that brings it back.
    step();
    EXPECT_FALSE(tooltip_shown());
    res<HeldItem>() = {};
    step();
    EXPECT_TRUE(tooltip_shown());

    pointer(std::nullopt);  // out of the window
    EXPECT_FALSE(tooltip_shown());
    pointer(glm::vec2{500, 400});  // over no control
    EXPECT_FALSE(tooltip_shown());
}

TEST_F(HeldAndTooltips, FixedTextsExtraLinesAndUnknownItems) {
    struct Case {
        const char* what;
        std::optional<TooltipText> fixed;
        std::optional<TooltipItem> item;
        std::optional<std::string> want;  // none: hidden
    };
    const auto* bread = shared::items::item_by_name("Bread");
    // An item's tooltip takes precedence over a fixed text, and its extra line is appended after a
    // line break only when it is not empty. An item the catalogue does not know gives no tooltip
    // at all, even though it has an extra line.
    const Case cases[] = {
        {"fixed text", TooltipText{"Auto Attack  [1]"}, std::nullopt, "Auto Attack  [1]"},
        {"stock tile", std::nullopt, TooltipItem{"Bread", "Cost : 1c"},
         bread->full_tooltip(false) + "\nCost : 1c"},
        {"item wins over a fixed text", TooltipText{"fixed"}, TooltipItem{"Bread", ""},
         bread->full_tooltip(false)},
        {"unknown item", std::nullopt, TooltipItem{"Mystery", "Cost : 1c"}, std::nullopt},
    };
    // Controls of earlier cases stay in place. Steps of 80 px with a height of 60 leave a gap of
    // 20, so the pointer, 20 px below each top edge, is over the current one only.
    float y = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ecs::Entity e = control(300, y, ui::BackgroundColor{});
        if (c.fixed) world().insert(e, *c.fixed);
        if (c.item) world().insert(e, *c.item);
        pointer(glm::vec2{320, y + 20});
        // The last case comes right after one that showed a tooltip, so it also proves that a
        // visible one is hidden again.
        EXPECT_EQ(tooltip_shown(), c.want.has_value());
        if (c.want) EXPECT_EQ(tooltip_text(), *c.want);
        y += 80;
    }
}

TEST_F(HeldAndTooltips, CarriedItemIconOnThePointer) {
    // The same image entity serves for whatever is carried; its display, position and path change,
    // so it can be looked up once.
    const ecs::Entity image = one<HeldItemVisual>();
    pointer(glm::vec2{100, 50});
    EXPECT_EQ(node_of(image).display, ui::Display::None);

    res<HeldItem>() = HeldItem{shared::proto::ItemStack::new_("Sword_04", 1).value(), HeldSource{}};
    step();
    EXPECT_EQ(node_of(image).display, ui::Display::Flex);
    // The icon sits 6 px from the pointer on both axes, closer than the tooltip: 100 + 6 and 50 +
    // 6.
    EXPECT_EQ(node_of(image).left, ui::px(106));
    EXPECT_EQ(node_of(image).top, ui::px(56));
    // The file is sword_04.png although the item is named Sword_04, so the path cannot be built
    // from the item's name alone.
    EXPECT_EQ(world().get<ui::ImageNode>(image)->path, "textures/items/sword_04.png");

    // Carried without a stack (a worn item the catalogue lost): no icon shown.
    res<HeldItem>() = HeldItem{std::nullopt, HeldSource{HeldFrom::Equipment, 0}};
    // A source slot is set here but there is no stack, so there is nothing to take an icon from.
    step();
    EXPECT_EQ(node_of(image).display, ui::Display::None);

    res<HeldItem>() = HeldItem{shared::proto::ItemStack::new_("Bread", 3).value(), HeldSource{}};
    pointer(std::nullopt);  // outside the window the image stays where it was
    EXPECT_EQ(node_of(image).display, ui::Display::Flex);
    // The new item's icon appears even without a pointer position, and the left edge keeps the 106
    // from before.
    EXPECT_EQ(world().get<ui::ImageNode>(image)->path, "textures/items/Bread.png");
    EXPECT_EQ(node_of(image).left, ui::px(106));
}

TEST_F(HeldAndTooltips, VendorTabButtonsSelectTheirTab) {
    // The buttons cover x 300 to 360 and 400 to 460, so a click on one cannot land on the other.
    const ecs::Entity sell = control(300, 100, VendorTabButton{1});
    const ecs::Entity buy = control(400, 100, VendorTabButton{0});
    click(sell);
    EXPECT_EQ(world().resource<VendorUi>().tab, 1);
    // A second press on the selected tab must leave it selected; the button sets its tab and does
    // not toggle.
    click(sell);
    EXPECT_EQ(world().resource<VendorUi>().tab, 1);
    click(buy);
    EXPECT_EQ(world().resource<VendorUi>().tab, 0);
}

}  // namespace
}  // namespace client::test
