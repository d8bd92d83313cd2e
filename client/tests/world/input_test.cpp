// Movement keys, picking and deed placement in the client's headless app, against a scripted peer on
// loopback that receives what the client sends.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/entities.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/rules.hpp"

namespace client::test {
namespace {

namespace ecs = engine::ecs;
namespace proto = shared::proto;
namespace platform = engine::platform;
using ecs::Entity;
using proto::ClientMessage;
using std::chrono::milliseconds;

// Puts a test into the Game state as Ann's Hero, connected to the peer, with a primary window to
// point in. Tests write raw input messages or edit resources, run frames with step(), then check
// resources and the messages the peer received.
class WorldInput : public AppFixture {
protected:
    void SetUp() override {
        clear_dev_env();
        build_without_models();
        WorldAssets a;
        // Both materials have the same default content. What matters is that two separate add()
        // calls give two different ids, since the placement tests tell a valid ghost from an
        // invalid one by comparing material ids.
        a.ghost_valid = world().resource_mut<engine::render::StandardMaterials>().add({});
        a.ghost_invalid = world().resource_mut<engine::render::StandardMaterials>().add({});
        world().insert_resource(a);
        platform::Window w;
        w.resolution = {1280.0f, 720.0f, 1.0f};
        window_ = world().spawn(w, platform::PrimaryWindow{});
        // The snapshots key this character as "ann:hero", account and character name joined in
        // lower case, while the session holds the names with capitals.
        auto& s = res<Session>();
        s.account = "Ann";
        s.character = "Hero";
        connect();
        go_to(AppState::Game);
    }

    // Writes the snapshot straight into WorldState instead of sending it through the peer, and
    // raises rev along with it. Call it before screen_of(), because a screen position is only good
    // for the camera as it stands at that moment.
    void show(const proto::WorldSnapshot& snap) {
        auto& ws = res<WorldState>();
        ws.snapshot = snap;
        ws.received = true;
        ++ws.rev;
        step(40);  // entities appear, glide in and the camera settles on the own character
    }
    // The own character at the spawn plaza, a monster, another player, a vendor, a corpse and a house.
    proto::WorldSnapshot scene() {
        proto::WorldSnapshot snap;
        auto character = [](std::string key, float x, float y) {
            proto::CharacterSnapshot c;
            c.key = key;
            c.position = {x, y};
            return c;
        };
        // The own character stands in the centre of tile (162, 502). The prop search and
        // free_spot() scan around that tile, so moving the character means changing their ranges
        // too.
        snap.characters["ann:hero"] = character("ann:hero", 162.5f, 502.5f);
        snap.characters["bob:axe"] = character("bob:axe", 159.0f, 505.0f);
        proto::MobSnapshot m;
        m.id = 5;
        m.position = {166.0f, 499.0f};
        snap.mobs[5] = m;
        proto::NpcSnapshot n;
        n.id = "smith";
        n.position = {158.0f, 498.0f};
        snap.npcs["smith"] = n;
        proto::CorpseSnapshot c;
        c.id = 9;
        c.position = {166.0f, 506.0f};
        snap.corpses[9] = c;
        return snap;
    }

