// Character animation in the client's headless app: clip choice, attacks from the dispatcher's effect
// events, and the character preview state where attacks never play.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "client/src/effects.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/entities.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/systems.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/server.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace proto = shared::proto;
using ecs::Entity;
using engine::anim::AnimationPlayer;

// Checks which clip a character plays by building it by hand from empty clips, changing its
// components or sending attack events, and reading AnimCtl and the player some frames later.
// AnimCtl holds the graph nodes of the clips, so a test can compare the node it expects with the
// one playing. An attack is matched to its character by EntityId and plays once, while idle, walk
// and seated loop. Frames have to run after a change before the new choice can be seen.
class WorldAnim : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        build_without_models();
        go_to(AppState::Game);
    }

    // A model as the scene spawner leaves it: root, a node, and the animation player below it.
    Entity character(EntityId id, bool two_handed_clips) {
        auto& server = res<engine::assets::AssetServer>();
        // Each call adds an asset of its own, so the clips can be told apart by id although all
        // are empty.
        auto clip = [&] { return server.add(engine::anim::AnimationClip{}); };
        AnimClips clips{clip(), clip(), clip(), clip(), std::nullopt, std::nullopt};
        if (two_handed_clips) {
            clips.attack_two_handed = clip();
            clips.idle_two_handed = clip();
        }
        const Entity root = world().spawn(std::move(id), std::move(clips), AnimCtl{}, Moving{});
        const Entity node = world().spawn(ecs::Transform{});
        // Two levels below the root, so the animation code has to look through the descendants to
        // fill in AnimCtl's player. player_ keeps just the last character's player, and playing()
        // reads that one.
        player_ = world().spawn(AnimationPlayer{}, ecs::Transform{});
        world().set_parent(node, root);
        world().set_parent(player_, node);
        return root;
    }
    const AnimCtl& ctl(Entity e) { return *world().get<AnimCtl>(e); }
    const AnimationPlayer& player() { return *world().get<AnimationPlayer>(player_); }
    // The one node playing, and whether it loops.
    std::pair<uint32_t, bool> playing() {
        EXPECT_EQ(player().playing().size(), 1u);
        // Keeps begin() from being read on an empty set after the check above has failed; ~0u
        // stands for no node.
        if (player().playing().empty()) return {~0u, false};
        const auto& [node, anim] = *player().playing().begin();
        return {node, anim.repeat};
    }
    void attack(std::string attacker, proto::TargetType type) {
        world().write_message(FxEvent{FxEvent::Attack{std::move(attacker), type, {}, {}, 3}});
    }

    Entity player_;
};

TEST_F(WorldAnim, PicksSeatedThenWalkThenTwoHandedIdleThenIdleWithoutRestarting) {
    const Entity e = character(EntityId::Player{"ann:hero"}, true);
    step();
    ASSERT_TRUE(ctl(e).player);
    EXPECT_EQ(*ctl(e).player, player_);
    ASSERT_TRUE(world().get<engine::anim::AnimationGraphHandle>(player_));
    EXPECT_EQ(ctl(e).state, AnimCtl::Idle);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).idle_node, true));

    // A loop in progress is left alone while nothing changes.
    world().get_mut<AnimationPlayer>(player_).mut().animation(*ctl(e).idle_node)->seek_time = 0.7f;
    // A restart would lose the 0.7 planted here.
    step(3);
    EXPECT_FLOAT_EQ(player().animation(*ctl(e).idle_node)->seek_time, 0.7f);

    world().get_mut<Moving>(e).mut().moving = true;
    step();
    EXPECT_EQ(ctl(e).state, AnimCtl::Walk);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).walk_node, true));

    world().insert(e, Seated{true});  // seated wins even while moving
    step();
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).seated_node, true));

    // Clears the seat and the movement while adding the two-handed item, since either of them
    // would still win over the two-handed idle.
    world().insert(e, Seated{false}, TwoHanded{}, Moving{});
    step();
    EXPECT_EQ(ctl(e).state, AnimCtl::IdleTwoHanded);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).idle_two_handed_node, true));
}

