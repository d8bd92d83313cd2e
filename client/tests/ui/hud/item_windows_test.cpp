// The item windows' content builders: what each builds from the data it is given, read back from the
// node tree as a player would read the window (texts, icons, which places carry which index).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace ui = engine::ui;
using ecs::Entity;
using shared::proto::ItemStack;
using Slots = std::vector<std::optional<ItemStack>>;

// The third and fourth fields are the same for each stack, even for an axe, so cases differ just
// in name and amount.
ItemStack stack(std::string name, int32_t amount) {
    return ItemStack{std::move(name), amount, 50, "Material"};
}
// The slot count is whatever the case passes and need not match the number of tiles a window
// draws; several cases rely on that mismatch.
shared::proto::Inventory inventory(Slots slots) {
    shared::proto::Inventory inv;
    inv.slots = std::move(slots);
    inv.row_length = 5;
    return inv;
}

// One window's content node, built into a bare world and read back in tree order.
class Content : public ::testing::Test {
protected:
    // Can be called repeatedly in one test. Each call spawns a new content node and leaves the
    // earlier trees in the world, so the readers below start from content_ and do not query the
    // whole world.
    template <class Build>
    void build(Build&& fn) {
        content_ = world_.spawn(ui::Node{});
        fn(widgets::Parent{world_.commands(), content_});
        // The builder records its spawns through the world's commands; they have to be applied
        // here, before a reader looks for the children.
        world_.flush();
    }
    // Every node below `root` (default: the content), parents before children, in child order.
    std::vector<Entity> nodes(std::optional<Entity> root = std::nullopt) const {
        std::vector<Entity> out;
        // A lambda cannot name itself, so it is handed in as `self` to recurse. The start node is
        // not added to the result, just what lies below it.
        auto walk = [&](auto& self, Entity e) -> void {
            // A leaf has no Children component, so the null result ends the descent.
            if (const auto* ch = world_.get<ecs::Children>(e))
                for (Entity c : *ch) {
                    out.push_back(c);
                    self(self, c);
                }
        };
        walk(walk, root.value_or(content_));
        return out;
    }
    // Given a tile, this returns the texts inside that tile alone, in the order they are read; a
    // text on the root node itself is not included.
    std::vector<std::string> texts(std::optional<Entity> root = std::nullopt) const {
        std::vector<std::string> out;
        for (Entity e : nodes(root))
            if (const auto* t = world_.get<ui::Text>(e)) out.push_back(t->text);
        return out;
    }
    std::vector<std::string> images(std::optional<Entity> root = std::nullopt) const {
        std::vector<std::string> out;
        for (Entity e : nodes(root))
            if (const auto* i = world_.get<ui::ImageNode>(e)) out.push_back(i->path);
        return out;
    }
    // Searches from content_, so a component left over from an earlier build() in the same test is
    // not found.
    template <class C>
    std::vector<Entity> with() const {
        std::vector<Entity> out;
        for (Entity e : nodes())
            if (world_.has<C>(e)) out.push_back(e);
        return out;
    }
    // The cast gives one element type whatever integer the component's index is, so the same
    // expected vector works for each kind of place.
    template <class C>
    std::vector<uint64_t> indices() const {
        std::vector<uint64_t> out;
        for (Entity e : with<C>())
            out.push_back(uint64_t(world_.get<C>(e)->index));
        return out;
    }
    // Gives "" for a node without a TooltipItem, which is how a place with an unknown item reads.
    // With an extra line the two are joined, as in "Bread | Cost : 1c".
    std::string tooltip(Entity e) const {
        const auto* t = world_.get<TooltipItem>(e);
        return t ? t->item + (t->extra.empty() ? "" : " | " + t->extra) : "";
    }
    // A place as the player reads it: "tooltip item | extra [texts]", or "-" for an empty place.
    std::string place(Entity e) const {
        // The separating space is added just when something precedes the text: item Log_01 with
        // the text "20" reads "Log_01 [20]", while a bare letter tile reads "[H]".
        std::string out = tooltip(e);
        for (const auto& t : texts(e))
            out += (out.empty() ? "[" : " [") + t + "]";
        return out.empty() ? "-" : out;
    }
    template <class C>
    std::vector<std::string> places() const {
        std::vector<std::string> out;
        for (Entity e : with<C>())
            out.push_back(place(e));
        return out;
    }
    // Children of the content node that hold places of kind C: the grid's rows.
    template <class C>
    std::vector<size_t> row_sizes(Entity parent) const {
        // Counts components on the grandchildren of `parent` and no deeper, so a place wrapped in
        // one more node would drop out of the count.
        std::vector<size_t> out;
        const auto* rows = world_.get<ecs::Children>(parent);
        if (!rows) return out;
        for (Entity row : *rows) {
            size_t n = 0;
            if (const auto* ch = world_.get<ecs::Children>(row))
                for (Entity c : *ch)
                    n += world_.has<C>(c);
            // Rows without a C are left out instead of counted as 0. The bag with its purse row
            // below therefore gives {5, 5, 5}, not {5, 5, 5, 0}.
            if (n) out.push_back(n);
        }
        return out;
    }

