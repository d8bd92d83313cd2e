// Byte rules of single values: integers, floats, text, optionals, collections, records, enumerations,
// and the reader's errors on bad bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/src/proto/codec.hpp"
#include "shared/src/proto/schema.hpp"
#include "shared/tests/support/hex.hpp"

namespace {

using namespace shared::proto;
using shared::test::hex;

// Runs one value both ways: the encoder must give exactly these bytes, and the same bytes must
// decode to an equal value. A round trip alone would miss a mistake made alike on both sides. The
// ASSERT leaves only this helper, so value() is not reached after an error while the calling test
// goes on with its next value.
template <class T>
void expect_bytes(const T& v, std::string_view bytes) {
    EXPECT_EQ(encode_value(v), hex(bytes));
    auto back = decode_value<T>(hex(bytes));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back.value(), v);
}

// Returns the error of a decode that has to fail. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value. On an unexpected success a default DecodeError comes
// back, so the caller's table can still be built.
template <class T>
DecodeError decode_error(std::string_view bytes) {
    auto r = decode_value<T>(hex(bytes));
    EXPECT_FALSE(r.ok()) << "decoded although it should fail: " << bytes;
    return r.ok() ? DecodeError{} : r.error();
}

// Values up to 250 are their own single byte. Above that a prefix announces a little-endian
// integer: FB for two bytes, FC for four, FD for eight. 251 is the first value that collides with
// a prefix, so it becomes FB FB 00. The pairs straddle each boundary.
TEST(ProtoWire, UnsignedIntegersUseTheShortestForm) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "00"},
        {250, "FA"},
        {251, "FB FB 00"},
        {65'535, "FB FF FF"},
        {65'536, "FC 00 00 01 00"},
        {4'294'967'295ull, "FC FF FF FF FF"},
        {4'294'967'296ull, "FD 00 00 00 00 01 00 00 00"},
        {std::numeric_limits<uint64_t>::max(), "FD FF FF FF FF FF FF FF FF"},
    };
    for (auto [v, bytes] : cases) {
        SCOPED_TRACE(v);
        expect_bytes<uint64_t>(v, bytes);
        // The width of the C++ type leaves no trace in the bytes, so each value that fits 32 bits
        // must give the same form as uint32_t.
        if (v <= 0xFFFFFFFFu) expect_bytes<uint32_t>(static_cast<uint32_t>(v), bytes);
    }
}

// Zigzag turns n into 2n, and a negative n into -2n - 1, before the unsigned rule applies, which
// keeps small negative numbers short. 10,000 becomes 20,000 = 0x4E20, written FB 20 4E, and
// -10,000 becomes 19,999 = 0x4E1F. The one-byte range therefore ends at 125 and -125, and -126
// maps to 251.
TEST(ProtoWire, SignedIntegersAreZigzagMapped) {
    const std::pair<int32_t, const char*> cases32[] = {
        {0, "00"},
        {-1, "01"},
        {1, "02"},
        {-2, "03"},
        {125, "FA"},
        {-126, "FB FB 00"},
        {126, "FB FC 00"},
        {10'000, "FB 20 4E"},
        {-10'000, "FB 1F 4E"},
        {std::numeric_limits<int32_t>::max(), "FC FE FF FF FF"},
        {std::numeric_limits<int32_t>::min(), "FC FF FF FF FF"},
    };
    for (auto [v, bytes] : cases32) {
        SCOPED_TRACE(v);
        expect_bytes<int32_t>(v, bytes);
    }
    // The 10,000 row repeats the 32-bit bytes on purpose, since the mapping does not depend on the
    // width. The minimum maps to 2^64 - 1, the largest unsigned value, so the mapping must not
    // overflow at either end.
    const std::pair<int64_t, const char*> cases64[] = {
        {10'000, "FB 20 4E"},
        {-5, "09"},
        {std::numeric_limits<int64_t>::max(), "FD FE FF FF FF FF FF FF FF"},
        {std::numeric_limits<int64_t>::min(), "FD FF FF FF FF FF FF FF FF"},
    };
    for (auto [v, bytes] : cases64) {
        SCOPED_TRACE(v);
        expect_bytes<int64_t>(v, bytes);
    }
}

// Floats are fixed-width little-endian IEEE 754 and never take the variable-length form: 1.0f is
// 0x3F800000, so its bytes are 00 00 80 3F. An optional is a tag byte, followed by the value only
// when the tag is 1.
TEST(ProtoWire, FloatsTextAndOptionals) {
    expect_bytes(1.0f, "00 00 80 3F");
    expect_bytes(1.5, "00 00 00 00 00 00 F8 3F");
    expect_bytes(std::string("abc"), "03 61 62 63");
    expect_bytes(std::string(), "00");
    // The length counts bytes, not characters: these two characters take three bytes.
    expect_bytes(std::string("h\xC3\xA9"), "03 68 C3 A9");
    expect_bytes(std::optional<double>(), "00");
    expect_bytes(std::optional<double>(1.5), "01 00 00 00 00 00 00 F8 3F");
    expect_bytes(true, "01");
    expect_bytes(false, "00");
}

// The reader takes an integer in a wider form than it needs, as long as the prefix fits the target
// type. Such bytes would not survive re-encoding, so these cases only decode and cannot go through
// expect_bytes. Zigzag is undone after the widening: a raw 3 is -2.
TEST(ProtoWire, ReaderAcceptsLongerIntegerForms) {
    EXPECT_EQ(decode_value<uint32_t>(hex("FB 05 00")).value(), 5u);
    EXPECT_EQ(decode_value<uint64_t>(hex("FC 05 00 00 00")).value(), 5u);
    EXPECT_EQ(decode_value<uint64_t>(hex("FD 05 00 00 00 00 00 00 00")).value(), 5u);
    EXPECT_EQ(decode_value<int32_t>(hex("FC 03 00 00 00")).value(), -2);
}

// The length 2 takes "ab", and the two bytes left over are no error. A caller that needs the whole
// input used up cannot learn that from ok().
TEST(ProtoWire, ReaderStopsAfterTheValue) {
    EXPECT_EQ(decode_value<std::string>(hex("02 61 62 63 64")).value(), "ab");
}

// The prefix is judged before its payload is read, so a lone FE is a type error and not an end of
// data. The found type takes the signedness of the target: prefix FD is I64 for an int32_t but U64
// for a uint32_t. A string length reports as U64, a sequence count as Usize.
TEST(ProtoWire, BadBytesGiveTheirError) {
    using K = IntType;
    struct Case {
        const char* what;
        DecodeError got;
        DecodeError want;
    };
    // The number in end_of_data is how many bytes the current read still lacks: a string of 10
    // with 4 bytes lacks 6. A huge count is not refused up front. With 1,000,000 announced and two
    // elements present, the third element fails for want of 1 byte. Enumeration indexes are
    // variable-length integers, so FB 2C 01 is 300, checked against the number of variants.
    const Case cases[] = {
        {"u32 with a 64-bit prefix", decode_error<uint32_t>("FD 01 02 03 04 05 06 07 08"),
         DecodeError::invalid_integer_type(K::U32, K::U64)},
        {"i32 with a 64-bit prefix", decode_error<int32_t>("FD 01 02 03 04 05 06 07 08"),
         DecodeError::invalid_integer_type(K::I32, K::I64)},
        {"i64 with a 128-bit prefix",
         decode_error<int64_t>("FE 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"),
         DecodeError::invalid_integer_type(K::I64, K::I128)},
        {"u64 with the reserved prefix", decode_error<uint64_t>("FF 01 02 03 04 05 06 07 08 09"),
         DecodeError::invalid_integer_type(K::U64, K::Reserved)},
        {"u32 with a 128-bit prefix", decode_error<uint32_t>("FE"),
         DecodeError::invalid_integer_type(K::U32, K::U128)},
        {"string length with a 128-bit prefix", decode_error<std::string>("FE"),
         DecodeError::invalid_integer_type(K::U64, K::U128)},
        {"sequence count with the reserved prefix", decode_error<std::vector<uint32_t>>("FF"),
         DecodeError::invalid_integer_type(K::Usize, K::Reserved)},
        {"bool 2", decode_error<bool>("02"), DecodeError::invalid_bool(2)},
        {"bool FF", decode_error<bool>("FF"), DecodeError::invalid_bool(255)},
        {"optional tag 2", decode_error<std::optional<double>>("02"), DecodeError::invalid_option_tag(2)},
        {"HouseKind 3", decode_error<HouseKind>("03"), DecodeError::invalid_enum_index(3, 3)},
        {"TargetType 6", decode_error<TargetType>("06"), DecodeError::invalid_enum_index(6, 6)},
        {"MobKind 300", decode_error<MobKind>("FB 2C 01"), DecodeError::invalid_enum_index(300, 12)},
        {"empty input", decode_error<uint32_t>(""), DecodeError::end_of_data(1)},
        {"f32 with two bytes", decode_error<float>("00 00"), DecodeError::end_of_data(2)},
        {"f64 with nothing", decode_error<double>(""), DecodeError::end_of_data(8)},
        {"varint prefix 251 with one byte", decode_error<uint32_t>("FB 01"), DecodeError::end_of_data(1)},
        {"varint prefix 253 alone", decode_error<uint64_t>("FD"), DecodeError::end_of_data(8)},
        {"string of 10 with 4 bytes", decode_error<std::string>("0A 61 62 63 64"),
         DecodeError::end_of_data(6)},
        {"string length near 2^63", decode_error<std::string>("FD 00 00 00 00 00 00 00 40 61 62"),
         DecodeError::end_of_data((uint64_t{1} << 62) - 2)},
        {"string length 2^64-1", decode_error<std::string>("FD FF FF FF FF FF FF FF FF"),
         DecodeError::end_of_data(std::numeric_limits<uint64_t>::max())},
        {"count 1,000,000 with two elements", decode_error<std::vector<int32_t>>("FC 40 42 0F 00 02 04"),
         DecodeError::end_of_data(1)},
        {"map count 2^64-1 with nothing",
         decode_error<std::unordered_map<uint32_t, MobSnapshot>>("FD FF FF FF FF FF FF FF FF"),
         DecodeError::end_of_data(1)},
        {"optional present without value", decode_error<std::optional<double>>("01 00 00"),
         DecodeError::end_of_data(6)},
    };
    for (const Case& c : cases) {
        // Equality covers the details as well as the kind of error, so a wrong count or a wrong
        // found type fails too.
        EXPECT_EQ(c.got, c.want) << c.what << ": got \"" << c.got.text() << "\", want \"" << c.want.text()
                                 << '"';
    }
}

TEST(ProtoWire, ErrorTextsNameTheKindAndTheDetails) {
    EXPECT_EQ(DecodeError::end_of_data(6).text(), "unexpected end of data: 6 more byte(s) needed");
    EXPECT_EQ(DecodeError::invalid_bool(2).text(), "invalid boolean: found 2, expected 0 or 1");
    EXPECT_EQ(DecodeError::invalid_option_tag(2).text(), "invalid optional tag: found 2, expected 0 to 1");
    EXPECT_EQ(DecodeError::invalid_integer_type(IntType::U32, IntType::U64).text(),
              "invalid integer type: expected u32, found u64");
    // The second argument tells two failures apart: a number is the length of a sequence that is
    // certainly bad, while nullopt means the input ended inside a sequence that could still have
    // become valid.
    EXPECT_EQ(DecodeError::invalid_utf8(0, 1).text(),
              "invalid UTF-8: valid up to byte 0, then an invalid sequence of 1 byte(s)");
    EXPECT_EQ(DecodeError::invalid_utf8(3, std::nullopt).text(),
              "invalid UTF-8: valid up to byte 3, then an incomplete sequence at the end");
    // The second number is an exclusive bound, so index 34 of 34 variants is already out of range.
    EXPECT_EQ(DecodeError::invalid_enum_index(34, 34).text(),
              "invalid enumeration index: found 34, expected below 34");
}

// The reader must report the same position and length for each malformed sequence, not just refuse
// it. The length covers the bytes that still formed a possible start: E2 82 41 breaks at its third
// byte and gives 2, while E0 80 80 is already wrong at its second byte and gives 1.
TEST(ProtoWire, Utf8IsCheckedByteExactly) {
    struct Case {
        const char* bytes;  // the string's bytes, after its length
        bool ok;
        // Bytes before the first bad sequence, counted from the start of the text and not from the
        // length in front of it.
        uint64_t valid_up_to;
        // Empty when the text stops in the middle of a sequence; rows that decode leave it unread.
        std::optional<uint64_t> error_len;
    };
    const Case cases[] = {
        {"68 C3 A9 E6 97 A5 F0 9F 98 80", true, 0, std::nullopt},  // h, é, 日, an emoji
        {"C3 28", false, 0, 1},
        {"C3", false, 0, std::nullopt},
        {"61 62 E2 82", false, 2, std::nullopt},
        {"E2 82 41", false, 0, 2},
        {"E0 80 80", false, 0, 1},     // overlong
        {"ED A0 80", false, 0, 1},     // surrogate
        {"F4 90 80 80", false, 0, 1},  // above U+10FFFF
        {"F0 9F 98", false, 0, std::nullopt},
        {"F0 9F 98 41", false, 0, 3},
        {"C0 80", false, 0, 1},
        {"80", false, 0, 1},
        {"FF", false, 0, 1},
        // Past the eight-byte ASCII skip: the position still counts every byte.
        {"41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 C3 A9 41 FE", false, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> raw = hex(c.bytes);
        // The length goes in as one raw byte, which is right only for texts of at most 250 bytes.
        std::vector<uint8_t> wire{static_cast<uint8_t>(raw.size())};
        wire.insert(wire.end(), raw.begin(), raw.end());
        auto r = decode_value<std::string>(wire);
        // A mismatch ends the test here, because error() below is meant for a failed result only.
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().text());
        if (!c.ok) {
            EXPECT_EQ(r.error(), DecodeError::invalid_utf8(c.valid_up_to, c.error_len)) << r.error().text();
        }
    }
}

// The ASCII shortcut reads whole words and overlapping ends: one stray high byte must be found wherever
// it sits, for every length around the word and step sizes.
TEST(ProtoWire, Utf8FindsAHighByteAtEveryPosition) {
    // All these lengths stay below 251, so the length in front of the text is one byte throughout.
    for (size_t len = 1; len <= 70; ++len) {
        const std::string ascii(len, 'a');
        auto fine = decode_value<std::string>(encode_value(ascii));
        ASSERT_TRUE(fine.ok()) << len;
        EXPECT_EQ(fine.value(), ascii);
        for (size_t at = 0; at < len; ++at) {
            std::string text = ascii;
            text[at] = static_cast<char>(0x80);  // a continuation byte with nothing before it
            // The encoder writes the text without checking it, which is how the malformed bytes
            // reach the reader.
            auto r = decode_value<std::string>(encode_value(text));
            ASSERT_FALSE(r.ok()) << "length " << len << ", high byte at " << at;
            EXPECT_EQ(r.error(), DecodeError::invalid_utf8(at, 1)) << "length " << len << ", at " << at;
        }
    }
}

// A record carries no names, tags or field count, so the order of the fields is the format itself.
// Moving, adding or removing a field changes the bytes of every record that contains it.
TEST(ProtoWire, RecordsAreTheirFieldsInOrder) {
    expect_bytes(DepletedNode{-1, 2, 1.5f}, "01 04 00 00 C0 3F");
    expect_bytes(WorldSnapshot{}, "00 00 00 00 00 00 00 00 00 00 00");

    Inventory inv;
    // An empty slot costs its tag byte alone. The quantity 3 and the 20 are signed and double to
    // 06 and 28, whereas row_length is unsigned and stays 08.
    inv.slots = {std::nullopt, ItemStack{"Log_01", 3, 20, "Material"}, std::nullopt};
    inv.row_length = 8;
    expect_bytes(inv, "03 00 01 06 4C 6F 67 5F 30 31 06 28 08 4D 61 74 65 72 69 61 6C 00 08");

    // The id 5 is unsigned and stays 05, the kind is its index 01, both 4s double to 08, and the
    // last field, -1, becomes 01.
    MobSnapshot mob{5, "Rat", MobKind::Goblin, {1.0f, 2.0f}, 0.0f, 4, 4, -1};
    expect_bytes(mob, "05 03 52 61 74 01 00 00 80 3F 00 00 00 40 00 00 00 00 08 08 01");

    expect_bytes(HouseFacing::East, "01");
    // A pair is its two members back to back, with no count in front.
    expect_bytes(std::pair<std::string, int32_t>("Log_01", -1), "06 4C 6F 67 5F 30 31 01");
}

// Records whose neighbouring fields share a type: only the bytes show a swapped pair.
TEST(ProtoWire, FieldOrderOfRecordsWithLikeTypedFields) {
    // Neighbours of like type get different values, such as health 10 and max_health 20, written
    // 14 and 28. If encoder and decoder swapped the two alike, a round trip would still succeed,
    // and only the fixed bytes would fail.
    CharacterSnapshot c;
    c.key = "k";
    c.account = "a";
    c.name = "n";
    c.class_ = "c";
    c.level = 5;
    c.xp = -2;
    c.position = {1.0f, 2.0f};
    c.direction = {0.0f, 1.0f};
    c.facing = 2.0f;
    c.health = 10;
    c.max_health = 20;
    c.food_buff_end = 1.5;
    c.seated = true;
    c.near_campfire = false;
    c.equipment = {{"Head", "Cap"}};
    expect_bytes(c,
                 "01 6B 01 61 01 6E 01 63 05 03 00 00 80 3F 00 00 00 40 00 00 00 00 00 00 80 3F 00 00 00 40 "
                 "14 28 01 00 00 00 00 00 00 F8 3F 01 00 01 04 48 65 61 64 03 43 61 70");
    expect_bytes(NpcSnapshot{"s", "S", 3, {1.0f, 2.0f}, 0.0f, true},
                 "01 73 01 53 03 00 00 80 3F 00 00 00 40 00 00 00 00 01");
    expect_bytes(CorpseSnapshot{9, MobKind::Orc, "o", {1.0f, 2.0f}, "k", {ItemStack{"B", 1, 2, "F"}}, 3},
                 "09 02 01 6F 00 00 80 3F 00 00 00 40 01 6B 01 01 42 02 04 01 46 06");
    expect_bytes(HouseSnapshot{1, -1, HouseKind::Tavern, HouseFacing::East, "o", "p"},
                 "02 01 02 01 01 6F 01 70");
    expect_bytes(ChatEntry{"s", "t", -1}, "01 73 01 74 01");
    expect_bytes(StockEntry{"I", 5, true, {{"L", 2}}}, "01 49 0A 01 01 01 4C 04");
    expect_bytes(BuybackEntry{"I", 2, 7}, "01 49 04 0E");
    expect_bytes(AdminAccountInfo{"a", true, 300}, "01 61 01 FB 2C 01");
    expect_bytes(CharacterSummary{"n", "c", 4, {}}, "01 6E 01 63 04 00");
    // The 64 is hexadecimal: 50 doubles to 100 = 0x64. The list of pairs before it is one count
    // byte, then 1 and 6 as 02 and 0C.
    expect_bytes(Stats{1, 2, 3, 4, {{1, 6}}, 50, 2.0f}, "02 04 06 08 01 02 0C 64 00 00 00 40");
    expect_bytes(ChestSnapshot{{1.0f, 2.0f}, Inventory{{}, 4}, -3}, "00 00 80 3F 00 00 00 40 00 04 05");
}

// The count on the wire is the number of entries written, not of distinct keys. Two entries with
// key 7 leave a map of size 1, so the reader has to assign and not merely insert.
TEST(ProtoWire, RepeatedMapKeyKeepsTheLaterEntry) {
    // The key 7 twice: "a" first, then "bc".
    auto m = decode_value<std::unordered_map<uint32_t, std::string>>(hex("02 07 01 61 07 02 62 63"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->size(), 1u);
    EXPECT_EQ(m->at(7), "bc");

    // The same for records: the later monster replaces every field of the earlier one.
    WorldSnapshot snap;
    std::vector<uint8_t> bytes = hex("00 02");  // no characters, two monsters
    MobSnapshot first{7, "First", MobKind::Lich, {3, 4}, 1.0f, 10, 20, 5};
    // Its position is left at the default, so anything merged in from the first monster would show
    // in the comparison.
    MobSnapshot second{7, "Second", MobKind::Orc, {}, 0.0f, 1, 2, 3};
    // The map key is written apart from the record, although the record starts with the same id.
    // The overload with a buffer appends to it, so the order of these calls is the order on the
    // wire.
    encode_value(uint32_t{7}, bytes);
    encode_value(first, bytes);
    encode_value(uint32_t{7}, bytes);
    encode_value(second, bytes);
    // An empty snapshot is eleven zero bytes. The first two are the counts already written above,
    // and these nine complete it.
    for (int i = 0; i < 9; ++i)
        bytes.push_back(0);
    auto s = decode_value<WorldSnapshot>(bytes);
    ASSERT_TRUE(s.ok()) << s.error().text();
    ASSERT_EQ(s->mobs.size(), 1u);
    EXPECT_EQ(s->mobs.at(7), second);
}

TEST(ProtoWire, EquipmentMapKeepsTheLaterEntryAndEncodesInKeyOrder) {
    // "Head" twice, then "Back": the second "Head" wins, and the map writes its keys in order.
    auto m = decode_value<EquipmentMap>(
        hex("03 04 48 65 61 64 01 61 04 48 65 61 64 02 62 63 04 42 61 63 6B 01 64"));
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m.value(), (EquipmentMap{{"Back", "d"}, {"Head", "bc"}}));
    EXPECT_EQ(m->at("Head"), "bc");
    // Re-encoding gives two entries where the input had three, in key order, so these input bytes
    // do not come back unchanged.
    EXPECT_EQ(encode_value(m.value()), hex("02 04 42 61 63 6B 01 64 04 48 65 61 64 02 62 63"));

    // A long hostile list, keys in falling order and repeated: the same map as the later-wins model.
    std::vector<uint8_t> bytes;
    // Assignment through operator[] lets the later value win, and std::map iterates in key order.
    // Those are the two properties expected of the decoded map.
    std::map<std::string, std::string> model;
    const int n = 3000;
    // The count must be unsigned: passed as an int it would be zigzag mapped, and 3000 would go
    // out as 6000.
    encode_value(uint64_t{n}, bytes);
    for (int i = 0; i < n; ++i) {
        // The numbers fall from 200 to 0, then start again from 699, which gives 700 distinct keys
        // that each occur four or five times. Order is textual, so "k10" sorts before "k2".
        const std::string key = "k" + std::to_string((n - i) % 700);
        const std::string value = std::to_string(i);
        encode_value(key, bytes);
        encode_value(value, bytes);
        model[key] = value;
    }
    auto big = decode_value<EquipmentMap>(bytes);
    ASSERT_TRUE(big.ok()) << big.error().text();
    ASSERT_EQ(big->size(), model.size());
    // The form with both end iterators compares lengths too, and the walk in step also proves that
    // the order matches.
    EXPECT_TRUE(
        std::equal(big->begin(), big->end(), model.begin(), model.end(),
                   [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
}

TEST(ProtoWire, EquipmentMapLooksUpLikeAHashMap) {
    EquipmentMap m;
    EXPECT_TRUE(m.emplace("OffHand", "Shield_04").second);
    EXPECT_TRUE(m.emplace(std::string("Head"), "Cap").second);
    EXPECT_FALSE(m.emplace("Head", "Helmet").second);  // the first entry stays, as with insertion
    // Building from a list keeps the first "Head", like emplace and unlike decoding, where the
    // later entry wins. The order in which entries are listed does not affect equality.
    EXPECT_EQ(m, (EquipmentMap{{"Head", "Cap"}, {"OffHand", "Shield_04"}, {"Head", "Ignored"}}));
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.find("Head")->second, "Cap");
    EXPECT_TRUE(m.contains(std::string_view("OffHand")));
    // A shorter or longer key with the same start must not match, so lookup has to compare whole
    // keys.
    EXPECT_FALSE(m.contains("Hea"));
    EXPECT_FALSE(m.contains("Heads"));
    EXPECT_EQ(m.find("MainHand"), m.end());
    EXPECT_THROW((void)m.at("Back"), std::out_of_range);
}

// A count read from the wire may claim far more elements than the bytes hold, so the memory
// reserved ahead is limited to 2^20 bytes, divided by the element size. The limit binds the
// reservation only, and small counts such as 3 pass unchanged.
TEST(ProtoWire, ReservationIsCappedAtOneMebibyte) {
    EXPECT_EQ(capped_reserve<CharacterSnapshot>(uint64_t{1} << 62),
              (size_t{1} << 20) / sizeof(CharacterSnapshot));
    EXPECT_EQ(capped_reserve<uint8_t>(std::numeric_limits<uint64_t>::max()), size_t{1} << 20);
    EXPECT_EQ(capped_reserve<ChatEntry>(3), 3u);
}

}  // namespace
