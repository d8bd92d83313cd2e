// The floating windows: frames following the flags, dragging, closing, keeping on the screen, closing by
// distance and content rebuilds.
#include <gtest/gtest.h>

#include "client/src/ui/hud/vendor.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
namespace proto = shared::proto;
using engine::ecs::Entity;

// Exercises the floating windows through the flags that open them. A test sets a flag, steps a few
// frames so that the frame and its content appear, then reads title, position and size from the
// node tree. Positions live in WindowPositions, apart from the nodes, and so outlast closing a
// window and leaving the game. Further tests move the player out of reach, shrink the screen and
// count content rebuilds. The clamping rule is also checked by itself at the end, without the app.
class Windows : public HudFixture {
protected:
    // An empty result means that no window of this kind exists, which the tests use as the proof
    // of closing. Dereference it only where the window is known to be open.
    std::optional<Entity> frame(WindowKind kind) {
        for (auto [e, w] : world().query<const GameWindow&>())
            if (w.kind == kind) return e;
        return std::nullopt;
    }
    // The title text sits two levels down, text to bar to root, so the grandparent is compared.
    // Without a match the result is an empty string.
    std::string title(Entity root) {
        for (auto [e, t] : world().query<const ui::Text&>(engine::ecs::With<WindowTitle>{}))
            if (world().parent(world().parent(e).value()) == root) return t.text;
        return {};
    }
    // These helpers rely on child order: the bar is the root's first child and the close button
    // the bar's second. Reordering either breaks the closing test.
    Entity bar(Entity root) { return world().children(root)[0]; }
    Entity close_button(Entity root) { return world().children(bar(root))[1]; }
    glm::vec2 place(Entity root) { return rect(root).min; }

    // The own character at the plaza, the vendors "smith" (8 tiles away) and "bare" (no name), a corpse
    // 3 tiles away and the own house 5 tiles away.
    proto::WorldSnapshot scene() {
        proto::WorldSnapshot snap;
        proto::NpcSnapshot n;
        n.id = "smith";
        n.name = "Smith Bob";
        n.position = {170.5f, 502.5f};
        // The map takes a copy, so n can be refilled for the next vendor without changing this
        // one.
        snap.npcs["smith"] = n;
        n.id = "bare";
        n.name = "Other Vendor";
        n.position = {162.5f, 506.5f};
        snap.npcs["bare"] = n;
        proto::CorpseSnapshot c;
        c.id = 9;
        c.name = "Goblin";
        c.position = {165.5f, 502.5f};
        snap.corpses[9] = c;
        proto::HouseSnapshot h;
        h.tx = 162;
        h.ty = 507;
        h.owner = "Ann";
        snap.houses.push_back(h);
        return snap;
    }
};

