/*
 * Defines one plain struct per request or server message, and for each direction a wrapper that
 * holds exactly one of them in a std::variant. A sender builds the wrapper from a struct and
 * passes it to proto::encode; decode_frames default-constructs a wrapper, lets the codec fill it
 * and returns it. The structs carry no logic beyond memberwise equality, so ranges and permissions
 * are for the code that handles a message to check. A new message goes at the end of its variant,
 * together with an alias, a codec field list and a higher count in the static_assert.
 */
#pragma once
// Every message of the game protocol. The variant index of a message is its tag on the wire, so the
// order of the alternatives below must never change. Field lists for the codec are in proto/schema.hpp.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "shared/src/proto/records.hpp"

namespace shared::proto {

// The variants of the client's requests. Code names them through ClientMessage (ClientMessage::Login);
// they are defined out here because a nested struct's member defaults are not usable until the
// enclosing class is complete, which std::variant needs.
namespace client_msg {

// Tag 0. As the first alternative it is also what a default-constructed ClientMessage holds, with
// both strings empty, so it has to stay default-constructible.
struct Login {
    std::string account_name;
    std::string password;
    bool operator==(const Login&) const = default;
};
struct CreateAccount {
    std::string account_name;
    std::string password;
    bool operator==(const CreateAccount&) const = default;
};
struct ChangePassword {
    std::string old_password;
    std::string new_password;
    bool operator==(const ChangePassword&) const = default;
};
// With no fields, the tag (3) is the whole meaning of this request. The same holds for the other
// empty structs, so they are told apart by variant position alone.
struct AdminListAccounts {
    bool operator==(const AdminListAccounts&) const = default;
};
// Same fields as CreateAccount but tag 4 instead of 1, so a handler can tell the two requests
// apart only by the alternative held.
struct AdminCreateAccount {
    std::string account_name;
    std::string password;
    bool operator==(const AdminCreateAccount&) const = default;
};
struct AdminSetAdmin {
    std::string account_name;
    // The wanted state, not a toggle: a message left at its default asks for the flag to be false.
    bool is_admin = false;
    bool operator==(const AdminSetAdmin&) const = default;
};
struct ListCharacters {
    bool operator==(const ListCharacters&) const = default;
};
struct CreateCharacter {
    std::string character_name;
    // The trailing underscore is there because class is a C++ keyword.
    std::string class_;
    bool operator==(const CreateCharacter&) const = default;
};
struct SelectCharacter {
    std::string character_name;
    bool operator==(const SelectCharacter&) const = default;
};
struct LeaveWorld {
    bool operator==(const LeaveWorld&) const = default;
};
struct DeleteCharacter {
    std::string character_name;
    bool operator==(const DeleteCharacter&) const = default;
};
// Default construction gives (0, 0), which is a stop request. The components are plain floats with
// no length limit in the type, so a receiver cannot assume a unit vector.
struct Move {
    Vec2 direction;  // the zero vector stops
    bool operator==(const Move&) const = default;
};
struct Chat {
    std::string text;
    bool operator==(const Chat&) const = default;
};
struct SetTarget {
    TargetType target_type = TargetType::None;
    // One string serves each target type, although mobs and corpses have uint32_t ids in the
    // snapshots, so a numeric id has to travel as text.
    std::string target_id;
    bool attack = false;
    bool operator==(const SetTarget&) const = default;
};
// Names no target itself; SetTarget is the request that carries a target type and id.
struct AttackTarget {
    bool operator==(const AttackTarget&) const = default;
};
struct BuyItem {
    std::string vendor_id;
    std::string item_name;
    // Signed, so zero and negative amounts can be represented and may arrive. The same goes for
    // the other amount fields in these requests.
    int32_t amount = 0;
    bool operator==(const BuyItem&) const = default;
};
struct SellItem {
    std::string vendor_id;
    // A fixed 64-bit width keeps the encoding independent of the platform's size_t. The value
    // carries no bound, so it needs a range check before it is used as a subscript.
    uint64_t index = 0;
    bool operator==(const SellItem&) const = default;
};
// Identical in layout to SellItem; tag 17 against 16 is what separates buying back from selling,
// so swapping the two in the variant would compile and silently exchange their meaning.
struct VendorBuyback {
    std::string vendor_id;
    uint64_t index = 0;
    bool operator==(const VendorBuyback&) const = default;
};
// Slots here are numbers, whereas MoveEquipment names its slots with strings, so the two kinds of
// slot are not interchangeable.
struct InventoryMove {
    uint64_t from_slot = 0;
    uint64_t to_slot = 0;
    int32_t amount = 0;
    bool operator==(const InventoryMove&) const = default;
};
struct UseItem {
    uint64_t index = 0;
    bool operator==(const UseItem&) const = default;
};
struct CheatAddCoins {
    // As wide as the coins field of PlayerData. Adding it to a balance can still overflow int64_t
    // at the extremes.
    int64_t amount = 0;
    bool operator==(const CheatAddCoins&) const = default;
};
struct EquipItem {
    uint64_t index = 0;
    std::string equipment_slot;  // empty: the server picks the slot
    bool operator==(const EquipItem&) const = default;
};
struct UnequipItem {
    std::string equipment_slot;
    bool operator==(const UnequipItem&) const = default;
};
struct MoveEquipment {
    std::string from_slot;
    std::string to_slot;
    bool operator==(const MoveEquipment&) const = default;
};
// Kind and facing together decide the covered tiles through footprint_size: a House facing South
// covers 2 by 3 tiles, and the same House facing East covers 3 by 2.
struct PlaceHouse {
    int32_t tx = 0;
    int32_t ty = 0;
    HouseKind kind = HouseKind::House;
    HouseFacing facing = HouseFacing::South;
    bool operator==(const PlaceHouse&) const = default;
};
// Only a tile pair identifies the building; HouseSnapshot has no id either, so the position serves
// as its identity.
struct DemolishHouse {
    int32_t tx = 0;
    int32_t ty = 0;
    bool operator==(const DemolishHouse&) const = default;
};
// Carries no location, unlike HouseChestDeposit, which adds the tile pair of a house.
struct ChestDeposit {
    uint64_t index = 0;
    int32_t amount = 0;
    bool operator==(const ChestDeposit&) const = default;
};
struct ChestWithdraw {
    uint64_t index = 0;
    int32_t amount = 0;
    bool operator==(const ChestWithdraw&) const = default;
};
struct ChestDepositCoins {
    int64_t amount = 0;
    bool operator==(const ChestDepositCoins&) const = default;
};
struct ChestWithdrawCoins {
    int64_t amount = 0;
    bool operator==(const ChestWithdrawCoins&) const = default;
};
struct OpenVendor {
    std::string npc_id;
    bool operator==(const OpenVendor&) const = default;
};
struct LootCorpse {
    uint32_t corpse_id = 0;
    bool operator==(const LootCorpse&) const = default;
};
// Extends LootCorpse with a position, so one request addresses the corpse as a whole and the other
// a single entry.
struct LootCorpseItem {
    uint32_t corpse_id = 0;
    uint64_t index = 0;
    bool operator==(const LootCorpseItem&) const = default;
};
struct OpenHouseChest {
    int32_t tx = 0;
    int32_t ty = 0;
    bool operator==(const OpenHouseChest&) const = default;
};
// Repeats the tile pair that OpenHouseChest uses, so the request says by itself which house is
// meant. The other house chest requests do the same.
struct HouseChestDeposit {
    int32_t tx = 0;
    int32_t ty = 0;
    uint64_t index = 0;
    int32_t amount = 0;
    bool operator==(const HouseChestDeposit&) const = default;
};
struct HouseChestWithdraw {
    int32_t tx = 0;
    int32_t ty = 0;
    uint64_t index = 0;
    int32_t amount = 0;
    bool operator==(const HouseChestWithdraw&) const = default;
};
struct HouseChestDepositCoins {
    int32_t tx = 0;
    int32_t ty = 0;
    int64_t amount = 0;
    bool operator==(const HouseChestDepositCoins&) const = default;
};
struct HouseChestWithdrawCoins {
    int32_t tx = 0;
    int32_t ty = 0;
    int64_t amount = 0;
    bool operator==(const HouseChestWithdrawCoins&) const = default;
};
// Last alternative, tag 38. A new request goes after it in the variant, since putting one before
// it would shift this tag.
struct Logout {
    bool operator==(const Logout&) const = default;
};

}  // namespace client_msg

// A request from the client to the server. Built from any of its variants:
// `net.send(ClientMessage::Logout{})`.
struct ClientMessage {
    using Login = client_msg::Login;
    using CreateAccount = client_msg::CreateAccount;
    using ChangePassword = client_msg::ChangePassword;
    using AdminListAccounts = client_msg::AdminListAccounts;
    using AdminCreateAccount = client_msg::AdminCreateAccount;
    using AdminSetAdmin = client_msg::AdminSetAdmin;
    using ListCharacters = client_msg::ListCharacters;
    using CreateCharacter = client_msg::CreateCharacter;
    using SelectCharacter = client_msg::SelectCharacter;
    using LeaveWorld = client_msg::LeaveWorld;
    using DeleteCharacter = client_msg::DeleteCharacter;
    using Move = client_msg::Move;
    using Chat = client_msg::Chat;
    using SetTarget = client_msg::SetTarget;
    using AttackTarget = client_msg::AttackTarget;
    using BuyItem = client_msg::BuyItem;
    using SellItem = client_msg::SellItem;
    using VendorBuyback = client_msg::VendorBuyback;
    using InventoryMove = client_msg::InventoryMove;
    using UseItem = client_msg::UseItem;
    using CheatAddCoins = client_msg::CheatAddCoins;
    using EquipItem = client_msg::EquipItem;
    using UnequipItem = client_msg::UnequipItem;
    using MoveEquipment = client_msg::MoveEquipment;
    using PlaceHouse = client_msg::PlaceHouse;
    using DemolishHouse = client_msg::DemolishHouse;
    using ChestDeposit = client_msg::ChestDeposit;
    using ChestWithdraw = client_msg::ChestWithdraw;
    using ChestDepositCoins = client_msg::ChestDepositCoins;
    using ChestWithdrawCoins = client_msg::ChestWithdrawCoins;
    using OpenVendor = client_msg::OpenVendor;
    using LootCorpse = client_msg::LootCorpse;
    using LootCorpseItem = client_msg::LootCorpseItem;
    using OpenHouseChest = client_msg::OpenHouseChest;
    using HouseChestDeposit = client_msg::HouseChestDeposit;
    using HouseChestWithdraw = client_msg::HouseChestWithdraw;
    using HouseChestDepositCoins = client_msg::HouseChestDepositCoins;
    using HouseChestWithdrawCoins = client_msg::HouseChestWithdrawCoins;
    using Logout = client_msg::Logout;

