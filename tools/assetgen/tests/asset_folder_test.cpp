// Walks the generated asset folder the way the client will: every path it loads exists with exactly
// that case, parses, and has the nodes, clips and sizes the client relies on.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "shared/src/items.hpp"
#include "tools/assetgen/tests/gltf_view.hpp"

namespace fs = std::filesystem;
using namespace assetgen::test;

namespace {

// The path comes from the build as a macro. These tests read a folder that has been generated
// beforehand and do not run the generator themselves.
const fs::path kDir = VELMORA_ASSET_DIR;

const char* const kBodies[] = {"body_warrior", "body_rogue", "body_priest"};
const char* const kMonsters[] = {"skeleton", "goblin",      "orc",        "ghoul",
                                 "troll",    "golem",       "banshee",    "shadowstalker",
                                 "minotaur", "deathknight", "frostgiant", "lich"};
// Tree and rock are left out here because they have a stricter test of their own further down.
const char* const kStatic[] = {
    "player",         "rogue",          "priest",       "vendor",        "brannowick",   "vendor_cloth",
    "vendor_leather", "vendor_studded", "vendor_chain", "vendor_splint", "vendor_plate", "vendor_shield",
    "vendor_cloak",   "vendor_weapons", "house_small",  "chapel",        "tavern",       "campfire"};
const char* const kAnchors[] = {"hand_r", "hand_l",      "neck",       "spine_pivot",
                                "hips",   "leg_l_pivot", "leg_r_pivot"};
const char* const kTextures[] = {"water",     "beach",    "grass", "path", "desert", "wood",
                                 "deadgrass", "darkmoss", "crag",  "ash",  "snow",   "crypt"};

// A failed load is recorded with its path and reason, and an empty model is returned in its place.
// ADD_FAILURE is used because the ASSERT macros return without a value and so cannot appear in a
// function that returns one.
tinygltf::Model model(const std::string& rel) {
    std::string why;
    auto m = load_glb((kDir / rel).string(), &why);
    if (!m) ADD_FAILURE() << rel << ": " << why;
    return m.value_or(tinygltf::Model{});
}

// Model files are named after their items in lower case, so item names pass through here before
// they are compared with the folder.
std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lists one level only, subfolders included, with the names exactly as stored. A missing folder
// makes the iterator throw, which fails the calling test.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// Every node of scene 0 hangs below one root that holds the rig and the meshes.
void expect_single_root(const tinygltf::Model& m, const std::string& what) {
    // A failing ASSERT leaves only this helper; the calling test carries on with its next check.
    ASSERT_EQ(m.scenes.size(), 1u) << what;
    ASSERT_EQ(m.scenes[0].nodes.size(), 1u) << what;
    auto p = parents(m);
    int roots = 0;
    // Counts parentless nodes over the whole model, because a stray node that the scene does not
    // list would pass the two checks above.
    for (size_t i = 0; i < m.nodes.size(); ++i)
        roots += p[i] < 0;
    EXPECT_EQ(roots, 1) << what << ": nodes outside the root";
}

// Skinned figures: each joint's inverse bind matrix undoes its rest transform, feet rest on y = 0.
void expect_rig(const tinygltf::Model& m, const std::string& what) {
    ASSERT_EQ(m.skins.size(), 1u) << what;
    const auto& skin = m.skins[0];
    // Yields a flat run of floats, 16 to a joint, so joint j starts at j * 16. Both glTF and glm
    // store matrices by column, which is why the copy below needs no transpose.
    auto ibm = read<float>(m, skin.inverseBindMatrices, 16);
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        glm::mat4 inv;
        std::memcpy(&inv[0][0], &ibm[j * 16], sizeof(float) * 16);
        // The product must be the identity within 0.0001; otherwise the skinned mesh would already
        // be distorted in its rest pose.
        glm::mat4 id = inv * world_matrix(m, skin.joints[j]);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(id[c][r], c == r ? 1.0f : 0.0f, 1e-4f) << what << " joint " << j;
    }
    Box b = bounds(m);
    EXPECT_NEAR(b.lo.y, 0.0f, 0.01f) << what << ": feet not on the ground";
}

void expect_clips(const tinygltf::Model& m, size_t count, const std::string& what) {
    ASSERT_EQ(m.animations.size(), count) << what;
    for (const auto& a : m.animations) {
        ASSERT_FALSE(a.channels.empty()) << what << " " << a.name;
        for (const auto& s : a.samplers) {
            // Key times ascend in glTF, so the last one is the length of the channel. Anything up
            // to 0.3 s counts as a clip without real motion.
            auto t = read<float>(m, s.input, 1);
            EXPECT_GT(t.back(), 0.3f) << what << " " << a.name;
        }
    }
}

}  // namespace

