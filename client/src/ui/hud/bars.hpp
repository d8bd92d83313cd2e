#pragma once
// The gather bar: the running gather action's progress with its verb.
#include <optional>
#include <string>
#include <string_view>

#include "engine/ecs/world.hpp"
#include "shared/src/map.hpp"

namespace client::setup {

// elapsed / duration within 0..1; a duration of 0, below 0 or not finite gives 1 (a full bar at once),
// and so does an elapsed time that is not a number.
float gather_fraction(float elapsed, float duration);
// "Chopping" at a tree, "Mining" at a boulder, "Gathering" elsewhere.
std::string_view gather_verb(std::optional<shared::map::PropKind> prop);
// "{verb}… {percent:.0f}%".
std::string gather_label(std::string_view verb, float fraction);

// Every game frame: the bar shown and filled while an action runs, hidden otherwise.
void gather_bar_system(engine::ecs::World& world);

}  // namespace client::setup
