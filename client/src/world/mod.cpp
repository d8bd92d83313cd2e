#include "client/src/world/mod.hpp"

#include "client/src/world/camera.hpp"

namespace client {

void WorldPlugin::build(engine::ecs::App& app) {
    app.init_resource<CameraZoom>();
    app.add_systems(engine::ecs::Startup, ECS_SYSTEM(camera::setup_camera));
}

}  // namespace client
