#include "engine/ui/ui_render_plugin.hpp"

#include <spdlog/spdlog.h>

#include <memory>

#include "engine/render/render_plugin.hpp"
#include "engine/ui/draw_list.hpp"
#include "engine/ui/ui_pass.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace engine::ui {

namespace {

// The pass is created on the first frame with a renderer and owned by the render context, so it goes
// before the device does.
struct UiPassState {
    UiPass* pass = nullptr;
    std::string asset_root;
    bool failed = false;
};

}  // namespace

void UiRenderPlugin::build(ecs::App& app) {
    app.insert_resource(UiPassState{nullptr, asset_root, false});
    app.add_systems(ecs::Render, ecs::system("ui_render", ui_render_system), ecs::before("render_system"));
}

void ui_render_system(ecs::World& world) {
    auto* ctx = world.get_resource_mut<render::RenderContext>();
    auto& state = world.resource_mut<UiPassState>();
    auto& overlay = world.resource_mut<render::WindowOverlay>();
    if (!ctx || !ctx->renderer || state.failed) {
        overlay.record = nullptr;
        return;
    }
    render::Renderer& renderer = *ctx->renderer;
    if (!state.pass) {
        auto pass = UiPass::create(renderer.device(), renderer.window_format(), state.asset_root);
        if (!pass) {
            spdlog::error("[ui] no UI pass: {}", pass.error());
            state.failed = true;
            return;
        }
        std::shared_ptr<UiPass> owned = std::move(pass.value());
        state.pass = owned.get();
        ctx->gpu_users.push_back(std::move(owned));
    }
    const auto* list = world.get_resource<UiDrawList>();
    const auto* font = world.get_resource<UiFont>();
    if (!list) return;
    const GlyphAtlas* atlas = font ? font->atlas.get() : nullptr;
    const glm::vec2 logical =
        world.get_resource<UiViewport>() ? world.resource<UiViewport>().size : glm::vec2{0.0f};
    // Uploads happen inside the callback: by then the renderer has waited for the previous frame, so
    // the pass never rewrites buffers the GPU is still reading. Resources outlive the render system.
    overlay.record = [pass = state.pass, list, atlas, logical, w = &world](
                         VkCommandBuffer cmd, VkImageView color, glm::uvec2 extent) {
        pass->prepare(*list, atlas, [w](std::uint64_t id) { return render::render_target_view(*w, id); });
        pass->record(cmd, color, extent, logical);
    };
}

}  // namespace engine::ui
