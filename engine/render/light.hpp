#pragma once
// Lights in physical units: the sun in lux, point lights in lumens, ambient light in cd/m^2.
// A camera's exposure (EV100) turns them into display values.
#include "engine/render/material.hpp"

#include <glm/glm.hpp>

#include <cmath>

namespace engine::render {

struct AmbientLight {
    Color color{};
    float brightness = 80.0f;  // cd/m^2
};

// How the sun's shadow map is split along the camera's view depth. With one cascade the map covers
// minimum_distance to maximum_distance; with more, the first ends at first_cascade_far_bound and the
// others grow geometrically to maximum_distance, each reaching into the next by overlap_proportion.
struct CascadeShadowConfig {
    uint32_t num_cascades = 1;  // 1 to 4
    float minimum_distance = 0.1f;
    float maximum_distance = 150.0f;
    float first_cascade_far_bound = 10.0f;
    float overlap_proportion = 0.2f;
};

struct DirectionalLight {
    Color color{};
    float illuminance = 10000.0f;            // lux
    glm::vec3 direction{0.0f, -1.0f, 0.0f};  // where the light travels, world space
    bool shadows = false;
    float shadow_depth_bias = 0.02f;  // world units, towards the light
    float shadow_normal_bias = 1.8f;  // shadow texels, along the surface normal
    CascadeShadowConfig cascades;
    uint32_t layers = 1;  // render layers (bit n: layer n): it lights the views that share one
};

struct PointLight {
    Color color{};
    float intensity = 1'000'000.0f;  // lumens
    float range = 20.0f;             // no light beyond it
    float radius = 0.0f;
    glm::vec3 position{0.0f};
    uint32_t layers = 1;  // render layers (bit n: layer n): it lights the views that share one
};

// Camera exposure as EV100; the default suits daylight scenes.
constexpr float kDefaultEv100 = 9.7f;
inline float exposure_from_ev100(float ev100) {
    return 1.0f / (1.2f * std::exp2(ev100));
}

}  // namespace engine::render
