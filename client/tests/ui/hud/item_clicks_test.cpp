// Item clicks, drops and right presses in the client's headless app: real pointer input over real UI
// nodes, and the requests checked as the scripted server on loopback decodes them. Every row names the
// one request a pointer event must send, or none: a wrong request loses or duplicates the player's goods.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace platform = engine::platform;
namespace proto = shared::proto;
using ecs::Entity;
using proto::ClientMessage;
using shared::proto::ItemStack;
using std::chrono::milliseconds;
using M = platform::MouseButton;

// The amount behind the "take all" button. It goes into the request as it is, not cut down to the
// coins in the chest.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The tile of the house and of its open chest. It comes back as the leading 160, 500 in the house
// chest requests.
constexpr Tile kHouse{160, 500};

// Unwraps the result of new_ directly, so the names and amounts used in the rows must be ones that
// new_ accepts.
ItemStack stack(const std::string& name, int32_t amount) {
    return ItemStack::new_(name, amount).value();
}
// Pairs a stack with the place it came from. The item may be absent while the source is known; the
// rows for an unknown item rely on that.
HeldItem held(std::optional<ItemStack> item, HeldFrom from, uint64_t index) {
    return HeldItem{std::move(item), HeldSource{from, index}};
}

// The controls under test, one per place that a row points at, each a 40 px root of its own.
enum class At {
    // The order matters: the number of an entry sets its place in a grid of three columns. A new
    // entry shifts the ones after it, and past 30 controls the grid would outgrow the backdrop,
    // which is 500 px high.
    Inv0,        // empty
    Inv2,        // Log_01 × 5
    Inv7,        // Bread × 1
    Inv10,       // House_Deed
    Inv11,       // GoldCoin × 3
    Inv12,       // Stone_01 × 1
    Inv13,       // Axe_01
    Inv14,       // Cheese × 2
    EquipMain,   // empty main hand
    EquipChest,  // Cloth_Chest_04 worn
    Chest0,      // empty
    Chest3,      // Stone_01 × 4
    Chest6,      // empty
    // The test state holds no item list for the corpse, so its rows rest on the slot index and the
    // open corpse's id.
    Corpse1,
    House5,  // Bread × 2
    House8,  // empty
    VendorBread,
    // As with the corpse, no buy-back list is set up; the request carries the vendor and this
    // index.
    Buyback2,
    ChestPut1g,
    ChestTakeAll,
    HousePut10c,
    HouseTake1c,
    ChestPane,
    HousePane,
    SellPane,
    Nothing,  // a click-blocking backdrop: HUD, but no item control
};