    Entity camera() {
        for (auto [e, cam] : world().query<const GameCamera&>())
            return e;
        return Entity{};
    }
    // Projects a world point through the current camera. If that fails, the expectation records it
    // and the test goes on with (-1000, -1000), a position outside the window, rather than reading
    // an empty optional.
    glm::vec2 screen_of(glm::vec3 p) {
        auto s = engine::render::world_to_viewport(world(), camera(), p);
        EXPECT_TRUE(s);
        return s.value_or(glm::vec2{-1000.0f});
    }
    // Only changes the cursor position; systems see it in the next frame that runs. click() runs a
    // frame itself, so pointing and then clicking needs no step() in between.
    void point_at(glm::vec2 px) { world().get_mut<platform::Window>(window_).mut().cursor = px; }
    // Press and release go into separate frames, so each click leaves the button up and the next
    // one is a new press. Two frames have run by the time it returns.
    void click(platform::MouseButton b) {
        world().write_message(platform::MouseButtonInput{b, platform::ButtonState::Pressed});
        step();
        world().write_message(platform::MouseButtonInput{b, platform::ButtonState::Released});
        step();
    }
    // Sends one edge and runs one frame. A key sent with down = true stays held until the matching
    // call with false, which is how the tests build up key combinations.
    void key(platform::Key k, bool down) {
        world().write_message(
            platform::KeyboardInput{k,
                                    {},
                                    down ? platform::ButtonState::Pressed : platform::ButtonState::Released,
                                    std::nullopt,
                                    false});
        step();
    }
    // What the client sent; waits briefly, so an empty result means nothing was sent.
    std::vector<ClientMessage> sent(milliseconds wait = milliseconds(150)) {
        step();  // flush
        return peer_.receive(wait);
    }
    template <class M>
    std::vector<M> sent_of(milliseconds wait = milliseconds(150)) {
        // Takes everything the peer has received so far and keeps only messages of type M. The
        // rest is dropped, so a later call for another type won't find them; use sent() to look at
        // several types at once.
        std::vector<M> out;
        for (auto& m : sent(wait))
            if (auto* v = std::get_if<M>(&m.msg)) out.push_back(*v);
        return out;
    }

    // The primary window's entity, kept so that point_at() can move its cursor.
    Entity window_;
};

// ---- movement ----

TEST_F(WorldInput, KeysSendADirectionOnlyWhenItChanges) {
    using K = platform::Key;
    key(K::KeyW, true);
    auto moves = sent_of<ClientMessage::Move>();
    ASSERT_EQ(moves.size(), 1u);
    // W is (0, -1) in key space. The default camera sits equally far along x and z from the
    // character, so walking away from it is the diagonal (-0.707, -0.707).
    EXPECT_NEAR(moves[0].direction.x, -0.70710677f, 1e-6f);
    EXPECT_NEAR(moves[0].direction.y, -0.70710677f, 1e-6f);
    // W is still held through these ten frames, so an unchanged direction must not be sent again.
    step(10);
    EXPECT_TRUE(sent().empty());

    key(K::KeyD, true);
    moves = sent_of<ClientMessage::Move>();
    ASSERT_EQ(moves.size(), 1u);
    // Forward (-0.707, -0.707) plus right (0.707, -0.707) is (0, -1.414), which is scaled back to
    // length 1: (0, -1). Walking diagonally is therefore no faster.
    EXPECT_NEAR(moves[0].direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moves[0].direction.y, -1.0f, 1e-6f);

    key(K::KeyW, false);
    key(K::KeyD, false);
    moves = sent_of<ClientMessage::Move>();
    // The keys come up in separate frames, so D alone may give a move of its own before the stop.
    // Only the last message is pinned down.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().direction, (proto::Vec2{0.0f, 0.0f}));

    // Opposite keys cancel: nothing changes, nothing is sent.
    key(K::ArrowLeft, true);
    key(K::KeyD, true);
    moves = sent_of<ClientMessage::Move>();
    // The first move is for the left arrow alone, the second is the stop when D cancels it. The
    // arrow keys and the letter keys thus feed the same direction.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves.back().direction, (proto::Vec2{0.0f, 0.0f}));
    EXPECT_EQ(res<MoveInput>().value, glm::vec2(0.0f));
}

TEST_F(WorldInput, TypingStopsTheCharacterOnceAndMutesTheKeys) {
    // S is never released in this test, so it is still held when the chat closes.
    key(platform::Key::KeyS, true);
    ASSERT_EQ(sent_of<ClientMessage::Move>().size(), 1u);

    res<HudFlags>().chat_open = true;  // the open chat owns the keyboard
    step(5);
    auto moves = sent_of<ClientMessage::Move>();
    // One stop for five frames of open chat: the muted keys count as a change to zero, and after
    // that nothing changes any more.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].direction, (proto::Vec2{0.0f, 0.0f}));
    key(platform::Key::KeyA, true);
    EXPECT_TRUE(sent().empty());

    res<HudFlags>().chat_open = false;
    step(2);
    moves = sent_of<ClientMessage::Move>();
    ASSERT_EQ(moves.size(), 1u);
    // The character walks again without a new key press because S is still down. The check asks
    // only for some movement, since A was also pressed while the chat was open.
    EXPECT_NE(moves[0].direction, (proto::Vec2{0.0f, 0.0f}));
}

TEST_F(WorldInput, LeavingTheGameStopsACharacterThatWasWalking) {
    // Standing: leaving sends nothing.
    go_to(AppState::Characters);
    EXPECT_TRUE(sent_of<ClientMessage::Move>().empty());

    go_to(AppState::Game);
    key(platform::Key::KeyW, true);
    ASSERT_EQ(sent_of<ClientMessage::Move>().size(), 1u);
    // W is still held here, so the stop must come from leaving the state, not from a key release.
    go_to(AppState::Characters);
    const auto moves = sent_of<ClientMessage::Move>();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].direction, (proto::Vec2{0.0f, 0.0f}));
    // The stored direction is cleared as well as sent, so no old movement is left behind for the
    // next time the game is entered.
    EXPECT_EQ(res<MoveInput>().value, glm::vec2(0.0f));
}

