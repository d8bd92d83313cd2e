// The trade chest, the target ring, the camp fire and the combat effects in the client's headless app,
// stepped frame by frame.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/effects.hpp"
#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/campfire.hpp"
#include "client/src/world/chest.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/mod.hpp"
#include "client/src/world/target_ring.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "engine/ui/style.hpp"
#include "shared/src/map.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace ui = engine::ui;
namespace proto = shared::proto;
using ecs::Entity;
using proto::TargetType;

// A NaN compares unequal to everything, itself included, so range checks written as comparisons do
// not catch it reliably; the tests below feed it in as a position.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.1415927f;

// The source tree's asset folder: it holds the shaders (the models are generated elsewhere).
std::filesystem::path source_assets() {
    return VELMORA_SOURCE_ASSETS;
}

// A positive angle about +y turns +x towards -z. Directions on the ground are counted the other
// way in these tests, from +x towards +z, so such an angle has to be negated before it is passed
// in.
glm::quat yaw(float a) {
    return glm::angleAxis(a, glm::vec3{0, 1, 0});
}
// q and -q describe the same rotation, hence the absolute value. The dot product of two unit
// quaternions is the cosine of half the angle between them, so 0.9999 allows about 1.6 degrees. A
// quaternion holding NaN compares false.
bool same_rotation(glm::quat a, glm::quat b) {
    return std::abs(glm::dot(a, b)) > 0.9999f;
}
void expect_near3(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Base of every fixture here: each test starts already inside the Game state, so the first entry
// has happened before its body runs. Tests that leave and come back are therefore looking at a
// second or later visit.
class WorldProps : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        // The plugin points at the source tree, so shaders can be loaded for real, while models
        // are only compared by their handles.
        build([](ecs::App& app) { app.add_plugin(engine::assets::AssetPlugin{source_assets()}); });
        engine::platform::Window w;
        w.resolution = {1280.0f, 720.0f, 1.0f};
        // The window is spawned before the game is entered, so whatever runs on entry already
        // finds a primary window with a size.
        world().spawn(w, engine::platform::PrimaryWindow{});
        go_to(AppState::Game);
    }

    // Collects the entities that have all of C and pass the filters. The list is a copy, so the
    // caller may step, spawn or despawn afterwards without disturbing a running query. The order
    // is the query's; tests that need another one sort.
    template <class... C, class... F>
    std::vector<Entity> all(F... filters) {
        std::vector<Entity> out;
        for (auto&& item : world().query<const C&...>(filters...))
            out.push_back(std::get<0>(item));
        return out;
    }
    // For components the entity is required to have. Tests that ask whether a component is there
    // at all call world().get and compare with nullptr.
    template <class T>
    const T& get(Entity e) {
        const T* c = world().get<T>(e);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // Follows the entity's material handle into the store, so it shows the values as they are
    // after the latest step, including changes made to the material in place.
    const render::StandardMaterial& material(Entity e) {
        return *world().resource<render::StandardMaterials>().get(get<render::MeshMaterial3d>(e).material);
    }
    void leave_and_reenter() {
        go_to(AppState::Characters);
        go_to(AppState::Game);
    }
};

// ---- Trade chest ----

using Chest = WorldProps;

TEST_F(Chest, StandsAtItsSpotWithElevenOutlinedBoxes) {
    std::vector<Entity> roots;
    for (auto [e, id] : world().query<const EntityId&>())
        if (id.as<EntityId::TradeChest>()) roots.push_back(e);
    ASSERT_EQ(roots.size(), 1u);
    const Entity root = roots[0];
    // The height comes from the same map function the game uses, so the test holds the chest to
    // the ground without fixing a number for it. The exact comparisons below work because both
    // sides start from the same floats.
    const glm::vec3 base{162.5f, shared::map::ground_height(162.5f, 502.5f), 502.5f};
    EXPECT_EQ(get<RenderTarget>(root).value, base);
    EXPECT_EQ(get<ecs::Transform>(root).translation, base);
    EXPECT_NE(world().get<GameEntity>(root), nullptr);

    const auto& children = get<ecs::Children>(root).list;
    // Eleven boxes, each followed by its outline hull: even indices are boxes and odd ones hulls,
    // which the loop's step of 2 relies on.
    ASSERT_EQ(children.size(), 22u);
    const auto& meshes = world().resource<render::Meshes>();
    // Taken from the first hull as the reference: every hull must share this one material, and no
    // box may use it.
    const render::MaterialId outline = get<render::MeshMaterial3d>(children[1]).material.id();
    for (size_t i = 0; i < children.size(); i += 2) {
        const Entity box = children[i], hull = children[i + 1];
        EXPECT_EQ(get<ecs::Transform>(box).translation, get<ecs::Transform>(hull).translation);
        const auto box_aabb = meshes.get(get<render::Mesh3d>(box).mesh)->compute_aabb();
        const auto hull_aabb = meshes.get(get<render::Mesh3d>(hull).mesh)->compute_aabb();
        ASSERT_TRUE(box_aabb && hull_aabb);
        // The hull is 7 % larger on each axis. For the 0.8 x 0.42 x 0.5 body that makes 0.856 x
        // 0.4494 x 0.535. The next check wants equal centres, so the growth is the same on
        // opposite sides and the rim is even.
        expect_near3(hull_aabb->max - hull_aabb->min, (box_aabb->max - box_aabb->min) * 1.07f);
        expect_near3((hull_aabb->max + hull_aabb->min) / 2.0f, (box_aabb->max + box_aabb->min) / 2.0f);
        EXPECT_EQ(get<render::MeshMaterial3d>(hull).material, outline);
        EXPECT_NE(get<render::MeshMaterial3d>(box).material, outline);
        EXPECT_FLOAT_EQ(material(box).perceptual_roughness, 0.9f);
    }
    // The body: 0.8 x 0.42 x 0.5 centred 0.32 above the base.
    EXPECT_EQ(get<ecs::Transform>(children[8]).translation, glm::vec3(0.0f, 0.32f, 0.0f));
    // Index 8 is the fifth box, as boxes sit at the even indices. Changing the order in which the
    // chest's parts are spawned breaks these checks even if the chest looks the same.
    const auto body = meshes.get(get<render::Mesh3d>(children[8]).mesh)->compute_aabb();
    expect_near3(body->max - body->min, {0.8f, 0.42f, 0.5f});
    EXPECT_EQ(material(children[8]).base_color, render::Color::srgb(0.44f, 0.28f, 0.12f));

    const auto& hull_mat = material(children[1]);
    EXPECT_EQ(hull_mat.base_color, render::Color::from_linear(0, 0, 0, 1));
    EXPECT_TRUE(hull_mat.unlit);
    // With front faces culled only the far inside of the larger hull is drawn. The box hides its
    // middle, and what remains visible is a black rim around the silhouette. Culling back faces
    // instead would cover the box in black.
    EXPECT_EQ(hull_mat.cull_mode, render::CullMode::Front);
}

