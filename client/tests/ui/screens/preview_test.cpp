// The character preview stepped headless: the stage is set up once per visit, the model follows the
// selection and the list's revision, the turn grows with time, and leaving leaves nothing behind.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/state.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/preview.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/weapon.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/assets/instance.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
using shared::proto::CharacterSummary;

// Drives the preview from outside: the helpers write a character list, its revision and a selected
// index into Session, step the headless app, and read the result back from the CharPreviewStage
// resource and from entities found by marker. A write shows only after a step, so each check
// follows one. The order within a visit matters too: entering clears the selection, so select has
// to come after enter. Visits end by going to Login, which the tests use to check that the stage
// is emptied and that its turn starts over.
class Preview : public test::AppFixture {
protected:
    void enter() {
        go_to(AppState::Characters);
        step();
    }
    template <class Marker>
    std::vector<ecs::Entity> with() {
        std::vector<ecs::Entity> out;
        for (auto [e, m] : world().query<const Marker&>())
            out.push_back(e);
        return out;
    }
    CharPreviewStage& stage() { return res<CharPreviewStage>(); }
    // The list as the server sent it: a new revision.
    void list(std::vector<CharacterSummary> characters) {
        res<Session>().characters = std::move(characters);
        ++res<Session>().characters_rev;
    }
    void select(size_t index) { res<Session>().selected_index = index; }
    // Null both when the stage holds no model and when its entity has no scene, so one assertion
    // on the result covers both.
    const engine::assets::SceneRoot* model_scene() {
        return stage().model ? world().get<engine::assets::SceneRoot>(*stage().model) : nullptr;
    }
    size_t targets() { return world().resource<render::RenderTargets>().size(); }
    size_t meshes() { return world().resource<render::Meshes>().size(); }

    const CharacterSummary rogue{"Ash", "Rogue", 3, {{"MainHand", "Dagger"}, {"Head", "Leather_Cap"}}};
    const CharacterSummary priest{"Bee", "Priest", 7, {{"MainHand", "Staff"}}};
    // No body is expected for this class by name: the tests want the warrior's instead. It also
    // covers an empty equipment list.
    const CharacterSummary oddity{"Cy", "Bard", 1, {}};
};

TEST_F(Preview, StageIsSetUpOncePerVisitAndLeavesNothingBehind) {
    // Counted before the first visit, so whatever the app itself registered is included. Every
    // visit is held against these same two numbers, and a leftover target or mesh fails on the
    // visit that left it.
    const size_t target_baseline = targets(), mesh_baseline = meshes();
    // Given once for all five visits: leaving and entering again keep the list, and only the
    // selection has to be made anew.
    list({rogue});
    for (int visit = 0; visit < 5; ++visit) {
        enter();
        select(0);
        // Several frames in one visit, so that a setup repeated each frame would show as more than
        // three entities below.
        step(5);
        ASSERT_EQ(with<CharPreviewEntity>().size(), 3u) << "light, camera and model, visit " << visit;
        EXPECT_EQ(targets(), target_baseline + 1);
        const auto cameras = world().query<const render::Camera&>(ecs::With<CharPreviewEntity>{});
        for (auto [e, cam] : cameras) {
            EXPECT_EQ(cam.target, stage().image);
            EXPECT_EQ(world().resource<render::RenderTargets>().get(cam.target)->size, glm::uvec2(280, 280));
            EXPECT_EQ(*world().get<render::RenderLayers>(e), render::RenderLayers::layer(1));
        }
        const auto images = with<CharPreviewImage>();
        ASSERT_EQ(images.size(), 1u);
        // The screen's image node must name the very target the camera draws into, or the preview
        // would show something else.
        EXPECT_EQ(world().get<engine::ui::ImageNode>(images[0])->render_target,
                  render::ui_image_id(stage().image));

        go_to(AppState::Login);
        step();
        EXPECT_TRUE(with<CharPreviewEntity>().empty());
        EXPECT_FALSE(stage().image);
        EXPECT_FALSE(stage().model);
        EXPECT_FALSE(stage().shown);
        EXPECT_EQ(stage().yaw, 0.0f);
        EXPECT_EQ(targets(), target_baseline);
        EXPECT_EQ(meshes(), mesh_baseline);
    }
}

