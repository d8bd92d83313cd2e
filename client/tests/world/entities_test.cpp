// Snapshot entities and their motion, in the client's headless app stepped frame by frame.
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/mesh.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/server.hpp"
#include "shared/src/map.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace proto = shared::proto;
using ecs::Entity;
using ecs::Transform;

constexpr float kPi = 3.1415927f;

glm::quat yaw(float a) {
    return glm::angleAxis(a, glm::vec3{0, 1, 0});
}
// The right factor acts first: a quarter turn about x takes the upright axis to -z, then yaw turns
// the lying body about the vertical. Swapping the factors would give another pose at a heading
// such as a quarter turn.
glm::quat lying(float a) {
    return yaw(a) * glm::angleAxis(-kPi / 2, glm::vec3{1, 0, 0});
}
// Same rotation (q and -q are one rotation).
bool same_rotation(glm::quat a, glm::quat b) {
    // The dot product is the cosine of half the angle between the two, so this limit lets about
    // half a degree of difference through.
    return std::abs(glm::dot(a, b)) > 0.99999f;
}

class WorldEntities : public AppFixture {
protected:
    // The model and clip slots compared below get empty assets of their own. Their ids differ, so
    // a test can tell which model an entity received without loading a file. The table is inserted
    // before the game state is entered, and the session names give the own key "ann:hero".
    void SetUp() override {
        clear_dev_env();
        build_without_models();
        auto& server = res<engine::assets::AssetServer>();
        WorldAssets a;
        auto scene = [&] { return server.add(engine::assets::Scene{}); };
        auto clip = [&] { return server.add(engine::anim::AnimationClip{}); };
        for (auto* s : {&a.body_warrior, &a.body_rogue, &a.body_priest, &a.vendor, &a.brannowick,
                        &a.house_small, &a.chapel, &a.tavern})
            *s = scene();
        for (auto& s : a.mob_scenes)
            s = scene();
        for (auto* clips : {&a.warrior_clips, &a.rogue_clips, &a.priest_clips})
            for (auto& c : *clips)
                c = clip();
        for (auto& group : a.mob_clips)
            for (auto& c : group)
                c = clip();
        // With both keys present, a lookup that went to this map first would give brannowick the
        // wrong model.
        a.vendor_models["vendor_cloth"] = scene();
        a.vendor_models["brannowick"] = scene();
        world().insert_resource(a);
        auto& s = res<Session>();
        s.account = "Ann";
        s.character = "Hero";
        go_to(AppState::Game);
    }

    const WorldAssets& assets() { return world().resource<WorldAssets>(); }

    // Stores the snapshot as the dispatcher would and steps one frame.
    void show(const proto::WorldSnapshot& snap, int frames = 1) {
        // The content, the received flag and the revision are set before the frames run. A test
        // that fills in the content alone gets no entities from it.
        auto& ws = res<WorldState>();
        ws.snapshot = snap;
        ws.received = true;
        ++ws.rev;
        step(frames);
    }

    std::vector<Entity> entities_of(const EntityId& id) {
        std::vector<Entity> out;
        for (auto [e, eid] : world().query<const EntityId&>())
            if (eid == id) out.push_back(e);
        return out;
    }
    Entity one(const EntityId& id) {
        auto v = entities_of(id);
        // A count other than one fails the test without stopping it; with several matches the
        // first is returned, with none a default entity.
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? Entity{} : v.front();
    }
    // Without a SceneRoot the result is a default id, so a missing model shows up as a failed
    // comparison instead of a null access.
    engine::assets::AssetId model_of(Entity e) {
        const auto* root = world().get<engine::assets::SceneRoot>(e);
        return root ? root->scene.id() : engine::assets::AssetId{};
    }
    // The entity must be alive and have a Transform: the pointer is not checked. Copy the value,
    // as with corpse_before, to compare across frames, since the reference follows the live
    // component.
    const Transform& tf(Entity e) { return *world().get<Transform>(e); }