TEST_F(Chest, LeavingRemovesItAndReenteringMakesExactlyOne) {
    go_to(AppState::Characters);
    // as gives a null pointer for every other kind of id, so the comparison adds 1 for a chest and
    // 0 for anything else.
    auto chests = [&] {
        size_t n = 0;
        for (auto [e, id] : world().query<const EntityId&>())
            n += id.as<EntityId::TradeChest>() != nullptr;
        return n;
    };
    EXPECT_EQ(chests(), 0u);
    go_to(AppState::Game);
    go_to(AppState::Characters);
    go_to(AppState::Game);
    // This is the third entry, counting the one in SetUp. A chest left over from any earlier visit
    // would push the count above 1.
    EXPECT_EQ(chests(), 1u);
}

// ---- Target ring ----

class Ring : public WorldProps {
protected:
    // Exactly one ring may exist. at(0) throws on an empty list, so a missing ring ends the test
    // with a failure instead of an invalid read.
    Entity ring() {
        auto rings = all<TargetRing>();
        EXPECT_EQ(rings.size(), 1u);
        return rings.at(0);
    }
    // Anything other than Hidden counts as shown, so the ring is free to use either an inherited
    // or an explicit visible state.
    bool shown() { return get<ecs::Visibility>(ring()) != ecs::Visibility::Hidden; }
    glm::vec3 at() { return get<ecs::Transform>(ring()).translation; }
    // Read through the RingMats handles and not through the ring's children. That is equivalent
    // because the first ring test checks that the children use these very handles.
    render::Color edge() {
        return world()
            .resource<render::StandardMaterials>()
            .get(world().resource<RingMats>().edge)
            ->base_color;
    }
    render::Color fill() {
        return world()
            .resource<render::StandardMaterials>()
            .get(world().resource<RingMats>().fill)
            ->base_color;
    }
    // Writes the target and runs one frame, so the expectations that follow demand that the ring
    // reacts in that same frame.
    void target(TargetType kind, std::string id) {
        auto& t = res<CurrentTarget>();
        t.kind = kind;
        t.id = std::move(id);
        step();
    }
    static float ground(float x, float z) { return shared::map::ground_height(x, z); }
};

TEST_F(Ring, MadeHiddenWithItsDiscAndBand) {
    EXPECT_FALSE(shown());
    const auto& children = get<ecs::Children>(ring()).list;
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(get<render::MeshMaterial3d>(children[0]).material, world().resource<RingMats>().fill);
    EXPECT_EQ(get<render::MeshMaterial3d>(children[1]).material, world().resource<RingMats>().edge);
    for (Entity c : children)
        EXPECT_NE(world().get<render::NotShadowCaster>(c), nullptr);
    // The fill starts in the colour used for mobs, at 0.4 alpha, although nothing is targeted yet.
    EXPECT_EQ(fill(), render::Color::srgb(1.0f, 0.22f, 0.12f, 0.4f));
}

