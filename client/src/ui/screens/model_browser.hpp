#pragma once
// The game-information screen's "Models" tab, a developer's tool: every .glb file under the models
// folder of the asset folder the client loads from, the picked one on the information stage with an
// orbit camera, a display transform nudged axis by axis, and that transform copied as a text line.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/widgets.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// Components of the tab.
struct ModelListScroll {};
// The image node showing the stage: drag and wheel target.
struct ModelViewImage {};
struct ModelNudge {
    float delta = 0.0f;
    uint8_t axis = 0;  // 0-2 t, 3-5 r, 6 s
};
struct ModelValueLabel {
    uint8_t axis = 0;
};
struct ModelReadout {};
struct ModelReset {};
struct ModelViewReset {};
struct ModelSpinToggle {};
struct ModelSpinLabel {};
struct ModelCopy {
    uint8_t kind = 0;  // 0 grip text, 1 translation and scale
};

namespace info {

inline constexpr uint8_t kCopyGrip = 0;
inline constexpr uint8_t kCopyTranslationScale = 1;

// The models folder of the asset folder the client loads from: the asset server's, or where start-up
// would find one.
std::filesystem::path models_folder(const engine::ecs::World& world);
// Lists the .glb files under `root` (any letter case; subfolders too, directory links not followed),
// sorted byte by byte; `missing` when `root` is no folder.
void rescan_models(ModelBrowser& browser, const std::filesystem::path& root);
// The same for the client's own models folder.
void rescan_models(engine::ecs::World& world);

// The clipboard line of `kind` for the file at `path` (relative to the models folder).
std::string copy_text(const ModelBrowser& browser, uint8_t kind, std::string_view path);
// The picked entry's path; none when the pick is no model within the list.
const ModelEntry* picked_model(const InfoState& state, const ModelBrowser& browser);

// A "-" or "+" button adding `delta` to `axis`.
engine::ecs::Entity model_nudge_button(widgets::Parent parent, uint8_t axis, float delta,
                                       std::string_view character);
// A copy button with its drawn icon.
engine::ecs::Entity model_copy_button(widgets::Parent parent, uint8_t kind, std::string_view label);
// The tab's content: the file list and the view column, as children of `parent`.
void build_model_tab(widgets::Parent parent, const InfoState& state, const InfoStage& stage,
                     const ModelBrowser& browser, std::string_view filter);

// Update systems of the information screen: orbit, pan and zoom by mouse; the tab's buttons; the
// value texts, written when the browser changed.
void info_model_view(engine::ecs::World& world);
void info_model_buttons(engine::ecs::World& world);
void info_model_labels(engine::ecs::World& world);

}  // namespace info
}  // namespace client