    static proto::CharacterSnapshot character(std::string key, float x, float y,
                                              std::string class_ = "Warrior") {
        proto::CharacterSnapshot c;
        c.key = std::move(key);
        c.class_ = std::move(class_);
        c.position = {x, y};
        return c;
    }
    static proto::MobSnapshot mob(uint32_t id, float x, float y, proto::MobKind kind = proto::MobKind::Orc) {
        proto::MobSnapshot m;
        m.id = id;
        m.kind = kind;
        m.position = {x, y};
        return m;
    }
    static proto::CorpseSnapshot corpse(uint32_t id, float x, float y,
                                        proto::MobKind kind = proto::MobKind::Orc) {
        proto::CorpseSnapshot c;
        c.id = id;
        c.kind = kind;
        c.position = {x, y};
        return c;
    }
};

TEST_F(WorldEntities, NothingBeforeTheFirstSnapshotThenEverythingAtOnce) {
    proto::WorldSnapshot snap;
    snap.characters["ann:hero"] = character("ann:hero", 162.5f, 502.5f, "Priest");
    snap.characters["ann:hero"].seated = true;
    snap.characters["bob:axe"] = character("bob:axe", 165.0f, 500.0f, "Rogue");
    snap.characters["bob:axe"].facing = 1.0f;
    snap.mobs[7] = mob(7, 150.0f, 480.0f, proto::MobKind::Lich);
    for (const char* id : {"brannowick", "vendor_cloth", "smith"}) {
        proto::NpcSnapshot n;
        n.id = id;
        n.position = {158.0f, 498.0f};
        snap.npcs[id] = n;
    }
    snap.corpses[4] = corpse(4, 140.0f, 470.0f);
    snap.houses.push_back({10, 20, proto::HouseKind::Chapel, proto::HouseFacing::East, "ann", "ann"});

    res<WorldState>().snapshot = snap;  // not yet received
    step(3);
    EXPECT_EQ(world().count<EntityId>(), 1u);  // the trade chest, built on entering the game

    show(snap);
    // Two characters, one monster, three NPCs, one corpse, one house and the chest make nine.
    EXPECT_EQ(world().count<EntityId>(), 9u);

    // Players: body by class, six clips, seated flag, LocalPlayer only on the own key.
    const Entity own = one(EntityId::Player{"ann:hero"});
    const Entity other = one(EntityId::Player{"bob:axe"});
    EXPECT_TRUE(world().has<LocalPlayer>(own));
    EXPECT_FALSE(world().has<LocalPlayer>(other));
    EXPECT_EQ(world().count<LocalPlayer>(), 1u);
    EXPECT_EQ(model_of(own), assets().body_priest.id());
    EXPECT_EQ(model_of(other), assets().body_rogue.id());
    EXPECT_TRUE(world().get<Seated>(own)->value);
    EXPECT_FALSE(world().get<Seated>(other)->value);
    ASSERT_TRUE(world().get<AnimClips>(own));
    EXPECT_EQ(world().get<AnimClips>(own)->idle_two_handed->id(), assets().priest_clips[5].id());
    EXPECT_TRUE(world().has<AnimCtl>(own) && world().has<Moving>(own));
    // Snapshots carry two coordinates; the height is taken from the map's ground at that point.
    const glm::vec3 spawn{162.5f, shared::map::ground_height(162.5f, 502.5f), 502.5f};
    EXPECT_EQ(world().get<RenderTarget>(own)->value, spawn);
    EXPECT_TRUE(same_rotation(tf(other).rotation, yaw(1.0f)));

    // Monster: its kind's model, walk/attack/idle with idle again as seated, no two-handed clips.
    const Entity m = one(EntityId::Mob{7});
    EXPECT_EQ(model_of(m), assets().mob_scenes[11].id());
    const auto* clips = world().get<AnimClips>(m);
    ASSERT_TRUE(clips);
    EXPECT_EQ(clips->seated.id(), assets().mob_clips[11][2].id());
    EXPECT_FALSE(clips->attack_two_handed || clips->idle_two_handed);
    EXPECT_FALSE(world().has<Seated>(m));

    // NPCs: no clips; brannowick's own model even though the vendor map holds the key.
    EXPECT_EQ(model_of(one(EntityId::Npc{"brannowick"})), assets().brannowick.id());
    EXPECT_EQ(model_of(one(EntityId::Npc{"vendor_cloth"})), assets().vendor_models.at("vendor_cloth").id());
    EXPECT_EQ(model_of(one(EntityId::Npc{"smith"})), assets().vendor.id());
    EXPECT_FALSE(world().has<AnimClips>(one(EntityId::Npc{"smith"})));

    // A chapel facing east at (10, 20): 6 x 4 footprint, centre (13, 22), quarter turn.
    const Entity h = one(EntityId::House{10, 20});
    EXPECT_EQ(model_of(h), assets().chapel.id());
    EXPECT_EQ(tf(h).translation, (glm::vec3{13.0f, shared::map::ground_height(13.0f, 22.0f), 22.0f}));
    EXPECT_FLOAT_EQ(world().get<YawTarget>(h)->value, kPi / 2);

    // A corpse with no monster dying nearby lies from the start.
    const Entity c = one(EntityId::Corpse{4});
    EXPECT_FALSE(world().has<CorpseTumble>(c));
    EXPECT_TRUE(same_rotation(tf(c).rotation, lying(0.0f)));
    EXPECT_EQ(tf(c).scale, glm::vec3(0.9f));
    EXPECT_FLOAT_EQ(world().get<CorpseGround>(c)->height, shared::map::ground_height(140.0f, 470.0f));
}

