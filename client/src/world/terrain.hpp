#pragma once
// The island's ground: chunk meshes per tile kind, bridge railings, the water and seabed meshes, the
// merged prop meshes per region, and the paved surroundings of houses.
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "client/src/state.hpp"
#include "engine/assets/handle.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/handles.hpp"
#include "engine/render/mesh.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/records.hpp"

namespace engine::assets {
class AssetServer;
struct Gltf;
struct Mesh;
}  // namespace engine::assets

namespace client {

using TileSet = std::unordered_set<Tile, TileHash>;
// Sorted by x, then y: comparisons and differences are single merge walks.
using OrderedTiles = std::set<std::pair<int32_t, int32_t>>;

// One ground mesh entity of the 64 x 64 chunk (cx, cz); all kinds of a chunk carry the same value.
struct TerrainChunk {
    int32_t cx = 0;
    int32_t cz = 0;
    bool operator==(const TerrainChunk&) const = default;
};

// A growing triangle list; the first three lists always have the same length.
struct MeshParts {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<uint32_t> indices;

    // Appends a loaded mesh placed by the affine matrix `m`.
    void push(const engine::assets::Mesh& mesh, const glm::mat4& m);
    engine::render::MeshData to_mesh() &&;
};

// The glTF material a merged prop mesh is drawn with; none for primitives without one.
using PropMaterialKey = std::optional<engine::assets::AssetId>;
struct PropMaterialKeyHash {
    size_t operator()(const PropMaterialKey& k) const noexcept {
        return k ? std::hash<uint32_t>{}(k->value) + 1 : 0;
    }
};
using RegionParts = std::unordered_map<PropMaterialKey, MeshParts, PropMaterialKeyHash>;

// What the merged prop meshes were baked from; lives for the whole run, but the materials only for a
// game session (dropped on leaving).
struct PropBake {
    std::unordered_map<PropMaterialKey, engine::render::MaterialHandle, PropMaterialKeyHash> materials;
    OrderedTiles depleted;
    OrderedTiles blocked;
    bool baked = false;
};

// A merged prop mesh of the 32 x 32 region (rx, rz).
struct MergedProps {
    std::pair<int32_t, int32_t> region;
};

// The paved tiles the current ground meshes show.
struct PavedTiles {
    OrderedTiles tiles;
};

namespace world {

inline constexpr int32_t kChunk = 64;
inline constexpr int32_t CHUNK_COLS = shared::map::WIDTH / kChunk;   // 5
inline constexpr int32_t CHUNK_ROWS = shared::map::HEIGHT / kChunk;  // 9
inline constexpr int32_t REGION = 32;
inline constexpr int32_t REGION_COLS = shared::map::WIDTH / REGION;   // 10
inline constexpr int32_t REGION_ROWS = shared::map::HEIGHT / REGION;  // 18

// Whether the 2 x 2 water quad with low corner (x0, z0) touches ground below 0.02.
bool water_quad_used(int32_t x0, int32_t z0);
// The merged water surface at height 0 over the used quads, with a 12-tile margin around the map.
engine::render::MeshData build_water_mesh();
engine::render::MeshData build_seabed_mesh();

}  // namespace world

namespace terrain {

// Appends the box from lo to hi (lo <= hi on every axis).
void push_cuboid(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                 std::vector<glm::vec2>& uvs, std::vector<uint32_t>& indices, glm::vec3 lo, glm::vec3 hi);

// The tiles of `kind` in chunk (cx, cz), paved tiles counted as road; none when there is no such tile.
std::optional<engine::render::MeshData> build_chunk_mesh(int32_t cx, int32_t cz, shared::map::TileKind kind,
                                                         const TileSet& paved);

// Spawns the ground meshes of every tile kind of chunk (cx, cz).
void spawn_chunk(engine::ecs::World& world, int32_t cx, int32_t cz, const TileSet& paved);

// Footprints and rings of the houses that are not on water.
OrderedTiles paved_tiles(const std::vector<shared::proto::HouseSnapshot>& houses);
// Footprints and rings of the houses, water and off-map tiles included.
TileSet blocked_tiles(const std::vector<shared::proto::HouseSnapshot>& houses);

// Region of a tile, by floor division.
std::pair<int32_t, int32_t> region_of(int32_t x, int32_t z);

// The props of region (rx, rz) merged per material into `out`; false while some model part is missing.
bool bake_region(int32_t rx, int32_t rz, const engine::assets::Gltf& tree, const engine::assets::Gltf& rock,
                 const engine::assets::AssetServer& server, const TileSet& depleted, const TileSet& blocked,
                 RegionParts& out);
// Spawns the merged-prop entities of one region from its bake result.
void spawn_region_parts(engine::ecs::World& world, int32_t rx, int32_t rz, RegionParts&& parts);

// Systems in the game state.
void merge_props(engine::ecs::World& world);
void rebake_house_paths(engine::ecs::World& world);

}  // namespace terrain
}  // namespace client