TEST_F(WorldAnim, AttackPlaysOnceForItsTimeThenReturnsToWhatIsWanted) {
    const Entity e = character(EntityId::Player{"bob:axe"}, true);
    // Walking, so that returning to the wanted clip can be told from a plain fall back to idle.
    world().insert(e, Moving{0.0f, true});
    step();
    attack("bob:axe", proto::TargetType::Player);
    attack("bob:axe", proto::TargetType::Player);  // two in a frame: one attack
    step(2);  // the event is taken in its frame, the clip starts then or in the next
    EXPECT_EQ(ctl(e).state, AnimCtl::Attack);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).attack_node, false));

    step(12);  // 0.2 s in, a new attack restarts it
    attack("bob:axe", proto::TargetType::Player);
    step(2);
    const float restarted = world().resource<ecs::Time>().elapsed_secs();
    EXPECT_NEAR(ctl(e).attack_until, restarted + anim::kAttackSecs, 1e-4f);
    // Twelve steps are 0.2 s, so 24 are 0.4 s, still within the attack, and three more make 0.45
    // s, past its end. Counted from the first attack, about 14 steps earlier, this would be
    // roughly 0.63 s and the attack would already be over.
    step(24);
    EXPECT_EQ(ctl(e).state, AnimCtl::Attack);
    step(3);
    EXPECT_EQ(ctl(e).state, AnimCtl::Walk);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).walk_node, true));

    // With a two-handed item the two-handed attack plays.
    world().insert(e, TwoHanded{});
    attack("bob:axe", proto::TargetType::Player);
    step(2);
    EXPECT_EQ(playing(), std::make_pair(*ctl(e).attack_two_handed_node, false));
}

TEST_F(WorldAnim, MissingTwoHandedClipsFallBackToTheOneHandedOnes) {
    const Entity e = character(EntityId::Mob{17}, false);
    world().insert(e, TwoHanded{});
    step();
    const auto* graph = res<engine::assets::AssetServer>().get(
        world().get<engine::anim::AnimationGraphHandle>(player_)->graph);
    ASSERT_TRUE(graph);
    const auto& clips = *world().get<AnimClips>(e);
    // The two-handed nodes exist even though their clips are missing, and hold the one-handed
    // clips' assets, so the two-handed states still have something to play.
    EXPECT_EQ(graph->node(*ctl(e).attack_two_handed_node)->clip.id(), clips.attack.id());
    EXPECT_EQ(graph->node(*ctl(e).idle_two_handed_node)->clip.id(), clips.idle.id());
}

TEST_F(WorldAnim, MonsterAttackerNumbersParseStrictly) {
    const Entity m = character(EntityId::Mob{17}, false);
    step();
    // Monster 17 is there to react to a lenient parse: 17a and 0x11 could be read as 17, and
    // 4294967313 is 2^32 + 17, which wraps to 17 in 32 bits.
    for (const char* bad : {"17a", "-17", "", "+", " 17", "4294967313", "0x11"}) {
        SCOPED_TRACE(bad);
        attack(bad, proto::TargetType::Mob);
        step();
        EXPECT_EQ(ctl(m).state, AnimCtl::Idle);
    }
    attack("17", proto::TargetType::Npc);  // only players and monsters attack
    step();
    EXPECT_EQ(ctl(m).state, AnimCtl::Idle);
    // One leading plus is accepted, though a plus alone is not.
    attack("+17", proto::TargetType::Mob);
    step(2);
    EXPECT_EQ(ctl(m).state, AnimCtl::Attack);

    // The largest unsigned 32-bit value still fits, and leading zeros are allowed.
    EXPECT_EQ(anim::parse_mob_number("4294967295"), 4294967295u);
    EXPECT_EQ(anim::parse_mob_number("007"), 7u);
}

TEST_F(WorldAnim, ThePreviewAnimatesButNeverAttacks) {
    go_to(AppState::Characters);
    const Entity e = character(EntityId::Player{"ann:hero"}, true);
    world().insert(e, TwoHanded{});
    step();
    // Shows that clips are chosen in this state too, so the missing attack below is not just a
    // lack of animation.
    EXPECT_EQ(ctl(e).state, AnimCtl::IdleTwoHanded);
    attack("ann:hero", proto::TargetType::Player);
    step(2);
    EXPECT_EQ(ctl(e).state, AnimCtl::IdleTwoHanded);
    // The event must not stay pending either, or the attack could still start later.
    EXPECT_FALSE(ctl(e).attack_pending);
}

}  // namespace
}  // namespace client::test
