// The game-information screen: the detail rows of every monster, class and building against the
// designed tables, and the screen driven by clicks (tabs, picks, filter, turning, the stage hooks).
#include <numbers>

#include <gtest/gtest.h>

#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/info_tables.hpp"
#include "client/tests/screens_driver.hpp"
#include "engine/render/render_plugin.hpp"

namespace {
using namespace client;
using client::info::DetailRow;
using client::test::ScreensFixture;
namespace designed = client::test::designed;
namespace ui = engine::ui;
using engine::ecs::Entity;
using shared::proto::HouseKind;
using shared::proto::MobKind;
using Rows = std::vector<DetailRow>;

// The cast has no range check, so a test can also build a kind past the last monster, as mob(12)
// does below.
InfoPick mob(int k) {
    return {InfoPick::Mob{static_cast<MobKind>(k)}};
}

// The last column is the drop chance times the mean of the coin range: Skeleton gives (1 + 2) / 2
// * 0.40 = 0.60. Two decimals are shown and a half is not always rounded up: Ghoul's 5.5 * 0.75 =
// 4.125 reads 4.12, and Shadow Stalker's 10.5 * 0.95 = 9.975 reads 9.97.
TEST(InfoTables, EveryMonster) {
    struct Case {
        const char* name;
        const char* health;
        const char* experience;
        const char* damage;
        const char* loot;
        const char* avg;
    };
    const Case cases[] = {
        {"Skeleton", "35", "20", "1 + 1d4", "Copper Coin x1-2  40%", "0.60"},
        {"Goblin", "70", "50", "2 + 1d5", "Copper Coin x1-3  50%", "1.00"},
        {"Orc", "100", "90", "4 + 1d5", "Copper Coin x2-6  65%", "2.60"},
        {"Ghoul", "140", "130", "5 + 1d8", "Copper Coin x3-8  75%", "4.12"},
        {"Troll", "185", "180", "7 + 1d10", "Copper Coin x4-9  80%", "5.20"},
        {"Stone Golem", "235", "240", "8 + 1d12", "Copper Coin x5-12  90%", "7.65"},
        {"Banshee", "290", "310", "10 + 1d14", "Copper Coin x5-13  90%", "8.10"},
        {"Shadow Stalker", "350", "390", "11 + 1d16", "Copper Coin x6-15  95%", "9.97"},
        {"Minotaur", "415", "480", "13 + 1d18", "Copper Coin x7-17  95%", "11.40"},
        {"Death Knight", "485", "580", "14 + 1d20", "Copper Coin x8-20  100%", "14.00"},
        {"Frost Giant", "560", "690", "16 + 1d22", "Copper Coin x9-22  100%", "15.50"},
        {"Lich", "640", "810", "17 + 1d24", "Copper Coin x10-25  100%", "17.50"},
    };
    // The index serves both as the table row and as the MobKind value, so the rows above must stay
    // in the enum's order. A new monster needs a row here and a higher bound, and moves the
    // out-of-table value checked after the loop.
    for (int k = 0; k < 12; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mob(k).label(), c.name);
        // Rows are compared in order. Loot takes two of them: a heading with an empty value, then
        // the drop itself under an empty label.
        EXPECT_EQ(info::detail_lines(mob(k)), (Rows{{"Health", c.health},
                                                    {"Experience", c.experience},
                                                    {"Damage", c.damage},
                                                    {"Loot", ""},
                                                    {"", c.loot},
                                                    {"Avg gold / kill", c.avg}}));
        EXPECT_EQ(info::detail_note(mob(k)), "");
    }
    EXPECT_TRUE(info::detail_lines(mob(12)).empty()) << "a value outside the table";
}

