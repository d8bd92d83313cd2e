#include <gtest/gtest.h>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Pos {
    float x = 0, y = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
};
struct Vel {
    float x = 0, y = 0;
};
struct Tag {};
struct Counter {
    int n = 0;
    friend bool operator==(const Counter&, const Counter&) = default;
};
}  // namespace

TEST(World, StaleIdsNeverNameANewEntity) {
    World w;
    Entity a = w.spawn(Pos{1, 2});
    ASSERT_TRUE(w.alive(a));
    EXPECT_TRUE(w.despawn(a));
    EXPECT_FALSE(w.alive(a));
    Entity b = w.spawn(Pos{3, 4});
    EXPECT_EQ(a.index, b.index);  // the slot is reused...
    EXPECT_NE(a, b);              // ...under a new generation
    EXPECT_FALSE(w.alive(a));
    EXPECT_EQ(w.get<Pos>(a), nullptr);
    EXPECT_FALSE(w.insert(a, Vel{}));
    EXPECT_FALSE(w.has<Vel>(b));
    EXPECT_FALSE(w.despawn(a));
    EXPECT_TRUE(w.alive(b));
    EXPECT_FALSE(w.alive(Entity{}));
    EXPECT_EQ(w.entity_count(), 1u);
}

// Ids are reused, so only spawn_order tells which of two entities came later.
TEST(World, SpawnOrderFollowsSpawnsNotReusedIds) {
    World w;
    Entity first = w.spawn(Pos{});
    Entity second = w.spawn();
    w.despawn(first);
    Entity third = w.commands().spawn(Tag{});  // takes the first one's slot
    w.flush();
    ASSERT_LT(third.index, second.index);
    EXPECT_LT(w.spawn_order(second), w.spawn_order(third));
    EXPECT_EQ(w.spawn_order(first), 0u);
}

TEST(World, InitResourceKeepsInsertResourceReplaces) {
    World w;
    w.init_resource<Counter>().n = 5;
    w.init_resource<Counter>();
    EXPECT_EQ(w.resource<Counter>().n, 5);
    w.insert_resource(Counter{7});
    EXPECT_EQ(w.resource<Counter>().n, 7);
    EXPECT_TRUE(w.remove_resource<Counter>());
    EXPECT_FALSE(w.has_resource<Counter>());
    EXPECT_EQ(w.get_resource<Counter>(), nullptr);
    EXPECT_THROW((void)w.resource<Counter>(), std::logic_error);
}

// A resource made from another (a GPU surface from a window) must go before it, whatever order the
// types were first seen in.
TEST(World, ResourcesAreDroppedInReverseOrderOfInsertion) {
    struct Window {
        explicit Window(bool* a) : alive(a) {}
        ~Window() { *alive = false; }
        bool* alive;
    };
    struct Surface {
        Surface(const bool* a, bool* was) : window_alive(a), window_was_alive(was) {}
        ~Surface() { *window_was_alive = *window_alive; }
        const bool* window_alive;
        bool* window_was_alive;
    };
    bool window_alive = true, window_was_alive = false;
    {
        World w;
        EXPECT_FALSE(w.has_resource<Surface>());  // Surface's type is seen first
        w.init_resource<Window>(&window_alive);
        w.init_resource<Surface>(&window_alive, &window_was_alive);
    }
    EXPECT_TRUE(window_was_alive);
    EXPECT_FALSE(window_alive);
}

TEST(Query, TermsAndFilters) {
    World w;
    Entity a = w.spawn(Pos{1, 0}, Vel{1, 1});
    Entity b = w.spawn(Pos{2, 0});
    Entity c = w.spawn(Pos{3, 0}, Vel{2, 2}, Tag{});
    Entity d = w.spawn(Vel{9, 9});

    std::vector<Entity> seen;
    for (auto [e, p, v] : w.query<Pos&, const Vel&>()) {
        p.mut().x += v.x;
        seen.push_back(e);
    }
    EXPECT_EQ(seen, (std::vector<Entity>{a, c}));
    EXPECT_EQ(w.get<Pos>(a)->x, 2);
    EXPECT_EQ(w.get<Pos>(c)->x, 5);

    EXPECT_EQ((w.query<const Pos&>(Without<Tag>{}).count()), 2u);
    EXPECT_EQ((w.query<const Pos&>(With<Tag>{}).count()), 1u);
    EXPECT_EQ((w.query<>(Or<With<Tag>, Without<Pos>>{}).count()), 2u);  // c and d

    int with_vel = 0;
    for (auto [e, p, v, tag] : w.query<const Pos&, Opt<const Vel&>, Has<Tag>>()) {
        if (e == b) {
            EXPECT_EQ(v, nullptr);
        }
        if (v) ++with_vel;
        EXPECT_EQ(tag, e == c);
    }
    EXPECT_EQ(with_vel, 2);

    auto one = w.query<const Vel&>(Without<Pos>{}).single();
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<0>(*one), d);
    EXPECT_FALSE(w.query<const Pos&>().single());      // several
    EXPECT_FALSE(w.query<const Counter&>().single());  // none, never registered

    auto q = w.query<const Pos&>(With<Vel>{});
    EXPECT_TRUE(q.get(a));
    EXPECT_FALSE(q.get(b));
    EXPECT_FALSE(q.get(d));
}

