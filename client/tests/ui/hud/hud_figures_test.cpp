// The HUD's figures and texts from server values: tables at the limits, where undefined behaviour or a
// wrong rounding would show.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "client/src/ui/hud/bars.hpp"
#include "client/src/ui/hud/chat.hpp"
#include "client/src/ui/hud/house_panel.hpp"
#include "client/src/ui/hud/labels.hpp"
#include "client/src/ui/hud/plates.hpp"
#include "shared/src/map.hpp"

namespace {
using namespace client;
namespace proto = shared::proto;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The experience needed is 50 × level × (level + 1) in 32-bit arithmetic: level 3 needs 600, so
// 300 is half a bar. A need that is not positive gives a full bar, which covers level 0 and the
// highest level, whose successor wraps to 0. Negative experience gives an empty bar.
TEST(PlateFigures, ExperienceAndHealthAtTheLimits) {
    struct Case {
        uint32_t level;
        int32_t xp;
        float want;
    } cases[] = {
        {3, 300, 50.0f},   // need 600
        {3, 900, 100.0f},  // clamped
        {3, -5, 0.0f},
        {0, 0, 100.0f},  // need 0: a full bar
        {1, 50, 50.0f},
        // 50 × 6000 × 6001 overflows signed 32 bits and wraps negative: a full bar, no undefined behaviour.
        {6000, 0, 100.0f},
        {9268, 287304, 100.0f},                             // wraps back to a positive need
        {std::numeric_limits<uint32_t>::max(), 1, 100.0f},  // level + 1 wraps to 0
        {0x7FFFFFFFu, std::numeric_limits<int32_t>::max(), 100.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(plates::xp_percent(c.level, c.xp), c.want) << c.level << " " << c.xp;
    EXPECT_EQ(plates::xp_needed(3), 600);
    // 50 × 9268 × 9269 is 4295254600; less 2^32, that leaves 287304. The table above uses exactly
    // this amount of experience to fill the bar.
    EXPECT_EQ(plates::xp_needed(9268), 287304);
    EXPECT_LT(plates::xp_needed(6000), 0);

    // Unlike experience, a maximum of zero or below gives an empty bar, not a full one. Otherwise
    // the share is clamped to 0 to 100, so the largest health over a maximum of 1 is still 100.
    struct Hp {
        int32_t health, max;
        float want;
    } hp[] = {
        {25, 50, 50.0f},
        {0, 0, 0.0f},
        {5, -1, 0.0f},
        {-10, 50, 0.0f},
        {std::numeric_limits<int32_t>::max(), 1, 100.0f},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0.0f},
    };
    for (const Hp& c : hp)
        EXPECT_FLOAT_EQ(plates::health_percent(c.health, c.max), c.want) << c.health << "/" << c.max;
}

// Rounding up keeps a buff at "1s" until it has really run out. Zero, negative and NaN times give
// no text, and times too large for 32 bits stop at 2147483647.
TEST(PlateFigures, BuffSecondsRoundUpAndSaturate) {
    struct Case {
        double remaining;
        std::string want;
    } cases[] = {
        {2.2, "3s"},
        {0.0001, "1s"},
        {0.0, ""},
        {-4.0, ""},
        {std::nan(""), ""},
        {1e300, "2147483647s"},
        {std::numeric_limits<double>::infinity(), "2147483647s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plates::buff_text(c.remaining), c.want) << c.remaining;
    // Converting a double outside the integer's range is undefined in C++, so the low end must
    // saturate as well as the high one.
    EXPECT_EQ(plates::ceil_seconds(-1e300), std::numeric_limits<int32_t>::min());
}

TEST(FpsOverlay, FirstFrameThenTwoSecondAverages) {
    plates::FpsAccum acc;
    // A frame time of zero must not divide by zero; the figure stays finite at 1000000. The first
    // argument of fps_text picks the form: 0 nothing, 1 the rate, 2 the rate and the frame time.
    acc.add(0.0f);
    EXPECT_EQ(plates::fps_text(1, acc.fps, acc.frame_ms), "1000000 fps");
    EXPECT_EQ(plates::fps_text(2, acc.fps, acc.frame_ms), "1000000 fps | 0.00 ms");

    plates::FpsAccum steady;
    // The first frame sets the figures at once, 1 / 0.0625 being 16. These frame times are exact
    // in binary, so 31 × 0.0625 = 1.9375 and the two short frames bring the sum to exactly 2.0
    // without rounding error.
    for (int i = 0; i < 31; ++i)
        steady.add(0.0625f);
    EXPECT_EQ(plates::fps_text(1, steady.fps, steady.frame_ms), "16 fps") << "primed by the first frame";
    steady.add(0.03125f);
    EXPECT_EQ(plates::fps_text(1, steady.fps, steady.frame_ms), "16 fps") << "still under two seconds";
    steady.add(0.03125f);  // 2.0 s in 33 frames
    // 33 frames in 2 s are 16.5 per second, shown as 16, and 2000 / 33 is 60.61 ms. The frame time
    // shows that the average was renewed, since the rate reads the same as before.
    EXPECT_EQ(plates::fps_text(2, steady.fps, steady.frame_ms), "16 fps | 60.61 ms");
    EXPECT_EQ(plates::fps_text(0, steady.fps, steady.frame_ms), "");
    // The frame count starts again from zero once an average has been taken.
    EXPECT_EQ(steady.frames, 0u);
}

TEST(TargetPlate, ResolvesEachKindOrNothing) {
    proto::WorldSnapshot snap;
    snap.characters["a:bob"] =
        proto::CharacterSnapshot{.key = "a:bob", .name = "Bob", .level = 7, .health = 5, .max_health = 10};
    snap.mobs[4] = proto::MobSnapshot{.id = 4, .name = "Orc", .health = 3, .max_health = 12, .level = 2};
    snap.npcs["smith"] = proto::NpcSnapshot{.id = "smith", .name = "Smith"};
    snap.corpses[9] = proto::CorpseSnapshot{.id = 9, .name = "Orc corpse"};
    // A tree somewhere on the map, found once.
    std::string tree;
    // Searching the map avoids fixed coordinates that a change of the map would break. Both loops
    // stop at the first tree, whose id is written as "x,y".
    for (int32_t y = 0; y < 1000 && tree.empty(); ++y)
        for (int32_t x = 0; x < 1000 && tree.empty(); ++x)
            if (shared::map::prop_at(x, y) == shared::map::PropKind::Tree)
                tree = std::to_string(x) + "," + std::to_string(y);
    ASSERT_FALSE(tree.empty());
    using TT = proto::TargetType;
    // Ids arrive as text and are parsed by kind. For a mob, "+4" counts as 4, but 4294967300 is
    // 2^32 + 4 and must be rejected, since cutting it to 32 bits would select mob 4. A node needs
    // exactly two coordinates with something standing there. Only the player's text carries a
    // level.
    struct Case {
        TT kind;
        std::string id;
        std::optional<std::string> text;
        bool bar;
    } cases[] = {
        {TT::Player, "a:bob", "Bob [7]", true},
        {TT::Mob, "4", "Orc", true},
        {TT::Mob, "+4", "Orc", true},
        {TT::Mob, "-4", std::nullopt, false},
        {TT::Mob, "4294967300", std::nullopt, false},
        {TT::Npc, "smith", "Smith", true},
        {TT::Corpse, "9", "Orc corpse", false},
        {TT::Node, tree, "Tree", false},
        {TT::Node, "12,40,7", std::nullopt, false},
        {TT::Node, "12", std::nullopt, false},
        {TT::Node, "-1,-1", std::nullopt, false},
        {TT::None, "", std::nullopt, false},
        {TT::Player, "a:nobody", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto got = plates::resolve_target(snap, CurrentTarget{c.id, c.kind});
        // The presence check must stop the test on a mismatch, because the lines below read both
        // optionals.
        ASSERT_EQ(got.has_value(), c.text.has_value()) << c.id;
        if (!got) continue;
        EXPECT_EQ(got->text, *c.text);
        EXPECT_EQ(got->health_bar, c.bar) << c.id;
    }
    const auto npc = plates::resolve_target(snap, CurrentTarget{"smith", TT::Npc});
    // The snapshot above gives the NPC no health, yet its plate must show a full bar.
    EXPECT_FLOAT_EQ(plates::health_percent(npc->health, npc->max), 100.0f);
}

TEST(GatherBar, FractionAndLabel) {
    // The fraction is elapsed / duration held between 0 and 1. A duration that is zero, negative,
    // NaN or infinite counts as finished, as does a NaN elapsed time; plain division would give 0
    // for the infinite one.
    struct Case {
        float elapsed, duration, want;
    } cases[] = {
        {2.0f, 4.0f, 0.5f},  {6.0f, 4.0f, 1.0f}, {0.0f, 4.0f, 0.0f}, {-1.0f, 4.0f, 0.0f}, {1.0f, 0.0f, 1.0f},
        {1.0f, -3.0f, 1.0f}, {1.0f, kNaN, 1.0f}, {1.0f, kInf, 1.0f}, {kNaN, 2.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(setup::gather_fraction(c.elapsed, c.duration), c.want)
            << c.elapsed << "/" << c.duration;
    EXPECT_EQ(setup::gather_label(setup::gather_verb(shared::map::PropKind::Tree), 0.42f),
              "Chopping\u2026 42%");
    EXPECT_EQ(setup::gather_label(setup::gather_verb(shared::map::PropKind::Boulder), 1.0f),
              "Mining\u2026 100%");
    // Without a known kind of prop the verb falls back to a general one.
    EXPECT_EQ(setup::gather_label(setup::gather_verb(std::nullopt), 0.0f), "Gathering\u2026 0%");
}

TEST(ChatScroll, WheelPinningAndThumb) {
    // One step up from the bottom of a 300 px overhang moves 48 px and unpins; never past either end.
    EXPECT_FLOAT_EQ(chat::scrolled(300, 300, 1.0f), 252.0f);
    EXPECT_FALSE(chat::at_bottom(252, 300));
    // 20 - 48 would be -28 and stops at 0; the next line goes the other way, where 280 + 48 = 328
    // stops at 300.
    EXPECT_FLOAT_EQ(chat::scrolled(20, 300, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(chat::scrolled(280, 300, -1.0f), 300.0f);
    // Half a pixel short still counts as the bottom, so a rounded offset does not unpin the chat.
    EXPECT_TRUE(chat::at_bottom(299.5f, 300));
    // Content of 100 px in a view of 220 has nothing to scroll; the difference of -120 becomes 0.
    EXPECT_FLOAT_EQ(chat::scroll_max(100, 220), 0.0f);

    // Content three times the view in a 212 px track.
    const chat::Thumb top = chat::thumb(212, 100, 300, 0);
    // The thumb takes the view's share of the track: 212 × 100 / 300 = 70.67. At the largest
    // offset, 300 - 100 = 200, its lower edge meets the track's end.
    EXPECT_NEAR(top.height, 70.67f, 0.01f);
    EXPECT_FLOAT_EQ(top.top, 0.0f);
    const chat::Thumb bottom = chat::thumb(212, 100, 300, 200);
    EXPECT_NEAR(bottom.top, 212.0f - 70.67f, 0.01f);
    // The share would be only 212 × 10 / 10000 = 0.21 px, so the minimum of 16 applies. The next
    // track is shorter than that minimum, so there the thumb is limited to the track's 8 px.
    EXPECT_FLOAT_EQ(chat::thumb(212, 10, 10000, 0).height, 16.0f);
    EXPECT_FLOAT_EQ(chat::thumb(8, 100, 300, 100).height, 8.0f) << "a track below 16 px: the whole track";
}

// The chat cuts the server's names and lines between code points (the cut itself is the text module's).
TEST(ChatLine, SenderAndTextCutToTheirBounds) {
    EXPECT_EQ(chat::line_text({"Ann", "hi there", 0}), "Ann: hi there");
    // The ellipsis counts towards the limit: 31 letters and the ellipsis make 32 characters for a
    // name, and 239 and the ellipsis make 240 for a line. An empty text still leaves the colon and
    // the space.
    EXPECT_EQ(chat::line_text({std::string(500, 'x'), "", 0}), std::string(31, 'x') + "\u2026: ");
    EXPECT_EQ(chat::line_text({"Ann", std::string(300, 'y'), 0}), "Ann: " + std::string(239, 'y') + "\u2026");
}

TEST(HousePanel, RefundTextAndOwnership) {
    struct Case {
        proto::HouseKind kind;
        std::string_view name;
        std::string_view refund;
    } cases[] = {
        {proto::HouseKind::House, "House", "(40x Log + 16x Stone)"},
        {proto::HouseKind::Chapel, "Chapel", "(60x Log + 200x Stone)"},
        {proto::HouseKind::Tavern, "Tavern", "(140x Log + 40x Stone)"},
        {static_cast<proto::HouseKind>(7), "House", "(40x Log + 16x Stone)"},  // a hostile value
    };
    // A kind outside the enumeration, such as 7, is treated as a House in both the name and the
    // refund, so the two functions must share that fallback.
    for (const Case& c : cases) {
        EXPECT_EQ(house::kind_name(c.kind), c.name);
        EXPECT_EQ(house::refund_text(c.kind),
                  "You get back 40% of the materials\n" + std::string(c.refund) + ". The deed is lost.");
    }
    // Only ASCII letters are folded here, so É and é are different owners, whereas
    // Session::char_key lower-cases such letters too. Two empty names count as the same account.
    struct Own {
        std::string_view owner, account;
        bool want;
    } owns[] = {
        {"Alice", "alice", true},   {"", "", true},
        {"Alice", "Alicia", false}, {"\xC3\x89", "\xC3\xA9", false} /* only A to Z fold */,
        {"al1ce", "AL1CE", true},
    };
    for (const Own& o : owns)
        EXPECT_EQ(house::same_account(o.owner, o.account), o.want) << o.owner << " / " << o.account;
}

TEST(WorldLabels, TextsAnchorsAndPlaces) {
    proto::WorldSnapshot snap;
    snap.characters["a:bob"] = proto::CharacterSnapshot{.key = "a:bob", .name = "Bob", .level = 3};
    snap.mobs[2] = proto::MobSnapshot{.id = 2, .name = "Goblin"};
    snap.npcs["smith"] = proto::NpcSnapshot{.id = "smith", .name = "Smith"};
    snap.corpses[5] = proto::CorpseSnapshot{.id = 5, .name = "Goblin corpse"};
    snap.houses.push_back(
        {.tx = 4, .ty = 6, .kind = proto::HouseKind::Chapel, .owner = "acct", .placed_by = "Bob"});
    // A house is found by its tile and labelled with the name in placed_by, not the owner: "Bob"
    // appears and "acct" does not. Ids missing from the snapshot give an empty text, and so do
    // nodes.
    struct Case {
        EntityId id;
        std::string want;
    } cases[] = {
        {EntityId::Player{"a:bob"}, "Bob [3]"},
        {EntityId::Mob{2}, "Goblin"},
        {EntityId::Mob{3}, ""},
        {EntityId::Npc{"smith"}, "Smith"},
        {EntityId::Node{1, 1}, ""},
        {EntityId::House{4, 6}, "Bob's Chapel"},
        {EntityId::House{9, 9}, ""},
        {EntityId::TradeChest{}, "Trade Chest"},
        {EntityId::Corpse{5}, "Goblin corpse"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plates::label_text(snap, c.id), c.want) << c.want;
    // The anchor rises above the entity's own height: 3.4 for a house, giving 0.5 + 3.4 = 3.9, and
    // 2.0 for a mob, giving 2.5.
    EXPECT_FLOAT_EQ(plates::label_anchor(EntityId::House{4, 6}, {1, 0.5f, 2}).y, 3.9f);
    EXPECT_FLOAT_EQ(plates::label_anchor(EntityId::Mob{2}, {1, 0.5f, 2}).y, 2.5f);
    const auto shown = plates::label_place(glm::vec2(100, 50));
    // The label starts 40 px left of the projected point, 100 - 40 = 60, while its top stays at
    // the point's own y. With no screen position it is hidden.
    EXPECT_EQ(shown.left, engine::ui::px(60));
    EXPECT_EQ(shown.top, engine::ui::px(50));
    EXPECT_EQ(shown.display, engine::ui::Display::Flex);
    EXPECT_EQ(plates::label_place(std::nullopt).display, engine::ui::Display::None);
}

}  // namespace