TEST(RingMeshes, DiscAndBandCoverTheRadiiFacingUp) {
    const auto disc = target_ring::disc_mesh();
    const auto band = target_ring::band_mesh();
    // The counts fit 48 segments with the first rim point repeated at the end. Disc: 1 centre + 49
    // rim points = 50, and 48 x 3 = 144 indices. Band: 2 x 49 = 98 points, and 48 x 6 = 288
    // indices.
    EXPECT_EQ(disc.positions.size(), 50u);
    EXPECT_EQ(disc.indices.size(), 144u);
    EXPECT_EQ(band.positions.size(), 98u);
    EXPECT_EQ(band.indices.size(), 288u);
    // Every triangle faces up (counter-clockwise seen from above), so no side shows its back.
    for (const auto* m : {&disc, &band})
        for (size_t i = 0; i < m->indices.size(); i += 3) {
            const glm::vec3 a = m->positions[m->indices[i]], b = m->positions[m->indices[i + 1]],
                            c = m->positions[m->indices[i + 2]];
            // For a at the origin, b on +z and c on +x, the cross product points to +y, so that
            // order passes and the reverse fails. The strict comparison also rejects triangles
            // without area.
            EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f) << "triangle " << i / 3;
        }
    EXPECT_NEAR(glm::length(band.positions[1]), 1.05f, 1e-5f);
    EXPECT_NEAR(glm::length(disc.positions[1]), 0.91f, 1e-5f);
}

TEST_F(Ring, FollowsTheReportedPositionOfEachKind) {
    // An id and a reported position are all the ring needs from an entity. The y of 5 must not
    // reach the ring: the check below expects the ground height at (30, 40) plus 0.12.
    world().spawn(EntityId{EntityId::Mob{17}}, RenderTarget{{30.0f, 5.0f, 40.0f}});
    world().spawn(EntityId{EntityId::Player{"ann:hero"}}, RenderTarget{{50.0f, 0.0f, 60.0f}});
    world().spawn(EntityId{EntityId::Npc{"smith"}}, RenderTarget{{70.0f, 0.0f, 80.0f}});
    world().spawn(EntityId{EntityId::Corpse{9}}, RenderTarget{{90.0f, 0.0f, 100.0f}});
    struct Case {
        TargetType kind;
        std::string id;
        // Ground coordinates: the second component, y, is the world's z.
        glm::vec2 point;
        glm::vec3 colour;
    };
    const glm::vec3 red{1.0f, 0.22f, 0.12f}, blue{0.3f, 0.55f, 1.0f};
    // Mob ids are read as numbers, so "+17" finds mob 17 too. A node id is a tile, and the ring
    // goes to its centre: "12,40" gives (12.5, 40.5), and "-3,+4" gives (-3 + 0.5, 4 + 0.5) =
    // (-2.5, 4.5).
    for (const Case& c : std::vector<Case>{
             {TargetType::Mob, "17", {30, 40}, red},
             {TargetType::Mob, "+17", {30, 40}, red},
             {TargetType::Player, "ann:hero", {50, 60}, blue},
             {TargetType::Npc, "smith", {70, 80}, blue},
             {TargetType::Corpse, "9", {90, 100}, {1.0f, 0.78f, 0.2f}},
             {TargetType::Node, "12,40", {12.5f, 40.5f}, {0.3f, 0.9f, 0.3f}},
             {TargetType::Node, "-3,+4", {-2.5f, 4.5f}, {0.3f, 0.9f, 0.3f}},
         }) {
        SCOPED_TRACE(c.id);
        // Clearing the target first makes each case go from hidden to shown. Without it the "+17"
        // case would pass just by leaving the ring where "17" had put it.
        target(TargetType::None, "");
        EXPECT_FALSE(shown());
        target(c.kind, c.id);
        EXPECT_TRUE(shown());
        expect_near3(at(), {c.point.x, ground(c.point.x, c.point.y) + 0.12f, c.point.y});
        EXPECT_EQ(edge(), render::Color::srgb(c.colour.r, c.colour.g, c.colour.b, 1.0f));
        EXPECT_EQ(fill(), render::Color::srgb(c.colour.r, c.colour.g, c.colour.b, 0.4f));
        EXPECT_EQ(res<CurrentTarget>().kind, c.kind);
    }
    // Switching the target recolours at once.
    target(TargetType::Mob, "17");
    // No clearing in between this time: the ring stays up and its colour has to go straight from
    // red to blue.
    target(TargetType::Player, "ann:hero");
    EXPECT_EQ(edge(), render::Color::srgb(0.3f, 0.55f, 1.0f, 1.0f));
}

TEST_F(Ring, HidesForIdsThatNameNothingAndKeepsTheTarget) {
    world().spawn(EntityId{EntityId::Mob{17}}, RenderTarget{{30.0f, 0.0f, 40.0f}});
    world().spawn(EntityId{EntityId::Mob{5}}, RenderTarget{{NaN, 0.0f, 40.0f}});
    struct Case {
        TargetType kind;
        std::string id;
    };
    // Three groups: text that is not a whole valid id, ids that match no entity or one without a
    // usable position, and the number 17 under the wrong kind. 4294967313 is 2^32 + 17, so a
    // parser that wrapped around would wrongly find mob 17.
    for (const Case& c : std::vector<Case>{{TargetType::Node, "12"},
                                           {TargetType::Node, "a,3"},
                                           {TargetType::Node, "1,2,3"},
                                           {TargetType::Node, "1,"},
                                           {TargetType::Node, "1,99999999999"},
                                           {TargetType::Mob, "-5"},
                                           {TargetType::Mob, ""},
                                           {TargetType::Mob, "+-17"},
                                           {TargetType::Mob, "17 "},
                                           {TargetType::Mob, "4294967313"},  // 17 past the 32-bit range
                                           {TargetType::Mob, "18"},
                                           {TargetType::Mob, "5"},  // its position is not a number
                                           {TargetType::Corpse, "17"},
                                           {TargetType::Player, "17"}}) {
        SCOPED_TRACE(c.id);
        // Every case starts from a visible ring on a good target, so the hiding seen afterwards is
        // due to the bad id alone.
        target(TargetType::Mob, "17");
        ASSERT_TRUE(shown());
        const glm::vec3 before = at();
        target(c.kind, c.id);
        EXPECT_FALSE(shown());
        // Hiding changes only the visibility; the ring keeps its last place. For mob 5 this also
        // shows that the NaN never got into the transform.
        EXPECT_EQ(at(), before);
        EXPECT_EQ(res<CurrentTarget>().kind, c.kind);
        EXPECT_EQ(res<CurrentTarget>().id, c.id);
    }
}

