#pragma once
// A tiny anti-aliased rasteriser for icons: filled polygons and ellipses, an outline pass, PNG output.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "tools/assetgen/src/gltf_doc.hpp"

namespace assetgen {

class Canvas {
public:
    Canvas(int w, int h);
    int width() const { return w_; }
    int height() const { return h_; }

    // Shapes in canvas units (0..width, y down), coloured with a soft top-to-bottom shading.
    void polygon(const std::vector<glm::vec2>& pts, Colour c, float alpha = 1.0f, bool shade = true);
    void ellipse(glm::vec2 centre, glm::vec2 radii, Colour c, float alpha = 1.0f, bool shade = true);
    void line(glm::vec2 a, glm::vec2 b, float width, Colour c, float alpha = 1.0f);
    // A dark rim around everything drawn so far, so shapes stand out on dark and light tiles alike.
    void outline(Colour c, float radius);

    void set(int x, int y, glm::vec4 rgba) { px_[size_t(y * w_ + x)] = rgba; }
    glm::vec4 get(int x, int y) const { return px_[size_t(y * w_ + x)]; }

    std::vector<uint8_t> png(bool alpha) const;

private:
    template <class Inside>
    void fill(glm::vec2 lo, glm::vec2 hi, Inside inside, Colour c, float alpha, bool shade);
    int w_, h_;
    std::vector<glm::vec4> px_;  // straight (not premultiplied) RGBA
};

// Points of a shape turned about `centre` by `angle` radians (clockwise on screen for positive angles).
std::vector<glm::vec2> turned(std::vector<glm::vec2> pts, glm::vec2 centre, float angle);

}  // namespace assetgen
