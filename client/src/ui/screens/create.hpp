#pragma once
// The create-character screen: a name and one of the unlocked classes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::ecs {
class World;
}

namespace client {

struct CharNameField {};
// A class button and the class it picks.
struct ClassButton {
    std::string class_;
};
struct ClassHintText {};

namespace create {

// The building a locked class needs ("Tavern" for "Rogue", "Chapel" for "Priest"); none for a class
// that is always available.
std::optional<std::string_view> required_building(std::string_view class_);
bool is_locked(std::string_view class_, const std::vector<std::string>& unlocked);

void setup_create_character(engine::ecs::World& world);
void update_create_character(engine::ecs::World& world);

}  // namespace create
}  // namespace client