TEST_F(Windows, EachKindOpensWithItsTitleAndPlaceAndClosesWithItsFlag) {
    show(scene());
    struct Case {
        WindowKind kind;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*open)(HudFlags&);
        const char* title;
        glm::vec2 at;
        float width;
    };
    const Case cases[] = {
        {WindowKind::Inventory, [](HudFlags& f) { f.inventory_open = true; }, "Inventory", {60, 96}, 260},
        {WindowKind::Player, [](HudFlags& f) { f.player_open = true; }, "Player", {330, 96}, 340},
        {WindowKind::Vendor, [](HudFlags& f) { f.vendor = "smith"; }, "Smith Bob", {680, 96}, 300},
        {WindowKind::TradeChest,
         [](HudFlags& f) { f.trade_chest_open = true; },
         "Trade Chest",
         {680, 420},
         300},
        {WindowKind::Corpse, [](HudFlags& f) { f.corpse = 9; }, "Goblin", {990, 420}, 300},
        {WindowKind::HouseChest,
         [](HudFlags& f) {
             f.house_chest = Tile{162, 507};
         },
         "House Chest",
         {990, 96},
         300},
    };
    for (const Case& c : cases) {
        c.open(res<HudFlags>());
        // Opening only sets a flag; the window itself is built while these frames run.
        step(2);
        const auto root = frame(c.kind);
        ASSERT_TRUE(root) << c.title;
        EXPECT_EQ(title(*root), c.title);
        EXPECT_EQ(place(*root), c.at) << c.title;
        EXPECT_EQ(rect(*root).size().x, c.width) << c.title;
        EXPECT_TRUE(world().has<BlocksClicks>(*root));
        const Entity content = world().get<GameWindow>(*root)->content;
        // The frame points to its content node, and that node carries the kind as well, so both
        // have to agree.
        EXPECT_EQ(world().get<WindowContent>(content)->kind, c.kind);
        step(3);
        EXPECT_EQ(all<GameWindow>().size(), 1u) << "never rebuilt while open: " << c.title;
        // This clears the flag, and the nodes go in the frames that follow. It also leaves the
        // screen empty for the next row, which expects exactly one window.
        windows::close(res<HudFlags>(), c.kind);
        step(2);
        EXPECT_TRUE(all<GameWindow>().empty()) << c.title;
        EXPECT_TRUE(all<WindowContent>().empty()) << "no stray children: " << c.title;
    }
    // The admin and tuning panels open their own frames at their table places.
    res<HudFlags>().admin_open = res<HudFlags>().tune_open = true;
    step(3);
    ASSERT_TRUE(frame(WindowKind::Admin) && frame(WindowKind::Tune));
    EXPECT_EQ(title(*frame(WindowKind::Admin)), "Admin");
    EXPECT_EQ(place(*frame(WindowKind::Admin)), glm::vec2(320, 160));
    EXPECT_EQ(title(*frame(WindowKind::Tune)), "Tune");
    EXPECT_EQ(place(*frame(WindowKind::Tune)), glm::vec2(960, 160));
}

TEST_F(Windows, TitleFallsBackAndFollowsTheVendorOfAReusedWindow) {
    show(scene());
    res<HudFlags>().vendor = "gone";
    res<HudFlags>().corpse = 9;
    step(2);
    ASSERT_TRUE(frame(WindowKind::Vendor)) << "a vendor missing from the snapshot keeps its window";
    EXPECT_EQ(title(*frame(WindowKind::Vendor)), "Vendor");
    res<HudFlags>().vendor = "bare";
    step(2);
    EXPECT_EQ(title(*frame(WindowKind::Vendor)), "Other Vendor");
    res<HudFlags>().vendor = "smith";
    step(2);
    // One vendor window and one corpse window: switching vendors must not open a second vendor
    // window.
    EXPECT_EQ(all<GameWindow>().size(), 2u);
    EXPECT_EQ(title(*frame(WindowKind::Vendor)), "Smith Bob");

    // Names from the server are cut to 32 code points in the title.
    auto snap = scene();
    // 40 letters are well over the limit and the 33 below just over it. Both are cut to 31 letters
    // plus the ellipsis, which counts as one code point although it takes three bytes in UTF-8.
    snap.npcs["smith"].name = std::string(40, 'N');
    snap.corpses[9].name = std::string(33, 'C');
    res<HudFlags>() = HudFlags{};
    show(snap);
    res<HudFlags>().vendor = "smith";
    res<HudFlags>().corpse = 9;
    step(2);
    EXPECT_EQ(title(*frame(WindowKind::Vendor)), std::string(31, 'N') + "\u2026");
    EXPECT_EQ(title(*frame(WindowKind::Corpse)), std::string(31, 'C') + "\u2026");
}

TEST_F(Windows, CloseButtonClosesItsKindOnly) {
    show(scene());
    res<HudFlags>().inventory_open = res<HudFlags>().player_open = true;
    step(3);
    click(close_button(*frame(WindowKind::Player)));
    EXPECT_FALSE(flags().player_open);
    EXPECT_TRUE(flags().inventory_open);
    EXPECT_FALSE(frame(WindowKind::Player));
    EXPECT_TRUE(frame(WindowKind::Inventory));
}

