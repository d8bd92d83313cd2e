/*
 * Builds the scenery as merged meshes: water and seabed, ground chunks, and trees and rocks. The
 * ground has a mesh per chunk and tile kind, the props a mesh per region and material, so a change
 * rebuilds only the chunks or regions it touches. rebake_house_paths and merge_props compare the
 * houses and depleted nodes with the sets kept in PavedTiles and PropBake, rebuild where they
 * differ, and store the new sets last. Those comparisons work on ordered sets, while TileSet
 * serves the lookups per tile. The unpaved ground must be spawned before the first rebake.
 */
#include "client/src/world/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <glm/gtc/matrix_transform.hpp>

#include "client/src/world/assets.hpp"
#include "client/src/world/mod.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/mesh.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/transform.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/proto/rules.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace map = shared::map;
using map::TileKind;

namespace {

// The negated test also catches a NaN length, so degenerate triangles and singular matrices end
// with an up normal instead of spreading NaN into a mesh.
glm::vec3 normalize_or_up(glm::vec3 v) {
    const float len = glm::length(v);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 1.0f, 0.0f};
    return v / len;
}

}  // namespace

// Appends a copy of the mesh moved by m. Positions, normals and uvs must stay equally long, so
// missing or miscounted normals become up and missing uvs zero.
void MeshParts::push(const engine::assets::Mesh& mesh, const glm::mat4& m) {
    if (mesh.positions.empty()) return;
    const uint32_t b = uint32_t(positions.size());
    const size_t n = mesh.positions.size();
    for (const glm::vec3& p : mesh.positions)
        positions.push_back(glm::vec3(m * glm::vec4(p, 1.0f)));
    if (mesh.normals.size() == n) {
        // The inverse transpose keeps normals at right angles to the surface under uneven scaling,
        // where m itself would tilt them.
        const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
        for (const glm::vec3& v : mesh.normals)
            normals.push_back(normalize_or_up(nm * v));
    } else {
        normals.insert(normals.end(), n, glm::vec3(0.0f, 1.0f, 0.0f));
    }
    if (mesh.uv0.size() == n)
        uvs.insert(uvs.end(), mesh.uv0.begin(), mesh.uv0.end());
    else
        uvs.insert(uvs.end(), n, glm::vec2(0.0f));
    // Indices are shifted past the vertices already here: with 100 present, index 3 becomes 103. A
    // mesh without indices is taken as a plain triangle list in vertex order.
    if (mesh.indices.empty()) {
        for (uint32_t i = 0; i < n; ++i)
            indices.push_back(b + i);
    } else {
        for (uint32_t i : mesh.indices)
            indices.push_back(b + i);
    }
}

render::MeshData MeshParts::to_mesh() && {
    render::MeshData out;
    out.positions = std::move(positions);
    out.normals = std::move(normals);
    out.uvs = std::move(uvs);
    out.indices = std::move(indices);
    return out;
}

namespace world {

// Nine vertices cover the 2 x 2 quad; one below 0.02 is enough, so the surface at height 0 runs on
// under the shore instead of stopping short of it.
bool water_quad_used(int32_t x0, int32_t z0) {
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 0; i <= 2; ++i)
            if (map::vertex_height(x0 + i, z0 + j) < 0.02f) return true;
    return false;
}