TEST(MoveDirection, FollowsTheHorizontalPartOfAnyCameraOffset) {
    struct Case {
        const char* name;
        glm::vec3 offset;
        glm::vec2 keys;
        glm::vec2 want;
    };
    const float h = 0.70710677f;
    // The offset runs from the character to the camera, and forward points the opposite way along
    // the ground; its height plays no part. The tiny and huge rows guard the normalising step: in
    // float, 1e-30 squared underflows to 0 and 3e30 squared overflows to infinity, so a plain
    // length would give a zero or useless direction. No keys must give exactly zero rather than a
    // division by zero.
    const Case cases[] = {
        {"default, forward", {9.9f, 20.0f, 9.9f}, {0, -1}, {-h, -h}},
        {"default, right", {9.9f, 20.0f, 9.9f}, {1, 0}, {h, -h}},
        {"tiny", {1e-30f, 5.0f, 0.0f}, {0, -1}, {-1, 0}},
        {"huge", {0.0f, 5.0f, -3e30f}, {0, -1}, {0, 1}},
        {"no keys", {9.9f, 20.0f, 9.9f}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec2 d = input::move_direction(c.keys, c.offset);
        // A NaN in the result fails this check too, because no comparison with NaN holds.
        EXPECT_NEAR(glm::distance(d, c.want), 0.0f, 1e-6f) << c.name << ": " << d.x << ", " << d.y;
    }
}

// ---- picking ----

TEST_F(WorldInput, ClickSelectsTheNearestThingWithItsServerIdentifier) {
    show(scene());
    struct Case {
        const char* name;
        glm::vec3 at;
        platform::MouseButton button;
        proto::TargetType kind;
        std::string id;
        bool attack;
    };
    using B = platform::MouseButton;
    // Only a right click on a monster attacks; the same button on a player or a corpse just
    // selects. Numeric ids travel as text, so mob 5 becomes "5". The monster is clicked twice in a
    // row, and the second click must still send a message although the id stays the same.
    const Case cases[] = {
        {"monster, right", {166.0f, 0.9f, 499.0f}, B::Right, proto::TargetType::Mob, "5", true},
        {"monster, left", {166.0f, 0.9f, 499.0f}, B::Left, proto::TargetType::Mob, "5", false},
        {"player, right", {159.0f, 0.9f, 505.0f}, B::Right, proto::TargetType::Player, "bob:axe", false},
        {"vendor", {158.0f, 0.9f, 498.0f}, B::Left, proto::TargetType::Npc, "smith", false},
        {"corpse, right", {166.0f, 0.9f, 506.0f}, B::Right, proto::TargetType::Corpse, "9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A few pixels off the projected point, so that a pick needn't hit the exact centre.
        point_at(screen_of(c.at) + glm::vec2{5.0f, -4.0f});
        click(c.button);
        const auto targets = sent_of<ClientMessage::SetTarget>();
        // Exactly one message per click: the press selects and the release must not send a second
        // one.
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0], (ClientMessage::SetTarget{c.kind, c.id, c.attack}));
        EXPECT_EQ(res<CurrentTarget>().id, c.id);
        EXPECT_EQ(res<CurrentTarget>().kind, c.kind);
    }
}