    using Variant =
        std::variant<Login, CreateAccount, ChangePassword, AdminListAccounts, AdminCreateAccount,
                     AdminSetAdmin, ListCharacters, CreateCharacter, SelectCharacter, LeaveWorld,
                     DeleteCharacter, Move, Chat, SetTarget, AttackTarget, BuyItem, SellItem, VendorBuyback,
                     InventoryMove, UseItem, CheatAddCoins, EquipItem, UnequipItem, MoveEquipment, PlaceHouse,
                     DemolishHouse, ChestDeposit, ChestWithdraw, ChestDepositCoins, ChestWithdrawCoins,
                     OpenVendor, LootCorpse, LootCorpseItem, OpenHouseChest, HouseChestDeposit,
                     HouseChestWithdraw, HouseChestDepositCoins, HouseChestWithdrawCoins, Logout>;
    // Assigning another alternative here changes what tag() returns; no separate tag is stored
    // that could get out of step.
    Variant msg;

    // Needed by the decoder, which creates an empty message first and then fills it. The result
    // holds a Login.
    ClientMessage() = default;
    // Not explicit, so a bare variant struct converts wherever a ClientMessage is expected. The
    // first condition rejects types the variant cannot hold, and the second leaves copies and
    // moves of ClientMessage to the implicit constructors.
    template <class M>
    requires std::is_constructible_v<Variant, M&&> &&
        (!std::is_same_v<std::remove_cvref_t<M>, ClientMessage>)ClientMessage(M&& m)
        : msg(std::forward<M>(m)) {}

