// Gear on characters: grip lookups, attachment to the anchors of real body models in the headless app
// with the generated asset folder, live grip edits, and the pruning of one-sided worn copies.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "client/src/state.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/weapon.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/items.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace proto = shared::proto;
using ecs::Entity;
using shared::equipment::EquipmentMap;
using shared::equipment::EquipSlot;

// /proc/self/exe is Linux's link to the running program, so the fallback does not depend on the
// working directory.
std::filesystem::path asset_dir() {
#ifdef VELMORA_ASSET_DIR
    return VELMORA_ASSET_DIR;
#else
    // The generated folder sits beside the client's test executables.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "assets";
#endif
}

// Compares part by part within eps, which worn grips need when they are carried over to another
// mount by arithmetic; held grips come back as stored and are compared with ==.
void expect_grip(const Grip& got, const Grip& want, float eps = 1e-6f) {
    EXPECT_NEAR(got.t.x, want.t.x, eps);
    EXPECT_NEAR(got.t.y, want.t.y, eps);
    EXPECT_NEAR(got.t.z, want.t.z, eps);
    EXPECT_NEAR(got.r.x, want.r.x, eps);
    EXPECT_NEAR(got.r.y, want.r.y, eps);
    EXPECT_NEAR(got.r.z, want.r.z, eps);
    EXPECT_NEAR(got.s, want.s, eps);
}

const Grip kAxe{{-0.07f, 0.08f, 0.43f}, {1.4f, 0.0f, 0.15f}, 1.25f};
const Grip kStaff{{0, 0, 0}, {0.186f, -0.424f, -0.04f}, 1.0f};
// Matches no entry used in the tests, so a result equal to it can only have come from the fallback
// argument.
const Grip kFallback{{9, 9, 9}, {0, 0, 0}, 2.0f};

// ---- grip lookups ----

TEST(GearGrips, HeldGripTakesModelKeyThenBareKeyThenHandKindThenFallback) {
    // A new HeldGrips already holds the built-in entries, which the Axe, Pickaxe and Staff rows
    // rely on. Sword_04 gets both kinds of key here to show which one wins.
    HeldGrips grips;
    const Grip bare{{1, 2, 3}, {0, 0, 0}, 1.5f};
    grips.entries["Sword_04"] = bare;
    grips.entries["Sword_04@hand_l"] = kAxe;
    // The lookup tries "model@anchor", then the model alone, then the item's hand kind, and last
    // the fallback. Sword_04 shows the first two: on hand_l it gives kAxe, on hand_r, which has no
    // model key, the bare grip.
    struct Case {
        const char* model;
        const char* anchor;
        Grip want;
    } cases[] = {
        {"Axe_01", "hand_r", kAxe},
        {"Pickaxe_01", "hand_r", Grip{{0.07f, 0.06f, 0.37f}, {1.4f, 3.15f, 0.15f}, 1.25f}},
        {"Pickaxe_01", "hand_l", kFallback},  // no entry for the left hand and no hand kind
        {"Staff_12", "hand_r", kStaff},       // by hand kind
        {"Staff_12", "hand_l", kFallback},
        {"Staff_99", "hand_r", kFallback},  // not in the catalogue: never a hand-kind key
        {"axe_01", "hand_r", kFallback},    // keys compare with their case
        {"Sword_04", "hand_r", bare},
        {"Sword_04", "hand_l", kAxe},  // the model key beats the bare one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << "@" << c.anchor);
        EXPECT_EQ(weapon::held_grip(grips, c.model, c.anchor, kFallback), c.want);
    }
    // Clearing removes the built-in grips too, the hand-kind ones included, so the fallback
    // answers for both models.
    grips.entries.clear();
    for (const char* model : {"Axe_01", "Staff_12"})
        EXPECT_EQ(weapon::held_grip(grips, model, "hand_r", kFallback), kFallback);
}

