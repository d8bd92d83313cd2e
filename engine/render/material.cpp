#include "engine/render/material.hpp"

#include <cmath>

namespace engine::render {

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

Color Color::from_linear(float r, float g, float b, float a) {
    return {linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a};
}

glm::vec4 Color::to_linear() const {
    return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
}

}  // namespace engine::render