    // The wire tag.
    uint32_t tag() const { return static_cast<uint32_t>(msg.index()); }
    bool operator==(const ClientMessage&) const = default;
};
// Tags run from 0 to 38. This catches an added or removed alternative but not two swapped ones,
// because the count stays the same.
static_assert(std::variant_size_v<ClientMessage::Variant> == 39);

// The variants of the server's messages, named through ServerMessage (ServerMessage::LoginOk).
namespace server_msg {

// Tag 0, and therefore the content of a default-constructed ServerMessage.
struct ConnectOk {
    std::string protocol_version;
    bool account_creation_open = false;
    bool operator==(const ConnectOk&) const = default;
};
struct ConnectFail {
    std::string reason;
    bool operator==(const ConnectFail&) const = default;
};
struct LoginOk {
    std::vector<CharacterSummary> characters;
    bool is_admin = false;
    uint32_t max_characters = 0;
    bool operator==(const LoginOk&) const = default;
};
struct LoginFail {
    std::string reason;
    bool operator==(const LoginFail&) const = default;
};
// Has the same fields as LoginOk, so a receiver gets the character list and limits from account
// creation without needing a separate login answer for them.
struct CreateAccountOk {
    std::vector<CharacterSummary> characters;
    bool is_admin = false;
    uint32_t max_characters = 0;
    bool operator==(const CreateAccountOk&) const = default;
};
struct CreateAccountFail {
    std::string reason;
    bool operator==(const CreateAccountFail&) const = default;
};
struct AdminStatus {
    bool is_admin = false;
    bool operator==(const AdminStatus&) const = default;
};
struct PasswordChangeOk {
    bool operator==(const PasswordChangeOk&) const = default;
};
struct PasswordChangeFail {
    std::string reason;
    bool operator==(const PasswordChangeFail&) const = default;
};
struct AdminAccounts {
    std::vector<AdminAccountInfo> accounts;
    bool operator==(const AdminAccounts&) const = default;
};
struct AdminActionFail {
    std::string reason;
    bool operator==(const AdminActionFail&) const = default;
};
struct CharacterList {
    std::vector<CharacterSummary> characters;
    uint32_t max_characters = 0;
    // Class names as strings, the form that unlocked_classes in rules.cpp returns, for example
    // "Warrior" and "Rogue". The login answers do not carry this list.
    std::vector<std::string> unlocked_classes;
    bool operator==(const CharacterList&) const = default;
};
struct CreateCharacterOk {
    bool operator==(const CreateCharacterOk&) const = default;
};
struct CreateCharacterFail {
    std::string reason;
    bool operator==(const CreateCharacterFail&) const = default;
};
struct SelectCharacterOk {
    bool operator==(const SelectCharacterOk&) const = default;
};
struct SelectCharacterFail {
    std::string reason;
    bool operator==(const SelectCharacterFail&) const = default;
};
struct DeleteCharacterOk {
    bool operator==(const DeleteCharacterOk&) const = default;
};
struct DeleteCharacterFail {
    std::string reason;
    bool operator==(const DeleteCharacterFail&) const = default;
};
// Potentially the largest message, as its maps and vectors have no size limit of their own. The
// encoder applies no frame cap, yet decode_frames refuses payloads above kMaxFrameLen, 1048576
// bytes, so a snapshot must stay within that to be received.
struct WorldState {
    WorldSnapshot data;
    bool operator==(const WorldState&) const = default;
};
// Separate from the client's Chat, which has only the text: the sender name and time are added in
// this direction. ChatEntry has the same first three fields but no private flag.
struct Chat {
    std::string sender;
    std::string text;
    int64_t time = 0;  // seconds since the Unix epoch
    bool private_ = false;
    bool operator==(const Chat&) const = default;
};
// Both positions travel with the event, so it can be located even if a snapshot no longer contains
// the attacker or the target.
struct Attack {
    TargetType attacker_type = TargetType::None;
    std::string attacker_id;
    TargetType target_type = TargetType::None;
    std::string target_id;
    int32_t damage = 0;
    std::string weapon_image;
    Vec2 attacker_pos;
    Vec2 target_pos;
    bool operator==(const Attack&) const = default;
};
struct Heal {
    TargetType target_type = TargetType::None;
    std::string target_id;
    int32_t amount = 0;
    Vec2 target_pos;
    bool operator==(const Heal&) const = default;
};
// Gives a position but no target id, so it cannot be tied to a particular character or mob from
// its fields alone.
struct Xp {
    int32_t amount = 0;
    Vec2 target_pos;
    bool operator==(const Xp&) const = default;
};
struct PlayerData {
    Inventory inventory;
    EquipmentMap equipment;
    Stats stats;
    int64_t coins = 0;
    bool operator==(const PlayerData&) const = default;
};
struct BuyItemFail {
    std::string reason;
    bool operator==(const BuyItemFail&) const = default;
};
struct GatherStart {
    int32_t tx = 0;
    int32_t ty = 0;
    // A length of time, not a point in time, so the receiver needs no clock shared with the
    // server.
    float duration_secs = 0.0f;
    bool operator==(const GatherStart&) const = default;
};
struct PlaceHouseFail {
    std::string reason;
    bool operator==(const PlaceHouseFail&) const = default;
};
struct DemolishHouseFail {
    std::string reason;
    bool operator==(const DemolishHouseFail&) const = default;
};
// Names no tile, so matching it to an earlier GatherStart depends on what the receiver remembers.
struct GatherEnd {
    std::string item;
    int32_t amount = 0;
    bool operator==(const GatherEnd&) const = default;
};
struct VendorStock {
    std::string npc_id;
    std::vector<StockEntry> stock;
    std::vector<BuybackEntry> buyback;
    bool operator==(const VendorStock&) const = default;
};
struct CorpseLoot {
    // The same id type as in LootCorpse and LootCorpseItem, which lets a receiver relate the
    // contents to the corpse it asked about.
    uint32_t corpse_id = 0;
    std::vector<ItemStack> items;
    int64_t coins = 0;
    bool operator==(const CorpseLoot&) const = default;
};
struct CorpseLootFail {
    std::string reason;
    bool operator==(const CorpseLootFail&) const = default;
};
// Identified by tile pair like the house chest requests, while ChestSnapshot has a Vec2 position
// instead.
struct HouseChest {
    int32_t tx = 0;
    int32_t ty = 0;
    Inventory items;
    int64_t coins = 0;
    bool operator==(const HouseChest&) const = default;
};
struct HouseChestFail {
    std::string reason;
    bool operator==(const HouseChestFail&) const = default;
};

}  // namespace server_msg

// A message from the server: answers, refusals (`...Fail` with a reason for the player), events and
// world data.
struct ServerMessage {
    using ConnectOk = server_msg::ConnectOk;
    using ConnectFail = server_msg::ConnectFail;
    using LoginOk = server_msg::LoginOk;
    using LoginFail = server_msg::LoginFail;
    using CreateAccountOk = server_msg::CreateAccountOk;
    using CreateAccountFail = server_msg::CreateAccountFail;
    using AdminStatus = server_msg::AdminStatus;
    using PasswordChangeOk = server_msg::PasswordChangeOk;
    using PasswordChangeFail = server_msg::PasswordChangeFail;
    using AdminAccounts = server_msg::AdminAccounts;
    using AdminActionFail = server_msg::AdminActionFail;
    using CharacterList = server_msg::CharacterList;
    using CreateCharacterOk = server_msg::CreateCharacterOk;
    using CreateCharacterFail = server_msg::CreateCharacterFail;
    using SelectCharacterOk = server_msg::SelectCharacterOk;
    using SelectCharacterFail = server_msg::SelectCharacterFail;
    using DeleteCharacterOk = server_msg::DeleteCharacterOk;
    using DeleteCharacterFail = server_msg::DeleteCharacterFail;
    using WorldState = server_msg::WorldState;
    using Chat = server_msg::Chat;
    using Attack = server_msg::Attack;
    using Heal = server_msg::Heal;
    using Xp = server_msg::Xp;
    using PlayerData = server_msg::PlayerData;
    using BuyItemFail = server_msg::BuyItemFail;
    using GatherStart = server_msg::GatherStart;
    using PlaceHouseFail = server_msg::PlaceHouseFail;
    using DemolishHouseFail = server_msg::DemolishHouseFail;
    using GatherEnd = server_msg::GatherEnd;
    using VendorStock = server_msg::VendorStock;
    using CorpseLoot = server_msg::CorpseLoot;
    using CorpseLootFail = server_msg::CorpseLootFail;
    using HouseChest = server_msg::HouseChest;
    using HouseChestFail = server_msg::HouseChestFail;

