#pragma once
// CPU-side stores of meshes, images and materials for ECS code. The render plugin uploads what is
// new or changed and frees what was removed; without a renderer (headless) they are plain data.
#include "engine/render/handles.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace engine::render {

template <typename T, typename IdT>
class Assets {
public:
    IdT add(T value) {
        IdT id{next_++};
        entries_[id.value] = {std::move(value), ++revision_};
        return id;
    }
    const T* get(IdT id) const {
        auto it = entries_.find(id.value);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    // Writable access counts as a change: the renderer uploads the value again.
    T* get_mut(IdT id) {
        auto it = entries_.find(id.value);
        if (it == entries_.end()) return nullptr;
        it->second.revision = ++revision_;
        return &it->second.value;
    }
    bool remove(IdT id) {
        if (!entries_.erase(id.value)) return false;
        removed_.push_back(id);
        return true;
    }
    bool contains(IdT id) const { return entries_.contains(id.value); }
    size_t size() const { return entries_.size(); }

    // For the renderer's sync.
    uint64_t revision(IdT id) const {
        auto it = entries_.find(id.value);
        return it == entries_.end() ? 0 : it->second.revision;
    }
    template <typename F>
    void for_each(F&& f) const {
        for (const auto& [id, e] : entries_) f(IdT{id}, e.value, e.revision);
    }
    std::vector<IdT> take_removed() { return std::exchange(removed_, {}); }

private:
    struct Entry {
        T value;
        uint64_t revision = 0;
    };
    std::map<uint32_t, Entry> entries_;
    std::vector<IdT> removed_;
    uint32_t next_ = 0;
    uint64_t revision_ = 0;
};

enum class ShaderKind { FragmentExtension, Material };
// A shader file for the renderer; see Renderer::add_fragment_extension and add_material_shader.
struct ShaderFile {
    ShaderSource source;
    ShaderKind kind = ShaderKind::Material;
};

// Ids from these stores are what Mesh3d, MeshMaterial3d and StandardMaterial::base_color_texture hold.
struct Meshes : Assets<MeshData, MeshId> {};
struct Images : Assets<ImageData, TextureId> {
    std::map<uint32_t, SamplerDesc> samplers;  // per image; default when absent
};
struct StandardMaterials : Assets<StandardMaterial, MaterialId> {};
struct Shaders : Assets<ShaderFile, ShaderId> {};
// ExtendedMaterial::fragment and CustomMaterial::shader are ids in Shaders, textures ids in Images;
// such a material is prepared once its shader is compiled and its image uploaded.
struct ExtendedMaterials : Assets<ExtendedMaterial, MaterialId> {};
struct CustomMaterials : Assets<CustomMaterial, MaterialId> {};

}  // namespace engine::render
