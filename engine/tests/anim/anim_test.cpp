/*
 * Checks animation from single keys up to blended poses, using small hand-made channels whose
 * results can be worked out on paper. The tests cover sampling one channel, building a graph from
 * clips, advancing playback time and mixing clips by weight. They share only the two helpers
 * below, and no test depends on another.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "engine/anim/clip.hpp"
#include "engine/anim/graph.hpp"
#include "engine/anim/player.hpp"

namespace engine::anim {
namespace {

// Times and values are not checked against each other, which lets a test build a broken channel on
// purpose. Cubic channels need three values per key, others one.
Channel channel(ChannelPath path, Interpolation interp, std::vector<float> times,
                std::vector<glm::vec4> values) {
    Channel c;
    c.path = path;
    c.interpolation = interp;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// Compares each component with its sign, so a quaternion and its negation count as different here.
bool near(glm::vec4 a, glm::vec4 b) {
    return glm::all(glm::epsilonEqual(a, b, 1e-5f));
}

TEST(Sample, EachInterpolationAtChosenTimes) {
    // The sine and cosine of 45 degrees, the y and w of a quarter turn about y.
    const float h = 0.70710678f;
    Channel step =
        channel(ChannelPath::Translation, Interpolation::Step, {1, 2}, {{1, 0, 0, 0}, {3, 0, 0, 0}});
    Channel linear = channel(ChannelPath::Translation, Interpolation::Linear, {1, 2, 4},
                             {{0, 0, 0, 0}, {2, 4, 0, 0}, {0, 0, 0, 0}});
    // Half a turn about y in two steps: linear rotation follows the arc, not the straight line.
    Channel turn =
        channel(ChannelPath::Rotation, Interpolation::Linear, {0, 1}, {{0, 0, 0, 1}, {0, 1, 0, 0}});
    // Keys (in, value, out): a smooth rise from 0 to 1 with zero tangents is smoothstep.
    Channel ease =
        channel(ChannelPath::Scale, Interpolation::CubicSpline, {0, 1},
                {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}});
    // Tangents are per second: over a 2 s interval they weigh twice as much.
    Channel slope =
        channel(ChannelPath::Translation, Interpolation::CubicSpline, {0, 2},
                {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}});
    // Linear at 1.25 is a quarter of the way from (0, 0) to (2, 4), so (0.5, 1); at 3.0 it is
    // halfway back, so (1, 2). Smoothstep at 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625. Times
    // outside the keys hold the nearest end, and a step changes exactly on its key.
    struct Case {
        const char* what;
        const Channel* ch;
        float t;
        glm::vec4 want;
    } cases[] = {
        {"step before the first key", &step, 0.0f, {1, 0, 0, 0}},
        {"step inside", &step, 1.99f, {1, 0, 0, 0}},
        {"step on the key", &step, 2.0f, {3, 0, 0, 0}},
        {"step after the last key", &step, 9.0f, {3, 0, 0, 0}},
        {"linear quarter", &linear, 1.25f, {0.5f, 1, 0, 0}},
        {"linear second interval", &linear, 3.0f, {1, 2, 0, 0}},
        {"linear NaN time holds the first key", &linear, std::nanf(""), {0, 0, 0, 0}},
        {"rotation halfway is a quarter turn", &turn, 0.5f, {0, h, 0, h}},
        {"cubic ease midpoint", &ease, 0.5f, {0.5f, 0.5f, 0.5f, 0}},
        {"cubic ease quarter is smoothstep", &ease, 0.25f, {0.15625f, 0.15625f, 0.15625f, 0}},
        {"cubic tangents scale with the interval", &slope, 1.0f, {1.0f, 0, 0, 0}},
        {"cubic end", &slope, 2.0f, {2.0f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        glm::vec4 v = sample(*c.ch, c.t);
        EXPECT_TRUE(near(v, c.want)) << c.what << ": got " << v.x << " " << v.y << " " << v.z << " " << v.w;
    }
}

// The neutral value depends on the path: ones for scale, the identity quaternion for rotation. The
// cubic channel has two keys and so would need six values, but holds one.
TEST(Sample, BrokenChannelsGiveNeutralValues) {
    Channel empty = channel(ChannelPath::Scale, Interpolation::Linear, {}, {});
    EXPECT_EQ(sample(empty, 1.0f), glm::vec4(1));
    Channel short_cubic = channel(ChannelPath::Rotation, Interpolation::CubicSpline, {0, 1}, {{0, 0, 0, 1}});
    EXPECT_EQ(sample(short_cubic, 0.5f), glm::vec4(0, 0, 0, 1));
}

TEST(AnimationGraph, FromClipsGivesOneNodePerClipUnderTheRoot) {
    // Default handles are enough, as building the graph needs no loaded clip.
    std::vector<assets::Handle<AnimationClip>> clips(6);
    auto [graph, nodes] = AnimationGraph::from_clips(clips);
    EXPECT_EQ(nodes, (std::vector<AnimationNodeIndex>{1, 2, 3, 4, 5, 6}));
    // Six clips plus the root make seven nodes, so index 7 is the first one out of range and gives
    // null.
    ASSERT_EQ(graph.nodes.size(), 7u);
    EXPECT_EQ(graph.nodes[AnimationGraph::kRoot].children, nodes);
    EXPECT_EQ(graph.nodes[3].weight, 1.0f);
    EXPECT_EQ(graph.node(7), nullptr);
}

TEST(AnimationPlayer, PlaysOnceOrRepeatsAndStops) {
    AnimationPlayer player;
    // Node 1 lasts one second and any other node half a second.
    auto duration = [](AnimationNodeIndex n) { return n == 1 ? 1.0f : 0.5f; };

    player.start(1);
    player.advance(0.75f, duration);
    EXPECT_FLOAT_EQ(player.animation(1)->seek_time, 0.75f);
    // The time would reach 1.5 s, so it stops at the 1 s duration. A finished animation still
    // counts as playing until it is stopped.
    player.advance(0.75f, duration);
    EXPECT_TRUE(player.animation(1)->finished);
    EXPECT_FLOAT_EQ(player.animation(1)->seek_time, 1.0f) << "a finished clip holds its last pose";
    EXPECT_TRUE(player.is_playing(1));

    player.start(1);  // restarts from the beginning
    EXPECT_FALSE(player.animation(1)->finished);
    EXPECT_EQ(player.animation(1)->seek_time, 0.0f);

    player.start(2).repeat_forever();
    // Two steps of 0.3 make 0.6, which wraps at 0.5 to 0.1.
    player.advance(0.3f, duration);
    player.advance(0.3f, duration);
    EXPECT_NEAR(player.animation(2)->seek_time, 0.1f, 1e-6f);
    // 0.1 + 1000.25 is 2000 whole loops of 0.5 plus 0.35. The tolerance is wider because floats
    // near 1000 are about 0.00006 apart.
    player.advance(1000.25f, duration);
    EXPECT_NEAR(player.animation(2)->seek_time, 0.35f, 1e-3f);
    EXPECT_FALSE(player.animation(2)->finished);

    player.play(2);  // already running: untouched
    EXPECT_NEAR(player.animation(2)->seek_time, 0.35f, 1e-3f);

    player.stop_all();
    EXPECT_TRUE(player.playing().empty());
}

// Both clips move node 3, and only the second turns node 5, so weights must be normalised per node
// and property.
TEST(PoseBlender, WeighsRunningClips) {
    AnimationClip up, right;
    up.channels.push_back(
        channel(ChannelPath::Translation, Interpolation::Linear, {0, 1}, {{0, 0, 0, 0}, {0, 4, 0, 0}}));
    up.channels[0].target_node = 3;
    right.channels.push_back(
        channel(ChannelPath::Translation, Interpolation::Linear, {0, 1}, {{4, 0, 0, 0}, {4, 0, 0, 0}}));
    right.channels[0].target_node = 3;
    // A negated identity quaternion, which stands for the same rotation as the identity.
    right.channels.push_back(channel(ChannelPath::Rotation, Interpolation::Step, {0}, {{0, 0, 0, -1}}));
    right.channels[1].target_node = 5;

    PoseBlender blend;
    blend.add(up, 0.5f, 1.0f);
    blend.add(right, 0.5f, 3.0f);
    std::vector<PoseBlender::Pose> poses;
    blend.for_each([&](const PoseBlender::Pose& p) { poses.push_back(p); });
    // Three channels give two poses because two of them share node 3.
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].node, 3u);
    EXPECT_EQ(*poses[0].translation, glm::vec3(3, 0.5f, 0));  // (0,2)*1/4 + (4,0)*3/4
    // No clip rotates node 3, so its rotation stays unset rather than becoming the identity.
    EXPECT_FALSE(poses[0].rotation);
    EXPECT_EQ(poses[1].node, 5u);
    // Either sign of w is the same rotation, so only its size is checked.
    EXPECT_NEAR(std::abs(poses[1].rotation->w), 1.0f, 1e-6f);

    // Clearing must drop the earlier contributions, or they would leak into the next blend.
    blend.clear();
    int count = 0;
    blend.for_each([&](const PoseBlender::Pose&) { ++count; });
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace engine::anim