    using Variant =
        std::variant<ConnectOk, ConnectFail, LoginOk, LoginFail, CreateAccountOk, CreateAccountFail,
                     AdminStatus, PasswordChangeOk, PasswordChangeFail, AdminAccounts, AdminActionFail,
                     CharacterList, CreateCharacterOk, CreateCharacterFail, SelectCharacterOk,
                     SelectCharacterFail, DeleteCharacterOk, DeleteCharacterFail, WorldState, Chat, Attack,
                     Heal, Xp, PlayerData, BuyItemFail, GatherStart, PlaceHouseFail, DemolishHouseFail,
                     GatherEnd, VendorStock, CorpseLoot, CorpseLootFail, HouseChest, HouseChestFail>;
    Variant msg;

    ServerMessage() = default;
    // Works like the ClientMessage constructor: it accepts any alternative, or a ready Variant,
    // and stays out of the way when a ServerMessage is copied or moved.
    template <class M>
    requires std::is_constructible_v<Variant, M&&> &&
        (!std::is_same_v<std::remove_cvref_t<M>, ServerMessage>)ServerMessage(M&& m)
        : msg(std::forward<M>(m)) {}

    // Gives 0 for ConnectOk and 33 for HouseChestFail. Client tags use overlapping numbers, so a
    // tag has meaning only together with the direction of the message.
    uint32_t tag() const { return static_cast<uint32_t>(msg.index()); }
    // Compares the alternative held first and its fields second, so LoginFail and BuyItemFail with
    // the same reason are still unequal.
    bool operator==(const ServerMessage&) const = default;
};
static_assert(std::variant_size_v<ServerMessage::Variant> == 34);

}  // namespace shared::proto
