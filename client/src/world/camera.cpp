#include "client/src/world/camera.hpp"

#include "engine/ecs/transform.hpp"
#include "engine/render/render_plugin.hpp"

namespace client::camera {

void setup_camera(engine::ecs::World& world) {
    world.commands().spawn(GameCamera{}, engine::render::Camera3d{}, engine::render::Camera{},
                           engine::render::Projection{}, engine::ecs::Transform::from_xyz(0.0f, 12.0f, 12.0f));
}

}  // namespace client::camera