TEST_F(WorldEntities, CorpseHeadingDependsOnlyOnItsNumber) {
    proto::WorldSnapshot snap;
    // The heading is the number modulo 4 in quarter turns: 5 gives 1, so pi/2; 7 gives 3, so 3 *
    // pi/2; 8 starts again at zero. With no random part, a corpse keeps the same pose if it is
    // spawned again.
    const std::map<uint32_t, float> heading = {
        {4, 0.0f}, {5, kPi / 2}, {6, kPi}, {7, 3 * kPi / 2}, {8, 0.0f}};
    for (auto [n, a] : heading)
        snap.corpses[n] = corpse(n, 100.0f + 10.0f * float(n), 300.0f);
    show(snap);
    for (auto [n, a] : heading) {
        SCOPED_TRACE(n);
        const Entity c = one(EntityId::Corpse{n});
        EXPECT_FLOAT_EQ(world().get<YawTarget>(c)->value, a);
        EXPECT_TRUE(same_rotation(tf(c).rotation, lying(a)));
    }
}

TEST_F(WorldEntities, LaterRecordsNeitherMoveCorpsesNorBuildingsAndMissingThingsGo) {
    proto::WorldSnapshot snap;
    snap.characters["ann:hero"] = character("ann:hero", 162.5f, 502.5f);
    snap.characters["bob:axe"] = character("bob:axe", 165.0f, 500.0f);
    snap.corpses[9] = corpse(9, 140.0f, 470.0f);
    snap.houses.push_back({30, 40, proto::HouseKind::Tavern, proto::HouseFacing::South, "bob", "bob"});
    show(snap);
    const Entity c = one(EntityId::Corpse{9});
    const Entity h = one(EntityId::House{30, 40});
    const Transform corpse_before = tf(c);
    const Transform house_before = tf(h);
    // The chest carries an id but no heading: never this system's to remove.
    const Entity chest = world().spawn(EntityId{EntityId::TradeChest{}}, RenderTarget{}, Transform{});

    snap.characters.erase("bob:axe");
    // The ids stay the same while position, facing and kind change. A corpse is matched by number
    // and a house by its corner, so both are found again and left as spawned, model included.
    snap.corpses[9].position = {150.0f, 480.0f};
    snap.houses[0].facing = proto::HouseFacing::East;
    snap.houses[0].kind = proto::HouseKind::House;
    show(snap, 5);

    EXPECT_TRUE(entities_of(EntityId::Player{"bob:axe"}).empty());
    EXPECT_EQ(one(EntityId::Corpse{9}), c);
    EXPECT_EQ(one(EntityId::House{30, 40}), h);
    EXPECT_EQ(tf(c), corpse_before);
    EXPECT_EQ(tf(h), house_before);
    EXPECT_EQ(model_of(h), assets().tavern.id());
    EXPECT_TRUE(world().alive(chest));

    snap.corpses.clear();
    snap.houses.clear();
    show(snap);
    EXPECT_FALSE(world().alive(c));
    EXPECT_FALSE(world().alive(h));
    EXPECT_EQ(world().count<EntityId>(), 3u);  // own character, this chest and the game's own
}

