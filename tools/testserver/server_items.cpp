/*
 * Keeps the bag, coins, worn gear and vendor buyback of each character in memory and answers the
 * requests that change them, along with the shared chest, house chests, corpses and killed
 * monsters. handle() picks a branch by message type, the branch or its helper checks the rules,
 * and the answer leaves through the reply callback. Goods come into being on first use under the
 * player's key and last until forget(). The houses and their revision number are references to the
 * caller's data, so changes made here show there. tick() runs the corpse and respawn timers down,
 * and fill() copies the current state into a world snapshot.
 */
#include "tools/testserver/server_items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "shared/src/equipment.hpp"
#include "shared/src/items.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/rules.hpp"
#include "shared/src/random.hpp"
#include "tools/testserver/server.hpp"

namespace testserver {

namespace proto = shared::proto;
namespace eq = shared::equipment;
namespace items = shared::items;
using CM = proto::ClientMessage;
using SM = proto::ServerMessage;
using shared::inventory::Inventory;
using shared::inventory::ItemStack;

namespace {

// How close the player must stand, in tiles: the same limits at which the client opens the windows.
constexpr float kVendorReach = 10.0f;
constexpr float kChestReach = 6.0f;
constexpr float kCorpseReach = 6.0f;
constexpr float kHouseReach = 8.0f;
constexpr float kHouseSpacing = 5.0f;  // the middle of a starting house keeps this far from the entry

constexpr size_t kBagSlots = 15;
constexpr size_t kChestSlots = 15;
constexpr size_t kHouseChestSlots = 10;
constexpr size_t kRowLength = 5;
// Counted for each character and vendor separately; a further sale pushes the oldest entry out.
constexpr size_t kBuybackKept = 10;
// Strength and vitality are the same for all characters, so differences in their stats come from
// class-independent input, the worn gear.
constexpr int32_t kStrength = 5;
constexpr int32_t kVitality = 5;
constexpr int64_t kStartingCoins = 1234;
constexpr double kCorpseDecaySecs = 300.0;
constexpr double kEmptyCorpseSecs = 60.0;             // an emptied corpse lies no longer than this
// About 3.35 tiles from the entry (the root of 1.5² + 3²), which is inside kCorpseReach.
constexpr proto::Vec2 kFallenOffset = {1.5f, -3.0f};  // the first corpse, from the entry
constexpr double kRespawnSecs = 30.0;
constexpr double kFoodBuffSecs = 60.0;

// What the player is told when a request is refused, in one place.
namespace say {
constexpr const char* kNoVendor = "There is no vendor here.";
constexpr const char* kTooFarVendor = "You are too far away from the vendor.";
constexpr const char* kBadAmount = "Invalid amount.";
constexpr const char* kNotSold = "The vendor does not sell that.";
constexpr const char* kNotBought = "The vendor does not buy that.";
constexpr const char* kNoCoins = "Not enough coins.";
constexpr const char* kNoMaterials = "Not enough materials.";
constexpr const char* kBagFull = "Your inventory is full.";
constexpr const char* kNothingThere = "There is nothing there.";
constexpr const char* kNoBuyback = "There is nothing to buy back there.";
constexpr const char* kNotUsable = "That cannot be used.";
constexpr const char* kAdminOnly = "Only administrators may do that.";
constexpr const char* kNotEquippable = "That cannot be equipped.";
constexpr const char* kClassCannot = "Your class cannot use that.";
constexpr const char* kNoSuchSlot = "No such equipment slot.";
constexpr const char* kWrongSlot = "That does not go there.";
constexpr const char* kHandsFull = "Your off hand is taken by the two-handed weapon.";
constexpr const char* kNothingEquipped = "Nothing is equipped there.";
constexpr const char* kTooFarChest = "You are too far away from the chest.";
constexpr const char* kChestFull = "The chest is full.";
constexpr const char* kChestNoCoins = "There are no coins in the chest.";
constexpr const char* kPurseEmpty = "You have no coins.";
constexpr const char* kNoHouse = "There is no house there.";
constexpr const char* kNotOwner = "Only the owner can open this chest.";
constexpr const char* kNoHouseChest = "Only a house has a chest.";
constexpr const char* kTooFarHouse = "You are too far away from the house.";
constexpr const char* kCorpseGone = "There is nothing left to loot.";
constexpr const char* kTooFarCorpse = "You are too far away to loot that.";
constexpr const char* kLootGone = "That item is gone.";
constexpr const char* kNoDeed = "You have no deed for that building.";
constexpr const char* kCannotBuild = "You cannot build there.";
}  // namespace say

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// Straight-line distance with the limit included: offsets of 3 and 4 tiles give 5, which passes a
// limit of 5.
bool near(proto::Vec2 a, proto::Vec2 b, float limit) {
    return std::hypot(a.x - b.x, a.y - b.y) <= limit;
}

// The middle of the spawn tile, hence the added half. fill() shows the chest here and the reach
// checks measure to the same point, so both must use this function.
proto::Vec2 chest_position() {
    return {static_cast<float>(shared::map::SPAWN_TILE.x) + 0.5f,
            static_cast<float>(shared::map::SPAWN_TILE.y) + 0.5f};
}

// Wall-clock seconds, used for chat times and for the end of the food buff, which is kept as a
// point in time and not as a countdown.
double unix_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Coins only grow up to the largest count; callers add amounts of 0 or more.
int64_t add_coins(int64_t have, int64_t more) {
    // Compares against the room that is left instead of adding first, since overflow of a signed
    // number is undefined. With a negative amount the subtraction itself could overflow.
    return have > std::numeric_limits<int64_t>::max() - more ? std::numeric_limits<int64_t>::max()
                                                             : have + more;
}

// Holds a value at the nearest limit instead of letting the cast change it: 3,000,000,000 becomes
// 2,147,483,647.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

eq::EquipmentMap to_equipment(const std::map<std::string, std::string>& gear) {
    return eq::EquipmentMap::from_entries({gear.begin(), gear.end()});
}

// The offer of every vendor: the basic goods at their fixed prices, the deeds for building materials,
// the first two tiers of weapons, shields and cloaks and the first tier of leather armour at the vendor
// price, and the gold coin, which vendors list but do not sell.
const std::vector<proto::StockEntry>& vendor_stock() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and all vendors share one list.
    static const std::vector<proto::StockEntry> stock = [] {
        std::vector<proto::StockEntry> out;
        for (const auto& [name, price] : items::BASE_PRICES)
            out.push_back({std::string(name), clamp32(price), true, {}});
        for (const auto& [deed, kind] : {std::pair{"House_Deed", proto::HouseKind::House},
                                         std::pair{"Chapel_Deed", proto::HouseKind::Chapel},
                                         std::pair{"Tavern_Deed", proto::HouseKind::Tavern}}) {
            // A deed costs no coins; its price is the list of materials, which buy() takes from
            // the bag.
            proto::StockEntry entry{deed, 0, true, {}};
            for (const proto::DeedCost& c : proto::deed_cost(kind))
                entry.cost_items.emplace_back(std::string(c.item), c.count);
            out.push_back(std::move(entry));
        }
        // A name without an item definition is left out silently, so the list holds only gear that
        // has a price to compute.
        auto gear = [&out](const std::string& name) {
            if (const items::ItemDef* def = items::item_by_name(name))
                out.push_back({name, clamp32(items::vendor_price(*def)), true, {}});
        };
        for (int level : {4, 8}) {
            // The number is padded to two digits, as in "Sword_04" and "Sword_08".
            for (const char* kind : {"Sword", "Dagger", "Staff", "Shield", "Cloak"})
                gear(fmt::format("{}_{:02}", kind, level));
        }
        for (std::string_view slot : items::kArmorSlots)
            gear(fmt::format("Leather_{}_04", slot));
        // The false marks it as not buyable; buy() passes over such entries and answers that the
        // item is not sold.
        out.push_back({"GoldCoin", 0, false, {}});
        return out;
    }();
    return stock;
}

// Turns the houses into the rectangles that the check for a free spot takes. Width and height
// depend on the facing as well as the kind.
std::vector<shared::map::HouseRect> footprints(const std::vector<proto::HouseSnapshot>& houses) {
    std::vector<shared::map::HouseRect> out;
    for (const auto& h : houses) {
        const auto [w, hh] = proto::footprint_size(h.kind, h.facing);
        out.push_back({h.tx, h.ty, w, hh});
    }
    return out;
}

// The stack in slot index, when there is one.
const ItemStack* stack_at(const Inventory& inv, uint64_t index) {
    // The index comes from the client, so the range is tested before the slot is read. An index
    // past the end and an empty slot give the same null result.
    if (index >= inv.slots.size() || !inv.slots[index]) return nullptr;
    return &*inv.slots[index];
}

// Moves amount (0: the whole stack) of the stack in from's slot into to, all or nothing. Returns the
// refusal, if any.
std::optional<std::string> transfer(Inventory& from, Inventory& to, uint64_t index, int32_t amount,
                                    const char* full) {
    if (amount < 0) return say::kBadAmount;
    const ItemStack* stack = stack_at(from, index);
    if (!stack) return say::kNothingThere;
    // Copied because removing the items may empty the slot that stack points into.
    const std::string name = stack->name;
    // Asking for more than there is moves what there is: from a stack of 8, both 20 and 0 give 8,
    // while 3 gives 3.
    const int32_t n = amount == 0 ? stack->amount : std::min(amount, stack->amount);
    // Room is tested before anything is taken, which makes the move all or nothing and lets the
    // result of the later add be ignored.
    if (n < 1 || !to.has_space_for(name, n)) return full;
    from.remove_from_slot(index, n);
    (void)to.add_item(name, n);
    return std::nullopt;
}

// Moves up to amount coins; the "All" buttons send the largest count and move what there is.
std::optional<std::string> move_coins(int64_t& from, int64_t& to, int64_t amount, const char* empty) {
    // Zero is refused here, unlike in transfer(), where it stands for the whole stack.
    if (amount <= 0) return say::kBadAmount;
    // With 120 coins there, a request for 500 moves 120. An empty source is refused with the
    // caller's own text.
    const int64_t n = std::min(amount, from);
    if (n <= 0) return empty;
    from -= n;
    to = add_coins(to, n);
    return std::nullopt;
}

}  // namespace

