/*
 * Records and submits one frame at a time through Vulkan and keeps the GPU copies of meshes,
 * textures, materials, shaders and render targets in tables looked up by id. Adding or removing a
 * resource changes its table at once, while the destruction of what a frame may still read is
 * queued in `deferred` and run by wait_frame. render() waits for the previous frame, rewrites
 * dirty materials, takes a FrameContext through setup, shadows, culling and drawing for each view,
 * then submits and presents. Buffers and descriptor sets are rewritten in place, which works
 * because one frame is in flight and its fence is waited on first.
 */
#include "engine/render/renderer.hpp"

#include "engine/render/memory.hpp"
#include "engine/render/pipelines.hpp"
#include "engine/render/swapchain.hpp"
#include "engine/render/vk_objects.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <unordered_map>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace engine::render {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Format of render targets unless the caller picks another, and the answer of window_format when
// there is no window.
constexpr VkFormat kTargetFormat = VK_FORMAT_R8G8B8A8_SRGB;
// Shared by the window, target and shadow depth images and by the pipeline key in collect_draws.
// Dynamic rendering wants pipeline and attachment formats to agree, so a change here has to reach
// them together.
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
// Each timed view takes a begin and an end query, so the pool holds 64. A 33rd view is still drawn
// but goes untimed.
constexpr uint32_t kMaxTimedViews = 32;

// Slot table: ids are never reused, and a removed slot takes no room (the game adds and removes
// meshes all the time).
template <typename T>
struct Slots {
    // A map keeps the address of an element fixed while others come and go; SortedDraw, BoundState
    // and Renderer::material rely on such pointers.
    std::map<uint32_t, T> items;
    uint32_t next = 0;
    // The id is the counter before the insert: in a fresh table the first add gives 0 and the
    // second 1, and removing 0 in between does not bring it back.
    uint32_t add(T v) {
        items.emplace(next, std::move(v));
        return next++;
    }
    // Unknown and removed ids give null. The passes take that as "not there" and skip the draw, so
    // a stale id in a draw list costs no more than the missing picture.
    T* get(uint32_t id) {
        auto it = items.find(id);
        return it == items.end() ? nullptr : &it->second;
    }
    const T* get(uint32_t id) const {
        auto it = items.find(id);
        return it == items.end() ? nullptr : &it->second;
    }
    // Empties the slot and gives what it held.
    std::optional<T> take(uint32_t id) {
        auto node = items.extract(id);
        if (!node) return std::nullopt;
        return std::move(node.mapped());
    }
};

// `aabb` is in mesh space and is brought into the world per draw by compute_world_boxes; `colors`
// feeds the pipeline key.
struct GpuMesh {
    Buffer vertices, indices;
    Buffer skin;  // joints and weights of skinned meshes
    uint32_t index_count = 0;
    Aabb aabb;
    bool colors = false;
};

// `target` doubles as the mark of ownership: when it is set, remove_texture and the destructor
// leave the image alone, because the target frees it.
struct GpuTexture {
    Image image;
    VkSampler sampler = VK_NULL_HANDLE;
    std::optional<TargetId> target;  // a render target's picture: the image belongs to the target
};

// A change sets `dirty`, and the set is rewritten at the start of the next frame, after the fence
// wait. `ready` decides whether the material is drawn and casts shadows.
struct GpuMaterial {
    PipelineKey key;        // kind, shader, bindings, alpha, cull, texturing
    StandardMaterial desc;  // standard and extended
    CustomMaterial custom;
    Buffer uniform;
    // Kept because a set has to be freed into the pool it came from, and allocate_set may have
    // moved on to a newer pool by then.
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    bool dirty = true;
    bool ready = false;  // its descriptor set is written
};

// One slice of the camera's view depth covered by a layer of the sun's shadow map.
struct Cascade {
    float far = 0.0f;
    float texel = 0.0f;  // world size of one shadow texel
    glm::mat4 view_proj{1.0f};
    // The kept layer of static casters: a larger square on the same texel grid and depth range, which
    // holds this layer at cache_offset texels from its corner while the camera stays in one cell.
    glm::mat4 cache_view_proj{1.0f};
    glm::ivec2 cache_offset{0};
};

// Texels the kept layer has beyond the shadow map on each axis: the camera can travel this far (an
// eighth of the slice) before the static casters are drawn again.
uint32_t cache_margin(uint32_t map_size) {
    // A map of 2048 texels gets 256 more, so its kept layer is 2304 wide. Maps under 8 texels
    // still get one, so that floor_to has a step above zero.
    return std::max<uint32_t>(map_size / 8, 1);
}

// Integer division rounds towards zero, so negative values with a remainder go one step further
// down: with a step of 256, 300 gives 256 and -1 gives -256. Otherwise the offset ix - cx in
// compute_cascades would turn negative there.
int64_t floor_to(int64_t v, int64_t step) {
    int64_t q = v / step;
    return (v % step != 0 && v < 0 ? q - 1 : q) * step;
}

// Splits along the view depth as CascadeShadowConfig describes; each slice of the camera's frustum is
// wrapped in a sphere, so its box in light space keeps its size as the camera turns, and its centre is
// moved in whole texels so that shadow edges do not crawl while the camera moves. The depth range is
// fixed per cell of the kept layer, so that the layer's depths stay valid for every position in it.
std::vector<Cascade> compute_cascades(const CameraView& cam, const CascadeShadowConfig& cfg,
                                      glm::vec3 light_dir, uint32_t map_size) {
    // The same clamp as in prepare_frame_buffers, which sizes the shadow images by it; shadow_pass
    // indexes their layers and the cache by the size of this result.
    uint32_t n = std::clamp<uint32_t>(cfg.num_cascades, 1, kMaxCascades);
    float min_d = std::max(cfg.minimum_distance, 0.0f);
    // Keeps the far bound above the near one, so the radius, the texel size and the ratio below
    // stay above zero even for an empty or reversed range.
    float max_d = std::max(cfg.maximum_distance, min_d + 1e-3f);
    std::vector<float> fars(n);
    if (n == 1) {
        fars[0] = max_d;
    } else {
        // Far bounds grow by a constant factor: a first bound of 10, a maximum of 1000 and three
        // cascades give 10, 100 and 1000. The clamp keeps the divisor above zero, and n - 1 is at
        // least 1 in this branch.
        float first = std::clamp(cfg.first_cascade_far_bound, min_d + 1e-3f, max_d);
        for (uint32_t i = 0; i < n; ++i)
            fars[i] = first * std::pow(max_d / first, float(i) / float(n - 1));
    }
    float aspect = cam.viewport_size.y > 0.0f ? cam.viewport_size.x / cam.viewport_size.y : 1.0f;
    float ty = std::tan(cam.projection.fov_y * 0.5f), tx = ty * aspect;
    // lookAt needs an up vector that is not parallel to the view direction, so a sun almost
    // straight above or below switches to Z.
    glm::vec3 up = std::abs(light_dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    // Rotation alone, without the camera's position: a fixed world point keeps its light-space
    // coordinates from frame to frame, which the snapping to texels and cells depends on.
    glm::mat4 light_rot = glm::lookAt(glm::vec3(0.0f), light_dir, up);
    const int64_t margin = cache_margin(map_size);
    std::vector<Cascade> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        // A later slice starts before the previous one ends: after a far bound of 10 and with an
        // overlap of 0.2 it starts at 8, so both layers cover 8 to 10.
        float near = i == 0 ? min_d : fars[i - 1] * (1.0f - std::clamp(cfg.overlap_proportion, 0.0f, 1.0f));
        float far = fars[i];
        // Sphere around the slice, in camera space (looking along -Z).
        float k2 = tx * tx + ty * ty;
        // The centre is as far from the near corners as from the far ones, which solves to (near +
        // far)(1 + k2) / 2, but it is not put past the far bound. With near 0, far 10 and k2 0.25
        // it lies at depth 6.25, and the radius also comes to 6.25.
        float zc = std::min(far, 0.5f * (near + far) * (1.0f + k2));
        // The distance to a far corner. When the centre was held back at the far bound, the near
        // corners are closer than that, so the sphere still wraps the slice.
        float radius = std::sqrt((far - zc) * (far - zc) + far * far * k2);
        glm::vec3 centre = glm::vec3(cam.world * glm::vec4(0.0f, 0.0f, -zc, 1.0f));
        float texel = 2.0f * radius / float(map_size);
        // World width of one cell. Movement of the centre inside a cell leaves cache_view_proj
        // unchanged, and that matrix is what shadow_pass compares to decide on a redraw.
        float cell = float(margin) * texel;
        glm::vec3 c = glm::vec3(light_rot * glm::vec4(centre, 1.0f));
        // The matrices are built from these whole numbers, so a move of the centre shorter than a
        // texel leaves the picture's grid as it is or shifts it by one full texel.
        int64_t ix = int64_t(std::floor(c.x / texel)), iy = int64_t(std::floor(c.y / texel));
        int64_t cx = floor_to(ix, margin), cy = floor_to(iy, margin);
        // Depth is snapped to the coarser cell step because a shift along the light changes the
        // stored depth values, whereas a shift across it is made up for by copying from another
        // offset.
        float cz = std::floor(c.z / cell) * cell;
        // Casters between the sun and the slice are kept by a long reach towards the light; a cell's
        // worth more covers every centre in the cell.
        float reach = radius + std::max(4.0f * radius, 100.0f) + cell;
        // The range runs from `reach` on the sun's side of cz to `radius` beyond it. The real
        // centre lies up to one cell nearer the sun than cz, so its sphere fits at both ends.
        float depth = reach + radius;
        glm::mat4 light_view =
            glm::translate(glm::mat4(1.0f), -glm::vec3(float(ix) * texel, float(iy) * texel, cz + reach)) *
            light_rot;
        glm::mat4 cache_view =
            glm::translate(glm::mat4(1.0f), -glm::vec3(float(cx) * texel, float(cy) * texel, cz + reach)) *
            light_rot;
        glm::mat4 proj = glm::orthoRH_ZO(-radius, radius, -radius, radius, 0.0f, depth);
        // One cell wider on the positive sides and drawn over map_size + margin texels, which
        // keeps the texel size of proj. The shadow map's corner therefore falls on texel (ix - cx,
        // iy - cy) of the kept layer.
        glm::mat4 cache_proj = glm::orthoRH_ZO(-radius, radius + cell, -radius, radius + cell, 0.0f, depth);
        // Both offsets lie between 0 and margin - 1, so the copied square stays inside the kept
        // layer: with a map of 2048, at most 255 + 2048 = 2303 of 2304 texels.
        out[i] = {far, texel, proj * light_view, cache_proj * cache_view,
                  glm::ivec2(int(ix - cx), int(iy - cy))};
    }
    return out;
}

// Frames a non-skinned caster keeps its mesh and transform before it counts as static: things that
// stop only briefly do not make the cached shadow layers be drawn again and again.
constexpr uint32_t kSettleFrames = 8;
// Beyond this many rectangles drawn over by moving casters, one box around them all is restored.
constexpr size_t kMaxMovedRects = 64;

// Spreads a change of one input bit over the whole result, so that similar keys can be chained by
// xor or added up without cancelling each other out. The arithmetic wraps, which is well defined
// for unsigned integers.
uint64_t mix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Identity of a non-skinned caster as the shadow map sees it: its mesh, transform and layers.
uint64_t caster_key(const DrawItem& d) {
    uint64_t h = mix64((uint64_t(d.mesh.value) << 32) | d.layers);
    // The matrix is hashed by its bits, so the smallest change of the transform gives another key
    // and makes the caster count as moving again; 0.0 and -0.0 differ as well.
    uint32_t words[16];
    std::memcpy(words, &d.model[0][0], sizeof words);
    for (uint32_t w : words)
        h = mix64(h ^ w);
    // In settled_casters 0 means "not settled", so a hash that comes out as 0 is replaced.
    return h ? h : 1;
}

// The texels of a shadow layer under which the given world points lie, with `pad` texels to spare;
// none when outside.
std::optional<VkRect2D> texels_under(const glm::mat4& light_view_proj, const glm::vec3* points, size_t count,
                                     uint32_t size, float pad) {
    // Starts reversed, so the first point sets both ends; with no points the rectangle comes out
    // empty and none is returned.
    glm::vec2 lo(1e30f), hi(-1e30f);
    for (size_t i = 0; i < count; ++i) {
        glm::vec2 p = glm::vec2(light_view_proj * glm::vec4(points[i], 1.0f));  // orthographic: w is 1
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    float s = float(size);
    // With size 2048 and a pad of 1, clip-space x from -0.5 to 0 covers texels 511 to 1025. The
    // clamp comes before the cast because a point far outside could exceed what an int holds.
    int x0 = int(std::clamp(std::floor((lo.x * 0.5f + 0.5f) * s) - pad, 0.0f, s));
    int y0 = int(std::clamp(std::floor((lo.y * 0.5f + 0.5f) * s) - pad, 0.0f, s));
    int x1 = int(std::clamp(std::ceil((hi.x * 0.5f + 0.5f) * s) + pad, 0.0f, s));
    int y1 = int(std::clamp(std::ceil((hi.y * 0.5f + 0.5f) * s) + pad, 0.0f, s));
    // Points that lie wholly beyond one side are clamped to the same edge, which leaves no width
    // or height.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return VkRect2D{{x0, y0}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
}

// The texels a world box can cover, with a texel to spare.
std::optional<VkRect2D> shadow_texels(const glm::mat4& light_view_proj, const Aabb& box, uint32_t size) {
    // The bits of i pick the minimum or maximum per axis. Under a linear map the extremes of a box
    // lie at its corners, so these eight points bound it whatever the light's direction.
    glm::vec3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                      i & 4 ? box.max.z : box.min.z};
    return texels_under(light_view_proj, corners, 8, size, 1.0f);
}