TEST_F(Ring, DepletedNodeClearsTheTargetAndHidesInTheSameFrame) {
    target(TargetType::Node, "12,40");
    ASSERT_TRUE(shown());
    res<DepletedNodes>().tiles.insert(Tile{12, 40});
    // A single step has to do both. If the ring were updated from the target before the depleted
    // node was taken out of it, the ring would still be visible in this frame.
    step();
    EXPECT_FALSE(shown());
    EXPECT_EQ(res<CurrentTarget>().kind, TargetType::None);
    EXPECT_EQ(res<CurrentTarget>().id, "");
}

TEST_F(Ring, DespawnedTargetHidesTheRingButKeepsTheTarget) {
    const Entity mob = world().spawn(EntityId{EntityId::Mob{17}}, RenderTarget{{30.0f, 0.0f, 40.0f}});
    target(TargetType::Mob, "17");
    ASSERT_TRUE(shown());
    world().despawn(mob);
    step();
    EXPECT_FALSE(shown());
    // Unlike a depleted node, a vanished entity does not clear the selection; only the ring goes.
    EXPECT_EQ(res<CurrentTarget>().id, "17");
}

TEST_F(Ring, GoesWhenLeavingAndComesBackHiddenOnReentry) {
    target(TargetType::Node, "12,40");
    go_to(AppState::Characters);
    EXPECT_TRUE(all<TargetRing>().empty());
    // The target is emptied by hand, so that the new ring has nothing to mark and its starting
    // state can be seen.
    res<CurrentTarget>() = {};
    go_to(AppState::Game);
    EXPECT_FALSE(shown());
}

// ---- Camp fire ----

class Campfire : public WorldProps {
protected:
    float h() { return shared::map::ground_height(160.0f, 498.0f); }
    std::vector<Entity> embers() { return all<Ember>(); }
};

TEST_F(Campfire, LitWithModelFlamesLightAndEmbers) {
    std::vector<Entity> models;
    // The model is recognised by its scene handle, which is comparable whether or not the file
    // behind it has been loaded.
    for (auto [e, root] : world().query<const engine::assets::SceneRoot&>(ecs::With<GameEntity>{}))
        if (root.scene == world().resource<WorldAssets>().campfire) models.push_back(e);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(get<ecs::Transform>(models[0]).translation, glm::vec3(160.0f, h(), 498.0f));

    const auto lights = all<FireLight>();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(get<ecs::Transform>(lights[0]).translation, glm::vec3(160.0f, h() + 1.1f, 498.0f));
    const auto& light = get<render::PointLightComponent>(lights[0]);
    EXPECT_EQ(light.color, render::Color::srgb(1.0f, 0.55f, 0.18f));
    EXPECT_FLOAT_EQ(light.range, 14.0f);
    EXPECT_FLOAT_EQ(light.radius, 0.4f);
    // The exact value depends on how far the flicker has run, so only its band is checked: 24640
    // plus or minus 3360, which is 12 % of 28000.
    EXPECT_GE(light.intensity, 21280.0f);
    EXPECT_LE(light.intensity, 28000.0f);

    // Both flames get the fire material once the shader file has arrived.
    const auto flames = all<MeshFireMaterial>();
    ASSERT_EQ(flames.size(), 2u);
    // The file is read outside the frame loop, so the number of frames until it arrives varies;
    // 300 is the limit. The flames keep MeshFireMaterial when they get the custom material, which
    // is why both are asked for together.
    ASSERT_TRUE(
        step_until([&] { return all<MeshFireMaterial, render::MeshCustomMaterial3d>().size() == 2; }, 300));
    std::vector<float> heights;
    for (Entity f : flames) {
        const auto* m =
            world().resource<render::CustomMaterials>().get(get<render::MeshCustomMaterial3d>(f).material);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->alpha_mode, render::AlphaMode::Blend);
        EXPECT_TRUE(m->uniform.empty());
        EXPECT_FALSE(m->texture);
        const auto* shader = world().resource<render::Shaders>().get(m->shader);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->source.name, "shaders/campfire.glsl");
        heights.push_back(get<ecs::Transform>(f).translation.y - h());
    }
    EXPECT_NEAR(heights[0], 0.1f, 1e-4f);
    EXPECT_NEAR(heights[1], 0.08f, 1e-4f);

    ASSERT_EQ(embers().size(), 6u);
    std::vector<render::MaterialId> mats;
    for (Entity e : embers())
        mats.push_back(get<render::MeshMaterial3d>(e).material.id());
    // unique only compares neighbours, so equal ids must be brought together first; it then
    // returns the end only if there was no duplicate. Embers need separate materials because each
    // fades by its own phase, and a shared one would give them all the same colour.
    std::sort(mats.begin(), mats.end(), [](auto a, auto b) { return a.value < b.value; });
    EXPECT_EQ(std::unique(mats.begin(), mats.end()), mats.end()) << "each ember has its own material";
    EXPECT_TRUE(material(embers()[0]).unlit);
    EXPECT_EQ(material(embers()[0]).emissive, glm::vec3(4.0f, 1.2f, 0.15f));
}

