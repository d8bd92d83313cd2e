// The HUD's per-frame displays in the game with a window-sized view and a scripted server: labels over
// the world's entities, the chat's wheel against the camera's, and the action bar.
#include <gtest/gtest.h>

#include "client/src/ui/hud/actionbar.hpp"
#include "client/src/ui/hud/chat.hpp"
#include "client/src/ui/hud/labels.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "client/src/world/camera.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
namespace platform = engine::platform;
namespace proto = shared::proto;
using engine::ecs::Entity;

// Helpers that feed input as window messages and step the app, so a test can check the result
// right after the call.
class HudView : public HudFixture {
protected:
    // Press and release go out in separate steps, so the app sees the key down for one frame and
    // then up. Both in one frame would test a different case.
    void named_key(platform::Key k, platform::NamedKey named) {
        for (auto state : {platform::ButtonState::Pressed, platform::ButtonState::Released}) {
            world().write_message(platform::KeyboardInput{
                .key = k, .logical_key = platform::LogicalKey::named_key(named), .state = state});
            step();
        }
    }
    // Sends one scroll of y lines and runs the frame that handles it. Positive y moves the chat
    // towards older lines, and over the world it lowers the zoom value.
    void wheel(float y) {
        world().write_message(platform::MouseWheel{platform::MouseScrollUnit::Line, 0.0f, y});
        step();
    }
    // Reads the HUD's own map from entity to label node. An empty result means that no label is
    // registered, which is how the tests check for a missing one.
    std::optional<Entity> label_of(const EntityId& id) {
        const auto& labels = world().resource<WorldLabels>().labels;
        const auto it = labels.find(id);
        return it == labels.end() ? std::nullopt : std::optional(it->second);
    }
    // Where the label of an entity belongs: 40 px left of its anchor's projection, top at it.
    glm::vec2 expected_corner(const EntityId& id) {
        Entity camera{};
        // Keeps the last camera the query yields; the test world is expected to hold one.
        for (auto [e, c] : world().query<const GameCamera&>())
            camera = e;
        for (auto [e, eid, target] : world().query<const EntityId&, const RenderTarget&>())
            if (eid == id) {
                // Projects the same anchor point that the labels use, taken at the entity's render
                // target, so the test follows the label height without repeating it. A point that
                // cannot be projected falls through to the failure below.
                auto p = engine::render::world_to_viewport(world(), camera,
                                                           plates::label_anchor(id, target.value));
                if (p) return *p - glm::vec2(40, 0);
            }
        // Marks the test as failed but carries on, since this function has to return a value; the
        // caller then compares against (0, 0).
        ADD_FAILURE() << "entity not projected";
        return {};
    }
};

TEST_F(HudView, LabelsFollowTheEntitiesAndLeaveWithThem) {
    proto::WorldSnapshot snap;
    snap.mobs[7] = proto::MobSnapshot{
        .id = 7, .name = "Wolf", .position = {165.5f, 503.5f}, .health = 5, .max_health = 5};
    // The character is keyed "bo:ted", while the label shows the name and level: "Ted [4]". A
    // monster's label is its bare name.
    proto::CharacterSnapshot ted;
    ted.key = "bo:ted";
    ted.name = "Ted";
    ted.level = 4;
    ted.position = {160.5f, 501.5f};
    snap.characters["bo:ted"] = ted;
    show(snap);

    EXPECT_FALSE(label_of(EntityId::Player{"ann:hero"})) << "the own character has no label";
    const auto ted_label = label_of(EntityId::Player{"bo:ted"});
    const auto wolf_label = label_of(EntityId::Mob{7});
    ASSERT_TRUE(ted_label && wolf_label);
    EXPECT_EQ(world().get<ui::Text>(*ted_label)->text, "Ted [4]");
    EXPECT_EQ(world().get<ui::Text>(*wolf_label)->text, "Wolf");
    // Reads the position from the node's style, so it is the value the label code wrote and not
    // the laid-out result.
    const auto at = [&](Entity e) {
        const ui::Node* n = world().get<ui::Node>(e);
        return glm::vec2(n->left.value, n->top.value);
    };
    const glm::vec2 before = at(*wolf_label);
    EXPECT_NEAR(before.x, expected_corner(EntityId::Mob{7}).x, 0.01f);
    EXPECT_NEAR(before.y, expected_corner(EntityId::Mob{7}).y, 0.01f);
    EXPECT_TRUE(shown(*wolf_label));

    // A move of 3 tiles along x. The distance check shows that the label left its old place, and
    // the projection check that it reached the right one.
    snap.mobs[7].position = {168.5f, 503.5f};
    show(snap);
    EXPECT_GT(glm::distance(at(*wolf_label), before), 10.0f) << "the label moved with the monster";
    EXPECT_NEAR(at(*wolf_label).x, expected_corner(EntityId::Mob{7}).x, 0.01f);

    snap.mobs.clear();
    show(snap);
    EXPECT_FALSE(label_of(EntityId::Mob{7}));
    // The map entry and the UI node are separate things: dropping just the entry would leave a
    // stale label on screen. The entity saved earlier lets the test look for the node itself.
    EXPECT_FALSE(world().get<ui::Text>(*wolf_label)) << "its node is gone too";
    EXPECT_TRUE(label_of(EntityId::Player{"bo:ted"}));
}