// The texels of a cascade's layer over which the camera sees, up to the cascade's far bound: the sun
// travels along the layer's depth, so only casters over these texels can shade what the camera shows.
// A few texels more cover the lookups' normal offset and filter.
VkRect2D view_texels(const glm::mat4& camera_view_proj, glm::vec3 cam_pos, glm::vec3 forward,
                     const glm::mat4& light_view_proj, float far, uint32_t size) {
    // The camera's own frustum is tighter than the sphere the layer covers, which lets shadow_pass
    // drop more moving casters. It begins at the camera's near plane and not at the slice's, so
    // for later cascades the rectangle is larger than strictly needed.
    const glm::mat4 to_world = glm::inverse(camera_view_proj);
    glm::vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        glm::vec4 h =
            to_world * glm::vec4(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f, 1.0f);
        corners[i] = glm::vec3(h) / h.w;
        if (i & 4) {  // on the far plane: brought back along its ray to the cascade's far bound
            float depth = glm::dot(corners[i] - cam_pos, forward);
            // Scaling by far / depth keeps the corner on its ray: with the far plane at depth 200
            // and a bound of 50, it comes back to a quarter of the way. A far plane nearer than
            // the bound stays where it is.
            if (depth > far) corners[i] = cam_pos + (corners[i] - cam_pos) * (far / depth);
        }
    }
    // The empty rectangle at the origin overlaps none of the clamped caster rectangles, so when
    // the camera sees nothing of the layer its moving casters are left out.
    return texels_under(light_view_proj, corners, 8, size, 4.0f).value_or(VkRect2D{{0, 0}, {0, 0}});
}

// The rectangles are half open: two that share an edge, such as x 0 to 10 and 10 to 20, have no
// texel in common and do not overlap.
bool overlap(const VkRect2D& a, const VkRect2D& b) {
    return a.offset.x < b.offset.x + int32_t(b.extent.width) &&
           b.offset.x < a.offset.x + int32_t(a.extent.width) &&
           a.offset.y < b.offset.y + int32_t(b.extent.height) &&
           b.offset.y < a.offset.y + int32_t(a.extent.height);
}

// The smallest rectangle around both: (0, 0) to (4, 4) and (2, 2) to (6, 6) give (0, 0) to (6, 6).
// It may take in texels neither had, which costs some copying but does no harm, as the kept layer
// holds the right static depth there too.
VkRect2D merged(const VkRect2D& a, const VkRect2D& b) {
    int32_t x0 = std::min(a.offset.x, b.offset.x), y0 = std::min(a.offset.y, b.offset.y);
    int32_t x1 = std::max(a.offset.x + int32_t(a.extent.width), b.offset.x + int32_t(b.extent.width));
    int32_t y1 = std::max(a.offset.y + int32_t(a.extent.height), b.offset.y + int32_t(b.extent.height));
    return {{x0, y0}, {uint32_t(x1 - x0), uint32_t(y1 - y0)}};
}

// Rectangles that do not overlap and together cover `rects`: one copy then writes each texel once.
std::vector<VkRect2D> disjoint_cover(std::vector<VkRect2D> rects) {
    // The search below compares pairs and starts again after each merge, so its cost climbs
    // steeply with the count. Past the limit one larger copy takes its place; rects[0] exists
    // because the list is longer than the limit.
    if (rects.size() > kMaxMovedRects) {
        VkRect2D all = rects[0];
        for (const VkRect2D& r : rects)
            all = merged(all, r);
        return {all};
    }
    // A merged rectangle may reach one it was already compared with, so the search starts over
    // until a pass finds no overlap. Each merge removes a rectangle, so the loop ends; an empty
    // list passes through unchanged.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < rects.size() && !changed; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (overlap(rects[i], rects[j])) {
                    rects[i] = merged(rects[i], rects[j]);
                    rects.erase(rects.begin() + std::ptrdiff_t(j));
                    changed = true;
                    break;
                }
    }
    return rects;
}

// Joints count when the mesh has skin data and the draw's whole range lies inside the frame's
// matrices: offset 60 with 10 joints needs 70 of them. Otherwise the mesh is drawn rigid with its
// model matrix. World boxes, shadows and the picture ask this same question, so they agree on
// where a mesh is.
bool skinned_draw(const DrawItem& d, const GpuMesh& mesh, const FrameDesc& frame) {
    return d.joint_count > 0 && mesh.skin.buffer &&
           size_t(d.joint_offset) + d.joint_count <= frame.joint_matrices.size();
}

// `layout` is the colour image's layout once the commands recorded so far have run. Barriers take
// it as their old layout, so code that moves the image to another one has to update it as well.
struct Target {
    Image color, depth;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

// A job starts in shots_pending, gets its read-back buffer in capture_screenshots and is written
// to a file after the frame's fence. One that could not be captured returns to the pending list
// with `captured` still false.
struct ScreenshotJob {
    std::string path;
    std::optional<TargetId> target;
    Buffer readback;
    uint32_t width = 0, height = 0;
    bool bgra = false;
    bool captured = false;
};

// glm keeps a matrix as 16 consecutive floats, column by column, which is also how GLSL blocks
// store a mat4 by default, so the 64 bytes go over as they are.
void copy_matrix(float* dst, const glm::mat4& m) {
    std::memcpy(dst, &m[0][0], 64);
}

// The point lights nearest to the camera, each with what it gives per steradian; gives their count.
size_t write_point_lights(ViewUniform& u, const std::vector<PointLight>& lights, glm::vec3 cam_pos,
                          uint32_t layers) {
    // Lights without range or output, or without a layer in common with the view, are dropped
    // before the sort so that they cannot take up one of the kMaxPointLights places.
    std::vector<const PointLight*> points;
    for (const PointLight& p : lights)
        if (p.range > 0.0f && p.intensity > 0.0f && (p.layers & layers)) points.push_back(&p);
    // Stable, so lights at the same distance keep the frame's order and the choice between them at
    // the limit does not change from frame to frame.
    std::stable_sort(points.begin(), points.end(), [&](auto* a, auto* b) {
        return glm::distance(a->position, cam_pos) < glm::distance(b->position, cam_pos);
    });
    if (points.size() > kMaxPointLights) points.resize(kMaxPointLights);
    for (size_t i = 0; i < points.size(); ++i) {
        const PointLight& p = *points[i];
        // A source that shines evenly spreads its lumens over 4 pi steradians: 1256.64 lumens give
        // 100 per steradian, which then scales the linear colour.
        glm::vec3 c = glm::vec3(p.color.to_linear()) * (p.intensity / (4.0f * glm::pi<float>()));
        // Eight floats per light: position in 0 to 2, range in 3, colour in 4 to 6 and radius in
        // 7.
        float* dst = u.point_lights[i];
        std::memcpy(dst, &p.position[0], 12);
        dst[3] = p.range;
        std::memcpy(dst + 4, &c[0], 12);
        dst[7] = p.radius;
    }
    return points.size();
}

// A draw that survived culling, with the pipeline state it needs in this view.
struct SortedDraw {
    // These pointers lead into the frame's draw list and the resource tables, so the lists must
    // not outlive the render() call that filled them.
    const DrawItem* item;
    const GpuMesh* mesh;
    GpuMaterial* mat;
    PipelineKey key;
    float depth;  // along the camera's forward axis
};

// What the passes of one frame hand each other.
struct FrameContext {
    // Held by reference: the caller's FrameDesc has to stay alive until render() returns, as the
    // views point into it and the boxes and settled casters follow the indices of its draws.
    const FrameDesc& frame;
    FrameStats stats;
    std::vector<PassTiming> timings;
    std::map<std::string, double> gpu_ms;  // of the frame that finished before this one, by view name
    std::vector<const ViewDesc*> views;    // in drawing order
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    uint32_t image_index = UINT32_MAX;  // the acquired window image
    bool window_ok = false;
    // UNDEFINED also says that no view has drawn into the window image yet, which
    // capture_screenshots and finish_window_image test for.
    VkImageLayout window_layout = VK_IMAGE_LAYOUT_UNDEFINED;  // of the window image, as views draw it
    bool shadows = false;
    glm::vec4 ambient{0.0f}, sun_color{0.0f};
    glm::vec4 sun_dir{0.0f};                 // w is 1 when the sun lights the frame
    std::vector<std::optional<Aabb>> boxes;  // world box of each draw; none for a missing mesh
    // Per draw: the key of a shadow caster that has stood still long enough to be cached, else 0.
    std::vector<uint64_t> settled_casters;
    bool casters_settled = false;             // settled_casters is filled (once per frame)
    std::vector<SortedDraw> opaque, blended;  // one view's draws; the storage is kept between views
};

// The colour and depth images one view draws into.
struct ViewTarget {
    VkImage color_image;
    VkImageView color_view;
    VkFormat color_format;
    VkImageLayout* layout;  // the target's own, or the frame's window layout
    const Image* depth;
    uint32_t w, h;
};

// One camera as its passes see it.
struct ViewSetup {
    glm::mat4 view_proj{1.0f};
    glm::vec3 cam_pos{0.0f}, forward{0.0f};
    bool point_lights = false;
    bool sun = false;  // the sun shares a layer with the view
    uint32_t layers = 1;
    std::vector<Cascade> cascades;
    uint32_t view_offset = 0;  // of its uniform in the view buffer
};

// What the command buffer has bound, so that runs of equal state bind once.
struct BoundState {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    const GpuMaterial* mat = nullptr;
    const GpuMesh* mesh = nullptr;
    bool skin = false;
};

}  // namespace

// The state behind Renderer and the steps of a frame. One command buffer, one fence and one
// acquire semaphore serve the single frame in flight. The Device is held by reference and has to
// outlive this object.
struct Renderer::Impl {
    Device& dev;
    VkDevice device;
    Allocator alloc;
    Pipelines pipes;

    std::vector<VkDescriptorPool> pools;
    // Keyed by (linear, repeat), so at most four exist. Textures hold the handle without owning
    // it; the destructor destroys the samplers from here.
    std::map<std::pair<bool, bool>, VkSampler> samplers;
    // Takes the place of a missing base colour texture, so that binding 1 of a standard or
    // extended material has a valid image.
    GpuTexture white;

    Slots<GpuMesh> meshes;
    Slots<GpuTexture> textures;
    Slots<GpuMaterial> materials;
    Slots<Target> targets;

    // Window.
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    Swapchain swapchain;
    Image window_depth;
    // The size last reported by the window; it can differ from swapchain.extent until the
    // swapchain has been made anew.
    uint32_t window_w = 0, window_h = 0;
    bool vsync = true;
    // Set by a new size, a change of vsync and by acquire or present results; acquire_window_image
    // acts on it before it takes the next image.
    bool swapchain_stale = false;

    // Frame resources: one frame in flight.
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    Buffer view_buffer;
    VkDescriptorSet view_set = VK_NULL_HANDLE;
    // Distance between two view uniforms in view_buffer; create() sets it to a multiple of the
    // device's offset alignment.
    VkDeviceSize view_stride = 256;
    VkQueryPool queries = VK_NULL_HANDLE;
    double timestamp_period_ns = 0.0;
    std::vector<std::string> timed_names;         // names of the views timed in the frame in flight
    std::vector<std::function<void()>> deferred;  // destructions waiting for the frame in flight

    std::vector<ScreenshotJob> shots_pending, shots_in_flight;
    std::vector<Result<std::string>> shot_results;

    // Joint matrices of the frame's skinned draws (set 0, binding 1).
    Buffer joint_buffer;
    // The sun's shadow cascades (set 0, binding 2): one depth layer per cascade.
    Image shadow;
    std::vector<VkImageView> shadow_layer_views;
    VkSampler shadow_sampler = VK_NULL_HANDLE;
    uint32_t shadow_layers = 0;
    uint32_t shadow_map_size = 2048;
    // The static casters' depth, one layer per cascade, kept between frames (see shadow_pass); a little
    // larger than the shadow map, so that it stays valid while the camera moves a short way.
    struct CachedCascade {
        bool valid = false;
        glm::mat4 view_proj{1.0f};  // of the kept layer
        uint64_t casters = 0;       // sum of the mixed keys of the static casters drawn
        uint32_t count = 0;
        glm::ivec2 offset{-1};        // where in the kept layer the shadow map's layer was copied from
        std::vector<VkRect2D> moved;  // drawn over by moving casters since
    };
    Image shadow_static;
    std::vector<VkImageView> shadow_static_views;
    bool shadow_static_drawn = false;  // in TRANSFER_SRC_OPTIMAL layout once drawn
    std::vector<CachedCascade> shadow_cache;
    // Replaced by settle_casters in each frame that draws sun shadows, so a caster that moves or
    // disappears loses its age.
    std::unordered_map<uint64_t, uint32_t> caster_age;  // frames each non-skinned caster has stood still
    // Counts up and is not reused, so a material that still names a removed shader cannot end up
    // with a newer one.
    uint32_t next_shader = 0;

    explicit Impl(Device& d) : dev(d), device(d.device()), alloc(d.physical(), d.device()) {
        targets.next = 1;  // target id 0 stays unused: image nodes take 0 for "no target"
    }