// The form under which goods are stored. The character part ignores case, the account part is
// taken as it is. forget(), equipment_of() and the character keys in fill() must use the same form
// to find anything.
std::string Player::key() const {
    return account + ":" + lower(character);
}

ItemWorld::ItemWorld(const std::vector<proto::MobSnapshot>& mobs, const std::vector<proto::NpcSnapshot>& npcs,
                     std::vector<proto::HouseSnapshot>& houses, uint64_t& houses_rev)
    : mobs_(mobs), npcs_(npcs), houses_(houses), houses_rev_(houses_rev) {
    chest_ = Inventory::new_(kChestSlots, kRowLength);
    // One corpse lies within reach of the entry from the start, so that looting can be tried without a
    // walk; it stays until it is emptied.
    if (!mobs_.empty()) {
        // A copy, so only the corpse lies at the entry; the monster it was taken from stays alive
        // where it is.
        proto::MobSnapshot fallen = mobs_.front();
        const proto::Vec2 entry = spawn_point();
        fallen.position = {entry.x + kFallenOffset.x, entry.y + kFallenOffset.y};
        // Subtracting time from infinity leaves infinity, so tick() never removes this corpse.
        // Once it is emptied, loot() lowers the time to kEmptyCorpseSecs.
        lay_corpse(fallen, "", std::numeric_limits<double>::infinity());
    }
}

ItemWorld::~ItemWorld() = default;