TEST_F(WorldEntities, DyingMonsterBecomesTumblingCorpseThatEndsLying) {
    proto::WorldSnapshot snap;
    snap.mobs[3] = mob(3, 100.0f, 100.0f);
    snap.mobs[11] = mob(11, 200.0f, 100.0f);
    show(snap, 2);
    const Entity m3 = one(EntityId::Mob{3});

    // Monster 3 dies with its corpse 1.5 away; monster 11 dies with its corpse far from it.
    snap.mobs.clear();
    snap.corpses[21] = corpse(21, 101.5f, 100.0f);
    snap.corpses[22] = corpse(22, 210.0f, 100.0f);
    // The monster's removal and the corpse's arrival come in one snapshot, so the corpse has to be
    // matched with the dying monster by distance: 1.5 is near enough, 10 is not.
    show(snap);
    EXPECT_FALSE(world().alive(m3));
    const Entity tumbling = one(EntityId::Corpse{21});
    const Entity far = one(EntityId::Corpse{22});
    ASSERT_TRUE(world().has<CorpseTumble>(tumbling));
    EXPECT_FALSE(world().has<CorpseTumble>(far));
    EXPECT_TRUE(same_rotation(tf(far).rotation, lying(kPi)));

    // 9 more frames of 1/60 s: t = 10/27, tipped by the eased fraction of the quarter turn.
    step(9);
    const float t = 10.0f / 27.0f;
    const float u = 1.0f - t;
    const float tilt = -kPi / 2 * (1.0f - u * u * u);
    EXPECT_NEAR(world().get<CorpseTumble>(tumbling)->t, t, 1e-5f);
    EXPECT_TRUE(
        same_rotation(tf(tumbling).rotation, yaw(kPi / 2) * glm::angleAxis(tilt, glm::vec3{1, 0, 0})));
    const glm::vec3 at = tf(tumbling).translation;

    // That makes 30 frames, three more than the tumble needs; the component is removed and the
    // pose ends on the lying one.
    step(20);  // past 0.45 s
    EXPECT_FALSE(world().has<CorpseTumble>(tumbling));
    EXPECT_TRUE(same_rotation(tf(tumbling).rotation, lying(kPi / 2)));
    EXPECT_EQ(tf(tumbling).translation.x, at.x);
    EXPECT_EQ(tf(tumbling).translation.z, at.z);
}

