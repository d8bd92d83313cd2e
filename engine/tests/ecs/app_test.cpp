// Timing rules of the app: what a system sees in the same frame and in the next.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
// Drives small apps frame by frame with update() and checks what their systems observed, mostly
// through a shared Log resource or through locals captured by reference. Health, Marker and Score
// are plain data for components and resources, and Mode is the state whose transitions are tested.
// Most tests register systems first, run a known number of frames, and compare the recorded order
// or counts with an exact list. The number of update() calls therefore matters: change detection,
// state requests and messages all depend on which frame a system runs in.
struct Health {
    int hp = 10;
    friend bool operator==(const Health&, const Health&) = default;
};
struct Marker {};
// The comparison lets set_if_neq tell an equal value from a new one.
struct Score {
    int value = 0;
    friend bool operator==(const Score&, const Score&) = default;
};
// The order matters to a test below that logs the state as an integer: Intro is 0.
enum class Mode { Intro, Login, Game };

using Log = std::vector<std::string>;
// Goes through resource_mut, so each added line also marks Log as changed; no test here watches
// Log for changes.
Log& log_of(World& w) {
    return w.resource_mut<Log>();
}
}  // namespace

// Changed<T> means "written since this system last ran": a system ordered after the writer sees the
// write in the same frame, one ordered before it sees it in the next frame, once.
TEST(ChangeDetection, SameFrameAfterNextFrameBeforeAndOnlyOnce) {
    App app;
    app.init_resource<Log>();
    Entity target = app.world().spawn(Health{});
    app.update();  // everything counts as new in the first run; start clean

    // Each call makes a separate system with its own last-run point, so the two readers can see
    // the same write in different frames.
    auto reader = [](std::string name) {
        return system(name, [name](World& w) {
            for (auto [e, h] : w.query<const Health&>(Changed<Health>{})) {
                (void)h;
                log_of(w).push_back(name);
            }
        });
    };
    // A switch held as a resource, so the test can arm the writer for exactly one frame.
    struct Write {
        bool on = false;
    };
    app.init_resource<Write>();
    app.add_systems(Update, chain(reader("before"),
                                  system("writer",
                                         [](World& w) {
                                             // Returning before the query matters: a write in an
                                             // unarmed frame would give the readers another change
                                             // to report.
                                             if (!w.resource<Write>().on) return;
                                             for (auto [e, h] : w.query<Health&>())
                                                 h.mut().hp -= 1;
                                         }),
                                  reader("after")));
    app.update();  // first run of the readers: the spawn counts as a change
    log_of(app.world()).clear();

    app.world().resource_mut<Write>().on = true;
    app.update();
    app.world().resource_mut<Write>().on = false;
    EXPECT_EQ(app.world().resource<Log>(), (Log{"after"}));
    // In the armed frame "before" ran ahead of the writer, so it reports the write only now;
    // "after" has already seen it.
    app.update();
    EXPECT_EQ(app.world().resource<Log>(), (Log{"after", "before"}));
    app.update();
    EXPECT_EQ(app.world().resource<Log>(), (Log{"after", "before"}));
    // One armed frame takes one point from the default 10; 9 also shows that the writer did not
    // run its body again.
    EXPECT_EQ(app.world().get<Health>(target)->hp, 9);
}