TEST(GearGrips, WornGripCarriesABareKeyOverToTheSlotsOtherMounts) {
    WornGrips grips;
    const Grip g{{0.1f, 0.2f, 0.3f}, {0.5f, 0, 0}, 1.2f};
    grips.entries["Plate_Legs_08"] = g;
    // Mounts 3, 4 and 5 are left leg, right leg and hips. The left leg takes the bare key's grip
    // as stored; the right leg gets it with x negated, 0.1 becoming -0.1, while the hips keep
    // their own default because they are no mirror image of a leg.
    expect_grip(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[3]), g);
    expect_grip(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[4]),
                Grip{{-0.1f, 0.2f, 0.3f}, {0.5f, 0, 0}, 1.2f});
    expect_grip(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[5]), MOUNTS[5].grip);  // hips: unrelated
    // The built-in feet entry, mirrored for the right foot.
    expect_grip(weapon::worn_grip(grips, "Plate_Feet_04", MOUNTS[6]),
                Grip{{0.14f, -0.76f, 0.03f}, {}, 1.15f});
    expect_grip(weapon::worn_grip(grips, "Plate_Feet_04", MOUNTS[7]),
                Grip{{-0.14f, -0.76f, 0.03f}, {}, 1.15f});
    // A model key moves its one copy only.
    const Grip right{{5, 5, 5}, {}, 3.0f};
    const Grip hips{{6, 6, 6}, {}, 1.0f};
    // A key with an anchor beats the carried-over grip for its own mount, and mount 3 goes on
    // using the bare one.
    grips.entries["Plate_Legs_08@leg_r_pivot"] = right;
    grips.entries["Plate_Legs_08@hips"] = hips;
    EXPECT_EQ(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[4]), right);
    EXPECT_EQ(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[5]), hips);
    expect_grip(weapon::worn_grip(grips, "Plate_Legs_08", MOUNTS[3]), g);
    // Without entries every copy gets its mount's default.
    grips.entries.clear();
    for (const Mount& m : MOUNTS)
        EXPECT_EQ(weapon::worn_grip(grips, "Plate_Feet_04", m), m.grip);
    // Negative zero kept as stored.
    EXPECT_TRUE(std::signbit(WornGrips::default_().entries.at("Plate_Chest_04").t.z));
}