TEST_F(Windows, DraggedPlaceIsKeptForTheRunAndOnTheScreen) {
    res<HudFlags>().inventory_open = true;
    step(3);
    const Entity root = *frame(WindowKind::Inventory);
    // The pointer rests on the bar for a frame before the press, so that the press finds the bar
    // under it. The move happens with the button held, and the last frame lets the release take
    // effect.
    const auto drag = [&](glm::vec2 from, glm::vec2 to) {
        point_at(from);
        step();
        mouse(true);
        point_at(to);
        step(2);
        mouse(false);
        step();
    };
    // Grabbed 10 px into the bar: the corner keeps that offset from the pointer.
    drag({70, 106}, {510, 50});
    // The window starts at (60, 96) and is grabbed at (70, 106), an offset of (10, 10). With the
    // pointer at (510, 50) the corner lands on (500, 40).
    EXPECT_EQ(place(root), glm::vec2(500, 40));
    EXPECT_EQ(world().resource<WindowPositions>().places.at(WindowKind::Inventory), glm::vec2(500, 40));

    // Releasing ends the drag: the pointer moves on alone.
    point_at(glm::vec2{700, 400});
    step(2);
    EXPECT_EQ(place(root), glm::vec2(500, 40));

    res<HudFlags>().inventory_open = false;
    step(2);
    res<HudFlags>().inventory_open = true;
    step(2);
    EXPECT_EQ(place(*frame(WindowKind::Inventory)), glm::vec2(500, 40)) << "reopened where it was left";

    // Leaving the game resets the window flags, so the inventory has to be opened again, but the
    // stored position must survive.
    go_to(AppState::Characters);
    go_to(AppState::Game);
    res<HudFlags>().inventory_open = true;
    step(3);
    EXPECT_EQ(place(*frame(WindowKind::Inventory)), glm::vec2(500, 40)) << "and after re-entering the game";

    // Dragged towards every edge, 28 px of the title bar stay on the 1280 × 720 screen.
    struct Case {
        glm::vec2 grab;  // where on the bar, from the window's corner
        glm::vec2 to;
        glm::vec2 want;
    };
    // Without limits the corner would be the pointer minus the grab point. Row one gives 1279 - 10
    // = 1269, held at 1250; row two 1 - 250 = -249, held at -230; row three y = -10, held at 0;
    // row four y = 709, held at 690.
    const Case cases[] = {
        {{10, 10}, {1279, 300}, {1280 - 30, 290}},  // the bar's left end 28 px from the right edge
        {{250, 10}, {1, 300}, {30 - 260, 290}},     // its right end 28 px into the left edge
        {{10, 10}, {640, 0}, {630, 0}},             // never above the top
        {{10, 10}, {640, 719}, {630, 720 - 30}},    // the whole bar above the bottom
    };
    for (const Case& c : cases) {
        const Entity w = *frame(WindowKind::Inventory);
        drag(place(w) + c.grab, c.to);
        EXPECT_EQ(place(w), c.want) << c.to.x << "," << c.to.y;
        // The stored position is the limited one, not the one the pointer asked for.
        EXPECT_EQ(world().resource<WindowPositions>().places.at(WindowKind::Inventory), c.want);
        // Needed before the next row: with the window left at x = 1250, a grab 250 px into its bar
        // would be at 1500, off the 1280 px screen.
        drag(place(w) + c.grab, glm::vec2{500, 300} + c.grab);  // back to the middle
    }
}

