#pragma once
// Asset ids and reference-counted handles. Header-only so that modules holding handles (animation graphs,
// renderer components) need no link dependency on the server.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine::assets {

// Unique for the whole run: ids are never reused, so a stale id can never name a newer asset.
struct AssetId {
    std::uint64_t value = 0;
    bool valid() const { return value != 0; }
    friend bool operator==(AssetId, AssetId) = default;
    friend auto operator<=>(AssetId, AssetId) = default;
};

namespace detail {

inline AssetId next_asset_id() {
    static std::atomic<std::uint64_t> counter{0};
    return AssetId{++counter};
}

// Ids whose last handle dropped; handles may drop on any thread, the server drains it on the main thread.
struct DropQueue {
    std::mutex mutex;
    std::vector<AssetId> dropped;
    void push(AssetId id) {
        std::lock_guard lock(mutex);
        dropped.push_back(id);
    }
    std::vector<AssetId> take() {
        std::lock_guard lock(mutex);
        return std::exchange(dropped, {});
    }
};

struct HandleCore {
    AssetId id;
    std::shared_ptr<DropQueue> queue;
    HandleCore(AssetId id_, std::shared_ptr<DropQueue> q) : id(id_), queue(std::move(q)) {}
    HandleCore(const HandleCore&) = delete;
    HandleCore& operator=(const HandleCore&) = delete;
    ~HandleCore() {
        if (queue) queue->push(id);
    }
};

}  // namespace detail

// A handle of no particular type; the server keeps these while a load is in flight.
class UntypedHandle {
public:
    UntypedHandle() = default;
    explicit UntypedHandle(std::shared_ptr<detail::HandleCore> core) : core_(std::move(core)) {}
    AssetId id() const { return core_ ? core_->id : AssetId{}; }
    bool valid() const { return core_ != nullptr; }
    const std::shared_ptr<detail::HandleCore>& core() const { return core_; }
    friend bool operator==(const UntypedHandle& a, const UntypedHandle& b) { return a.id() == b.id(); }

private:
    std::shared_ptr<detail::HandleCore> core_;
};

// A strong, typed reference to an asset. Copies share one count; when the last copy drops, the server
// frees the asset at its next apply step. A default-constructed handle refers to nothing.
template <class T>
class Handle {
public:
    Handle() = default;
    explicit Handle(UntypedHandle h) : h_(std::move(h)) {}
    AssetId id() const { return h_.id(); }
    bool valid() const { return h_.valid(); }
    explicit operator bool() const { return valid(); }
    const UntypedHandle& untyped() const { return h_; }
    long use_count() const { return h_.core().use_count(); }
    friend bool operator==(const Handle& a, const Handle& b) { return a.id() == b.id(); }

private:
    UntypedHandle h_;
};

}  // namespace engine::assets

template <>
struct std::hash<engine::assets::AssetId> {
    std::size_t operator()(engine::assets::AssetId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
template <class T>
struct std::hash<engine::assets::Handle<T>> {
    std::size_t operator()(const engine::assets::Handle<T>& h) const noexcept {
        return std::hash<engine::assets::AssetId>{}(h.id());
    }
};