// The single place where goods are created. A first request of any kind therefore finds a filled
// bag, and later calls return the stored goods unchanged.
ItemWorld::Goods& ItemWorld::goods(const Player& p) {
    auto [it, made] = goods_.try_emplace(p.key());
    if (made) {
        Goods& g = it->second;
        g.bag = Inventory::new_(kBagSlots, kRowLength);
        (void)g.bag.add_item("Bread", 5);
        (void)g.bag.add_item("Pickaxe_01", 1);
        (void)g.bag.add_item("Axe_01", 1);
        g.coins = kStartingCoins;
    }
    return it->second;
}

// Tries to provide a house, then returns the player's data, which also creates the starting goods
// for a new character.
proto::ServerMessage::PlayerData ItemWorld::enter(const Player& p) {
    give_house(p);
    return player_data(p);
}

// The stats are worked out from the gear on every call and not stored, so a change of gear needs
// no further update.
proto::ServerMessage::PlayerData ItemWorld::player_data(const Player& p) {
    const Goods& g = goods(p);
    const auto gear = to_equipment(g.gear);
    return {g.bag, gear, eq::stats_for(kStrength, kVitality, gear), g.coins};
}

void ItemWorld::send_player_data(const Player& p, const Reply& reply) {
    reply(player_data(p));
}

// Drops bag, coins, gear and buyback together. The next use of the same key starts again with the
// starting goods. House chests belong to the account and are not touched.
void ItemWorld::forget(const std::string& character_key) {
    goods_.erase(character_key);
}

// Looks up without creating: asking about a character that has no goods yet gives empty equipment
// and leaves no entry behind.
proto::EquipmentMap ItemWorld::equipment_of(const std::string& character_key) const {
    const auto it = goods_.find(character_key);
    return it == goods_.end() ? proto::EquipmentMap{} : to_equipment(it->second.gear);
}

// Adds to a snapshot that already holds the monsters and characters: the chest and corpses go in,
// dead monsters come out, and characters get their gear.
void ItemWorld::fill(proto::WorldSnapshot& s) const {
    s.chest = proto::ChestSnapshot{chest_position(), chest_, chest_coins_};
    s.chest_rev = chest_rev_;
    for (const auto& [id, corpse] : corpses_)
        s.corpses.emplace(id, corpse.snap);
    // The monster list itself is read-only here, so a dead monster is hidden by taking it out of
    // the snapshot until its time in dead_ runs out.
    for (const auto& [id, secs] : dead_)
        s.mobs.erase(id);
    const double now = unix_now();
    for (auto& [key, ch] : s.characters) {
        const auto it = goods_.find(key);
        if (it == goods_.end()) continue;
        ch.equipment = to_equipment(it->second.gear);
        // Only a buff that is still running is copied; an ended one leaves the snapshot's value as
        // it was.
        if (it->second.food_buff_end > now) ch.food_buff_end = it->second.food_buff_end;
    }
}

// Takes dt in seconds off every timer. A corpse with 0.5 left is removed by a step of 0.5, since
// reaching zero is enough.
void ItemWorld::tick(double dt) {
    for (auto it = corpses_.begin(); it != corpses_.end();) {
        it->second.decay_secs -= dt;
        // erase gives the entry after the removed one, so either way the loop moves on by exactly
        // one.
        it = it->second.decay_secs <= 0.0 ? corpses_.erase(it) : std::next(it);
    }
    // Dropping the entry is the whole respawn: fill() stops hiding the monster, and attack()
    // accepts it again.
    for (auto it = dead_.begin(); it != dead_.end();) {
        it->second -= dt;
        it = it->second <= 0.0 ? dead_.erase(it) : std::next(it);
    }
}

