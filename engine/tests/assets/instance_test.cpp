/*
 * Spawns the test character through a SceneRoot and checks the entity tree built under it, how
 * that tree is replaced or removed, and that a failed load leaves the world without one. A test
 * puts a SceneRoot on an entity and calls frame(), which finishes the loads and then runs one
 * update. After that the instance is found through SceneInstance and the names of the children.
 * World placement and joint matrices are read after one more frame.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/tests/assets/character_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

using ecs::Entity;

// What a scene-spawn hook was given.
struct SpawnSeen {
    // Tells whether a hook that was added twice also ran twice.
    int calls = 0;
    std::vector<Entity> nodes;
    std::vector<Entity> roots;
};
// A plain function, so that adding it twice gives the same address twice. It reports through the
// SpawnSeen resource, which must be in the world before the scene spawns.
void record_spawn(ecs::World& world, const Scene&, std::span<const Entity> nodes,
                  std::span<const Entity> roots) {
    auto& seen = world.resource_mut<SpawnSeen>();
    ++seen.calls;
    // The spans are only views, so the entities are copied to be compared after the call.
    seen.nodes.assign(nodes.begin(), nodes.end());
    seen.roots.assign(roots.begin(), roots.end());
}

class SceneInstancing : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing::fresh_dir();
        testing::write_character(root / "models/character.glb");
        app.set_manual_time_step(1.0 / 60.0);
        app.add_plugin(AssetPlugin{root, 2});
    }
    AssetServer& server() { return app.world().resource_mut<AssetServer>(); }
    // Loads finish between frames: wait for them so every test sees the same frame order.
    void frame() {
        server().wait_idle();
        app.update();
    }
    // Looks at direct children only, so deeper nodes are reached one level at a time. The first
    // match wins, and no match gives the null entity.
    Entity child_named(Entity parent, const std::string& name) {
        for (Entity c : app.world().children(parent)) {
            auto* n = app.world().get<ecs::Name>(c);
            if (n && n->value == name) return c;
        }
        return Entity::null();
    }
    std::vector<std::string> child_names(Entity parent) {
        std::vector<std::string> out;
        for (Entity c : app.world().children(parent)) {
            auto* n = app.world().get<ecs::Name>(c);
            // A child without a name keeps its place in the list, so that a stray one fails the
            // comparison.
            out.push_back(n ? n->value : "<unnamed>");
        }
        return out;
    }

    std::filesystem::path root;
    ecs::App app;
};

TEST_F(SceneInstancing, SpawnsTheNodeTreeWithNamesTransformsMeshesAndSkin) {
    auto& w = app.world();
    w.init_resource<SpawnSeen>();
    w.init_resource<SceneSpawnHooks>();
    w.resource_mut<SceneSpawnHooks>().add(&record_spawn);
    w.resource_mut<SceneSpawnHooks>().add(&record_spawn);  // added once
    // The 10 on x shows later whether the model's own placement reaches the nodes and the joint
    // matrices.
    Entity model = w.spawn(ecs::Transform::from_xyz(10, 0, 0),
                           SceneRoot{server().load_scene("models/character.glb", 0)});
    frame();
    ASSERT_TRUE(w.get<SceneInstance>(model));

    EXPECT_EQ(child_names(model), (std::vector<std::string>{"rig"}));
    Entity rig = child_named(model, "rig");
    EXPECT_EQ(child_names(rig), (std::vector<std::string>{"hips", "body"}));
    Entity hips = child_named(rig, "hips");
    Entity spine = child_named(hips, "spine");
    Entity hand = child_named(spine, "hand_r");
    ASSERT_FALSE(hand.is_null());
    EXPECT_EQ(w.get<ecs::Transform>(hips)->translation, glm::vec3(0, 1, 0));
    EXPECT_EQ(w.get<SceneInstance>(model)->roots, (std::vector<Entity>{rig}));

    // The body's primitive: mesh, material and the joints of its skin.
    Entity body = child_named(rig, "body");
    // The mesh is on a child of the body's entity, here a single one for the single primitive, and
    // not on the body itself.
    ASSERT_EQ(w.children(body).size(), 1u);
    Entity prim = w.children(body)[0];
    const MeshPrimitive* mp = w.get<MeshPrimitive>(prim);
    ASSERT_TRUE(mp);
    EXPECT_TRUE(server().get(mp->mesh));
    EXPECT_EQ(server().get(mp->material)->name, "skin");
    ASSERT_TRUE(w.get<SkinnedMesh>(prim));
    // The skin's node indices have become entities of this instance. Their order counts, since
    // vertices name joints by position in this list.
    EXPECT_EQ(w.get<SkinnedMesh>(prim)->joints, (std::vector<Entity>{hips, spine}));

    // The spawn hooks saw every node's entity in the scene's node order, and the roots.
    const auto& seen = w.resource<SpawnSeen>();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.roots, (std::vector<Entity>{rig}));
    const Scene* scene = server().get(w.get<SceneRoot>(model)->scene);
    ASSERT_TRUE(scene);
    ASSERT_EQ(seen.nodes.size(), scene->nodes.size());
    for (std::size_t i = 0; i < scene->nodes.size(); ++i)
        EXPECT_EQ(w.get<ecs::Name>(seen.nodes[i])->value, scene->nodes[i].name);

    // After propagation: world placement and joint matrices (rest pose: the model's own placement).
    frame();
    // The translations add up along the chain: x is 10 - 0.3 = 9.7 and y is 1 + 0.5 + 0.2 = 1.7.
    EXPECT_TRUE(glm::all(glm::epsilonEqual(w.get<ecs::GlobalTransform>(hand)->translation(),
                                           glm::vec3(9.7f, 1.7f, 0), 1e-5f)));
    const JointMatrices* jm = w.get<JointMatrices>(prim);
    ASSERT_TRUE(jm);
    ASSERT_EQ(jm->matrices.size(), 2u);
    // At rest the inverse bind cancels the joint's place within the model: the spine's y 1.5 and
    // -1.5 leave 0, and only the model's 10 on x remains.
    for (const glm::mat4& m : jm->matrices)
        EXPECT_TRUE(glm::all(glm::epsilonEqual(m[3], glm::vec4(10, 0, 0, 1), 1e-5f)));
}

TEST_F(SceneInstancing, ReplacingOrDespawningRemovesTheInstance) {
    auto& w = app.world();
    Entity model = w.spawn(ecs::Transform{}, SceneRoot{server().load_scene("models/character.glb", 0)});
    frame();
    ASSERT_EQ(w.children(model).size(), 1u);
    Entity first_rig = w.children(model)[0];
    const std::size_t with_one = w.entity_count();

    // The first scene is still held, so the same path gives the same asset, and inserting the
    // component again must not rebuild the tree.
    w.insert(model, SceneRoot{server().load_scene("models/character.glb", 0)});  // same scene: kept
    frame();
    EXPECT_TRUE(w.alive(first_rig));

    // The same content under another path is another asset. As both trees have the same size, an
    // equal entity count proves that the old one was removed in full.
    testing::write_character(root / "models/other.glb");
    w.insert(model, SceneRoot{server().load_scene("models/other.glb", 0)});
    frame();
    EXPECT_FALSE(w.alive(first_rig));
    ASSERT_EQ(w.children(model).size(), 1u);
    EXPECT_EQ(w.entity_count(), with_one) << "the old tree is gone, not kept beside the new one";

    w.despawn(model);
    frame();
    // The count can be 0 because the model and its tree were the only entities in this world.
    EXPECT_EQ(w.entity_count(), 0u);
}

TEST_F(SceneInstancing, MissingSceneSpawnsNothingAndKeepsRunning) {
    auto& w = app.world();
    Entity model = w.spawn(ecs::Transform{}, SceneRoot{server().load_scene("models/nothing.glb", 0)});
    // More than one frame, so that a late spawn after the failure would show up too.
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(w.children(model).empty());
    EXPECT_FALSE(w.get<SceneInstance>(model));
    // The entity keeps its SceneRoot after the failure, and the state can be asked for through
    // that handle.
    EXPECT_EQ(server().load_state(w.get<SceneRoot>(model)->scene.id()), LoadState::Failed);
}

}  // namespace
}  // namespace engine::assets