// Reads never mark; only real writes do (mut, set, set_if_neq with a new value).
TEST(ChangeDetection, ReadsIgnoredWritesSeen) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and must reach
        // everything through the world.
        void (*touch)(World&);
        bool changed;
    };
    const Case cases[] = {
        {"const read",
         [](World& w) {
             for (auto [e, h] : w.query<const Health&>())
                 (void)h.hp;
         },
         false},
        {"Mut read only",
         [](World& w) {
             for (auto [e, h] : w.query<Health&>())
                 (void)h->hp;
         },
         false},
        {"Mut set_if_neq same",
         [](World& w) {
             // Health{10} equals the spawned default, so the comparison suppresses both the write
             // and the mark.
             for (auto [e, h] : w.query<Health&>())
                 h.set_if_neq(Health{10});
         },
         false},
        {"Mut set_if_neq new",
         [](World& w) {
             // Adding one to the current value gives something new in both frames: 11, then 12.
             for (auto [e, h] : w.query<Health&>())
                 h.set_if_neq(Health{h->hp + 1});
         },
         true},
        {"Mut mut()",
         [](World& w) {
             // The value stays 10, yet mut() counts as a write: asking for mutable access marks,
             // whatever is stored.
             for (auto [e, h] : w.query<Health&>())
                 h.mut().hp = 10;
         },
         true},
        {"get_mut set",
         [](World& w) {
             // By the second frame hp is already 1, so this also shows that set marks without
             // comparing, unlike set_if_neq.
             for (auto e : w.entities())
                 w.get_mut<Health>(e).set(Health{1});
         },
         true},
        {"resource read", [](World& w) { (void)w.resource<Score>().value; }, false},
        {"resource_tracked same", [](World& w) { w.resource_tracked<Score>().set_if_neq(Score{0}); }, false},
        {"resource_mut", [](World& w) { w.resource_mut<Score>().value = 0; }, true},
    };
    // A fresh app per case keeps the marks of one case from leaking into the next.
    for (const auto& c : cases) {
        App app;
        app.init_resource<Score>();
        app.world().spawn(Health{});
        bool seen = false;
        app.add_systems(Update, chain(system("touch", c.touch), system("check", [&seen](World& w) {
                                          // Component and resource changes share one flag because
                                          // each case touches only one of the two. The flag is
                                          // overwritten every frame, so the result is that of the
                                          // second run.
                                          seen = !w.query<const Health&>(Changed<Health>{}).empty() ||
                                                 w.resource_changed<Score>();
                                      })));
        app.update();
        app.update();  // second run: only what touch did since check last ran
        EXPECT_EQ(seen, c.changed) << c.name;
    }
}

TEST(ChangeDetection, AddedOnceAndResourceAdded) {
    App app;
    std::vector<int> added_counts;
    bool res_added = false;
    app.add_systems(Update, [&](World& w) {
        added_counts.push_back(static_cast<int>(w.query<const Health&>(Added<Health>{}).count()));
        // In the first frame Score has not been inserted yet, so the question is also asked about
        // an absent resource.
        if (w.resource_added<Score>()) res_added = true;
    });
    app.world().spawn(Health{});
    app.update();
    app.world().spawn(Health{});
    app.world().insert_resource(Score{});
    app.update();
    app.update();
    // Frame 1 finds the first entity, frame 2 only the second one, and frame 3 none, since nothing
    // was spawned before it.
    EXPECT_EQ(added_counts, (std::vector<int>{1, 1, 0}));
    EXPECT_TRUE(res_added);
}

// Commands are applied right after the system that queued them: the next system sees them.
TEST(Commands, AppliedAfterEachSystem) {
    App app;
    // 99 is a value neither count can reach here, so a system that never ran cannot pass for the
    // expected 0 or 1.
    std::size_t seen_inside = 99, seen_next = 99;
    Entity spawned;
    app.add_systems(Update,
                    chain(system("spawner",
                                 [&](World& w) {
                                     spawned = w.commands().spawn(Health{}, Marker{});
                                     EXPECT_TRUE(w.alive(spawned));  // the id is usable at once
                                     seen_inside = w.query<const Health&>().count();
                                 }),
                          system("next", [&](World& w) { seen_next = w.query<const Health&>().count(); })));
    app.update();
    // The reserved id is already alive inside the system, but its components arrive only when the
    // commands are applied.
    EXPECT_EQ(seen_inside, 0u);
    EXPECT_EQ(seen_next, 1u);
    EXPECT_TRUE(app.world().has<Marker>(spawned));
}

TEST(Commands, OnDeadEntityDoNothing) {
    World w;
    Entity e = w.spawn(Health{});
    auto& c = w.commands();
    // Queued first, so the entity is already dead when each of the following commands is applied.
    c.despawn(e);
    c.entity(e).insert(Marker{});
    c.entity(e).remove<Health>();
    c.entity(e).despawn();
    // The parent is spawned directly on the world while the arguments are evaluated, not queued,
    // so it exists whatever the commands do.
    c.entity(e).set_parent(w.spawn());
    w.flush();
    EXPECT_FALSE(w.alive(e));
    EXPECT_EQ(w.count<Marker>(), 0u);
    // The one entity left is the parent spawned for set_parent; none of the commands brought the
    // dead one back.
    EXPECT_EQ(w.entity_count(), 1u);
}

