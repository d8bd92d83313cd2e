// The game scene in the headless app with the generated asset folder: set-up and tear-down, house
// paths, prop baking, the toon swap and the water material.
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "client/src/main.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "client/src/world/terrain.hpp"
#include "client/src/world/toon.hpp"
#include "client/tests/support/headless.hpp"
#include "engine/assets/plugin.hpp"
#include "engine/assets/render_bridge.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "shared/src/map.hpp"

namespace client {
namespace {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace map = shared::map;
using shared::proto::HouseFacing;
using shared::proto::HouseKind;
using shared::proto::HouseSnapshot;

// Fixture for the scene tests. GoogleTest constructs a new object for each test, so every test
// gets its own app and world and no state leaks between them. Tests write resources directly
// through w(), run a frame with app.update(), and then read components and resources back.
class Scene : public ::testing::Test {
protected:
    // The asset plugins and the image store are added inside the callback of assemble_headless, so
    // they are handed over as part of assembling the app rather than bolted on afterwards.
    void SetUp() override {
        test::assemble_headless(app, [](ecs::App& a) {
            a.add_plugin(engine::assets::AssetPlugin{VELMORA_ASSET_DIR, 2});
            a.add_plugin(engine::assets::AssetRenderPlugin{});
            a.init_resource<render::Images>();
        });
    }
    ecs::World& w() { return app.world(); }
    // Requests the state and runs exactly one frame, in which the transition has to take place.
    // The ASSERT in here ends only this helper on failure, not the calling test, so later failures
    // in a test may follow from a missed transition.
    void go_to(AppState s) {
        w().resource_mut<ecs::NextState<AppState>>().set(s);
        app.update();
        ASSERT_EQ(w().resource<ecs::State<AppState>>().get(), s);
    }
    // Every asset requested so far arrives, then one frame applies it.
    void load_all() {
        // Blocking until the server is idle makes the following frame independent of how fast the
        // loader threads are.
        w().resource_mut<engine::assets::AssetServer>().wait_idle();
        app.update();
    }
    template <class T>
    size_t count() {
        return w().query<const T&>().count();
    }
    // Maps each chunk to the ids of the meshes its entities use. Comparing two such maps shows
    // which chunks were rebuilt, since a rebuild hands out new mesh ids while an untouched chunk
    // keeps its old ones. A set is needed because a chunk has one entity per tile kind.
    std::map<std::pair<int, int>, std::set<uint32_t>> chunk_meshes() {
        std::map<std::pair<int, int>, std::set<uint32_t>> out;
        for (auto [e, c, m] : w().query<const TerrainChunk&, const render::Mesh3d&>())
            out[{c.cx, c.cz}].insert(m.mesh.id().value);
        return out;
    }
    // Stands in for a server snapshot: it replaces the whole house list, so passing an empty list
    // removes the houses. Nothing in the scene changes until the next app.update().
    void set_houses(std::vector<HouseSnapshot> houses) {
        auto& ws = w().resource_mut<WorldState>();
        ws.snapshot.houses = std::move(houses);
        ws.received = true;
        // The revision moves together with the list, as it would for a newly received snapshot.
        ++ws.rev;
    }
    ecs::App app;
};

// Counts the pairs of chunk and tile kind straight from the map, as a reference for the number of
// ground entities. The 5 by 9 chunks of 64 tiles span 320 by 576 tiles. A chunk holding grass,
// road and water adds 3.
size_t kinds_present() {
    size_t n = 0;
    for (int cz = 0; cz < 9; ++cz)
        for (int cx = 0; cx < 5; ++cx) {
            std::set<map::TileKind> kinds;
            for (int z = 64 * cz; z < 64 * cz + 64; ++z)
                for (int x = 64 * cx; x < 64 * cx + 64; ++x)
                    kinds.insert(map::tile_kind(x, z));
            n += kinds.size();
        }
    return n;
}

TEST_F(Scene, WorldAssetsLookupsAndCodeMadeMaterials) {
    const auto& a = w().resource<WorldAssets>();
    EXPECT_EQ(a.hero_for("Priest").scene, a.body_priest);
    EXPECT_EQ(a.hero_for("Rogue").clips[0], a.rogue_clips[0]);
    // Class names match exactly, case included. "priest" and "ROGUE" therefore get the warrior's
    // body and clips, just as the empty name does.
    for (const char* other : {"priest", "Warrior", "", "ROGUE"}) {
        EXPECT_EQ(a.hero_for(other).scene, a.body_warrior) << other;
        EXPECT_EQ(a.hero_for(other).clips[5], a.warrior_clips[5]) << other;
    }
    EXPECT_EQ(a.mob_scene_for(shared::proto::MobKind(11)), a.mob_scenes[11]);
    EXPECT_EQ(a.mob_scene_for(shared::proto::MobKind(0)), a.mob_scenes[0]);
    // Kind 12 is one past the last mob scene, so the lookup falls back to entry 0 instead of
    // indexing beyond the array.
    EXPECT_EQ(a.mob_scene_for(shared::proto::MobKind(12)), a.mob_scenes[0]);
    EXPECT_EQ(a.vendor_models.size(), 9u);
    const auto& server = w().resource<engine::assets::AssetServer>();
    EXPECT_EQ(server.path_of(a.mob_scenes[11].id()), "models/lich.glb#Scene0");
    // Clip slots follow the client's own order and not that of the model file: slot 0 of the
    // warrior is animation 5 in its file, and slot 0 of mob 1 is animation 2.
    EXPECT_EQ(server.path_of(a.warrior_clips[0].id()), "models/body_warrior.glb#Animation5");
    EXPECT_EQ(server.path_of(a.mob_clips[1][0].id()), "models/goblin.glb#Animation2");

    // Materials exist before their images do. Loading everything and running one more frame gives
    // the pending textures time to be bound, which the checks below depend on.
    load_all();
    app.update();
    const auto& mats = w().resource<render::StandardMaterials>();
    const render::StandardMaterial* under_sea = mats.get(a.terrain[0]);
    const render::StandardMaterial* sand = mats.get(a.terrain[4]);
    ASSERT_TRUE(under_sea && sand);
    // The two beach materials must stay separate although they share an image, because the tint
    // that darkens the sea floor lives in the material.
    EXPECT_NE(a.terrain[0], a.terrain[4]);
    ASSERT_TRUE(under_sea->base_color_texture && sand->base_color_texture) << "textures bound once loaded";
    EXPECT_EQ(under_sea->base_color_texture, sand->base_color_texture) << "one beach image";
    EXPECT_EQ(under_sea->base_color, render::Color::srgb(0.55f, 0.62f, 0.55f));
    EXPECT_EQ(sand->base_color, render::Color::from_linear(1, 1, 1, 1));
    EXPECT_EQ(sand->perceptual_roughness, 1.0f);
    EXPECT_EQ(mats.get(a.ghost_valid)->alpha_mode, render::AlphaMode::Blend);
    // An entry still waiting here would mean a material whose texture was not bound.
    EXPECT_TRUE(w().resource<PendingTextures>().entries.empty());
    // The bridge's wood and the water repeat; the others use the default sampler.
    const auto& images = w().resource<render::Images>();
    EXPECT_TRUE(images.get(*mats.get(a.terrain[5])->base_color_texture)->sampler.repeat);
    // Comparing with a default SamplerDesc checks all sampler settings at once, not just the
    // repeat flag.
    EXPECT_EQ(images.get(*mats.get(a.terrain[1])->base_color_texture)->sampler, render::SamplerDesc{});
}

TEST_F(Scene, EnteringBuildsTheStaticSceneAndLeavingClearsItAndResetsTheSession) {
    go_to(AppState::Game);
    // The sun.
    auto sun = w().query<const render::DirectionalLightComponent&, const render::CascadeShadowConfig&,
                         const ecs::Transform&>(ecs::With<GameEntity>{})
                   .single();
    ASSERT_TRUE(sun);
    const auto& [e, light, cascades, tf] = *sun;
    EXPECT_EQ(light.illuminance, 12000.0f);
    EXPECT_TRUE(light.shadows_enabled);
    EXPECT_EQ(cascades.num_cascades, 1u);
    EXPECT_EQ(cascades.maximum_distance, 90.0f);
    // The expected direction is rounded to three decimals, hence a distance tolerance of 0.002 in
    // place of an exact comparison.
    EXPECT_NEAR(glm::distance(tf.forward(), glm::vec3(0.351f, -0.783f, -0.513f)), 0.0f, 2e-3f);
    EXPECT_EQ(w().resource<render::GlobalAmbientLight>().brightness, 320.0f);
    // Ground: one entity per kind present in each chunk; water and seabed.
    const size_t chunks = count<TerrainChunk>();
    // Equality rules out both a missing kind and an entity spawned for a kind the chunk does not
    // have.
    EXPECT_EQ(chunks, kinds_present());
    // The ceiling is 5 * 9 chunks times 12 tile kinds, which makes 540.
    EXPECT_LE(chunks, 540u);
    // The filters are part of the check: a surface that lacks either shadow marker or the
    // GameEntity tag drops out of the query and the count becomes 0.
    auto water = w().query<const render::Mesh3d&, const MeshWaterMaterial&>(
        ecs::With<WaterSurface>{}, ecs::With<render::NotShadowCaster>{},
        ecs::With<render::NotShadowReceiver>{}, ecs::With<GameEntity>{});
    EXPECT_EQ(water.count(), 1u);
    const size_t entities = count<GameEntity>();
    // Sun, water, seabed; the chest's root, the target ring's root; the camp fire's model, two flames,
    // light and six embers; the HUD's two roots.
    EXPECT_EQ(entities, chunks + 3 + 2 + 10 + 2);

    // Session state the tear-down resets.
    w().resource_mut<CameraZoom>().value = 0.2f;
    w().resource_mut<MoveInput>().value = {1, 0};
    w().resource_mut<PlacingDeed>().active = true;
    w().resource_mut<SelectedHouse>().tile = Tile{100, 400};
    w().resource_mut<WorldLabels>().labels[EntityId::Mob{7}] = ecs::Entity{};
    w().resource_mut<AdminState>() = {.tab = 3, .built_tab = 3};
    w().resource_mut<TextFocus>().entity = e;
    set_houses({{.tx = 100, .ty = 400, .kind = HouseKind::House, .facing = HouseFacing::South}});
    app.update();
    // The house at (100, 400) paves columns 99 to 102 and rows 399 to 403, which is 4 * 5 = 20
    // tiles.
    ASSERT_EQ(w().resource<PavedTiles>().tiles.size(), 20u);
    // Counted after paving, because paving can give the chunk a road entity it did not have
    // before. The count taken on entry could then be too low for the comparison after coming back.
    const size_t paved_chunks = count<TerrainChunk>();

    go_to(AppState::Characters);
    // Ground, props and HUD are found for removal by this tag, so an entity spawned without it
    // would outlive the scene.
    EXPECT_EQ(count<GameEntity>(), 0u);
    EXPECT_EQ(count<TerrainChunk>(), 0u);
    EXPECT_EQ(w().resource<CameraZoom>().value, 1.0f);
    EXPECT_EQ(w().resource<MoveInput>().value, glm::vec2(0));
    EXPECT_FALSE(w().resource<PlacingDeed>().active);
    EXPECT_FALSE(w().resource<SelectedHouse>().tile);
    EXPECT_TRUE(w().resource<WorldLabels>().labels.empty());
    EXPECT_EQ(w().resource<AdminState>().tab, 0) << "the world keeps the tab; the HUD's tear-down resets it";
    EXPECT_EQ(w().resource<AdminState>().built_tab, 255);
    EXPECT_FALSE(w().resource<TextFocus>().entity);
    EXPECT_TRUE(w().resource<PavedTiles>().tiles.empty());
    EXPECT_EQ(w().resource<render::GlobalAmbientLight>().brightness, 320.0f) << "the ambient light stays";
    ASSERT_EQ(w().query<const GameCamera&>().count(), 1u) << "the camera lives on";

    // Coming back builds the same ground and paves the house again.
    go_to(AppState::Game);
    // WorldState still holds the house from before, so no new snapshot is set. The extra frame
    // lets the paving react to it.
    app.update();
    EXPECT_EQ(count<TerrainChunk>(), paved_chunks);
    EXPECT_EQ(w().resource<PavedTiles>().tiles.size(), 20u);
}

// Relies on mesh ids as the sign of a rebuild: unchanged chunks must keep theirs, and chunks with
// newly paved or unpaved tiles must get new ones.
TEST_F(Scene, HouseChangesRebuildOnlyTheChunksOfChangedTiles) {
    go_to(AppState::Game);
    app.update();
    const auto before = chunk_meshes();
    EXPECT_TRUE(w().resource<PavedTiles>().tiles.empty()) << "no houses: nothing rebuilt";

    set_houses({{.tx = 100, .ty = 400, .kind = HouseKind::House, .facing = HouseFacing::South}});
    app.update();
    auto after = chunk_meshes();
    for (const auto& [chunk, meshes] : before)
        if (chunk != std::pair(1, 6)) {
            // Looking up a chunk that has vanished yields an empty set, which differs from the old
            // one, so a lost chunk fails here too.
            EXPECT_EQ(after[chunk], meshes) << chunk.first << "," << chunk.second;
        }
    // 100 / 64 is 1 and 400 / 64 is 6, and the whole paved ring stays within that chunk.
    const std::pair<int, int> house_chunk{1, 6};
    EXPECT_NE(after[house_chunk], before.at(house_chunk));
    // The chunk's road mesh holds the 20 paved tiles.
    const auto& assets = w().resource<WorldAssets>();
    // A ground quad has four vertices of its own, so dividing the vertex count by 4 gives the
    // number of road tiles.
    size_t road_quads = 0;
    for (auto [e, c, mesh, mat] :
         w().query<const TerrainChunk&, const render::Mesh3d&, const render::MeshMaterial3d&>())
        if (c == TerrainChunk{1, 6} && mat.material == assets.terrain[size_t(map::TileKind::Road)])
            road_quads = w().resource<render::Meshes>().get(mesh.mesh)->positions.size() / 4;
    // Built without paved tiles as the baseline. The result is empty if the chunk has no road of
    // its own, and then counts as 0.
    const auto plain_road = terrain::build_chunk_mesh(1, 6, map::TileKind::Road, {});
    EXPECT_EQ(road_quads, (plain_road ? plain_road->positions.size() / 4 : 0) + 20);

    // Turning the house east at the same tile: only chunk (1, 6) again.
    const auto turned_before = chunk_meshes();
    set_houses({{.tx = 100, .ty = 400, .kind = HouseKind::House, .facing = HouseFacing::East}});
    app.update();
    after = chunk_meshes();
    // The size is compared before the loop, because the lookups in it can insert missing chunks
    // into the map.
    EXPECT_EQ(after.size(), turned_before.size());
    for (const auto& [chunk, meshes] : turned_before)
        if (chunk != std::pair(1, 6)) {
            EXPECT_EQ(after[chunk], meshes);
        }

    // Across a chunk column border, on land within one chunk row: both sides rebuilt.
    int ty = 0, border = 0;
    for (int b = 64; b < 320 && !ty; b += 64)
        for (int y = 1; y < 570 && !ty; ++y) {
            // The candidate house paves rows y - 1 to y + 3. Both ends must give the same chunk
            // row, or four chunks would be touched instead of two. The loops below then require
            // land under the whole ring, since water tiles are not paved.
            bool land = (y - 1) / 64 == (y + 3) / 64;
            for (int x = b - 2; x <= b + 1; ++x)
                for (int z = y - 1; z <= y + 3; ++z)
                    land = land && map::tile_kind(x, z) != map::TileKind::Water;
            if (land) ty = y, border = b;
        }
    ASSERT_NE(ty, 0);
    // col is the chunk right of the border. With border 64 it is 1, and the house at column 63
    // paves columns 62 to 65, in chunk columns 0 and 1.
    const int row = (ty - 1) / 64, col = border / 64;
    // The earlier house is removed first, otherwise unpaving its chunk would show up among the
    // rebuilt ones.
    set_houses({});
    app.update();
    const auto two_before = chunk_meshes();
    set_houses({{.tx = border - 1, .ty = ty, .kind = HouseKind::House, .facing = HouseFacing::South}});
    app.update();
    after = chunk_meshes();
    std::set<std::pair<int, int>> rebuilt;
    for (const auto& [chunk, meshes] : two_before)
        if (after[chunk] != meshes) rebuilt.insert(chunk);
    EXPECT_EQ(rebuilt, (std::set<std::pair<int, int>>{{col - 1, row}, {col, row}}));

    set_houses({});
    app.update();
    EXPECT_TRUE(w().resource<PavedTiles>().tiles.empty());
    // Both totals add up indices over the whole map. They agree only if the ground is back to the
    // size of a build with no paved tiles.
    size_t quads = 0;
    for (auto [e, c, mesh] : w().query<const TerrainChunk&, const render::Mesh3d&>())
        quads += w().resource<render::Meshes>().get(mesh.mesh)->indices.size();
    size_t plain = 0;
    for (int cz = 0; cz < 9; ++cz)
        for (int cx = 0; cx < 5; ++cx)
            for (int k = 0; k < 12; ++k)
                if (auto m = terrain::build_chunk_mesh(cx, cz, map::TileKind(k), {}))
                    plain += m->indices.size();
    EXPECT_EQ(quads, plain) << "unpaved ground again";
}

// The counterpart of chunk_meshes for baked props: region to mesh ids, where a changed id marks a
// new bake.
std::map<std::pair<int, int>, std::set<uint32_t>> merged(ecs::World& w) {
    std::map<std::pair<int, int>, std::set<uint32_t>> out;
    for (auto [e, m, mesh] : w.query<const MergedProps&, const render::Mesh3d&>())
        out[m.region].insert(mesh.mesh.id().value);
    return out;
}

// Sums the vertices of all meshes in one region. Unlike the ids, this number returns to its old
// value when the same props are baked again, so it can show a prop vanishing and reappearing.
size_t region_vertices(ecs::World& w, std::pair<int, int> region) {
    size_t n = 0;
    for (auto [e, m, mesh] : w.query<const MergedProps&, const render::Mesh3d&>())
        if (m.region == region) n += w.resource<render::Meshes>().get(mesh.mesh)->positions.size();
    return n;
}

TEST_F(Scene, PropsBakeOnceTheModelsArriveAndRebakeOnlyChangedRegions) {
    // A prop tile to deplete; region (1, 2) by the chunk edge.
    std::optional<std::pair<int, int>> prop;
    // Regions are 32 tiles wide, so columns 32 to 63 and rows 64 to 95 are exactly region (1, 2).
    for (int z = 64; z < 96 && !prop; ++z)
        for (int x = 32; x < 64 && !prop; ++x)
            if (map::prop_at(x, z)) prop = std::pair(x, z);
    ASSERT_TRUE(prop);

    go_to(AppState::Game);
    load_all();
    // The bake may need a few frames after loading. The limit of 3 turns a bake that does not
    // happen into a failed assertion rather than an endless loop.
    for (int i = 0; i < 3 && !w().resource<PropBake>().baked; ++i)
        app.update();
    ASSERT_TRUE(w().resource<PropBake>().baked);
    const auto before = merged(w());
    ASSERT_FALSE(before.empty());
    for (const auto& [region, meshes] : before) {
        EXPECT_GE(region.first, 0);
        // 320 / 32 = 10 columns and 576 / 32 = 18 rows of regions.
        EXPECT_LT(region.first, 10);
        EXPECT_LT(region.second, 18);
    }
    const size_t full = region_vertices(w(), {1, 2});
    ASSERT_GT(full, 0u);

    w().resource_mut<DepletedNodes>().tiles.insert(Tile{prop->first, prop->second});
    app.update();
    auto after = merged(w());
    for (const auto& [region, meshes] : before)
        if (region != std::pair(1, 2)) {
            EXPECT_EQ(after[region], meshes);
        }
    EXPECT_LT(region_vertices(w(), {1, 2}), full) << "the depleted prop is gone";

    w().resource_mut<DepletedNodes>().tiles.clear();
    app.update();
    EXPECT_EQ(region_vertices(w(), {1, 2}), full) << "and back again";

    // A house across x = 32 re-bakes both sides; its covered props go.
    const auto two_before = merged(w());
    // The ring covers columns 30 to 33 and rows 79 to 83, so it touches regions (0, 2) and (1, 2)
    // and stays inside one region row.
    set_houses({{.tx = 31, .ty = 80, .kind = HouseKind::House, .facing = HouseFacing::South}});
    app.update();
    after = merged(w());
    std::set<std::pair<int, int>> rebaked;
    for (const auto& [region, meshes] : two_before)
        if (after[region] != meshes) rebaked.insert(region);
    // Either side or both may change; a change in another region, or none at all, fails.
    for (auto r : rebaked)
        EXPECT_TRUE(r == std::pair(0, 2) || r == std::pair(1, 2)) << r.first << "," << r.second;
    EXPECT_FALSE(rebaked.empty());

    // Leaving and coming back bakes again with the current houses.
    go_to(AppState::Characters);
    EXPECT_TRUE(merged(w()).empty());
    // The flag survives leaving even though the meshes are gone, so it alone does not tell whether
    // baked props are in the world.
    EXPECT_TRUE(w().resource<PropBake>().baked);
    go_to(AppState::Game);
    app.update();
    // Only the number of regions is compared, because the second bake makes new meshes and the old
    // ids no longer apply.
    EXPECT_EQ(merged(w()).size(), after.size());
}

TEST_F(Scene, TilesAtTheEndsOfTheIntegerRangeLeaveTheBakedPropsAlone) {
    // Depleted nodes and houses the server may name anywhere; under the sanitizers the region and chunk
    // bounds of these once overflowed.
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Each pair sits where simple arithmetic leaves the int32 range. At the maximum, the far side
    // of the ring is already too large. kMax - 31 begins the last 32-tile region and kMax - 63 the
    // last 64-tile chunk, so the end of either would be 2^31, one more than fits.
    const std::pair<int32_t, int32_t> tiles[] = {
        {kMax, kMax}, {kMax - 31, 5}, {5, kMax - 1}, {kMin, kMin}, {kMin + 1, 40}, {-33, kMax - 63},
    };
    go_to(AppState::Game);
    load_all();
    for (int i = 0; i < 3 && !w().resource<PropBake>().baked; ++i)
        app.update();
    ASSERT_TRUE(w().resource<PropBake>().baked);
    const auto props = merged(w());
    const auto ground = chunk_meshes();
    for (const auto& [x, y] : tiles) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // Assigning replaces the previous tile, so each pair is tried by itself.
        w().resource_mut<DepletedNodes>().tiles = {Tile{x, y}};
        set_houses({{.tx = x, .ty = y, .kind = HouseKind::Tavern, .facing = HouseFacing::East}});
        app.update();
        // A second frame exposes a rebuild that comes one frame late.
        app.update();
        // Equal ids mean that nothing was baked or built again, which is stricter than equal
        // geometry.
        EXPECT_EQ(merged(w()), props);
        EXPECT_EQ(chunk_meshes(), ground);
    }
}

TEST_F(Scene, ToonSwapsOpaqueLitMaterialsOnceAndLeavesTheRest) {
    auto& mats = w().resource_mut<render::StandardMaterials>();
    // Three materials cover the cases: opaque and lit is swapped, while unlit or blended ones are
    // kept. Two entities share the lit one to show that it is converted just once.
    const auto lit = mats.add({.base_color = render::Color::srgb(0.5f, 0.3f, 0.2f)});
    const auto unlit = mats.add({.unlit = true});
    const auto glass = mats.add({.alpha_mode = render::AlphaMode::Blend});
    const auto mesh = w().resource_mut<render::Meshes>().add(render::make_cuboid(glm::vec3(0.5f)));
    auto spawn = [&](const render::MaterialHandle& m) {
        return w().spawn(render::Mesh3d{mesh}, render::MeshMaterial3d{m}, ecs::Transform{});
    };
    const ecs::Entity a = spawn(lit), b = spawn(lit), c = spawn(unlit), d = spawn(glass);
    // A default handle refers to no stored material, so there is nothing yet to decide on.
    const ecs::Entity waiting = spawn(render::MaterialHandle{});

    go_to(AppState::Characters);
    load_all();
    app.update();
    EXPECT_FALSE(w().has<ShadingClassified>(a)) << "not converted on the character screen";

    go_to(AppState::Info);
    load_all();
    app.update();
    // The marker goes on skipped entities as well as swapped ones; it records that a decision was
    // made, not that the material is now toon.
    for (ecs::Entity e : {a, b, c, d})
        EXPECT_TRUE(w().has<ShadingClassified>(e));
    EXPECT_FALSE(w().has<ShadingClassified>(waiting)) << "a material not in its store waits";
    ASSERT_TRUE(w().has<render::MeshExtendedMaterial3d>(a));
    // The standard material component has to go when the extended one is added, or the entity
    // would carry two materials.
    EXPECT_FALSE(w().has<render::MeshMaterial3d>(a));
    EXPECT_EQ(w().get<render::MeshExtendedMaterial3d>(a)->material,
              w().get<render::MeshExtendedMaterial3d>(b)->material);
    // The cache is keyed by the id of the source material, which is how the second entity finds
    // the material made for the first.
    EXPECT_EQ(w().resource<ToonCache>().by_source.count(lit.id().value), 1u);
    EXPECT_EQ(w().get<render::MeshMaterial3d>(c)->material, unlit);
    EXPECT_EQ(w().get<render::MeshMaterial3d>(d)->material, glass);
    const auto* toon =
        w().resource<render::ExtendedMaterials>().get(w().get<render::MeshExtendedMaterial3d>(a)->material);
    ASSERT_TRUE(toon);
    EXPECT_EQ(toon->base.base_color, render::Color::srgb(0.5f, 0.3f, 0.2f));
    const auto* shader = w().resource<render::Shaders>().get(toon->fragment);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->kind, render::ShaderKind::FragmentExtension);
    EXPECT_EQ(shader->source.name, "shaders/toon.glsl");
}

