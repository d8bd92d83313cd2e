#pragma once
// Toon shading: opaque lit standard materials on mesh entities are swapped for a variant whose fragment
// stage is "shaders/toon.glsl", while the game or the information screen is shown.
#include <optional>
#include <unordered_map>

#include "engine/assets/handle.hpp"
#include "engine/assets/shader.hpp"
#include "engine/ecs/app.hpp"
#include "engine/render/handles.hpp"

namespace client {

// The toon extension of the standard material: no fields and no bindings of its own, only the fragment
// shader.
struct ToonExt {
    static constexpr const char* kShader = "shaders/toon.glsl";
};

// Source standard material -> its toon material (which keeps its source); an entry goes once no entity
// draws with it.
struct ToonCache {
    std::unordered_map<uint32_t, engine::render::MaterialHandle> by_source;
};

// The toon shader on its way to the renderer.
struct ToonShader {
    engine::assets::Handle<engine::assets::Shader> file;
    std::optional<engine::render::ShaderHandle> shader;
    bool failed = false;  // the file did not compile: everything keeps its standard material
};

// On every mesh entity whose standard material has been examined, converted or not.
struct ShadingClassified {};

struct ToonPlugin {
    void build(engine::ecs::App& app);
};

namespace toon {

// Every frame in the game and the information screen: converts newly seen mesh entities.
void toonify(engine::ecs::World& world);
// Every frame: toon copies no entity draws with any more are let go.
void drop_unused_copies(engine::ecs::World& world);

}  // namespace toon
}  // namespace client
