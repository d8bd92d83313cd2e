#pragma once
// CPU-side stores of meshes, images, shaders and materials for ECS code. `add` gives a strong handle;
// an entry stays while some handle of it lives (a component, a cache, another entry's `keep` list) and
// goes with the last one. The render plugin uploads what is new or changed and frees the GPU copy of
// what went, once the frame in flight that may use it has finished. Without a renderer (headless)
// they are plain data.
#include "engine/render/handles.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace engine::render {

template <typename T, typename IdT>
class Assets {
public:
    // `first_id`: the id of the first entry (ids count up from it and are never handed out twice).
    // Not explicit: it is also the default constructor of the aggregate stores below.
    Assets(uint32_t first_id = 0) : state_(std::make_shared<State>()) { state_->next = first_id; }  // NOLINT

    // Stores `value`. `keep`: handles of entries it refers to by id (a material's texture and shader),
    // held as long as this entry lives.
    Handle<IdT> add(T value, std::vector<AnyHandle> keep = {}) {
        State& s = *state_;
        const uint32_t id = s.next++;
        s.entries.emplace(id, Entry{std::move(value), ++s.revision, std::move(keep)});
        return Handle<IdT>(
            std::make_shared<const detail::HandleCore>(id, std::weak_ptr<detail::StoreLink>(state_)));
    }
    const T* get(IdT id) const {
        auto it = state_->entries.find(id.value);
        return it == state_->entries.end() ? nullptr : &it->second.value;
    }
    // Writable access counts as a change: the renderer uploads the value again.
    T* get_mut(IdT id) {
        auto it = state_->entries.find(id.value);
        if (it == state_->entries.end()) return nullptr;
        it->second.revision = ++state_->revision;
        return &it->second.value;
    }
    // The entry also keeps `h` from now on (a texture set through get_mut); false when it is gone.
    bool keep(IdT id, AnyHandle h) {
        auto it = state_->entries.find(id.value);
        if (it == state_->entries.end()) return false;
        it->second.keep.push_back(std::move(h));
        return true;
    }
    const T* get(const Handle<IdT>& h) const { return get(h.id()); }
    T* get_mut(const Handle<IdT>& h) { return get_mut(h.id()); }
    bool contains(IdT id) const { return state_->entries.contains(id.value); }
    size_t size() const { return state_->entries.size(); }

    // For the renderer's sync.
    uint64_t revision(IdT id) const {
        auto it = state_->entries.find(id.value);
        return it == state_->entries.end() ? 0 : it->second.revision;
    }
    template <typename F>
    void for_each(F&& f) const {
        for (const auto& [id, e] : state_->entries)
            f(IdT{id}, e.value, e.revision);
    }
    // Entries gone since the last call. Only the renderer asks; without one they are forgotten.
    std::vector<IdT> take_removed() {
        state_->track_removed = true;
        return std::exchange(state_->removed, {});
    }

private:
    struct Entry {
        T value;
        uint64_t revision = 0;
        std::vector<AnyHandle> keep;
    };
    struct State final : detail::StoreLink {
        std::map<uint32_t, Entry> entries;
        std::vector<IdT> removed;
        bool track_removed = false;
        uint32_t next = 0;
        uint64_t revision = 0;
        void release(uint32_t id) override {
            // Unlinked before its value (and so its `keep` handles) is destroyed: releasing those may
            // come back here.
            auto node = entries.extract(id);
            if (node && track_removed) removed.push_back(IdT{id});
        }
    };
    std::shared_ptr<State> state_;
};

enum class ShaderKind { FragmentExtension, Material };
// A shader file for the renderer; see Renderer::add_fragment_extension and add_material_shader.
struct ShaderFile {
    ShaderSource source;
    ShaderKind kind = ShaderKind::Material;
};

// An image with the sampler it is read through.
struct ImageAsset {
    ImageData image;
    SamplerDesc sampler{};
};

// Handles from these stores are what Mesh3d, MeshMaterial3d, MeshExtendedMaterial3d and
// MeshCustomMaterial3d hold.
struct Meshes : Assets<MeshData, MeshId> {};
struct Images : Assets<ImageAsset, TextureId> {};
// StandardMaterial::base_color_texture is an id in Images: add the material with that image's handle
// in `keep`.
struct StandardMaterials : Assets<StandardMaterial, MaterialId> {};
struct Shaders : Assets<ShaderFile, ShaderId> {};
// ExtendedMaterial::fragment and CustomMaterial::shader are ids in Shaders, textures ids in Images
// (keep their handles with the material); such a material is prepared once its shader is compiled and
// its image uploaded.
struct ExtendedMaterials : Assets<ExtendedMaterial, MaterialId> {};
struct CustomMaterials : Assets<CustomMaterial, MaterialId> {};

// An image that cameras draw into and UI image nodes and materials show: colour plus its own depth
// buffer, transparent black until first drawn.
struct RenderTargetDesc {
    glm::uvec2 size{1, 1};
    TargetFormat format = TargetFormat::Rgba8Srgb;
};
// Ids start at 1: UI image nodes take 0 for "no target".
struct RenderTargets : Assets<RenderTargetDesc, TargetId> {
    RenderTargets() : Assets(1) {}
};

}  // namespace engine::render