// Each test gets one app and one set of controls. For each row it then rewrites the game state,
// points at a control, empties the request list, sends a button event and compares both the
// requests and the carried item. A row must put back Shift and the mouse button itself, because
// resetting the state doesn't touch the input.
class ItemClicks : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        build_without_models();
        platform::Window w;
        w.resolution = {1280.0f, 720.0f, 1.0f};
        // The window entity is kept because the pointer is moved by writing the cursor position on
        // it.
        window_ = world().spawn(w, platform::PrimaryWindow{});
        // Account and character are set before connecting and have to agree with the test state,
        // where the own character's key is "ann:hero" and the house belongs to "Ann".
        auto& s = res<Session>();
        s.account = "Ann";
        s.character = "Hero";
        connect();
        go_to(AppState::Game);
        spawn_controls();
        step(3);  // laid out, so the pointer finds them
        (void)peer_.receive(milliseconds(100));
    }

    // The player at the chest, beside the own house, with a vendor, a corpse and both chests open.
    void reset_state() {
        // Writes straight into the client's resources instead of sending a snapshot from the
        // server. The state is therefore in place at once, with no network wait between rows.
        proto::WorldSnapshot snap;
        proto::CharacterSnapshot me;
        me.key = "ann:hero";
        me.position = {162.5f, 502.5f};
        snap.characters["ann:hero"] = me;
        proto::NpcSnapshot smith;
        smith.id = "smith";
        smith.position = {160.0f, 502.0f};
        snap.npcs["smith"] = smith;
        // The house stands on the same tile as the open house chest and belongs to the player's
        // account, so the chest is the player's own.
        proto::HouseSnapshot house;
        house.tx = kHouse.x;
        house.ty = kHouse.y;
        house.owner = "Ann";
        snap.houses.push_back(house);
        proto::CorpseSnapshot corpse;
        corpse.id = 9;
        corpse.position = {163.0f, 503.0f};
        snap.corpses[9] = corpse;
        // One stack in slot 3; slots 0 and 6 stay empty as the targets of the rows that need an
        // empty slot.
        snap.chest = proto::ChestSnapshot{};
        snap.chest->items = shared::proto::Inventory::new_(15, 5);
        snap.chest->items.slots[3] = stack("Stone_01", 4);
        snap.chest->position = {162.5f, 502.5f};
        auto& ws = res<WorldState>();
        ws.snapshot = snap;
        ws.received = true;
        // The snapshot was replaced in place, so the revision goes up to let code that compares
        // revisions notice the change. The house chest and the corpse loot get the same treatment
        // below.
        ++ws.rev;

        auto& p = res<PlayerData>();
        // The bag is built anew, so a stack that one row moved or used is back for the next. Slots
        // 2, 7 and 10 to 14 must match the controls and the expected requests; slot 0 stays empty.
        p.inventory = shared::proto::Inventory::new_(15, 5);
        auto& bag = p.inventory->slots;
        bag[2] = stack("Log_01", 5);
        bag[7] = stack("Bread", 1);
        bag[10] = stack("House_Deed", 1);
        bag[11] = stack("GoldCoin", 3);
        bag[12] = stack("Stone_01", 1);
        bag[13] = stack("Axe_01", 1);
        bag[14] = stack("Cheese", 2);
        // Worn items are stored as slot and item name without an amount, which is why picking one
        // up gives a stack of 1.
        p.equipment = {{"Chest", "Cloth_Chest_04"}};

        auto& hc = res<HouseChestState>();
        hc.items = shared::proto::Inventory::new_(10, 5);
        hc.items->slots[5] = stack("Bread", 2);
        // The tile of the loaded contents must be the tile of the open chest set in the flags
        // below; otherwise the contents would belong to another chest.
        hc.tile = kHouse;
        ++hc.rev;
        auto& loot = res<CorpseLootState>();
        loot.corpse_id = 9;
        ++loot.rev;

        // These flags say which windows are open. A row's context clears one of them afterwards to
        // test the closed case.
        auto& flags = res<HudFlags>();
        flags.vendor = "smith";
        flags.house_chest = kHouse;
        // Clears what a failed row may have left on the pointer or in placing mode, so one failure
        // doesn't spread to the next rows.
        res<HeldItem>() = {};
        res<PlacingDeed>().active = false;
    }

    // Places a control in the grid and notes its centre for the pointer. At::House5 is number 14:
    // column 2, row 4, so left 560, top 300 and centre (580, 320). The node is spawned through the
    // command queue and needs a step, and a layout, before the pointer can find it.
    template <class... C>
    void control(At at, C... components) {
        // Clear of the HUD's own nodes and of the windows' default places.
        const int i = int(at);
        // Cells are 50 px apart and controls 40 px wide, which leaves a gap of 10 px, so no two
        // overlap and a point hits one control. The row number relies on whole-number division
        // before the conversion to float.
        ui::Node n{.position_type = ui::PositionType::Absolute,
                   .left = ui::px(460.0f + float(i % 3) * 50.0f),
                   .top = ui::px(100.0f + float(i / 3) * 50.0f),
                   .width = ui::px(40),
                   .height = ui::px(40)};
        // The interaction state lets the UI track the pointer on the node, and the click blocker
        // marks it as HUD, so a press doesn't also count as a click on the world.
        world().commands().spawn(n, ui::Interaction::None, BlocksClicks{}, GameEntity{}, components...);
        where_[at] = {460.0f + float(i % 3) * 50.0f + 20.0f, 100.0f + float(i / 3) * 50.0f + 20.0f};
    }
    void spawn_controls() {
        // The backdrop first, so every control lies above it.
        world().commands().spawn(ui::Node{.position_type = ui::PositionType::Absolute,
                                          .left = ui::px(450),
                                          .top = ui::px(90),
                                          .width = ui::px(160),
                                          .height = ui::px(500)},
                                 ui::Interaction::None, BlocksClicks{}, GameEntity{});
        // Five pixels inside the backdrop's corner: left of the first column at 460 and above the
        // first row at 100, so no control is hit.
        where_[At::Nothing] = {455.0f, 95.0f};
        // The second number is the bag slot. It must agree with the digits in the control's name,
        // since the expected requests are written from those.
        for (auto [at, i] : std::vector<std::pair<At, uint64_t>>{{At::Inv0, 0},
                                                                 {At::Inv2, 2},
                                                                 {At::Inv7, 7},
                                                                 {At::Inv10, 10},
                                                                 {At::Inv11, 11},
                                                                 {At::Inv12, 12},
                                                                 {At::Inv13, 13},
                                                                 {At::Inv14, 14}})
            control(at, InvSlot{i});
        // The equipment tiles are given by index: 0 appears in the requests as "MainHand" and 4 as
        // "Chest".
        control(At::EquipMain, EquipSlotButton{0});
        control(At::EquipChest, EquipSlotButton{4});
        control(At::Chest0, ChestSlot{0});
        control(At::Chest3, ChestSlot{3});
        control(At::Chest6, ChestSlot{6});
        control(At::Corpse1, CorpseSlot{1});
        control(At::House5, HouseChestSlot{5});
        control(At::House8, HouseChestSlot{8});
        control(At::VendorBread, VendorItemButton{"Bread"});
        control(At::Buyback2, BuybackSlot{2});
        // The flag picks the direction: true puts coins in, false takes them out. The amount is
        // passed on unchanged, so the 1g button sends 10000 and the 10c button 10.
        control(At::ChestPut1g, ChestCoinButton{10000, true});
        control(At::ChestTakeAll, ChestCoinButton{kMax, false});
        control(At::HousePut10c, HouseChestCoinButton{10, true});
        control(At::HouseTake1c, HouseChestCoinButton{1, false});
        // The panes stand apart from the slots here, so a drop on a pane tests the pane's own
        // handling and not that of a slot lying on it.
        control(At::ChestPane, ChestPane{});
        control(At::HousePane, HouseChestPane{});
        control(At::SellPane, SellPane{});
    }

    // Moves the cursor and runs a frame, so the control under it is known before the button event
    // arrives. Without the step the press could be judged by the old position.
    void point(At at) {
        world().get_mut<platform::Window>(window_).mut().cursor = where_.at(at);
        step();
    }
    // Queues the event without running a frame. The caller then either calls sent(), which steps,
    // or queues a second event for the same frame, as the quick click does.
    void mouse(M b, platform::ButtonState s) { world().write_message(platform::MouseButtonInput{b, s}); }
    // Steps after the key event, so Shift already counts as held or released when the next button
    // event is handled.
    void shift(bool down) {
        world().write_message(platform::KeyboardInput{
            platform::Key::ShiftLeft, platform::LogicalKey::named_key(platform::NamedKey::Shift),
            down ? platform::ButtonState::Pressed : platform::ButtonState::Released, std::nullopt, false});
        step();
    }
    // The requests sent since the last call; waits briefly, so an empty list means none was sent.
    std::vector<ClientMessage> sent() {
        // This step handles the button event queued before the call, so a test must check the
        // carried item after sent() and not before it.
        step();
        std::vector<ClientMessage> out;
        // Movement messages are dropped because they don't come from an item click and would upset
        // the exact comparison.
        for (auto& m : peer_.receive(milliseconds(120)))
            if (!std::holds_alternative<ClientMessage::Move>(m.msg)) out.push_back(std::move(m));
        return out;
    }
    // Turns a row's optional request into the full list to compare with. A request sent twice, or
    // an extra one beside the right one, fails the row just as a missing one does.
    std::vector<ClientMessage> expect(std::optional<ClientMessage> m) {
        if (!m) return {};
        return {*m};
    }

    Entity window_;
    std::map<At, glm::vec2> where_;
};

