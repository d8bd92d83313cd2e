// Client and server messages: the byte examples, a round trip of every message kind, and every message
// cut short at every length.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shared/src/proto/framing.hpp"
#include "shared/tests/support/hex.hpp"

namespace {

using namespace shared::proto;
using CM = ClientMessage;
using SM = ServerMessage;
using shared::test::hex;

// Pins the wire format in both directions against fixed bytes. A round trip alone would not notice
// a change made to the encoder and decoder alike.
TEST(ProtoMessages, ClientPayloadBytes) {
    // Signed integers are zigzag-coded: 10 becomes 20 (14), -3 becomes 5 and -5 becomes 9. Values
    // above 250 take a marker and little-endian bytes, so 10'000 becomes 20'000, written FB 20 4E.
    // Unsigned ones are not doubled: corpse 300 is FB 2C 01. The largest `int64_t` doubles to
    // FFFFFFFFFFFFFFFE, which needs the FD marker and eight bytes. Strings carry their byte length
    // in front, and floats are four little-endian bytes.
    const std::pair<ClientMessage, const char*> cases[] = {
        {CM::Logout{}, "26"},
        {CM::Chat{"hi"}, "0C 02 68 69"},
        {CM::Move{{1.0f, 0.0f}}, "0B 00 00 80 3F 00 00 00 00"},
        {CM::Move{{0.0f, 0.0f}}, "0B 00 00 00 00 00 00 00 00"},
        {CM::SetTarget{TargetType::Mob, "7", true}, "0D 01 01 37 01"},
        {CM::SetTarget{TargetType::None, "", false}, "0D 03 00 00"},
        {CM::BuyItem{"smith", "Bread", 1}, "0F 05 73 6D 69 74 68 05 42 72 65 61 64 02"},
        {CM::InventoryMove{0, 14, 0}, "12 00 0E 00"},
        {CM::CheatAddCoins{10'000}, "14 FB 20 4E"},
        {CM::ChestWithdrawCoins{-5}, "1D 09"},
        {CM::PlaceHouse{10, -3, HouseKind::House, HouseFacing::East}, "18 14 05 00 01"},
        {CM::LootCorpseItem{300, 2}, "20 FB 2C 01 02"},
        {CM::HouseChestDeposit{5, 6, 3, 0}, "22 0A 0C 03 00"},
        {CM::EquipItem{2, ""}, "15 02 00"},
        {CM::Login{"ann", "pw"}, "00 03 61 6E 6E 02 70 77"},
        {CM::ChestDepositCoins{std::numeric_limits<int64_t>::max()}, "1C FD FE FF FF FF FF FF FF FF"},
    };
    for (const auto& [msg, bytes] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(encode_payload(msg), hex(bytes));
        // The same bytes read back: the test server decodes what the client sends.
        auto back = decode_message<ClientMessage>(hex(bytes));
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(back.value(), msg);
    }
    // The frame prefix is big-endian and always four bytes, unlike the little-endian,
    // variable-length integers inside the payload.
    EXPECT_EQ(encode(ClientMessage(CM::Logout{})), hex("00 00 00 01 26"));
}

TEST(ProtoMessages, ServerPayloadBytes) {
    // A default snapshot encodes as its tag and eleven zero bytes: six empty collections, no
    // chest, no corpses, the full flag off and two revisions of zero. A field added to the
    // snapshot changes that row.
    WorldSnapshot empty_partial;
    // Chat shows how the parts line up: tag 13, then 01 61 for "a", 02 68 69 for "hi", FB 20 4E
    // for the zigzagged 10'000 and 01 for the flag.
    const std::pair<const char*, ServerMessage> cases[] = {
        {"07", SM::PasswordChangeOk{}},
        {"0E", SM::SelectCharacterOk{}},
        {"06 01", SM::AdminStatus{true}},
        {"00 06 30 2E 31 39 2E 30 01", SM::ConnectOk{"0.19.0", true}},
        {"16 14 00 00 80 3F 00 00 00 40", SM::Xp{10, {1.0f, 2.0f}}},
        {"19 05 00 00 00 00 40", SM::GatherStart{-3, 0, 2.0f}},
        {"12 00 00 00 00 00 00 00 00 00 00 00", SM::WorldState{empty_partial}},
        {"1C 03 4C 6F 67 06", SM::GatherEnd{"Log", 3}},
        {"13 01 61 02 68 69 FB 20 4E 01", SM::Chat{"a", "hi", 10'000, true}},
    };
    for (const auto& [bytes, msg] : cases) {
        SCOPED_TRACE(bytes);
        auto got = decode_message<ServerMessage>(hex(bytes));
        ASSERT_TRUE(got.ok()) << got.error().text();
        EXPECT_EQ(got.value(), msg);
        // Encoding is checked as well as decoding, so these bytes are the one accepted form of
        // each message here, not just a readable one.
        EXPECT_EQ(encode_payload(msg), hex(bytes));
    }
}

TEST(ProtoMessages, BadServerPayloadsFail) {
    struct Case {
        const char* bytes;
        DecodeError want;
    };
    // Each row breaks one rule. FB 00 01 is tag 256 in its two-byte form and is reported by value,
    // not cut down to a byte. In 01 02 C3 28, C3 opens a two-byte character that 28 cannot
    // continue, so zero bytes are valid and one is bad. 1C 03 4C 6F 67 ends right after "Log",
    // where the amount should start. The snapshot rows use zero counts to step over the
    // collections and reach the chest tag and the full flag.
    const Case cases[] = {
        {"06 02", DecodeError::invalid_bool(2)},
        {"22", DecodeError::invalid_enum_index(34, 34)},
        {"FB 00 01", DecodeError::invalid_enum_index(256, 34)},
        {"FD 00 00 00 00 00 00 00 00", DecodeError::invalid_integer_type(IntType::U32, IntType::U64)},
        {"1C 03 4C 6F 67", DecodeError::end_of_data(1)},
        {"", DecodeError::end_of_data(1)},
        {"01 02 C3 28", DecodeError::invalid_utf8(0, 1)},
        {"15 06 00 00 00 00 00 00", DecodeError::invalid_enum_index(6, 6)},  // Heal of TargetType 6
        {"1E 01 01 00 01", DecodeError::end_of_data(1)},                  // loot stack ends after its amount
        {"20 00 00 01 02", DecodeError::invalid_option_tag(2)},           // house chest slot tag 2
        {"12 00 00 00 00 00 00 02", DecodeError::invalid_option_tag(2)},  // snapshot chest tag 2
        {"12 00 00 00 00 00 00 00 00 03", DecodeError::invalid_bool(3)},  // snapshot full flag 3
    };
    for (const Case& c : cases) {
        auto r = decode_message<ServerMessage>(hex(c.bytes));
        ASSERT_FALSE(r.ok()) << c.bytes;
        // The error is compared as a value with its numbers, not only by kind; the text is just
        // for the failure message.
        EXPECT_EQ(r.error(), c.want) << c.bytes << ": " << r.error().text();
    }
}

// One value of every message kind, with fields that are not their defaults.
std::vector<ClientMessage> client_samples() {
    // Order matters: the sample at index i must have tag i, so a new message goes at its own place
    // in the list. The numbers cross the integer size limits: 300 needs two bytes, 70'000 and
    // 4'000'000'000 need four, and 1 << 40 needs eight. Both ends of `int64_t` and multi-byte
    // UTF-8 text are included too.
    return {
        CM::Login{"ann", "secret pw"},
        CM::CreateAccount{"bob", "p\xC3\xA4ss"},
        CM::ChangePassword{"old", "new one"},
        CM::AdminListAccounts{},
        CM::AdminCreateAccount{"carl", "xyz"},
        CM::AdminSetAdmin{"carl", true},
        CM::ListCharacters{},
        CM::CreateCharacter{"Hero", "Rogue"},
        CM::SelectCharacter{"Hero"},
        CM::LeaveWorld{},
        CM::DeleteCharacter{"Old Hero"},
        CM::Move{{-0.7071f, 0.7071f}},
        CM::Chat{"hello \xE4\xB8\x96\xE7\x95\x8C"},
        CM::SetTarget{TargetType::Node, "12,34", true},
        CM::AttackTarget{},
        CM::BuyItem{"smith", "Bread", 3},
        CM::SellItem{"smith", 15},
        CM::VendorBuyback{"smith", 2},
        CM::InventoryMove{3, 300, -1},
        CM::UseItem{70'000},
        CM::CheatAddCoins{10'000},
        CM::EquipItem{4, "MainHand"},
        CM::UnequipItem{"Head"},
        CM::MoveEquipment{"Finger1", "Finger2"},
        CM::PlaceHouse{-10, 300, HouseKind::Tavern, HouseFacing::East},
        CM::DemolishHouse{17, -2},
        CM::ChestDeposit{5, 1},
        CM::ChestWithdraw{6, 0},
        CM::ChestDepositCoins{std::numeric_limits<int64_t>::max()},
        CM::ChestWithdrawCoins{std::numeric_limits<int64_t>::min()},
        CM::OpenVendor{"npc_baker"},
        CM::LootCorpse{4'000'000'000u},
        CM::LootCorpseItem{300, 1ull << 40},
        CM::OpenHouseChest{100, 200},
        CM::HouseChestDeposit{1, 2, 3, 4},
        CM::HouseChestWithdraw{-1, -2, 7, -8},
        CM::HouseChestDepositCoins{9, 10, 123'456'789'012},
        CM::HouseChestWithdrawCoins{11, 12, -1},
        CM::Logout{},
    };
}

// Puts something in every collection, so the WorldState sample takes the round trip and the cuts
// through the nested element types as well. An empty snapshot would test little more than zero
// counts.
WorldSnapshot sample_snapshot() {
    WorldSnapshot s;
    CharacterSnapshot c;
    c.key = "ann:hero";
    c.account = "ann";
    c.name = "Hero";
    c.class_ = "Priest";
    c.level = 7;
    c.xp = -3;
    c.position = {10.5f, -4.25f};
    c.direction = {0.0f, 1.0f};
    c.facing = 3.14f;
    c.health = 41;
    c.max_health = 80;
    c.food_buff_end = 1.7e9;
    c.seated = true;
    c.near_campfire = true;
    c.equipment = {{"MainHand", "Sword_01"}, {"Head", "Helmet_02"}};
    s.characters.emplace(c.key, c);
    // The copy differs where the encoding branches: the optional food buff is absent here and
    // present in the first character, and the equipment is empty instead of filled.
    CharacterSnapshot d = c;
    d.key = "bob:x";
    d.food_buff_end.reset();
    d.equipment.clear();
    s.characters.emplace(d.key, d);
    // The map key and the id inside the snapshot are written separately, so they are repeated here
    // to agree. Ids 3 and 900 take the one-byte and the two-byte integer form.
    s.mobs.emplace(3, MobSnapshot{3, "Old Troll", MobKind::Troll, {1, 2}, -1.5f, 100, 120, -1});
    s.mobs.emplace(900, MobSnapshot{900, "Lich", MobKind::Lich, {100, 200}, 0.5f, 1, 5000, 30});
    s.npcs.emplace("smith", NpcSnapshot{"smith", "Smith", 5, {3, 4}, 1.0f, true});
    s.chat_log = {{"ann", "hi all", 1'700'000'000}, {"[SERVER]", "restart soon", -1}};
    s.depleted_nodes = {{-1, 2, 1.5f}, {300, 500, 0.0f}};
    s.houses = {{10, 20, HouseKind::Chapel, HouseFacing::East, "ann", "Hero"}};
    ChestSnapshot chest;
    chest.position = {50, 60};
    // One filled slot and one empty slot cover both option tags inside a list.
    chest.items.slots = {ItemStack{"Bread", 2, 20, "Food"}, std::nullopt};
    chest.items.row_length = 2;
    chest.coins = 123'456;
    s.chest = chest;
    s.corpses.emplace(77, CorpseSnapshot{77,
                                         MobKind::Goblin,
                                         "Goblin",
                                         {8, 9},
                                         "Hero",
                                         {ItemStack{"Copper Coin", 3, 999, "Currency"}},
                                         12});
    s.full = true;
    s.houses_rev = 5;
    // Above the 32-bit range, so a revision cut to 32 bits would come back as zero and fail the
    // comparison.
    s.chest_rev = 1ull << 33;
    return s;
}

std::vector<ServerMessage> server_samples() {
    CharacterSummary hero{"Hero", "Warrior", 12, {{"Chest", "Plate_03"}}};
    CharacterSummary mage{"Mage", "Priest", 1, {}};
    Inventory inv;
    // Empty slots lie before and between the filled ones, so a decoder that dropped them would
    // shift the items and break equality.
    inv.slots = {std::nullopt, ItemStack{"Axe_01", 1, 1, "Equipment"}, std::nullopt,
                 ItemStack{"Log_01", 17, 20, "Material"}};
    inv.row_length = 4;
    Stats stats{12, 9, 30, 7, {{1, 6}, {2, 4}}, 95, 4.75f};
    // Same rule as for the client samples: position equals tag, here 0 to 33. VendorStock has one
    // offer with an empty cost list and one with two costs, so both list shapes are encoded.
    return {
        SM::ConnectOk{"0.19.0", true},
        SM::ConnectFail{"Server full"},
        SM::LoginOk{{hero, mage}, true, 4},
        SM::LoginFail{"Wrong password"},
        SM::CreateAccountOk{{hero}, false, 3},
        SM::CreateAccountFail{"Name taken"},
        SM::AdminStatus{true},
        SM::PasswordChangeOk{},
        SM::PasswordChangeFail{"Too short"},
        SM::AdminAccounts{{{"ann", true, 2}, {"bob", false, 1ull << 35}}},
        SM::AdminActionFail{"Not allowed"},
        SM::CharacterList{{hero, mage}, 5, {"Warrior", "Rogue", "Priest"}},
        SM::CreateCharacterOk{},
        SM::CreateCharacterFail{"Bad name"},
        SM::SelectCharacterOk{},
        SM::SelectCharacterFail{"No such character"},
        SM::DeleteCharacterOk{},
        SM::DeleteCharacterFail{"In use"},
        SM::WorldState{sample_snapshot()},
        SM::Chat{"bob", "psst", 1'700'000'123, true},
        SM::Attack{TargetType::Player, "ann:hero", TargetType::Mob, "3", 17, "Sword01", {1, 2}, {3, 4}},
        SM::Heal{TargetType::Player, "ann:hero", 25, {5, 6}},
        SM::Xp{-10, {7, 8}},
        SM::PlayerData{inv, {{"MainHand", "Axe_01"}, {"Back", "Cape_01"}}, stats, -42},
        SM::BuyItemFail{"Not enough coins"},
        SM::GatherStart{-3, 400, 2.5f},
        SM::PlaceHouseFail{"Blocked"},
        SM::DemolishHouseFail{"Not yours"},
        SM::GatherEnd{"Stone_01", 2},
        SM::VendorStock{
            "smith",
            {{"Sword_01", 500, true, {}}, {"Shield_02", 0, false, {{"Log_01", 5}, {"Stone_01", -2}}}},
            {{"Bread", 3, 12}}},
        SM::CorpseLoot{4'000'000'000u, {ItemStack{"Copper Coin", 4, 999, "Currency"}}, 250},
        SM::CorpseLootFail{"Too far"},
        SM::HouseChest{-5, 6, inv, std::numeric_limits<int64_t>::min()},
        SM::HouseChestFail{"Locked"},
    };
}

// Together the two checks prove one sample per message kind: the count equals the number of
// variant alternatives, and each index equals its sample's tag. A kind added without a sample
// fails on the count; two swapped samples fail on their tags.
template <class Msg>
void expect_samples_cover_every_tag(const std::vector<Msg>& samples) {
    ASSERT_EQ(samples.size(), std::variant_size_v<typename Msg::Variant>);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].tag(), i);
}

template <class Msg>
void expect_round_trip(const std::vector<Msg>& samples) {
    // A fatal assertion in the helper returns only from the helper, so the samples below are still
    // tried after a count mismatch.
    expect_samples_cover_every_tag(samples);
    for (const Msg& m : samples) {
        SCOPED_TRACE(m.tag());
        const std::vector<uint8_t> payload = encode_payload(m);
        ASSERT_FALSE(payload.empty());
        EXPECT_EQ(payload[0], m.tag());  // every tag is below 251: one byte
        auto back = decode_message<Msg>(payload);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(back.value(), m);

        // And framed: the prefix holds the payload length, the frame decodes to the same message.
        std::vector<uint8_t> frame = encode(m);
        ASSERT_EQ(frame.size(), payload.size() + 4);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4));
        // The message type has to be named: without it `decode_frames` yields server messages, and
        // client frames would be read against the wrong table.
        auto msgs = decode_frames<Msg>(frame);
        ASSERT_TRUE(msgs.ok()) << msgs.error().text();
        ASSERT_EQ(msgs.value().size(), 1u);
        EXPECT_EQ(msgs.value()[0], m);
        EXPECT_TRUE(frame.empty());
    }
}

TEST(ProtoMessages, EveryClientMessageRoundTrips) {
    expect_round_trip(client_samples());
}
TEST(ProtoMessages, EveryServerMessageRoundTrips) {
    expect_round_trip(server_samples());
}

// Cuts each payload at every length from zero to one byte short of whole. Each cut must fail as
// end of data, so the samples also show that no message has an optional tail a sender could leave
// out. Logout, a single tag byte, has only the empty cut.
template <class Msg>
void expect_every_cut_fails(const std::vector<Msg>& samples) {
    for (const Msg& m : samples) {
        const std::vector<uint8_t> payload = encode_payload(m);
        for (size_t len = 0; len < payload.size(); ++len) {
            std::vector<uint8_t> cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(len));
            auto r = decode_message<Msg>(cut);
            ASSERT_FALSE(r.ok()) << "tag " << m.tag() << " cut to " << len << " of " << payload.size();
            // The kind matters as well as the failure: another kind would mean that the decoder
            // misread the remaining bytes instead of noticing that they ran out.
            ASSERT_EQ(r.error().kind, DecodeErrorKind::EndOfData)
                << "tag " << m.tag() << " cut to " << len << ": " << r.error().text();
            ASSERT_GE(r.error().missing, 1u);

            // Framed with the short length, the frame fails as undecodable with that length.
            std::vector<uint8_t> buf = {0, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
            // The prefix built above has its two upper bytes fixed at zero, so it is right only
            // for lengths below 65'536. A larger sample would wrap without this check.
            ASSERT_LT(len, 65'536u);
            buf.insert(buf.end(), cut.begin(), cut.end());
            // The prefix states the cut length, so the frame counts as complete and must fail.
            // With the original length it would be a partial frame, and the decoder would just
            // wait for more.
            auto f = decode_frames<Msg>(buf);
            ASSERT_FALSE(f.ok());
            EXPECT_EQ(f.error().kind, IoErrorKind::InvalidData);
            // Ties both paths together: the frame error must carry the same text as decoding the
            // bare payload, after the frame's length.
            EXPECT_EQ(f.error().text(),
                      "undecodable frame (" + std::to_string(len) + " B): " + r.error().text());
        }
    }
}

TEST(ProtoMessages, EveryClientMessageCutShortFailsWithEndOfData) {
    expect_every_cut_fails(client_samples());
}
TEST(ProtoMessages, EveryServerMessageCutShortFailsWithEndOfData) {
    expect_every_cut_fails(server_samples());
}

TEST(ProtoMessages, ImplicitConstructionFromAVariant) {
    // No wrapper is written out here, unlike the explicit `ClientMessage(...)` elsewhere; this
    // stops compiling if the conversion becomes explicit.
    ClientMessage m = CM::Chat{"x"};
    EXPECT_EQ(m.tag(), 12u);
    ServerMessage s = SM::HouseChestFail{"no"};
    // 33 is the last server tag, next to the 34 that the bad-payload rows expect to be refused.
    EXPECT_EQ(s.tag(), 33u);
    EXPECT_TRUE(std::holds_alternative<SM::HouseChestFail>(s.msg));
}

}  // namespace
