/*
 * Paints filled shapes into a grid of float pixels and encodes the result as PNG. Polygons and
 * ellipses hand a bounding box and an inside test to fill, which turns sample hits into coverage
 * and blends the colour over what is already there; lines are drawn as thin polygons. Calls take
 * effect in order, so later shapes cover earlier ones, and the outline pass belongs after the
 * shapes it should surround.
 */
#include "tools/assetgen/src/raster.hpp"

#include <algorithm>
#include <cmath>

#include <stb_image_write.h>

namespace assetgen {

// Pixels start fully transparent and are stored row by row, so (x, y) sits at y * w + x.
Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w * h), glm::vec4(0)) {}

template <class Inside>
void Canvas::fill(glm::vec2 lo, glm::vec2 hi, Inside inside, Colour c, float alpha, bool shade) {
    constexpr int kSub = 4;  // 4 x 4 samples per pixel
    // The box is clipped to the canvas, so shapes may hang over the edge or lie wholly outside it.
    int x0 = std::max(0, int(std::floor(lo.x))), y0 = std::max(0, int(std::floor(lo.y)));
    int x1 = std::min(w_ - 1, int(std::ceil(hi.x))), y1 = std::min(h_ - 1, int(std::ceil(hi.y)));
    // At least 1, so that a flat shape does not divide by zero in the shading below.
    const float span = std::max(1.0f, hi.y - lo.y);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            // Samples sit at offsets 0.125, 0.375, 0.625 and 0.875 in both directions.
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx)
                    hits += inside(glm::vec2(float(x) + (float(sx) + 0.5f) / kSub,
                                             float(y) + (float(sy) + 0.5f) / kSub));
            if (!hits) continue;
            // Coverage scales the opacity: 8 hits out of 16 at alpha 1 give 0.5.
            float a = alpha * float(hits) / float(kSub * kSub);
            // Brightness falls from 1.15 at the top of the shape to 0.8 at its bottom; the clamp
            // below keeps bright colours within 1.
            float k = shade ? 1.15f - 0.35f * (float(y) + 0.5f - lo.y) / span : 1.0f;
            glm::vec3 src = glm::clamp(glm::vec3(c.r, c.g, c.b) * k, 0.0f, 1.0f);
            glm::vec4& d = px_[size_t(y * w_ + x)];
            // Source-over blending. The stored colour is not premultiplied, so the weighted sum is
            // divided by the new alpha; 0.5 over 0.5 gives an alpha of 0.75.
            float out_a = a + d.a * (1 - a);
            glm::vec3 rgb = out_a > 0 ? (src * a + glm::vec3(d) * d.a * (1 - a)) / out_a : glm::vec3(0);
            d = glm::vec4(rgb, out_a);
        }
}

void Canvas::polygon(const std::vector<glm::vec2>& pts, Colour c, float alpha, bool shade) {
    // With no points the box stays inverted, fill visits no pixel and the inside test never runs.
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (auto p : pts)
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    auto inside = [&pts](glm::vec2 p) {
        bool in = false;
        // Even-odd rule: a sample is inside when a ray to its right crosses an odd number of
        // edges, so concave outlines work too. The y test skips horizontal edges, which would
        // otherwise divide by zero.
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            if ((pts[i].y > p.y) != (pts[j].y > p.y) &&
                p.x < (pts[j].x - pts[i].x) * (p.y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
                in = !in;
        }
        return in;
    };
    fill(lo, hi, inside, c, alpha, shade);
}

void Canvas::ellipse(glm::vec2 ctr, glm::vec2 r, Colour c, float alpha, bool shade) {
    auto inside = [ctr, r](glm::vec2 p) {
        // Dividing by the radii turns the ellipse into a unit circle.
        glm::vec2 d = (p - ctr) / r;
        return glm::dot(d, d) <= 1.0f;
    };
    fill(ctr - r, ctr + r, inside, c, alpha, shade);
}

void Canvas::line(glm::vec2 a, glm::vec2 b, float width, Colour c, float alpha) {
    glm::vec2 d = b - a;
    float len = glm::length(d);
    // A zero-length line has no direction to take a normal from, so it draws nothing.
    if (len <= 0) return;
    glm::vec2 n = glm::vec2(-d.y, d.x) / len * (width * 0.5f);
    polygon({a + n, b + n, b - n, a - n}, c, alpha, false);
}

void Canvas::outline(Colour c, float radius) {
    // Results go to a copy while neighbours are read from the untouched pixels; writing in place
    // would let the rim grow from itself.
    std::vector<glm::vec4> out = px_;
    const int r = int(std::ceil(radius));
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            float cover = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w_ || yy >= h_) continue;
                    float dist = std::sqrt(float(dx * dx + dy * dy));
                    // The rim fades over one pixel: for radius 2 a neighbour at distance 1 counts
                    // fully, one at 2 counts half and one at 2.83 not at all.
                    float weight = std::clamp(radius + 0.5f - dist, 0.0f, 1.0f);
                    cover = std::max(cover, get(xx, yy).a * weight);
                }
            glm::vec4 d = get(x, y);
            // The rim goes underneath the shape.
            float a = d.a + cover * (1 - d.a);
            glm::vec3 rgb = a > 0 ? (glm::vec3(d) * d.a + glm::vec3(c.r, c.g, c.b) * cover * (1 - d.a)) / a
                                  : glm::vec3(0);
            out[size_t(y * w_ + x)] = glm::vec4(rgb, a);
        }
    px_ = std::move(out);
}

std::vector<uint8_t> Canvas::png(bool alpha) const {
    const int comp = alpha ? 4 : 3;
    std::vector<uint8_t> raw(size_t(w_ * h_ * comp));
    // Three components drop the alpha and keep the colour as stored. Rounding maps 0.5 to 128.
    for (size_t i = 0; i < px_.size(); ++i)
        for (int k = 0; k < comp; ++k)
            raw[i * comp + size_t(k)] = uint8_t(std::lround(std::clamp(px_[i][k], 0.0f, 1.0f) * 255.0f));
    std::vector<uint8_t> out;
    // The encoder delivers bytes through a C callback, so the lambda captures nothing, reaches the
    // output through ctx and appends whatever it is given.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w_, h_, comp, raw.data(), w_ * comp);
    return out;
}

std::vector<glm::vec2> turned(std::vector<glm::vec2> pts, glm::vec2 c, float a) {
    const float s = std::sin(a), co = std::cos(a);
    for (auto& p : pts) {
        // The offset is taken before p is overwritten, as both new coordinates need both old ones.
        glm::vec2 d = p - c;
        p = c + glm::vec2(d.x * co - d.y * s, d.x * s + d.y * co);
    }
    return pts;
}

}  // namespace assetgen