// The flame shader file compiles as a material shader on the machine's device.
TEST(FireShader, CompilesOnTheDevice) {
    // Built without the fixture, because this needs a real renderer and device, which the headless
    // world tests do without.
    ecs::App app;
    assemble_headless(app, [](ecs::App& a) {
        a.add_plugin(render::RenderPlugin{.offscreen_size = {64, 64}});
    });
    auto* ctx = app.world().get_resource_mut<render::RenderContext>();
    ASSERT_TRUE(ctx && ctx->renderer) << "no Vulkan device";
    std::ifstream file(source_assets() / "shaders/campfire.glsl");
    ASSERT_TRUE(file);
    const std::string source{std::istreambuf_iterator<char>(file), {}};
    const auto shader = ctx->renderer->add_material_shader({"shaders/campfire.glsl", source});
    EXPECT_TRUE(shader) << shader.error();
}

TEST(FlameMesh, LatheOfSevenRingsClosingToATip) {
    const auto m = campfire::flame_mesh(0.34f, 1.15f);
    // Seven rings of 12 points make 84. The 6 strips between them hold 12 segments of two
    // triangles, so 6 x 12 x 2 x 3 = 432 indices.
    ASSERT_EQ(m.positions.size(), 84u);
    EXPECT_EQ(m.indices.size(), 432u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(glm::length(glm::vec2(m.positions[i].x, m.positions[i].z)), 0.34f, 1e-5f);
        // The last ring, points 72 to 83, is collapsed onto the tip. Its points stay separate so
        // that each keeps the u of its own column, i / 12, while v has reached 1.
        EXPECT_EQ(m.positions[72 + i], glm::vec3(0.0f, 1.15f, 0.0f));
        EXPECT_EQ(m.uvs[72 + i], glm::vec2(float(i) / 12.0f, 1.0f));
    }
    for (uint32_t idx : m.indices)
        EXPECT_LT(idx, 84u);

    // Every triangle turns its front (counter-clockwise) side outwards, away from the axis; the two
    // triangles per segment that close to the tip are the only degenerate ones.
    size_t outward = 0;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                        c = m.positions[m.indices[t + 2]];
        const glm::vec3 n = glm::cross(b - a, c - a);
        // The cross product's length is twice the triangle's area. A triangle with two corners at
        // the tip has no area and no direction to test.
        if (glm::length(n) < 1e-9f) continue;
        const glm::vec3 centre = (a + b + c) / 3.0f;
        // The centre with y set to 0 is the direction from the axis out to the triangle, so a
        // positive dot product means the front looks outwards.
        EXPECT_GT(glm::dot(n, glm::vec3(centre.x, 0.0f, centre.z)), 0.0f) << "triangle " << t / 3;
        ++outward;
    }
    // 432 / 3 = 144 triangles, less the one in each of the 12 segments that has two corners at the
    // tip: 132 must face outwards.
    EXPECT_EQ(outward, 144u - 12u);
}

TEST(Flicker, StaysInItsBandAndStartsAt24640) {
    // Time 0 lies exactly in the middle of the band, (21280 + 28000) / 2.
    EXPECT_FLOAT_EQ(campfire::flicker(0.0f), 24640.0f);
    for (float t = 0.0f; t < 10.0f; t += 0.013f) {
        EXPECT_GE(campfire::flicker(t), 21280.0f - 0.5f);
        EXPECT_LE(campfire::flicker(t), 28000.0f + 0.5f);
    }
}

TEST_F(Campfire, EmbersRiseShrinkFadeAndWrapBackIntoTheColumn) {
    struct Case {
        float phase, dt, expected;
    };
    // Its phase runs from 0 at the bottom to 1 at the top, where it starts over; a frame adds dt /
    // 2.5. So 0.2 + 0.04 = 0.24, 0.98 + 0.04 wraps to 0.02, and 0.5 + 2.4 = 2.9 wraps to 0.9.
    // Taking 1 off once would leave 1.9 in that last case.
    const Entity ember = embers().at(0);
    // Frames longer than one rise (2.5 s), as after a stall, still land inside the column.
    for (const Case& c : std::vector<Case>{{0.2f, 0.1f, 0.24f},
                                           {0.98f, 0.1f, 0.02f},
                                           {0.5f, 3.0f, 0.7f},
                                           {0.5f, 6.0f, 0.9f},
                                           {0.5f, 1000.0f, 0.5f}}) {
        SCOPED_TRACE(c.phase);
        world().get_mut<Ember>(ember).mut().phase = c.phase;
        app_->set_manual_time_step(double(c.dt));
        step();
        const float p = get<Ember>(ember).phase;
        EXPECT_NEAR(p, c.expected, 1e-4f);
        const auto& tf = get<ecs::Transform>(ember);
        // Everything visible follows from the phase. At p = 0.24 the ember is 0.35 + 0.408 = 0.758
        // above the ground, its scale is 0.832, its alpha 0.684 and its green 0.728.
        EXPECT_NEAR(tf.translation.y, h() + 0.35f + 1.7f * p, 1e-4f);
        // The sideways sway may grow with height: at most 0.024 at p = 0.24 and 0.1 at the top.
        EXPECT_NEAR(std::abs(tf.translation.x - 160.0f), 0.0f, 0.1f * p + 1e-4f);
        expect_near3(tf.scale, glm::vec3(1.0f - 0.7f * p));
        EXPECT_GE(tf.scale.x, 0.3f - 1e-4f);
        const auto colour = material(ember).base_color;
        EXPECT_NEAR(colour.a, 0.9f * (1.0f - p), 1e-4f);
        EXPECT_NEAR(colour.g, 0.5f + 0.3f * (1.0f - p), 1e-4f);
    }
}

