/*
 * Turns a shader file into a renderer shader over several calls, keeping its progress in the
 * caller's MaterialShader.
 */
#include "client/src/world/shader_material.hpp"

#include "engine/assets/server.hpp"

namespace client {

std::optional<engine::render::ShaderHandle> material_shader(engine::ecs::World& world, MaterialShader& state,
                                                            const char* path) {
    if (state.shader) return state.shader;
    const auto* server = world.get_resource<engine::assets::AssetServer>();
    if (!server) return std::nullopt;
    if (!state.file) state.file = server->load<engine::assets::Shader>(path);
    // The server has nothing to give until the load has finished; each call until then returns
    // none and asks again.
    const engine::assets::Shader* file = server->get(state.file);
    if (!file) return std::nullopt;
    state.shader = world.resource_mut<engine::render::Shaders>().add(
        {{path, file->source}, engine::render::ShaderKind::Material});
    return state.shader;
}

}  // namespace client