TEST_F(WorldInput, TreesNearTheOwnCharacterArePickedByTile) {
    show(scene());
    // The first tree or boulder within reach that no building covers and that is not depleted.
    std::optional<glm::ivec2> prop;
    // Scans row by row from (150, 490). The !prop conditions end both loops at the first hit, so
    // the result is the same on every run with the same map.
    for (int y = 502 - 12; y <= 502 + 12 && !prop; ++y)
        for (int x = 162 - 12; x <= 162 + 12 && !prop; ++x)
            if (shared::map::prop_at(x, y)) prop = glm::ivec2{x, y};
    ASSERT_TRUE(prop) << "the spawn area has props";
    const glm::vec3 at{prop->x + 0.5f, 1.1f, prop->y + 0.5f};
    point_at(screen_of(at));
    click(platform::MouseButton::Right);
    auto targets = sent_of<ClientMessage::SetTarget>();
    ASSERT_EQ(targets.size(), 1u);
    // A node has no id of its own in the message; its tile stands in for one, so a prop on tile
    // (150, 490) is sent as "150,490".
    EXPECT_EQ(targets[0],
              (ClientMessage::SetTarget{proto::TargetType::Node,
                                        std::to_string(prop->x) + "," + std::to_string(prop->y), false}));

    // Depleted, it can no longer be picked (something else may be, but never this tile).
    res<DepletedNodes>().tiles.insert(Tile{prop->x, prop->y});
    // The cursor hasn't moved since the first click, so the depleted tile is the only thing that
    // differs.
    click(platform::MouseButton::Left);
    for (const auto& t : sent_of<ClientMessage::SetTarget>())
        EXPECT_NE(t.target_id, std::to_string(prop->x) + "," + std::to_string(prop->y));
}

TEST_F(WorldInput, BuildingsSelectTheHouseAndEmptyGroundClearsIt) {
    auto snap = scene();
    snap.houses.push_back({140, 470, proto::HouseKind::House, proto::HouseFacing::South, "ann", "ann"});
    // The own character is moved beside the house so that the camera follows and the house comes
    // into view.
    snap.characters["ann:hero"].position = {141.0f, 480.0f};
    show(snap);
    // Set by hand, without a message, to show below that neither a house click nor an empty click
    // touches the current target.
    res<CurrentTarget>() = CurrentTarget{"5", proto::TargetType::Mob};

    // The house covers 2 by 3 tiles from (140, 470), so its centre is (140 + 1, 470 + 1.5) = (141,
    // 471.5).
    point_at(screen_of({141.0f, 0.9f, 471.5f}));
    click(platform::MouseButton::Left);
    EXPECT_EQ(res<SelectedHouse>().tile, (Tile{140, 470}));
    // Selecting a house is purely local; the server isn't told.
    EXPECT_TRUE(sent().empty());

    // Far from everything: the house selection goes, the target stays.
    point_at({2.0f, 2.0f});
    click(platform::MouseButton::Left);
    EXPECT_FALSE(res<SelectedHouse>().tile);
    EXPECT_EQ(res<CurrentTarget>().id, "5");
}