// The systems are registered in a mixed order, so the log can only follow the order of the
// schedules themselves.
TEST(Schedules, FrameOrderStartupOnceAndInitialStateEnteredFirstFrame) {
    App app;
    app.init_resource<Log>();
    app.init_state(Mode::Intro);
    auto note = [](const char* s) { return system(s, [s](World& w) { log_of(w).push_back(s); }); };
    app.add_systems(Render, note("render"));
    app.add_systems(PostUpdate, note("post"));
    app.add_systems(Last, note("last"));
    app.add_systems(Update, note("update"));
    app.add_systems(PreUpdate, note("pre"));
    app.add_systems(OnEnter(Mode::Intro), note("enter intro"));
    app.add_systems(First, note("first"));
    app.add_systems(Startup, note("startup"));
    app.update();
    app.update();
    // The first frame logs eight entries and the second six, because startup and the entry into
    // the initial state do not repeat. That entry happens between First and PreUpdate, so Update
    // already runs in an entered state.
    EXPECT_EQ(app.world().resource<Log>(),
              (Log{"startup", "first", "enter intro", "pre", "update", "last", "post", "render", "first",
                   "pre", "update", "last", "post", "render"}));
}

TEST(States, TransitionNextFrameExitBeforeEnterLastRequestWins) {
    App app;
    app.init_resource<Log>();
    app.init_state(Mode::Intro);
    auto note = [](std::string s) { return system(s, [s](World& w) { log_of(w).push_back(s); }); };
    app.add_systems(OnExit(Mode::Intro), note("exit intro"));
    app.add_systems(OnEnter(Mode::Login), note("enter login"));
    app.add_systems(OnEnter(Mode::Game), note("enter game"));
    app.add_systems(Update, note("update intro"), run_if(in_state(Mode::Intro)));
    app.add_systems(Update, note("update game"), run_if(in_state(Mode::Game)));
    // True in Intro and Login alike; it fires in frame 1 and stays silent in frame 2, when the
    // state is Game.
    app.add_systems(Update, note("update menus"),
                    run_if(any_of(in_state(Mode::Intro), in_state(Mode::Login))));
    app.add_systems(Update, system("request", [](World& w) {
                        // Requests only in the first frame, where frame_count is 1; asking again
                        // in frame 2 would add another "still" line.
                        if (w.resource<Time>().frame_count() != 1) return;
                        w.resource_mut<NextState<Mode>>().set(Mode::Login);
                        w.resource_mut<NextState<Mode>>().set(Mode::Game);  // the last request wins
                        // Reads the state right after both requests to show that they leave it
                        // untouched until the next frame.
                        log_of(w).push_back(fmt::format("still {}", int(w.resource<State<Mode>>().get())));
                    }));
    app.update();
    app.update();
    // "enter login" is absent: the overwritten request is dropped, not passed through on the way
    // to Game.
    EXPECT_EQ(app.world().resource<Log>(),
              (Log{"update intro", "update menus", "still 0", "exit intro", "enter game", "update game"}));
    EXPECT_EQ(app.world().resource<State<Mode>>().get(), Mode::Game);
}

TEST(States, ScopedEntitiesDespawnedWithChildrenOnLeave) {
    App app;
    app.init_state(Mode::Intro);
    World& w = app.world();
    Entity screen = w.spawn(StateScoped<Mode>{Mode::Intro});
    // The button has no scope of its own, so only its parent link can cause it to be removed.
    Entity button = w.spawn(Marker{});
    w.set_parent(button, screen);
    Entity other = w.spawn(StateScoped<Mode>{Mode::Game});
    std::size_t seen_on_exit = 0;
    // Counts scoped entities of every mode: the Intro screen and the Game one make 2, and the
    // unscoped button is not among them.
    app.add_systems(OnExit(Mode::Intro),
                    [&](World& w) { seen_on_exit = w.query<const StateScoped<Mode>&>().count(); });
    app.update();
    // The request is applied in the following update, which runs the exit systems and then removes
    // the Intro entities.
    w.resource_mut<NextState<Mode>>().set(Mode::Login);
    app.update();
    EXPECT_EQ(seen_on_exit, 2u);  // teardown systems still find the screen
    EXPECT_FALSE(w.alive(screen));
    EXPECT_FALSE(w.alive(button));
    EXPECT_TRUE(w.alive(other));
}