TEST(GearGrips, MountDefaultsAndSideMarkers) {
    // These slots have no mount, so there is no grip to return.
    for (EquipSlot none :
         {EquipSlot::Neck, EquipSlot::Finger1, EquipSlot::Finger2, EquipSlot::MainHand, EquipSlot::OffHand})
        EXPECT_FALSE(weapon::mount_default_grip(none)) << shared::equipment::key(none);
    EXPECT_EQ(weapon::mount_default_grip(EquipSlot::Legs), (Grip{{0.14f, -0.42f, 0}, {}, 1.0f}));
    EXPECT_EQ(weapon::mount_default_grip(EquipSlot::Hands), MOUNTS[8].grip);

    // A marker is "_l" or "_r" in lower case, at the end of the name or followed by another
    // underscore. "strap_l_r" has both, "belt_" has neither, and "x_L" fails on its case.
    struct Case {
        const char* name;
        bool l, r;
    } cases[] = {{"glove_l", true, false}, {"leg_l_pivot", true, false}, {"strap_l_r", true, true},
                 {"_r", false, true},      {"hips", false, false},       {"belt_", false, false},
                 {"L_l", true, false},     {"x_L", false, false},        {"", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(weapon::marked(c.name, 'l'), c.l) << c.name;
        EXPECT_EQ(weapon::marked(c.name, 'r'), c.r) << c.name;
    }
}

// The generator writes models through Grip::matrix(), the client places them by Grip::transform(): both
// must compose alike (T * Rx * Ry * Rz * S) or the models sit off their anchors.
TEST(GearGrips, MatrixAndTransformComposeAlike) {
    // The last grip has three different non-zero angles: with a single angle the order of the
    // rotations would not show. The built-in and mount grips are added so that the values in real
    // use are compared as well.
    std::vector<Grip> grips = {WeaponGrip{}.grip, ShieldGrip{}.grip, DaggerGrip{}.grip,
                               Grip{{0.1f, -0.2f, 0.3f}, {0.4f, -1.1f, 2.5f}, 0.8f}};
    for (const auto& [key, grip] : HeldGrips::builtin())
        grips.push_back(grip);
    for (const Mount& m : MOUNTS)
        grips.push_back(m.grip);
    for (const Grip& g : grips) {
        const glm::mat4 a = g.transform().compute_matrix(), b = g.matrix();
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << c << "," << r;
    }
}

// ---- attachment and pruning in the app ----

class Gear : public ::testing::Test {
protected:
    // The log sink is in place before the game is entered, so gear messages from the first game
    // frame on are caught. The account and character are set first as well, since they decide
    // which player is the own one.
    void SetUp() override {
        clear_dev_env();
        assemble_headless(app, [](ecs::App& a) {
            a.add_plugin(engine::assets::AssetPlugin{asset_dir(), 2});
            a.add_plugin(engine::assets::AssetRenderPlugin{});
            a.init_resource<engine::render::Images>();
        });
        // The sink writes into log, and "%v" leaves the bare message text for log_count() to
        // search. The level is forced to info because a stricter setting would drop the lines the
        // tests count.
        sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
        sink->set_pattern("%v");
        spdlog::default_logger()->sinks().push_back(sink);
        saved_level = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::info);
        auto& s = w().resource_mut<Session>();
        s.account = "Ann";
        s.character = "Hero";
        w().resource_mut<ecs::NextState<AppState>>().set(AppState::Game);
        app.update();
        ASSERT_EQ(w().resource<ecs::State<AppState>>().get(), AppState::Game);
    }
    void TearDown() override {
        // The default logger outlives the test, while the sink refers to this fixture's log. Left
        // attached, it would write to a destroyed stream in the next test.
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        spdlog::default_logger()->set_level(saved_level);
    }
    ecs::World& w() { return app.world(); }
    // A hand-built scene node under `parent`, named unless `name` is null.
    Entity node(Entity parent, const char* name) {
        const Entity e = name ? w().spawn(ecs::Name{name}, ecs::Transform{}) : w().spawn(ecs::Transform{});
        w().set_parent(e, parent);
        return e;
    }

    // Lets every requested load arrive and be spawned.
    void settle() {
        // One round is not enough: the body's nodes must exist before anchors are found, the item
        // models are requested after that, and their own nodes must exist before pruning.
        // wait_idle() lets the loads finish and update() lets the systems take them in.
        for (int i = 0; i < 4; ++i) {
            w().resource_mut<engine::assets::AssetServer>().wait_idle();
            app.update();
        }
    }
    // Players in the snapshot by key, each with an equipment map.
    void show(const std::map<std::string, EquipmentMap>& players) {
        auto& ws = w().resource_mut<WorldState>();
        ws.snapshot.characters.clear();
        float x = 100.0f;
        for (const auto& [key, equipment] : players) {
            proto::CharacterSnapshot c;
            c.name = key;
            c.class_ = "Warrior";
            c.position = {x += 2.0f, 100.0f};
            c.equipment = equipment;
            ws.snapshot.characters[key] = c;
        }
        ws.received = true;
        ++ws.rev;
    }
    Entity player(const std::string& key) {
        for (auto [e, id] : w().query<const EntityId&>())
            if (id == EntityId{EntityId::Player{key}}) return e;
        ADD_FAILURE() << "no player " << key;
        return {};
    }
    template <class T>
    std::vector<Entity> below(Entity root) {
        // Finds T at any depth below root, because gear hangs from anchors deep inside the body's
        // node tree.
        std::vector<Entity> out;
        for (auto [e, m] : w().query<const T&>())
            if (weapon::is_descendant(w(), root, e)) out.push_back(e);
        return out;
    }
    std::string name_of(Entity e) {
        const auto* n = w().get<ecs::Name>(e);
        return n ? n->value : std::string{};
    }
    std::string parent_name(Entity e) { return name_of(w().get<ecs::Parent>(e)->get()); }
    // Worn copies below the root: mount index -> (model, anchor name).
    std::map<uint32_t, std::pair<std::string, std::string>> worn(Entity root) {
        std::map<uint32_t, std::pair<std::string, std::string>> out;
        for (Entity e : below<WornPiece>(root)) {
            const WornPiece& p = *w().get<WornPiece>(e);
            // A second copy on the same mount would just overwrite the first in the map, so it is
            // reported here.
            EXPECT_FALSE(out.contains(p.mount)) << "mount " << p.mount << " twice";
            out[p.mount] = {p.model, parent_name(e)};
        }
        return out;
    }
    // Names of all named descendants.
    std::vector<std::string> names_below(Entity root) {
        std::vector<std::string> out;
        std::vector<Entity> stack{root};
        while (!stack.empty()) {
            const Entity e = stack.back();
            stack.pop_back();
            // Unnamed nodes are passed through but not listed, so names below them are still
            // found. The order follows the stack, not the scene, which is why tests compare sets
            // or search.
            if (e != root && w().get<ecs::Name>(e)) out.push_back(name_of(e));
            if (const auto* ch = w().get<ecs::Children>(e)) stack.insert(stack.end(), ch->begin(), ch->end());
        }
        return out;
    }
    size_t log_count(const std::string& text) {
        const std::string all = log.str();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    ecs::App app;
    // Declared before sink, which refers to it, so it is destroyed after it.
    std::ostringstream log;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
    spdlog::level::level_enum saved_level = spdlog::level::info;
};

TEST_F(Gear, SnapshotEquipmentAppearsOnTheAnchorsAndFollowsChanges) {
    show({{"ann:hero",
           {{"MainHand", "Sword_04"},
            {"OffHand", "Shield_04"},
            {"Head", "Plate_Head_04"},
            {"Legs", "Plate_Legs_04"},
            {"Hands", "Plate_Hands_04"},
            {"Feet", "Nope_99"},
            {"Neck", "Plate_Head_08"}}}});
    app.update();
    const Entity hero = player("ann:hero");
    ASSERT_TRUE(w().get<GearAttach>(hero)) << "players carry gear";
    settle();

    const GearAttach& gear = *w().get<GearAttach>(hero);
    EXPECT_TRUE(gear.walked);
    std::vector<std::string_view> anchors;
    // Anchors are iterated in name order, which the vector comparison and the logged list below
    // both depend on.
    for (const auto& [name, node] : gear.anchors) {
        anchors.push_back(name);
        EXPECT_EQ(name_of(node), name);
    }
    EXPECT_EQ(anchors, (std::vector<std::string_view>{"hand_l", "hand_r", "hips", "leg_l_pivot",
                                                      "leg_r_pivot", "neck", "spine_pivot"}));
    EXPECT_EQ(
        log_count(
            R"(gear_walk: anchors=["hand_l", "hand_r", "hips", "leg_l_pivot", "leg_r_pivot", "neck", "spine_pivot"])"),
        1u);

    const auto weapons = below<WeaponModel>(hero);
    ASSERT_EQ(weapons.size(), 1u);
    EXPECT_EQ(w().get<WeaponModel>(weapons[0])->model, "Sword_04");
    EXPECT_EQ(parent_name(weapons[0]), "hand_r");
    EXPECT_EQ(*w().get<ecs::Transform>(weapons[0]), WeaponGrip{}.grip.transform());
    const auto& server = w().resource<engine::assets::AssetServer>();
    // The path is the model name in lower case, and the scene is picked by the part after '#'.
    EXPECT_EQ(server.path_of(w().get<engine::assets::SceneRoot>(weapons[0])->scene.id()),
              "models/items/sword_04.glb#Scene0");
    EXPECT_FALSE(names_below(weapons[0]).empty()) << "the item's scene is spawned below the model";

    const auto offhands = below<OffhandModel>(hero);
    ASSERT_EQ(offhands.size(), 1u);
    EXPECT_TRUE(w().get<OffhandModel>(offhands[0])->shield);
    EXPECT_EQ(parent_name(offhands[0]), "hand_l");
    EXPECT_EQ(*w().get<ecs::Transform>(offhands[0]), ShieldGrip{}.grip.transform());
    EXPECT_FALSE(w().has<TwoHanded>(hero));

    // Unknown items and slots without mounts show nothing.
    const std::map<uint32_t, std::pair<std::string, std::string>> want{
        {0, {"Plate_Head_04", "neck"}},        {3, {"Plate_Legs_04", "leg_l_pivot"}},
        {4, {"Plate_Legs_04", "leg_r_pivot"}}, {5, {"Plate_Legs_04", "hips"}},
        {8, {"Plate_Hands_04", "hand_l"}},     {9, {"Plate_Hands_04", "hand_r"}}};
    // One item can fill several mounts: the legs give three copies, the gloves two, the head one.
    EXPECT_EQ(worn(hero), want);
    EXPECT_FALSE(gear.shown.contains("Neck"));
    // Neither the unknown item nor the mountless slot counts as a missing anchor, so nothing is
    // logged.
    EXPECT_EQ(log_count("gear_mount:"), 0u);

    // A two-handed staff, no off hand, the rest unchanged: only the changed slots are re-created.
    const auto before = below<WornPiece>(hero);
    // The set of entities, not their models, is compared later, since a re-created copy would
    // carry the same model on the same mount.
    const std::set<Entity> pieces_before(before.begin(), before.end());
    show({{"ann:hero",
           {{"MainHand", "Staff_12"},
            {"Head", "Plate_Head_04"},
            {"Legs", "Plate_Legs_04"},
            {"Hands", "Plate_Hands_04"},
            {"Feet", "Nope_99"}}}});
    settle();
    EXPECT_TRUE(w().has<TwoHanded>(hero));
    EXPECT_TRUE(below<OffhandModel>(hero).empty());
    const auto staff = below<WeaponModel>(hero);
    ASSERT_EQ(staff.size(), 1u);
    EXPECT_EQ(w().get<WeaponModel>(staff[0])->model, "Staff_12");
    EXPECT_EQ(*w().get<ecs::Transform>(staff[0]), kStaff.transform());
    const auto pieces = below<WornPiece>(hero);
    EXPECT_EQ(std::set<Entity>(pieces.begin(), pieces.end()), pieces_before)
        << "untouched slots keep their models";

    // Back to one hand; the legs come off.
    show({{"ann:hero", {{"MainHand", "Sword_04"}, {"Head", "Plate_Head_04"}, {"Hands", "Plate_Hands_04"}}}});
    settle();
    EXPECT_FALSE(w().has<TwoHanded>(hero));
    EXPECT_EQ(worn(hero).size(), 3u);
    EXPECT_FALSE(worn(hero).contains(5));
}

TEST_F(Gear, PreviewEquipmentWinsAndChangesStayWithTheirCharacter) {
    const EquipmentMap legs{{"Legs", "Plate_Legs_04"}};
    show({{"ann:hero", legs}, {"bob:other", legs}});
    app.update();
    const Entity hero = player("ann:hero"), other = player("bob:other");
    settle();
    // Both wear the same legs, on mounts 3, 4 and 5, so a removal that matched by model or mount
    // without looking at the owner would also strip the hero.
    ASSERT_EQ(worn(hero).size(), 3u);
    ASSERT_EQ(worn(other).size(), 3u);
    const auto pieces = [&](Entity root) {
        const auto v = below<WornPiece>(root);
        return std::set<Entity>(v.begin(), v.end());
    };
    const auto hero_pieces = pieces(hero);

    // The other player takes the legs off: only its own copies go.
    show({{"ann:hero", legs}, {"bob:other", {}}});
    settle();
    EXPECT_TRUE(worn(other).empty());
    EXPECT_EQ(pieces(hero), hero_pieces);

    // A preview map replaces the snapshot's for that entity.
    w().insert(hero, PreviewEquipment{{{"Head", "Plate_Head_04"}}});
    settle();
    const std::map<uint32_t, std::pair<std::string, std::string>> head{{0, {"Plate_Head_04", "neck"}}};
    EXPECT_EQ(worn(hero), head);
}

TEST_F(Gear, GripEditsMoveAttachedModelsAtTheNextRun) {
    show({{"ann:hero", {{"MainHand", "Axe_01"}, {"OffHand", "Dagger_04"}, {"Feet", "Plate_Feet_04"}}}});
    app.update();
    const Entity hero = player("ann:hero");
    settle();
    const auto axe = below<WeaponModel>(hero), dagger = below<OffhandModel>(hero);
    ASSERT_EQ(axe.size(), 1u);
    ASSERT_EQ(dagger.size(), 1u);
    EXPECT_FALSE(w().get<OffhandModel>(dagger[0])->shield);
    EXPECT_EQ(*w().get<ecs::Transform>(axe[0]), kAxe.transform());
    EXPECT_EQ(*w().get<ecs::Transform>(dagger[0]), DaggerGrip{}.grip.transform());
    // Keyed by mount, since the order of the query says nothing about which foot is which.
    std::map<uint32_t, Entity> feet;
    for (Entity e : below<WornPiece>(hero))
        feet[w().get<WornPiece>(e)->mount] = e;
    ASSERT_EQ(feet.size(), 2u);

    const Grip axe2{{0.5f, 0, 0}, {0, 1, 0}, 2.0f}, dagger2{{0, 0.5f, 0}, {1, 0, 0}, 0.5f};
    const Grip feet2{{0.2f, -0.7f, 0}, {0.1f, 0, 0}, 1.5f};
    w().resource_mut<HeldGrips>().entries["Axe_01@hand_r"] = axe2;
    w().resource_mut<DaggerGrip>().grip = dagger2;
    w().resource_mut<WornGrips>().entries["Plate_Feet_04"] = feet2;
    // One update and no settle(): the models are already loaded, and the edit changes their
    // transforms.
    app.update();
    EXPECT_EQ(*w().get<ecs::Transform>(axe[0]), axe2.transform());
    EXPECT_EQ(*w().get<ecs::Transform>(dagger[0]), dagger2.transform());
    EXPECT_EQ(*w().get<ecs::Transform>(feet[6]), feet2.transform());
    // The expected right-foot grip comes from the function under test, so its mirrored x is
    // checked on its own first.
    const Grip mirrored = weapon::worn_grip(w().resource<WornGrips>(), "Plate_Feet_04", MOUNTS[7]);
    EXPECT_NEAR(mirrored.t.x, -0.2f, 1e-6f);
    EXPECT_EQ(*w().get<ecs::Transform>(feet[7]), mirrored.transform());
    EXPECT_EQ(below<WeaponModel>(hero), axe) << "moved, not re-spawned";
}

TEST_F(Gear, RealWornModelsArePrunedToOnePartPerMount) {
    show({{"ann:hero",
           {{"Legs", "Plate_Legs_04"}, {"Hands", "Cloth_Hands_04"}, {"Wrists", "Plate_Wrists_04"}}}});
    settle();
    const Entity hero = player("ann:hero");
    const auto pieces = below<WornPiece>(hero);
    ASSERT_EQ(pieces.size(), 7u);
    for (Entity e : pieces) {
        const WornPiece& p = *w().get<WornPiece>(e);
        const MountSide side = MOUNTS[p.mount].side;
        SCOPED_TRACE(testing::Message() << p.model << " on mount " << p.mount);
        EXPECT_TRUE(p.pruned);
        const auto names = names_below(e);
        for (const std::string& n : names) {
            const bool l = weapon::marked(n, 'l'), r = weapon::marked(n, 'r');
            // Which marks may not remain: right ones on a left mount, left ones on a right mount,
            // and both kinds on a mount without a side.
            const bool foreign = side == MountSide::Left ? r : side == MountSide::Right ? l : (l || r);
            EXPECT_FALSE(foreign) << n;
        }
        // Without this, a pruning that dropped everything would pass the check above.
        if (side == MountSide::Left || side == MountSide::Right) {
            const char own = side == MountSide::Left ? 'l' : 'r';
            EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return weapon::marked(n, own);
            })) << "its own side stays";
        }
    }
    EXPECT_GT(log_count("worn_prune: drop '"), 0u);
    EXPECT_GT(log_count(" on Right mount (Plate_Legs_04)"), 0u);
}