TEST_F(WorldInput, ClicksOverTheHudOrWhilePlacingDoNothing) {
    show(scene());
    const glm::vec2 over_monster = screen_of({166.0f, 0.9f, 499.0f});

    // A click-blocking HUD node over the whole window.
    engine::ui::Node full;
    full.width = engine::ui::percent(100.0f);
    full.height = engine::ui::percent(100.0f);
    const Entity hud = world().spawn(full, engine::ui::Interaction::None, BlocksClicks{});
    point_at(over_monster);
    step(2);
    // Guards the test itself: without the hover flag the click below would hit the monster, and
    // the failure would look like a picking fault.
    ASSERT_TRUE(res<UiHovered>().value);
    click(platform::MouseButton::Right);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(res<CurrentTarget>().kind, proto::TargetType::None);
    // The overlay has to be gone before the second half, so that only the active deed can be what
    // keeps the click from picking.
    world().despawn(hud);
    step(2);

    auto& deed = res<PlacingDeed>();
    deed.active = true;
    deed.fresh = true;
    click(platform::MouseButton::Left);
    EXPECT_FALSE(res<PickResult>().target);
    // Other messages are allowed here, since the left click belongs to the placement; it just must
    // not select a target.
    for (const auto& m : sent())
        EXPECT_FALSE(std::holds_alternative<ClientMessage::SetTarget>(m.msg));
    EXPECT_EQ(res<CurrentTarget>().kind, proto::TargetType::None);
}

// ---- deed placement ----

TEST(DeedTile, NearestTileUnderTheCursorWithHalvesAwayFromZero) {
    // The cursor marks the footprint's centre and the result is its lowest corner. (100.4 - 2/2,
    // 200.2 - 3/2) = (99.4, 198.7), which rounds to (99, 199).
    EXPECT_EQ(input::deed_tile({100.4f, 200.2f}, 2, 3), (glm::ivec2{99, 199}));
    // 10.5 - 1 = 9.5 rounds up to 10.
    EXPECT_EQ(input::deed_tile({10.5f, 10.5f}, 2, 2), (glm::ivec2{10, 10}));
    // With no size to subtract, -2.5 goes to -3, away from zero; adding a half and rounding down
    // would give -2.
    EXPECT_EQ(input::deed_tile({-2.5f, 0.0f}, 0, 0), (glm::ivec2{-3, 0}));
    // Converting NaN or an out-of-range float to int is undefined in C++, so these are caught
    // first: NaN becomes 0 and 1e20 is held at the largest int32.
    EXPECT_EQ(input::deed_tile({std::nanf(""), 1e20f}, 2, 3), (glm::ivec2{0, 2147483647}));
}

// Adds starting a deed, finding its ghost and aiming by footprint centre. The usual order is
// show(), start(), aim(), then step() so the ghost exists before it is checked.
class Placement : public WorldInput {
protected:
    // Sets the whole deed state, including the facing back to south, so it also works as a restart
    // while another placement is running.
    void start(proto::HouseKind kind) {
        auto& deed = res<PlacingDeed>();
        deed.active = true;
        deed.kind = kind;
        deed.east = false;
        deed.fresh = true;
    }
    // Returns the first ghost found, or nothing. It can't tell one ghost from two, so tests that
    // care also count HouseGhost.
    std::optional<Entity> ghost() {
        for (auto [e, g] : world().query<const HouseGhost&>())
            return e;
        return std::nullopt;
    }
    // Gives a default id when there is no ghost or it has no material, so a comparison with a real
    // material fails instead of crashing.
    engine::render::MaterialId ghost_material() {
        auto g = ghost();
        const auto* m = g ? world().get<engine::render::MeshMaterial3d>(*g) : nullptr;
        return m ? m->material.id() : engine::render::MaterialId{};
    }
    // Points at a spot whose footprint centre is (cx, cz): the ray meets the plane y = 0.5 there.
    void aim(float cx, float cz) { point_at(screen_of({cx, 0.5f, cz})); }
    // A tile where the house may stand, within reach of the own character.
    std::optional<glm::ivec2> free_spot(int32_t w, int32_t d) {
        for (int y = 502 - 8; y <= 502 + 8; ++y)
            for (int x = 162 - 8; x <= 162 + 8; ++x) {
                // The same centre rule as in deed_tile(): for 2 by 3 tiles at (160, 500) it is
                // (161, 501.5), about 1.8 from the own character and so within the limit of 9.
                const float cx = x + w / 2.0f, cz = y + d / 2.0f;
                if (std::hypot(cx - 162.5f, cz - 502.5f) <= 9.0f &&
                    shared::map::house_spot_valid(x, y, w, d, {}))
                    return glm::ivec2{x, y};
            }
        return std::nullopt;
    }
};

