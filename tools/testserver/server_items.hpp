#pragma once
// The stand-in server's item economy: each character's bag, gear and purse, the vendors' stock with
// buying, selling and buying back, the shared trade chest, the chests of players' houses, and monster
// corpses with loot. Every rule about items comes from the shared rules library; this file only keeps the
// goods and answers the requests.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/src/proto/messages.hpp"

namespace testserver {

// The in-world player a request comes from.
struct Player {
    std::string account;    // lower-cased account name
    std::string character;  // character name as created
    std::string class_;
    bool is_admin = false;
    shared::proto::Vec2 position;

    // "account:name", lower-cased: the key of the character in world snapshots.
    std::string key() const;
};

// The requests answered here. `SetTarget` is handed over as well (server.cpp): targeting a monster with
// the attack flag attacks it, and the attack key strikes the last target.
namespace detail {
template <class T, class... Ts>
inline constexpr bool one_of = (std::is_same_v<T, Ts> || ...);
using CM = shared::proto::ClientMessage;
}  // namespace detail
template <class T>
inline constexpr bool kItemRequest =
    detail::one_of<T, detail::CM::AttackTarget, detail::CM::PlaceHouse, detail::CM::BuyItem,
                   detail::CM::SellItem, detail::CM::VendorBuyback, detail::CM::InventoryMove,
                   detail::CM::UseItem, detail::CM::CheatAddCoins, detail::CM::EquipItem,
                   detail::CM::UnequipItem, detail::CM::MoveEquipment, detail::CM::ChestDeposit,
                   detail::CM::ChestWithdraw, detail::CM::ChestDepositCoins, detail::CM::ChestWithdrawCoins,
                   detail::CM::OpenVendor, detail::CM::LootCorpse, detail::CM::LootCorpseItem,
                   detail::CM::OpenHouseChest, detail::CM::HouseChestDeposit, detail::CM::HouseChestWithdraw,
                   detail::CM::HouseChestDepositCoins, detail::CM::HouseChestWithdrawCoins>;

class ItemWorld {
public:
    using Reply = std::function<void(shared::proto::ServerMessage)>;

    // The server's monsters, vendors and houses, which this keeps a reference to: monsters that die here
    // are left out of snapshots until they come back, and every account that enters the world gets a house
    // of its own.
    ItemWorld(const std::vector<shared::proto::MobSnapshot>& mobs,
              const std::vector<shared::proto::NpcSnapshot>& npcs,
              std::vector<shared::proto::HouseSnapshot>& houses, uint64_t& houses_rev);
    ~ItemWorld();
    ItemWorld(const ItemWorld&) = delete;
    ItemWorld& operator=(const ItemWorld&) = delete;

    // Answers one request of a kind for which kItemRequest holds; every answer goes through reply.
    void handle(const Player& p, const shared::proto::ClientMessage& m, const Reply& reply);
    // On entering the world: makes the character's starting goods the first time and the account's house
    // when it has none; returns the player-data report.
    shared::proto::ServerMessage::PlayerData enter(const Player& p);
    // A deleted character's goods go with it.
    void forget(const std::string& character_key);
    // The character's gear, for snapshots and character lists (empty for a character never seen).
    shared::proto::EquipmentMap equipment_of(const std::string& character_key) const;
    // Adds the trade chest, the corpses and the characters' gear to a snapshot, and leaves out dead
    // monsters.
    void fill(shared::proto::WorldSnapshot& s) const;
    // Corpses decay and dead monsters come back.
    void tick(double dt);

private:
    struct Goods {
        shared::proto::Inventory bag;
        std::map<std::string, std::string> gear;  // slot key -> item name
        int64_t coins = 0;
        std::map<std::string, std::vector<shared::proto::BuybackEntry>> buyback;  // by vendor, newest first
        shared::proto::ClientMessage::SetTarget target;
        double food_buff_end = 0.0;  // seconds since the Unix epoch
    };
    struct Corpse {
        shared::proto::CorpseSnapshot snap;
        double decay_secs = 0.0;
    };
    struct HouseStore {
        shared::proto::Inventory items;
        int64_t coins = 0;
    };
    using Refusal = std::optional<std::string>;

    Goods& goods(const Player& p);
    shared::proto::ServerMessage::PlayerData player_data(const Player& p);
    void send_player_data(const Player& p, const Reply& reply);

    const shared::proto::NpcSnapshot* vendor(const std::string& id) const;
    Refusal vendor_refusal(const Player& p, const std::string& id) const;
    void send_stock(const Player& p, const std::string& vendor_id, const Reply& reply);
    void open_vendor(const Player& p, const std::string& npc_id, const Reply& reply);
    void buy(const Player& p, const shared::proto::ClientMessage::BuyItem& m, const Reply& reply);
    void sell(const Player& p, const shared::proto::ClientMessage::SellItem& m, const Reply& reply);
    void buy_back(const Player& p, const shared::proto::ClientMessage::VendorBuyback& m, const Reply& reply);

    Refusal use(const Player& p, uint64_t index);
    Refusal equip(const Player& p, uint64_t index, const std::string& slot_key);
    Refusal unequip(const Player& p, const std::string& slot_key);
    Refusal move_equipment(const Player& p, const std::string& from, const std::string& to);

    void house_chest(const Player& p, int32_t tx, int32_t ty, const Reply& reply,
                     const std::function<Refusal(HouseStore&, Goods&)>& action);
    void give_house(const Player& p);
    void place_house(const Player& p, const shared::proto::ClientMessage::PlaceHouse& m, const Reply& reply);

    void attack(const Player& p, const shared::proto::ClientMessage::SetTarget& target);
    void lay_corpse(const shared::proto::MobSnapshot& mob, const std::string& killer, double decay_secs);
    void loot(const Player& p, uint32_t corpse_id, std::optional<uint64_t> index, const Reply& reply);

    const std::vector<shared::proto::MobSnapshot>& mobs_;
    const std::vector<shared::proto::NpcSnapshot>& npcs_;
    std::vector<shared::proto::HouseSnapshot>& houses_;
    uint64_t& houses_rev_;

    std::map<std::string, Goods> goods_;  // by character key
    shared::proto::Inventory chest_;
    int64_t chest_coins_ = 0;
    uint64_t chest_rev_ = 1;
    std::map<std::pair<std::string, std::pair<int32_t, int32_t>>, HouseStore> house_stores_;  // owner, tile
    std::map<uint32_t, Corpse> corpses_;
    uint32_t next_corpse_ = 1;
    std::map<uint32_t, double> dead_;  // monster id -> seconds until it is back
    std::mt19937 rng_{20251218u};      // fixed: runs of the server repeat
};

}  // namespace testserver