// A body made by hand: no "hips" node, shield parts, and no scene until the second frame.
TEST_F(Gear, AnchorsAreSearchedOnceTheSceneExistsAndMissingAnchorsAreLogged) {
    const Entity body = w().spawn(GearAttach{}, ecs::Transform{},
                                  PreviewEquipment{{{"Legs", "Plate_Legs_04"}, {"MainHand", "Axe_01"}}});
    app.update();
    // While the body has no nodes, the search must stay open: marking it as done now would leave
    // the anchors empty for good.
    EXPECT_FALSE(w().get<GearAttach>(body)->walked);
    EXPECT_TRUE(below<WornPiece>(body).empty());

    const Entity armature = node(body, nullptr);
    const Entity spine = node(armature, "spine_pivot");
    node(spine, "leg_l_pivot");
    node(spine, "leg_r_pivot");
    const Entity hand = node(spine, "hand_r");
    const Entity shield = node(hand, "shield");
    const Entity rim = node(shield, "shield_rim");
    // No settle() here: the checks look at anchors, visibility and attached entities, none of
    // which need the item files to have arrived.
    app.update();
    app.update();
    const GearAttach& gear = *w().get<GearAttach>(body);
    EXPECT_TRUE(gear.walked);
    // The unnamed armature and the shield nodes are no anchors; that leaves the spine, two legs
    // and the hand.
    EXPECT_EQ(gear.anchors.size(), 4u);
    EXPECT_EQ(log_count(R"(gear_walk: anchors=["hand_r", "leg_l_pivot", "leg_r_pivot", "spine_pivot"])"), 1u);
    EXPECT_EQ(*w().get<ecs::Visibility>(shield), ecs::Visibility::Hidden);
    EXPECT_EQ(*w().get<ecs::Visibility>(rim), ecs::Visibility::Hidden);
    // The legs item still goes on the two leg anchors when the hips are missing, and the message
    // comes once although two frames have run.
    EXPECT_EQ(worn(body).size(), 2u);
    EXPECT_EQ(log_count("gear_mount: no anchor 'hips' for Plate_Legs_04 (Legs)"), 1u);
    EXPECT_EQ(below<WeaponModel>(body).size(), 1u);

    // Nodes added later are not searched again.
    node(armature, "neck");
    // The whole map is replaced, so MainHand is gone as well and the axe is removed.
    w().get_mut<PreviewEquipment>(body).mut().equipment = {{"Head", "Plate_Head_04"}};
    app.update();
    app.update();
    // Since the list of anchors is fixed by the first search, the new neck node stays unknown and
    // the head piece has nowhere to go.
    EXPECT_FALSE(w().get<GearAttach>(body)->anchors.contains("neck"));
    EXPECT_EQ(log_count("gear_mount: no anchor 'neck' for Plate_Head_04 (Head)"), 1u);
    EXPECT_TRUE(below<WeaponModel>(body).empty());
    EXPECT_EQ(log_count("gear_walk:"), 1u);
}