    // The test framework makes a new fixture for each test, so the world is shared between the
    // cases of one table but not between tests.
    ecs::World world_;
    // The root of the latest build(); it names no built tree until the first call.
    Entity content_;
};

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Uses the "-" that place() returns for a place with neither tooltip nor text.
std::vector<std::string> empties(size_t n) {
    return std::vector<std::string>(n, "-");
}

// ---- inventory ----

TEST_F(Content, InventoryGridAndPurse) {
    struct Case {
        const char* what;
        // No value means the player has no inventory at all, which is a different input from an
        // inventory with an empty slot list.
        std::optional<Slots> slots;
        // In copper, at 100 copper to the silver and 100 silver to the gold: 12345 gives 1, 23 and
        // 45. A negative total such as -5 shows as three zeros.
        int64_t coins;
        std::vector<std::string> places;  // the 15 tiles in index order
        std::vector<std::string> purse;
    };
    // Index 4 stays "-" although its slot holds three of an unknown item, and Bread at index 0 has
    // no number because its amount is 1.
    std::vector<std::string> ten = empties(15);
    ten[0] = "Bread";
    ten[3] = "Log_01 [20]";
    ten[9] = "Stone_01 [2]";
    // Index 14 is the last tile. The bread in slot 15 is the first item past the grid, so the pair
    // pins the cut exactly.
    std::vector<std::string> first15 = empties(15);
    first15[14] = "Axe_01";
    const Case cases[] = {
        {"before the first report", std::nullopt, 0, empties(15), {"0", "0", "0"}},
        {"ten slots: amounts from 2, unknown names empty, five empty tiles after",
         Slots{stack("Bread", 1), std::nullopt, std::nullopt, stack("Log_01", 20), stack("NoSuchThing", 3),
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, stack("Stone_01", 2)},
         12345,
         ten,
         {"1", "23", "45"}},
        {"twenty slots: only the first fifteen",
         [] {
             Slots s(20);
             s[14] = stack("Axe_01", 1);
             s[15] = stack("Bread", 4);
             return s;
         }(),
         -5,
         first15,
         {"0", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerData player;
        if (c.slots) player.inventory = inventory(*c.slots);
        player.coins = c.coins;
        build([&](widgets::Parent p) { slots::build_inventory_content(p, player); });
        // Tiles carry their index even where the inventory has no such slot, so 0 to 14 is
        // expected in each case, including the one without an inventory.
        std::vector<uint64_t> want_idx(15);
        for (uint64_t i = 0; i < 15; ++i)
            want_idx[i] = i;
        EXPECT_EQ(indices<InvSlot>(), want_idx);
        EXPECT_EQ(places<InvSlot>(), c.places);
        EXPECT_EQ(row_sizes<InvSlot>(content_), (std::vector<size_t>{5, 5, 5}));
        // The purse is the last row: three coin icons, each with its number, zeros included.
        const Entity purse = world_.get<ecs::Children>(content_)->list.back();
        EXPECT_EQ(texts(purse), c.purse);
        EXPECT_EQ(images(purse),
                  (std::vector<std::string>{"textures/items/GoldCoin.png", "textures/items/SilverCoin.png",
                                            "textures/items/CopperCoin.png"}));
    }
}

// The item is called Axe_01 but its icon file is axe_01.png, so a path put together from the item
// name would fail here.
TEST_F(Content, BagIconsUseTheCatalogueImageKey) {
    PlayerData player;
    player.inventory = inventory({stack("Axe_01", 1)});
    build([&](widgets::Parent p) { slots::build_inventory_content(p, player); });
    EXPECT_EQ(images(with<InvSlot>()[0]), std::vector<std::string>{"textures/items/axe_01.png"});
}

// ---- character ----

TEST_F(Content, CharacterTilesAroundTheDoll) {
    struct Case {
        const char* what;
        // Keyed by slot name. A slot missing from the map and a slot holding an unknown item name
        // give the same tile: the letter of its label.
        shared::equipment::EquipmentMap equipment;
        // Tiles in the order built: left column, right column, then main hand and off hand.
        std::vector<std::string> tiles;
        float off_hand_alpha;  // of the off hand's icon; 0 when it shows none
    };
    const Case cases[] = {
        {"nothing worn: each tile shows its label's first letter",
         {},
         {"[H]", "[N]", "[B]", "[C]", "[W]", "[H]", "[L]", "[F]", "[F]", "[F]", "[M]", "[O]"},
         0},
        {"two-handed staff: the empty off hand shows it dimmed; an unknown helm shows the letter",
         {{"MainHand", "Staff_04"}, {"Head", "NoSuchHelm"}},
         {"[H]", "[N]", "[B]", "[C]", "[W]", "[H]", "[L]", "[F]", "[F]", "[F]", "Staff_04", "Staff_04"},
         0.35f},
        {"a shield in the off hand replaces the dimmed staff",
         {{"MainHand", "Staff_04"}, {"OffHand", "Shield_04"}, {"Finger2", "NoSuchRing"}},
         {"[H]", "[N]", "[B]", "[C]", "[W]", "[H]", "[L]", "[F]", "[F]", "[F]", "Staff_04", "Shield_04"},
         1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerData player;
        player.equipment = c.equipment;
        build([&](widgets::Parent p) { slots::build_player_content(p, player, std::nullopt); });
        // Slot indices in build order, which is not ascending: the two hands, 0 and 1, come last.
        // The order of `tiles` and the back() below both depend on this.
        EXPECT_EQ(indices<EquipSlotButton>(), (std::vector<uint64_t>{2, 3, 11, 4, 7, 8, 5, 6, 9, 10, 0, 1}));
        const std::vector<std::string> got = places<EquipSlotButton>();
        EXPECT_EQ(got, c.tiles);
        const Entity off = with<EquipSlotButton>().back();
        // Stays 0 when the tile has no icon, which is what the first case expects; a found icon
        // overwrites it with its own alpha, 0.35 when dimmed and 1 when worn.
        float alpha = 0;
        for (Entity e : nodes(off))
            if (const auto* img = world_.get<ui::ImageNode>(e)) alpha = img->color.a;
        EXPECT_FLOAT_EQ(alpha, c.off_hand_alpha);
        EXPECT_EQ(with<PaperdollImage>().size(), 1u);
    }
}

TEST_F(Content, CharacterStatsLine) {
    struct Case {
        const char* what;
        // Without a value the line falls back to the maximum, so a maximum of 120 reads "HP: 120 /
        // 120".
        std::optional<int32_t> health;
        // Pairs of dice count and sides: {2, 6} adds " + 2d6" after the base damage, and an empty
        // list adds nothing.
        std::vector<std::pair<int32_t, int32_t>> dice;
        std::string want;
    };
    const Case cases[] = {
        {"own health known", 37, {{2, 6}}, "HP: 37 / 120   Attack: 9 + 2d6   DPS: 12.3   Armor: 15"},
        {"own character missing, no dice",
         std::nullopt,
         {},
         "HP: 120 / 120   Attack: 9   DPS: 12.3   Armor: 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerData player;
        player.stats.max_health = 120;
        player.stats.base_damage = 9;
        player.stats.dice = c.dice;
        // Chosen so that rounding shows: one decimal gives 12.3, while cutting the digits off
        // would give 12.2.
        player.stats.dps = 12.26f;
        player.stats.armor = 15;
        build([&](widgets::Parent p) { slots::build_player_content(p, player, c.health); });
        // The stats line has to stay the last text of the window for back() to find it.
        EXPECT_EQ(texts().back(), c.want);
    }
}

// ---- vendor ----

shared::proto::StockEntry good(std::string name, int32_t copper, bool buyable = true,
                               std::vector<std::pair<std::string, int32_t>> items = {}) {
    return {std::move(name), copper, buyable, std::move(items)};
}

// An item price takes precedence over coins: the deed with 999 copper and two items shows just the
// items. The short form is the amount plus the first letter of the shown name, with "?" for an
// empty name; the long form uses the catalogue's name, so Log_01 reads "Log".
TEST_F(Content, VendorPrices) {
    struct Case {
        shared::proto::StockEntry entry;
        // The ellipsis counts towards the limit of 32: 40 letters become 31 plus the ellipsis,
        // while exactly 32 stay whole. Coin prices leave out zero parts, except that a price of
        // zero or less reads "0c".
        std::string short_price, long_price;
    };
    const Case cases[] = {
        {good("Sword_04", 12345), "1g 23s 45c", "1g 23s 45c"},
        {good("House_Deed", 999, true, {{"Log_01", 20}, {"Stone_01", 8}}), "20L+8S", "20x Log + 8x Stone"},
        {good("House_Deed", 0, true, {{"", 1}, {"Mystery", 2}}), "1?+2M", "1x  + 2x Mystery"},
        // Names the catalogue does not know are the server's: cut at 32 code points, never inside one.
        {good("House_Deed", 0, true, {{std::string(40, 'x'), 3}}), "3x",
         "3x " + std::string(31, 'x') + "\u2026"},
        {good("House_Deed", 0, true, {{std::string(32, 'y'), 1}, {"Log_01", 2}}), "1y+2L",
         "1x " + std::string(32, 'y') + " + 2x Log"},
        {good("House_Deed", 0, true, {{repeat("\u00e9", 33), 5}}), "5\u00e9",
         "5x " + repeat("\u00e9", 31) + "\u2026"},
        {good("Bread", 0), "0c", "0c"},
        {good("Bread", -4), "0c", "0c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slots::short_price(c.entry), c.short_price);
        EXPECT_EQ(slots::long_price(c.entry), c.long_price);
    }
}

// Goods that are not buyable get no tile: the last case has eight entries, one of them not for
// sale, and so seven tiles in rows of five and two.
TEST_F(Content, VendorBuyTab) {
    struct Case {
        const char* what;
        std::vector<shared::proto::StockEntry> stock;
        std::vector<size_t> rows;
        // "100L+40S" is broken before the plus and "20L+8S" is not. The longer coin price "1g 23s
        // 45c" stays on one line, so the break belongs to item prices. Swords and the axe tie in
        // the sort, which keeps Sword_08, Axe_01, Sword_04 as the server sent them.
        std::vector<std::string> tiles;
    };
    const Case cases[] = {
        {"nothing buyable: the tab row only", {good("Bread", 1, false)}, {}, {}},
        {"an item price longer than a tile goes on two lines",
         {good("House_Deed", 0, true, {{"Log_01", 100}, {"Stone_01", 40}}),
          good("Tavern_Deed", 0, true, {{"Log_01", 20}, {"Stone_01", 8}})},
         {2},
         {"House_Deed | Cost : 100x Log + 40x Stone [100L\n+40S]",
          "Tavern_Deed | Cost : 20x Log + 8x Stone [20L+8S]"}},
        {"sorted by kind with ties kept in the server's order, unknown names last and empty",
         {good("Shield_04", 500), good("Nope", 1), good("Sword_08", 100), good("Log_01", 8), good("Bread", 1),
          good("Stone_01", 8, false), good("Axe_01", 20), good("Sword_04", 12345)},
         {5, 2},
         {"Bread | Cost : 1c [1c]", "Log_01 | Cost : 8c [8c]", "Sword_08 | Cost : 1s [1s]",
          "Axe_01 | Cost : 20c [20c]", "Sword_04 | Cost : 1g 23s 45c [1g 23s 45c]",
          "Shield_04 | Cost : 5s [5s]", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The shop's npc_id has to equal the vendor name passed to the builder; otherwise the
        // content is the loading text and there are no tiles to compare.
        VendorShop shop{.npc_id = "smith", .stock = c.stock};
        build([&](widgets::Parent p) { slots::build_vendor_content(p, shop, "smith", VendorUi{}); });
        EXPECT_EQ(row_sizes<VendorItemButton>(content_), c.rows);
        EXPECT_EQ(places<VendorItemButton>(), c.tiles);
        EXPECT_TRUE(with<SellPane>().empty());
        EXPECT_EQ(texts(world_.get<ecs::Children>(content_)->list.front()),
                  (std::vector<std::string>{"Buy", "Sell"}));
    }
    // The unknown item's tile is still a button that names it.
    EXPECT_EQ(world_.get<VendorItemButton>(with<VendorItemButton>().back())->item, "Nope");
}

TEST_F(Content, VendorTabsLoadingAndSellPane) {
    struct Case {
        const char* what;
        // The vendor whose stock the client holds. The window is built for "smith" in each case,
        // so "baker" stands for an answer that has not arrived yet, and both tabs then show the
        // loading text.
        std::string stock_of;
        uint8_t tab;
        std::vector<shared::proto::BuybackEntry> buyback;
        std::vector<std::string> after_tabs;  // texts after "Buy", "Sell"
        std::vector<std::string> buyback_places;
    };
    // Two more entries than the pane has places, so the last two must not appear. Each entry is a
    // name, an amount and a price in copper.
    std::vector<shared::proto::BuybackEntry> twelve(12, {"Bread", 1, 1});
    twelve[0] = {"Log_01", 5, 10};
    twelve[1] = {"Mystery", 3, 7};
    const Case cases[] = {
        {"another vendor's stock", "baker", 0, {}, {"Loading\u2026"}, {}},
        {"another vendor's stock on the Sell tab", "baker", 1, {}, {"Loading\u2026"}, {}},
        {"empty buy-back list", "smith", 1, {}, {"Drag items here to sell \u2014 25% of buy price."}, {}},
        {"twelve entries: ten places, amounts from 2 at the left, prices at the right",
         "smith",
         1,
         twelve,
         {"Drag items here to sell \u2014 25% of buy price.", "5", "10c", "1c", "1c", "1c", "1c", "1c", "1c",
          "1c", "1c"},
         {"Log_01 | Buy back : 10c [5] [10c]", "-", "Bread | Buy back : 1c [1c]",
          "Bread | Buy back : 1c [1c]", "Bread | Buy back : 1c [1c]", "Bread | Buy back : 1c [1c]",
          "Bread | Buy back : 1c [1c]", "Bread | Buy back : 1c [1c]", "Bread | Buy back : 1c [1c]",
          "Bread | Buy back : 1c [1c]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VendorShop shop{.npc_id = c.stock_of, .stock = {good("Bread", 1)}, .buyback = c.buyback};
        VendorUi vui;
        vui.tab = c.tab;
        build([&](widgets::Parent p) { slots::build_vendor_content(p, shop, "smith", vui); });
        std::vector<std::string> t = texts();
        // Stops the test before begin() + 2 below could run past the end; the two skipped texts
        // are the tab labels.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(t.begin() + 2, t.end()), c.after_tabs);
        // The selected tab is coloured as the accent, the other as a button.
        const auto tabs = with<VendorTabButton>();
        // Guards the indexing below, which takes tabs[0] as Buy and tabs[1] as Sell. The tab of a
        // case must therefore be 0 or 1.
        ASSERT_EQ(tabs.size(), 2u);
        EXPECT_EQ(world_.get<ui::BackgroundColor>(tabs[c.tab])->color, palette::kAccent);
        EXPECT_EQ(world_.get<ui::BackgroundColor>(tabs[1 - c.tab])->color, palette::kButton);
        // An unknown item such as Mystery keeps its BuybackSlot and reads "-", so later entries do
        // not move up. Filler places carry no BuybackSlot, which is why the empty list expects
        // none here although ten places are counted below.
        EXPECT_EQ(places<BuybackSlot>(), c.buyback_places);
        if (c.stock_of == "smith" && c.tab == 1) {
            ASSERT_EQ(with<SellPane>().size(), 1u);
            // Two rows of five places, filled or not.
            const Entity pane = with<SellPane>()[0];
            // Hides the fixture's places() inside this block, so that helper has to be called
            // before this point.
            size_t places = 0;
            for (Entity row : *world_.get<ecs::Children>(pane))
                places += world_.get<ecs::Children>(row)->size();
            EXPECT_EQ(places, 10u);
            EXPECT_TRUE(with<VendorItemButton>().empty());
        }
    }
}

// ---- chests ----

TEST_F(Content, TradeAndHouseChest) {
    struct Case {
        const char* what;
        bool house;
        Slots slots;
        // `coins` is the chest's pot and `purse` the player's own money. The purse appears in the
        // house chest alone: 250 gives "Purse: 2s 50c".
        int64_t coins, purse;
        std::vector<std::string> head;  // intro and pot row texts
        std::vector<std::string> places;
    };
    // The chest has four slots but the grid still shows fifteen places. The unknown item in slot 3
    // leaves its place at "-".
    std::vector<std::string> trade = empties(15);
    trade[1] = "Log_01 [20]";
    trade[2] = "Bread";
    // The house chest shows ten places, so the bread in slot 11 of twelve must not turn up
    // anywhere.
    std::vector<std::string> house = empties(10);
    house[0] = "Stone_01 [3]";
    const Case cases[] = {
        {"trade chest with four slots",
         false,
         {std::nullopt, stack("Log_01", 20), stack("Bread", 1), stack("Mystery", 4)},
         12345,
         0,
         {"Shared chest \u2014 everyone sees the same items.", "Pot:", "1", "23", "45"},
         trade},
        {"house chest: purse at the end of the pot row, twelve slots cut to ten",
         true,
         [] {
             Slots s(12);
             s[0] = stack("Stone_01", 3);
             s[11] = stack("Bread", 1);
             return s;
         }(),
         0,
         250,
         {"Only you can open this chest.", "Pot:", "0", "0", "0", "Purse: 2s 50c"},
         house},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shared::proto::WorldSnapshot snap;
        HouseChestState hc;
        PlayerData player;
        player.coins = c.purse;
        // The two chests come from different data: the house chest from its own state, the trade
        // chest from the world snapshot that is shared by everyone.
        if (c.house) {
            hc.items = inventory(c.slots);
            hc.coins = c.coins;
        } else {
            // The snapshot's chest is optional and starts out absent, so it needs a value before
            // its fields are set.
            snap.chest = shared::proto::ChestSnapshot{};
            snap.chest->items = inventory(c.slots);
            snap.chest->coins = c.coins;
        }
        build([&](widgets::Parent p) {
            if (c.house)
                slots::build_house_chest_content(p, hc, player);
            else
                slots::build_chest_content(p, snap);
        });
        const std::vector<std::string> t = texts();
        ASSERT_GE(t.size(), c.head.size());
        // Compares just the leading texts, because the coin buttons and the amounts in the grid
        // follow them.
        EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + c.head.size()), c.head);
        EXPECT_EQ(t.back(), c.house ? "drag items here to store - click a slot to take out"
                                    : "drag items here to put in - click a slot to take out");
        std::vector<uint64_t> want_idx(c.places.size());
        for (size_t i = 0; i < want_idx.size(); ++i)
            want_idx[i] = i;
        // The two windows use separate component types for slots, pane and coin buttons; each
        // branch also checks that the other chest's coin buttons are absent.
        if (c.house) {
            EXPECT_EQ(indices<HouseChestSlot>(), want_idx);
            EXPECT_EQ(places<HouseChestSlot>(), c.places);
            EXPECT_EQ(with<HouseChestPane>().size(), 1u);
            EXPECT_TRUE(with<ChestCoinButton>().empty());
        } else {
            EXPECT_EQ(indices<ChestSlot>(), want_idx);
            EXPECT_EQ(places<ChestSlot>(), c.places);
            EXPECT_EQ(with<ChestPane>().size(), 1u);
            EXPECT_TRUE(with<HouseChestCoinButton>().empty());
        }
    }
}

TEST_F(Content, ChestCoinButtons) {
    shared::proto::WorldSnapshot snap;
    snap.chest = shared::proto::ChestSnapshot{};
    build([&](widgets::Parent p) { slots::build_chest_content(p, snap); });
    struct Row {
        std::string label;
        int64_t amount;
        // True for the buttons that put coins into the chest, false for those that take them out.
        bool deposit;
    };
    std::vector<Row> got;
    for (Entity e : with<ChestCoinButton>()) {
        const auto& b = *world_.get<ChestCoinButton>(e);
        // at(0) throws when a button has no label, so a missing text fails the test instead of
        // reading past an empty vector.
        got.push_back({texts(e).at(0), b.amount, b.deposit});
    }
    // Amounts are in copper, so 1s is 100 and 1g is 10000. "All" is sent as the largest int64 and
    // not as the actual balance. The put buttons come before the take buttons.
    const std::vector<Row> want = {{"1c", 1, true},          {"10c", 10, true},        {"1s", 100, true},
                                   {"1g", 10000, true},      {"All", INT64_MAX, true}, {"1c", 1, false},
                                   {"10c", 10, false},       {"1s", 100, false},       {"1g", 10000, false},
                                   {"All", INT64_MAX, false}};
    // Must be fatal: the loop below indexes `got` by the length of `want`.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].label, want[i].label) << i;
        EXPECT_EQ(got[i].amount, want[i].amount) << i;
        EXPECT_EQ(got[i].deposit, want[i].deposit) << i;
    }
    const auto t = texts();
    EXPECT_NE(std::find(t.begin(), t.end(), "Put:"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Take:"), t.end());
}

// With no chest in the snapshot, or no items in the house state, the builders add nothing at all,
// not even the intro line or the pot row.
TEST_F(Content, ChestsStayEmptyWithoutContents) {
    build([&](widgets::Parent p) { slots::build_chest_content(p, shared::proto::WorldSnapshot{}); });
    EXPECT_TRUE(nodes().empty());
    build([&](widgets::Parent p) { slots::build_house_chest_content(p, HouseChestState{}, PlayerData{}); });
    EXPECT_TRUE(nodes().empty());
}

// ---- corpse ----

TEST_F(Content, CorpseLoot) {
    struct Case {
        const char* what;
        // Without an id the window stays blank even when coins and items are present, as the first
        // case shows.
        std::optional<uint32_t> id;
        int64_t coins;
        std::vector<ItemStack> items;
        std::vector<std::string> texts;
        std::vector<size_t> rows;
    };
    // The log stack of 3 is the one amount above 1, so "3" is the one number expected among the
    // texts.
    std::vector<ItemStack> seven(7, stack("Bread", 1));
    seven[5] = stack("Log_01", 3);
    const Case cases[] = {
        {"nothing looted yet", std::nullopt, 250, {stack("Bread", 1)}, {}, {}},
        {"coins only", 4, 250, {}, {"Looted 2s 50c to your purse.", "Empty."}, {}},
        {"seven items, no coins: rows of five and two",
         4,
         0,
         seven,
         {"3", "click an item to take it"},
         {5, 2}},
        {"negative coins give no line", 4, -3, {stack("Mystery", 9)}, {"click an item to take it"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Designated initialisers have to follow the order in which the struct declares its
        // fields.
        CorpseLootState loot{.items = c.items, .corpse_id = c.id, .coins = c.coins};
        build([&](widgets::Parent p) { slots::build_corpse_content(p, loot); });
        EXPECT_EQ(texts(), c.texts);
        EXPECT_EQ(row_sizes<CorpseSlot>(content_), c.rows);
        std::vector<uint64_t> want_idx;
        // With no id no places are expected, whatever the items are. An unknown item still gets a
        // place with its index: Mystery shows no text but counts as a row of one.
        for (size_t i = 0; c.id && i < c.items.size(); ++i)
            want_idx.push_back(i);
        EXPECT_EQ(indices<CorpseSlot>(), want_idx);
    }
}

// ---- tooltips ----

TEST(ItemTooltip, CatalogueTextThenTheExtraLine) {
    const auto* sword = shared::items::item_by_name("Sword_04");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(slots::item_tooltip({"Sword_04", ""}, false), sword->full_tooltip(false));
    EXPECT_EQ(slots::item_tooltip({"Sword_04", ""}, true), sword->full_tooltip(true));
    // Makes sure the flag changes this sword's text; if both texts were equal, the first two
    // checks could not tell whether the flag is passed on.
    EXPECT_NE(sword->full_tooltip(true), sword->full_tooltip(false));
    EXPECT_EQ(slots::item_tooltip({"Sword_04", "Cost : 1s"}, false),
              sword->full_tooltip(false) + "\nCost : 1s");
    // For a name the catalogue lacks the extra line is dropped too, so the result is empty and not
    // a lone price.
    EXPECT_EQ(slots::item_tooltip({"Mystery", "Cost : 1s"}, false), "");
}

}  // namespace
}  // namespace client
