#include "client/src/ui/hud/mod.hpp"

#include "client/src/ui/widgets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

void HudPlugin::build(ecs::App& app) {
    app.init_resource<UiHovered>();
    app.init_resource<WorldLabels>();
    app.init_resource<ChatLog>();
    app.init_resource<ChatExtras>();
    app.init_resource<VendorShop>();
    app.init_resource<CorpseLootState>();
    app.init_resource<HouseChestState>();
    app.init_resource<HudFlags>();
    app.init_resource<SelectedHouse>();
    app.init_resource<AdminState>();
    app.init_resource<KeyboardCaptured>();
    app.init_resource<TextFocus>();

    const auto in_game = ecs::run_if(ecs::in_state(AppState::Game));
    app.add_systems(ecs::Update, ECS_SYSTEM(hud::ui_hover_system), in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(hud::game_field_capture), ecs::after(widgets::text_field_system),
                    in_game);
}

namespace hud {

void ui_hover_system(ecs::World& world) {
    bool over = false;
    for (auto [e, interaction] : world.query<const ui::Interaction&>(ecs::With<BlocksClicks>{}))
        if (interaction != ui::Interaction::None) over = true;
    world.resource_mut<UiHovered>().value = over;
}

void game_field_capture(ecs::World& world) {
    const std::optional<ecs::Entity> field = widgets::focused_field(world);
    const bool captured =
        field && !world.has<ChatBar>(*field) ? true : world.resource<HudFlags>().chat_open;
    world.resource_mut<KeyboardCaptured>().value = captured;
}

}  // namespace hud
}  // namespace client