// The side rules on a hand-built copy:
//   (unnamed) ┬ leg_r ┬ knee_l_pivot
//             │       └ shin
//             ├ grp ─ arm_l ─ hand
//             ├ deep ─ mid ─ foot_r
//             ├ belt
//             └ (unnamed) ─ strap_l_r
TEST_F(Gear, PruningKeepsTheMountsSide) {
    // On a side mount a node stays if it or a direct child has the mount's mark, and unmarked
    // nodes below a marked one stay with it. So grp stays on the left for its child arm_l, but
    // deep goes on the right, foot_r being two levels down. A mark of the other side drops a node
    // even if it has its own side's too, as strap_l_r shows. On mount 5 the marked nodes go and
    // the unmarked stay.
    struct Case {
        uint32_t mount;
        std::set<std::string> kept;
        // Top nodes of the dropped branches: what goes along with them, such as shin under leg_r,
        // is not listed.
        std::vector<std::string> dropped;
    } cases[] = {
        {4, {"leg_r", "shin"}, {"knee_l_pivot", "grp", "deep", "belt", "strap_l_r"}},
        {3, {"grp", "arm_l", "hand"}, {"leg_r", "deep", "belt", "strap_l_r"}},
        {5, {"grp", "deep", "mid", "belt"}, {"leg_r", "arm_l", "foot_r", "strap_l_r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount);
        // Emptied per case, because the counts below are for one copy.
        log.str("");
        const Entity copy = w().spawn(WornPiece{"Test_Legs", c.mount, false}, ecs::Transform{});
        // A copy without children must wait, as its scene may still be loading; otherwise its
        // nodes would arrive later and never be pruned.
        app.update();
        EXPECT_FALSE(w().get<WornPiece>(copy)->pruned) << "no scene yet";

        const Entity root = node(copy, nullptr);
        const Entity leg = node(root, "leg_r");
        node(leg, "knee_l_pivot");
        node(leg, "shin");
        node(node(node(root, "grp"), "arm_l"), "hand");
        node(node(node(root, "deep"), "mid"), "foot_r");
        node(root, "belt");
        node(node(root, nullptr), "strap_l_r");
        app.update();

        EXPECT_TRUE(w().get<WornPiece>(copy)->pruned);
        const auto names = names_below(copy);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.kept);
        EXPECT_EQ(w().get<ecs::Children>(copy)->size(), 1u) << "the unnamed root stays";
        for (const std::string& d : c.dropped)
            EXPECT_EQ(log_count(fmt::format("worn_prune: drop '{}' on {} mount (Test_Legs)", d,
                                            name(MOUNTS[c.mount].side))),
                      1u)
                << d;
        // Together with the loop above, this rules out lines for nodes that went along with a
        // dropped parent.
        EXPECT_EQ(log_count("worn_prune:"), c.dropped.size()) << "one line per dropped node";
        w().despawn(copy);
    }
}

}  // namespace
}  // namespace client::test
