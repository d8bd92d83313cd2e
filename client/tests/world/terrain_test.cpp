// Ground, water, rails and prop merging as pure functions over the fixed map.
#include <limits>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "client/src/world/mod.hpp"
#include "client/src/world/terrain.hpp"
#include "engine/assets/mesh.hpp"
#include "shared/src/map.hpp"

namespace client {
namespace {

namespace map = shared::map;
using map::TileKind;
using shared::proto::HouseFacing;
using shared::proto::HouseKind;
using shared::proto::HouseSnapshot;

// Counts tiles directly from the map, as a reference independent of the mesh builder. Each
// comparison adds 0 or 1.
int tiles_of(int cx, int cz, TileKind kind) {
    int n = 0;
    for (int z = 64 * cz; z < 64 * cz + 64; ++z)
        for (int x = 64 * cx; x < 64 * cx + 64; ++x)
            n += map::tile_kind(x, z) == kind;
    return n;
}

// Index of the first quad of tile (x, z) in a mesh of plain (non-bridge) tiles of one kind.
std::optional<size_t> quad_of(const engine::render::MeshData& m, int x, int z) {
    for (size_t v = 0; v < m.positions.size(); v += 4)
        if (m.positions[v].x == float(x) && m.positions[v].z == float(z)) return v;
    return std::nullopt;
}

TEST(ChunkMesh, EveryTileOfTheKindIsOneFlatShadedQuadOnTheVertexHeights) {
    // Chunks across the island, each with the kinds it holds; the sea corner holds water only.
    const TileSet none;
    // Counts the meshes actually examined, so that the test cannot pass by skipping every
    // combination of chunk and kind.
    int checked = 0;
    for (auto [cx, cz] : {std::pair{0, 0}, {2, 7}, {1, 6}, {4, 8}, {2, 3}}) {
        for (int k = 0; k < map::kTileKindCount; ++k) {
            const TileKind kind = TileKind(k);
            if (kind == TileKind::Bridge) continue;  // rails add boxes: below
            const int n = tiles_of(cx, cz, kind);
            const auto mesh = terrain::build_chunk_mesh(cx, cz, kind, none);
            // A kind that is absent gives no mesh at all, not an empty one, so callers can spawn
            // an entity only where there is something to draw.
            if (n == 0) {
                EXPECT_FALSE(mesh) << cx << "," << cz << " kind " << k;
                continue;
            }
            ASSERT_TRUE(mesh);
            ++checked;
            // Neighbouring tiles share no vertices: 10 tiles give 40 vertices and 60 indices. That
            // is what allows each tile its own normal and texture turn.
            ASSERT_EQ(mesh->positions.size(), size_t(4 * n));
            ASSERT_EQ(mesh->normals.size(), size_t(4 * n));
            ASSERT_EQ(mesh->uvs.size(), size_t(4 * n));
            ASSERT_EQ(mesh->indices.size(), size_t(6 * n));
            EXPECT_TRUE(mesh->validate().empty()) << mesh->validate();
            for (size_t v = 0; v < mesh->positions.size(); v += 4) {
                const int x = int(mesh->positions[v].x), z = int(mesh->positions[v].z);
                ASSERT_EQ(map::tile_kind(x, z), kind);
                // Corners run (x, z), (x + 1, z), (x + 1, z + 1), (x, z + 1). Heights come from
                // the shared map vertices, so adjacent tiles meet without gaps.
                EXPECT_EQ(mesh->positions[v + 0], glm::vec3(x, map::vertex_height(x, z), z));
                EXPECT_EQ(mesh->positions[v + 1], glm::vec3(x + 1, map::vertex_height(x + 1, z), z));
                EXPECT_EQ(mesh->positions[v + 2], glm::vec3(x + 1, map::vertex_height(x + 1, z + 1), z + 1));
                EXPECT_EQ(mesh->positions[v + 3], glm::vec3(x, map::vertex_height(x, z + 1), z + 1));
                // One normal for the whole quad is what makes the shading flat.
                EXPECT_EQ(mesh->normals[v], mesh->normals[v + 3]);
            }
            // Indices are offset by the quad's first vertex, giving 4, 6, 5 and 4, 7, 6. In this
            // order the cross product of the edges points up, so the ground faces the sky.
            const uint32_t f = 4;  // second quad
            EXPECT_EQ(std::vector<uint32_t>(mesh->indices.begin() + 6, mesh->indices.begin() + 12),
                      (std::vector<uint32_t>{f, f + 2, f + 1, f, f + 3, f + 2}));
        }
    }
    EXPECT_GE(checked, 10);
    // No tile is drawn by two kinds, none is left out.
    size_t all = 0;
    // Bridges are left out of the sum because their railings add vertices, which would spoil the
    // division by 4; their tiles are counted from the map instead.
    for (int k = 0; k < map::kTileKindCount; ++k)
        if (auto m = terrain::build_chunk_mesh(2, 7, TileKind(k), none); m && TileKind(k) != TileKind::Bridge)
            all += m->positions.size() / 4;
    // Together the kinds must fill the chunk's 4096 tiles. An overlap would make the sum larger
    // and a hole would make it smaller.
    EXPECT_EQ(all + size_t(tiles_of(2, 7, TileKind::Bridge)), 64u * 64u);
}

TEST(ChunkMesh, TextureTurnsPerTileAndNormalsFollowTheSlope) {
    // The tiles looked up below must be water, otherwise they would not be in the sea mesh.
    ASSERT_EQ(map::tile_kind(0, 0), TileKind::Water);
    ASSERT_EQ(map::tile_kind(1, 1), TileKind::Water);
    const auto sea = terrain::build_chunk_mesh(0, 0, TileKind::Water, {});
    ASSERT_TRUE(sea);
    struct Case {
        int x, z;
        glm::vec2 p0;
    };
    // The four tiles cover even and odd values of x and z, and each combination starts at a
    // different corner of the texture. This breaks up the repetition between neighbours.
    for (const Case& c : {Case{0, 0, {0, 0}}, {1, 0, {1, 0}}, {0, 1, {0, 1}}, {1, 1, {1, 1}}}) {
        auto q = quad_of(*sea, c.x, c.z);
        ASSERT_TRUE(q);
        EXPECT_EQ(sea->uvs[*q], c.p0) << c.x << "," << c.z;
        EXPECT_EQ(sea->normals[*q], glm::vec3(0, 1, 0)) << "flat sea floor";
    }
    // A sloped tile of the shore: the normal is the normalised cross of the diagonals.
    const auto& grass = sea;
    // The mesh searched is still the water mesh of chunk (0, 0). Its floor is flat out at sea and
    // tilts where it meets higher ground.
    bool sloped = false;
    for (size_t v = 0; v < grass->positions.size() && !sloped; v += 4) {
        const glm::vec3* p = &grass->positions[v];
        const float h00 = p[0].y, h10 = p[1].y, h11 = p[2].y, h01 = p[3].y;
        // Flat tiles are passed over, since a normal pointing straight up would not test the slope
        // formula.
        if (h00 == h10 && h10 == h11 && h11 == h01) continue;
        sloped = true;
        // The diagonals are (1, h11 - h00, 1) and (1, h10 - h01, -1), and their cross product is
        // this vector. With the east side 1 higher than the west it is (-2, 2, 0), which leans
        // west, away from the rise.
        const glm::vec3 n = glm::normalize(glm::vec3(h00 + h01 - h10 - h11, 2.0f, h00 + h10 - h01 - h11));
        EXPECT_NEAR(glm::distance(grass->normals[v], n), 0.0f, 1e-6f);
    }
    EXPECT_TRUE(sloped);
}

TEST(ChunkMesh, BridgesGetRailingsOnTheirWaterSides) {
    // Every water edge of a bridge tile adds a railing of two posts and a rail (3 boxes of 24 vertices).
    const int cx = 0, cz = 1;
    // Edges are counted rather than tiles, because a tile with water on two sides gets two
    // railings.
    int tiles = 0, water_edges = 0;
    std::optional<glm::ivec2> east;  // bridge north and south, water east
    for (int z = 64 * cz; z < 64 * cz + 64; ++z)
        for (int x = 64 * cx; x < 64 * cx + 64; ++x) {
            if (map::tile_kind(x, z) != TileKind::Bridge) continue;
            ++tiles;
            for (auto [dx, dz] : {std::pair{0, -1}, {1, 0}, {0, 1}, {-1, 0}})
                water_edges += map::tile_kind(x + dx, z + dz) == TileKind::Water;
            // The west side must not be water, so that the east railing is the only one on this
            // tile and follows directly after its deck quad.
            if (!east && map::tile_kind(x, z - 1) == TileKind::Bridge &&
                map::tile_kind(x, z + 1) == TileKind::Bridge && map::tile_kind(x + 1, z) == TileKind::Water &&
                map::tile_kind(x - 1, z) != TileKind::Water)
                east = glm::ivec2(x, z);
        }
    ASSERT_GT(tiles, 0);
    ASSERT_TRUE(east) << "the bridge at x 42..43 crosses a channel north-south";
    const auto mesh = terrain::build_chunk_mesh(cx, cz, TileKind::Bridge, {});
    ASSERT_TRUE(mesh);
    // A deck is 4 vertices and a railing 3 * 24 = 72. One tile with water on both sides therefore
    // takes 4 + 144 = 148.
    EXPECT_EQ(mesh->positions.size(), size_t(4 * tiles + 72 * water_edges));

    const int x = east->x, z = east->y;
    size_t v = 0;
    // The corner position alone could also belong to a railing box. The upward normal and the full
    // tile extent of the next two corners single out the deck quad.
    while (!(mesh->positions[v] == glm::vec3(x, map::vertex_height(x, z), z) && mesh->normals[v].y > 0.5f &&
             mesh->positions[v + 1].x == float(x + 1) && mesh->positions[v + 2].z == float(z + 1)))
        ++v;
    // Deck: texture turned a quarter for a north-south bridge.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mesh->uvs[v + i],
                  glm::vec2(mesh->positions[v + i].z / 3.0f, mesh->positions[v + i].x / 3.0f));
    // East railing: two posts 0.08 across, then a rail 0.07 thick in x running the full edge in z.
    const size_t rail = v + 4 + 48;
    // The bounds start inside out, so the first vertex sets both of them.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (size_t i = rail; i < rail + 24; ++i) {
        lo = glm::min(lo, mesh->positions[i]);
        hi = glm::max(hi, mesh->positions[i]);
    }
    // The railing is level: its top is measured from the higher of the edge's two corners, even
    // where the deck slopes.
    const float top = std::max(map::vertex_height(x + 1, z), map::vertex_height(x + 1, z + 1)) + 0.52f;
    EXPECT_NEAR(hi.x - lo.x, 0.07f, 1e-5f);
    // The rail is centred on the tile's edge, so half of its 0.07 lies on either side of x + 1.
    EXPECT_NEAR(lo.x, float(x + 1) - 0.035f, 1e-5f);
    EXPECT_EQ(lo.z, float(z));
    EXPECT_EQ(hi.z, float(z + 1));
    EXPECT_NEAR(hi.y, top, 1e-5f);
    EXPECT_NEAR(hi.y - lo.y, 0.1f, 1e-5f);
    glm::vec3 plo(1e9f), phi(-1e9f);
    // Just the first post, the 24 vertices right after the deck.
    for (size_t i = v + 4; i < v + 28; ++i) {
        plo = glm::min(plo, mesh->positions[i]);
        phi = glm::max(phi, mesh->positions[i]);
    }
    EXPECT_NEAR(phi.x - plo.x, 0.08f, 1e-5f);
    // The post's centre lies a third of the way along the edge.
    EXPECT_NEAR((plo.z + phi.z) / 2, float(z) + 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(phi.y, top, 1e-5f);
}

TEST(Cuboid, SixOutwardFacesWithTheirTextureAxes) {
    std::vector<glm::vec3> p, n;
    std::vector<glm::vec2> uv;
    // The arrays start with two vertices but only one index. New indices must therefore be offset
    // by the vertex count, here 2, and the existing entries must be left as they are.
    std::vector<uint32_t> idx{7};
    p.resize(2, glm::vec3(0));
    n.resize(2, glm::vec3(0));
    uv.resize(2, glm::vec2(0));
    // The three sides differ, giving 1, 2 and 3 after the division by 3, so a mixed-up axis shows
    // in the texture coordinates.
    terrain::push_cuboid(p, n, uv, idx, {0, 0, 0}, {3, 6, 9});
    ASSERT_EQ(p.size(), 2u + 24u);
    ASSERT_EQ(idx.size(), 1u + 36u);
    EXPECT_EQ(std::vector<uint32_t>(idx.begin() + 1, idx.begin() + 7),
              (std::vector<uint32_t>{2, 3, 4, 2, 4, 5}));
    for (size_t f = 0; f < 6; ++f) {
        const size_t b = 2 + 4 * f;
        // Counter-clockwise from outside: the winding's normal points along the face normal.
        const glm::vec3 w = glm::cross(p[b + 1] - p[b], p[b + 2] - p[b]);
        EXPECT_GT(glm::dot(w, n[b]), 0.0f) << "face " << f;
    }
    // Each face takes four vertices after the two already present, so offsets 0, 8 and 16 are the
    // first corners of the first, third and fifth face.
    EXPECT_EQ(uv[2], glm::vec2(0.0f / 3, 9.0f / 3)) << "top face, corner (lx, hy, hz): (x, z) / 3";
    EXPECT_EQ(uv[2 + 8], glm::vec2(0.0f, 0.0f)) << "south face, corner (lx, ly, hz): (x, y) / 3";
    EXPECT_EQ(uv[2 + 16], glm::vec2(9.0f / 3, 0.0f)) << "east face, corner (hx, ly, hz): (z, y) / 3";
}

TEST(MeshParts, PushPlacesVerticesNormalsAndIndices) {
    MeshParts parts;
    // Ten vertices are already there, so the first pushed triangle has to be numbered from 10.
    parts.positions.assign(10, glm::vec3(0));
    parts.normals.assign(10, glm::vec3(0, 1, 0));
    parts.uvs.assign(10, glm::vec2(0));
    // Only positions are filled in. Normals, texture coordinates and indices are left empty to
    // test the defaults that push supplies.
    engine::assets::Mesh tri;
    tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Non-uniform scale: normals need the inverse transpose.
    const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1), {5, 1, 0}), {2, 1, 1});
    parts.push(tri, m);
    EXPECT_EQ(std::vector<uint32_t>(parts.indices), (std::vector<uint32_t>{10, 11, 12}));
    // The scale applies before the translation: (1, 0, 0) becomes (2, 0, 0) and then (7, 1, 0).
    EXPECT_EQ(parts.positions[11], glm::vec3(7, 1, 0));
    EXPECT_EQ(parts.normals[12], glm::vec3(0, 1, 0)) << "missing normals are up";
    // Missing texture coordinates are padded too, which keeps the arrays equally long.
    EXPECT_EQ(parts.uvs.size(), 13u);

    engine::assets::Mesh slanted = tri;
    slanted.normals.assign(3, glm::normalize(glm::vec3(1, 1, 0)));
    slanted.uv0 = {{0.5f, 0.5f}, {1, 0}, {0, 1}};
    // The reversed order must survive: 2, 1, 0 offset by the 13 vertices present becomes 15, 14,
    // 13.
    slanted.indices = {2, 1, 0};
    parts.push(slanted, m);
    EXPECT_EQ(std::vector<uint32_t>(parts.indices.begin() + 3, parts.indices.end()),
              (std::vector<uint32_t>{15, 14, 13}));
    // Stretching x by 2 halves the normal's x part, from (1, 1, 0) to (0.5, 1, 0) before
    // normalising. Using the matrix itself would give (2, 1, 0), which is no longer perpendicular
    // to the surface.
    EXPECT_NEAR(glm::distance(parts.normals[13], glm::normalize(glm::vec3(0.5f, 1, 0))), 0.0f, 1e-6f);
    EXPECT_EQ(parts.uvs[13], glm::vec2(0.5f, 0.5f));

    engine::assets::Mesh empty;
    parts.push(empty, m);
    // The empty mesh adds nothing: 10 + 3 + 3 = 16.
    EXPECT_EQ(parts.positions.size(), 16u);
    EXPECT_EQ(parts.normals.size(), parts.positions.size());
}