TEST_F(Windows, AWindowOutsideASmallerScreenMovesBackOntoIt) {
    // Stored before the corpse window has ever been opened, so its very first frame has to deal
    // with a position that is off the screen.
    res<WindowPositions>().places[WindowKind::Corpse] = {1270, 700};
    res<HudFlags>().inventory_open = true;
    step(3);
    EXPECT_EQ(place(*frame(WindowKind::Inventory)), glm::vec2(60, 96));
    // A stored place off this screen is restored onto it.
    show(scene());
    res<HudFlags>().corpse = 9;
    step(2);
    // The limits are 1280 - 30 = 1250 and 720 - 30 = 690, and the stored (1270, 700) is past both.
    EXPECT_EQ(place(*frame(WindowKind::Corpse)), glm::vec2(1250, 690));

    world().get_mut<engine::platform::Window>(window_).mut().resolution = {800.0f, 600.0f, 1.0f};
    step(3);
    // On the smaller screen the limits become 800 - 30 = 770 and 600 - 30 = 570, applied to a
    // window that is already open.
    EXPECT_EQ(place(*frame(WindowKind::Corpse)), glm::vec2(770, 570));
    EXPECT_EQ(place(*frame(WindowKind::Inventory)), glm::vec2(60, 96)) << "a window on the screen stays";
}

TEST_F(Windows, OutOfReachClosesAtTheLimitNotBefore) {
    struct Case {
        const char* what;
        glm::vec2 own;
        void (*open)(HudFlags&);
        WindowKind kind;
        bool stays;
    };
    // "smith" stands at (170.5, 502.5), the corpse at (165.5, 502.5), the house tile is (162, 507).
    const Case cases[] = {
        {"vendor at 10", {160.5f, 502.5f}, [](HudFlags& f) { f.vendor = "smith"; }, WindowKind::Vendor, true},
        {"vendor at 10.01",
         {160.49f, 502.5f},
         [](HudFlags& f) { f.vendor = "smith"; },
         WindowKind::Vendor,
         false},
        {"chest at 6",
         {156.5f, 502.5f},
         [](HudFlags& f) { f.trade_chest_open = true; },
         WindowKind::TradeChest,
         true},
        {"chest at 6.01",
         {156.49f, 502.5f},
         [](HudFlags& f) { f.trade_chest_open = true; },
         WindowKind::TradeChest,
         false},
        {"corpse at 6", {159.5f, 502.5f}, [](HudFlags& f) { f.corpse = 9; }, WindowKind::Corpse, true},
        {"corpse at 6.01", {159.49f, 502.5f}, [](HudFlags& f) { f.corpse = 9; }, WindowKind::Corpse, false},
        {"house at 10",
         {162.0f, 497.0f},
         [](HudFlags& f) {
             // The distance runs to the tile's own coordinates: 507 - 497 = 10 is still in reach.
             // Measured to the tile's middle, (162.5, 507.5), it would be about 10.5 and the
             // window would close.
             f.house_chest = Tile{162, 507};
         },
         WindowKind::HouseChest,
         true},
        {"house at 10.01",
         {162.0f, 496.99f},
         [](HudFlags& f) {
             f.house_chest = Tile{162, 507};
         },
         WindowKind::HouseChest,
         false},
        {"house not in the snapshot",
         {162.0f, 505.0f},
         [](HudFlags& f) {
             f.house_chest = Tile{1, 1};
         },
         WindowKind::HouseChest,
         false},
        {"corpse not in the snapshot",
         {162.0f, 505.0f},
         [](HudFlags& f) { f.corpse = 4; },
         WindowKind::Corpse,
         false},
    };
    for (const Case& c : cases) {
        show(scene(), c.own);
        step(40);  // the own character has glided to its place
        c.open(res<HudFlags>());
        step(2);
        // The flag and the window are checked separately, as a cleared flag with a frame left
        // behind, or the reverse, would be wrong too.
        EXPECT_EQ(windows::is_open(flags(), c.kind), c.stays) << c.what;
        EXPECT_EQ(frame(c.kind).has_value(), c.stays) << c.what;
        // Closes the windows that stayed, so that the next row starts without them.
        windows::close(res<HudFlags>(), c.kind);
        step(2);
    }

    // Without the own character in the scene the vendor stays, the chests close.
    res<WorldState>().snapshot = {};
    // The snapshot is replaced by hand here, so its revision has to be raised by hand as well to
    // mark the change.
    ++res<WorldState>().rev;
    step(3);
    auto& f = res<HudFlags>();
    f.vendor = "smith";
    f.trade_chest_open = true;
    f.house_chest = Tile{162, 507};
    step(2);
    EXPECT_TRUE(flags().vendor);
    EXPECT_FALSE(flags().trade_chest_open);
    EXPECT_FALSE(flags().house_chest);
}