// Adding and removing components moves an entity's values between tables and fills the hole with
// another entity; neither may lose or mix up values, nor their added/changed ticks.
TEST(World, StructuralChangesKeepValuesAndTicks) {
    World w;
    auto name = [&](Entity e) { return w.get<Name>(e) ? w.get<Name>(e)->value : "-"; };
    Entity a = w.spawn(Pos{1}, Name{"a"});
    Entity b = w.spawn(Pos{2}, Name{"b"});
    Entity c = w.spawn(Pos{3}, Name{"c"});
    Entity d = w.spawn(Pos{4}, Name{"d"});

    Tick reader_run = w.begin_system({"reader", 0, nullptr});
    w.end_system();

    w.begin_system({"writer", 0, nullptr});
    w.get_mut<Pos>(b).mut().y = 20;
    w.insert(a, Vel{});  // a leaves its table; the last row (d) fills the hole
    w.remove<Name>(b);   // b moves to a table of its own
    w.despawn(c);
    w.insert(d, Pos{40}, Vel{});  // replaces one value, adds another, in one move
    w.end_system();

    w.begin_system({"reader", reader_run, nullptr});
    EXPECT_EQ(*w.get<Pos>(a), (Pos{1}));
    EXPECT_EQ(*w.get<Pos>(b), (Pos{2, 20}));
    EXPECT_EQ(*w.get<Pos>(d), (Pos{40}));
    EXPECT_EQ(name(a), "a");
    EXPECT_EQ(name(b), "-");
    EXPECT_EQ(name(d), "d");
    EXPECT_FALSE(w.alive(c));

    struct Ticks {
        Entity e;
        bool pos_changed, pos_added, vel_added;
    };
    for (auto t : {Ticks{a, false, false, true}, Ticks{b, true, false, false}, Ticks{d, true, false, true}}) {
        EXPECT_EQ(w.is_changed<Pos>(t.e), t.pos_changed) << name(t.e);
        EXPECT_EQ(w.is_added<Pos>(t.e), t.pos_added) << name(t.e);
        EXPECT_EQ(w.is_added<Vel>(t.e), t.vel_added) << name(t.e);
    }
    std::vector<Entity> changed;
    for (auto [e, p] : w.query<const Pos&>(Changed<Pos>{}))
        changed.push_back(e);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<Entity>{b, d}));
    EXPECT_EQ(w.count<Pos>(), 3u);
    EXPECT_EQ(w.count<Name>(), 2u);
    EXPECT_EQ((w.query<const Pos&, const Vel&, const Name&>().count()), 2u);
    EXPECT_EQ((w.query<const Pos&>(Without<Vel>{}).single().has_value()), true);
    w.end_system();
}

// Columns of several megabytes take another allocation path; growing, moving out of and freeing them
// must keep every value.
TEST(World, LargeColumnsKeepValues) {
    struct Big {
        double a = 0, b = 0;
    };
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 200'000; ++i)
        es.push_back(w.spawn(Big{double(i), -double(i)}));
    for (std::size_t i = 0; i < es.size(); i += 2)
        w.insert(es[i], Pos{float(i)});  // half move tables
    std::size_t bad = 0;
    for (std::size_t i = 0; i < es.size(); ++i) {
        const Big* b = w.get<Big>(es[i]);
        if (!b || b->a != double(i) || b->b != -double(i)) ++bad;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(w.count<Pos>(), es.size() / 2);
}
