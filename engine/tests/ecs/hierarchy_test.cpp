/*
 * Checks parent links, recursive despawn and the placement and visibility that entities take from
 * their ancestors. The Hierarchy fixture calls a bare World, where a link change can be read back
 * at once. The Propagation cases need an App: they edit local Transform and Visibility values or
 * links, run app.update(), and only then compare the derived GlobalTransform and
 * InheritedVisibility. A frame has to run before those derived values are read, and again after
 * each edit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
// The entity members are spawned by their initializers, in declaration order, so w must stay
// declared before them. gtest builds a new fixture for each test, so despawns do not carry over.
struct Hierarchy : ::testing::Test {
    World w;
    // root ─┬─ a ── a1
    //       └─ b
    Entity root = w.spawn(Name("root"));
    Entity a = w.spawn(Name("a"));
    Entity a1 = w.spawn(Name("a1"));
    Entity b = w.spawn(Name("b"));
    // The links are made here because ASSERT_TRUE returns from the function and cannot be used in
    // a constructor. Linking a before b fixes the child order that the descendants test expects.
    void SetUp() override {
        ASSERT_TRUE(w.set_parent(a, root));
        ASSERT_TRUE(w.set_parent(a1, a));
        ASSERT_TRUE(w.set_parent(b, root));
    }
};
}  // namespace

TEST_F(Hierarchy, DespawnIsRecursiveAndUnlinksFromParent) {
    Entity other = w.spawn();
    w.despawn(a);
    EXPECT_FALSE(w.alive(a));
    EXPECT_FALSE(w.alive(a1));
    // Asserted rather than expected, since the next line indexes the first child.
    ASSERT_EQ(w.children(root).size(), 1u);
    EXPECT_EQ(w.children(root)[0], b);

    // Both commands are queued while root is still alive; the second meets a dead id only when
    // flush applies it.
    w.commands().despawn(root);
    w.commands().despawn(root);  // second despawn of a gone entity: nothing
    w.flush();
    EXPECT_FALSE(w.alive(b));
    // The one entity left is `other`, which was never linked to the tree.
    EXPECT_EQ(w.entity_count(), 1u);
    EXPECT_TRUE(w.alive(other));
}

TEST_F(Hierarchy, DescendantsAreDepthFirstLastChildFirstWithoutTheRoot) {
    // The order is that of a stack: root's children go on as a, b, so b comes off first, then a,
    // then a's child a1.
    EXPECT_EQ(descendants(w, root), (std::vector<Entity>{b, a, a1}));
    EXPECT_EQ(descendants(w, a), (std::vector<Entity>{a1}));
    EXPECT_TRUE(descendants(w, b).empty());
    w.despawn(a);
    EXPECT_EQ(descendants(w, root), (std::vector<Entity>{b}));
}

TEST_F(Hierarchy, ReparentAndRefuseCycles) {
    // A refused link must leave the tree as it was; the steps below still rely on a1 under a and a
    // under root.
    EXPECT_FALSE(w.set_parent(root, a1));  // root is an ancestor of a1
    EXPECT_FALSE(w.set_parent(a, a));
    EXPECT_TRUE(w.set_parent(a1, b));
    EXPECT_EQ(w.parent(a1), b);
    EXPECT_TRUE(w.children(a).empty());
    // Losing its last child takes the Children component off a, while children(a) still answers
    // with an empty list.
    EXPECT_FALSE(w.has<Children>(a));
    // b leaves with a1 below it, so despawning root next takes only a.
    w.remove_parent(b);
    EXPECT_EQ(w.children(root).size(), 1u);
    w.despawn(root);
    EXPECT_TRUE(w.alive(b));
    EXPECT_TRUE(w.alive(a1));

    w.despawn_children(b);
    EXPECT_FALSE(w.alive(a1));
    EXPECT_TRUE(w.alive(b));
}

TEST_F(Hierarchy, SpawnChildOfDespawnedParentGoesWithIt) {
    auto& c = w.commands();
    Entity kid = c.entity(a).spawn_child(Name("kid"));
    c.despawn(a);
    // Queued after the despawn, so its parent is already gone when flush reaches it. The child
    // must die too rather than stay behind as a root.
    Entity late = c.entity(a).spawn_child(Name("late"));
    w.flush();
    EXPECT_FALSE(w.alive(kid));
    EXPECT_FALSE(w.alive(late));
}

TEST(Propagation, TransformsAndVisibilityOncePerFrame) {
    App app;
    World& w = app.world();
    Entity root = w.spawn(Transform::from_xyz(10, 0, 0), Visibility::Hidden);
    Entity group = w.spawn(Visibility::Inherited);  // no Transform: passes placement through
    // The scale acts on what lies below: shown's local x of 1 becomes 2, giving 10 + 2 = 12.
    Entity child = w.spawn(Transform::from_xyz(0, 1, 0).with_scale(glm::vec3(2)), Visibility::Inherited);
    Entity shown = w.spawn(Transform::from_xyz(1, 0, 0), Visibility::Visible);
    w.set_parent(group, root);
    w.set_parent(child, group);
    w.set_parent(shown, child);
    // A quarter turn about y carries -z onto -x, so the child at (0,0,-1) lands at (-1,0,0),
    // within rounding.
    Entity spun =
        w.spawn(Transform::from_rotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0))));
    Entity spun_kid = w.spawn(Transform::from_xyz(0, 0, -1));
    w.set_parent(spun_kid, spun);

    // A value no placement here produces. It survives the first Update because shown has no
    // GlobalTransform yet.
    glm::vec3 seen_in_update{-1};
    app.add_systems(Update, [&](World& w) {
        if (auto* g = w.get<GlobalTransform>(shown)) seen_in_update = g->translation();
    });
    app.update();
    EXPECT_EQ(seen_in_update, glm::vec3(-1));  // propagation runs after Update
    auto at = [&](Entity e) { return w.get<GlobalTransform>(e)->translation(); };
    EXPECT_EQ(at(child), glm::vec3(10, 1, 0));
    EXPECT_EQ(at(shown), glm::vec3(12, 1, 0));  // scaled by its parent
    glm::vec3 k = at(spun_kid);
    EXPECT_NEAR(k.x, -1, 1e-5);
    EXPECT_NEAR(k.z, 0, 1e-5);

    // Hidden passes down through each Inherited entity; shown's own Visible stops it.
    EXPECT_FALSE(w.get<InheritedVisibility>(root)->get());
    EXPECT_FALSE(w.get<InheritedVisibility>(group)->get());
    EXPECT_FALSE(w.get<InheritedVisibility>(child)->get());
    EXPECT_TRUE(w.get<InheritedVisibility>(shown)->get());

    w.get_mut<Transform>(root).mut().translation.x = 0;
    w.get_mut<Visibility>(root).set(Visibility::Inherited);
    app.update();
    EXPECT_EQ(seen_in_update, glm::vec3(12, 1, 0));  // last frame's placement
    // With root's x at 0, only the scaled offset remains: 0 + 2 * 1 = 2.
    EXPECT_EQ(at(shown), glm::vec3(2, 1, 0));
    EXPECT_TRUE(w.get<InheritedVisibility>(child)->get());
}

TEST(Transform, LookingAtPointsForwardAtTarget) {
    auto t = Transform::from_xyz(0, 5, 5).looking_at({0, 0, 0});
    glm::vec3 f = t.forward();
    glm::vec3 want = glm::normalize(glm::vec3(0, -5, -5));
    EXPECT_NEAR(f.x, want.x, 1e-5);
    EXPECT_NEAR(f.y, want.y, 1e-5);
    EXPECT_NEAR(f.z, want.z, 1e-5);
    // The view direction is parallel to up here, so their cross product has no length and cannot
    // give a sideways axis.
    auto down = Transform::from_xyz(0, 5, 0).looking_at({0, 0, 0});  // straight along the up axis
    EXPECT_NEAR(down.forward().y, -1, 1e-5);
    auto back = GlobalTransform(Transform::from_xyz(1, 2, 3).with_scale({2, 2, 2})).compute_transform();
    EXPECT_NEAR(back.scale.x, 2, 1e-5);
    EXPECT_NEAR(back.translation.z, 3, 1e-5);
}

namespace {
// root (10,0,0) ─ mid (0,1,0) ─ leaf (1,0,0); other (0,0,5); group (no Transform, no Visibility) ─ loose
// (0,2,0). One frame runs before each case, so only the case's own change is new to the propagation.
struct ChangeCase {
    const char* name;
    // Writing `struct Scene` declares the type in the enclosing namespace, ahead of its
    // definition. It is passed by non-const reference because a case may swap one of its entities.
    std::function<void(World&, struct Scene&)> change;
    std::function<void(World&, struct Scene&)> check;
};
struct Scene {
    Entity root, mid, leaf, other, group, loose;
    // At the start leaf is at (11,1,0), and loose is at (0,2,5) and hidden, both taken from
    // `other` through group.
    explicit Scene(World& w) {
        root = w.spawn(Transform::from_xyz(10, 0, 0), Visibility::Inherited);
        mid = w.spawn(Transform::from_xyz(0, 1, 0), Visibility::Inherited);
        leaf = w.spawn(Transform::from_xyz(1, 0, 0), Visibility::Inherited);
        other = w.spawn(Transform::from_xyz(0, 0, 5), Visibility::Hidden);
        group = w.spawn(Name("group"));
        loose = w.spawn(Transform::from_xyz(0, 2, 0), Visibility::Inherited);
        w.set_parent(mid, root);
        w.set_parent(leaf, mid);
        w.set_parent(group, other);
        w.set_parent(loose, group);
    }
};
// Dereferences without a check, so the entity must be alive and have been through a frame since it
// was spawned.
glm::vec3 at(World& w, Entity e) {
    return w.get<GlobalTransform>(e)->translation();
}
bool shown(World& w, Entity e) {
    return w.get<InheritedVisibility>(e)->get();
}
}  // namespace

TEST(Propagation, FollowsEachKindOfChange) {
    const std::vector<ChangeCase> cases = {
        {"a moved root moves its descendants",
         [](World& w, Scene& s) { w.get_mut<Transform>(s.root).mut().translation.x = 20; },
         [](World& w, Scene& s) {
             EXPECT_EQ(at(w, s.mid), glm::vec3(20, 1, 0));
             EXPECT_EQ(at(w, s.leaf), glm::vec3(21, 1, 0));
         }},
        {"a moved middle entity moves its child, not its parent",
         [](World& w, Scene& s) { w.get_mut<Transform>(s.mid).mut().translation.y = 3; },
         [](World& w, Scene& s) {
             EXPECT_EQ(at(w, s.root), glm::vec3(10, 0, 0));
             EXPECT_EQ(at(w, s.leaf), glm::vec3(11, 3, 0));
         }},
        {"a re-parented entity takes its new parent's placement and visibility",
         [](World& w, Scene& s) { w.set_parent(s.leaf, s.other); },
         [](World& w, Scene& s) {
             EXPECT_EQ(at(w, s.leaf), glm::vec3(1, 0, 5));
             EXPECT_FALSE(shown(w, s.leaf));
         }},
        {"an entity whose parent link is removed becomes a root",
         [](World& w, Scene& s) { w.remove_parent(s.mid); },
         [](World& w, Scene& s) { EXPECT_EQ(at(w, s.leaf), glm::vec3(1, 1, 0)); }},
        {"a group without a transform that loses its parent passes no placement on",
         [](World& w, Scene& s) { w.remove_parent(s.group); },
         [](World& w, Scene& s) {
             // The z of 5 that came from `other` must be gone, as must its Hidden.
             EXPECT_EQ(at(w, s.loose), glm::vec3(0, 2, 0));
             EXPECT_TRUE(shown(w, s.loose));
         }},
        {"a despawned parent takes its subtree; a new entity in a freed slot is placed afresh",
         [](World& w, Scene& s) {
             w.despawn(s.mid);
             Entity fresh = w.spawn(Transform::from_xyz(0, 0, 1), Visibility::Inherited);
             w.set_parent(fresh, s.root);
             // The despawn of mid took the old leaf along, so the check is pointed at the new
             // entity. Leftover values from a reused slot would show up as a placement other than
             // 10 + 0, 0, 0 + 1.
             s.leaf = fresh;
         },
         [](World& w, Scene& s) {
             EXPECT_FALSE(w.alive(s.mid));
             EXPECT_EQ(at(w, s.leaf), glm::vec3(10, 0, 1));
             EXPECT_TRUE(shown(w, s.leaf));
         }},
        {"a hidden root hides what inherits, through an entity without visibility",
         [](World& w, Scene& s) { w.get_mut<Visibility>(s.root).set(Visibility::Hidden); },
         [](World& w, Scene& s) {
             EXPECT_FALSE(shown(w, s.mid));
             EXPECT_FALSE(shown(w, s.leaf));
             EXPECT_FALSE(shown(w, s.loose));  // below the hidden `other`, untouched
         }},
        {"a visible entity under hidden parents shows, and a hidden parent shown again shows its subtree",
         [](World& w, Scene& s) {
             w.get_mut<Visibility>(s.loose).set(Visibility::Visible);
             w.get_mut<Visibility>(s.root).set(Visibility::Hidden);
             w.get_mut<Visibility>(s.mid).set(Visibility::Visible);
         },
         [](World& w, Scene& s) {
             EXPECT_TRUE(shown(w, s.loose));
             EXPECT_FALSE(shown(w, s.root));
             // leaf inherits from mid, the nearest entity with a setting of its own, not from the
             // hidden root.
             EXPECT_TRUE(shown(w, s.leaf));
         }},
    };
    // Each case gets its own App, so no change leaks into the next. A failed ASSERT on the
    // starting state ends the whole test, not just that case.
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        World& w = app.world();
        Scene s(w);
        app.update();
        ASSERT_EQ(at(w, s.leaf), glm::vec3(11, 1, 0));
        ASSERT_FALSE(shown(w, s.loose));
        c.change(w, s);
        app.update();
        c.check(w, s);
    }
}

// Only what a change reaches is written: an untouched subtree keeps its values unmarked, so systems that
// look for changed placements see just the moved ones.
TEST(Propagation, MarksOnlyWhatChanged) {
    App app;
    World& w = app.world();
    Scene s(w);
    std::vector<Entity> moved;
    // It must run after propagation in the same schedule to see this frame's writes. Clearing
    // first keeps only the latest frame's entities.
    app.add_systems(PostUpdate,
                    system("moved", [&](World& w) {
                        moved.clear();
                        for (auto [e, g] : w.query<const GlobalTransform&>(Changed<GlobalTransform>{}))
                            moved.push_back(e);
                    }).after("transform_propagate"));
    app.update();
    // The first frame places everything for the first time; the second has nothing new and must
    // mark nothing.
    app.update();
    EXPECT_TRUE(moved.empty());
    w.get_mut<Transform>(s.mid).mut().translation.z = 1;
    app.update();
    // Query order need not follow the hierarchy, so both lists are sorted before comparing.
    std::sort(moved.begin(), moved.end());
    std::vector<Entity> want{s.mid, s.leaf};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(moved, want);
    // A write of the same value is a change of the local value but not of the placement.
    w.get_mut<Transform>(s.root).set(*w.get<Transform>(s.root));
    app.update();
    EXPECT_TRUE(moved.empty());
}