TEST(InfoTables, EveryClassAndBuilding) {
    // The three classes share every number, so only the unlock text is a parameter. The leading
    // spaces in the labels are part of the expected text and indent the values under their
    // heading.
    const auto class_rows = [](const char* unlock) {
        return Rows{{"Starting values", ""}, {"  Strength", "5"},  {"  Vitality", "5"},  {"  Health", "50"},
                    {"  Damage", "5 + 1d4"}, {"Per level", ""},    {"  Strength", "+1"}, {"  Vitality", "+1"},
                    {"  Health", "+10"},     {"", "Heal to full"}, {"Unlock", unlock}};
    };
    // Placement and rotation are the same for the three buildings; footprint, cost and benefit
    // vary.
    const auto building_rows = [](const char* footprint, const char* cost, const char* benefit) {
        return Rows{{"Footprint", footprint},
                    {"Cost (deed)", cost},
                    {"Benefit", benefit},
                    {"Placement", "Grass, next to a road"},
                    {"Rotate", "R — south or east"}};
    };
    struct Case {
        InfoPick pick;
        const char* label;
        Rows rows;
        const char* note;
    };
    // This note hangs on an exact match with "Warrior": the lower-case spelling below gets the
    // same rows as Warrior and still carries the note.
    const char* kPlaysLike = "Plays like the Warrior for now.";
    const char* kRefund = "Demolish refunds 40% (owner only).";
    const Case cases[] = {
        {{InfoPick::Class{"Warrior"}}, "Warrior", class_rows("Always available"), ""},
        {{InfoPick::Class{"Rogue"}}, "Rogue", class_rows("Needs a Tavern on this server"), kPlaysLike},
        {{InfoPick::Class{"Priest"}}, "Priest", class_rows("Needs a Chapel on this server"), kPlaysLike},
        // Class names compare exactly.
        {{InfoPick::Class{"warrior"}}, "warrior", class_rows("Always available"), kPlaysLike},
        {{InfoPick::Building{HouseKind::House}},
         "House",
         building_rows("2 x 3 tiles", "100 Log + 40 Stone", "+2 character slots (per house)"),
         kRefund},
        {{InfoPick::Building{HouseKind::Chapel}},
         "Chapel",
         building_rows("4 x 6 tiles", "150 Log + 500 Stone", "Unlocks the Priest class for the whole server"),
         kRefund},
        {{InfoPick::Building{HouseKind::Tavern}},
         "Tavern",
         building_rows("7 x 4 tiles", "350 Log + 100 Stone", "Unlocks the Rogue class for the whole server"),
         kRefund},
        {{InfoPick::Model{3}}, "model", {}, ""},
    };
    // The Model case needs no list of models to exist: its pick gives the fixed label "model", no
    // rows and no note, whatever its index.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.pick.label(), c.label);
        EXPECT_EQ(info::detail_lines(c.pick), c.rows);
        EXPECT_EQ(info::detail_note(c.pick), c.note);
    }
}

// Each test starts on the screen as a player reaches it, by pressing Info. The helpers find
// widgets by marker component and visible label, so renaming a label in the client breaks the
// lookups here.
class InfoScreen : public ScreensFixture {
protected:
    // The base set-up has to run first, since the click needs its running client. If the state is
    // wrong, the fatal assertion keeps the test body from running.
    void SetUp() override {
        ScreensFixture::SetUp();
        click("Info");
        ASSERT_EQ(state(), AppState::Info);
    }
    // This is a reference to live state. A test that compares before and after must copy the value
    // first, as the yaw checks do.
    const InfoState& info() { return world().resource<InfoState>(); }
    // The labels come in the order the query visits the buttons, and the tests compare that order
    // too.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (auto [e, entry] : world().query<const InfoEntryButton&>())
            out.push_back(label_of(e));
        return out;
    }
    // The button is looked up anew on each call, so no test has to keep an entity across a change
    // of tab. A missing label records a failure and returns a default Entity, and the test goes
    // on.
    Entity entry(std::string_view label) {
        for (auto [e, entry] : world().query<const InfoEntryButton&>())
            if (label_of(e) == label) return e;
        ADD_FAILURE() << "no entry " << label;
        return {};
    }
    Entity tab(std::string_view label) {
        for (auto [e, t] : world().query<const InfoTabButton&>())
            if (label_of(e) == label) return e;
        ADD_FAILURE() << "no tab " << label;
        return {};
    }
    // The detail panel's texts from the title on, in order (headings, labels and values).
    std::vector<std::string> details() {
        std::vector<std::string> out;
        const auto content = world().children(one<InfoContent>());
        // Child 0 is the list and child 1 the view with the details. With fewer children there is
        // nothing to read, and the result is empty.
        if (content.size() < 2) return out;
        // Two levels are read: texts directly in the view, such as the title and the note, and
        // texts one level down, such as a row's label and value. The rotate buttons sit at that
        // second level too and are skipped.
        for (Entity child : world().children(content[1])) {
            if (const auto* t = world().get<ui::Text>(child)) out.push_back(t->text);
            for (Entity grand : world().children(child))
                if (!world().has<InfoRotateButton>(grand))
                    if (const auto* t = world().get<ui::Text>(grand)) out.push_back(t->text);
        }
        return out;
    }
};