using Ctx = std::function<void(HudFlags&, CorpseLootState&)>;
// A context runs after the state is reset and closes at most one thing, so a row that expects no
// request has a single cause for it.
const Ctx kAsIs = [](HudFlags&, CorpseLootState&) {};
const Ctx kNoVendor = [](HudFlags& f, CorpseLootState&) { f.vendor.reset(); };
// Clears the open flag but leaves the chest's contents and tile loaded. A request built from the
// leftover contents would show up as a failure.
const Ctx kHouseClosed = [](HudFlags& f, CorpseLootState&) { f.house_chest.reset(); };
const Ctx kNoCorpse = [](HudFlags&, CorpseLootState& l) { l.corpse_id.reset(); };

// ---- left press with nothing carried ----

TEST_F(ItemClicks, LeftPressWithEmptyHand) {
    struct Row {
        const char* what;
        At at;
        Ctx ctx;
        std::optional<ClientMessage> request;
        HeldItem after;
    };
    // Picking up is local: rows that put a stack in the hand expect no request, and the hand
    // records the source slot. A press on Log_01 × 5 in bag slot 2 gives that stack with the
    // source Inventory, 2. Loot, trade and coin controls are the reverse: one request and an empty
    // hand.
    const Row rows[] = {
        {"bag stack: picked up whole", At::Inv2, kAsIs, {}, held(stack("Log_01", 5), HeldFrom::Inventory, 2)},
        {"empty bag slot", At::Inv0, kAsIs, {}, {}},
        {"worn item: one of it",
         At::EquipChest,
         kAsIs,
         {},
         held(stack("Cloth_Chest_04", 1), HeldFrom::Equipment, 4)},
        {"empty equipment tile", At::EquipMain, kAsIs, {}, {}},
        {"trade chest stack", At::Chest3, kAsIs, {}, held(stack("Stone_01", 4), HeldFrom::TradeChest, 3)},
        {"empty trade chest slot", At::Chest0, kAsIs, {}, {}},
        {"house chest stack", At::House5, kAsIs, {}, held(stack("Bread", 2), HeldFrom::HouseChest, 5)},
        {"empty house chest slot", At::House8, kAsIs, {}, {}},
        {"corpse item", At::Corpse1, kAsIs, ClientMessage::LootCorpseItem{9, 1}, {}},
        {"corpse item without a corpse", At::Corpse1, kNoCorpse, {}, {}},
        {"stock tile buys one", At::VendorBread, kAsIs, ClientMessage::BuyItem{"smith", "Bread", 1}, {}},
        {"stock tile without a vendor", At::VendorBread, kNoVendor, {}, {}},
        {"buy-back tile", At::Buyback2, kAsIs, ClientMessage::VendorBuyback{"smith", 2}, {}},
        {"buy-back tile without a vendor", At::Buyback2, kNoVendor, {}, {}},
        {"trade chest: put 1g", At::ChestPut1g, kAsIs, ClientMessage::ChestDepositCoins{10000}, {}},
        {"trade chest: take all", At::ChestTakeAll, kAsIs, ClientMessage::ChestWithdrawCoins{kMax}, {}},
        {"house chest: put 10c",
         At::HousePut10c,
         kAsIs,
         ClientMessage::HouseChestDepositCoins{160, 500, 10},
         {}},
        {"house chest: take 1c",
         At::HouseTake1c,
         kAsIs,
         ClientMessage::HouseChestWithdrawCoins{160, 500, 1},
         {}},
        {"house coins with the chest closed", At::HousePut10c, kHouseClosed, {}, {}},
        {"a pane is no press target", At::ChestPane, kAsIs, {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        reset_state();
        // The context has to come after the reset, which would otherwise open the vendor, chest or
        // corpse again.
        r.ctx(res<HudFlags>(), res<CorpseLootState>());
        // Pointing runs a frame and the call after it empties the list, so what is read after the
        // press belongs to the press.
        point(r.at);
        (void)sent();
        mouse(M::Left, platform::ButtonState::Pressed);
        EXPECT_EQ(sent(), expect(r.request));
        EXPECT_EQ(world().resource<HeldItem>(), r.after);
        // Released over no item control: a pick-up goes back with nothing sent.
        point(At::Nothing);
        mouse(M::Left, platform::ButtonState::Released);
        EXPECT_EQ(sent(), std::vector<ClientMessage>{});
        EXPECT_FALSE(world().resource<HeldItem>().carried());
    }
}

// ---- left press while carrying ----

TEST_F(ItemClicks, LeftPressWhileCarrying) {
    // These stacks repeat what the reset puts in the named slots. Both must be changed together,
    // or the hand would hold something its source doesn't.
    const HeldItem from_bag = held(stack("Log_01", 5), HeldFrom::Inventory, 2);
    const HeldItem from_body = held(stack("Cloth_Chest_04", 1), HeldFrom::Equipment, 4);
    const HeldItem from_chest = held(stack("Stone_01", 4), HeldFrom::TradeChest, 3);
    const HeldItem from_house = held(stack("Bread", 2), HeldFrom::HouseChest, 5);
    // The source is known but the stack isn't. The move then carries amount 0, and Shift leaves it
    // at 0 instead of raising it to 1.
    const HeldItem unknown = held(std::nullopt, HeldFrom::Inventory, 2);
    // One item split off the stack of 5. It keeps slot 2 as its source, so placing it gives a move
    // from slot 2 with amount 1.
    const HeldItem split = held(stack("Log_01", 1), HeldFrom::Inventory, 2);
    struct Row {
        const char* what;
        HeldItem carried;
        At at;
        bool shift;
        Ctx ctx;
        std::optional<ClientMessage> request;
        bool keeps;  // the carried item stays on the pointer
    };
    // A move within the bag names both slots and the real count: 2 to 7 with 5, or 1 with Shift.
    // Chest requests name just the source slot and carry 0, or 1 with Shift; the target slot isn't
    // sent, so Chest6 still gives {2, 0}. Pairs without a request of their own empty the hand
    // silently, while loot, trade and coin controls leave it as it was.
    const Row rows[] = {
        {"bag → bag", from_bag, At::Inv7, false, kAsIs, ClientMessage::InventoryMove{2, 7, 5}, false},
        {"bag → bag, Shift: one", from_bag, At::Inv7, true, kAsIs, ClientMessage::InventoryMove{2, 7, 1},
         false},
        {"split single → bag", split, At::Inv0, false, kAsIs, ClientMessage::InventoryMove{2, 0, 1}, false},
        {"unknown item → bag: amount 0", unknown, At::Inv7, false, kAsIs,
         ClientMessage::InventoryMove{2, 7, 0}, false},
        {"unknown item → bag, Shift: still 0", unknown, At::Inv7, true, kAsIs,
         ClientMessage::InventoryMove{2, 7, 0}, false},
        {"bag → equipment tile", from_bag, At::EquipMain, false, kAsIs,
         ClientMessage::EquipItem{2, "MainHand"}, false},
        {"bag → trade chest slot", from_bag, At::Chest6, false, kAsIs, ClientMessage::ChestDeposit{2, 0},
         false},
        {"bag → trade chest slot, Shift", from_bag, At::Chest6, true, kAsIs,
         ClientMessage::ChestDeposit{2, 1}, false},
        {"bag → house chest slot", from_bag, At::House8, false, kAsIs,
         ClientMessage::HouseChestDeposit{160, 500, 2, 0}, false},
        {"bag → house chest slot, Shift", from_bag, At::House8, true, kAsIs,
         ClientMessage::HouseChestDeposit{160, 500, 2, 1}, false},
        {"bag → house chest slot, chest closed", from_bag, At::House8, false, kHouseClosed, {}, false},
        {"worn → bag", from_body, At::Inv0, false, kAsIs, ClientMessage::UnequipItem{"Chest"}, false},
        {"worn → equipment tile", from_body, At::EquipMain, false, kAsIs,
         ClientMessage::MoveEquipment{"Chest", "MainHand"}, false},
        {"worn → trade chest", from_body, At::Chest6, false, kAsIs, {}, false},
        {"worn → house chest", from_body, At::House8, false, kAsIs, {}, false},
        {"trade chest → bag", from_chest, At::Inv0, false, kAsIs, ClientMessage::ChestWithdraw{3, 0}, false},
        {"trade chest → bag, Shift", from_chest, At::Inv0, true, kAsIs, ClientMessage::ChestWithdraw{3, 1},
         false},
        {"trade chest → equipment", from_chest, At::EquipMain, false, kAsIs, {}, false},
        {"trade chest → trade chest", from_chest, At::Chest6, false, kAsIs, {}, false},
        {"trade chest → house chest", from_chest, At::House8, false, kAsIs, {}, false},
        {"house chest → bag", from_house, At::Inv0, false, kAsIs,
         ClientMessage::HouseChestWithdraw{160, 500, 5, 0}, false},
        {"house chest → bag, Shift", from_house, At::Inv0, true, kAsIs,
         ClientMessage::HouseChestWithdraw{160, 500, 5, 1}, false},
        {"house chest → bag, chest closed", from_house, At::Inv0, false, kHouseClosed, {}, false},
        {"house chest → equipment", from_house, At::EquipMain, false, kAsIs, {}, false},
        {"house chest → trade chest", from_house, At::Chest6, false, kAsIs, {}, false},
        {"house chest → house chest", from_house, At::House8, false, kAsIs, {}, false},
        {"corpse item while carrying: looted, hand kept", from_bag, At::Corpse1, false, kAsIs,
         ClientMessage::LootCorpseItem{9, 1}, true},
        {"stock tile while carrying buys nothing", from_bag, At::VendorBread, false, kAsIs, {}, true},
        {"buy-back while carrying", from_bag, At::Buyback2, false, kAsIs, {}, true},
        {"coin button while carrying", from_bag, At::ChestPut1g, false, kAsIs, {}, true},
        {"house coin button while carrying", from_bag, At::HouseTake1c, false, kAsIs, {}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        reset_state();
        r.ctx(res<HudFlags>(), res<CorpseLootState>());
        // The carried item as a Shift right press leaves it: on the pointer with the button up.
        res<HeldItem>() = r.carried;
        // Shift and the pointer move each run a frame with the item already in hand. That must not
        // drop it, since no button event has come yet.
        if (r.shift) shift(true);
        point(r.at);
        (void)sent();
        mouse(M::Left, platform::ButtonState::Pressed);
        EXPECT_EQ(sent(), expect(r.request));
        // Checks the hand right after the press, before the release can empty it. For the rows
        // that keep the item this is the one point where that shows.
        EXPECT_EQ(world().resource<HeldItem>(), r.keeps ? r.carried : HeldItem{});
        // Shift goes up within the row, because the reset leaves the keyboard alone and the next
        // row would start with it held.
        if (r.shift) shift(false);
        point(At::Nothing);
        // In the rows that keep the item, this release drops it over the backdrop: nothing is sent
        // and the hand ends up empty as well.
        mouse(M::Left, platform::ButtonState::Released);
        EXPECT_EQ(sent(), std::vector<ClientMessage>{}) << "the release after a press finds the hand empty";
        EXPECT_FALSE(world().resource<HeldItem>().carried());
    }
}

// ---- left release while carrying (drag and drop) ----

TEST_F(ItemClicks, DropOnTarget) {
    const HeldItem from_bag = held(stack("Log_01", 5), HeldFrom::Inventory, 2);
    const HeldItem from_body = held(stack("Cloth_Chest_04", 1), HeldFrom::Equipment, 4);
    const HeldItem from_chest = held(stack("Stone_01", 4), HeldFrom::TradeChest, 3);
    const HeldItem from_house = held(stack("Bread", 2), HeldFrom::HouseChest, 5);
    // No field for the hand afterwards: whether or not the target takes the item, a release must
    // leave the hand empty.
    struct Row {
        const char* what;
        HeldItem carried;
        At at;
        Ctx ctx;
        std::optional<ClientMessage> request;
    };
    // The targets differ from those of a press. Panes count here, and a buy-back tile sells like
    // the sell pane. A stock tile or corpse slot is no target, so the item goes back without a
    // request, whereas a press on the corpse slot would loot. Selling works from the bag alone;
    // the same drop from the body or a chest sends nothing.
    const Row rows[] = {
        {"bag → bag slot", from_bag, At::Inv7, kAsIs, ClientMessage::InventoryMove{2, 7, 5}},
        {"bag → equipment", from_bag, At::EquipMain, kAsIs, ClientMessage::EquipItem{2, "MainHand"}},
        {"bag → trade chest pane", from_bag, At::ChestPane, kAsIs, ClientMessage::ChestDeposit{2, 0}},
        {"bag → trade chest slot", from_bag, At::Chest6, kAsIs, ClientMessage::ChestDeposit{2, 0}},
        {"bag → house chest pane", from_bag, At::HousePane, kAsIs,
         ClientMessage::HouseChestDeposit{160, 500, 2, 0}},
        {"bag → house chest slot", from_bag, At::House8, kAsIs,
         ClientMessage::HouseChestDeposit{160, 500, 2, 0}},
        {"bag → house chest, chest closed", from_bag, At::HousePane, kHouseClosed, {}},
        {"bag → sell pane", from_bag, At::SellPane, kAsIs, ClientMessage::SellItem{"smith", 2}},
        {"bag → buy-back tile", from_bag, At::Buyback2, kAsIs, ClientMessage::SellItem{"smith", 2}},
        {"bag → sell pane, no vendor", from_bag, At::SellPane, kNoVendor, {}},
        {"bag → stock tile is no target", from_bag, At::VendorBread, kAsIs, {}},
        {"bag → corpse slot is no target", from_bag, At::Corpse1, kAsIs, {}},
        {"bag → nothing", from_bag, At::Nothing, kAsIs, {}},
        {"worn → bag", from_body, At::Inv13, kAsIs, ClientMessage::UnequipItem{"Chest"}},
        {"worn → equipment", from_body, At::EquipMain, kAsIs,
         ClientMessage::MoveEquipment{"Chest", "MainHand"}},
        {"worn → trade chest", from_body, At::ChestPane, kAsIs, {}},
        {"worn → house chest", from_body, At::HousePane, kAsIs, {}},
        {"worn → sell pane", from_body, At::SellPane, kAsIs, {}},
        {"trade chest → bag", from_chest, At::Inv0, kAsIs, ClientMessage::ChestWithdraw{3, 0}},
        {"trade chest → equipment", from_chest, At::EquipMain, kAsIs, {}},
        {"trade chest → trade chest", from_chest, At::Chest6, kAsIs, {}},
        {"trade chest → sell pane", from_chest, At::SellPane, kAsIs, {}},
        {"house chest → bag", from_house, At::Inv0, kAsIs, ClientMessage::HouseChestWithdraw{160, 500, 5, 0}},
        {"house chest → bag, chest closed", from_house, At::Inv0, kHouseClosed, {}},
        {"house chest → house chest", from_house, At::HousePane, kAsIs, {}},
        {"house chest → sell pane", from_house, At::SellPane, kAsIs, {}},
    };
    // Runs the table twice with the same expected requests. The drop from bag slot 2 on slot 7
    // must move 5 even with Shift held, where a press would move 1.
    for (bool with_shift : {false, true}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (with_shift ? ", Shift held (not consulted)" : ""));
            reset_state();
            r.ctx(res<HudFlags>(), res<CorpseLootState>());
            // The button goes down over the backdrop first, so that the later release is a real
            // one. The item is put in the hand after that frame; set earlier, it would meet the
            // press.
            point(At::Nothing);
            mouse(M::Left, platform::ButtonState::Pressed);
            step();
            res<HeldItem>() = r.carried;  // as if the press had picked it up
            if (with_shift) shift(true);
            // The item is carried across to the target with the button still down, as in a drag,
            // and the frame run here must send nothing that the check below would count.
            point(r.at);
            (void)sent();
            mouse(M::Left, platform::ButtonState::Released);
            EXPECT_EQ(sent(), expect(r.request));
            EXPECT_FALSE(world().resource<HeldItem>().carried());
            if (with_shift) shift(false);
        }
    }
}

// The press picks up, the release drops: a real drag from one bag slot to another.
TEST_F(ItemClicks, DragBetweenBagSlots) {
    // Here the app fills the hand itself, so the test covers the link between press and release
    // that the drop table skips.
    reset_state();
    point(At::Inv2);
    mouse(M::Left, platform::ButtonState::Pressed);
    EXPECT_EQ(sent(), std::vector<ClientMessage>{});
    point(At::Inv0);
    mouse(M::Left, platform::ButtonState::Released);
    // The press took all 5 from slot 2, so the drop on the empty slot 0 asks for a move from 2 to
    // 0 with amount 5.
    EXPECT_EQ(sent(), expect(ClientMessage::InventoryMove{2, 0, 5}));
    EXPECT_FALSE(world().resource<HeldItem>().carried());
}

// A press and release within one frame leave nothing on the pointer: the stack moves onto itself.
TEST_F(ItemClicks, QuickClickLeavesNothingOnThePointer) {
    reset_state();
    point(At::Inv2);
    (void)sent();
    // Both events are queued before the frame that sent() runs. The press must be handled before
    // the release within that frame; the other way round the stack would stay in the hand and no
    // request would go out.
    mouse(M::Left, platform::ButtonState::Pressed);
    mouse(M::Left, platform::ButtonState::Released);
    EXPECT_EQ(sent(), expect(ClientMessage::InventoryMove{2, 2, 5}));
    EXPECT_FALSE(world().resource<HeldItem>().carried());
    // Further frames without input must not repeat the request or bring the stack back.
    step(2);
    EXPECT_EQ(sent(), std::vector<ClientMessage>{});
}

// ---- right press ----

TEST_F(ItemClicks, RightPress) {
    struct Row {
        const char* what;
        At at;
        bool shift;
        Ctx ctx;
        std::optional<ClientMessage> request;
        HeldItem after;
        // Defaults to false, so the one row that starts placing has to name it and the others
        // check that placing stays off.
        bool places_deed = false;
    };
    // In the bag the item decides: Shift splits a stack of 5 but uses a single Bread, and a plain
    // press uses, equips or places by the kind of item. The source isn't checked elsewhere: an
    // empty equipment tile or chest slot still sends its request. Shift has no effect on the trade
    // chest, where the amount stays 0. An equip names bag slot 13 but no target slot.
    const Row rows[] = {
        {"Shift on a stack of 5: one on the pointer",
         At::Inv2,
         true,
         kAsIs,
         {},
         held(stack("Log_01", 1), HeldFrom::Inventory, 2)},
        {"Shift on a single Bread: eaten, not split", At::Inv7, true, kAsIs, ClientMessage::UseItem{7}, {}},
        {"Bread", At::Inv7, false, kAsIs, ClientMessage::UseItem{7}, {}},
        {"Cheese stack without Shift", At::Inv14, false, kAsIs, ClientMessage::UseItem{14}, {}},
        {"GoldCoin", At::Inv11, false, kAsIs, ClientMessage::UseItem{11}, {}},
        {"House_Deed starts placing", At::Inv10, false, kAsIs, {}, {}, true},
        {"material does nothing", At::Inv12, false, kAsIs, {}, {}},
        {"equipment: equipped, no slot named", At::Inv13, false, kAsIs, ClientMessage::EquipItem{13, ""}, {}},
        {"empty bag slot", At::Inv0, false, kAsIs, {}, {}},
        {"worn tile", At::EquipChest, false, kAsIs, ClientMessage::UnequipItem{"Chest"}, {}},
        {"empty equipment tile still unequips",
         At::EquipMain,
         false,
         kAsIs,
         ClientMessage::UnequipItem{"MainHand"},
         {}},
        {"trade chest slot", At::Chest3, false, kAsIs, ClientMessage::ChestWithdraw{3, 0}, {}},
        {"empty trade chest slot, Shift", At::Chest0, true, kAsIs, ClientMessage::ChestWithdraw{0, 0}, {}},
        {"corpse slot", At::Corpse1, false, kAsIs, ClientMessage::LootCorpseItem{9, 1}, {}},
        {"corpse slot without a corpse", At::Corpse1, false, kNoCorpse, {}, {}},
        {"house chest slot", At::House8, false, kAsIs, ClientMessage::HouseChestWithdraw{160, 500, 8, 0}, {}},
        {"house chest slot, chest closed", At::House5, false, kHouseClosed, {}, {}},
        {"stock tile has no right-click action", At::VendorBread, false, kAsIs, {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        reset_state();
        r.ctx(res<HudFlags>(), res<CorpseLootState>());
        // Shift is down before the press is queued, because the press reads it to choose between
        // splitting and using.
        if (r.shift) shift(true);
        point(r.at);
        (void)sent();
        mouse(M::Right, platform::ButtonState::Pressed);
        EXPECT_EQ(sent(), expect(r.request));
        // The split single keeps bag slot 2 as its source, and it comes with no request: the split
        // stays on the client until the item is placed.
        EXPECT_EQ(world().resource<HeldItem>(), r.after);
        EXPECT_EQ(world().resource<PlacingDeed>().active, r.places_deed);
        // The kind is checked just for the deed row, as it has no meaning while placing is off.
        // The bag's House_Deed must select the kind House.
        if (r.places_deed) EXPECT_EQ(world().resource<PlacingDeed>().kind, proto::HouseKind::House);
        mouse(M::Right, platform::ButtonState::Released);
        step();
        if (r.shift) shift(false);
        // Ends placing mode, so the frames between rows don't run with a deed still in hand.
        res<PlacingDeed>().active = false;
    }
}

// A right press never clears the carried item, and the split item is placed by the next left press.
TEST_F(ItemClicks, SplitThenPlace) {
    reset_state();
    // Starts with a stack from the trade chest in hand to show that a right press on a worn item
    // acts on that item and ignores the carried one.
    res<HeldItem>() = held(stack("Stone_01", 4), HeldFrom::TradeChest, 3);
    point(At::EquipChest);
    mouse(M::Right, platform::ButtonState::Pressed);
    EXPECT_EQ(sent(), expect(ClientMessage::UnequipItem{"Chest"}));
    EXPECT_EQ(world().resource<HeldItem>(), held(stack("Stone_01", 4), HeldFrom::TradeChest, 3));
    mouse(M::Right, platform::ButtonState::Released);

    // The split replaces the carried Stone_01: the hand now refers to bag slot 2 and no longer to
    // chest slot 3. No request goes out for the stack that was dropped from the hand.
    shift(true);
    point(At::Inv2);
    mouse(M::Right, platform::ButtonState::Pressed);
    EXPECT_EQ(sent(), std::vector<ClientMessage>{});
    mouse(M::Right, platform::ButtonState::Released);
    // Shift is released before the left press, because that press reads it too: with Shift held
    // the deposit would carry amount 1.
    shift(false);
    point(At::Chest6);
    mouse(M::Left, platform::ButtonState::Pressed);
    // The request names bag slot 2, which proves the replacement. A hand still holding the chest's
    // stack would send nothing, since a move from trade chest to trade chest has no request.
    EXPECT_EQ(sent(), expect(ClientMessage::ChestDeposit{2, 0}));
    // The press already placed the item, so the release finds an empty hand and must not send the
    // deposit again.
    mouse(M::Left, platform::ButtonState::Released);
    EXPECT_EQ(sent(), std::vector<ClientMessage>{});
}

}  // namespace
}  // namespace client::test