TEST_F(Preview, ModelFollowsTheSelectionAndTheListRevision) {
    const WorldAssets& assets = world().resource<WorldAssets>();
    enter();
    EXPECT_FALSE(stage().model) << "the selection is cleared on entry";

    struct Case {
        const char* what;
        std::vector<CharacterSummary> new_list;  // empty: the list stays
        size_t selected;
        const SceneHandle* body;  // null: no model
        // Whether the model left by the previous case must be gone. It goes unchecked where that
        // case left none, as for the first row and the one after the shorter list.
        bool rebuilt;
    };
    // The cases run in order on one stage, each starting from what the last one left. Index 2
    // shows why the revision counts: it gives the warrior body, then nothing once the list has one
    // entry, then the warrior again when a new list arrives, though the index never changed.
    const Case cases[] = {
        {"a Rogue row", {rogue, priest, oddity}, 0, &assets.body_rogue, true},
        {"the same key again", {}, 0, &assets.body_rogue, false},
        {"another row", {}, 1, &assets.body_priest, true},
        {"an unknown class", {}, 2, &assets.body_warrior, true},
        {"a shorter list leaves the selection past its end", {rogue}, 2, nullptr, true},
        {"a list that keeps the index valid", {priest, rogue, oddity}, 2, &assets.body_warrior, true},
        {"no selection", {}, characters::kNoSelection, nullptr, true},
    };
    std::optional<ecs::Entity> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.new_list.empty()) list(c.new_list);
        select(c.selected);
        // A single frame has to both remove the old model and put up the new one.
        step();
        if (!c.body) {
            EXPECT_FALSE(stage().model);
        } else {
            ASSERT_TRUE(model_scene());
            EXPECT_EQ(model_scene()->scene.id(), c.body->id());
            // Safe to index here: the cases that name a body all select a row inside the current
            // list.
            const auto& chosen = world().resource<Session>().characters[c.selected];
            EXPECT_EQ(world().get<PreviewEquipment>(*stage().model)->equipment, chosen.equipment);
            EXPECT_TRUE(world().get<GearAttach>(*stage().model));
            EXPECT_EQ(world().get<AnimCtl>(*stage().model)->state, AnimCtl::None);
            EXPECT_EQ(world().get<ecs::Transform>(*stage().model)->translation, glm::vec3(600, 0, -600));
            EXPECT_EQ(*world().get<render::RenderLayers>(*stage().model), render::RenderLayers::layer(1));
        }
        if (before) EXPECT_EQ(world().alive(*before), !c.rebuilt);
        EXPECT_EQ(with<CharPreviewModel>().size(), stage().model ? 1u : 0u) << "old and new never together";
        before = stage().model;
    }
}

TEST_F(Preview, ModelTurnsHalfARadianPerSecondFromZeroEachVisit) {
    list({priest});
    for (int visit = 0; visit < 2; ++visit) {
        enter();
        // The turn already runs before anything is selected: the two frames spent entering count
        // towards the yaw, and the model takes on the stage's angle when it appears.
        select(0);
        step(120);
        // Entering ran one frame and the state's own frame another before these 120.
        const float expected = 122.0f / 60.0f * 0.5f;
        // 122 frames at 60 a second are about 2.033 s, so the yaw is about 1.017 rad. A second
        // visit that carried on from the first would end near twice that.
        EXPECT_NEAR(stage().yaw, expected, 1e-4);
        ASSERT_TRUE(stage().model);
        const glm::quat r = world().get<ecs::Transform>(*stage().model)->rotation;
        EXPECT_NEAR(glm::angle(r), expected, 1e-4);
        EXPECT_NEAR(glm::axis(r).y, 1.0f, 1e-4);
        go_to(AppState::Login);
    }
}

}  // namespace
}  // namespace client
