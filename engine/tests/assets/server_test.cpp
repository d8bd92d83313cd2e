/*
 * Tests path parsing by itself, and the asset server end to end on files written to a fresh
 * folder: image, shader and model loads, the sharing and freeing of assets, failures, and many
 * loads at once. A load call returns a handle right away. The test then calls wait_idle(), or
 * apply() until nothing is in flight, before it reads assets, final states and failure reasons.
 * The helpers write the good inputs; most of the broken models come from a GltfBuilder that is
 * given bad data or altered before it saves.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "engine/assets/gltf.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/assets/shader.hpp"
#include "engine/tests/assets/gltf_fixture.hpp"
#include "engine/tests/assets/test_dir.hpp"

namespace engine::assets {
namespace {

using testing::fresh_dir;
using testing::write_bytes;

// ASSERT_TRUE returns from this helper only, which is why the helper is void: a failed write marks
// the test as failed, but the test's body goes on.
void write_png(const std::filesystem::path& file, int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::filesystem::create_directories(file.parent_path());
    // The rows are packed without gaps, so the stride is w * 4 bytes and `rgba` must hold w * h *
    // 4 values.
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4));
}

// A minimal model: one triangle, one node, one scene, and no material or animation. The failure
// test counts on this when it asks for a fourth scene and a first clip.
void write_triangle_model(const std::filesystem::path& file) {
    testing::GltfBuilder b;
    int mesh = b.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    int n = b.node("tri");
    b.model.nodes[n].mesh = mesh;
    b.scene({n});
    b.save(file);
}

TEST(AssetPath, NormalisesAndRejectsEscapes) {
    // Empty and "." parts drop out and ".." takes away the part before it, so
    // models/./items/../x.glb becomes models/x.glb. A ".." with nothing left to take away would
    // leave the folder, so the path is rejected, as are absolute paths and those with no file
    // name. The text after "#" becomes the label.
    struct Case {
        const char* in;
        const char* file;  // nullptr: rejected
        const char* label;
    } cases[] = {
        {"models/x.glb", "models/x.glb", ""},
        {"models/./items/../x.glb#Scene0", "models/x.glb", "Scene0"},
        {"models//x.glb", "models/x.glb", ""},
        {"../secret.png", nullptr, ""},
        {"models/../../secret.png", nullptr, ""},
        {"/etc/passwd", nullptr, ""},
        {"", nullptr, ""},
        {"#Scene0", nullptr, ""},
    };
    for (const Case& c : cases) {
        auto p = parse_asset_path(c.in);
        if (!c.file) {
            EXPECT_FALSE(p) << c.in;
            continue;
        }
        ASSERT_TRUE(p) << c.in;
        EXPECT_EQ(p->file, c.file) << c.in;
        EXPECT_EQ(p->label, c.label) << c.in;
    }
}

TEST(AssetServer, LoadsPngWithSamplerSettings) {
    auto root = fresh_dir();
    // Two pixels: opaque red, then blue with an alpha of 128.
    write_png(root / "textures/water.png", 2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
    write_png(root / "textures/grass.png", 1, 1, {0, 255, 0, 255});
    AssetServer server(root);
    auto water = server.load_image("textures/water.png", ImageSettings{SamplerDescriptor::repeat()});
    auto grass = server.load_image("textures/grass.png");
    // For this to hold however fast the file is read, a finished load must not show before
    // wait_idle() takes it in.
    EXPECT_EQ(server.load_state(water.id()), LoadState::Loading);
    server.wait_idle();

    const Image* img = server.get(water);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(img->rgba(0, 0), 0xff0000ffu);
    // Red is in the top byte and alpha in the lowest, so 0, 0, 255, 128 reads as 0x0000ff80.
    EXPECT_EQ(img->rgba(1, 0), 0x0000ff80u);
    ASSERT_TRUE(img->sampler);
    EXPECT_EQ(img->sampler->address_mode_u, AddressMode::Repeat);
    EXPECT_EQ(img->sampler->address_mode_v, AddressMode::Repeat);
    // repeat() changes u and v only; w stays clamped.
    EXPECT_EQ(img->sampler->address_mode_w, AddressMode::ClampToEdge);
    EXPECT_EQ(img->sampler->mag_filter, FilterMode::Nearest);
    EXPECT_EQ(img->sampler->lod_max_clamp, 32.0f);
    EXPECT_EQ(img->sampler->anisotropy_clamp, 1);
    ASSERT_TRUE(server.get(grass));
    EXPECT_FALSE(server.get(grass)->sampler) << "default settings leave the renderer's default sampler";
    EXPECT_EQ(server.load_state(grass.id()), LoadState::Loaded);
}

TEST(AssetServer, LoadsShaderSource) {
    auto root = fresh_dir();
    write_bytes(root / "shaders/toon.glsl", "#version 450\nvoid main() {}\n");
    AssetServer server(root);
    auto h = server.load<Shader>("shaders/toon.glsl");
    server.wait_idle();
    ASSERT_TRUE(server.get(h));
    EXPECT_EQ(server.get(h)->source, "#version 450\nvoid main() {}\n");
    EXPECT_EQ(server.get(h)->path, "shaders/toon.glsl");
}

TEST(AssetServer, OneLoadPerPathAndRunUniqueIds) {
    auto root = fresh_dir();
    write_triangle_model(root / "models/tri.glb");
    AssetServer server(root);
    auto a = server.load_scene("models/tri.glb", 0);
    // The same scene spelled another way: the "." is normalised away, and Scene0 is the label that
    // load_scene makes from index 0.
    auto b = server.load<Scene>("models/./tri.glb#Scene0");
    auto doc = server.load_gltf("models/tri.glb");
    EXPECT_EQ(a.id(), b.id());
    // The file is shared, but the document and its scene are two assets, each with its own id.
    EXPECT_NE(a.id(), doc.id());
    EXPECT_EQ(server.loads_in_flight(), 1u) << "the scene and the document share one file load";
    server.wait_idle();
    ASSERT_TRUE(server.get(doc));
    EXPECT_EQ(server.get(doc)->scenes.at(0).id(), a.id()) << "the document's scene is the requested one";
    EXPECT_EQ(server.load_state(a.id()), LoadState::Loaded);

    // Loaded again later: the same asset, no new load.
    auto c = server.load_scene("models/tri.glb", 0);
    // The id is the same because the earlier handles still hold the scene. With no holder left, a
    // reload gets a new id, as the next test shows.
    EXPECT_EQ(c.id(), a.id());
    EXPECT_EQ(server.loads_in_flight(), 0u);

    // Assets made in code get ids of their own, never shared with loaded ones.
    auto made = server.add(Shader{"", "x"});
    EXPECT_NE(made.id(), a.id());
    EXPECT_NE(made.id(), doc.id());
}

TEST(AssetServer, FreesAssetsWhenTheLastHandleDrops) {
    auto root = fresh_dir();
    write_triangle_model(root / "models/tri.glb");
    AssetServer server(root);
    AssetId scene_id, mesh_id;
    {
        // `scene` and `copy` end with this block. The ids are carried out of it because an id,
        // unlike a handle, keeps nothing alive.
        auto scene = server.load_scene("models/tri.glb", 0);
        server.wait_idle();
        scene_id = scene.id();
        ASSERT_TRUE(server.get(scene));
        const Scene* s = server.get(scene);
        ASSERT_EQ(s->nodes.size(), 1u);
        mesh_id = s->nodes[0].primitives.at(0).mesh.id();
        EXPECT_EQ(server.count<Gltf>(), 0u) << "nobody holds the document, so it went at once";
        EXPECT_EQ(server.count<Mesh>(), 1u) << "the scene holds its meshes";
        auto copy = scene;
        EXPECT_EQ(copy.use_count(), 2) << "only the two here: the server looks assets up weakly";
    }
    // Gives the server a turn after the last handle has gone, before the checks look for what is
    // left.
    server.apply();
    EXPECT_EQ(server.get<Scene>(scene_id), nullptr);
    EXPECT_EQ(server.get<Mesh>(mesh_id), nullptr) << "parts held only by the scene go with it";
    // A freed asset reads as NotLoaded and not as Failed.
    EXPECT_EQ(server.load_state(scene_id), LoadState::NotLoaded);
    EXPECT_EQ(server.count<Mesh>(), 0u);

    auto again = server.load_scene("models/tri.glb", 0);
    // An id kept from before the drop therefore finds nothing, instead of quietly naming the
    // reloaded scene.
    EXPECT_NE(again.id(), scene_id) << "a reload is a new asset with a new id";
    server.wait_idle();
    EXPECT_TRUE(server.get(again));
}

// Each bad input aims at a particular check, from the name of the file to the walk over its nodes,
// and must end as Failed with a reason that contains the given text. They all load in one server,
// so a failure that did more than fail its own asset would disturb the others.
TEST(AssetServer, ReportsBrokenAndMissingFilesWithoutCrashing) {
    auto root = fresh_dir();
    write_bytes(root / "models/garbage.glb", "glTF\x02\0\0\0 this is not a model");
    write_bytes(root / "models/empty.glb", "");
    // The primitive names accessor 7 in a document that has no accessors.
    write_bytes(root / "models/bad.gltf",
                "{\"asset\":{\"version\":\"2.0\"},\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":"
                "7}}]}]}");
    write_bytes(root / "textures/broken.png", "\x89PNG\r\n\x1a\n truncated");
    write_triangle_model(root / "models/tri.glb");
    // An accessor that points past its buffer.
    {
        testing::GltfBuilder b;
        int mesh = b.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        // 1000 positions of 12 bytes would need 12000 bytes, but the view holds 36. The count is
        // changed after mesh(), which works out a matching one.
        b.model.accessors[b.model.meshes[mesh].primitives[0].attributes["POSITION"]].count = 1000;
        int n = b.node("n");
        b.model.nodes[n].mesh = mesh;
        b.scene({n});
        b.save(root / "models/overrun.glb");
    }
    // An index that names a vertex that does not exist.
    {
        testing::GltfBuilder b;
        int mesh = b.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 9});
        int n = b.node("n");
        b.model.nodes[n].mesh = mesh;
        b.scene({n});
        b.save(root / "models/badindex.glb");
    }
    // Normals for fewer vertices than the positions have.
    {
        testing::GltfBuilder b;
        int mesh = b.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        // Six floats make two normals beside three positions. The builder does not compare
        // attributes with each other, so it writes them as they are.
        b.model.meshes[mesh].primitives[0].attributes["NORMAL"] =
            b.floats({0, 1, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
        int n = b.node("n");
        b.model.nodes[n].mesh = mesh;
        b.scene({n});
        b.save(root / "models/shortnormals.glb");
    }
    // An animation whose key times go backwards.
    {
        testing::GltfBuilder b;
        int n = b.node("n");
        b.scene({n});
        // Finding the two keys around a given time needs ascending times, and the step from 1.0
        // back to 0.5 breaks that.
        b.channel(0, n, "translation", "LINEAR", {0.0f, 1.0f, 0.5f}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
        b.save(root / "models/backwards.glb");
    }
    // A node hierarchy with a cycle.
    {
        testing::GltfBuilder b;
        // Node 0 has node 1 as its child and node 1 has node 0, so a walk down from the root would
        // never end unless it notices the repeat.
        int a = b.node("a", {}, {1});
        b.node("b", {}, {0});
        b.scene({a});
        // Without meshes or channels there are no accessors, so nothing refers to the buffer that
        // the constructor made.
        b.model.buffers.clear();  // no geometry at all
        b.save(root / "models/cycle.glb");
    }

    // Created once the files are complete, so no load can meet one that is half written.
    AssetServer server(root);
    // Untyped handles let scenes, clips, images and shaders share one table, which holds them
    // until their states have been read.
    struct Case {
        UntypedHandle h;
        const char* reason;
    };
    // The tri.glb cases use a good file and ask for a part it does not have, or for a part as the
    // wrong type. Neither ../outside.glb nor shaders/x.wesl exists, yet the reason expected is not
    // "file not found": such names are refused before the disk matters.
    std::vector<Case> cases = {
        {server.load_scene("models/missing.glb", 0).untyped(), "file not found"},
        {server.load_scene("models/garbage.glb", 0).untyped(), "not a valid glTF file"},
        {server.load_scene("models/empty.glb", 0).untyped(), "not a valid glTF file"},
        {server.load_gltf("models/bad.gltf").untyped(), "no accessor 7"},
        {server.load_image("textures/broken.png").untyped(), "cannot decode image"},
        {server.load_scene("models/overrun.glb", 0).untyped(), "reaches past its buffer"},
        {server.load_scene("models/badindex.glb", 0).untyped(), "names vertex 9 of 3"},
        {server.load_scene("models/cycle.glb", 0).untyped(), "cycle"},
        {server.load_scene("models/shortnormals.glb", 0).untyped(), "NORMAL has 2 entries for 3 vertices"},
        {server.load_scene("models/backwards.glb", 0).untyped(), "key times go backwards"},
        {server.load_scene("models/tri.glb", 3).untyped(), "has no part 'Scene3'"},
        {server.load_clip("models/tri.glb", 0).untyped(), "has no part 'Animation0'"},
        // Refused whether the file's parts are loaded yet or not; the wording differs between the two.
        {server.load<Mesh>("models/tri.glb#Scene0").untyped(), "asset type"},
        {server.load_scene("../outside.glb", 0).untyped(), "stay inside the asset folder"},
        {server.load<Shader>("shaders/x.wesl").untyped(), "no loader for files ending in '.wesl'"},
    };
    server.wait_idle();
    for (const Case& c : cases) {
        EXPECT_EQ(server.load_state(c.h.id()), LoadState::Failed) << c.reason;
        auto why = server.failure(c.h.id());
        ASSERT_TRUE(why) << c.reason;
        // Only a piece of the text is matched, so a message is free to add the path and other
        // details.
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
    // The good file in the same batch still loads.
    auto good = server.load_scene("models/tri.glb", 0);
    server.wait_idle();
    EXPECT_TRUE(server.get(good));
}

// A file name may hold a "#": loaded by path and index it is one name, parts and all. The text form,
// which names from the network take, still splits at the first "#" and is no alias of it.
TEST(AssetServer, FileNamesWithAHashLoadByPathAndIndex) {
    auto root = fresh_dir();
    write_triangle_model(root / "models/odd#1.glb");
    AssetServer server(root);
    auto scene = server.load_scene("models/odd#1.glb", 0);
    // This form normalises the path as well, so "items/.." drops out and the same asset comes
    // back.
    auto again = server.load_scene("models/items/../odd#1.glb", 0);
    // A leading ".." is refused here too, "#" in the name or not.
    auto escape = server.load_scene("../models/odd#1.glb", 0);
    server.wait_idle();
    ASSERT_TRUE(server.get(scene)) << server.failure(scene.id()).value_or("");
    EXPECT_EQ(again.id(), scene.id());
    // The returned text has a second "#" before the label. Given to load(), it would be split at
    // the first one, so it does not lead back to this asset.
    EXPECT_EQ(server.path_of(scene.id()), "models/odd#1.glb#Scene0");
    const Scene* s = server.get(scene);
    ASSERT_EQ(s->nodes.size(), 1u);
    // The mesh is a part of the same file, so it is checked as well that parts load under such a
    // name.
    EXPECT_TRUE(server.is_loaded(s->nodes[0].primitives.at(0).mesh.id()));
    EXPECT_EQ(server.load_state(escape.id()), LoadState::Failed);

    auto text = server.load<Scene>("models/odd#1.glb#Scene0");
    server.wait_idle();
    EXPECT_NE(text.id(), scene.id());
    EXPECT_EQ(server.load_state(text.id()), LoadState::Failed);
    // The cut at the first "#" leaves models/odd, which has no ending, so the reason quotes an
    // empty one after the dot.
    EXPECT_NE(server.failure(text.id()).value_or("").find("'.'"), std::string::npos)
        << "read as the file models/odd: " << server.failure(text.id()).value_or("");
}

// Forty separate files are taken in by polling apply() instead of waiting, so results can arrive
// in any order and over many calls while other loads still run.
TEST(AssetServer, LoadsManyFilesConcurrently) {
    auto root = fresh_dir();
    for (int i = 0; i < 40; ++i)
        write_triangle_model(root / fmt::format("models/m{}.glb", i));
    AssetServer server(root, 4);
    std::vector<Handle<Scene>> scenes;
    for (int i = 0; i < 40; ++i)
        scenes.push_back(server.load_scene(fmt::format("models/m{}.glb", i), 0));
    // The loop ends when nothing is in flight, which says nothing about success; the check of each
    // scene after it does.
    while (server.loads_in_flight() > 0)
        server.apply();
    for (auto& s : scenes)
        EXPECT_TRUE(server.get(s));
}

}  // namespace
}  // namespace engine::assets