TEST_F(Campfire, ReenteringMakesAFreshFire) {
    // Moves one ember far from its starting phase, so an ember carried over into the next visit
    // would show up in the phases below.
    world().get_mut<Ember>(embers().at(0)).mut().phase = 0.9f;
    go_to(AppState::Characters);
    EXPECT_TRUE(embers().empty());
    EXPECT_TRUE(all<FireLight>().empty());
    EXPECT_TRUE(all<MeshFireMaterial>().empty());
    go_to(AppState::Game);
    ASSERT_EQ(embers().size(), 6u);
    ASSERT_EQ(all<FireLight>().size(), 1u);
    std::vector<float> phases;
    for (Entity e : embers())
        phases.push_back(get<Ember>(e).phase);
    // Sorted because the query promises no order. The six starting phases are spread evenly, 0,
    // 1/6 up to 5/6, and one 1/60 s frame adds (1/60) / 2.5 = 0.4/60.
    std::sort(phases.begin(), phases.end());
    // At most one frame of rise since the fire was lit.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(phases[i], float(i) / 6.0f, 0.4f / 60.0f + 1e-4f);
}

// ---- Combat effects ----

class Effects : public WorldProps {
protected:
    // The overloads wrap each kind of event in an FxEvent. Writing it makes nothing yet; the
    // effects appear in the next step.
    void send(FxEvent::Attack a) { world().write_message(FxEvent{a}); }
    void send(FxEvent::Heal h) { world().write_message(FxEvent{h}); }
    void send(FxEvent::Xp x) { world().write_message(FxEvent{x}); }
    std::vector<Entity> swings() { return all<SwordSwing>(); }
    std::vector<Entity> numbers() { return all<FloatingNumber>(); }
    const ui::Text& text(Entity e) { return get<ui::Text>(e); }
    static float ground(float x, float z) { return shared::map::ground_height(x, z); }
};

TEST_F(Effects, AttackMakesASwingTowardsTheTargetAndADamageNumber) {
    send(FxEvent::Attack{.attacker_id = "7",
                         .attacker_type = TargetType::Mob,
                         .attacker_pos = {100.0f, 100.0f},
                         .target_pos = {100.0f, 101.0f},
                         .damage = 12});
    step();
    ASSERT_EQ(swings().size(), 1u);
    const Entity swing = swings()[0];
    // The target lies straight along +z from the attacker. The yaw counts from +x towards +z, so
    // that is a quarter turn.
    EXPECT_NEAR(get<SwordSwing>(swing).yaw, kPi / 2, 1e-5f);
    EXPECT_EQ(get<render::Mesh3d>(swing).mesh, world().resource<SwingMesh>().mesh);
    EXPECT_NE(world().get<GameEntity>(swing), nullptr);
    expect_near3(get<ecs::Transform>(swing).translation, {100.0f, ground(100, 100) + 0.9f, 100.0f});
    EXPECT_TRUE(material(swing).unlit);
    EXPECT_EQ(material(swing).alpha_mode, render::AlphaMode::Blend);

    ASSERT_EQ(numbers().size(), 1u);
    const Entity n = numbers()[0];
    EXPECT_EQ(text(n).text, "12");
    EXPECT_FLOAT_EQ(text(n).font_size, 20.0f);
    // The swing belongs to the attacker's place and the number to the target's, which is why the
    // ground is sampled at (100, 101) here and at (100, 100) above.
    expect_near3(get<FloatingNumber>(n).world, {100.0f, ground(100, 101) + 1.6f, 101.0f});
    EXPECT_NE(world().get<GameEntity>(n), nullptr);
}