TEST_F(HudView, TheWheelOverTheOpenChatScrollsTheLogAndLeavesTheCamera) {
    // The reference is kept and used again further down to add a line after the view was scrolled.
    auto& log = res<ChatLog>().entries;
    // Forty lines make the text taller than the box by more than 100 px, which leaves room for the
    // 48 px scroll below.
    for (int i = 0; i < 40; ++i)
        log.push_back({"Ann", "line " + std::to_string(i), i});
    step(3);
    const Entity lines = one<ChatLogText>();
    // The largest valid offset: text height minus visible height. It is worked out anew on each
    // call because it grows when a line is added.
    const auto max = [&] {
        const auto* n = world().get<ui::ComputedNode>(lines);
        return n->content_size.y - n->size().y;
    };
    const auto scroll = [&] { return world().get<ui::ScrollPosition>(lines)->offset.y; };
    ASSERT_GT(max(), 100.0f);
    EXPECT_FLOAT_EQ(scroll(), max()) << "pinned to the newest line";

    named_key(platform::Key::Enter, platform::NamedKey::Enter);
    point_at(one<ChatBox>());
    step();
    const float zoom = world().resource<CameraZoom>().value;
    // One line of wheel is 48 px. Leaving the end also clears the pin, so new lines stop pulling
    // the view down.
    wheel(1.0f);
    EXPECT_FLOAT_EQ(scroll(), max() - 48.0f);
    EXPECT_FALSE(world().resource<chat::ChatPinned>().value);
    EXPECT_FLOAT_EQ(world().resource<CameraZoom>().value, zoom) << "the wheel over the HUD is the HUD's";
    step();
    EXPECT_TRUE(shown(one<ChatScrollTrack>()));

    // The new line raises max(), but the offset must stay put; a view that was still pinned would
    // jump to the new end.
    const float held = scroll();
    log.push_back({"Ann", "new", 99});
    step(3);
    EXPECT_FLOAT_EQ(scroll(), held) << "an unpinned view stays where it was";
    // Five lines down are 240 px, more than the 48 px scrolled up plus the new line. The offset
    // stops at max(), and reaching the end pins the view again.
    wheel(-5.0f);
    EXPECT_TRUE(world().resource<chat::ChatPinned>().value);
    EXPECT_FLOAT_EQ(scroll(), max());

    // The same wheel message now has to reach the camera, and the scroll track hides once the
    // pointer has left the chat.
    point_at(glm::vec2(900.0f, 300.0f));  // over the world
    step(2);
    EXPECT_FALSE(shown(one<ChatScrollTrack>()));
    wheel(1.0f);
    EXPECT_LT(world().resource<CameraZoom>().value, zoom) << "away from the HUD the wheel zooms";
}

TEST_F(HudView, TheAttackSlotSendsOneAttackPerPressAndShowsTheMainHand) {
    const Entity slot = one<actionbar::ActionbarAttack>();
    EXPECT_EQ(world().get<TooltipText>(slot)->text, "Auto Attack  [1]");
    const Entity icon = one<actionbar::ActionbarIcon>();
    EXPECT_EQ(world().get<ui::ImageNode>(icon)->path, "textures/items/Fist01.png");

    // Empties the list of requests, so the count after the click covers the click alone.
    sent();  // what entering the game sent
    click(slot);
    EXPECT_EQ(sent_of<proto::ClientMessage::AttackTarget>().size(), 1u);

    // The icon's file name is the item name in lower case: Axe_01 gives axe_01.png. With no main
    // hand entry the icon falls back to the fist.
    res<PlayerData>().equipment = {{"MainHand", "Axe_01"}};
    step();
    EXPECT_EQ(world().get<ui::ImageNode>(icon)->path, "textures/items/axe_01.png");
    res<PlayerData>().equipment.clear();
    step();
    EXPECT_EQ(world().get<ui::ImageNode>(icon)->path, "textures/items/Fist01.png");
}

}  // namespace
}  // namespace client::test
