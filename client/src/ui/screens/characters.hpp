#pragma once
// The character list screen: the account's characters, the slot line and the buttons to enter the
// world, create, delete, change the password, administer accounts or go back.
#include <cstddef>
#include <limits>
#include <string>

namespace engine::ecs {
class World;
}

namespace client {
struct Session;

// Every text with it shows the slot line.
struct CharacterSlotText {};
// The column whose children are the rows.
struct CharacterListRoot {};
// A row: the index of its character in Session::characters.
struct CharacterRow {
    size_t index = 0;
};
// The image inside the preview panel; the character preview renders into it.
struct CharPreviewImage {};

namespace characters {

inline constexpr size_t kNoSelection = std::numeric_limits<size_t>::max();

// "Characters: {}/{}", or "Characters: {} (∞)" for unlimited slots.
std::string slot_line(const Session& session);
// The text of one row.
std::string row_text(const std::string& name, const std::string& class_, uint32_t level);

void setup_characters(engine::ecs::World& world);
void update_characters(engine::ecs::World& world);

}  // namespace characters
}  // namespace client