// A builder that records its calls and leaves one line in the content.
int g_builds = 0;
// A plain function that fits the builder table, which is why the count is kept in a global. The
// child it spawns lets the test see whether old content is removed before a rebuild.
void counting_builder(engine::ecs::World& world, Entity content) {
    ++g_builds;
    world.commands().entity(content).spawn_child(ui::Node{}, ui::Text{.text = "row"});
}

TEST_F(Windows, ContentsAreRebuiltOnlyWhenWhatTheyShowChanges) {
    // The counter is global and would keep its value if the test ran again in the same process.
    g_builds = 0;
    // The table is indexed by the numeric value of the window kind; only the two kinds used here
    // are replaced.
    auto& builders = res<WindowContentBuilders>().of;
    builders[size_t(WindowKind::Inventory)] = &counting_builder;
    builders[size_t(WindowKind::Vendor)] = &counting_builder;

    res<PlayerData>().dirty = true;
    step(3);
    EXPECT_TRUE(world().resource<PlayerData>().dirty) << "no window: the data waits";
    res<HudFlags>().inventory_open = true;
    step(4);
    // Opening the window and the waiting dirty mark together cause one build, not two, and the
    // remaining frames add none.
    EXPECT_EQ(g_builds, 1);
    EXPECT_FALSE(world().resource<PlayerData>().dirty);

    res<PlayerData>().dirty = true;
    step(3);
    EXPECT_EQ(g_builds, 2);
    // Two builds but one child: the old row has to be cleared before the builder runs, or there
    // would be two.
    EXPECT_EQ(world().children(world().get<GameWindow>(*frame(WindowKind::Inventory))->content).size(), 1u);

    show(scene());
    // Counted after the new snapshot is shown, with the inventory still open, so that the checks
    // below measure only what the vendor window adds.
    const int before_vendor = g_builds;
    res<HudFlags>().vendor = "smith";
    step(4);
    EXPECT_EQ(g_builds, before_vendor + 1);
    EXPECT_EQ(world().resource<VendorUi>().built_vendor, std::optional<std::string>("smith"));
    // The shop's revision and the chosen tab are changed one after the other, each with its own
    // frames, to show that either alone causes exactly one rebuild.
    res<VendorShop>().rev += 1;
    step(2);
    EXPECT_EQ(g_builds, before_vendor + 2);
    res<VendorUi>().tab = 1;
    step(2);
    EXPECT_EQ(g_builds, before_vendor + 3);
    step(3);
    EXPECT_EQ(g_builds, before_vendor + 3) << "nothing changed";
}

TEST(ClampPlace, KeepsTheTitleBarOnTheScreen) {
    struct Case {
        glm::vec2 place;
        glm::vec2 want;
    };
    const glm::vec2 screen{1000, 500};
    // For a window 300 wide on a 1000 × 500 screen, x runs from 30 - 300 = -270 to 1000 - 30 =
    // 970, and y from 0 to 500 - 30 = 470. The rows sit on a limit or one pixel past it; the last
    // exceeds both axes at once, and each is limited separately.
    const Case cases[] = {
        {{100, 100}, {100, 100}},   {{970, 100}, {970, 100}},   {{971, 100}, {970, 100}},
        {{-270, 100}, {-270, 100}}, {{-271, 100}, {-270, 100}}, {{100, -1}, {100, 0}},
        {{100, 470}, {100, 470}},   {{100, 471}, {100, 470}},   {{5000, -5000}, {970, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows::clamp_place(c.place, 300, screen), c.want) << c.place.x << "," << c.place.y;
}

}  // namespace
}  // namespace client::test
