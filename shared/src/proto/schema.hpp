/*
 * Gives each wire type a compile-time tuple of member pointers through a specialisation of Schema,
 * then proves with static_assert that no tuple leaves a field out. Plain records come first, then
 * the alternatives of ClientMessage and ServerMessage. Data lives in the structs themselves; the
 * tuples say which members to visit and in what sequence. The checks in schema_check compare each
 * tuple with what aggregate initialisation of its type accepts, so a record and its list have to
 * be edited together. Both ends of a connection need the same lists, because a change of order or
 * length changes the bytes.
 */
#pragma once
// The field list of every record and message variant, in wire order. Each list drives both the writer
// and the reader (proto/codec.hpp), so the two directions cannot drift apart.
#include <tuple>
#include <utility>
#include <variant>

#include "shared/src/proto/codec.hpp"
#include "shared/src/proto/messages.hpp"
#include "shared/src/proto/records.hpp"

namespace shared::proto {

// The alias S keeps the entries short and works for nested types such as ClientMessage::Login. The
// tuple type is deduced from the pointers, and a call without entries gives an empty tuple.
// Explicit specialisations must stand in a namespace that encloses Schema, so the macro is used
// inside shared::proto. The closing semicolon comes from the place of use.
#define VELMORA_FIELDS(Type, ...)                               \
    template <>                                                 \
    struct Schema<Type> {                                       \
        using S = Type;                                         \
        static constexpr auto fields = std::tuple{__VA_ARGS__}; \
    }

// Order matters even where the compiler is content: swapping two entries of the same type still
// passes the checks at the end, yet it changes the layout and breaks exchange with a peer built
// from the former order.
VELMORA_FIELDS(Vec2, &S::x, &S::y);
VELMORA_FIELDS(ItemStack, &S::name, &S::amount, &S::stack_size, &S::type);
VELMORA_FIELDS(Inventory, &S::slots, &S::row_length);
VELMORA_FIELDS(Stats, &S::strength, &S::vitality, &S::armor, &S::base_damage, &S::dice, &S::max_health,
               &S::dps);
// The trailing underscore in class_ avoids the C++ keyword. Only member pointers are listed, so a
// member's name never matters to the layout; its position and type do.
VELMORA_FIELDS(CharacterSnapshot, &S::key, &S::account, &S::name, &S::class_, &S::level, &S::xp, &S::position,
               &S::direction, &S::facing, &S::health, &S::max_health, &S::food_buff_end, &S::seated,
               &S::near_campfire, &S::equipment);
VELMORA_FIELDS(MobSnapshot, &S::id, &S::name, &S::kind, &S::position, &S::facing, &S::health, &S::max_health,
               &S::level);
VELMORA_FIELDS(NpcSnapshot, &S::id, &S::name, &S::level, &S::position, &S::facing, &S::has_shop);
VELMORA_FIELDS(CorpseSnapshot, &S::id, &S::kind, &S::name, &S::position, &S::killer, &S::items, &S::coins);
VELMORA_FIELDS(ChestSnapshot, &S::position, &S::items, &S::coins);
VELMORA_FIELDS(HouseSnapshot, &S::tx, &S::ty, &S::kind, &S::facing, &S::owner, &S::placed_by);
VELMORA_FIELDS(DepletedNode, &S::tx, &S::ty, &S::remaining_secs);
VELMORA_FIELDS(ChatEntry, &S::sender, &S::text, &S::time);
VELMORA_FIELDS(WorldSnapshot, &S::characters, &S::mobs, &S::npcs, &S::chat_log, &S::depleted_nodes,
               &S::houses, &S::chest, &S::corpses, &S::full, &S::houses_rev, &S::chest_rev);
VELMORA_FIELDS(CharacterSummary, &S::name, &S::class_, &S::level, &S::equipment);
VELMORA_FIELDS(AdminAccountInfo, &S::name, &S::is_admin, &S::character_count);
VELMORA_FIELDS(StockEntry, &S::item_name, &S::cost_copper, &S::buyable, &S::cost_items);
VELMORA_FIELDS(BuybackEntry, &S::item_name, &S::amount, &S::cost_copper);

// ClientMessage, one line per variant in tag order.
VELMORA_FIELDS(ClientMessage::Login, &S::account_name, &S::password);
// Same two entries as Login, so the field list alone cannot tell the two requests apart. The
// variant tag does, which is why the order of alternatives is as much a part of the protocol as
// the fields.
VELMORA_FIELDS(ClientMessage::CreateAccount, &S::account_name, &S::password);
VELMORA_FIELDS(ClientMessage::ChangePassword, &S::old_password, &S::new_password);
// No entries: fields is an empty tuple and the message carries nothing beyond its tag. The line is
// still needed, because the completeness check reads Schema<T>::fields for every alternative of
// the variant.
VELMORA_FIELDS(ClientMessage::AdminListAccounts);
VELMORA_FIELDS(ClientMessage::AdminCreateAccount, &S::account_name, &S::password);
VELMORA_FIELDS(ClientMessage::AdminSetAdmin, &S::account_name, &S::is_admin);
VELMORA_FIELDS(ClientMessage::ListCharacters);
VELMORA_FIELDS(ClientMessage::CreateCharacter, &S::character_name, &S::class_);
VELMORA_FIELDS(ClientMessage::SelectCharacter, &S::character_name);
VELMORA_FIELDS(ClientMessage::LeaveWorld);
VELMORA_FIELDS(ClientMessage::DeleteCharacter, &S::character_name);
VELMORA_FIELDS(ClientMessage::Move, &S::direction);
VELMORA_FIELDS(ClientMessage::Chat, &S::text);
VELMORA_FIELDS(ClientMessage::SetTarget, &S::target_type, &S::target_id, &S::attack);
VELMORA_FIELDS(ClientMessage::AttackTarget);
VELMORA_FIELDS(ClientMessage::BuyItem, &S::vendor_id, &S::item_name, &S::amount);
VELMORA_FIELDS(ClientMessage::SellItem, &S::vendor_id, &S::index);
VELMORA_FIELDS(ClientMessage::VendorBuyback, &S::vendor_id, &S::index);
VELMORA_FIELDS(ClientMessage::InventoryMove, &S::from_slot, &S::to_slot, &S::amount);
VELMORA_FIELDS(ClientMessage::UseItem, &S::index);
VELMORA_FIELDS(ClientMessage::CheatAddCoins, &S::amount);
VELMORA_FIELDS(ClientMessage::EquipItem, &S::index, &S::equipment_slot);
VELMORA_FIELDS(ClientMessage::UnequipItem, &S::equipment_slot);
VELMORA_FIELDS(ClientMessage::MoveEquipment, &S::from_slot, &S::to_slot);
VELMORA_FIELDS(ClientMessage::PlaceHouse, &S::tx, &S::ty, &S::kind, &S::facing);
VELMORA_FIELDS(ClientMessage::DemolishHouse, &S::tx, &S::ty);
VELMORA_FIELDS(ClientMessage::ChestDeposit, &S::index, &S::amount);
VELMORA_FIELDS(ClientMessage::ChestWithdraw, &S::index, &S::amount);
VELMORA_FIELDS(ClientMessage::ChestDepositCoins, &S::amount);
VELMORA_FIELDS(ClientMessage::ChestWithdrawCoins, &S::amount);
VELMORA_FIELDS(ClientMessage::OpenVendor, &S::npc_id);
VELMORA_FIELDS(ClientMessage::LootCorpse, &S::corpse_id);
VELMORA_FIELDS(ClientMessage::LootCorpseItem, &S::corpse_id, &S::index);
VELMORA_FIELDS(ClientMessage::OpenHouseChest, &S::tx, &S::ty);
// The four HouseChest transfer messages put tx and ty ahead of the fields of their Chest
// counterparts: ChestDeposit is index, amount, and this one is tx, ty, index, amount.
VELMORA_FIELDS(ClientMessage::HouseChestDeposit, &S::tx, &S::ty, &S::index, &S::amount);
VELMORA_FIELDS(ClientMessage::HouseChestWithdraw, &S::tx, &S::ty, &S::index, &S::amount);
VELMORA_FIELDS(ClientMessage::HouseChestDepositCoins, &S::tx, &S::ty, &S::amount);
VELMORA_FIELDS(ClientMessage::HouseChestWithdrawCoins, &S::tx, &S::ty, &S::amount);
VELMORA_FIELDS(ClientMessage::Logout);

// ServerMessage, one line per variant in tag order.
VELMORA_FIELDS(ServerMessage::ConnectOk, &S::protocol_version, &S::account_creation_open);
// The variants ending in Fail all list a single reason. They remain separate types so that the tag
// tells which request was refused.
VELMORA_FIELDS(ServerMessage::ConnectFail, &S::reason);
VELMORA_FIELDS(ServerMessage::LoginOk, &S::characters, &S::is_admin, &S::max_characters);
VELMORA_FIELDS(ServerMessage::LoginFail, &S::reason);
VELMORA_FIELDS(ServerMessage::CreateAccountOk, &S::characters, &S::is_admin, &S::max_characters);
VELMORA_FIELDS(ServerMessage::CreateAccountFail, &S::reason);
VELMORA_FIELDS(ServerMessage::AdminStatus, &S::is_admin);
VELMORA_FIELDS(ServerMessage::PasswordChangeOk);
VELMORA_FIELDS(ServerMessage::PasswordChangeFail, &S::reason);
VELMORA_FIELDS(ServerMessage::AdminAccounts, &S::accounts);
VELMORA_FIELDS(ServerMessage::AdminActionFail, &S::reason);
VELMORA_FIELDS(ServerMessage::CharacterList, &S::characters, &S::max_characters, &S::unlocked_classes);
VELMORA_FIELDS(ServerMessage::CreateCharacterOk);
VELMORA_FIELDS(ServerMessage::CreateCharacterFail, &S::reason);
VELMORA_FIELDS(ServerMessage::SelectCharacterOk);
VELMORA_FIELDS(ServerMessage::SelectCharacterFail, &S::reason);
VELMORA_FIELDS(ServerMessage::DeleteCharacterOk);
VELMORA_FIELDS(ServerMessage::DeleteCharacterFail, &S::reason);
VELMORA_FIELDS(ServerMessage::WorldState, &S::data);
// A different type from ClientMessage::Chat, which lists just text; the qualified name keeps the
// two specialisations apart. It repeats the entries of ChatEntry and appends private_, again with
// an underscore because of the keyword.
VELMORA_FIELDS(ServerMessage::Chat, &S::sender, &S::text, &S::time, &S::private_);
VELMORA_FIELDS(ServerMessage::Attack, &S::attacker_type, &S::attacker_id, &S::target_type, &S::target_id,
               &S::damage, &S::weapon_image, &S::attacker_pos, &S::target_pos);
VELMORA_FIELDS(ServerMessage::Heal, &S::target_type, &S::target_id, &S::amount, &S::target_pos);
VELMORA_FIELDS(ServerMessage::Xp, &S::amount, &S::target_pos);
VELMORA_FIELDS(ServerMessage::PlayerData, &S::inventory, &S::equipment, &S::stats, &S::coins);
VELMORA_FIELDS(ServerMessage::BuyItemFail, &S::reason);
VELMORA_FIELDS(ServerMessage::GatherStart, &S::tx, &S::ty, &S::duration_secs);
VELMORA_FIELDS(ServerMessage::PlaceHouseFail, &S::reason);
VELMORA_FIELDS(ServerMessage::DemolishHouseFail, &S::reason);
VELMORA_FIELDS(ServerMessage::GatherEnd, &S::item, &S::amount);
VELMORA_FIELDS(ServerMessage::VendorStock, &S::npc_id, &S::stock, &S::buyback);
VELMORA_FIELDS(ServerMessage::CorpseLoot, &S::corpse_id, &S::items, &S::coins);
VELMORA_FIELDS(ServerMessage::CorpseLootFail, &S::reason);
VELMORA_FIELDS(ServerMessage::HouseChest, &S::tx, &S::ty, &S::items, &S::coins);
VELMORA_FIELDS(ServerMessage::HouseChestFail, &S::reason);

#undef VELMORA_FIELDS

// Each list names every field of its type: the type takes the listed fields as aggregate initialisers,
// in order, and nothing more. A field added to a record but not to its list fails to compile here.
namespace schema_check {

// Stands in for a field of unknown type, since it converts to whatever the initialiser asks for.
// The conversion has no body because it is named only inside a requires expression, which is never
// evaluated.
struct AnyValue {
    template <class T>
    operator T() const;
};

// Left without a definition, so an entry that is not a pointer to member has no type to offer.
template <class M>
struct member_of;
// Splits a pointer of type F C::* and keeps F, the declared type of the field, so the check can
// form a value of exactly that type without narrowing.
template <class C, class F>
struct member_of<F C::*> {
    using type = F;
};

// The tuple argument is there just to deduce Ms; its value is not read. R has to be named by the
// caller.
template <class R, class... Ms>
constexpr bool lists_every_field(const std::tuple<Ms...>&) {
    // Two tests together pin the field count. For Vec2, values for x and y must be accepted, and
    // the same two plus an AnyValue must be refused. Were y missing from the list, x plus AnyValue
    // would be accepted and the result would be false. Because the expressions depend on template
    // parameters, an invalid one yields false instead of stopping the build.
    return requires {
        R{std::declval<typename member_of<Ms>::type>()...};
    }
    &&!requires {
        R{std::declval<typename member_of<Ms>::type>()..., AnyValue{}};
    };
}

// Joins a type with its own list, so the assertions below need to name only the type.
template <class R>
constexpr bool complete = lists_every_field<R>(Schema<R>::fields);

// Declared without a body, so all_complete works only for a std::variant.
template <class Variant>
struct all_complete;
template <class... Alts>
struct all_complete<std::variant<Alts...>> {
    // The fold requires every alternative to pass; one incomplete message makes the whole value
    // false.
    static constexpr bool value = (complete<Alts> && ...);
};

// Records are named by hand here. A new record with a list above must also be added to these
// assertions, or a forgotten field in it goes unnoticed.
static_assert(complete<Vec2> && complete<ItemStack> && complete<Inventory> && complete<Stats>);
static_assert(complete<CharacterSnapshot> && complete<MobSnapshot> && complete<NpcSnapshot>);
static_assert(complete<CorpseSnapshot> && complete<ChestSnapshot> && complete<HouseSnapshot>);
static_assert(complete<DepletedNode> && complete<ChatEntry> && complete<WorldSnapshot>);
static_assert(complete<CharacterSummary> && complete<AdminAccountInfo> && complete<StockEntry>);
static_assert(complete<BuybackEntry>);
// The alternatives come from the variant itself, so a new message is checked without an edit here.
// Their order, which sets the tags, is not checked.
static_assert(all_complete<ClientMessage::Variant>::value);
static_assert(all_complete<ServerMessage::Variant>::value);

}  // namespace schema_check

}  // namespace shared::proto
