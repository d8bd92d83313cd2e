#pragma once
// A tiny skinned character: root "rig" > "hips" > "spine" > "hand_r", and a skinned "body" mesh under the
// root; two materials; three clips (step, linear, cubic spline).

#include <filesystem>

namespace engine::assets::testing {

// Node indices in the written file.
enum CharacterNode { Rig = 0, Hips = 1, Spine = 2, HandR = 3, Body = 4 };

void write_character(const std::filesystem::path& file);

}  // namespace engine::assets::testing