TEST_F(WorldEntities, NonFiniteServerValuesNeverReachTheScene) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    proto::WorldSnapshot snap;
    snap.characters["ann:hero"] = character("ann:hero", 162.5f, 502.5f);
    // One bad field is enough to refuse the whole record: monster 2 has a good position but an
    // infinite facing and is not spawned either. A NaN let in here would spread through the later
    // glides and turns computed from it.
    snap.mobs[1] = mob(1, nan, 100.0f);
    snap.mobs[2] = mob(2, 100.0f, 100.0f);
    snap.mobs[2].facing = inf;
    snap.corpses[5] = corpse(5, inf, 3.0f);
    show(snap);
    EXPECT_TRUE(entities_of(EntityId::Mob{1}).empty());
    EXPECT_TRUE(entities_of(EntityId::Mob{2}).empty());
    EXPECT_TRUE(entities_of(EntityId::Corpse{5}).empty());

    // A bad update of a shown character keeps it where it was.
    const Entity own = one(EntityId::Player{"ann:hero"});
    // The first update has a bad position, the second a good position with a bad facing. The
    // target staying put after both shows that a record is taken whole or not at all; taking the
    // good half would move the target to x = 163.
    const glm::vec3 target = world().get<RenderTarget>(own)->value;
    snap.characters["ann:hero"].position = {nan, 500.0f};
    show(snap);
    snap.characters["ann:hero"].position = {163.0f, 502.5f};
    snap.characters["ann:hero"].facing = nan;
    show(snap, 3);
    EXPECT_EQ(one(EntityId::Player{"ann:hero"}), own);
    EXPECT_EQ(world().get<RenderTarget>(own)->value, target);
    const Transform& t = tf(own);
    EXPECT_TRUE(std::isfinite(t.translation.x) && std::isfinite(t.rotation.w) && std::isfinite(t.rotation.y));
}

TEST_F(WorldEntities, MovingHoldsForAMomentAfterTheTargetStops) {
    proto::WorldSnapshot snap;
    snap.characters["ann:hero"] = character("ann:hero", 162.5f, 502.5f);
    show(snap);
    const Entity own = one(EntityId::Player{"ann:hero"});
    auto moving = [&] { return world().get<Moving>(own)->moving; };

    snap.characters["ann:hero"].position = {162.6f, 502.5f};
    show(snap);
    EXPECT_TRUE(moving());
    EXPECT_FLOAT_EQ(world().get<Moving>(own)->still, 0.0f);

    // Caught up within a frame or two; the walk is still wanted until 0.18 s have passed.
    step(9);  // 0.15 s
    EXPECT_TRUE(moving());
    step(3);  // 0.2 s
    EXPECT_FALSE(moving());
}

// Motion between snapshots, on entities with no snapshot behind them.
struct GlideCase {
    const char* name;
    // Chooses between a Mob and a Player id, which is what decides the speed rule.
    bool monster;
    float distance;
    float expected_step;  // in one 1/60 s frame
};

TEST_F(WorldEntities, GlideSpeedGrowsWithDistanceAndJumpsWhenFarOff) {
    // The player rows fit a speed of 10 times the distance kept between 6 and 15 per second: 0.4
    // gives 4, raised to 6; 2.0 gives 20, cut to 15. The monster rows fit 2.5 times the distance
    // with no such floor: 0.4 gives 1. At 3.0 a player is put on the target at once. In the last
    // row a frame's 0.1 exceeds the remaining 0.05, so the step must stop there instead of
    // overshooting.
    const GlideCase cases[] = {
        {"player near", false, 0.4f, 6.0f / 60.0f},    {"player 1.0", false, 1.0f, 10.0f / 60.0f},
        {"player capped", false, 2.0f, 15.0f / 60.0f}, {"player at 2.5 glides", false, 2.5f, 15.0f / 60.0f},
        {"player jumps", false, 3.0f, 3.0f},           {"monster near", true, 0.4f, 1.0f / 60.0f},
        {"monster 1.0", true, 1.0f, 2.5f / 60.0f},     {"lands exactly", false, 0.05f, 0.05f},
    };
    std::vector<Entity> es;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Rows stand 10 apart in x and move along z, so a mix-up or sideways drift shows in x.
        const glm::vec3 from{10.0f * float(i), 1.0f, 0.0f};
        const EntityId id =
            c.monster ? EntityId{EntityId::Mob{uint32_t(i)}} : EntityId{EntityId::Player{c.name}};
        es.push_back(world().spawn(id, RenderTarget{from + glm::vec3{0.0f, 0.0f, c.distance}},
                                   YawTarget{0.0f}, Transform::from_translation(from)));
    }
    step();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NEAR(tf(es[i]).translation.z, cases[i].expected_step, 1e-4f);
        EXPECT_FLOAT_EQ(tf(es[i]).translation.x, 10.0f * float(i));
    }
}

