#pragma once
// Typed ids of renderer resources, and the strong handles of the render stores (assets.hpp).
// A removed resource's id is never handed out again.
#include <compare>
#include <cstdint>
#include <memory>

namespace engine::render {

template <typename Tag>
struct Id {
    uint32_t value = UINT32_MAX;
    bool valid() const { return value != UINT32_MAX; }
    auto operator<=>(const Id&) const = default;
};

using MeshId = Id<struct MeshTag>;
using TextureId = Id<struct TextureTag>;
using MaterialId = Id<struct MaterialTag>;
using TargetId = Id<struct TargetTag>;
using ShaderId = Id<struct ShaderTag>;

template <typename T, typename IdT>
class Assets;
class AnyHandle;

namespace detail {

// What a store does when the last handle of one of its entries drops.
struct StoreLink {
    virtual ~StoreLink() = default;
    virtual void release(uint32_t id) = 0;
};

struct HandleCore {
    uint32_t id;
    std::weak_ptr<StoreLink> store;  // expired once the store itself is gone
    HandleCore(uint32_t id_, std::weak_ptr<StoreLink> s) : id(id_), store(std::move(s)) {}
    HandleCore(const HandleCore&) = delete;
    HandleCore& operator=(const HandleCore&) = delete;
    ~HandleCore() {
        if (auto s = store.lock()) s->release(id);
    }
};

}  // namespace detail

// A strong reference to an entry of a render store. Copies share one count; when the last copy drops,
// the entry leaves its store and the renderer frees its GPU copy once no frame in flight uses it.
// Components that draw something (Mesh3d, MeshMaterial3d, ...) hold these; a default handle refers to
// nothing. The id inside is only a name: keeping an id does not keep the entry. Like the stores, handles
// belong to the main thread (the last drop edits its store at once).
template <typename IdT>
class Handle {
public:
    Handle() = default;
    IdT id() const { return core_ ? IdT{core_->id} : IdT{}; }
    bool valid() const { return core_ != nullptr; }
    explicit operator bool() const { return valid(); }
    long use_count() const { return core_.use_count(); }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }
    friend bool operator==(const Handle& a, IdT b) { return a.id() == b; }

private:
    template <typename T, typename I>
    friend class Assets;
    friend class AnyHandle;
    explicit Handle(std::shared_ptr<const detail::HandleCore> core) : core_(std::move(core)) {}
    std::shared_ptr<const detail::HandleCore> core_;
};

using MeshHandle = Handle<MeshId>;
using TextureHandle = Handle<TextureId>;
using MaterialHandle = Handle<MaterialId>;
using ShaderHandle = Handle<ShaderId>;
// A render target in the ECS world (render_plugin.hpp: create_render_target).
using TargetHandle = Handle<TargetId>;

// A handle of any store, for an entry that keeps others alive (a material its texture and shader).
class AnyHandle {
public:
    AnyHandle() = default;
    template <typename IdT>
    AnyHandle(const Handle<IdT>& h) : core_(h.core_) {}  // NOLINT: meant to convert
    bool valid() const { return core_ != nullptr; }

private:
    std::shared_ptr<const detail::HandleCore> core_;
};

}  // namespace engine::render
