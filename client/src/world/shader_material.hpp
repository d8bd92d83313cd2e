#pragma once
// Materials drawn with a shader file of the asset folder (water, fire): the file is loaded once and
// handed to the renderer, and entities get their renderer material as soon as it is prepared.
#include <optional>
#include <utility>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/shader.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {

// A shader file on its way to the renderer.
struct MaterialShader {
    engine::assets::Handle<engine::assets::Shader> file;
    std::optional<engine::render::ShaderHandle> shader;
};

// The renderer's shader at `path`: starts the load on the first call, none until it arrived.
std::optional<engine::render::ShaderHandle> material_shader(engine::ecs::World& world, MaterialShader& state,
                                                            const char* path);

// Gives each entity with component M (an index into Store) its renderer material once Store has it.
template <class Store, class M>
void attach_prepared_materials(engine::ecs::World& world) {
    namespace ecs = engine::ecs;
    namespace render = engine::render;
    const auto* store = world.get_resource<Store>();
    if (!store || store->prepared.empty()) return;
    std::vector<std::pair<ecs::Entity, render::MaterialHandle>> ready;
    for (auto [e, m] : world.query<const M&>(ecs::Without<render::MeshCustomMaterial3d>{}))
        if (auto it = store->prepared.find(m.material); it != store->prepared.end())
            ready.emplace_back(e, it->second);
    for (auto [e, id] : ready)
        world.commands().entity(e).insert(render::MeshCustomMaterial3d{id});
}

}  // namespace client
