#pragma once
// The game-information screen: the game's rules readable without a server. Four tabs ("Mobs",
// "Classes", "Buildings", "Models"), a list of entries with the picked entry's details beside it
// (info_tables.hpp), and the place of the turning 3D stage picture.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/render/handles.hpp"
#include "shared/src/proto/records.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// What a list entry stands for.
struct InfoPick {
    struct Mob {
        shared::proto::MobKind kind = shared::proto::MobKind::Skeleton;
        bool operator==(const Mob&) const = default;
    };
    struct Class {
        std::string name;  // "Warrior", "Rogue" or "Priest"
        bool operator==(const Class&) const = default;
    };
    struct Building {
        shared::proto::HouseKind kind = shared::proto::HouseKind::House;
        bool operator==(const Building&) const = default;
    };
    struct Model {
        size_t index = 0;  // into the model browser's list
        bool operator==(const Model&) const = default;
    };
    std::variant<Mob, Class, Building, Model> pick;

    bool operator==(const InfoPick&) const = default;
    // The entry's text: the monster's or the building's name, the class name, or "model".
    std::string label() const;
};

// What the content area was built for; a different key rebuilds it.
struct InfoContentKey {
    std::optional<InfoPick> pick;
    bool stage_ready = false;  // the stage image exists
    uint8_t tab = 0;
    std::string filter;  // the model filter, lower-cased
    bool operator==(const InfoContentKey&) const = default;
};

inline constexpr uint8_t kInfoTabCount = 4;
inline constexpr uint8_t kModelsTab = 3;

// Lives for the whole run: a later visit opens on the same tab and entry.
struct InfoState {
    uint8_t tab = 0;  // 0 "Mobs", 1 "Classes", 2 "Buildings", 3 "Models"
    std::optional<InfoPick> pick;
    float yaw = 0.0f;  // radians about +Y of the stage model on the tabs 0 to 2
    std::optional<InfoContentKey> shown;
};

// The 3D stage of the screen. While `image` (the stage's render target) is none, the detail panel's
// image node shows the default image.
struct InfoStage {
    std::optional<engine::render::TargetHandle> image;
    std::optional<engine::ecs::Entity> model;
};

// One .glb file under the models folder.
struct ModelEntry {
    std::string path;   // relative to the models folder, with forward slashes
    uint64_t size = 0;  // bytes, as the directory listing reports them
};

// The "Models" tab: the files found and how the picked one is shown. The list lives for the run; the
// transform and the view return to their defaults when the screen is left.
struct ModelBrowser {
    std::vector<ModelEntry> entries;      // sorted by path, byte by byte
    bool missing = false;                 // the last scan found no models folder
    std::optional<glm::vec2> orbit_drag;  // last cursor position of a left drag, logical pixels
    std::optional<glm::vec2> pan_drag;    // last cursor position of a right drag
    glm::vec3 t{0.0f};                    // display translation
    glm::vec3 r{0.0f};                    // display rotation, Euler angles applied X, Y, Z
    float s = 1.0f;                       // display scale, never below 0.05 through the buttons
    float yaw = 0.0f;                     // orbit angle of the stage camera
    float distance = 3.6f;                // orbit distance, 0.6 to 30 by the wheel
    glm::vec2 pan{0.0f};                  // orbit target offset: x in -8 to 8, y in -4 to 8 by the drags
    bool spin = true;                     // the camera orbits by itself
};

// Components of the screen.
struct InfoTabButton {
    uint8_t tab = 0;
};
struct InfoEntryButton {
    InfoPick pick;
};
struct InfoRotateButton {
    float angle = 0.0f;  // radians added to the turn per press
};
struct InfoContent {};
// Every entity of the 3D stage: light, camera, model. Despawned on leaving the screen.
struct InfoStageEntity {};
// The image node of the detail panel where the stage picture is shown.
struct InfoStageImage {};
struct ModelFilterRow {};
struct ModelFilter {};
struct ModelRescan {};

namespace info {

// The turn of the stage model per second on the tabs 0 to 2.
inline constexpr float kTurnSpeed = 0.5f;

// The pick shown when none is made: the tab's first entry; on "Models" the first model, or none
// without models. A model pick past the end of the list counts as none.
std::optional<InfoPick> default_pick(uint8_t tab, std::optional<InfoPick> pick, size_t model_count);

void setup_info(engine::ecs::World& world);
void update_info(engine::ecs::World& world);
void cleanup_info(engine::ecs::World& world);

}  // namespace info
}  // namespace client
