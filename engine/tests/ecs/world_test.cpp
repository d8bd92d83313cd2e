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
    EXPECT_FALSE(w.query<const Pos&>().single());  // several
    EXPECT_FALSE(w.query<const Counter&>().single());  // none, never registered

    auto q = w.query<const Pos&>(With<Vel>{});
    EXPECT_TRUE(q.get(a));
    EXPECT_FALSE(q.get(b));
    EXPECT_FALSE(q.get(d));
}