TEST_F(Scene, WaterIsDrawnBlendedOnceItsImageIsReady) {
    go_to(AppState::Game);
    load_all();
    app.update();
    app.update();
    auto water = w().query<const render::MeshCustomMaterial3d&>(ecs::With<WaterSurface>{}).single();
    ASSERT_TRUE(water);
    // Element 0 of a query row is the entity, so the component is element 1.
    const auto* m = w().resource<render::CustomMaterials>().get(std::get<1>(*water).material);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->alpha_mode, render::AlphaMode::Blend);
    ASSERT_TRUE(m->texture);
    EXPECT_TRUE(w().resource<render::Images>().get(*m->texture)->sampler.repeat);
    // Sixteen bytes are the four floats of one colour. The uniform is stored as raw bytes, so they
    // are copied out with memcpy rather than read through a cast pointer.
    ASSERT_EQ(m->uniform.size(), 16u);
    float color[4];
    std::memcpy(color, m->uniform.data(), 16);
    EXPECT_EQ(glm::vec4(color[0], color[1], color[2], color[3]), glm::vec4(0.55f, 0.8f, 1.0f, 0.42f));
    EXPECT_EQ(w().resource<render::Shaders>().get(m->shader)->source.name, "shaders/water.glsl");
}

}  // namespace
}  // namespace client