TEST_F(WorldEntities, HeadingTurnsTheShortWayAndDropsTilt) {
    // From 3.0 to -3.0 the plain difference is -6, nearly a full turn. Wrapped, it is +0.283, and
    // one frame covers 1 - exp(-0.2) = 0.18 of it, ending near 3.05.
    const Entity turning = world().spawn(EntityId{EntityId::Player{"a:b"}}, RenderTarget{}, YawTarget{-3.0f},
                                         Transform::from_rotation(yaw(3.0f)));
    // The tilt is multiplied on the right of the yaw, so the heading of the whole rotation is
    // still 0.5. The target heading is already met, and what is checked is that the tilt goes
    // within one frame rather than easing out.
    const glm::quat tilt =
        glm::angleAxis(-0.4f, glm::vec3{1, 0, 0}) * glm::angleAxis(0.3f, glm::vec3{0, 0, 1});
    const Entity tilted = world().spawn(EntityId{EntityId::Npc{"smith"}}, RenderTarget{}, YawTarget{0.5f},
                                        Transform::from_rotation(yaw(0.5f) * tilt));
    const Entity corpse = world().spawn(EntityId{EntityId::Corpse{1}}, RenderTarget{glm::vec3{5.0f}},
                                        YawTarget{2.0f}, Transform::from_rotation(lying(0.5f)));
    step();
    const float k = 1.0f - std::exp(-12.0f / 60.0f);
    const float diff = 2 * kPi - 6.0f;  // about +0.283, through pi
    EXPECT_TRUE(same_rotation(tf(turning).rotation, yaw(3.0f + diff * k)));
    EXPECT_TRUE(same_rotation(tf(tilted).rotation, yaw(0.5f)));
    // Corpses neither glide nor turn.
    EXPECT_EQ(tf(corpse).translation, glm::vec3(0.0f));
    EXPECT_TRUE(same_rotation(tf(corpse).rotation, lying(0.5f)));
}

TEST_F(WorldEntities, CorpseRestsItsLowestCornerOnTheGround) {
    auto& server = res<engine::assets::AssetServer>();
    engine::assets::Mesh mesh;
    // The lowest vertex is at y = -0.3. With the origin on the ground it would sink 0.3 below, so
    // the corpse must rise to 2.3.
    mesh.positions = {{-0.5f, -0.3f, -0.5f}, {0.5f, 1.0f, 0.5f}, {0.5f, -0.3f, -0.5f}};
    mesh.indices = {0, 1, 2};
    const auto handle = server.add(std::move(mesh));
    const float ground = 2.0f;
    const Entity c = world().spawn(EntityId{EntityId::Corpse{1}}, CorpseGround{ground}, RenderTarget{},
                                   YawTarget{}, Transform::from_xyz(0.0f, ground, 0.0f));
    // The mesh hangs two levels below the corpse, so its bounds have to be collected through the
    // hierarchy.
    const Entity node = world().spawn(Transform{});
    const Entity prim = world().spawn(engine::assets::MeshPrimitive{handle}, Transform{});
    world().set_parent(node, c);
    world().set_parent(prim, node);
    step(4);
    EXPECT_NEAR(tf(c).translation.y, ground + 0.3f, 1e-5f);
    // Further frames must leave the height alone: a lift added anew per frame would climb.
    step(5);
    EXPECT_NEAR(tf(c).translation.y, ground + 0.3f, 1e-5f);
}

}  // namespace
}  // namespace client::test