TEST(States, RequestOfCurrentStateDoesNothing) {
    App app;
    int exits = 0, enters = 0;
    app.init_state(Mode::Login);
    app.add_systems(OnExit(Mode::Login), [&](World&) { ++exits; });
    app.add_systems(OnEnter(Mode::Login), [&](World&) { ++enters; });
    app.update();
    app.world().resource_mut<NextState<Mode>>().set(Mode::Login);
    app.update();
    EXPECT_EQ(exits, 0);
    // The single entry is the one for the initial state in the first frame; the request for Login
    // adds neither an exit nor a second entry.
    EXPECT_EQ(enters, 1);
}

// A message lives two frames; each reader has its own cursor and sees each message once.
TEST(Messages, TwoReadersAndLifetime) {
    struct Hit {
        int n;
    };
    App app;
    app.add_message<Hit>();
    std::vector<std::pair<std::string, int>> got;
    auto reader = [&](std::string name) {
        return system(name, [&got, name](World& w) {
            for (const Hit& h : w.read_messages<Hit>())
                got.emplace_back(name, h.n);
        });
    };
    // Captured by reference and advanced by the loop below, so the writer can tell which frame it
    // is in.
    int frame = 0;
    app.add_systems(Update, chain(reader("early"),
                                  system("writer",
                                         [&](World& w) {
                                             if (frame == 1) w.write_message(Hit{1});
                                             if (frame == 2) w.write_message(Hit{2});
                                         }),
                                  reader("late")));
    MessageReader<Hit> slow;  // reads only in frame 3: message 1 is gone by then, message 2 is not
    for (frame = 1; frame <= 4; ++frame)
        app.update();
    std::vector<int> slow_got;
    for (const Hit& h : slow.read(app.world()))
        slow_got.push_back(h.n);
    // "early" runs ahead of the writer and gets each message one frame later than "late". In frame
    // 2 it therefore reads message 1 before message 2 is written and read by "late".
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {"late", 1}, {"early", 1}, {"late", 2}, {"early", 2}}));
    EXPECT_TRUE(slow_got.empty());  // after frame 4 both are gone

    App app2;
    app2.add_message<Hit>();
    app2.update();
    // Written between frames: two updates follow this message before the read, but only one
    // follows message 2, which is why only 2 survives.
    app2.world().write_message(Hit{1});
    app2.update();
    app2.world().write_message(Hit{2});
    app2.update();
    MessageReader<Hit> r;
    slow_got.clear();
    for (const Hit& h : r.read(app2.world()))
        slow_got.push_back(h.n);
    EXPECT_EQ(slow_got, (std::vector<int>{2}));
    // The first read moved this reader's cursor past message 2, so a second read finds nothing
    // although the message still exists.
    EXPECT_TRUE(r.read(app2.world()).empty());
}

// A reader gated by a state does not act on the last input of the state before it: a system that did not
// run in the previous frame reads only what was sent from the start of its frame on.
TEST(Messages, GatedReaderSkipsWhatWasSentBeforeItRunsAgain) {
    struct Key {
        char c;
    };
    App app;
    app.init_state(Mode::Login);
    app.add_message<Key>();
    std::vector<char> pending;  // the keys the platform delivers in the next frame
    // Runs in First so that a frame's keys are in place before the gated systems of Update read
    // them.
    app.add_systems(First, system("pump", [&](World& w) {
                        for (char c : pending)
                            w.write_message(Key{c});
                        // Without this a key would be sent again in a later frame.
                        pending.clear();
                    }));
    std::string login, game;
    // Enter in the login screen starts the game, Escape in the game goes back.
    app.add_systems(Update,
                    system("login_keys",
                           [&](World& w) {
                               for (const Key& k : w.read_messages<Key>()) {
                                   login += k.c;
                                   if (k.c == '\n') w.resource_mut<NextState<Mode>>().set(Mode::Game);
                               }
                           }),
                    run_if(in_state(Mode::Login)));
    app.add_systems(Update,
                    system("game_keys",
                           [&](World& w) {
                               for (const Key& k : w.read_messages<Key>()) {
                                   game += k.c;
                                   if (k.c == 27) w.resource_mut<NextState<Mode>>().set(Mode::Login);
                               }
                           }),
                    run_if(in_state(Mode::Game)));
    // Frames 1 and 2 belong to the login, and '\n' asks for the game. Frames 3 to 5 belong to the
    // game, where 27 asks for the login, which then has frames 6 and 7.
    const std::vector<std::vector<char>> frames = {{'u'}, {'\n'}, {'a'}, {}, {'b', 27}, {'c'}, {}};
    for (const auto& keys : frames) {
        pending = keys;
        app.update();
    }
    // The game's first run (never run before) and the login's return (last run long ago) both start at
    // their own frame's input.
    EXPECT_EQ(game, (std::string{'a', 'b', 27}));
    // Likewise the 27 sent in frame 5 must not reach the login when it resumes in frame 6.
    EXPECT_EQ(login, (std::string{'u', '\n', 'c'}));
    EXPECT_EQ(app.world().resource<State<Mode>>().get(), Mode::Login);
}

