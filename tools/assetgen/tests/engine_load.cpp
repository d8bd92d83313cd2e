// The generated folder read back by the engine's own loader, the way the client will read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/gltf.hpp"
#include "engine/assets/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace assets = engine::assets;

// Both the directory walk and the asset servers use this root, which is why paths are handed
// around relative to it.
const fs::path kDir = VELMORA_ASSET_DIR;

// Returns paths relative to kDir, such as models/items/x.glb, the form the server is given. `ext`
// must include the dot, because extension() does. A missing folder throws and fails the test.
std::vector<std::string> files_below(const std::string& folder, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(kDir / folder))
        if (e.is_regular_file() && e.path().extension() == ext)
            out.push_back(fs::relative(e.path(), kDir).string());
    return out;
}

TEST(EngineLoad, EveryModelAndImageLoads) {
    assets::AssetServer server(kDir.string());
    // All loads are requested before the single wait. Each handle stays paired with its path so
    // that a failure can name the file.
    std::vector<std::pair<std::string, assets::Handle<assets::Gltf>>> models;
    for (const auto& path : files_below("models", ".glb"))
        models.emplace_back(path, server.load_gltf(path));
    std::vector<std::pair<std::string, assets::Handle<assets::Image>>> images;
    for (const auto& path : files_below("textures", ".png"))
        images.emplace_back(path, server.load_image(path));
    // Load states are only read after this, when no request is still under way.
    server.wait_idle();

    // Without a floor, an empty or half-written folder would pass, since the loops below would
    // have little or nothing to check.
    ASSERT_GT(models.size(), 200u);
    for (const auto& [path, h] : models) {
        ASSERT_EQ(server.load_state(h.id()), assets::LoadState::Loaded)
            << path << ": " << server.failure(h.id()).value_or("");
        const assets::Gltf* g = server.get(h);
        ASSERT_NE(g, nullptr) << path;
        EXPECT_FALSE(g->scenes.empty()) << path;
    }
    for (const auto& [path, h] : images)
        EXPECT_EQ(server.load_state(h.id()), assets::LoadState::Loaded)
            << path << ": " << server.failure(h.id()).value_or("");
}

TEST(EngineLoad, BodiesAndMonstersCarryTheirClipsAndAnchors) {
    assets::AssetServer server(kDir.string());
    // Hero bodies need 6 clips and monsters 3, which covers the highest clip indices the contact
    // sheet uses, 5 and 2.
    const struct {
        const char* path;
        size_t clips;
    } cases[] = {{"models/body_warrior.glb", 6},
                 {"models/body_rogue.glb", 6},
                 {"models/body_priest.glb", 6},
                 {"models/skeleton.glb", 3},
                 {"models/lich.glb", 3}};
    // Kept in the same order as `cases`, so one index serves both.
    std::vector<assets::Handle<assets::Gltf>> handles;
    for (const auto& c : cases)
        handles.push_back(server.load_gltf(c.path));
    server.wait_idle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const assets::Gltf* g = server.get(handles[i]);
        ASSERT_NE(g, nullptr) << cases[i].path;
        EXPECT_EQ(g->animations.size(), cases[i].clips) << cases[i].path;
        // The clip count doubles as the mark of a hero body; the monsters are not asked for these
        // anchors.
        if (cases[i].clips == 6) {
            for (const char* anchor :
                 {"hand_r", "hand_l", "neck", "spine_pivot", "hips", "leg_l_pivot", "leg_r_pivot"}) {
                EXPECT_TRUE(g->named_nodes.contains(anchor)) << cases[i].path << " " << anchor;
            }
        }
    }
}

}  // namespace