TEST_F(InfoScreen, OpensOnMobsWithTheFirstMonsterAndPicksByClick) {
    EXPECT_EQ(entries(), (std::vector<std::string>{"Skeleton", "Goblin", "Orc", "Ghoul", "Troll",
                                                   "Stone Golem", "Banshee", "Shadow Stalker", "Minotaur",
                                                   "Death Knight", "Frost Giant", "Lich"}));
    EXPECT_EQ(info().pick, mob(0));
    EXPECT_EQ(background(entry("Skeleton")), designed::kPressed);
    EXPECT_EQ(background(entry("Goblin")), designed::kButton);
    EXPECT_EQ(background(tab("Mobs")), designed::kPressed);
    EXPECT_EQ(background(tab("Classes")), designed::kButton);
    EXPECT_FALSE(find("filter models...")) << "the filter belongs to the Models tab";
    EXPECT_TRUE(all_with<NoticeText>().empty());

    // The click changes the pick; the further frame lets the panel and the highlights follow
    // before they are read.
    click(entry("Ghoul"));
    step();
    // The two loot rows yield three texts, not four: just one of their two empty strings appears
    // as a text.
    EXPECT_EQ(details(),
              (std::vector<std::string>{"Ghoul", "Health", "140", "Experience", "130", "Damage", "5 + 1d8",
                                        "Loot", "", "Copper Coin x3-8  75%", "Avg gold / kill", "4.12"}));
    EXPECT_EQ(background(entry("Ghoul")), designed::kPressed);
    EXPECT_EQ(background(entry("Skeleton")), designed::kButton);

    // The open tab pressed again keeps the pick; another tab picks its first entry.
    click(tab("Mobs"));
    // mob(3) is the Ghoul picked above; choosing the first entry again would have given mob(0).
    EXPECT_EQ(info().pick, mob(3));
    click(tab("Buildings"));
    step();
    EXPECT_EQ(info().pick, (InfoPick{InfoPick::Building{HouseKind::House}}));
    click(entry("Tavern"));
    step();
    // Twelve texts: the title, five label and value pairs, and the note last.
    EXPECT_EQ(details(),
              (std::vector<std::string>{
                  "Tavern", "Footprint", "7 x 4 tiles", "Cost (deed)", "350 Log + 100 Stone", "Benefit",
                  "Unlocks the Rogue class for the whole server", "Placement", "Grass, next to a road",
                  "Rotate", "R — south or east", "Demolish refunds 40% (owner only)."}));
    click(tab("Classes"));
    step();
    EXPECT_EQ(info().pick, (InfoPick{InfoPick::Class{"Warrior"}}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"Warrior", "Rogue", "Priest"}));

    // Back, and a later visit opens on the same tab and entry.
    click("Back");
    EXPECT_EQ(state(), AppState::Intro);
    click("Info");
    step();
    // Tabs count from 0, so 1 is Classes. InfoState outlives the screen, which is how the choice
    // survives the trip to the intro.
    EXPECT_EQ(info().tab, 1);
    EXPECT_EQ(background(entry("Warrior")), designed::kPressed);
}

TEST_F(InfoScreen, ModelsTabShowsTheFilterAndKeysOnItsLowerCasedText) {
    click(tab("Models"));
    step();
    // A tab picks its first entry on opening, so an empty list leaves the pick unset.
    EXPECT_EQ(info().pick, std::nullopt) << "no models listed";
    EXPECT_EQ(world().children(one<InfoContent>()).size(), 2u) << "the file list and the view";
    ASSERT_TRUE(find("filter models..."));

    fill<ModelFilter>("RoCk");
    step();
    // The shown key holds the lower-cased filter the content was built for, while the field keeps
    // the text as typed.
    EXPECT_EQ(info().shown->filter, "rock");
    EXPECT_EQ(value<ModelFilter>(), "RoCk");

    click(tab("Mobs"));
    step();
    EXPECT_FALSE(find("filter models..."));
    EXPECT_EQ(info().pick, mob(0));
}

TEST_F(InfoScreen, TheStageModelTurnsAndTheImageNodeShowsTheStage) {
    // The stage is set up as the screen opens (its models never load here: no asset folder).
    const InfoStage& stage = world().resource<InfoStage>();
    // Both are asserted, not just expected, because they are dereferenced right after.
    ASSERT_TRUE(stage.image);
    ASSERT_TRUE(stage.model);
    // The id is copied because leaving the screen clears stage.model, and the last checks still
    // need to ask whether this entity is alive.
    const Entity model = *stage.model;
    EXPECT_EQ(world().get<ui::ImageNode>(one<InfoStageImage>())->render_target,
              engine::render::ui_image_id(*stage.image));

    const float before = info().yaw;
    step(30);
    // The model turns by 0.5 radians a second and a frame lasts 1/60 second, so 30 frames add
    // 0.25.
    EXPECT_NEAR(info().yaw - before, 30 * 0.5f / 60.0f, 1e-4f);
    // The component is fetched on each call, so the rotation read is the current one.
    const auto rotation = [&] { return world().get<engine::ecs::Transform>(model)->rotation; };
    // The yaw keeps growing past a full turn, while the angle of a quaternion stays within one,
    // hence the remainder.
    EXPECT_NEAR(glm::angle(rotation()), std::fmod(info().yaw, 2 * std::numbers::pi_v<float>), 1e-4f);

    const float at = info().yaw;
    click(button("<"));
    // A press of "<" adds an eighth of a turn, about 0.785. The click itself runs three frames, in
    // which the steady turning adds 0.025 more.
    EXPECT_NEAR(info().yaw - at, std::numbers::pi_v<float> / 4 + 3 * 0.5f / 60.0f, 1e-4f);
    click(button(">"));
    // The ">" press takes the eighth back, leaving the six frames of both clicks: 0.05.
    EXPECT_NEAR(info().yaw - at, 6 * 0.5f / 60.0f, 1e-4f);

    // Leaving takes the stage down; the content is built anew on the next visit.
    click("Back");
    EXPECT_FALSE(world().alive(model));
    // The resource itself stays in the world after the screen closes; its members are emptied.
    EXPECT_EQ(world().resource<InfoStage>().image, std::nullopt);
    EXPECT_EQ(world().resource<InfoStage>().model, std::nullopt);
    EXPECT_EQ(info().shown, std::nullopt);
}

}  // namespace