TEST_F(Placement, GhostShowsValidityAndALeftClickSendsThePlacement) {
    show(scene());
    const auto spot = free_spot(2, 3);
    ASSERT_TRUE(spot);
    start(proto::HouseKind::House);
    aim(spot->x + 1.0f, spot->y + 1.5f);
    step(2);
    ASSERT_TRUE(ghost());
    EXPECT_EQ(ghost_material(), world().resource<WorldAssets>().ghost_valid);
    EXPECT_EQ(world().count<HouseGhost>(), 1u);

    // Far from the own character: red.
    aim(190.0f, 470.0f);
    step(2);
    // (190, 470) is about 42.6 away from the character at (162.5, 502.5), far beyond the distance
    // free_spot() accepts.
    EXPECT_EQ(ghost_material(), world().resource<WorldAssets>().ghost_invalid);
    const auto* door = world().get<ecs::Children>(*ghost());
    // The ghost has one child, the door marker, which must change colour together with the slab.
    ASSERT_TRUE(door && door->size() == 1u);
    EXPECT_EQ(world().get<engine::render::MeshMaterial3d>((*door)[0])->material,
              world().resource<WorldAssets>().ghost_invalid);

    aim(spot->x + 1.0f, spot->y + 1.5f);
    // Lets the placement follow the cursor back to the free spot before the click arrives.
    step();
    click(platform::MouseButton::Left);
    const auto placed = sent_of<ClientMessage::PlaceHouse>();
    ASSERT_EQ(placed.size(), 1u);
    // The message carries the corner tile, not the aimed centre, and south because the deed was
    // never turned.
    EXPECT_EQ(placed[0], (ClientMessage::PlaceHouse{spot->x, spot->y, proto::HouseKind::House,
                                                    proto::HouseFacing::South}));
    EXPECT_FALSE(res<PlacingDeed>().active);
    step();
    EXPECT_FALSE(ghost());
    for (auto [e, text] : world().query<const engine::ui::Text&>())
        EXPECT_NE(text.text, input::kPlacementHint) << "the hint is gone";
}

TEST_F(Placement, RTurnsTheDoorAndRebuildsTheGhostAndRightClickCancels) {
    show(scene());
    const auto mesh_count = [&] { return world().resource<engine::render::Meshes>().size(); };
    // Taken before the ghost exists, as the baseline for checking that its meshes are released.
    const size_t meshes = mesh_count();
    start(proto::HouseKind::Tavern);
    aim(170.0f, 510.0f);
    // The starting right click is still down in this frame: it must not cancel.
    world().write_message(
        platform::MouseButtonInput{platform::MouseButton::Right, platform::ButtonState::Pressed});
    step(2);
    ASSERT_TRUE(res<PlacingDeed>().active);
    const Entity first = *ghost();

    key(platform::Key::KeyR, true);
    // key() already ran the frame that turns the deed; this further one lets the new ghost appear.
    step();
    EXPECT_TRUE(res<PlacingDeed>().east);
    ASSERT_TRUE(ghost());
    // Turning replaces the entity, so a ghost entity must not be kept across a turn; look it up
    // again with ghost().
    EXPECT_NE(*ghost(), first);
    // A tavern facing east: the south-facing slab turned a quarter, door marker 1.5 along its x.
    const auto& tf = *world().get<ecs::Transform>(*ghost());
    // The angle alone gives the size of the turn, a quarter, but not which way it goes.
    EXPECT_NEAR(std::abs(glm::angle(tf.rotation)), 3.1415927f / 2, 1e-5f);
    const Entity door = (*world().get<ecs::Children>(*ghost()))[0];
    // The marker's position is relative to the slab, so the turn doesn't change it: 0.35 in from
    // the edge of a depth of 4, 2 - 0.35 = 1.65.
    EXPECT_EQ(world().get<ecs::Transform>(door)->translation, (glm::vec3{1.5f, 0.11f, 4.0f / 2 - 0.35f}));
    EXPECT_EQ(mesh_count(), meshes + 2) << "the first ghost's slab and door marker went with it";
    key(platform::Key::KeyR, false);

    // The right button has been down since the start. It must come up first, or the click below
    // wouldn't be a new press.
    world().write_message(
        platform::MouseButtonInput{platform::MouseButton::Right, platform::ButtonState::Released});
    step();
    click(platform::MouseButton::Right);
    EXPECT_FALSE(res<PlacingDeed>().active);
    EXPECT_FALSE(ghost());
    // Cancelling frees the last slab and marker too, so the count is back at the baseline.
    EXPECT_EQ(mesh_count(), meshes);
    EXPECT_TRUE(sent_of<ClientMessage::PlaceHouse>().empty());
}

