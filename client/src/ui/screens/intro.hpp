#pragma once
// The intro screen: the main menu.
namespace engine::ecs {
class World;
}

namespace client::intro {

void setup_intro(engine::ecs::World& world);
void update_intro(engine::ecs::World& world);

}  // namespace client::intro