TEST_F(Effects, SwingSweepsThroughTheTargetDirectionAndFades) {
    // 1/60 s frames: after 9 frames 0.15 s are left, halfway.
    send(FxEvent::Attack{.attacker_pos = {100.0f, 100.0f}, .target_pos = {101.0f, 100.0f}, .damage = 0});
    step();
    const Entity swing = swings().at(0);
    // Only the id is kept, so the store can still be asked about the material once the swing has
    // gone.
    const render::MaterialId mat = get<render::MeshMaterial3d>(swing).material.id();
    // The mesh's +x axis turned by the rotation points along the sector's centre.
    auto centre = [&] { return get<ecs::Transform>(swing).rotation * glm::vec3(1, 0, 0); };
    // The swing is already advanced in the frame that makes it, so one step gives t = (1/60) / 0.3
    // = 0.056. The sweep runs from -60 to +60 degrees, which puts it at about -53.3 degrees.
    const float first_t = 1.0f / 60.0f / 0.3f;
    const float first = (first_t * 120.0f - 60.0f) * kPi / 180.0f;
    EXPECT_TRUE(same_rotation(get<ecs::Transform>(swing).rotation, yaw(-first)));
    EXPECT_LT(centre().z, 0.0f) << "starts 60 degrees short of the target direction (+x), on the -z side";
    step(8);
    EXPECT_NEAR(get<SwordSwing>(swing).remaining, 0.15f, 1e-4f);
    expect_near3(centre(), {1, 0, 0}, 1e-3f);
    EXPECT_NEAR(material(swing).base_color.a, 0.275f, 1e-3f);
    // 17 frames are 0.283 s, still short of the 0.3 s life. The 18th lands on the limit itself,
    // where rounding could decide either way, so the next step jumps to 19.
    step(8);
    EXPECT_FALSE(swings().empty());
    step(2);  // past 0.3 s, whatever the rounding of the frame times
    EXPECT_TRUE(swings().empty());
    EXPECT_EQ(world().resource<render::StandardMaterials>().get(mat), nullptr)
        << "the swing's material went with it";
}

TEST_F(Effects, NumbersForEachEventKind) {
    struct Case {
        FxEvent event;
        // An attack with zero or negative damage swings without a number, while a heal of 0 still
        // shows "+0".
        std::optional<std::string> text;  // none: a swing without a number
        float size;
        ui::Color colour;
        float lift;
    };
    const proto::Vec2 at{120.0f, 130.0f};
    const ui::Color green = ui::Color::srgb(0.2f, 0.9f, 0.2f), purple = ui::Color::srgb(0.8f, 0.3f, 1.0f);
    for (const Case& c : std::vector<Case>{
             {{FxEvent::Attack{.attacker_pos = at, .target_pos = at, .damage = 0}}, std::nullopt, 0, {}, 0},
             {{FxEvent::Attack{.attacker_pos = at, .target_pos = at, .damage = -4}}, std::nullopt, 0, {}, 0},
             {{FxEvent::Attack{.attacker_pos = at, .target_pos = at, .damage = 3}},
              "3",
              20,
              ui::Color::white(),
              1.6f},
             {{FxEvent::Heal{.target_pos = at, .amount = 0}}, "+0", 18, green, 1.6f},
             {{FxEvent::Xp{.target_pos = at, .amount = 25}}, "+25 XP", 18, purple, 2.0f},
         }) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        const bool attack = std::holds_alternative<FxEvent::Attack>(c.event.kind);
        world().write_message(c.event);
        step();
        EXPECT_EQ(swings().size(), attack ? 1u : 0u);
        if (attack) {
            // Attacker and target stand on the same point here, so there is no direction to take;
            // the yaw must then be 0.
            EXPECT_NEAR(get<SwordSwing>(swings()[0]).yaw, 0.0f, 1e-6f);
        }
        ASSERT_EQ(numbers().size(), c.text ? 1u : 0u);
        if (c.text) {
            const Entity n = numbers()[0];
            EXPECT_EQ(text(n).text, *c.text);
            EXPECT_FLOAT_EQ(text(n).font_size, c.size);
            // The alpha has already begun to fade after one frame, so it is replaced by 1 and only
            // the hue is compared.
            EXPECT_EQ(ui::Color(text(n).color.r, text(n).color.g, text(n).color.b, 1.0f), c.colour);
            expect_near3(get<FloatingNumber>(n).world, {at.x, ground(at.x, at.y) + c.lift, at.y});
        }
        // A number lives for 1 s, or 60 frames, and a swing for less. Everything has to be gone
        // because the next case counts entities exactly.
        step(61);  // everything expires
        EXPECT_TRUE(swings().empty());
        EXPECT_TRUE(numbers().empty());
    }
}

TEST_F(Effects, SeveralEventsInOneFrameEachMakeTheirOwn) {
    for (int i = 0; i < 3; ++i)
        send(FxEvent::Attack{.attacker_pos = {100, 100}, .target_pos = {102, 100}, .damage = 5});
    send(FxEvent::Heal{.target_pos = {102, 100}, .amount = 8});
    step();
    EXPECT_EQ(swings().size(), 3u);
    // Three from the attacks and one from the heal. Numbers for the same target in the same frame
    // are not merged.
    EXPECT_EQ(numbers().size(), 4u);
}

