#include "client/src/ui/hud/mod.hpp"

namespace client {

void HudPlugin::build(engine::ecs::App& app) {
    app.init_resource<UiHovered>();
    app.init_resource<ChatLog>();
    app.init_resource<ChatExtras>();
    app.init_resource<VendorShop>();
    app.init_resource<CorpseLootState>();
    app.init_resource<HouseChestState>();
    app.init_resource<HudFlags>();
    app.init_resource<SelectedHouse>();
    app.init_resource<AdminState>();
}

}  // namespace client
