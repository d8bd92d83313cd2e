// The HUD's shared state that needs no app: the content hash of the trade chest.
#include <gtest/gtest.h>

#include "client/src/ui/hud/mod.hpp"

namespace {
using client::hud::chest_signature;
using shared::proto::ChestSnapshot;
using shared::proto::ItemStack;

// Fills the stack field by field instead of going through a checked constructor, so the cases can
// hold odd values such as an amount of -1. The defaults for stack size and type let a row name
// just what it varies.
ItemStack stack(std::string name, int32_t amount, int32_t stack_size = 50, std::string type = "Material") {
    return ItemStack{std::move(name), amount, stack_size, std::move(type)};
}

// Takes the slots and coins from the caller and fixes the row length at 4; the position keeps its
// default. Two chests built here thus differ in slots and coins alone until a test edits them.
ChestSnapshot chest(std::vector<std::optional<ItemStack>> slots, int64_t coins) {
    ChestSnapshot c;
    c.items.slots = std::move(slots);
    c.items.row_length = 4;
    c.coins = coins;
    return c;
}

// Expected values come from an independent SipHash-1-3 (zero key) over the byte stream written out by hand.
TEST(ChestSignature, KnownStreams) {
    struct Case {
        const char* what;
        ChestSnapshot chest;
        uint64_t want;
    };
    // The second and third chest hold the same stacks and coins with the first two slots swapped,
    // and they want different hashes: a hash over the stacks alone, blind to empty slots, would
    // fail here.
    const Case cases[] = {
        {"no slots and no coins: eight zero bytes", chest({}, 0), 0xbd60acb658c79e45ull},
        {"Log 5, empty, Stone 300, 1234 coins",
         chest({stack("Log", 5), std::nullopt, stack("Stone", 300)}, 1234), 0x9162a388feec3975ull},
        {"the Log moved one slot on", chest({std::nullopt, stack("Log", 5), stack("Stone", 300)}, 1234),
         0x4080080582713f5eull},
        {"UTF-8 name, negative amount and coins", chest({stack("Räucherfisch", -1)}, -1),
         0x0087b8d46bdd74c0ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chest_signature(&c.chest), c.want) << c.what;
}

TEST(ChestSignature, AbsentDiffersFromEmptyAndOnlyShownFieldsCount) {
    const ChestSnapshot empty = chest({}, 0);
    EXPECT_NE(chest_signature(nullptr), chest_signature(&empty));
    EXPECT_EQ(chest_signature(nullptr), chest_signature(nullptr));

    // The base has stack size 50, type Material, row length 4 and the default position. The other
    // chest changes those four and must still hash the same.
    const ChestSnapshot base = chest({stack("Log", 5), std::nullopt}, 10);
    ChestSnapshot other_catalogue = chest({stack("Log", 5, 99, "Food"), std::nullopt}, 10);
    other_catalogue.items.row_length = 8;
    other_catalogue.position = {3.0f, 4.0f};
    EXPECT_EQ(chest_signature(&base), chest_signature(&other_catalogue)) << "stack size, type, rows, place";

    // One change per chest against the base: amount 6 for 5, one letter of the name, 11 coins for
    // 10, the trailing empty slot dropped, the slots swapped, and a stack of amount 0 where the
    // base has no stack.
    const ChestSnapshot changed[] = {
        chest({stack("Log", 6), std::nullopt}, 10), chest({stack("Loq", 5), std::nullopt}, 10),
        chest({stack("Log", 5), std::nullopt}, 11), chest({stack("Log", 5)}, 10),
        chest({std::nullopt, stack("Log", 5)}, 10), chest({stack("Log", 5), stack("", 0)}, 10),
    };
    for (const auto& c : changed)
        EXPECT_NE(chest_signature(&base), chest_signature(&c));
}

}  // namespace