// Refers by name to a system that PluginB adds later; the order is resolved when the schedule is
// built, not when the system is added.
struct PluginA {
    void build(App& app) {
        app.add_systems(Update, system("a", [](World& w) { log_of(w).push_back("a"); }).after("b"));
    }
};
// "b" is reachable both by its own name and through the set "net", while "c" carries no constraint
// and shows where insertion order puts it.
struct PluginB {
    void build(App& app) {
        app.init_resource<Log>();
        app.add_systems(Update, system("c", [](World& w) { log_of(w).push_back("c"); }));
        app.add_systems(Update, system("b", [](World& w) { log_of(w).push_back("b"); }), in_set("net"));
    }
};

TEST(Schedules, OrderingAcrossPluginsWithInsertionTieBreak) {
    App app;
    app.init_resource<Log>();
    app.add_systems(Update, system("z", [](World& w) { log_of(w).push_back("z"); }), before("net"));
    app.add_plugin(PluginA{});
    app.add_plugins(PluginB{}, PluginA{});  // a plugin type is built once
    app.update();
    // Insertion order is z, a, c, b. z is free and goes first, a has to wait for b, so c and b
    // follow and a comes last. A second build of PluginA would show as another "a".
    EXPECT_EQ(app.world().resource<Log>(), (Log{"z", "c", "b", "a"}));
    EXPECT_EQ(app.schedule(Update).order(), (std::vector<std::string>{"z", "c", "b", "a"}));
}

void sys_one(World& w) {
    log_of(w).push_back("one");
}
void sys_two(World& w) {
    log_of(w).push_back("two");
}

TEST(Schedules, FunctionRefsNamesAndCycles) {
    App app;
    app.init_resource<Log>();
    // Added before sys_one on purpose: the constraint has to win over insertion order. The macro
    // also supplies the function's name, which order() reports below.
    app.add_systems(Update, ECS_SYSTEM(sys_two).after(sys_one));
    app.add_systems(Update, sys_one);
    app.update();
    EXPECT_EQ(app.world().resource<Log>(), (Log{"one", "two"}));
    EXPECT_EQ(app.schedule(Update).order()[1], "sys_two");

    App cyc;
    cyc.add_systems(Update, system("p", [](World&) {}).after("q"), system("q", [](World&) {}).after("p"));
    // The cycle surfaces in update(), when the order is worked out; adding the two systems does
    // not throw.
    EXPECT_THROW(cyc.update(), std::logic_error);
}

// The body is empty because only its name and its place in a schedule matter.
void sys_elsewhere(World&) {}