TEST(AssetFolder, HeroBodiesHaveAnchorsClipsAndRig) {
    for (const char* name : kBodies) {
        auto m = model(std::string("models/") + name + ".glb");
        expect_single_root(m, name);
        expect_rig(m, name);
        expect_clips(m, 6, name);
        for (const char* anchor : kAnchors) {
            // Counting instead of searching catches a duplicated anchor as well as a missing one.
            int n = 0;
            for (const auto& node : m.nodes)
                n += node.name == anchor;
            EXPECT_EQ(n, 1) << name << " anchor " << anchor;
        }
        // rfind with position 0 tests for a prefix: the check fails for a node whose name begins
        // with "shield".
        for (const auto& node : m.nodes)
            EXPECT_TRUE(node.name.rfind("shield", 0) != 0) << name << ": " << node.name;
        // The attack clips are cut after 0.45 s: they must complete within that time.
        for (int clip : {0, 1}) {
            // Reads the first sampler as the measure of the whole clip. The last key may lie
            // between 0.44 and 0.46 s.
            auto t = read<float>(m, m.animations[size_t(clip)].samplers[0].input, 1);
            EXPECT_NEAR(t.back(), 0.45f, 0.01f) << name << " clip " << clip;
        }
        Box b = bounds(m);
        // Keeps the three bodies at a similar height, above 1.65 and below 1.9 units with the feet
        // at 0.
        EXPECT_GT(b.hi.y, 1.65f) << name;
        EXPECT_LT(b.hi.y, 1.9f) << name;
    }
}

TEST(AssetFolder, MonstersHaveThreeClipsAndRealMeshes) {
    for (const char* name : kMonsters) {
        auto m = model(std::string("models/") + name + ".glb");
        expect_single_root(m, name);
        expect_rig(m, name);
        expect_clips(m, 3, name);
        Box b = bounds(m);
        EXPECT_GT(b.hi.y, 0.9f) << name;
        EXPECT_LT(b.hi.y, 2.6f) << name;
        // Negating the lower bounds turns all four values into distances from the origin, so the
        // largest is the farthest reach. A model spanning x from -1.3 to 0.5 gives 1.3 and fails.
        EXPECT_LT(std::max({-b.lo.x, b.hi.x, -b.lo.z, b.hi.z}), 1.2f) << name << ": footprint too wide";
    }
}

TEST(AssetFolder, StaticModelsParseWithMeshes) {
    for (const char* name : kStatic) {
        auto m = model(std::string("models/") + name + ".glb");
        // Stops the test at the first model without a scene, so the names after it are not checked
        // in that run.
        ASSERT_FALSE(m.scenes.empty()) << name;
        EXPECT_TRUE(m.animations.empty()) << name;
        EXPECT_FALSE(bounds(m).empty()) << name;
        // Blended or masked materials are rejected for these models.
        for (const auto& mat : m.materials)
            EXPECT_EQ(mat.alphaMode, "OPAQUE") << name;
    }
}

TEST(AssetFolder, BuildingsStayInsideTheirFootprints) {
    struct Case {
        const char* name;
        float half_x, half_z;
    };
    // Half extents in units, checked with a margin of 0.05 for overhanging parts: the house may
    // reach from -1.05 to 1.05 in x and from -1.55 to 1.55 in z.
    for (Case c : {Case{"house_small", 1.0f, 1.5f}, Case{"chapel", 2.0f, 3.0f}, Case{"tavern", 3.5f, 2.0f}}) {
        Box b = bounds(model(std::string("models/") + c.name + ".glb"));
        EXPECT_NEAR(b.lo.y, 0.0f, 1e-3f) << c.name;
        EXPECT_GE(b.lo.x, -c.half_x - 0.05f) << c.name;
        EXPECT_LE(b.hi.x, c.half_x + 0.05f) << c.name;
        EXPECT_GE(b.lo.z, -c.half_z - 0.05f) << c.name;
        EXPECT_LE(b.hi.z, c.half_z + 0.05f) << c.name;
        // Rejects a building that came out flat or lost its roof.
        EXPECT_GT(b.hi.y, 2.4f) << c.name;
    }
}