void ItemWorld::handle(const Player& p, const ClientMessage& m, const Reply& reply) {
    // Refusals without a message of their own are told as a private line from the server.
    auto tell = [&reply](std::string text) {
        reply(SM::Chat{"[SERVER]", std::move(text), static_cast<int64_t>(unix_now()), true});
    };
    // Requests on the player's own goods confirm the result with the player data, refused or not, so
    // that the client never keeps a stale picture.
    auto on_goods = [&](const std::optional<std::string>& refusal) {
        // The refusal goes out before the player data, so the client receives the reason first and
        // the unchanged goods after it.
        if (refusal) tell(*refusal);
        send_player_data(p, reply);
    };
    // The branch is chosen at compile time for each message type. A type without a branch here
    // does nothing and gets no answer.
    std::visit(
        [&](const auto& msg) {
            using T = std::decay_t<decltype(msg)>;
            if constexpr (std::is_same_v<T, CM::SetTarget>) {
                // Remembered so that a later AttackTarget, which brings no target of its own, can
                // strike it.
                goods(p).target = msg;
                if (msg.attack) attack(p, msg);
            } else if constexpr (std::is_same_v<T, CM::AttackTarget>) {
                attack(p, goods(p).target);
            } else if constexpr (std::is_same_v<T, CM::OpenVendor>) {
                open_vendor(p, msg.npc_id, reply);
            } else if constexpr (std::is_same_v<T, CM::BuyItem>) {
                buy(p, msg, reply);
            } else if constexpr (std::is_same_v<T, CM::SellItem>) {
                sell(p, msg, reply);
            } else if constexpr (std::is_same_v<T, CM::VendorBuyback>) {
                buy_back(p, msg, reply);
            } else if constexpr (std::is_same_v<T, CM::InventoryMove>) {
                goods(p).bag.move_between_slots(msg.from_slot, msg.to_slot, msg.amount);
                on_goods(std::nullopt);
            } else if constexpr (std::is_same_v<T, CM::UseItem>) {
                on_goods(use(p, msg.index));
            } else if constexpr (std::is_same_v<T, CM::CheatAddCoins>) {
                if (!p.is_admin) return on_goods(say::kAdminOnly);
                Goods& g = goods(p);
                // A negative amount is first held at minus the purse, so the sum cannot go below
                // zero or overflow: with 1234 coins, -5000 becomes -1234 and leaves 0.
                g.coins = msg.amount >= 0 ? add_coins(g.coins, msg.amount)
                                          : std::max<int64_t>(0, g.coins + std::max(msg.amount, -g.coins));
                on_goods(std::nullopt);
            } else if constexpr (std::is_same_v<T, CM::EquipItem>) {
                on_goods(equip(p, msg.index, msg.equipment_slot));
            } else if constexpr (std::is_same_v<T, CM::UnequipItem>) {
                on_goods(unequip(p, msg.equipment_slot));
            } else if constexpr (std::is_same_v<T, CM::MoveEquipment>) {
                on_goods(move_equipment(p, msg.from_slot, msg.to_slot));
            } else if constexpr (std::is_same_v<T, CM::ChestDeposit> ||
                                 std::is_same_v<T, CM::ChestWithdraw>) {
                constexpr bool deposit = std::is_same_v<T, CM::ChestDeposit>;
                // Distance is checked on each request, since the player may have walked off with
                // the window open.
                if (!near(p.position, chest_position(), kChestReach)) return on_goods(say::kTooFarChest);
                Goods& g = goods(p);
                auto refusal = deposit ? transfer(g.bag, chest_, msg.index, msg.amount, say::kChestFull)
                                       : transfer(chest_, g.bag, msg.index, msg.amount, say::kBagFull);
                // Counts up only when the contents changed; fill() passes the number on with the
                // chest. A refused move leaves it alone.
                if (!refusal) ++chest_rev_;
                on_goods(refusal);
            } else if constexpr (std::is_same_v<T, CM::ChestDepositCoins> ||
                                 std::is_same_v<T, CM::ChestWithdrawCoins>) {
                constexpr bool deposit = std::is_same_v<T, CM::ChestDepositCoins>;
                if (!near(p.position, chest_position(), kChestReach)) return on_goods(say::kTooFarChest);
                Goods& g = goods(p);
                auto refusal = deposit ? move_coins(g.coins, chest_coins_, msg.amount, say::kPurseEmpty)
                                       : move_coins(chest_coins_, g.coins, msg.amount, say::kChestNoCoins);
                if (!refusal) ++chest_rev_;
                on_goods(refusal);
            } else if constexpr (std::is_same_v<T, CM::OpenHouseChest>) {
                // The empty action means looking only: the same checks run, and the contents are
                // sent without any change.
                house_chest(p, msg.tx, msg.ty, reply, {});
            } else if constexpr (std::is_same_v<T, CM::HouseChestDeposit>) {
                house_chest(p, msg.tx, msg.ty, reply, [&](HouseStore& st, Goods& g) {
                    return transfer(g.bag, st.items, msg.index, msg.amount, say::kChestFull);
                });
            } else if constexpr (std::is_same_v<T, CM::HouseChestWithdraw>) {
                house_chest(p, msg.tx, msg.ty, reply, [&](HouseStore& st, Goods& g) {
                    return transfer(st.items, g.bag, msg.index, msg.amount, say::kBagFull);
                });
            } else if constexpr (std::is_same_v<T, CM::HouseChestDepositCoins>) {
                house_chest(p, msg.tx, msg.ty, reply, [&](HouseStore& st, Goods& g) {
                    return move_coins(g.coins, st.coins, msg.amount, say::kPurseEmpty);
                });
            } else if constexpr (std::is_same_v<T, CM::HouseChestWithdrawCoins>) {
                house_chest(p, msg.tx, msg.ty, reply, [&](HouseStore& st, Goods& g) {
                    return move_coins(st.coins, g.coins, msg.amount, say::kChestNoCoins);
                });
            } else if constexpr (std::is_same_v<T, CM::PlaceHouse>) {
                place_house(p, msg, reply);
            } else if constexpr (std::is_same_v<T, CM::LootCorpse>) {
                // Without an index the corpse is opened and its coins are taken; with one, a
                // single item is taken.
                loot(p, msg.corpse_id, std::nullopt, reply);
            } else if constexpr (std::is_same_v<T, CM::LootCorpseItem>) {
                loot(p, msg.corpse_id, msg.index, reply);
            }
        },
        m.msg);
}

// ---- vendors ----

const proto::NpcSnapshot* ItemWorld::vendor(const std::string& id) const {
    for (const auto& n : npcs_) {
        // An NPC without a shop is passed over, so it is refused with the same text as an unknown
        // id.
        if (n.id == id && n.has_shop) return &n;
    }
    return nullptr;
}

// Run at the start of every vendor request, so buying and selling do not rely on an earlier
// OpenVendor. Returns nothing when the player may trade.
std::optional<std::string> ItemWorld::vendor_refusal(const Player& p, const std::string& id) const {
    const proto::NpcSnapshot* npc = vendor(id);
    if (!npc) return say::kNoVendor;
    if (!near(p.position, npc->position, kVendorReach)) return say::kTooFarVendor;
    return std::nullopt;
}

void ItemWorld::send_stock(const Player& p, const std::string& vendor_id, const Reply& reply) {
    const Goods& g = goods(p);
    // Uses find, not the index operator, so that looking at a vendor does not create an empty
    // buyback list.
    const auto it = g.buyback.find(vendor_id);
    reply(SM::VendorStock{vendor_id, vendor_stock(),
                          it == g.buyback.end() ? std::vector<proto::BuybackEntry>{} : it->second});
}

void ItemWorld::open_vendor(const Player& p, const std::string& npc_id, const Reply& reply) {
    // A failure to open is told with the same message as a failed purchase, as are those of
    // selling and buying back.
    if (auto refusal = vendor_refusal(p, npc_id)) return reply(SM::BuyItemFail{*refusal});
    send_stock(p, npc_id, reply);
}