TEST_F(Placement, StartingAgainOverARunningPlacementRebuildsTheGhostForTheNewDeed) {
    show(scene());
    start(proto::HouseKind::Tavern);
    aim(170.0f, 510.0f);
    step(2);
    // Turns the tavern east, so that the restart has a facing to reset.
    key(platform::Key::KeyR, true);
    step();
    ASSERT_TRUE(res<PlacingDeed>().east);
    ASSERT_TRUE(ghost());
    const Entity tavern = *ghost();

    start(proto::HouseKind::House);
    step(2);
    ASSERT_TRUE(ghost());
    EXPECT_NE(*ghost(), tavern);
    // The old ghost must go when the new one is built, or two would be left standing.
    EXPECT_EQ(world().count<HouseGhost>(), 1u);
    EXPECT_EQ(world().get<ecs::Transform>(*ghost())->rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
        << "faces south";
    const Entity door = (*world().get<ecs::Children>(*ghost()))[0];
    // The house is 3 deep, so the marker is at 1.5 - 0.35 = 1.15, and centred, unlike the tavern's
    // at 1.5. This shows that the ghost was rebuilt for the new kind and not just turned back.
    EXPECT_EQ(world().get<ecs::Transform>(door)->translation, (glm::vec3{0.0f, 0.11f, 3.0f / 2 - 0.35f}))
        << "a house's door marker";
}

TEST_F(Placement, KeysTypedIntoATextFieldLeaveThePlacementAlone) {
    show(scene());
    start(proto::HouseKind::House);
    aim(170.0f, 510.0f);
    step(2);
    const Entity field = world().spawn(TextField{});
    res<TextFocus>().entity = field;
    step();
    ASSERT_TRUE(res<KeyboardCaptured>().value);
    // Each key is released again, so that neither is still held when the field loses focus; the
    // presses further down are then new ones.
    for (platform::Key k : {platform::Key::KeyR, platform::Key::Escape}) {
        key(k, true);
        key(k, false);
    }
    EXPECT_TRUE(res<PlacingDeed>().active);
    EXPECT_FALSE(res<PlacingDeed>().east);

    // Once the field lets the keyboard go, the keys act again.
    res<TextFocus>().entity.reset();
    // The capture flag is worked out from the focus during a frame, so it needs one before the
    // next key.
    step();
    key(platform::Key::KeyR, true);
    EXPECT_TRUE(res<PlacingDeed>().east);
    key(platform::Key::Escape, true);
    EXPECT_FALSE(res<PlacingDeed>().active);
}

TEST_F(Placement, LeftClickOverTheHudNeitherPlacesNorEnds) {
    show(scene());
    start(proto::HouseKind::Chapel);
    aim(165.0f, 495.0f);
    step(2);
    engine::ui::Node full;
    full.width = engine::ui::percent(100.0f);
    full.height = engine::ui::percent(100.0f);
    world().spawn(full, engine::ui::Interaction::None, BlocksClicks{});
    step(2);
    ASSERT_TRUE(res<UiHovered>().value);
    click(platform::MouseButton::Left);
    EXPECT_TRUE(res<PlacingDeed>().active);
    EXPECT_TRUE(sent_of<ClientMessage::PlaceHouse>().empty());
    // The overlay is still there: it blocks clicks, not keys, so Escape can always end a placement
    // from under the HUD.
    key(platform::Key::Escape, true);
    EXPECT_FALSE(res<PlacingDeed>().active);
}

}  // namespace
}  // namespace client::test
