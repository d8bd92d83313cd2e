#pragma once
// Lights in physical units: exposure turns them into display values.
#include "engine/render/material.hpp"

#include <glm/glm.hpp>

#include <cmath>

namespace engine::render {

struct AmbientLight {
    Color color{};
    float brightness = 80.0f;  // cd/m^2
};

struct DirectionalLight {
    Color color{};
    float illuminance = 10000.0f;      // lux
    glm::vec3 direction{0.0f, -1.0f, 0.0f};  // where the light travels, world space
};

// Camera exposure as EV100; the default suits daylight scenes.
constexpr float default_ev100 = 9.7f;
inline float exposure_from_ev100(float ev100) { return 1.0f / (1.2f * std::exp2(ev100)); }

}  // namespace engine::render