// Works on a copy of the bag and writes bag and coins back only after the last check, so a refused
// purchase takes neither materials nor coins. Unlike handle()'s own goods requests, a refusal
// sends no player data.
void ItemWorld::buy(const Player& p, const CM::BuyItem& m, const Reply& reply) {
    auto fail = [&reply](std::string reason) { reply(SM::BuyItemFail{std::move(reason)}); };
    if (auto refusal = vendor_refusal(p, m.vendor_id)) return fail(*refusal);
    // Must come before the price: a negative amount would make it negative and add coins on
    // payment.
    if (m.amount < 1) return fail(say::kBadAmount);
    const auto& stock = vendor_stock();
    const auto offer = std::find_if(stock.begin(), stock.end(), [&](const proto::StockEntry& e) {
        // The name and the buyable mark must both match, so a listed item that is not for sale
        // counts as not found.
        return e.buyable && e.item_name == m.item_name;
    });
    if (offer == stock.end()) return fail(say::kNotSold);
    Goods& g = goods(p);
    // At most 2^31 items at a price below 2^31: the product fits in 64 bits.
    const int64_t price = int64_t{offer->cost_copper} * m.amount;
    if (g.coins < price) return fail(say::kNoCoins);
    // The materials are taken first, so that the room they leave counts.
    Inventory bag = g.bag;
    for (const auto& [name, count] : offer->cost_items) {
        // Multiplied in 64 bits and compared with the count before it is narrowed, so a clamped
        // number can never pass as enough. A deed needing 20 of a material asks for 60 when three
        // are bought.
        const int64_t need = int64_t{count} * m.amount;
        if (need > bag.count_item(name) || !bag.remove_item(name, clamp32(need)))
            return fail(say::kNoMaterials);
    }
    if (!bag.has_space_for(m.item_name, m.amount)) return fail(say::kBagFull);
    (void)bag.add_item(m.item_name, m.amount);
    g.bag = std::move(bag);
    g.coins -= price;
    send_player_data(p, reply);
}

// Sells the whole stack in the slot. The amount paid is also the later buyback price, so undoing a
// sale costs exactly what it brought.
void ItemWorld::sell(const Player& p, const CM::SellItem& m, const Reply& reply) {
    auto fail = [&reply](std::string reason) { reply(SM::BuyItemFail{std::move(reason)}); };
    if (auto refusal = vendor_refusal(p, m.vendor_id)) return fail(*refusal);
    Goods& g = goods(p);
    const ItemStack* stack = stack_at(g.bag, m.index);
    if (!stack) return fail(say::kNothingThere);
    // An item without a positive sell price is refused and stays in the bag.
    const auto anchor = items::item_sell_anchor(stack->name);
    if (!anchor || *anchor <= 0) return fail(say::kNotBought);
    // A quarter of the buy price, for the whole stack, rounded down.
    const int32_t paid = clamp32(*anchor * stack->amount / 4);
    auto& list = g.buyback[m.vendor_id];
    // The newest sale goes to the front, so cutting the list at its end drops the oldest.
    list.insert(list.begin(), proto::BuybackEntry{stack->name, stack->amount, paid});
    if (list.size() > kBuybackKept) list.resize(kBuybackKept);
    // Only now, because the entry above still reads name and amount through stack, which points
    // into this slot.
    g.bag.slots[m.index].reset();
    g.coins = add_coins(g.coins, paid);
    // Two answers are needed: the first shows the bag and coins, the second the changed buyback
    // list.
    send_player_data(p, reply);
    send_stock(p, m.vendor_id, reply);
}

void ItemWorld::buy_back(const Player& p, const CM::VendorBuyback& m, const Reply& reply) {
    auto fail = [&reply](std::string reason) { reply(SM::BuyItemFail{std::move(reason)}); };
    if (auto refusal = vendor_refusal(p, m.vendor_id)) return fail(*refusal);
    Goods& g = goods(p);
    auto& list = g.buyback[m.vendor_id];
    // The index counts from the newest sale and shifts with each sale or buyback, which is why the
    // new list is sent after every change.
    if (m.index >= list.size()) return fail(say::kNoBuyback);
    // A copy that stays valid when the entry is erased from the list.
    const proto::BuybackEntry entry = list[m.index];
    if (g.coins < entry.cost_copper) return fail(say::kNoCoins);
    if (!g.bag.has_space_for(entry.item_name, entry.amount)) return fail(say::kBagFull);
    (void)g.bag.add_item(entry.item_name, entry.amount);
    g.coins -= entry.cost_copper;
    // Erased only after the item is in the bag and paid for; the refusals above leave the entry to
    // be bought back later.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(m.index));
    send_player_data(p, reply);
    send_stock(p, m.vendor_id, reply);
}

// ---- the player's own goods ----

std::optional<std::string> ItemWorld::use(const Player& p, uint64_t index) {
    Goods& g = goods(p);
    const ItemStack* stack = stack_at(g.bag, index);
    if (!stack) return say::kNothingThere;
    if (stack->name == "GoldCoin") {
        // The coin's own rule: the stack turns into copper, one for one.
        g.coins = add_coins(g.coins, std::max(stack->amount, 0));
        g.bag.slots[index].reset();
        return std::nullopt;
    }
    const items::ItemDef* def = items::item_by_name(stack->name);
    if (def && def->use_action == "food_buff") {
        // One item is used up and the rest of the stack stays.
        g.bag.remove_from_slot(index, 1);
        // Sets a new end and does not add to the old one: eating with 40 seconds left gives 60,
        // not 100.
        g.food_buff_end = unix_now() + kFoodBuffSecs;
        return std::nullopt;
    }
    return say::kNotUsable;
}

