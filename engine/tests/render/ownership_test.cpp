// Ownership of render-store entries: handles, kept handles, and the GPU copy's deferred destruction.
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/tests/render/gpu_fixture.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <optional>

namespace engine::render {
namespace {

TEST(StoreHandles, EntryLivesExactlyAsLongAsItsLastHandle) {
    Meshes meshes;
    (void)meshes.take_removed();  // as the renderer does: from now on removals are reported
    MeshHandle a = meshes.add(make_cuboid(glm::vec3(1.0f)));
    const MeshId id = a.id();
    std::optional<MeshHandle> copy = a;
    EXPECT_EQ(copy->use_count(), 2);

    a = {};
    EXPECT_TRUE(meshes.contains(id)) << "the copy keeps it";
    EXPECT_TRUE(meshes.take_removed().empty());
    copy.reset();
    EXPECT_FALSE(meshes.contains(id));
    EXPECT_EQ(meshes.size(), 0u);
    EXPECT_EQ(meshes.take_removed(), std::vector<MeshId>{id}) << "the renderer hears of it";
    EXPECT_NE(meshes.add(make_cuboid(glm::vec3(1.0f))).id(), id) << "ids are not handed out again";
}

TEST(StoreHandles, KeptHandlesLiveWithTheEntryThatKeepsThem) {
    Images images;
    Shaders shaders;
    CustomMaterials materials;
    TextureHandle image = images.add({ImageData::solid(1, 1, 9, 9, 9)});
    ShaderHandle shader = shaders.add({{"s.glsl", "void main() {}"}, ShaderKind::Material});
    MaterialHandle late = materials.add({.shader = shader.id()}, {shader});
    MaterialHandle mat = materials.add({.shader = shader.id(), .texture = image.id()}, {shader, image});
    const TextureId image_id = image.id();
    const ShaderId shader_id = shader.id();
    image = {};
    shader = {};
    EXPECT_TRUE(images.contains(image_id) && shaders.contains(shader_id)) << "the materials keep them";

    // A texture set later through get_mut is kept the same way.
    TextureHandle second = images.add({ImageData::solid(1, 1, 1, 1, 1)});
    materials.get_mut(late)->texture = second.id();
    EXPECT_TRUE(materials.keep(late.id(), second));
    const TextureId second_id = second.id();
    second = {};
    EXPECT_TRUE(images.contains(second_id));

    mat = {};
    EXPECT_FALSE(images.contains(image_id)) << "gone with the last material using it";
    EXPECT_TRUE(shaders.contains(shader_id)) << "the other material still uses the shader";
    late = {};
    EXPECT_EQ(materials.size() + images.size() + shaders.size(), 0u);
    EXPECT_FALSE(materials.keep(late.id(), TextureHandle{}));
}

TEST(StoreHandles, HandlesMayOutliveTheirStore) {
    MeshHandle h;
    {
        Meshes meshes;
        h = meshes.add(MeshData{});
    }
    EXPECT_TRUE(h.valid());
    h = {};  // nothing to release into: must not touch the gone store
}

// The renderer itself: a removed mesh's buffers wait for the frame that may still read them.
class GpuRelease : public testing::GpuTest {};

TEST_F(GpuRelease, RemovedMeshIsDestroyedOnlyOnceItsFrameHasFinished) {
    auto target = r().create_target(32, 32);
    ASSERT_TRUE(target.ok());
    auto mesh = r().add_mesh(make_cuboid(glm::vec3(0.5f)));
    ASSERT_TRUE(mesh.ok());
    MaterialId mat = r().add_material({.base_color = Color::srgb(1, 0, 0), .unlit = true});
    const ResourceCounts before = r().resource_counts();

    FrameDesc frame;
    ViewDesc view;
    view.target = target.value();
    view.camera_world = glm::inverse(glm::lookAt(glm::vec3(0, 0, 4), glm::vec3(0), glm::vec3(0, 1, 0)));
    frame.views.push_back(view);
    frame.draws.push_back({mesh.value(), mat, glm::mat4(1.0f)});
    auto drawn = r().render(frame);  // submitted: the GPU may still be reading the mesh
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    ASSERT_EQ(drawn.value().draws_submitted, 1u);

    r().remove_mesh(mesh.value());
    r().remove_material(mat);
    ResourceCounts after = r().resource_counts();
    EXPECT_EQ(after.meshes, before.meshes - 1);
    EXPECT_EQ(after.materials, before.materials - 1);
    EXPECT_EQ(after.pending_destroy, before.pending_destroy + 2) << "kept until the frame has finished";
    EXPECT_EQ(after.bytes_in_use, before.bytes_in_use) << "its memory is still in use";

    frame.draws.clear();
    ASSERT_TRUE(r().render(frame).ok());  // waits for the previous frame, then destroys
    after = r().resource_counts();
    EXPECT_EQ(after.pending_destroy, 0u);
    EXPECT_LT(after.bytes_in_use, before.bytes_in_use);
    r().destroy_target(target.value());
    // Validation (checked on tear-down) reports a buffer destroyed while a frame used it.
}

}  // namespace
}  // namespace engine::render