TEST(WaterMesh, QuadsTouchingLowGroundWithinTheMargin) {
    // Off the map counts as -0.8: the margin and the far corner are water.
    EXPECT_TRUE(world::water_quad_used(-12, -12));
    EXPECT_TRUE(world::water_quad_used(330, 586));
    // The plaza is high ground.
    EXPECT_FALSE(world::water_quad_used(160, 500));
    // A quad with exactly one vertex below 0.02 is used; one with none is not.
    int single = 0;
    for (int z0 = 0; z0 < 576 && !single; z0 += 2)
        for (int x0 = 0; x0 < 320 && !single; x0 += 2) {
            int low = 0;
            // A water quad is 2 tiles wide, so it touches 3 by 3 ground vertices, including those
            // in the middle of its sides and at its centre.
            for (int j = 0; j <= 2; ++j)
                for (int i = 0; i <= 2; ++i)
                    low += map::vertex_height(x0 + i, z0 + j) < 0.02f;
            // One low vertex is the narrowest case that must count. Dropping such a quad would
            // leave a notch in the shoreline.
            if (low == 1) {
                EXPECT_TRUE(world::water_quad_used(x0, z0));
                single = 1;
            }
        }
    EXPECT_EQ(single, 1) << "the shore has a quad with a single low vertex";

    // The mesh's rectangles cover each used quad once and nothing else.
    const auto water = world::build_water_mesh();
    // Four vertices and six indices per rectangle; multiplying across avoids a division that could
    // hide a remainder.
    ASSERT_EQ(water.indices.size() * 4, water.positions.size() * 6);
    // The margin runs from -12 to 332 in x and from -12 to 588 in z. In steps of 2 that is 344 / 2
    // = 172 columns and 600 / 2 = 300 rows.
    constexpr int kCols = 172, kRows = 300;
    std::vector<int> cover(kCols * kRows);
    for (size_t q = 0; q < water.positions.size(); q += 4) {
        const glm::vec3 lo = water.positions[q], hi = water.positions[q + 2];
        ASSERT_EQ(water.positions[q + 1], glm::vec3(hi.x, 0, lo.z));
        ASSERT_EQ(water.positions[q + 3], glm::vec3(lo.x, 0, hi.z));
        // Walks the rectangle in quads and counts each one it covers. Adding 12 shifts the margin
        // to index 0, so the quad at (-12, -12) lands in cell 0 and the one at (330, 586) in the
        // last cell, 51599.
        for (int z = int(lo.z); z < int(hi.z); z += 2)
            for (int x = int(lo.x); x < int(hi.x); x += 2)
                ++cover[(z + 12) / 2 * kCols + (x + 12) / 2];
        for (size_t k = q; k < q + 4; ++k)
            ASSERT_EQ(water.uvs[k], glm::vec2(water.positions[k].x, water.positions[k].z) / 7.0f);
        const uint32_t b = uint32_t(q);
        ASSERT_EQ(
            std::vector<uint32_t>(water.indices.begin() + q / 4 * 6, water.indices.begin() + q / 4 * 6 + 6),
            (std::vector<uint32_t>{b, b + 2, b + 1, b, b + 3, b + 2}));
    }
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            ASSERT_EQ(cover[r * kCols + c], world::water_quad_used(-12 + 2 * c, -12 + 2 * r) ? 1 : 0)
                << "quad at " << -12 + 2 * c << ", " << -12 + 2 * r;
    EXPECT_LT(water.indices.size() / 3, 2000u) << "merged into few triangles";
    // Faces up.
    EXPECT_GT(glm::cross(water.positions[2] - water.positions[0], water.positions[1] - water.positions[0]).y,
              0.0f);

    const auto seabed = world::build_seabed_mesh();
    // The seabed is one quad reaching as far as the water's margin. At -0.85 it lies just under
    // the -0.8 assumed for ground off the map.
    EXPECT_EQ(seabed.positions[2], glm::vec3(332, -0.85f, 588));
    EXPECT_EQ(seabed.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
}

TEST(HousePaths, PavedSetAndItsRoadLook) {
    const HouseSnapshot south{.tx = 100, .ty = 400, .kind = HouseKind::House, .facing = HouseFacing::South};
    const OrderedTiles paved = terrain::paved_tiles({south});
    ASSERT_EQ(paved.size(), 20u);
    // The tiles are ordered by x and then y, so the first and last are opposite corners of the
    // ring: 4 columns by 5 rows, 20 tiles.
    EXPECT_EQ(*paved.begin(), std::pair(99, 399));
    EXPECT_EQ(*paved.rbegin(), std::pair(102, 403));
    for (auto [x, y] : paved)
        EXPECT_EQ(map::tile_kind(x, y), TileKind::Grass);

    TileSet set;
    for (auto [x, y] : paved)
        set.insert(Tile{x, y});
    const auto grass0 = terrain::build_chunk_mesh(1, 6, TileKind::Grass, {});
    const auto grass1 = terrain::build_chunk_mesh(1, 6, TileKind::Grass, set);
    const auto road0 = terrain::build_chunk_mesh(1, 6, TileKind::Road, {});
    const auto road1 = terrain::build_chunk_mesh(1, 6, TileKind::Road, set);
    ASSERT_TRUE(grass0 && grass1 && road1);
    // 20 tiles of 4 vertices leave the grass mesh, and the same 80 appear in the road mesh.
    EXPECT_EQ(grass0->positions.size() - grass1->positions.size(), 80u);
    EXPECT_EQ(road1->positions.size() - (road0 ? road0->positions.size() : 0), 80u);
    EXPECT_TRUE(quad_of(*road1, 100, 400));
    EXPECT_FALSE(quad_of(*grass1, 100, 400));
    EXPECT_TRUE(quad_of(*grass1, 98, 400)) << "next to the ring stays grass";

    // Ring tiles on water are never paved; the blocked set keeps them.
    const HouseSnapshot shore{.tx = -1, .ty = 10, .kind = HouseKind::House, .facing = HouseFacing::East};
    const OrderedTiles edge = terrain::paved_tiles({shore});
    for (auto [x, y] : edge)
        EXPECT_NE(map::tile_kind(x, y), TileKind::Water);
    EXPECT_TRUE(terrain::blocked_tiles({shore}).contains(Tile{-2, 9}));
}

TEST(Regions, FloorDivisionPlacesNegativeTilesOutside) {
    EXPECT_EQ(terrain::region_of(40, 70), std::pair(1, 2));
    // Plain integer division would round -1 / 32 to 0 and place the tile inside the first region;
    // rounding down gives -1.
    EXPECT_EQ(terrain::region_of(-1, 5), std::pair(-1, 0));
    EXPECT_EQ(terrain::region_of(319, 575), std::pair(9, 17));
}

TEST(ChunkMesh, ChunksOffTheMapHaveNoGround) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The first three lie directly beside the 5 by 9 chunks of the map. For the extremes,
    // multiplying by 64 would already overflow. kMax / 64 is 33554431, whose first tile still fits
    // in an int32 but whose end would be 2^31.
    const std::pair<int32_t, int32_t> chunks[] = {{-1, 0},      {5, 0},       {0, 9},
                                                  {kMax, kMax}, {kMin, kMin}, {kMax / 64, 3}};
    for (auto [cx, cz] : chunks)
        for (int k = 0; k < map::kTileKindCount; ++k)
            EXPECT_FALSE(terrain::build_chunk_mesh(cx, cz, TileKind(k), {}))
                << cx << "," << cz << " kind " << k;
}

// A position within a tile must keep its fraction, so that things moving between tile corners
// follow the ground smoothly instead of jumping from tile to tile.
TEST(TileToWorld, GroundPointWithoutRounding) {
    const glm::vec3 p = world::tile_to_world(162.5f, 502.5f);
    EXPECT_EQ(p, glm::vec3(162.5f, map::ground_height(162.5f, 502.5f), 502.5f));
}

}  // namespace
}  // namespace client