// Puts one item from a bag slot on. With an empty slot_key the server picks the place, otherwise
// the named slot must fit. Displaced items go back into the bag, and nothing changes unless all of
// them find room.
std::optional<std::string> ItemWorld::equip(const Player& p, uint64_t index, const std::string& slot_key) {
    Goods& g = goods(p);
    const ItemStack* stack = stack_at(g.bag, index);
    if (!stack) return say::kNothingThere;
    // Copied because it is still needed after g.bag has been replaced, when stack no longer points
    // to the item.
    const std::string name = stack->name;
    const auto allowed = eq::valid_equipment_slots_for(name, p.class_);
    // Two different results: no list means the item is not equipment at all, an empty list means
    // that this class has no slot for it.
    if (!allowed) return say::kNotEquippable;
    if (allowed->empty()) return say::kClassCannot;
    const auto gear = to_equipment(g.gear);
    std::optional<eq::EquipSlot> target;
    if (slot_key.empty()) {
        // The server's choice: a free slot, else the first one the item may go into, whose item comes off.
        target = eq::empty_equipment_slot(gear, name, p.class_, std::nullopt);
        if (!target) {
            for (eq::EquipSlot s : *allowed) {
                // A two-handed weapon keeps the off hand closed, so the search goes on to the next
                // allowed slot. If none is left, the equip is refused.
                if (s == eq::EquipSlot::OffHand && eq::offhand_blocked(gear)) continue;
                target = s;
                break;
            }
        }
        if (!target) return say::kHandsFull;
    } else {
        target = eq::equip_slot_from_key(slot_key);
        if (!target) return say::kNoSuchSlot;
        if (!eq::can_equip_in_slot(name, p.class_, *target)) return say::kWrongSlot;
        // A named off hand gets the same test as the server's choice, so naming the slot is no way
        // around the two-handed rule.
        if (*target == eq::EquipSlot::OffHand && eq::offhand_blocked(gear)) return say::kHandsFull;
    }
    const std::string key(eq::key(*target));
    // What comes off: the slot's own item, and the off hand when a two-handed item takes the main hand.
    std::vector<std::string> off;
    if (auto it = g.gear.find(key); it != g.gear.end()) off.push_back(it->second);
    const items::ItemDef* def = items::item_by_name(name);
    // The off hand is cleared only when the two-handed item really goes into the main hand.
    const bool two_handed = def && def->two_handed && *target == eq::EquipSlot::MainHand;
    if (two_handed) {
        // The target is the main hand here, so this is a different slot from the one looked up
        // above and no item is listed twice.
        if (auto it = g.gear.find("OffHand"); it != g.gear.end()) off.push_back(it->second);
    }
    Inventory bag = g.bag;
    // Done before the displaced items are put back, so that the slot this may free can be used for
    // them.
    bag.remove_from_slot(index, 1);
    // When a single two-handed axe replaces sword and shield, the sword takes the axe's slot and
    // the shield needs room elsewhere. If the slot held more than one item it stays occupied, and
    // both go through the normal add.
    for (const std::string& item : off) {
        // The first item taken off goes where the new one was, as a swap.
        if (!bag.slots[index]) {
            if (auto s = ItemStack::new_(item, 1); s.ok()) {
                bag.slots[index] = std::move(s.value());
                continue;
            }
        }
        if (!bag.add_item(item, 1).ok()) return say::kBagFull;
    }
    g.bag = std::move(bag);
    g.gear[key] = name;
    // The shield is already in the new bag at this point, so leaving it worn would double it.
    if (two_handed) g.gear.erase("OffHand");
    return std::nullopt;
}

// Takes an item off into the bag, and keeps an unknown slot apart from a known but empty one by
// separate refusals.
std::optional<std::string> ItemWorld::unequip(const Player& p, const std::string& slot_key) {
    Goods& g = goods(p);
    if (!eq::equip_slot_from_key(slot_key)) return say::kNoSuchSlot;
    const auto it = g.gear.find(slot_key);
    if (it == g.gear.end()) return say::kNothingEquipped;
    // Checked before the change, so a full bag leaves the item worn and the add below can ignore
    // its result.
    if (!g.bag.has_space_for(it->second, 1)) return say::kBagFull;
    (void)g.bag.add_item(it->second, 1);
    g.gear.erase(it);
    return std::nullopt;
}

std::optional<std::string> ItemWorld::move_equipment(const Player& p, const std::string& from,
                                                     const std::string& to) {
    Goods& g = goods(p);
    const auto from_slot = eq::equip_slot_from_key(from);
    const auto to_slot = eq::equip_slot_from_key(to);
    if (!from_slot || !to_slot) return say::kNoSuchSlot;
    const auto moving = g.gear.find(from);
    if (moving == g.gear.end()) return say::kNothingEquipped;
    // Nothing to do, and no error. It comes after the checks, so that an unknown or empty slot is
    // still refused.
    if (from == to) return std::nullopt;
    if (!eq::can_equip_in_slot(moving->second, p.class_, *to_slot)) return say::kWrongSlot;
    const auto other = g.gear.find(to);
    // An occupied target makes this a swap, so the other item must fit into the slot that becomes
    // free as well.
    if (other != g.gear.end() && !eq::can_equip_in_slot(other->second, p.class_, *from_slot))
        return say::kWrongSlot;
    // The gear as it would be, checked against the two-handed rule as a whole.
    auto after = g.gear;
    // With both slots filled the two names change places; with an empty target the old slot is
    // erased, so that no empty entry is left in the map.
    const std::string item = moving->second;
    if (other != g.gear.end()) {
        after[from] = other->second;
    } else {
        after.erase(from);
    }
    after[to] = item;
    // Looks at the finished arrangement because a move can break the rule from either side. On
    // refusal only the copy is dropped and the worn gear is unchanged.
    if (after.contains("OffHand") && eq::offhand_blocked(to_equipment(after))) return say::kHandsFull;
    g.gear = std::move(after);
    return std::nullopt;
}

// ---- chests ----