TEST_F(Effects, NumberRisesFollowsTheCameraAndFades) {
    // In front of the game camera's start position.
    send(FxEvent::Heal{.target_pos = {160.0f, 498.0f}, .amount = 5});
    step();
    const Entity n = numbers().at(0);
    const glm::vec3 start = get<FloatingNumber>(n).world;
    step(29);  // 30 frames: 0.5 s left
    EXPECT_NEAR(get<FloatingNumber>(n).remaining, 0.5f, 1e-4f);
    EXPECT_NEAR(text(n).color.a, 0.5f, 1e-3f);
    Entity camera = all<GameCamera>().at(0);
    // The rise is added only when projecting: the stored world point stays put, and at half its
    // life the number is drawn 0.6 above it.
    const auto expected = render::world_to_viewport(world(), camera, start + glm::vec3(0, 0.6f, 0));
    ASSERT_TRUE(expected);
    const auto& node = get<ui::Node>(n);
    EXPECT_EQ(node.position_type, ui::PositionType::Absolute);
    EXPECT_NEAR(node.left.value, expected->x, 0.5f);
    EXPECT_NEAR(node.top.value, expected->y, 0.5f);
    EXPECT_GT(node.left.value, 0.0f);
}

TEST_F(Effects, NumberBehindTheCameraGoesOffScreenAndComesBack) {
    send(FxEvent::Xp{.target_pos = {160.0f, 498.0f}, .amount = 1});
    step();
    const Entity n = numbers().at(0);
    const float top = get<ui::Node>(n).top.value;
    // The number's point moved behind the camera: the camera looks from +x+z towards the plaza.
    const glm::vec3 cam = get<ecs::GlobalTransform>(all<GameCamera>().at(0)).translation();
    // A camera looks along its local -z, so forward is the third column of its matrix, negated.
    const glm::vec3 forward = -glm::vec3(get<ecs::GlobalTransform>(all<GameCamera>().at(0)).matrix[2]);
    world().get_mut<FloatingNumber>(n).mut().world = cam - forward * 5.0f;
    step();
    // A point behind the camera has no place on the screen, so the number is parked far to the
    // left. Its top is left alone, and the number itself lives on, so it can return once its point
    // is in front again.
    EXPECT_FLOAT_EQ(get<ui::Node>(n).left.value, -10000.0f);
    EXPECT_FLOAT_EQ(get<ui::Node>(n).top.value, top);
    world().get_mut<FloatingNumber>(n).mut().world = {160.0f, 2.0f, 498.0f};
    step();
    EXPECT_GT(get<ui::Node>(n).left.value, 0.0f);
}

TEST_F(Effects, NumbersWaitWhileThereIsNoSingleGameCamera) {
    send(FxEvent::Heal{.target_pos = {160.0f, 498.0f}, .amount = 5});
    step();
    const Entity n = numbers().at(0);
    const float left = get<FloatingNumber>(n).remaining;
    const Entity camera = all<GameCamera>().at(0);
    world().despawn(camera);
    // 120 frames are 2 s, twice a number's life. Without a camera the countdown stands still, or
    // the number would be gone by now.
    step(120);
    EXPECT_FLOAT_EQ(get<FloatingNumber>(n).remaining, left);
    // Two cameras are as ambiguous as none: the countdown must not resume until there is exactly
    // one.
    world().spawn(GameCamera{}, render::Camera3d{}, render::Camera{}, render::Projection{}, ecs::Transform{});
    world().spawn(GameCamera{}, render::Camera3d{}, render::Camera{}, render::Projection{}, ecs::Transform{});
    step(10);
    EXPECT_FLOAT_EQ(get<FloatingNumber>(n).remaining, left);
}

TEST_F(Effects, NonFiniteOrHugePositionsNeverReachTheScene) {
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate discards the whole event. Here the target is finite, yet no number
    // appears; in the next attack the attacker is finite, yet no swing does.
    send(FxEvent::Attack{.attacker_pos = {NaN, 100.0f}, .target_pos = {100.0f, 100.0f}, .damage = 5});
    send(FxEvent::Attack{.attacker_pos = {100.0f, 100.0f}, .target_pos = {100.0f, inf}, .damage = 5});
    send(FxEvent::Heal{.target_pos = {NaN, NaN}, .amount = 5});
    send(FxEvent::Xp{.target_pos = {-inf, 3.0f}, .amount = 5});
    step();
    EXPECT_TRUE(swings().empty());
    EXPECT_TRUE(numbers().empty());
    // Far but finite values are placed as they are.
    send(FxEvent::Attack{.attacker_pos = {1e30f, -1e30f}, .target_pos = {-1e30f, 1e30f}, .damage = 5});
    step();
    ASSERT_EQ(swings().size(), 1u);
    const auto& tf = get<ecs::Transform>(swings()[0]);
    EXPECT_TRUE(std::isfinite(tf.translation.y));
    // The offset between the two is about 2e30 on each axis, and its square does not fit in a
    // float. The direction must therefore be found without turning the rotation into infinities or
    // NaN.
    EXPECT_TRUE(std::isfinite(glm::dot(tf.rotation, tf.rotation)));
}

TEST_F(Effects, LeavingTheGameRemovesEverySwingAndNumberAndEventsWaitForTheGame) {
    send(FxEvent::Attack{.attacker_pos = {100, 100}, .target_pos = {101, 100}, .damage = 5});
    step();
    ASSERT_FALSE(swings().empty());
    go_to(AppState::Characters);
    EXPECT_TRUE(swings().empty());
    EXPECT_TRUE(numbers().empty());
    // Sent while the character screen is active: the step that follows must not turn it into a
    // number.
    send(FxEvent::Heal{.target_pos = {100, 100}, .amount = 5});
    step();
    EXPECT_TRUE(numbers().empty());
}

}  // namespace
}  // namespace client::test