render::MeshData build_water_mesh() {
    // The used 2 x 2 quads merged into rectangles: each one grows along its row, then down over the rows
    // below while they are used across its width. The same surface in a few hundred triangles instead
    // of tens of thousands, which the software rasteriser pays for per triangle.
    constexpr int32_t kCols = (330 - -12) / 2 + 1, kRows = (586 - -12) / 2 + 1;
    // One byte per quad: used and not yet covered by a rectangle. The grid is 172 x 300 quads,
    // from -12 to 332 in x and to 588 in z.
    std::vector<uint8_t> open(size_t(kCols) * kRows);
    for (int32_t r = 0; r < kRows; ++r)
        for (int32_t c = 0; c < kCols; ++c)
            open[size_t(r) * kCols + c] = water_quad_used(-12 + 2 * c, -12 + 2 * r);
    const auto used = [&](int32_t c, int32_t r) { return open[size_t(r) * kCols + c] != 0; };
    MeshParts w;
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < kCols;) {
            if (!used(c, r)) {
                ++c;
                continue;
            }
            int32_t c1 = c;
            while (c1 < kCols && used(c1, r))
                ++c1;
            int32_t r1 = r + 1;
            // A row joins only when used across the whole width. With columns 0 to 3 used in one
            // row and 0 to 1 in the next, the first rectangle stays one row high and the next row
            // starts its own.
            while (r1 < kRows) {
                bool full = true;
                for (int32_t k = c; k < c1 && full; ++k)
                    full = used(k, r1);
                if (!full) break;
                ++r1;
            }
            // Covered quads are struck out, so later rows skip them and no two rectangles overlap.
            for (int32_t j = r; j < r1; ++j)
                for (int32_t k = c; k < c1; ++k)
                    open[size_t(j) * kCols + k] = 0;
            // c1 and r1 are exclusive, so they give the far edges: c = 0 and c1 = 3 span x from
            // -12 to -6.
            const float x0 = float(-12 + 2 * c), x1 = float(-12 + 2 * c1);
            const float z0 = float(-12 + 2 * r), z1 = float(-12 + 2 * r1);
            const uint32_t b = uint32_t(w.positions.size());
            for (glm::vec2 p : {glm::vec2(x0, z0), glm::vec2(x1, z0), glm::vec2(x1, z1), glm::vec2(x0, z1)}) {
                w.positions.emplace_back(p.x, 0.0f, p.y);
                w.normals.emplace_back(0.0f, 1.0f, 0.0f);
                // Texture coordinates come from the world position, one unit per 7 tiles, so the
                // pattern continues across neighbouring rectangles of different sizes.
                w.uvs.emplace_back(p.x / 7.0f, p.y / 7.0f);
            }
            w.indices.insert(w.indices.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
            c = c1;
        }
    }
    return std::move(w).to_mesh();
}

render::MeshData build_seabed_mesh() {
    render::MeshData m;
    const float y = -0.85f;
    m.positions = {{-12.0f, y, -12.0f}, {332.0f, y, -12.0f}, {332.0f, y, 588.0f}, {-12.0f, y, 588.0f}};
    m.normals.assign(4, glm::vec3(0.0f, 1.0f, 0.0f));
    m.uvs.assign(4, glm::vec2(0.0f));
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

}  // namespace world

