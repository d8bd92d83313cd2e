#include "client/src/world/toon.hpp"

#include <algorithm>
#include <vector>

#include <spdlog/spdlog.h>

#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/assets.hpp"
#include "engine/render/render_plugin.hpp"

namespace client {

namespace ecs = engine::ecs;
namespace render = engine::render;

namespace toon {

namespace {

// The compiled toon shader's id, once its file has loaded.
std::optional<render::ShaderHandle> toon_shader(ecs::World& world) {
    if (auto id = world.resource<ToonShader>().shader) return id;
    if (world.resource<ToonShader>().failed) return std::nullopt;
    const auto* server = world.get_resource<engine::assets::AssetServer>();
    if (!server) return std::nullopt;
    auto& ts = world.resource_mut<ToonShader>();
    if (!ts.file) ts.file = server->load<engine::assets::Shader>(ToonExt::kShader);
    const engine::assets::Shader* file = server->get(ts.file);
    if (!file) return std::nullopt;
    // A material whose shader does not compile is never drawn, so the file is tried on the device before
    // anything is converted; the trial shader is dropped again, the renderer's copy comes with the store.
    if (auto* ctx = world.get_resource_mut<render::RenderContext>(); ctx && ctx->renderer) {
        auto trial = ctx->renderer->add_fragment_extension({ToonExt::kShader, file->source});
        if (!trial) {
            spdlog::error("[world] {} does not compile, the world keeps its standard look: {}",
                          ToonExt::kShader, trial.error());
            ts.failed = true;
            return std::nullopt;
        }
        ctx->renderer->remove_shader(trial.value());
    }
    ts.shader = world.resource_mut<render::Shaders>().add(
        {{ToonExt::kShader, file->source}, render::ShaderKind::FragmentExtension});
    return ts.shader;
}

}  // namespace

void toonify(ecs::World& world) {
    std::vector<std::pair<ecs::Entity, render::MaterialHandle>> todo;
    for (auto [e, m] : world.query<const render::MeshMaterial3d&>(ecs::Without<ShadingClassified>{}))
        todo.emplace_back(e, m.material);
    if (todo.empty()) return;
    // Until the shader is there nothing can be converted; the entities wait as if still loading.
    const auto shader = toon_shader(world);
    if (world.resource<ToonShader>().failed) {
        for (auto [e, id] : todo)
            world.commands().entity(e).insert(ShadingClassified{});
        return;
    }
    if (!shader) return;
    const auto& standard = world.resource<render::StandardMaterials>();
    const auto* pending = world.get_resource<PendingTextures>();
    auto& cmd = world.commands();
    for (auto [e, id] : todo) {
        const render::StandardMaterial* m = standard.get(id);
        if (!m || (pending && pending->waits_for(id.id()))) continue;
        cmd.entity(e).insert(ShadingClassified{});
        if (m->unlit || m->alpha_mode != render::AlphaMode::Opaque) continue;
        auto& cache = world.resource_mut<ToonCache>().by_source;
        auto it = cache.find(id.id().value);
        if (it == cache.end())
            it = cache
                     .emplace(id.id().value, world.resource_mut<render::ExtendedMaterials>().add(
                                                 {*m, shader->id()}, {id, *shader}))
                     .first;
        cmd.entity(e).remove<render::MeshMaterial3d>().insert(render::MeshExtendedMaterial3d{it->second});
    }
}

void drop_unused_copies(ecs::World& world) {
    // Held by the cache alone. Read first, so that a frame with nothing to drop leaves the cache unchanged.
    const auto unused = [](const auto& kv) { return kv.second.use_count() == 1; };
    const auto* cache = world.get_resource<ToonCache>();
    if (!cache || std::none_of(cache->by_source.begin(), cache->by_source.end(), unused)) return;
    std::erase_if(world.resource_mut<ToonCache>().by_source, unused);
}

}  // namespace toon

void ToonPlugin::build(ecs::App& app) {
    app.init_resource<render::ExtendedMaterials>();
    app.init_resource<render::Shaders>();
    app.init_resource<render::StandardMaterials>();
    app.init_resource<ToonCache>();
    app.init_resource<ToonShader>();
    // In every state: copies go as soon as their entities do, leaving the game included.
    app.add_systems(ecs::Last, ECS_SYSTEM(toon::drop_unused_copies));
    app.add_systems(ecs::Update, ECS_SYSTEM(toon::toonify),
                    ecs::run_if(ecs::any_of(ecs::in_state(AppState::Info), ecs::in_state(AppState::Game))));
}

}  // namespace client
