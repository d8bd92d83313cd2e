/*
 * Plays the clips of the test character in a full app and checks the poses that reach the
 * transforms and joint matrices. SetUp loads and spawns the model and puts a graph of its clips on
 * the rig, the entity that carries the player. A test that plays a clip starts it by its graph
 * node, steps the app in fixed quarter seconds and reads the pose back from the entities. Those
 * entities exist only once SetUp's own update has instanced the scene.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/anim/player.hpp"
#include "engine/anim/systems.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/app.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/tests/assets/character_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::anim {
namespace {

using ecs::Entity;

// The character of the asset tests, spawned, with a graph of its three clips on its player.
class AnimatedCharacter : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = assets::testing::fresh_dir();
        assets::testing::write_character(root / "models/character.glb");
        // A quarter second is exact in binary, so the keys at 0.5 s and 1 s fall on whole updates
        // and poses can be compared for equality.
        app.set_manual_time_step(0.25);
        app.add_plugin(assets::AssetPlugin{root, 1});
        app.add_plugin(AnimationPlugin{});
        auto& server = app.world().resource_mut<assets::AssetServer>();
        std::vector<assets::Handle<AnimationClip>> clips;
        for (std::uint32_t i = 0; i < 3; ++i)
            clips.push_back(server.load_clip("models/character.glb", i));
        auto [graph, n] = AnimationGraph::from_clips(clips);
        nodes = n;
        graph_handle = server.add(std::move(graph));
        model = app.world().spawn(ecs::Transform{},
                                  assets::SceneRoot{server.load_scene("models/character.glb", 0)});
        // The load must be done before the update: that single update has to instance the scene,
        // or there would be no roots to read below.
        server.wait_idle();
        app.update();
        auto& w = app.world();
        rig = w.get<assets::SceneInstance>(model)->roots.at(0);
        w.insert(rig, AnimationGraphHandle{graph_handle});
        const auto* targets = w.get<AnimationTargets>(rig);
        hand = targets->get(assets::testing::HandR);
        spine = targets->get(assets::testing::Spine);
    }
    AnimationPlayer& player() { return app.world().get_mut<AnimationPlayer>(rig).mut(); }
    glm::vec3 hand_at() { return app.world().get<ecs::Transform>(hand)->translation; }

    ecs::App app;
    std::vector<AnimationNodeIndex> nodes;
    assets::Handle<AnimationGraph> graph_handle;
    Entity model, rig, hand, spine;
};

TEST_F(AnimatedCharacter, SpawnedModelGetsItsPlayerAndNodesByFileIndexOnTheRoot) {
    auto& w = app.world();
    EXPECT_TRUE(w.get<AnimationPlayer>(rig));
    const auto* targets = w.get<AnimationTargets>(rig);
    ASSERT_TRUE(targets);
    for (auto [node, name] :
         {std::pair{assets::testing::Rig, "rig"}, std::pair{assets::testing::Hips, "hips"},
          std::pair{assets::testing::HandR, "hand_r"}}) {
        const auto* n = w.get<ecs::Name>(targets->get(node));
        ASSERT_TRUE(n) << name;
        EXPECT_EQ(n->value, name);
    }
}

TEST_F(AnimatedCharacter, ClipPlayedOnceEndsOnItsLastPose) {
    player().start(nodes[0]);  // step clip: hand at x 0, then 1 from 0.5 s, then 2 at 1 s
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i) {
        app.update();
        xs.push_back(hand_at().x);
    }
    // The updates land at 0.25, 0.5, 0.75, 1, 1.25 and 1.5 s. The step holds 0 up to the key at
    // 0.5 s and 1 up to the key at 1 s; past the end the last key's 2 stays.
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 1, 2, 2, 2}));
    EXPECT_TRUE(player().animation(nodes[0])->finished);
    EXPECT_EQ(hand_at().y, 0.0f) << "channels a clip lacks keep the node's own values";
}

TEST_F(AnimatedCharacter, RepeatingClipWrapsAndStopAllFreezesThePose) {
    player().start(nodes[1]).repeat_forever();  // the spine turns a quarter about y over 1 s
    for (int i = 0; i < 5; ++i)
        app.update();  // 1.25 s: a sixteenth turn again after the wrap
    glm::quat q = app.world().get<ecs::Transform>(spine)->rotation;
    // 1.25 s wraps to 0.25 s of the 1 s clip, and a quarter of 90 degrees is 22.5.
    glm::quat want = glm::angleAxis(glm::radians(22.5f), glm::vec3(0, 1, 0));
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped.
    EXPECT_NEAR(std::abs(glm::dot(q, want)), 1.0f, 1e-5f);

    player().stop_all();
    app.update();
    app.update();
    // Compared exactly: once stopped, no update may write the rotation, not even back to the rest
    // pose.
    EXPECT_EQ(app.world().get<ecs::Transform>(spine)->rotation, q);
}

TEST_F(AnimatedCharacter, JointMatricesFollowTheAnimatedJoints) {
    player().start(nodes[2]);  // cubic clip: the hips rise from y 1 to y 2 over 2 s
    for (int i = 0; i < 8; ++i)
        app.update();
    // Hips joint: global translation (0, 2, 0) times the inverse bind (0, -1, 0) moves its vertices up by 1.
    Entity prim = app.world().children(app.world().get<AnimationTargets>(rig)->get(assets::testing::Body))[0];
    const auto* jm = app.world().get<assets::JointMatrices>(prim);
    ASSERT_TRUE(jm);
    EXPECT_TRUE(glm::all(glm::epsilonEqual(jm->matrices[0][3], glm::vec4(0, 1, 0, 1), 1e-5f)));
    // The spine is at y 2 + 0.5 = 2.5 and its inverse bind takes off 1.5, so it moves its vertices
    // by 1 as well.
    EXPECT_TRUE(glm::all(glm::epsilonEqual(jm->matrices[1][3], glm::vec4(0, 1, 0, 1), 1e-5f)));
}

}  // namespace
}  // namespace engine::anim