namespace terrain {

using world::kChunk;
using world::REGION;
using world::REGION_COLS;
using world::REGION_ROWS;

// Appends a box of 24 vertices and 36 indices; corners are not shared, since each face has its own
// normal and texture axes. lo must not exceed hi on any axis, or faces turn inside out.
void push_cuboid(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                 std::vector<glm::vec2>& uvs, std::vector<uint32_t>& indices, glm::vec3 lo, glm::vec3 hi) {
    const float lx = lo.x, ly = lo.y, lz = lo.z, hx = hi.x, hy = hi.y, hz = hi.z;
    enum Axes { XZ, XY, ZY };
    struct Face {
        glm::vec3 c[4];
        glm::vec3 n;
        Axes uv;
    };
    const Face faces[6] = {
        {{{lx, hy, hz}, {hx, hy, hz}, {hx, hy, lz}, {lx, hy, lz}}, {0, 1, 0}, XZ},
        {{{lx, ly, lz}, {hx, ly, lz}, {hx, ly, hz}, {lx, ly, hz}}, {0, -1, 0}, XZ},
        {{{lx, ly, hz}, {hx, ly, hz}, {hx, hy, hz}, {lx, hy, hz}}, {0, 0, 1}, XY},
        {{{hx, ly, lz}, {lx, ly, lz}, {lx, hy, lz}, {hx, hy, lz}}, {0, 0, -1}, XY},
        {{{hx, ly, hz}, {hx, ly, lz}, {hx, hy, lz}, {hx, hy, hz}}, {1, 0, 0}, ZY},
        {{{lx, ly, lz}, {lx, ly, hz}, {lx, hy, hz}, {lx, hy, lz}}, {-1, 0, 0}, ZY},
    };
    for (const Face& f : faces) {
        const uint32_t b = uint32_t(positions.size());
        for (const glm::vec3& c : f.c) {
            positions.push_back(c);
            normals.push_back(f.n);
            const glm::vec2 uv = f.uv == XZ   ? glm::vec2(c.x, c.z)
                                 : f.uv == XY ? glm::vec2(c.x, c.y)
                                              : glm::vec2(c.z, c.y);
            uvs.push_back(uv / 3.0f);
        }
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
}

namespace {

// Two posts and a rail along the tile edge from a to b (whole vertex coordinates).
void push_railing(MeshParts& p, glm::ivec2 a, glm::ivec2 b) {
    const float ha = map::vertex_height(a.x, a.y);
    const float hb = map::vertex_height(b.x, b.y);
    // The rail is level, 0.52 above the higher end: heights 1.0 and 1.2 put its top at 1.72.
    const float top = std::max(ha, hb) + 0.52f;
    for (float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
        const float qx = float(a.x) + t * float(b.x - a.x);
        const float qz = float(a.y) + t * float(b.y - a.y);
        const float hq = ha + t * (hb - ha);
        push_cuboid(p.positions, p.normals, p.uvs, p.indices, {qx - 0.04f, hq - 0.04f, qz - 0.04f},
                    {qx + 0.04f, top, qz + 0.04f});
    }
    glm::vec3 lo{float(std::min(a.x, b.x)), top - 0.1f, float(std::min(a.y, b.y))};
    glm::vec3 hi{float(std::max(a.x, b.x)), top, float(std::max(a.y, b.y))};
    // a and b differ on one axis only, so the box has no thickness on the other; this gives it
    // 0.07.
    if (lo.x == hi.x) {
        lo.x -= 0.035f;
        hi.x += 0.035f;
    }
    if (lo.z == hi.z) {
        lo.z -= 0.035f;
        hi.z += 0.035f;
    }
    push_cuboid(p.positions, p.normals, p.uvs, p.indices, lo, hi);
}

}  // namespace

std::optional<render::MeshData> build_chunk_mesh(int32_t cx, int32_t cz, TileKind kind,
                                                 const TileSet& paved) {
    static constexpr glm::vec2 T[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Only chunks on the map have ground (and only their tile numbers stay far from the 32-bit limit).
    if (cx < 0 || cz < 0 || cx >= world::CHUNK_COLS || cz >= world::CHUNK_ROWS) return std::nullopt;
    MeshParts p;
    for (int32_t z = kChunk * cz; z < kChunk * cz + kChunk; ++z) {
        for (int32_t x = kChunk * cx; x < kChunk * cx + kChunk; ++x) {
            // A paved tile counts as road whatever the map says, and leaves the mesh of its own
            // kind. spawn_chunk goes through the kinds with the same set, so a tile ends up in one
            // mesh.
            const bool belongs = !paved.empty() && paved.contains(Tile{x, z}) ? kind == TileKind::Road
                                                                              : map::tile_kind(x, z) == kind;
            if (!belongs) continue;
            const uint32_t f = uint32_t(p.positions.size());
            const float h00 = map::vertex_height(x, z), h10 = map::vertex_height(x + 1, z);
            const float h11 = map::vertex_height(x + 1, z + 1), h01 = map::vertex_height(x, z + 1);
            const float fx = float(x), fz = float(z);
            const glm::vec3 c[4] = {
                {fx, h00, fz}, {fx + 1, h10, fz}, {fx + 1, h11, fz + 1}, {fx, h01, fz + 1}};
            // The cross product of the two diagonals gives one normal for the whole tile, even
            // when its four corners are not in a plane; the order makes it point up.
            const glm::vec3 n = normalize_or_up(glm::cross(c[2] - c[0], c[1] - c[3]));
            const bool bridge = kind == TileKind::Bridge;
            // A bridge tile with another one before or after it in z is taken to run along z, and
            // its texture axes are swapped so that u follows that direction.
            const bool north_south = bridge && (map::tile_kind(x, z - 1) == TileKind::Bridge ||
                                                map::tile_kind(x, z + 1) == TileKind::Bridge);
            // Picks one of four quarter turns of the texture from the tile numbers, so a rebuilt
            // chunk looks the same: x = 5, z = 2 gives (5 ^ 6) & 3 = 3, and the first corner gets
            // T[3].
            const int32_t r = (x ^ (3 * z)) & 3;
            for (int i = 0; i < 4; ++i) {
                p.positions.push_back(c[i]);
                p.normals.push_back(n);
                if (!bridge)
                    p.uvs.push_back(T[(r + i) % 4]);
                else if (north_south)
                    p.uvs.emplace_back(c[i].z / 3.0f, c[i].x / 3.0f);
                else
                    p.uvs.emplace_back(c[i].x / 3.0f, c[i].z / 3.0f);
            }
            p.indices.insert(p.indices.end(), {f, f + 2, f + 1, f, f + 3, f + 2});
            if (!bridge) continue;
            struct Edge {
                glm::ivec2 neighbour, a, b;
            };
            const Edge edges[4] = {
                {{x, z - 1}, {x, z}, {x + 1, z}},
                {{x + 1, z}, {x + 1, z}, {x + 1, z + 1}},
                {{x, z + 1}, {x, z + 1}, {x + 1, z + 1}},
                {{x - 1, z}, {x, z}, {x, z + 1}},
            };
            // Only edges towards water get a railing; those towards land or the next bridge tile
            // stay open.
            for (const Edge& e : edges)
                if (map::tile_kind(e.neighbour.x, e.neighbour.y) == TileKind::Water)
                    push_railing(p, e.a, e.b);
        }
    }
    if (p.indices.empty()) return std::nullopt;
    return std::move(p).to_mesh();
}

void spawn_chunk(ecs::World& world, int32_t cx, int32_t cz, const TileSet& paved) {
    const auto& terrain = world.resource<WorldAssets>().terrain;
    for (int k = 0; k < map::kTileKindCount; ++k) {
        // A kind with no tile in the chunk gives no mesh and no entity. The others all carry the
        // chunk's numbers, which is how a rebuild finds every one of them.
        auto mesh = build_chunk_mesh(cx, cz, TileKind(k), paved);
        if (!mesh) continue;
        render::MeshHandle id = world.resource_mut<render::Meshes>().add(std::move(*mesh));
        world.commands().spawn(GameEntity{}, TerrainChunk{cx, cz}, render::Mesh3d{std::move(id)},
                               render::MeshMaterial3d{terrain[k]}, ecs::Transform{});
    }
}

// Takes the ring and footprint of each house and leaves water out, so paths do not cover it. Where
// houses overlap, the set keeps a tile once.
OrderedTiles paved_tiles(const std::vector<shared::proto::HouseSnapshot>& houses) {
    OrderedTiles out;
    for (const auto& h : houses) {
        const auto [w, d] = shared::proto::footprint_size(h.kind, h.facing);
        for (const map::TileRange& range :
             {map::house_ring(h.tx, h.ty, w, d), map::house_footprint(h.tx, h.ty, w, d)})
            for (map::TilePos t : range)
                if (map::tile_kind(t.x, t.y) != TileKind::Water) out.emplace(t.x, t.y);
    }
    return out;
}

// The same tiles as paved_tiles but with water kept, since here they only keep props away.
TileSet blocked_tiles(const std::vector<shared::proto::HouseSnapshot>& houses) {
    TileSet out;
    for (const auto& h : houses) {
        const auto [w, d] = shared::proto::footprint_size(h.kind, h.facing);
        for (const map::TileRange& range :
             {map::house_ring(h.tx, h.ty, w, d), map::house_footprint(h.tx, h.ty, w, d)})
            for (map::TilePos t : range)
                out.insert(Tile{t.x, t.y});
    }
    return out;
}

namespace {

int32_t floor_div(int32_t a, int32_t b) {
    // C++ division rounds towards zero; a remainder with differing signs needs one less: -1 by 32
    // gives -1, while -32 by 32 is exact and stays -1.
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Tiles in exactly one of the two sets.
std::vector<std::pair<int32_t, int32_t>> symmetric_difference(const OrderedTiles& a, const OrderedTiles& b) {
    // A linear merge that relies on both sets sorting alike; {1, 2} and {2, 3} would give {1, 3}.
    std::vector<std::pair<int32_t, int32_t>> out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

OrderedTiles ordered(const TileSet& s) {
    OrderedTiles out;
    for (const Tile& t : s)
        out.emplace(t.x, t.y);
    return out;
}

}  // namespace

// Leaving the game resets PavedTiles, matching the unpaved chunks of the next set-up, so the first
// run there paves the surroundings of every house.
void rebake_house_paths(ecs::World& world) {
    OrderedTiles next = paved_tiles(world.resource<WorldState>().snapshot.houses);
    const OrderedTiles& current = world.resource<PavedTiles>().tiles;
    if (next == current) return;
    std::set<std::pair<int32_t, int32_t>> changed;
    for (auto [x, y] : symmetric_difference(current, next))
        changed.emplace(floor_div(x, kChunk), floor_div(y, kChunk));
    // The whole new set, not only the changes: a rebuilt chunk starts from the map and needs all
    // its paved tiles.
    TileSet paved;
    for (auto [x, y] : next)
        paved.insert(Tile{x, y});
    // Listed before any rebuild, so the despawn below meets only the old chunks.
    std::vector<std::pair<ecs::Entity, TerrainChunk>> chunks;
    for (auto [e, c] : world.query<const TerrainChunk&>())
        chunks.emplace_back(e, c);
    for (auto [cx, cz] : changed) {
        for (const auto& [e, c] : chunks)
            if (c == TerrainChunk{cx, cz}) world.commands().despawn(e);
        spawn_chunk(world, cx, cz, paved);
    }
    // Last, because current refers to this very set.
    world.resource_mut<PavedTiles>().tiles = std::move(next);
}

// Rounding down sends tile -1 to region -1, which bake_region skips; plain division would mark
// region 0.
std::pair<int32_t, int32_t> region_of(int32_t x, int32_t z) {
    return {floor_div(x, REGION), floor_div(z, REGION)};
}

// Adds every standing prop of the region to out, merged by material. False means some asset had
// not arrived, and out may then hold only part of the props.
bool bake_region(int32_t rx, int32_t rz, const engine::assets::Gltf& tree, const engine::assets::Gltf& rock,
                 const engine::assets::AssetServer& server, const TileSet& depleted, const TileSet& blocked,
                 RegionParts& out) {
    using engine::assets::GltfMesh;
    using engine::assets::GltfNode;
    using engine::assets::Handle;
    bool all_loaded = true;
    // Regions come from any tile the server names, up to the ends of the 32-bit range: the bounds are
    // worked out in 64 bits and only regions on the map are baked.
    if (rx < 0 || rz < 0 || rx >= REGION_COLS || rz >= REGION_ROWS) return true;
    const int32_t x0 = REGION * rx, x1 = std::min(x0 + REGION, map::WIDTH);
    const int32_t z0 = REGION * rz, z1 = std::min(z0 + REGION, map::HEIGHT);
    for (int32_t z = z0; z < z1; ++z) {
        for (int32_t x = x0; x < x1; ++x) {
            const auto prop = map::prop_at(x, z);
            if (!prop || depleted.contains(Tile{x, z}) || blocked.contains(Tile{x, z})) continue;
            const engine::assets::Gltf& doc = *prop == map::PropKind::Boulder ? rock : tree;
            const float h = map::ground_height(float(x) + 0.5f, float(z) + 0.5f);
            const float yaw = float((x ^ (3 * z)) & 3) * 1.5707964f;
            const glm::mat4 placement =
                glm::rotate(glm::translate(glm::mat4(1.0f), {float(x) + 0.5f, h, float(z) + 0.5f}), yaw,
                            glm::vec3(0.0f, 1.0f, 0.0f));
            // The document lists its nodes flat. A node that no other names as a child is a root;
            // starting from every node would draw the nested ones twice.
            std::unordered_set<uint32_t> children;  // asset ids of every node's children
            for (const Handle<GltfNode>& n : doc.nodes) {
                const GltfNode* node = server.get(n);
                if (!node) {
                    all_loaded = false;
                    continue;
                }
                for (const auto& c : node->children)
                    children.insert(c.id().value);
            }
            std::vector<std::pair<const Handle<GltfNode>*, glm::mat4>> stack;
            for (const Handle<GltfNode>& n : doc.nodes)
                if (!children.contains(n.id().value)) stack.emplace_back(&n, placement);
            while (!stack.empty()) {
                // A copy, since the entry is popped right away; the handle pointer still points
                // into the document or a parent's child list.
                auto [handle, parent] = stack.back();
                stack.pop_back();
                const GltfNode* node = server.get(*handle);
                if (!node) {
                    all_loaded = false;
                    continue;
                }
                const glm::mat4 world_m = parent * node->transform.matrix();
                if (node->mesh) {
                    const GltfMesh* gm = server.get(node->mesh);
                    if (!gm) {
                        all_loaded = false;
                    } else {
                        for (const auto& prim : gm->primitives) {
                            const engine::assets::Mesh* mesh = server.get(prim.mesh);
                            if (!mesh) {
                                all_loaded = false;
                                continue;
                            }
                            // Primitives without a material share the default key.
                            PropMaterialKey key;
                            if (prim.material) key = prim.material.id();
                            out[key].push(*mesh, world_m);
                        }
                    }
                }
                for (const auto& c : node->children)
                    stack.emplace_back(&c, world_m);
            }
        }
    }
    return all_loaded;
}

void spawn_region_parts(ecs::World& world, int32_t rx, int32_t rz, RegionParts&& parts) {
    for (auto& [key, mp] : parts) {
        if (mp.indices.empty()) continue;
        auto& materials = world.resource_mut<PropBake>().materials;
        render::MaterialHandle material;
        // Materials are shared by all regions through PropBake, so a rebake reuses them instead of
        // adding copies.
        if (auto it = materials.find(key); it != materials.end()) {
            material = it->second;
        } else {
            render::StandardMaterial made;
            render::TextureHandle texture;
            if (key) {
                const auto* gm =
                    world.resource<engine::assets::AssetServer>().get<engine::assets::GltfMaterial>(*key);
                if (gm) {
                    if (gm->base_color_texture)
                        texture = engine::assets::render_image(world, gm->base_color_texture);
                    made = engine::assets::to_standard_material(
                        *gm, texture ? std::optional(texture.id()) : std::nullopt);
                }
            }
            material = world.resource_mut<render::StandardMaterials>().add(made, {texture});
            world.resource_mut<PropBake>().materials.emplace(key, material);
        }
        const render::MeshHandle mesh = world.resource_mut<render::Meshes>().add(std::move(mp).to_mesh());
        world.commands().spawn(GameEntity{}, MergedProps{{rx, rz}}, render::Mesh3d{mesh},
                               render::MeshMaterial3d{material}, ecs::Transform{});
    }
}

void merge_props(ecs::World& world) {
    const auto* wa = world.get_resource<WorldAssets>();
    const auto* server = world.get_resource<engine::assets::AssetServer>();
    if (!wa || !server) return;
    const engine::assets::Gltf* tree = server->get(wa->tree);
    const engine::assets::Gltf* rock = server->get(wa->rock);
    if (!tree || !rock) return;
    const TileSet blocked = blocked_tiles(world.resource<WorldState>().snapshot.houses);
    const TileSet& depleted = world.resource<DepletedNodes>().tiles;
    const PropBake& bake = world.resource<PropBake>();

    // baked stays true after the game is left, but the props are despawned then, so the empty
    // query triggers a full bake on the next visit.
    if (!bake.baked || world.query<const MergedProps&>().empty()) {
        bool all_loaded = true;
        std::vector<std::pair<std::pair<int32_t, int32_t>, RegionParts>> results;
        for (int32_t rz = 0; rz < REGION_ROWS; ++rz) {
            for (int32_t rx = 0; rx < REGION_COLS; ++rx) {
                RegionParts parts;
                all_loaded =
                    bake_region(rx, rz, *tree, *rock, *server, depleted, blocked, parts) && all_loaded;
                results.emplace_back(std::pair{rx, rz}, std::move(parts));
            }
        }
        // Nothing is spawned until all regions are complete; an early try is thrown away and the
        // next call starts over.
        if (!all_loaded) return;
        OrderedTiles d = ordered(depleted), b = ordered(blocked);
        for (auto& [region, parts] : results)
            spawn_region_parts(world, region.first, region.second, std::move(parts));
        auto& out = world.resource_mut<PropBake>();
        out.baked = true;
        out.depleted = std::move(d);
        out.blocked = std::move(b);
        return;
    }

    OrderedTiles d = ordered(depleted), b = ordered(blocked);
    if (d == bake.depleted && b == bake.blocked) return;
    // A tile that entered or left either set dirties its region: depleted going from {A, B} to {B,
    // C} rebakes the regions of A and C.
    std::set<std::pair<int32_t, int32_t>> dirty;
    for (auto [x, z] : symmetric_difference(bake.depleted, d))
        dirty.insert(region_of(x, z));
    for (auto [x, z] : symmetric_difference(bake.blocked, b))
        dirty.insert(region_of(x, z));
    std::vector<std::pair<ecs::Entity, std::pair<int32_t, int32_t>>> merged;
    for (auto [e, m] : world.query<const MergedProps&>())
        merged.emplace_back(e, m.region);
    for (auto [rx, rz] : dirty) {
        for (const auto& [e, region] : merged)
            if (region == std::pair{rx, rz}) world.commands().despawn(e);
        RegionParts parts;
        (void)bake_region(rx, rz, *tree, *rock, *server, depleted, blocked, parts);
        spawn_region_parts(world, rx, rz, std::move(parts));
    }
    // Stored last: bake refers to the same resource, and the comparison above needed the old sets.
    auto& out = world.resource_mut<PropBake>();
    out.depleted = std::move(d);
    out.blocked = std::move(b);
}

}  // namespace terrain
}  // namespace client