TEST(AssetFolder, PropsHoldOnlyThePropWithinOneTile) {
    for (const char* name : {"tree", "rock"}) {
        auto m = model(std::string("models/") + name + ".glb");
        // One node means that the whole prop sits in a single mesh, with no hierarchy to walk.
        ASSERT_EQ(m.nodes.size(), 1u) << name << ": every node is baked";
        for (const auto& mesh : m.meshes)
            for (const auto& p : mesh.primitives) {
                EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES) << name;
                EXPECT_TRUE(p.attributes.count("POSITION")) << name;
            }
        Box b = bounds(m);
        // Half a unit to each side of the origin keeps the prop inside a tile one unit wide. Here,
        // unlike for the buildings, there is no margin.
        EXPECT_LE(std::max({-b.lo.x, b.hi.x, -b.lo.z, b.hi.z}), 0.5f) << name;
        EXPECT_NEAR(b.lo.y, 0.0f, 1e-3f) << name;
    }
    // The limits match how the props are built: bark and leaves for the tree, a single grey for
    // the rock.
    EXPECT_LE(model("models/tree.glb").materials.size(), 2u);
    EXPECT_EQ(model("models/rock.glb").materials.size(), 1u);
}

TEST(AssetFolder, EveryEquippableItemHasAModel) {
    std::set<std::string> expected;
    // Only items with an equip slot are expected to have a model; the rest are covered by the icon
    // test alone.
    for (const auto& item : shared::items::all_items())
        if (item.equip_slot) expected.insert(lower(item.name) + ".glb");
    // Two names that differ only in case would merge in the set and lower this number, so it
    // guards against clashing file names as well as unplanned catalogue changes. Adding an
    // equippable item means raising it.
    EXPECT_EQ(expected.size(), 207u);
    // Comparing whole sets makes a leftover file fail just as a missing one does.
    EXPECT_EQ(files_in(kDir / "models/items"), expected);
    for (const auto& file : expected) {
        auto m = model("models/items/" + file);
        EXPECT_EQ(m.scenes.size(), 1u) << file;
        EXPECT_FALSE(bounds(m).empty()) << file;
    }
}

// Side items load the same file on each mount of their slot; pruning must leave exactly one piece.
TEST(AssetFolder, SideItemsPruneToOnePiecePerMount) {
    for (const auto& item : shared::items::all_items()) {
        const std::string slot = item.equip_slot.value_or("");
        if (slot != "Legs" && slot != "Feet" && slot != "Hands" && slot != "Wrists") continue;
        auto m = model("models/items/" + lower(item.name) + ".glb");
        // Pruning goes by the side mark in node names, so geometry on an unnamed node could not be
        // assigned to a side.
        for (const auto& n : m.nodes) {
            if (n.mesh >= 0) {
                EXPECT_FALSE(n.name.empty()) << item.name << ": geometry on an unnamed node";
            }
        }
        // Collects the names of nodes that survive pruning for one side and carry a mesh. Kept
        // nodes without geometry, such as parents, are ignored.
        auto meshes_kept = [&](Side side) {
            std::vector<std::string> names;
            for (int n : kept_nodes(m, side))
                if (m.nodes[size_t(n)].mesh >= 0) names.push_back(m.nodes[size_t(n)].name);
            return names;
        };
        auto left = meshes_kept(Side::Left), right = meshes_kept(Side::Right);
        // Has to be fatal, because the checks below read element 0 of both lists.
        ASSERT_EQ(left.size(), 1u) << item.name;
        ASSERT_EQ(right.size(), 1u) << item.name;
        // Being marked for its own side is not enough: a piece marked for both would survive on
        // both mounts.
        EXPECT_TRUE(marked(left[0], 'l') && !marked(left[0], 'r')) << item.name << " " << left[0];
        EXPECT_TRUE(marked(right[0], 'r') && !marked(right[0], 'l')) << item.name << " " << right[0];
        // Legs have a third mount in the middle, whose piece must carry neither mark.
        if (slot == "Legs") {
            auto middle = meshes_kept(Side::Unmarked);
            ASSERT_EQ(middle.size(), 1u) << item.name;
            EXPECT_FALSE(marked(middle[0], 'l') || marked(middle[0], 'r')) << item.name;
        }
    }
}