void ItemWorld::house_chest(const Player& p, int32_t tx, int32_t ty, const Reply& reply,
                            const std::function<std::optional<std::string>(HouseStore&, Goods&)>& action) {
    // The common path of all house chest requests: find the building, check owner, kind and
    // distance, then run the action, if there is one, and send the contents. A refusal at any
    // point sends only the failure message.
    auto fail = [&reply](std::string reason) { reply(SM::HouseChestFail{std::move(reason)}); };
    const auto house = std::find_if(houses_.begin(), houses_.end(),
                                    [&](const proto::HouseSnapshot& h) { return h.tx == tx && h.ty == ty; });
    if (house == houses_.end()) return fail(say::kNoHouse);
    // Only the owner's name is lowered, so p.account must already be in lower case to match.
    if (lower(house->owner) != p.account) return fail(say::kNotOwner);
    if (house->kind != proto::HouseKind::House) return fail(say::kNoHouseChest);
    // Measured to the tile the house is stored under, not to the middle of its footprint.
    // give_house() measures its spots in the same way.
    if (!near(p.position, {static_cast<float>(tx), static_cast<float>(ty)}, kHouseReach))
        return fail(say::kTooFarHouse);
    // Keyed by account and tile, so two houses of one account have separate chests. The chest is
    // created when it is first opened successfully.
    auto [it, made] = house_stores_.try_emplace({p.account, {tx, ty}});
    HouseStore& store = it->second;
    if (made) store.items = Inventory::new_(kHouseChestSlots, kRowLength);
    if (action) {
        // A refused action must leave store and goods as they were; the transfer helpers do so by
        // checking before they move.
        if (auto refusal = action(store, goods(p))) return fail(*refusal);
        send_player_data(p, reply);
    }
    reply(SM::HouseChest{tx, ty, store.items, store.coins});
}

void ItemWorld::give_house(const Player& p) {
    for (const auto& h : houses_) {
        // A building of any kind counts, so an owner of just a tavern gets no house.
        if (lower(h.owner) == p.account) return;
    }
    // The free spot for a plain house nearest to where characters enter, but not crowding them, within the
    // reach of its chest from there, and clear of the vendor.
    const proto::Vec2 entry = spawn_point();
    const auto others = footprints(houses_);
    const auto [w, h] = proto::footprint_size(proto::HouseKind::House, proto::HouseFacing::South);
    auto covers_point = [&](int32_t tx, int32_t ty, proto::Vec2 q) {
        // Rounded down and not just cast, because a cast moves negative values toward zero: -0.5
        // belongs to tile -1, not 0.
        return shared::map::house_covers(tx, ty, w, h, static_cast<int32_t>(std::floor(q.x)),
                                         static_cast<int32_t>(std::floor(q.y)));
    };
    std::optional<std::pair<int32_t, int32_t>> best;
    // The greatest distance allowed at first, then that of the best spot so far. 8 - 0.5 gives
    // 7.5, so a player at the entry reaches the chest with half a tile to spare.
    float best_d = kHouseReach - 0.5f;
    const auto cx = static_cast<int32_t>(entry.x), cy = static_cast<int32_t>(entry.y);
    // Eight tiles to each side cover the whole allowed distance of 7.5.
    for (int32_t ty = cy - 8; ty <= cy + 8; ++ty) {
        for (int32_t tx = cx - 8; tx <= cx + 8; ++tx) {
            const float d = std::hypot(static_cast<float>(tx) - entry.x, static_cast<float>(ty) - entry.y);
            // Two distances are in play: this one, from the middle of the house, keeps the entry
            // free, while d, from its stored tile, decides reach and which spot is nearest.
            const float from_middle =
                std::hypot(static_cast<float>(tx) + 0.5f * static_cast<float>(w) - entry.x,
                           static_cast<float>(ty) + 0.5f * static_cast<float>(h) - entry.y);
            // Equal distance is not skipped, so among equally near spots the last valid one in the
            // scan wins.
            if (from_middle < kHouseSpacing || d > best_d || covers_point(tx, ty, entry)) continue;
            if (std::any_of(npcs_.begin(), npcs_.end(),
                            [&](const proto::NpcSnapshot& n) { return covers_point(tx, ty, n.position); }))
                continue;
            // Tests the rectangle against the houses listed before the search; the list can stay
            // fixed because only one house is added, after the loops.
            if (!shared::map::house_spot_valid(tx, ty, w, h, others)) continue;
            best = {tx, ty};
            best_d = d;
        }
    }
    if (!best) return;  // the square is full: this account goes without
    // The owner is the account and placed_by the character. The owner entry is what stops a second
    // house at the next entry.
    houses_.push_back({.tx = best->first,
                       .ty = best->second,
                       .kind = proto::HouseKind::House,
                       .facing = proto::HouseFacing::South,
                       .owner = p.account,
                       .placed_by = p.character});
    ++houses_rev_;
}

void ItemWorld::place_house(const Player& p, const CM::PlaceHouse& m, const Reply& reply) {
    auto fail = [&reply](std::string reason) { reply(SM::PlaceHouseFail{std::move(reason)}); };
    Goods& g = goods(p);
    // Takes the first deed in the bag that belongs to the requested kind. The kind in the message
    // alone is not enough to build.
    const auto deed = std::find_if(g.bag.slots.begin(), g.bag.slots.end(), [&](const auto& slot) {
        return slot && proto::house_kind_from_deed(slot->name) == m.kind;
    });
    if (deed == g.bag.slots.end()) return fail(say::kNoDeed);
    const auto others = footprints(houses_);
    const auto [w, h] = proto::footprint_size(m.kind, m.facing);
    // The spot is checked before the deed is taken, so a refused place costs nothing.
    if (!shared::map::house_spot_valid(m.tx, m.ty, w, h, others)) return fail(say::kCannotBuild);
    g.bag.remove_from_slot(static_cast<size_t>(deed - g.bag.slots.begin()), 1);
    houses_.push_back({.tx = m.tx,
                       .ty = m.ty,
                       .kind = m.kind,
                       .facing = m.facing,
                       .owner = p.account,
                       .placed_by = p.character});
    // Counted up together with the new entry, as in give_house(), so that readers of the number
    // notice the house.
    ++houses_rev_;
    send_player_data(p, reply);
}