// An order against a system that is not in the schedule fails in debug builds, naming both systems, and is
// only a warning otherwise. A function is named as it was named where it was added as a system.
TEST(Schedules, OrderAgainstAMissingSystemFailsNamingBoth) {
    struct Case {
        const char* name;
        std::function<void(App&)> add;
        const char* message;
    };
    const Case cases[] = {
        {"misspelt name",
         [](App& a) { a.add_systems(Update, system("mover", [](World&) {}).after("inputt")); },
         R"(system "mover" is ordered after "inputt", which is no system or set of its schedule)"},
        {"function in another schedule",
         [](App& a) {
             // Adding it through the macro gives the function a readable name for the message, but
             // in PostUpdate, so the constraint in Update still finds no target.
             a.add_systems(PostUpdate, ECS_SYSTEM(sys_elsewhere));
             a.add_systems(Update, system("mover", [](World&) {}), before(sys_elsewhere));
         },
         R"(system "mover" is ordered before "sys_elsewhere", which is no system or set of its schedule)"},
    };
    for (const Case& c : cases) {
        App app;
        int ran = 0;
        // Has no constraint itself, so its count tells whether the Update schedule ran at all.
        app.add_systems(Update, system("counter", [&](World&) { ++ran; }));
        c.add(app);
#ifndef NDEBUG
        try {
            app.update();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        // The error comes before any system of the schedule has run, not when the faulty one is
        // reached.
        EXPECT_EQ(ran, 0) << c.name;
#else
        testing::internal::CaptureStdout();
        app.update();
        const std::string out = testing::internal::GetCapturedStdout();
        // Searches for the message inside the output, since a printed warning may carry other text
        // around it.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(ran, 1) << c.name;
#endif
    }
}

TEST(App, TimeLocalsExitAndTimingHook) {
    App app;
    // A fixed step makes time exact: 0.25, 0.5 and 0.75 seconds after frames 1, 2 and 3.
    app.set_manual_time_step(0.25);
    std::vector<std::string> timed;
    app.set_system_timing_hook([&](std::string_view name, std::chrono::nanoseconds d) {
        EXPECT_GE(d.count(), 0);
        timed.emplace_back(name);
    });
    std::vector<int> counts;
    app.add_systems(Update, system("count", [&](World& w) {
                        // The local belongs to the system and outlives the call, so the reference
                        // counts runs; "other" asks for the same type and keeps its own 0.
                        int& n = w.local<int>();
                        counts.push_back(++n);
                        if (w.resource<Time>().elapsed_secs() >= 0.75f) w.request_exit(3);
                    }));
    app.add_systems(Update, system("other", [&](World& w) { counts.push_back(w.local<int>()); }));
    EXPECT_EQ(app.run(), 3);
    // The last 0 comes from "other" in frame 3, after the exit request: the frame is finished
    // before run() returns.
    EXPECT_EQ(counts, (std::vector<int>{1, 0, 2, 0, 3, 0}));
    EXPECT_FLOAT_EQ(app.world().resource<Time>().delta_secs(), 0.25f);
    EXPECT_EQ(app.world().resource<Time>().frame_count(), 3u);
    EXPECT_EQ(std::count(timed.begin(), timed.end(), "count"), 3);
}

// A global because the condition is a plain function without captures.
bool flag_on = false;
bool flag() {
    return flag_on;
}

TEST(Conditions, PlainPredicatesNotAndResourceChanged) {
    App app;
    app.init_resource<Score>();
    std::vector<std::string> ran;
    app.add_systems(Update, system("flag", [&](World&) { ran.push_back("flag"); }), run_if(flag));
    app.add_systems(Update, system("not", [&](World&) { ran.push_back("not"); }), run_if(not_(flag)));
    app.add_systems(
        Update, system("score", [&](World&) { ran.push_back("score"); }).run_if(resource_changed<Score>()));
    app.update();  // first run: Score counts as changed
    flag_on = true;
    app.update();
    app.world().resource_mut<Score>().value = 1;
    app.update();
    // Restored so that a repeated run in the same process starts with the flag off again.
    flag_on = false;
    // Frame 1 gives "not" and "score", frame 2 only "flag", and frame 3 "flag" plus "score" after
    // the write to Score.
    EXPECT_EQ(ran, (std::vector<std::string>{"not", "score", "flag", "flag", "score"}));
}

TEST(World, ResourceWriteHandleSurvivesNewResources) {
    World w;
    w.init_resource<Score>();
    // Taken before more resources are added; the handle has to keep pointing at Score even if the
    // world's storage grows or moves.
    auto score = w.resource_tracked<Score>();
    // Three distinct types, because a world holds one resource per type.
    struct Many1 {};
    struct Many2 {};
    struct Many3 {};
    w.init_resource<Many1>();
    w.init_resource<Many2>();
    w.init_resource<Many3>();
    score.set(Score{4});
    EXPECT_EQ(w.resource<Score>().value, 4);
}