TEST(AssetFolder, IconsCoverTheCatalogueAtSlotSize) {
    // These four names are added by hand, since they are wanted whether or not a catalogue item
    // uses them.
    std::set<std::string> expected = {"Fist01.png", "Campfire.png", "SilverCoin.png", "CopperCoin.png"};
    for (const auto& item : shared::items::all_items())
        expected.insert(item.image + ".png");
    // Items that share an image count once, so this is the number of distinct icons and not of
    // items.
    EXPECT_EQ(expected.size(), 219u);
    EXPECT_EQ(files_in(kDir / "textures/items"), expected);
    EXPECT_EQ(files_in(kDir / "textures/gui"), (std::set<std::string>{"BackPack.png", "Chest.png"}));
    for (const auto& dir : {fs::path("textures/items"), fs::path("textures/gui")})
        for (const auto& file : files_in(kDir / dir)) {
            int w = 0, h = 0, comp = 0;
            // Asking for 4 channels fixes the layout of the returned pixels, while comp still
            // reports what the file holds. The later check on comp therefore proves that the icon
            // was saved with alpha.
            stbi_uc* px = stbi_load((kDir / dir / file).string().c_str(), &w, &h, &comp, 4);
            ASSERT_NE(px, nullptr) << file;
            EXPECT_EQ(w, 64) << file;
            EXPECT_EQ(h, 64) << file;
            EXPECT_EQ(comp, 4) << file;
            // Transparent corner, something opaque in the middle third.
            EXPECT_EQ(px[3], 0) << file;
            // The window from 21 to 42 holds 22 x 22 = 484 pixels, of which more than 50 need an
            // alpha above 200. An empty or nearly transparent icon fails here.
            int opaque = 0;
            for (int y = 21; y < 43; ++y)
                for (int x = 21; x < 43; ++x)
                    opaque += px[(y * w + x) * 4 + 3] > 200;
            EXPECT_GT(opaque, 50) << file;
            stbi_image_free(px);
        }
}

// Terrain textures are laid once per tile in any of four turns; water and bridge planks repeat.
TEST(AssetFolder, TexturesJoinAtTheirEdges) {
    EXPECT_EQ(files_in(kDir / "textures").size(), 12u + 2u);  // plus the items and gui folders
    for (const char* name : kTextures) {
        int w = 0, h = 0, comp = 0;
        stbi_uc* px =
            stbi_load((kDir / "textures" / (std::string(name) + ".png")).string().c_str(), &w, &h, &comp, 3);
        ASSERT_NE(px, nullptr) << name;
        ASSERT_EQ(w, h) << name;
        // Pixels were requested with 3 channels, hence the factor of 3. Signed integers let the
        // differences below go negative before abs is taken.
        auto at = [&](int x, int y) {
            return glm::ivec3(px[(y * w + x) * 3], px[(y * w + x) * 3 + 1], px[(y * w + x) * 3 + 2]);
        };
        // Selects which edge rule applies to this texture, and with it the tolerance at the end.
        const bool repeats = std::string(name) == "water" || std::string(name) == "wood";
        int worst = 0;
        // Walks along the edges and keeps the largest difference found in a single colour channel.
        for (int i = 0; i < w; ++i) {
            if (repeats) {  // wraps: opposite edges are neighbours
                glm::ivec3 d = glm::abs(at(0, i) - at(w - 1, i));
                worst = std::max({worst, d.x, d.y, d.z});
            } else {  // all four edges carry the same profile
                // After a turn the left edge of one tile can lie against another side of its
                // neighbour, so the left column is compared with the right, top and bottom edges
                // at the same index.
                for (glm::ivec3 other : {at(w - 1, i), at(i, 0), at(i, h - 1)}) {
                    glm::ivec3 d = glm::abs(at(0, i) - other);
                    worst = std::max({worst, d.x, d.y, d.z});
                }
            }
        }
        // Edges of a repeating texture are neighbouring pixels, which may differ as much as any
        // two inside the picture, so 40 is allowed. Edges that share one profile should be equal,
        // and 2 leaves room for rounding.
        EXPECT_LE(worst, repeats ? 40 : 2) << name;
        stbi_image_free(px);
    }
}

TEST(AssetFolder, ShadersAndFontAreCopiedIn) {
    EXPECT_TRUE(fs::is_directory(kDir / "shaders"));
    const fs::path sources = fs::path(VELMORA_SOURCE_DIR) / "client/assets/shaders";
    // The source folder may be absent, in which case only the presence of the generated shader
    // folder is checked. Otherwise each entry needs a counterpart of the same name; contents are
    // not compared.
    if (fs::is_directory(sources)) {
        for (const auto& e : fs::directory_iterator(sources)) {
            EXPECT_TRUE(fs::exists(kDir / "shaders" / e.path().filename())) << e.path().filename();
        }
    }
    // file_size throws for a missing file, which also fails the test. The lower limit rejects an
    // empty or cut-off font.
    EXPECT_GT(fs::file_size(kDir / "fonts/DejaVuSans.ttf"), 100000u);
}