    // Points set 0 at the current view buffer, joint buffer and shadow map. It has to run again
    // whenever one of them is replaced, as the ensure functions do, and the three must exist by
    // then. The view binding covers a single uniform; the dynamic offset given when the set is
    // bound picks the view.
    void write_view_set() {
        VkDescriptorBufferInfo view_info{view_buffer.buffer, 0, sizeof(ViewUniform)};
        VkDescriptorBufferInfo joint_info{joint_buffer.buffer, 0, VK_WHOLE_SIZE};
        VkDescriptorImageInfo shadow_info{shadow_sampler, shadow.view,
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w[3] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                     {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                     {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
        for (uint32_t i = 0; i < 3; ++i) {
            w[i].dstSet = view_set;
            w[i].dstBinding = i;
            w[i].descriptorCount = 1;
        }
        w[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        w[0].pBufferInfo = &view_info;
        w[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        w[1].pBufferInfo = &joint_info;
        w[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[2].pImageInfo = &shadow_info;
        vkUpdateDescriptorSets(device, 3, w, 0, nullptr);
    }

    bool ensure_joint_buffer(size_t matrices) {
        // A matrix takes 64 bytes. Room for 64 of them is the least, so the binding has a buffer
        // even without skinned draws, and twice the need is allocated: 100 matrices need 6400
        // bytes and get 12800, enough for up to 200.
        VkDeviceSize need = std::max<VkDeviceSize>(matrices, 64) * 64;
        if (joint_buffer.buffer && joint_buffer.size >= need) return true;
        // Destroyed at once and not deferred, because this is reached before the first frame or
        // after wait_frame, when no submitted work reads the buffer.
        if (joint_buffer.buffer) destroy_buffer(device, alloc, joint_buffer);
        joint_buffer = create_buffer(device, alloc, need * 2, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
        if (!joint_buffer.buffer) return false;
        // During create() there is no view set yet; ensure_view_buffer, which comes last there,
        // allocates and writes it.
        if (view_set) write_view_set();
        return true;
    }

    // One 2D view per layer, because each cascade is rendered on its own, while shaders sample the
    // array through the image's own view.
    std::vector<VkImageView> layer_views(const Image& image, uint32_t layers) {
        std::vector<VkImageView> views;
        for (uint32_t i = 0; i < layers; ++i) {
            VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            vi.image = image.image;
            vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vi.format = depth_format;
            vi.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, i, 1};
            VkImageView v;
            vkCreateImageView(device, &vi, nullptr, &v);
            views.push_back(v);
        }
        return views;
    }

    void destroy_shadow_maps() {
        for (VkImageView v : shadow_layer_views)
            vkDestroyImageView(device, v, nullptr);
        for (VkImageView v : shadow_static_views)
            vkDestroyImageView(device, v, nullptr);
        shadow_layer_views.clear();
        shadow_static_views.clear();
        if (shadow.image) destroy_image(device, alloc, shadow);
        if (shadow_static.image) destroy_image(device, alloc, shadow_static);
    }

    // Called between frames only (the frame in flight has finished).
    bool ensure_shadow_map(uint32_t size, uint32_t layers) {
        // Spare layers are kept, so going from four cascades to two and back does not rebuild the
        // images; a change of size does.
        if (shadow.image && shadow.width == size && shadow_layers >= layers) return true;
        destroy_shadow_maps();
        shadow = create_image_layers(device, alloc, size, size, layers, depth_format,
                                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                     VK_IMAGE_ASPECT_DEPTH_BIT);
        // Has to be the same margin that compute_cascades uses, as its cache_offset reaches up to
        // margin - 1 texels into the extra strip.
        const uint32_t kept = size + cache_margin(size);
        shadow_static =
            create_image_layers(device, alloc, kept, kept, layers, depth_format,
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                VK_IMAGE_ASPECT_DEPTH_BIT);
        if (!shadow.image || !shadow_static.image) return false;
        shadow_layers = layers;
        shadow_layer_views = layer_views(shadow, layers);
        shadow_static_views = layer_views(shadow_static, layers);
        // The new images hold nothing yet: the barrier in shadow_pass has to start from UNDEFINED
        // again, and each cached layer has to be drawn before it is copied from.
        shadow_static_drawn = false;
        shadow_cache.assign(layers, {});
        // Sampled before any shadow pass when a frame has no sun: cleared to "nothing in the way".
        dev.submit_now([&](VkCommandBuffer c) {
            image_barrier(c, shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                          VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, layers);
            // Depth 1 is the farthest value, so reference depths up to it pass the less-or-equal
            // test of the shadow sampler.
            VkClearDepthStencilValue one{1.0f, 0};
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, layers};
            vkCmdClearDepthStencilImage(c, shadow.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &one, 1,
                                        &range);
            image_barrier(c, shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                          VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                          VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, layers);
        });
        if (view_set) write_view_set();
        return true;
    }

    // Whether a draw puts its depth into the shadow map of a view with `layers`.
    bool shadow_caster(const DrawItem& d, uint32_t layers) const {
        // Blended materials cast no shadow, nor does one whose descriptor set is not written. A
        // draw that passes has a mesh and therefore a world box, which record_shadow_casters and
        // shadow_pass use without checking again.
        if (!d.casts_shadows || !(d.layers & layers)) return false;
        const GpuMaterial* mat = materials.get(d.material.value);
        return meshes.get(d.mesh.value) && mat && mat->ready && mat->key.alpha == AlphaMode::Opaque;
    }

    // Depth of the given casters seen from the sun into one layer, cleared first or drawn over what it
    // holds.
    void record_shadow_casters(VkCommandBuffer cmd, VkImageView layer_view, uint32_t size, bool clear,
                               const glm::mat4& light_view_proj, uint32_t view_offset, const FrameDesc& frame,
                               const std::vector<uint32_t>& draws, FrameStats& stats) {
        VkRenderingAttachmentInfo depth_att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth_att.imageView = layer_view;
        depth_att.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        // CLEAR starts a kept layer from nothing, and with an empty draw list it simply empties
        // it. LOAD draws the moving casters over the static depth that was copied in just before.
        depth_att.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        depth_att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depth_att.clearValue.depthStencil = {1.0f, 0};
        VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
        ri.renderArea = {{0, 0}, {size, size}};
        ri.layerCount = 1;
        ri.pDepthAttachment = &depth_att;
        vkCmdBeginRendering(cmd, &ri);
        set_viewport(cmd, size, size);
        // Skinned casters read their joint matrices from this set. The offset has to be passed
        // because the set contains a dynamic uniform buffer.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipes.shadow_layout, 0, 1, &view_set, 1,
                                &view_offset);
        // Neither 0 nor 1, so the first draw binds its pipeline; afterwards a bind happens where
        // rigid and skinned casters follow each other.
        int bound = -1;
        for (uint32_t i : draws) {
            const DrawItem& d = frame.draws[i];
            const GpuMesh* mesh = meshes.get(d.mesh.value);
            bool skinned = skinned_draw(d, *mesh, frame);
            VkPipeline p = pipes.shadow(skinned);
            if (!p) continue;
            if (bound != int(skinned)) {
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
                bound = int(skinned);
            }
            VkDeviceSize zero = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &mesh->vertices.buffer, &zero);
            if (skinned) vkCmdBindVertexBuffers(cmd, 1, 1, &mesh->skin.buffer, &zero);
            vkCmdBindIndexBuffer(cmd, mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            // 128 bytes, the least push constant space Vulkan promises. The light matrix fills the
            // first 64; from byte 64 comes the model matrix or, for a skinned caster, the joint
            // offset as an unconverted integer.
            float push[32] = {};
            copy_matrix(push, light_view_proj);
            if (skinned)
                std::memcpy(push + 16, &d.joint_offset, 4);
            else
                copy_matrix(push + 16, d.model);
            vkCmdPushConstants(cmd, pipes.shadow_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
            vkCmdDrawIndexed(cmd, mesh->index_count, 1, 0, 0, 0);
            ++stats.shadow_draws;
        }
        vkCmdEndRendering(cmd);
    }

    // Blocks until the submitted frame is done, then runs the queued destructions, in that order
    // because they free what the frame may still read. A second call between two frames finds the
    // fence still signalled and an empty queue.
    void wait_frame() {
        vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
        for (auto& f : deferred)
            f();
        deferred.clear();
    }

    // Tries the newest pool and, when that is full or there is none, adds a pool and tries once
    // more; null after the second failure. `out_pool` tells the caller where to free the set
    // later. The view set passes null, as it lives as long as its pool.
    VkDescriptorSet allocate_set(VkDescriptorSetLayout layout, VkDescriptorPool* out_pool) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!pools.empty()) {
                if (VkDescriptorSet set = allocate_descriptor_set(device, pools.back(), layout)) {
                    if (out_pool) *out_pool = pools.back();
                    return set;
                }
            }
            VkDescriptorPoolSize sizes[6] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
                                             {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8},
                                             {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256},
                                             {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 8},
                                             {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 64},
                                             {VK_DESCRIPTOR_TYPE_SAMPLER, 64}};
            // The FREE flag is required because material sets are given back one at a time,
            // through vkFreeDescriptorSets.
            pools.push_back(create_descriptor_pool(device, sizes, 6, 256,
                                                   VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT));
        }
        return VK_NULL_HANDLE;
    }

    // Passes a compile error on. Otherwise the modules go into pipes.shaders under a new id and
    // remain there until remove_shader takes them out.
    Result<ShaderId> add_shader(const Result<ShaderModules>& m) {
        if (!m) return base::err(m.error());
        ShaderId id{next_shader++};
        pipes.shaders[id.value] = m.value();
        return id;
    }

    VkSampler sampler(SamplerDesc s) {
        auto key = std::make_pair(s.linear, s.repeat);
        if (auto it = samplers.find(key); it != samplers.end()) return it->second;
        return samplers[key] = create_sampler(
                   device, s.linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST,
                   s.repeat ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    }

    // Makes a sampled image from RGBA pixels without row padding. The byte count has to be width x
    // height x 4, so 2x2 needs 16 bytes; the check comes first because the copy fills the whole
    // image from that data.
    Result<GpuTexture> upload_texture(const ImageData& img, SamplerDesc sd) {
        if (img.width == 0 || img.height == 0 || img.rgba.size() != size_t(img.width) * img.height * 4)
            return base::err(
                fmt::format("texture {}x{} has {} bytes of pixels", img.width, img.height, img.rgba.size()));
        GpuTexture t;
        // With an sRGB format, sampling returns linear values. Colour pictures therefore need
        // `srgb` set, while plain data must not have it.
        t.image = create_image(device, alloc, img.width, img.height,
                               img.srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                               VK_IMAGE_ASPECT_COLOR_BIT);
        if (!t.image.image) return base::err("out of memory for a texture");
        if (!upload_image(dev, alloc, t.image, img.rgba.data(), img.rgba.size(), VK_PIPELINE_STAGE_2_NONE, 0,
                          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT)) {
            destroy_image(device, alloc, t.image);
            return base::err("out of memory for a texture upload");
        }
        t.sampler = sampler(sd);
        return t;
    }

    // Brings the uniform, the descriptor set and the pipeline key in line with `desc`. It
    // overwrites what earlier draws read, so it must run after the fence wait, as it does in
    // begin_frame.
    void write_material(GpuMaterial& m) {
        if (m.key.kind == MaterialKind::Custom) {
            write_custom_material(m);
            return;
        }
        const StandardMaterial& d = m.desc;
        m.key.alpha = d.alpha_mode;
        m.key.cull = d.cull_mode;
        // Extended materials do not take the unlit pipeline variant; for them the setting reaches
        // the shader through the flags in params[3] alone.
        m.key.unlit = d.unlit && m.key.kind == MaterialKind::Standard;
        MaterialUniform u{};
        glm::vec4 base = d.base_color.to_linear();
        std::memcpy(u.base_color, &base[0], 16);
        u.emissive[0] = d.emissive.x;
        u.emissive[1] = d.emissive.y;
        u.emissive[2] = d.emissive.z;
        u.params[0] = d.perceptual_roughness;
        u.params[1] = d.metallic;
        u.params[2] = d.reflectance;
        // The bits travel as a float because they share a vector with the other parameters; small
        // whole numbers survive that conversion exactly.
        uint32_t flags =
            (d.unlit ? kMaterialFlagUnlit : 0) | (d.alpha_mode == AlphaMode::Blend ? kMaterialFlagBlend : 0);
        u.params[3] = float(flags);
        std::memcpy(m.uniform.alloc.mapped, &u, sizeof u);

        // An id whose texture has been removed is treated like no texture at all.
        const GpuTexture* tex = d.base_color_texture ? textures.get(d.base_color_texture->value) : nullptr;
        // Without a texture the shaders skip the sample; extensions keep it, they may read in_uv.
        m.key.textured = tex || m.key.kind == MaterialKind::Extended;
        if (!tex) tex = &white;
        VkDescriptorBufferInfo bi{m.uniform.buffer, 0, sizeof(MaterialUniform)};
        VkDescriptorImageInfo ii{tex->sampler, tex->image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet w[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                     {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
        w[0].dstSet = m.set;
        w[0].dstBinding = 0;
        w[0].descriptorCount = 1;
        w[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w[0].pBufferInfo = &bi;
        w[1].dstSet = m.set;
        w[1].dstBinding = 1;
        w[1].descriptorCount = 1;
        w[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[1].pImageInfo = &ii;
        vkUpdateDescriptorSets(device, 2, w, 0, nullptr);
        m.dirty = false;
        m.ready = true;
    }

    // Ordinary textures have an empty `target` and so never match. A material of either family has
    // a single texture slot, so one lookup settles it.
    bool samples_target(const GpuMaterial& m, TargetId target) const {
        auto tex = m.key.kind == MaterialKind::Custom ? m.custom.texture : m.desc.base_color_texture;
        const GpuTexture* t = tex ? textures.get(tex->value) : nullptr;
        return t && t->target == target;
    }

    void write_custom_material(GpuMaterial& m) {
        const CustomMaterial& c = m.custom;
        // Cleared before the early returns: a material that cannot be drawn is not tried again in
        // each frame but waits until an update or the removal of its texture marks it dirty.
        m.dirty = false;
        m.ready = false;
        m.key.alpha = c.alpha_mode;
        m.key.cull = c.cull_mode;
        m.key.shader = c.shader.value;
        m.key.textured = false;
        const GpuTexture* tex = c.texture ? textures.get(c.texture->value) : nullptr;
        if ((c.texture && !tex) || !pipes.shaders.contains(c.shader.value)) return;  // not drawn
        uint32_t bits =
            (c.texture ? kCustomBindingTexture : 0) | (c.uniform.empty() ? 0 : kCustomBindingUniform);
        // The layout depends on which bindings are in use, so a material that gains or loses its
        // texture or uniform needs a set of another layout. The old one can be freed directly,
        // since the last frame has finished by the time materials are written.
        if (!m.set || bits != m.key.custom_bindings) {
            if (m.set) vkFreeDescriptorSets(device, m.pool, 1, &m.set);
            m.set = allocate_set(pipes.custom_layouts[bits], &m.pool);
            m.key.custom_bindings = bits;
        }
        // Rounded up to a multiple of 16, so 20 bytes of data get a buffer of 32. The memset below
        // makes the remaining 12 read as zero.
        VkDeviceSize ubytes = (c.uniform.size() + 15) / 16 * 16;
        if (m.uniform.size != ubytes) {
            if (m.uniform.buffer) destroy_buffer(device, alloc, m.uniform);
            if (ubytes)
                m.uniform = create_buffer(device, alloc, ubytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        }
        if (!c.uniform.empty()) {
            // Without memory for its uniform the material stays not ready, and the passes leave it
            // out.
            if (!m.uniform.buffer) return;
            std::memset(m.uniform.alloc.mapped, 0, ubytes);
            std::memcpy(m.uniform.alloc.mapped, c.uniform.data(), c.uniform.size());
        }
        // The writes keep pointers to these three infos, so they have to live until
        // vkUpdateDescriptorSets.
        VkDescriptorImageInfo image{VK_NULL_HANDLE, tex ? tex->image.view : VK_NULL_HANDLE,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorImageInfo smp{tex ? tex->sampler : VK_NULL_HANDLE, VK_NULL_HANDLE,
                                  VK_IMAGE_LAYOUT_UNDEFINED};
        VkDescriptorBufferInfo buf{m.uniform.buffer, 0, ubytes};
        VkWriteDescriptorSet w[3];
        uint32_t n = 0;
        // Appends a write for one binding and returns it, so that the caller can attach the
        // matching info. The uses below append at most three, the size of w; a material without
        // bindings writes nothing.
        auto write = [&](uint32_t binding, VkDescriptorType type) -> VkWriteDescriptorSet& {
            w[n] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w[n].dstSet = m.set;
            w[n].dstBinding = binding;
            w[n].descriptorCount = 1;
            w[n].descriptorType = type;
            return w[n++];
        };
        if (tex) {
            write(0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE).pImageInfo = &image;
            write(1, VK_DESCRIPTOR_TYPE_SAMPLER).pImageInfo = &smp;
        }
        if (!c.uniform.empty()) write(2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).pBufferInfo = &buf;
        if (n) vkUpdateDescriptorSets(device, n, w, 0, nullptr);
        m.ready = true;
    }

    // Makes room for `views` uniforms, at least eight, so that a few more cameras do not cause a
    // new allocation. A new buffer means the set has to be written again; the set itself is
    // allocated once.
    bool ensure_view_buffer(size_t views) {
        VkDeviceSize need = std::max<size_t>(views, 1) * view_stride;
        if (view_buffer.buffer && view_buffer.size >= need) return true;
        if (view_buffer.buffer) destroy_buffer(device, alloc, view_buffer);
        view_buffer = create_buffer(device, alloc, std::max<VkDeviceSize>(need, 8 * view_stride),
                                    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        if (!view_buffer.buffer) return false;
        if (!view_set) view_set = allocate_set(pipes.view_layout, nullptr);
        write_view_set();
        return true;
    }

    // Waits for the whole device because the old images may still be used or presented, which the
    // frame's fence does not tell. Success can also leave no swapchain; then there is no depth
    // image either, and acquire_window_image takes no image.
    Result<bool> recreate_swapchain() {
        vkDeviceWaitIdle(device);
        if (window_depth.image) destroy_image(device, alloc, window_depth);
        auto r = create_swapchain(dev.physical(), device, surface, {window_w, window_h}, vsync, swapchain);
        swapchain_stale = false;
        if (!r) return r;
        if (swapchain.swapchain) {
            window_depth =
                create_image(device, alloc, swapchain.extent.width, swapchain.extent.height, depth_format,
                             VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
        }
        return true;
    }

    // The frame's passes, defined with render().
    Result<bool> begin_frame(FrameContext& fc);
    void read_gpu_timings(FrameContext& fc);
    void order_views(FrameContext& fc);
    Result<bool> acquire_window_image(FrameContext& fc);
    Result<bool> prepare_frame_buffers(FrameContext& fc);
    void begin_commands(FrameContext& fc);
    void frame_lighting(FrameContext& fc);
    void compute_world_boxes(FrameContext& fc);
    void draw_view(FrameContext& fc, const ViewDesc& view, size_t index);
    std::optional<ViewTarget> view_target(FrameContext& fc, const ViewDesc& view);
    uint32_t begin_view_timing(VkCommandBuffer cmd, const std::string& name);
    ViewSetup setup_view(const FrameContext& fc, const ViewDesc& view, size_t index, glm::uvec2 size);
    void settle_casters(FrameContext& fc);
    void shadow_pass(FrameContext& fc, const ViewSetup& vs);
    void collect_draws(FrameContext& fc, const ViewDesc& view, const ViewSetup& vs, VkFormat color_format);
    void begin_view_rendering(FrameContext& fc, const ViewDesc& view, const ViewTarget& t,
                              uint32_t view_offset);
    void record_draws(FrameContext& fc, const std::vector<SortedDraw>& list, BoundState& bound);
    void release_target(VkCommandBuffer cmd, const ViewTarget& t);
    void capture_screenshots(FrameContext& fc);
    void finish_window_image(FrameContext& fc);
    Result<bool> submit_and_present(FrameContext& fc);
    void write_screenshots();
    void write_screenshot(ScreenshotJob& job);
};

// Builds the renderer in steps and returns at the first error; once the Renderer exists, its
// destructor releases what was made. The order matters: the pipelines bring the layouts that
// descriptor sets need, and the joint buffer and shadow map must exist when ensure_view_buffer
// writes set 0.
Result<std::unique_ptr<Renderer>> Renderer::create(const RendererOptions& options) {
    DeviceOptions dopt;
    dopt.validation = options.validation;
    dopt.app_name = options.app_name;
    // The window's surface needs instance extensions, which can only be requested while the
    // instance is made, before the surface exists.
    if (options.window) dopt.instance_extensions = options.window->instance_extensions;
    auto dev = Device::create(dopt);
    if (!dev) return base::err(dev.error());

    std::unique_ptr<Renderer> r(new Renderer());
    r->device_ = std::move(dev.value());
    r->impl_ = std::make_unique<Impl>(*r->device_);
    Impl& im = *r->impl_;
    VkDevice device = im.device;

    if (auto p = create_pipelines(device, im.pipes); !p) return base::err(p.error());

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets begin_commands reset the command buffer by itself, without resetting the whole pool.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = r->device_->queue_family();
    vkCreateCommandPool(device, &pci, nullptr, &im.cmd_pool);
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = im.cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &ai, &im.cmd);
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Signalled from the start, so that the wait at the beginning of the first frame returns at
    // once.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    vkCreateFence(device, &fci, nullptr, &im.fence);
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    vkCreateSemaphore(device, &sci, nullptr, &im.acquired);

    const auto& limits = r->device_->properties().limits;
    VkDeviceSize align = std::max<VkDeviceSize>(limits.minUniformBufferOffsetAlignment, 16);
    // Dynamic offsets have to be multiples of the alignment, so the size is rounded up to one:
    // 1000 bytes with an alignment of 256 take 1024.
    im.view_stride = (sizeof(ViewUniform) + align - 1) / align * align;
    im.shadow_map_size = std::clamp<uint32_t>(options.shadow_map_size, 16, 8192);
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(r->device_->physical(), &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(r->device_->physical(), &qn, qf.data());
    // GPU pass times. Not on a CPU device: its "GPU" time is CPU time spent by the driver, and there a
    // timestamp splits the driver's work, making small frames 20 to 90 % slower.
    bool cpu_device = r->device_->info().type == VK_PHYSICAL_DEVICE_TYPE_CPU;
    if (!cpu_device && qf[r->device_->queue_family()].timestampValidBits > 0 &&
        limits.timestampPeriod > 0.0f) {
        VkQueryPoolCreateInfo qci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qci.queryCount = kMaxTimedViews * 2;
        vkCreateQueryPool(device, &qci, nullptr, &im.queries);
        im.timestamp_period_ns = limits.timestampPeriod;
    }

    auto white = im.upload_texture(ImageData::solid(1, 1, 255, 255, 255), {});
    if (!white) return base::err(white.error());
    im.white = white.value();
    im.shadow_sampler = create_sampler(device, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                       VK_COMPARE_OP_LESS_OR_EQUAL);
    // The 1x1 shadow map keeps binding 2 valid until prepare_frame_buffers replaces it, in the
    // first frame whose sun casts shadows.
    if (!im.ensure_joint_buffer(0) || !im.ensure_shadow_map(1, 1) || !im.ensure_view_buffer(8))
        return base::err("out of memory for the view buffers");

    if (options.window) {
        im.surface = options.window->create_surface ? options.window->create_surface(r->device_->instance())
                                                    : VK_NULL_HANDLE;
        if (!im.surface) return base::err("Could not create a Vulkan surface for the window.");
        VkBool32 present = VK_FALSE;
        // The queue family was chosen without knowing the surface, so whether it can present to
        // this window has to be asked here.
        vkGetPhysicalDeviceSurfaceSupportKHR(r->device_->physical(), r->device_->queue_family(), im.surface,
                                             &present);
        if (!present)
            return base::err(fmt::format("{} cannot present to this window.", r->device_info().name));
        im.window_w = options.window->width;
        im.window_h = options.window->height;
        im.vsync = options.window->vsync;
        if (auto s = im.recreate_swapchain(); !s) return base::err(s.error());
    }
    return r;
}

// Lets the GPU finish, runs the queued destructions, then frees the tables, the window's objects
// and last the shared samplers, pools and pipelines. Descriptor sets are not freed one by one,
// because destroying a pool frees the sets in it.
Renderer::~Renderer() {
    if (!impl_) return;
    Impl& im = *impl_;
    VkDevice device = im.device;
    vkDeviceWaitIdle(device);
    for (auto& f : im.deferred)
        f();
    for (auto& job : im.shots_pending)
        destroy_buffer(device, im.alloc, job.readback);
    for (auto& job : im.shots_in_flight)
        destroy_buffer(device, im.alloc, job.readback);
    for (auto& [id, m] : im.meshes.items) {
        destroy_buffer(device, im.alloc, m.vertices);
        destroy_buffer(device, im.alloc, m.indices);
        destroy_buffer(device, im.alloc, m.skin);
    }
    // A target's texture shares its image with the target, which destroys it further down; doing
    // so here as well would free it twice.
    for (auto& [id, t] : im.textures.items)
        if (!t.target) destroy_image(device, im.alloc, t.image);
    destroy_image(device, im.alloc, im.white.image);
    for (auto& [id, m] : im.materials.items)
        destroy_buffer(device, im.alloc, m.uniform);
    for (auto& [id, t] : im.targets.items) {
        destroy_image(device, im.alloc, t.color);
        destroy_image(device, im.alloc, t.depth);
    }
    destroy_buffer(device, im.alloc, im.view_buffer);
    destroy_buffer(device, im.alloc, im.joint_buffer);
    im.destroy_shadow_maps();
    vkDestroySampler(device, im.shadow_sampler, nullptr);
    if (im.window_depth.image) destroy_image(device, im.alloc, im.window_depth);
    // The swapchain was made from the surface and has to go before it.
    destroy_swapchain(device, im.swapchain);
    if (im.surface) vkDestroySurfaceKHR(device_->instance(), im.surface, nullptr);
    for (auto& [k, s] : im.samplers)
        vkDestroySampler(device, s, nullptr);
    for (auto p : im.pools)
        vkDestroyDescriptorPool(device, p, nullptr);
    if (im.queries) vkDestroyQueryPool(device, im.queries, nullptr);
    vkDestroySemaphore(device, im.acquired, nullptr);
    vkDestroyFence(device, im.fence, nullptr);
    vkDestroyCommandPool(device, im.cmd_pool, nullptr);
    destroy_pipelines(im.pipes);
    impl_.reset();  // the allocator frees its blocks before the device goes
}

// ---- resources ----

Result<MeshId> Renderer::add_mesh(const MeshData& mesh) {
    // Comes first because the loops below index the normals, uvs, colours, joints and weights by
    // vertex without further checks.
    if (std::string err = mesh.validate(); !err.empty()) return base::err(err);
    Impl& im = *impl_;
    size_t n = mesh.positions.size();
    std::vector<Vertex> verts(n);
    for (size_t i = 0; i < n; ++i) {
        Vertex& v = verts[i];
        // Missing attributes get an up normal, uv 0 and white, so that one vertex layout fits
        // meshes with and without them.
        glm::vec3 nrm = mesh.normals.empty() ? glm::vec3(0, 1, 0) : mesh.normals[i];
        glm::vec2 uv = mesh.uvs.empty() ? glm::vec2(0) : mesh.uvs[i];
        glm::vec4 col = mesh.colors.empty() ? glm::vec4(1) : mesh.colors[i];
        std::memcpy(v.position, &mesh.positions[i][0], 12);
        std::memcpy(v.normal, &nrm[0], 12);
        std::memcpy(v.uv, &uv[0], 8);
        std::memcpy(v.color, &col[0], 16);
    }
    std::vector<uint32_t> generated;
    const std::vector<uint32_t>* indices = &mesh.indices;
    if (mesh.indices.empty()) {
        // A mesh without indices is drawn through 0, 1, 2 and so on, which lets the passes use
        // indexed draws throughout.
        generated.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            generated[i] = i;
        indices = &generated;
    }
    VkDeviceSize vbytes = verts.size() * sizeof(Vertex), ibytes = indices->size() * 4;
    GpuMesh g;
    g.colors = !mesh.colors.empty();
    if (mesh.skinned()) {
        std::vector<SkinVertex> skin(n);
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 4; ++k)
                skin[i].joints[k] = mesh.joints[i][k];
            std::memcpy(skin[i].weights, &mesh.weights[i][0], 16);
        }
        // Small and written once: host-visible memory saves a staging copy.
        g.skin = create_buffer(im.device, im.alloc, n * sizeof(SkinVertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                               true);
        if (!g.skin.buffer) return base::err(fmt::format("out of memory for a mesh of {} vertices", n));
        std::memcpy(g.skin.alloc.mapped, skin.data(), n * sizeof(SkinVertex));
    }
    g.index_count = uint32_t(indices->size());
    g.aabb = *mesh.compute_aabb();
    g.vertices = create_buffer(im.device, im.alloc, vbytes,
                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    g.indices = create_buffer(im.device, im.alloc, ibytes,
                              VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    // One buffer carries both parts: the vertices from byte 0 and the indices from byte vbytes,
    // where the second copy region starts.
    Buffer staging =
        create_buffer(im.device, im.alloc, vbytes + ibytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    // When one allocation fails the others are given up with it, the skin buffer included, so that
    // a failed call does not hold on to memory.
    if (!g.vertices.buffer || !g.indices.buffer || !staging.buffer) {
        destroy_buffer(im.device, im.alloc, g.vertices);
        destroy_buffer(im.device, im.alloc, g.indices);
        destroy_buffer(im.device, im.alloc, staging);
        destroy_buffer(im.device, im.alloc, g.skin);
        return base::err(fmt::format("out of memory for a mesh of {} vertices", n));
    }
    std::memcpy(staging.alloc.mapped, verts.data(), vbytes);
    std::memcpy(static_cast<char*>(staging.alloc.mapped) + vbytes, indices->data(), ibytes);
    im.dev.submit_now([&](VkCommandBuffer c) {
        VkBufferCopy vc{0, 0, vbytes}, ic{vbytes, 0, ibytes};
        vkCmdCopyBuffer(c, staging.buffer, g.vertices.buffer, 1, &vc);
        vkCmdCopyBuffer(c, staging.buffer, g.indices.buffer, 1, &ic);
        // Makes the copied bytes visible to the vertex and index fetches of later submissions; a
        // global memory barrier covers both buffers at once.
        VkMemoryBarrier2 mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        mb.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        mb.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        mb.dstStageMask = VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT;
        mb.dstAccessMask = VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.memoryBarrierCount = 1;
        dep.pMemoryBarriers = &mb;
        vkCmdPipelineBarrier2(c, &dep);
    });
    // Goes right after the copy, which relies on submit_now returning only when the GPU has
    // finished.
    destroy_buffer(im.device, im.alloc, staging);
    return MeshId{im.meshes.add(std::move(g))};
}

// The id stops resolving at once, so later frames skip draws that name it, while the buffers wait
// in `deferred` for the frame in flight. An unknown id, or one removed before, does nothing.
void Renderer::remove_mesh(MeshId id) {
    Impl& im = *impl_;
    std::optional<GpuMesh> m = im.meshes.take(id.value);
    if (!m) return;
    im.deferred.push_back([&im, g = *m]() mutable {
        destroy_buffer(im.device, im.alloc, g.vertices);
        destroy_buffer(im.device, im.alloc, g.indices);
        destroy_buffer(im.device, im.alloc, g.skin);
    });
}

std::optional<Aabb> Renderer::mesh_aabb(MeshId id) const {
    const GpuMesh* m = impl_->meshes.get(id.value);
    return m ? std::optional<Aabb>(m->aabb) : std::nullopt;
}

Result<TextureId> Renderer::add_texture(const ImageData& image, SamplerDesc sampler) {
    auto t = impl_->upload_texture(image, sampler);
    if (!t) return base::err(t.error());
    return TextureId{impl_->textures.add(t.value())};
}

// Materials are marked because their descriptor sets still point at the removed image's view. The
// next begin_frame runs the queued destruction and then rewrites those sets, before it records a
// draw. The image of a render target is left to the target.
void Renderer::remove_texture(TextureId id) {
    Impl& im = *impl_;
    std::optional<GpuTexture> t = im.textures.take(id.value);
    if (!t) return;
    Image img = t->image;
    bool owned = !t->target;
    // Materials that used it fall back to white; custom ones are no longer drawn.
    for (auto& [mid, m] : im.materials.items)
        if (m.desc.base_color_texture == id || m.custom.texture == id) m.dirty = true;
    if (owned) im.deferred.push_back([&im, img]() mutable { destroy_image(im.device, im.alloc, img); });
}

// Allocates the uniform and the set but leaves them unwritten: `dirty` starts out true, so the
// next begin_frame fills them in and makes the material ready.
MaterialId Renderer::add_material(const StandardMaterial& material) {
    Impl& im = *impl_;
    GpuMaterial m;
    m.desc = material;
    m.key.alpha = material.alpha_mode;
    m.key.cull = material.cull_mode;
    m.uniform =
        create_buffer(im.device, im.alloc, sizeof(MaterialUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    m.set = im.allocate_set(im.pipes.material_layout, &m.pool);
    return MaterialId{im.materials.add(std::move(m))};
}

// The comparison spares the rewrite when nothing changed, so a caller can pass its materials again
// each frame. The stored copy changes here and the GPU side at the next begin_frame. Unknown ids
// and custom materials are ignored.
void Renderer::update_material(MaterialId id, const StandardMaterial& material) {
    if (GpuMaterial* m = impl_->materials.get(id.value);
        m && m->key.kind != MaterialKind::Custom && !(m->desc == material)) {
        m->desc = material;
        m->dirty = true;
    }
}

// The set goes back to its pool together with the uniform, both after the frame in flight, whose
// commands may have the set bound.
void Renderer::remove_material(MaterialId id) {
    Impl& im = *impl_;
    std::optional<GpuMaterial> m = im.materials.take(id.value);
    if (!m) return;
    im.deferred.push_back([&im, g = *m]() mutable {
        if (g.uniform.buffer) destroy_buffer(im.device, im.alloc, g.uniform);
        if (g.set) vkFreeDescriptorSets(im.device, g.pool, 1, &g.set);
    });
}

Result<ShaderId> Renderer::add_fragment_extension(const ShaderSource& source) {
    return impl_->add_shader(compile_fragment_extension(impl_->device, source.name, source.glsl));
}

Result<ShaderId> Renderer::add_material_shader(const ShaderSource& source) {
    return impl_->add_shader(compile_material_shader(impl_->device, source.name, source.glsl));
}

// The shader leaves three places: the module table, the cached pipelines built from it, and the
// materials using it, which stop being drawn. The Vulkan objects are destroyed after the frame in
// flight.
void Renderer::remove_shader(ShaderId id) {
    Impl& im = *impl_;
    auto it = im.pipes.shaders.find(id.value);
    if (it == im.pipes.shaders.end()) return;
    ShaderModules m = it->second;
    im.pipes.shaders.erase(it);
    std::vector<VkPipeline> gone;
    for (auto p = im.pipes.cache.begin(); p != im.pipes.cache.end();) {
        // Standard materials use no added shader, so their pipelines stay even if the shader field
        // of the key happens to hold this id.
        if (p->first.kind != MaterialKind::Standard && p->first.shader == id.value) {
            gone.push_back(p->second);
            p = im.pipes.cache.erase(p);
        } else {
            ++p;
        }
    }
    for (auto& [mid, mat] : im.materials.items)
        if (mat.key.kind != MaterialKind::Standard && mat.key.shader == id.value) mat.ready = false;
    im.deferred.push_back([&im, m, gone] {
        for (VkPipeline p : gone)
            if (p) vkDestroyPipeline(im.device, p, nullptr);
        if (m.vertex) vkDestroyShaderModule(im.device, m.vertex, nullptr);
        if (m.fragment) vkDestroyShaderModule(im.device, m.fragment, nullptr);
    });
}

Result<MaterialId> Renderer::add_extended_material(const ExtendedMaterial& material) {
    Impl& im = *impl_;
    auto it = im.pipes.shaders.find(material.fragment.value);
    // A shader with a vertex module is a full material shader and is refused here;
    // add_custom_material refuses those without one, so the two kinds cannot be mixed up.
    if (it == im.pipes.shaders.end() || it->second.vertex)
        return base::err(fmt::format("shader {} is not a fragment extension", material.fragment.value));
    // Takes the standard path for the uniform and the set and changes the kind afterwards. That is
    // early enough, because the material is not written before the next begin_frame.
    MaterialId id = add_material(material.base);
    GpuMaterial& m = *im.materials.get(id.value);
    m.key.kind = MaterialKind::Extended;
    m.key.shader = material.fragment.value;
    return id;
}

void Renderer::update_extended_material(MaterialId id, const ExtendedMaterial& material) {
    GpuMaterial* m = impl_->materials.get(id.value);
    if (!m || m->key.kind != MaterialKind::Extended) return;
    update_material(id, material.base);
    // An unknown shader id leaves the old shader in use, while the base material has already been
    // updated above.
    if (m->key.shader != material.fragment.value && impl_->pipes.shaders.contains(material.fragment.value)) {
        m->key.shader = material.fragment.value;
        m->dirty = true;
    }
}

Result<MaterialId> Renderer::add_custom_material(const CustomMaterial& material) {
    Impl& im = *impl_;
    auto it = im.pipes.shaders.find(material.shader.value);
    if (it == im.pipes.shaders.end() || !it->second.vertex)
        return base::err(fmt::format("shader {} is not a material shader", material.shader.value));
    // Having no texture is allowed, but a named one must exist. Neither uniform nor set is made
    // here; write_custom_material creates them to fit the bindings in use.
    if (material.texture && !im.textures.get(material.texture->value))
        return base::err(fmt::format("texture {} does not exist", material.texture->value));
    GpuMaterial m;
    m.key.kind = MaterialKind::Custom;
    m.custom = material;
    return MaterialId{im.materials.add(std::move(m))};
}

// Shader and texture are not checked here: write_custom_material looks them up and leaves the
// material undrawn while one is missing.
void Renderer::update_custom_material(MaterialId id, const CustomMaterial& material) {
    if (GpuMaterial* m = impl_->materials.get(id.value);
        m && m->key.kind == MaterialKind::Custom && !(m->custom == material)) {
        m->custom = material;
        m->dirty = true;
    }
}

// The pointer leads into the material table. It stays valid until the material is removed, and a
// later update changes what it points to.
const StandardMaterial* Renderer::material(MaterialId id) const {
    const GpuMaterial* m = impl_->materials.get(id.value);
    return m && m->key.kind != MaterialKind::Custom ? &m->desc : nullptr;
}

Result<TargetId> Renderer::create_target(uint32_t width, uint32_t height) {
    return create_target(width, height, TargetFormat::Rgba8Srgb);
}

Result<TargetId> Renderer::create_target(uint32_t width, uint32_t height, TargetFormat format) {
    VkFormat vk_format = format == TargetFormat::Bgra8Srgb    ? VK_FORMAT_B8G8R8A8_SRGB
                         : format == TargetFormat::Rgba8Unorm ? VK_FORMAT_R8G8B8A8_UNORM
                                                              : kTargetFormat;
    if (width == 0 || height == 0)
        return base::err(fmt::format("render target size {}x{} is empty", width, height));
    Impl& im = *impl_;
    Target t;
    // TRANSFER_SRC serves read_target and screenshots, TRANSFER_DST the clear below, and SAMPLED
    // the materials and image nodes that show the target.
    t.color = create_image(im.device, im.alloc, width, height, vk_format,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT);
    t.depth = create_image(im.device, im.alloc, width, height, depth_format,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
    if (!t.color.image || !t.depth.image) {
        destroy_image(im.device, im.alloc, t.color);
        destroy_image(im.device, im.alloc, t.depth);
        return base::err(fmt::format("out of memory for a {}x{} render target", width, height));
    }
    // Shown (by materials or image nodes) before its first picture: transparent black until then.
    im.dev.submit_now([&](VkCommandBuffer c) {
        image_barrier(c, t.color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                      VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        VkClearColorValue zero{{0, 0, 0, 0}};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(c, t.color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        image_barrier(c, t.color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                      VK_ACCESS_2_TRANSFER_WRITE_BIT, kAnyStage, kAnyAccess);
    });
    // Has to repeat the final layout of the barrier above, because the first view drawn into the
    // target uses it as the old layout.
    t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return TargetId{im.targets.add(std::move(t))};
}

// Wraps the colour image as a texture that materials can sample. Each call adds another entry; the
// image remains the target's, and destroy_target removes the entries along with it.
Result<TextureId> Renderer::target_texture(TargetId id) {
    Impl& im = *impl_;
    Target* t = im.targets.get(id.value);
    if (!t) return base::err("no such render target");
    GpuTexture tex;
    tex.image = t->color;
    tex.sampler = im.sampler({.linear = true, .repeat = false});
    tex.target = id;
    return TextureId{im.textures.add(std::move(tex))};
}

void Renderer::destroy_target(TargetId id) {
    Impl& im = *impl_;
    std::optional<Target> t = im.targets.take(id.value);
    if (!t) return;
    // The ids are collected first because remove_texture erases from the table this loop walks
    // over. It also marks the materials that showed the target as dirty.
    std::vector<TextureId> showing;
    for (const auto& [tid, t] : im.textures.items)
        if (t.target == id) showing.push_back(TextureId{tid});
    for (TextureId t : showing)
        remove_texture(t);
    im.deferred.push_back([&im, g = *t]() mutable {
        destroy_image(im.device, im.alloc, g.color);
        destroy_image(im.device, im.alloc, g.depth);
    });
}

std::optional<glm::uvec2> Renderer::target_size(TargetId id) const {
    const Target* t = impl_->targets.get(id.value);
    if (!t) return std::nullopt;
    return glm::uvec2(t->color.width, t->color.height);
}

// Finishes the frame in flight, then copies the colour image in a submission of its own and
// returns RGBA rows without padding. Afterwards the image is in SHADER_READ_ONLY layout whatever
// it was before, and the tracked layout follows.
Result<ImageData> Renderer::read_target(TargetId id) {
    Impl& im = *impl_;
    im.wait_frame();
    Target* t = im.targets.get(id.value);
    if (!t) return base::err("no such render target");
    ImageData out;
    out.width = t->color.width;
    out.height = t->color.height;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    Buffer rb = create_buffer(im.device, im.alloc, out.rgba.size(), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    if (!rb.buffer) return base::err("out of memory for a read-back");
    VkImageLayout layout = t->layout;
    im.dev.submit_now([&](VkCommandBuffer c) {
        image_barrier(c, t->color.image, VK_IMAGE_ASPECT_COLOR_BIT, layout,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kAnyStage, kAnyAccess,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {out.width, out.height, 1};
        vkCmdCopyImageToBuffer(c, t->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rb.buffer, 1,
                               &region);
        image_barrier(c, t->color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, 0, kAnyStage,
                      0);
    });
    t->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    std::memcpy(out.rgba.data(), rb.alloc.mapped, out.rgba.size());
    // The result is promised in RGBA order, so red and blue change places: the bytes 10, 20, 30,
    // 255 become 30, 20, 10, 255.
    if (t->color.format == VK_FORMAT_B8G8R8A8_SRGB)
        for (size_t i = 0; i < out.rgba.size(); i += 4)
            std::swap(out.rgba[i], out.rgba[i + 2]);
    destroy_buffer(im.device, im.alloc, rb);
    return out;
}

// ---- window ----

bool Renderer::has_window() const {
    return impl_->surface != VK_NULL_HANDLE;
}

std::optional<VkImageView> Renderer::target_view(TargetId id) const {
    const Target* t = impl_->targets.get(id.value);
    if (!t) return std::nullopt;
    return t->color.view;
}

VkFormat Renderer::window_format() const {
    return impl_->surface != VK_NULL_HANDLE ? impl_->swapchain.format : kTargetFormat;
}

// Just notes the size. The swapchain is rebuilt by the next frame with a view for the window, so
// several resizes in between cost one rebuild.
void Renderer::resize_window(uint32_t width, uint32_t height) {
    Impl& im = *impl_;
    if (width == im.window_w && height == im.window_h) return;
    im.window_w = width;
    im.window_h = height;
    im.swapchain_stale = true;
}

void Renderer::set_vsync(bool vsync) {
    Impl& im = *impl_;
    if (vsync == im.vsync) return;
    im.vsync = vsync;
    im.swapchain_stale = true;
}

bool Renderer::vsync() const {
    return impl_->vsync;
}

glm::uvec2 Renderer::window_size() const {
    return {impl_->window_w, impl_->window_h};
}

// For the window this is the size last reported, not the swapchain's extent. A window of zero
// width or height gives none, and then camera_view gives none either.
std::optional<glm::uvec2> Renderer::view_size(const ViewDesc& view) const {
    if (view.target) return target_size(*view.target);
    if (!has_window() || impl_->window_w == 0 || impl_->window_h == 0) return std::nullopt;
    return glm::uvec2(impl_->window_w, impl_->window_h);
}

std::optional<CameraView> Renderer::camera_view(const ViewDesc& view) const {
    auto size = view_size(view);
    if (!size) return std::nullopt;
    return CameraView{view.camera_world, view.projection, glm::vec2(*size)};
}

// Without a target the window is meant. The job is taken up by the next render() and its outcome
// is collected through take_screenshot_results.
void Renderer::request_screenshot(std::string path, std::optional<TargetId> target) {
    impl_->shots_pending.push_back({std::move(path), target});
}

// Hands over the outcomes so far and leaves an empty list, so each is reported once.
std::vector<Result<std::string>> Renderer::take_screenshot_results() {
    return std::exchange(impl_->shot_results, {});
}

ResourceCounts Renderer::resource_counts() const {
    const Impl& im = *impl_;
    ResourceCounts c{im.meshes.items.size(),  im.textures.items.size(), im.materials.items.size(),
                     im.pipes.shaders.size(), im.deferred.size(),       uint64_t(im.alloc.bytes_in_use())};
    c.targets = im.targets.items.size();
    return c;
}

// wait_frame also runs the queued destructions, so resources removed earlier are gone afterwards.
// The device wait then covers work that the frame's fence does not.
void Renderer::wait_idle() {
    impl_->wait_frame();
    vkDeviceWaitIdle(impl_->device);
}

// ---- frame ----
// render() runs the frame as a row of passes: begin (timings, materials, window image, buffers,
// command buffer, lighting, culling boxes), then per view its shadow, opaque and blended passes, the
// UI overlay and the hand-over of render targets to sampling, then screenshots and present.

Result<FrameStats> Renderer::render(const FrameDesc& frame) {
    Impl& im = *impl_;
    auto frame_start = Clock::now();
    FrameContext fc{frame};
    if (auto r = im.begin_frame(fc); !r) return base::err(r.error());
    // The index names the view's slot in the view buffer. It counts skipped views too, so slots
    // stay distinct and within what prepare_frame_buffers made room for.
    for (size_t vi = 0; vi < fc.views.size(); ++vi)
        im.draw_view(fc, *fc.views[vi], vi);
    im.capture_screenshots(fc);
    if (auto r = im.submit_and_present(fc); !r) return base::err(r.error());
    // Has to follow the submit: when a screenshot was captured it waits on this frame's fence.
    im.write_screenshots();
    fc.timings.push_back({"render/frame", ms_since(frame_start), std::nullopt});
    timings_ = std::move(fc.timings);
    return fc.stats;
}

// Every error is returned before the fence is reset, so the next frame never waits on a frame that
// was not submitted.
Result<bool> Renderer::Impl::begin_frame(FrameContext& fc) {
    // From here on the GPU is done with the buffers and sets that the following steps rewrite.
    // Timings come next because begin_commands resets their queries, and dirty materials are
    // written before draws that bind them are recorded.
    wait_frame();
    read_gpu_timings(fc);
    for (auto& [id, m] : materials.items)
        if (m.dirty) write_material(m);
    order_views(fc);
    if (auto r = acquire_window_image(fc); !r) return r;
    if (auto r = prepare_frame_buffers(fc); !r) return r;
    begin_commands(fc);
    frame_lighting(fc);
    compute_world_boxes(fc);
    return true;
}

// GPU times of the frame that just finished.
void Renderer::Impl::read_gpu_timings(FrameContext& fc) {
    if (queries && !timed_names.empty()) {
        // Two ticks per view, the start at 2i and the end at 2i + 1: a difference of 50000 ticks
        // of 1 ns comes to 0.05 ms. As no wait flag is given, results that are not ready yield no
        // times instead of a stall. Views of the same name share one entry, which keeps the last
        // one's time.
        std::vector<uint64_t> ts(timed_names.size() * 2);
        if (vkGetQueryPoolResults(device, queries, 0, uint32_t(ts.size()), ts.size() * 8, ts.data(), 8,
                                  VK_QUERY_RESULT_64_BIT) == VK_SUCCESS)
            for (size_t i = 0; i < timed_names.size(); ++i)
                fc.gpu_ms[timed_names[i]] = double(ts[2 * i + 1] - ts[2 * i]) * timestamp_period_ns / 1e6;
    }
    // Emptied even if the read failed, because begin_view_timing takes the length of this list as
    // the next free query pair.
    timed_names.clear();
}

// Pictures that other views may show are drawn first: targets before the window.
void Renderer::Impl::order_views(FrameContext& fc) {
    for (const auto& v : fc.frame.views)
        fc.views.push_back(&v);
    std::stable_sort(fc.views.begin(), fc.views.end(), [](auto* a, auto* b) {
        bool wa = !a->target || a->stands_for_window, wb = !b->target || b->stands_for_window;
        // When just one of the two counts as the window, the other goes first: a target view of
        // order 5 is drawn before a window view of order 0. Within a group the order decides, and
        // equal orders keep the frame's sequence.
        if (wa != wb) return wb;
        return a->order < b->order;
    });
}

// The window image, acquired only when some view draws into it.
Result<bool> Renderer::Impl::acquire_window_image(FrameContext& fc) {
    bool wants_window =
        surface && std::any_of(fc.views.begin(), fc.views.end(), [](auto* v) { return !v->target; });
    if (wants_window && swapchain_stale) {
        if (auto s = recreate_swapchain(); !s) return s;
    }
    fc.image_index = UINT32_MAX;
    if (wants_window && swapchain.swapchain) {
        VkResult r = vkAcquireNextImageKHR(device, swapchain.swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE,
                                           &fc.image_index);
        // No image was given out and the semaphore stays unsignalled, so the frame goes on without
        // the window. The next frame that wants it rebuilds the swapchain first.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            swapchain_stale = true;
            fc.image_index = UINT32_MAX;
        } else if (r == VK_SUBOPTIMAL_KHR) {
            // The image was acquired all the same and its semaphore will be signalled, so it is
            // drawn and presented, and the rebuild waits for the next frame.
            swapchain_stale = true;
        } else if (r != VK_SUCCESS) {
            return base::err(fmt::format("Cannot acquire a window image ({}).", vk_result_name(r)));
        }
    }
    fc.window_ok = fc.image_index != UINT32_MAX;
    return true;
}

// View uniforms, joint matrices and the shadow map, grown to what the frame needs.
Result<bool> Renderer::Impl::prepare_frame_buffers(FrameContext& fc) {
    const FrameDesc& frame = fc.frame;
    // Growing one of these replaces something bound in set 0 and rewrites the set, so it has to
    // happen before commands that bind the set are recorded.
    if (!ensure_view_buffer(fc.views.size())) return base::err("out of memory for the view buffer");
    if (!ensure_joint_buffer(frame.joint_matrices.size()))
        return base::err("out of memory for joint matrices");
    if (!frame.joint_matrices.empty())
        std::memcpy(joint_buffer.alloc.mapped, frame.joint_matrices.data(), frame.joint_matrices.size() * 64);
    fc.shadows = frame.sun && frame.sun->shadows;
    const uint32_t cascades =
        fc.shadows ? std::clamp<uint32_t>(frame.sun->cascades.num_cascades, 1, kMaxCascades) : 0;
    if (fc.shadows && !ensure_shadow_map(shadow_map_size, cascades))
        return base::err("out of memory for the shadow map");
    return true;
}

void Renderer::Impl::begin_commands(FrameContext& fc) {
    vkResetFences(device, 1, &fence);
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &bi);
    fc.cmd = cmd;
    // Queries have to be reset before they are written again, and outside a rendering scope, so
    // the whole pool is reset here once.
    if (queries) vkCmdResetQueryPool(cmd, queries, 0, kMaxTimedViews * 2);
}

void Renderer::Impl::frame_lighting(FrameContext& fc) {
    const FrameDesc& frame = fc.frame;
    fc.ambient = frame.ambient.color.to_linear() * frame.ambient.brightness;
    if (frame.sun) {
        fc.sun_color = frame.sun->color.to_linear() * frame.sun->illuminance;
        glm::vec3 d = frame.sun->direction;
        float len = glm::length(d);
        // w tells setup_view whether there is a sun. A direction of length zero cannot be
        // normalised, and it turns the sun off for this frame.
        fc.sun_dir = len > 0.0f ? glm::vec4(d / len, 1.0f) : glm::vec4(0.0f);
    }
}

// World boxes of the draws, once per frame: skinned meshes go wherever their joints take them.
void Renderer::Impl::compute_world_boxes(FrameContext& fc) {
    const FrameDesc& frame = fc.frame;
    fc.boxes.assign(frame.draws.size(), std::nullopt);
    for (size_t i = 0; i < frame.draws.size(); ++i) {
        const DrawItem& d = frame.draws[i];
        const GpuMesh* mesh = meshes.get(d.mesh.value);
        if (!mesh) continue;
        if (skinned_draw(d, *mesh, frame)) {
            // Joins the mesh box as moved by each joint. A vertex blended with weights that add up
            // to 1 lies between the places its joints would put it, so the union contains it;
            // joints that move no vertex can make the box larger than needed.
            Aabb box = mesh->aabb.transformed(frame.joint_matrices[d.joint_offset]);
            for (uint32_t j = 1; j < d.joint_count; ++j) {
                Aabb b = mesh->aabb.transformed(frame.joint_matrices[d.joint_offset + j]);
                box.min = glm::min(box.min, b.min);
                box.max = glm::max(box.max, b.max);
            }
            fc.boxes[i] = box;
        } else {
            fc.boxes[i] = mesh->aabb.transformed(d.model);
        }
    }
}

// One camera: its shadow maps, opaque then blended draws, the UI over them, and a target handed over
// for sampling.
void Renderer::Impl::draw_view(FrameContext& fc, const ViewDesc& view, size_t index) {
    auto view_start = Clock::now();
    std::optional<ViewTarget> target = view_target(fc, view);
    if (!target) return;
    ++fc.stats.views;
    std::string name = view.name.empty() ? fmt::format("camera{}", view.order) : view.name;
    uint32_t timed = begin_view_timing(fc.cmd, name);

    ViewSetup vs = setup_view(fc, view, index, {target->w, target->h});
    shadow_pass(fc, vs);
    collect_draws(fc, view, vs, target->color_format);
    begin_view_rendering(fc, view, *target, vs.view_offset);
    // Starts from what begin_view_rendering bound for this view and is handed from the opaque to
    // the blended list, so a mesh that ends one list and starts the other is not bound twice.
    BoundState bound{.layout = pipes.layout};
    record_draws(fc, fc.opaque, bound);   // opaque pass
    record_draws(fc, fc.blended, bound);  // blended pass, back to front over the opaque picture
    vkCmdEndRendering(fc.cmd);
    // Called outside the rendering scope, with the colour image in attachment layout. The overlay
    // has to leave it in that layout, because release_target and the window's last barrier take it
    // as the old one.
    if (view.overlay) view.overlay(fc.cmd, target->color_view, {target->w, target->h});  // UI pass
    if (view.target) release_target(fc.cmd, *target);

    if (timed != UINT32_MAX)
        vkCmdWriteTimestamp2(fc.cmd, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, queries, timed * 2 + 1);
    PassTiming pt{fmt::format("render/{}", name), ms_since(view_start), std::nullopt};
    // The two times belong to different frames: the CPU time is this frame's recording, the GPU
    // time that of the frame which finished before. A view whose name is new has no GPU time yet.
    if (auto it = fc.gpu_ms.find(name); it != fc.gpu_ms.end()) pt.gpu_ms = it->second;
    fc.timings.push_back(std::move(pt));
}

// None for a missing target, or a window view without a window image this frame.
std::optional<ViewTarget> Renderer::Impl::view_target(FrameContext& fc, const ViewDesc& view) {
    if (view.target) {
        Target* t = targets.get(view.target->value);
        if (!t) return std::nullopt;
        return ViewTarget{t->color.image, t->color.view,  t->color.format, &t->layout,
                          &t->depth,      t->color.width, t->color.height};
    }
    if (!fc.window_ok) return std::nullopt;
    return ViewTarget{swapchain.images[fc.image_index],
                      swapchain.views[fc.image_index],
                      swapchain.format,
                      &fc.window_layout,
                      &window_depth,
                      swapchain.extent.width,
                      swapchain.extent.height};
}

// The first query of the view's pair, or UINT32_MAX when it goes untimed.
uint32_t Renderer::Impl::begin_view_timing(VkCommandBuffer cmd, const std::string& name) {
    // The length of the list is the next free pair: the first view gets queries 0 and 1, the third
    // 4 and 5.
    uint32_t timed =
        queries && timed_names.size() < kMaxTimedViews ? uint32_t(timed_names.size()) : UINT32_MAX;
    if (timed != UINT32_MAX) {
        timed_names.push_back(name);
        vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, queries, timed * 2);
    }
    return timed;
}

// Fills the view's uniform (camera, lights, shadow cascades) in slot `index` of the view buffer.
ViewSetup Renderer::Impl::setup_view(const FrameContext& fc, const ViewDesc& view, size_t index,
                                     glm::uvec2 size) {
    const FrameDesc& frame = fc.frame;
    ViewSetup vs;
    CameraView cam{view.camera_world, view.projection, glm::vec2(float(size.x), float(size.y))};
    vs.view_proj = cam.view_projection();
    vs.cam_pos = cam.position();
    // The camera looks along -Z, so its forward is the negated third column. Normalising removes
    // any scale, so that dot products with it are distances.
    vs.forward = glm::normalize(-glm::vec3(view.camera_world[2]));
    // Zeroed, so that a view without sun, shadows or point lights hands the shaders zeros in their
    // place.
    ViewUniform u{};
    copy_matrix(u.view_proj, vs.view_proj);
    std::memcpy(u.camera_pos, &vs.cam_pos[0], 12);
    std::memcpy(u.camera_forward, &vs.forward[0], 12);
    std::memcpy(u.ambient, &fc.ambient[0], 16);
    vs.layers = view.layers;
    // The w test comes first: it is above zero only if the frame has a sun, so the pointer after
    // it can be followed.
    vs.sun = fc.sun_dir.w > 0.0f && (frame.sun->layers & view.layers);
    if (vs.sun) {
        std::memcpy(u.sun_dir, &fc.sun_dir[0], 16);
        std::memcpy(u.sun_color, &fc.sun_color[0], 16);
    }
    u.params[0] = exposure_from_ev100(view.ev100);

    size_t points = write_point_lights(u, frame.point_lights, vs.cam_pos, view.layers);
    u.params[1] = float(points);
    vs.point_lights = points > 0;

    if (fc.shadows && vs.sun) {
        // The size has to be the width that ensure_shadow_map gave the image, or the snapped texel
        // grid would not line up with the real texels.
        vs.cascades = compute_cascades(cam, frame.sun->cascades, glm::vec3(fc.sun_dir), shadow_map_size);
        u.params[2] = float(vs.cascades.size());
        u.params[3] = 1.0f;
        u.shadow_bias[0] = frame.sun->shadow_depth_bias;
        u.shadow_bias[1] = frame.sun->shadow_normal_bias;
        for (size_t c = 0; c < vs.cascades.size(); ++c) {
            u.cascade_far[c] = vs.cascades[c].far;
            u.cascade_texel[c] = vs.cascades[c].texel;
            copy_matrix(u.cascade_matrix[c], vs.cascades[c].view_proj);
        }
    }
    // With a stride of 1024, view 2 starts at byte 2048. The passes hand this number to Vulkan as
    // the dynamic offset of set 0.
    vs.view_offset = uint32_t(index * view_stride);
    std::memcpy(static_cast<char*>(view_buffer.alloc.mapped) + vs.view_offset, &u, sizeof u);
    return vs;
}

// Once per frame: ages the non-skinned casters by their mesh, transform and layers; those unchanged
// for kSettleFrames frames are static. Skinned casters always move.
void Renderer::Impl::settle_casters(FrameContext& fc) {
    // Several views of a frame share the result; ageing again for the second camera would make
    // casters settle too soon.
    if (fc.casters_settled) return;
    fc.casters_settled = true;
    const FrameDesc& frame = fc.frame;
    fc.settled_casters.assign(frame.draws.size(), 0);
    // Built from this frame's casters alone, so keys that are gone drop out. Two draws with the
    // same key both look up the old table and get the same age, not one step more each.
    std::unordered_map<uint64_t, uint32_t> next;
    next.reserve(caster_age.size());
    for (size_t i = 0; i < frame.draws.size(); ++i) {
        const DrawItem& d = frame.draws[i];
        const GpuMesh* mesh = d.casts_shadows ? meshes.get(d.mesh.value) : nullptr;
        if (!mesh || skinned_draw(d, *mesh, frame)) continue;
        uint64_t key = caster_key(d);
        auto it = caster_age.find(key);
        // A new key starts at 0 and gains one per frame with sun shadows, up to the limit: a
        // caster first seen in frame 1 counts as static from frame 9.
        uint32_t age = it == caster_age.end() ? 0 : std::min(it->second + 1, kSettleFrames);
        next[key] = age;
        if (age >= kSettleFrames) fc.settled_casters[i] = key;
    }
    caster_age.swap(next);
}

// The sun's shadow map, one layer per cascade, drawn for this camera before its picture. The static
// casters of a cascade are drawn into its kept layer only when the kept layer's box or those casters
// change; the shadow map's layer is copied from it (whole when the camera moved to another texel, else
// only where moving casters were drawn last time), and the moving casters are drawn over it.
void Renderer::Impl::shadow_pass(FrameContext& fc, const ViewSetup& vs) {
    if (vs.cascades.empty()) return;
    settle_casters(fc);
    const FrameDesc& frame = fc.frame;
    VkCommandBuffer cmd = fc.cmd;
    const uint32_t size = shadow.width, kept = shadow_static.width;
    const size_t n = vs.cascades.size();
    // Indices into frame.draws per cascade. A caster whose box reaches into several cascades is
    // listed in each of them.
    std::vector<std::vector<uint32_t>> fixed(n), moving(n);
    std::vector<bool> redraw(n);
    for (size_t c = 0; c < n; ++c) {
        const Cascade& cascade = vs.cascades[c];
        Frustum kept_box = Frustum::from_view_projection(cascade.cache_view_proj);
        Frustum box = Frustum::from_view_projection(cascade.view_proj);
        const VkRect2D seen =
            view_texels(vs.view_proj, vs.cam_pos, vs.forward, cascade.view_proj, cascade.far, size);
        uint64_t sum = 0;
        uint32_t count = 0;
        for (size_t i = 0; i < frame.draws.size(); ++i) {
            if (!shadow_caster(frame.draws[i], vs.layers)) continue;
            if (uint64_t key = fc.settled_casters[i]) {
                // The test uses the kept layer's larger box and leaves out what the camera sees
                // now: the layer is reused as the camera turns and moves within its cell, and a
                // caster skipped here would then be missing.
                if (!kept_box.intersects(*fc.boxes[i])) continue;
                fixed[c].push_back(uint32_t(i));
                // A sum does not depend on the order of the draws, so a reordered list causes no
                // redraw. Mixing each key once more and comparing the count too make it very
                // unlikely that another set of casters passes for the same one.
                sum += mix64(key);
                ++count;
            } else if (box.intersects(*fc.boxes[i])) {
                // Moving casters whose shadow cannot reach what the camera sees are left out.
                auto texels = shadow_texels(cascade.view_proj, *fc.boxes[i], size);
                if (texels && overlap(*texels, seen)) moving[c].push_back(uint32_t(i));
            }
        }
        CachedCascade& cached = shadow_cache[c];
        // The matrices are compared exactly. compute_cascades builds this one from snapped values,
        // so it repeats while the centre stays in its cell and changes with the cell, the sun's
        // direction or the camera's projection.
        redraw[c] = !cached.valid || cached.view_proj != cascade.cache_view_proj || cached.casters != sum ||
                    cached.count != count;
        // Besides noting what the layer will hold, this sets the offset to -1, which equals no
        // real offset and so makes the copy below take the whole layer.
        if (redraw[c]) cached = {true, cascade.cache_view_proj, sum, count, glm::ivec2(-1), {}};
    }

    const VkPipelineStageFlags2 depth_stages =
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    const VkAccessFlags2 depth_access =
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    if (std::find(redraw.begin(), redraw.end(), true) != redraw.end()) {
        // The barrier spans the whole array, so layers that are not redrawn go along and keep
        // their depth. Starting from UNDEFINED drops the contents, which fits images that have not
        // been drawn yet.
        image_barrier(cmd, shadow_static.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                      shadow_static_drawn ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, kAnyStage, kAnyAccess, depth_stages,
                      depth_access, shadow_layers);
        for (size_t c = 0; c < n; ++c)
            if (redraw[c])
                record_shadow_casters(cmd, shadow_static_views[c], kept, true, vs.cascades[c].cache_view_proj,
                                      vs.view_offset, frame, fixed[c], fc.stats);
        image_barrier(cmd, shadow_static.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                      VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      depth_stages, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, shadow_layers);
        shadow_static_drawn = true;
    }

    std::vector<VkImageCopy> copies;
    for (size_t c = 0; c < n; ++c) {
        CachedCascade& cached = shadow_cache[c];
        const glm::ivec2 from = vs.cascades[c].cache_offset;
        // At a new offset each texel shows another place, so the layer is replaced whole. At the
        // same offset just the texels under the last moving casters are restored; if nothing
        // moved, the list is empty and the layer stays as it is.
        std::vector<VkRect2D> rects = cached.offset != from ? std::vector<VkRect2D>{{{0, 0}, {size, size}}}
                                                            : disjoint_cover(std::move(cached.moved));
        for (const VkRect2D& r : rects) {
            VkImageCopy copy{};
            copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, uint32_t(c), 1};
            copy.dstSubresource = copy.srcSubresource;
            // Texel (x, y) of the shadow map lies at (x + from.x, y + from.y) in the kept layer:
            // with an offset of (44, 10), a corner at (100, 200) is read from (144, 210).
            copy.srcOffset = {r.offset.x + from.x, r.offset.y + from.y, 0};
            copy.dstOffset = {r.offset.x, r.offset.y, 0};
            copy.extent = {r.extent.width, r.extent.height, 1};
            copies.push_back(copy);
        }
        // Noted before the moving casters are drawn, so that `moved` holds just the rectangles of
        // this pass, which the next one has to restore.
        cached.offset = from;
        cached.moved.clear();
    }
    // Needed even when nothing is copied, because the barrier after the copy starts from the
    // transfer layout.
    image_barrier(cmd, shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, shadow_layers);
    if (!copies.empty())
        vkCmdCopyImage(cmd, shadow_static.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shadow.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(copies.size()), copies.data());
    image_barrier(cmd, shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, depth_stages, depth_access, shadow_layers);

    for (size_t c = 0; c < n; ++c) {
        if (moving[c].empty()) continue;
        const glm::mat4& vp = vs.cascades[c].view_proj;
        record_shadow_casters(cmd, shadow_layer_views[c], size, false, vp, vs.view_offset, frame, moving[c],
                              fc.stats);
        // The rectangle has a texel to spare around the caster's box, so restoring it next time
        // takes away the caster's whole depth. Casters left out above drew nothing and leave no
        // rectangle.
        for (uint32_t i : moving[c])
            if (auto r = shadow_texels(vp, *fc.boxes[i], size)) shadow_cache[c].moved.push_back(*r);
    }
    // Returns to the layout that write_view_set declared for sampling. The next shadow_pass, for
    // another camera or in the next frame, also starts from it.
    image_barrier(cmd, shadow.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, depth_stages,
                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, shadow_layers);
}

// Cull against the frustum, then sort: opaque by state, blended back to front.
void Renderer::Impl::collect_draws(FrameContext& fc, const ViewDesc& view, const ViewSetup& vs,
                                   VkFormat color_format) {
    const FrameDesc& frame = fc.frame;
    Frustum frustum = Frustum::from_view_projection(vs.view_proj);
    fc.opaque.clear();
    fc.blended.clear();
    for (size_t i = 0; i < frame.draws.size(); ++i) {
        const DrawItem& d = frame.draws[i];
        const GpuMesh* mesh = meshes.get(d.mesh.value);
        GpuMaterial* mat = materials.get(d.material.value);
        // Draws dropped here are not counted as culled; draws_culled is about the frustum test
        // below.
        if (!mesh || !mat || !mat->ready || !(d.layers & view.layers)) continue;
        // A picture cannot show itself while it is being drawn.
        if (view.target && samples_target(*mat, *view.target)) continue;
        // Set whenever the mesh exists, because compute_world_boxes used the same lookup for this
        // frame.
        const Aabb& box = *fc.boxes[i];
        if (!frustum.intersects(box)) {
            ++fc.stats.draws_culled;
            continue;
        }
        // Begins with the material's part of the key and adds what the target, the view and the
        // mesh decide, so that draws with equal keys can share a pipeline.
        PipelineKey key = mat->key;
        key.color_format = color_format;
        key.depth_format = depth_format;
        key.skinned = skinned_draw(d, *mesh, frame);
        // A custom material does not split by vertex colours and so takes the same pipeline for
        // meshes with and without them.
        key.vertex_colors = key.kind == MaterialKind::Custom ? false : mesh->colors;
        key.shadows = !vs.cascades.empty() && d.receives_shadows;
        key.sun = vs.sun;
        key.point_lights = vs.point_lights;
        // Measured to the centre of the box, so blended meshes are ordered as wholes; the
        // triangles within one, or of two that reach into each other, are not sorted.
        float dist = glm::dot(box.center() - vs.cam_pos, vs.forward);
        (key.alpha == AlphaMode::Blend ? fc.blended : fc.opaque).push_back({&d, mesh, mat, key, dist});
    }
    // Putting equal pipelines, then materials, then meshes side by side is what lets record_draws
    // skip binds. Comparing addresses serves to group them; which group comes first does not
    // matter.
    std::sort(fc.opaque.begin(), fc.opaque.end(), [](const SortedDraw& a, const SortedDraw& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.mat != b.mat) return a.mat < b.mat;
        return a.mesh < b.mesh;
    });
    // Stable, so that blended draws at equal depth keep the frame's order and do not change places
    // from one frame to the next.
    std::stable_sort(fc.blended.begin(), fc.blended.end(),
                     [](const SortedDraw& a, const SortedDraw& b) { return a.depth > b.depth; });
}

// Colour to attachment layout (cleared or kept as the view asks), a fresh depth buffer, and the view's
// uniforms bound.
void Renderer::Impl::begin_view_rendering(FrameContext& fc, const ViewDesc& view, const ViewTarget& t,
                                          uint32_t view_offset) {
    VkCommandBuffer cmd = fc.cmd;
    // The first window view of a frame starts from UNDEFINED, which discards the image's old
    // picture. A later one finds the attachment layout and, without a clear colour, draws over
    // what is there.
    image_barrier(cmd, t.color_image, VK_IMAGE_ASPECT_COLOR_BIT, *t.layout,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, kAnyStage, kAnyAccess,
                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    *t.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Starting from UNDEFINED drops the old depth, which is cleared anyway. The source stages
    // still matter, as they order this clear after the depth writes of an earlier view that used
    // the same image.
    image_barrier(
        cmd, t.depth->image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
        VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);

    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = t.color_view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = view.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (view.clear) {
        // Clear values for sRGB images are given in linear light and encoded by the GPU, hence the
        // conversion.
        glm::vec4 c = view.clear->to_linear();
        color.clearValue.color = {{c.r, c.g, c.b, c.a}};
    }
    VkRenderingAttachmentInfo depth_att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth_att.imageView = t.depth->view;
    depth_att.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth_att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The depth serves this view alone and is not read after it, so it need not be written back to
    // memory.
    depth_att.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth_att.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {t.w, t.h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    ri.pDepthAttachment = &depth_att;
    vkCmdBeginRendering(cmd, &ri);
    set_viewport(cmd, t.w, t.h);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipes.layout, 0, 1, &view_set, 1,
                            &view_offset);
}

// Draws a sorted list, binding only what changes from the draw before (also across lists).
void Renderer::Impl::record_draws(FrameContext& fc, const std::vector<SortedDraw>& list, BoundState& bound) {
    VkCommandBuffer cmd = fc.cmd;
    for (const SortedDraw& s : list) {
        // Without a pipeline the draw is left out and not counted as submitted.
        VkPipeline p = pipes.get(s.key);
        if (!p) continue;
        if (p != bound.pipeline) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
            bound.pipeline = p;
        }
        VkPipelineLayout pl = pipes.layout_for(s.key);
        if (pl != bound.layout) {
            bound.layout = pl;
            bound.mat = nullptr;  // set 1 differs between layouts
        }
        if (s.mat != bound.mat) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pl, 1, 1, &s.mat->set, 0, nullptr);
            bound.mat = s.mat;
        }
        // `skin` is compared as well: one entity can draw a mesh rigid and the next the same mesh
        // skinned, and the second needs the skin buffer at binding 1.
        if (s.mesh != bound.mesh || s.key.skinned != bound.skin) {
            VkDeviceSize zero = 0;
            vkCmdBindVertexBuffers(cmd, 0, 1, &s.mesh->vertices.buffer, &zero);
            if (s.key.skinned) vkCmdBindVertexBuffers(cmd, 1, 1, &s.mesh->skin.buffer, &zero);
            vkCmdBindIndexBuffer(cmd, s.mesh->indices.buffer, 0, VK_INDEX_TYPE_UINT32);
            bound.mesh = s.mesh;
            bound.skin = s.key.skinned;
        }
        if (s.key.skinned) {
            // The joint matrices already place a skinned mesh in the world, so in place of the
            // model matrix just the start of its range is pushed.
            vkCmdPushConstants(cmd, pl, VK_SHADER_STAGE_VERTEX_BIT, 0, 4, &s.item->joint_offset);
        } else {
            float push[32];
            copy_matrix(push, s.item->model);
            // Normals need the inverse transpose: where the model is stretched to twice its width
            // along x, the x part of a normal has to be halved, not doubled, to stay upright on
            // the surface.
            copy_matrix(push + 16, glm::transpose(glm::inverse(s.item->model)));
            vkCmdPushConstants(cmd, pl, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
        }
        vkCmdDrawIndexed(cmd, s.mesh->index_count, 1, 0, 0, 0);
        ++fc.stats.draws_submitted;
    }
}

// A drawn target becomes readable by materials and by copies (read_target, screenshots).
void Renderer::Impl::release_target(VkCommandBuffer cmd, const ViewTarget& t) {
    image_barrier(cmd, t.color_image, VK_IMAGE_ASPECT_COLOR_BIT, *t.layout,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
    *t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Screenshots: copy the frame's picture into host memory before it is presented.
void Renderer::Impl::capture_screenshots(FrameContext& fc) {
    VkCommandBuffer cmd = fc.cmd;
    // A job leaves the list in one of three ways: with an error result, captured into a read-back
    // buffer, or put off because the window had no picture this frame. That is why the list can be
    // cleared at the end.
    for (auto& job : shots_pending) {
        VkImage src;
        VkImageLayout* layout;
        uint32_t w, h;
        if (job.target) {
            Target* t = targets.get(job.target->value);
            if (!t) {
                shot_results.push_back(
                    base::err(fmt::format("Cannot save {}: no such render target.", job.path)));
                continue;
            }
            src = t->color.image;
            layout = &t->layout;
            w = t->color.width;
            h = t->color.height;
            job.bgra = t->color.format == VK_FORMAT_B8G8R8A8_SRGB;
        } else {
            if (!surface) {
                shot_results.push_back(
                    base::err(fmt::format("Cannot save {}: there is no window.", job.path)));
                continue;
            }
            if (!fc.window_ok || fc.window_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
                // Shares the in-flight list with captured jobs for a moment; write_screenshots
                // tells them apart by `captured` and returns this one to the pending list.
                shots_in_flight.push_back(std::move(job));  // retried next frame
                continue;
            }
            src = swapchain.images[fc.image_index];
            layout = &fc.window_layout;
            w = swapchain.extent.width;
            h = swapchain.extent.height;
            job.bgra =
                swapchain.format == VK_FORMAT_B8G8R8A8_SRGB || swapchain.format == VK_FORMAT_B8G8R8A8_UNORM;
        }
        // Four bytes per pixel without row padding: 1920 x 1080 takes 8294400 bytes.
        job.readback =
            create_buffer(device, alloc, VkDeviceSize(w) * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
        if (!job.readback.buffer) {
            shot_results.push_back(base::err(fmt::format("Cannot save {}: out of memory.", job.path)));
            continue;
        }
        job.width = w;
        job.height = h;
        // The image returns to the layout it had, so the tracked value stays true and the commands
        // that follow need not know of the copy.
        VkImageLayout back = *layout;
        image_barrier(cmd, src, VK_IMAGE_ASPECT_COLOR_BIT, back, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      kAnyStage, kAnyAccess, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, job.readback.buffer, 1,
                               &region);
        image_barrier(cmd, src, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back,
                      VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, kAnyStage, kAnyAccess);
        job.captured = true;
        shots_in_flight.push_back(std::move(job));
    }
    shots_pending.clear();
}

// A window image acquired but never drawn (its views skipped) is still presented, cleared.
void Renderer::Impl::finish_window_image(FrameContext& fc) {
    VkCommandBuffer cmd = fc.cmd;
    VkImage img = swapchain.images[fc.image_index];
    if (fc.window_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        image_barrier(cmd, img, VK_IMAGE_ASPECT_COLOR_BIT, fc.window_layout,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                      VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
        VkClearColorValue black{{0, 0, 0, 1}};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(cmd, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
        fc.window_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    // Presentation requires this layout. No later stage is named because the semaphore signalled
    // by the submit orders the present after it.
    image_barrier(cmd, img, VK_IMAGE_ASPECT_COLOR_BIT, fc.window_layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  kAnyStage, kAnyAccess, VK_PIPELINE_STAGE_2_NONE, 0);
}

// Ends the command buffer, submits it and presents the window image if one was acquired.
Result<bool> Renderer::Impl::submit_and_present(FrameContext& fc) {
    VkCommandBuffer cmd = fc.cmd;
    if (fc.window_ok) finish_window_image(fc);
    vkEndCommandBuffer(cmd);

    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    // The whole frame waits for the image, because its first use may be a draw or the clear in
    // finish_window_image.
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    if (fc.window_ok) {
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &acquired;
        si.pWaitDstStageMask = &wait_stage;
        si.signalSemaphoreCount = 1;
        // One semaphore per swapchain image: the present of an earlier image may still be waiting
        // on its own when the next frame is submitted, and the fence does not tell when that wait
        // is over.
        si.pSignalSemaphores = &swapchain.render_done[fc.image_index];
    }
    if (VkResult r = vkQueueSubmit(dev.queue(), 1, &si, fence); r != VK_SUCCESS)
        return base::err(fmt::format("Drawing failed ({}).", vk_result_name(r)));
    if (!fc.window_ok) return true;

    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &swapchain.render_done[fc.image_index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain.swapchain;
    pi.pImageIndices = &fc.image_index;
    VkResult r = vkQueuePresentKHR(dev.queue(), &pi);
    // The swapchain no longer fits the surface. That is not an error: the rebuild is left to the
    // next frame for the window, and the stats still report this one as presented.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        swapchain_stale = true;
    else if (r != VK_SUCCESS)
        return base::err(fmt::format("Presenting failed ({}).", vk_result_name(r)));
    fc.stats.presented = true;
    return true;
}

// Writes the captured screenshots once the GPU is done with them; the others wait for the next frame.
void Renderer::Impl::write_screenshots() {
    bool any_captured =
        std::any_of(shots_in_flight.begin(), shots_in_flight.end(), [](auto& j) { return j.captured; });
    if (any_captured) {
        // Waits for the frame that was just submitted, so a frame with a screenshot also takes the
        // GPU's time; other frames skip this wait.
        vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
        std::vector<ScreenshotJob> retry;
        for (auto& job : shots_in_flight) {
            if (!job.captured) {
                retry.push_back(std::move(job));
                continue;
            }
            write_screenshot(job);
        }
        shots_in_flight = std::move(retry);
    }
    // What remains now are the jobs still to be captured. They return to the pending list, which
    // capture_screenshots emptied, and are tried again with the next frame.
    shots_pending.insert(shots_pending.end(), std::make_move_iterator(shots_in_flight.begin()),
                         std::make_move_iterator(shots_in_flight.end()));
    shots_in_flight.clear();
}

// Turns the read-back pixels into a PNG file and records the outcome, either the path or the
// error. The job must be captured and its copy finished; the read-back buffer is released before
// the file is written.
void Renderer::Impl::write_screenshot(ScreenshotJob& job) {
    ImageData img;
    img.width = job.width;
    img.height = job.height;
    img.rgba.resize(size_t(job.width) * job.height * 4);
    std::memcpy(img.rgba.data(), job.readback.alloc.mapped, img.rgba.size());
    if (job.bgra)
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            std::swap(img.rgba[i], img.rgba[i + 2]);
    // Clear colours and blending can leave an alpha below 255, which would make parts of the saved
    // picture see-through.
    for (size_t i = 3; i < img.rgba.size(); i += 4)
        img.rgba[i] = 255;  // the picture as shown
    destroy_buffer(device, alloc, job.readback);
    auto w = write_png(job.path, img);
    if (w) {
        spdlog::info("[render] screenshot saved to {}", job.path);
        shot_results.push_back(job.path);
    } else {
        spdlog::error("[render] {}", w.error());
        shot_results.push_back(base::err(w.error()));
    }
}

}  // namespace engine::render