// ---- monsters and corpses ----

void ItemWorld::attack(const Player& p, const CM::SetTarget& target) {
    // Other kinds of target are ignored without an answer; the same holds for the other early
    // returns here.
    if (target.target_type != proto::TargetType::Mob) return;
    uint32_t id = 0;
    const auto* first = target.target_id.data();
    const auto* last = first + target.target_id.size();
    // The whole id must be one unsigned number: "12" is taken, while "", "12x" and "-1" are not.
    if (auto [end, ec] = std::from_chars(first, last, id); ec != std::errc{} || end != last) return;
    const auto mob = std::find_if(mobs_.begin(), mobs_.end(), [id](const auto& m) { return m.id == id; });
    // A killed monster is still in mobs_, so dead_ must be asked too; otherwise repeated attacks
    // would each lay a new corpse.
    if (mob == mobs_.end() || dead_.contains(id)) return;
    // No fights here: a monster that is attacked dies at once and leaves a corpse with its loot.
    lay_corpse(*mob, p.character, kCorpseDecaySecs);
    // The time until the monster shows again. It is shorter than the life of a corpse with loot,
    // so both can be seen at once.
    dead_[id] = kRespawnSecs;
}

// Rolls the loot once, when the corpse is laid, and stores it, so every later look shows the same
// contents less what was taken. The caller sets how long it lies.
void ItemWorld::lay_corpse(const proto::MobSnapshot& mob, const std::string& killer, double decay_secs) {
    Corpse c;
    c.snap.id = next_corpse_++;
    c.snap.kind = mob.kind;
    c.snap.name = mob.name;
    c.snap.position = mob.position;
    c.snap.killer = killer;
    for (const proto::LootDrop& drop : proto::loot(mob.kind)) {
        // Skips ranges that are reversed or start below zero, since the span computed below relies
        // on max being at least min.
        if (drop.max < drop.min || drop.min < 0) continue;
        // Gives steps of a thousandth from 0.000 to 0.999. A chance of 0.25 passes for 250 of 1000
        // values, 1 always passes and 0 never does.
        const float roll = static_cast<float>(shared::random::below(rng_, 1000)) / 1000.0f;
        if (roll >= drop.chance) continue;
        // The 1 includes the upper end: for 2 to 5 the span is 4, and adding 0 to 3 to the minimum
        // gives 2 to 5.
        const auto span = static_cast<uint32_t>(drop.max - drop.min) + 1;
        const int32_t amount = drop.min + static_cast<int32_t>(shared::random::below(rng_, span));
        // Copper goes into the coin count and not into the item list, so it takes no bag slot and
        // is collected when the corpse is opened.
        if (drop.item == "Copper Coin") {
            c.snap.coins = add_coins(c.snap.coins, amount);
        } else if (auto s = ItemStack::new_(drop.item, amount); s.ok() && amount > 0) {
            c.snap.items.push_back(std::move(s.value()));
        }
    }
    // And always one piece of gear from below the monster's tier, so that every corpse has an item.
    const auto pool = items::drop_pool(4 * std::max(mob.level, 0) + 1);
    // The pool is asked for with 13 at level 3 and with 1 at level 0 or below. An empty pool is
    // skipped, as there is nothing to pick.
    if (!pool.empty()) {
        const auto pick = shared::random::below(rng_, static_cast<uint32_t>(pool.size()));
        if (auto s = ItemStack::new_(pool[pick]->name, 1); s.ok())
            c.snap.items.push_back(std::move(s.value()));
    }
    c.decay_secs = decay_secs;
    corpses_.emplace(c.snap.id, std::move(c));
}

void ItemWorld::loot(const Player& p, uint32_t corpse_id, std::optional<uint64_t> index, const Reply& reply) {
    auto fail = [&reply](std::string reason) { reply(SM::CorpseLootFail{std::move(reason)}); };
    const auto it = corpses_.find(corpse_id);
    if (it == corpses_.end()) return fail(say::kCorpseGone);
    // A reference into the stored corpse, so what is taken here is gone for the next player as
    // well.
    proto::CorpseSnapshot& corpse = it->second.snap;
    if (!near(p.position, corpse.position, kCorpseReach)) return fail(say::kTooFarCorpse);
    Goods& g = goods(p);
    int64_t looted = 0;
    if (!index) {
        // Opening a corpse puts its coins into the purse at once.
        looted = std::max<int64_t>(corpse.coins, 0);
        corpse.coins = 0;
        g.coins = add_coins(g.coins, looted);
    } else {
        // The index is a position in the current list. It may be out of date when someone else has
        // taken an item, so the range is checked on each request.
        if (*index >= corpse.items.size()) return fail(say::kLootGone);
        const ItemStack& stack = corpse.items[*index];
        // The full stack must fit; there is no partial looting, and on refusal the item stays on
        // the corpse.
        if (!g.bag.has_space_for(stack.name, stack.amount)) return fail(say::kBagFull);
        (void)g.bag.add_item(stack.name, stack.amount);
        // Must follow the add, because stack refers to this very element.
        corpse.items.erase(corpse.items.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    // Taking the smaller value only ever shortens the time: 300 becomes 60, 20 stays 20, and the
    // endless first corpse gets 60.
    if (corpse.items.empty() && corpse.coins == 0)
        it->second.decay_secs = std::min(it->second.decay_secs, kEmptyCorpseSecs);
    // Opening a corpse without coins changes nothing the player owns, so only the contents are
    // sent.
    if (index || looted > 0) send_player_data(p, reply);
    reply(SM::CorpseLoot{corpse_id, corpse.items, looted});
}

}  // namespace testserver
