#pragma once
// The asset server: loads files from the asset folder on worker threads and keeps the results in typed
// stores behind reference-counted handles. One load per path; loads finish on the main thread in apply().

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/assets/path.hpp"

namespace engine::assets {

struct AnimationClip;
struct Gltf;
struct Scene;

enum class LoadState : std::uint8_t { NotLoaded, Loading, Loaded, Failed };

// One finished asset of a load, waiting for the main thread to move it into its store.
struct PendingAsset {
    UntypedHandle handle;
    std::type_index type = typeid(void);
    std::function<void()> insert;
};

class AssetServer;

// Handed to a file's loader on a worker thread: it gives out the handles of the file's parts.
class LoadContext {
public:
    LoadContext(AssetServer& server, std::string file) : server_(server), file_(std::move(file)) {}
    const std::string& file() const { return file_; }
    // The handle of the part `label` of this file ("" is the file's main asset), with its value.
    template <class T>
    Handle<T> add_labelled(const std::string& label, T value);
    std::vector<PendingAsset> take() { return std::exchange(pending_, {}); }

private:
    AssetServer& server_;
    std::string file_;
    std::vector<PendingAsset> pending_;
};

class AssetServer {
public:
    // `workers` 0 picks a small pool sized to the machine.
    explicit AssetServer(std::filesystem::path root, unsigned workers = 0);
    ~AssetServer();
    AssetServer(const AssetServer&) = delete;
    AssetServer& operator=(const AssetServer&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Requests the asset at `path` ("file" or "file#Label"). Returns at once; the first request of a file
    // starts its load, later ones share it. A failure is logged and kept as the handle's load state.
    // Loading is thread-safe and leaves the stores alone, so it works through a read-only server.
    template <class T>
    Handle<T> load(std::string_view path) const {
        return Handle<T>(request(path, typeid(T), {}));
    }
    // An image with sampler settings; the settings of the first request of a path hold.
    Handle<Image> load_image(std::string_view path, ImageSettings settings = {}) const {
        return Handle<Image>(request(path, typeid(Image), std::move(settings)));
    }
    Handle<Gltf> load_gltf(std::string_view path) const;
    // A scene or clip of the file at `path`, named as a whole: a "#" in it is part of the file name.
    Handle<Scene> load_scene(std::string_view path, std::uint32_t index) const;
    Handle<AnimationClip> load_clip(std::string_view path, std::uint32_t index) const;

    // Adds an asset made in code.
    template <class T>
    Handle<T> add(T value) {
        UntypedHandle h = new_handle(typeid(T), {}, LoadState::Loaded);
        store<T>().items.insert_or_assign(h.id(), Entry<T>{std::move(value), 1});
        return Handle<T>(std::move(h));
    }

    // Lookups are main-thread only. Null while the asset is not (or no longer) loaded.
    template <class T>
    const T* get(const Handle<T>& h) const {
        return get<T>(h.id());
    }
    template <class T>
    const T* get(AssetId id) const {
        const Store<T>* s = find_store<T>();
        if (!s) return nullptr;
        auto it = s->items.find(id);
        return it == s->items.end() ? nullptr : &it->second.value;
    }
    // Mutable access counts as a change: the asset's version goes up.
    template <class T>
    T* get_mut(const Handle<T>& h) {
        Store<T>* s = const_cast<Store<T>*>(find_store<T>());
        if (!s) return nullptr;
        auto it = s->items.find(h.id());
        if (it == s->items.end()) return nullptr;
        ++it->second.version;
        return &it->second.value;
    }
    // Replaces (or sets) the value behind a handle.
    template <class T>
    void insert(const Handle<T>& h, T value) {
        auto& items = store<T>().items;
        auto it = items.find(h.id());
        std::uint64_t v = it == items.end() ? 1 : it->second.version + 1;
        items.insert_or_assign(h.id(), Entry<T>{std::move(value), v});
        set_state(h.id(), LoadState::Loaded, {});
    }
    // Goes up with every insert or mutable access; 0 while absent. Lets consumers re-upload on change.
    template <class T>
    std::uint64_t version(AssetId id) const {
        const Store<T>* s = find_store<T>();
        if (!s) return 0;
        auto it = s->items.find(id);
        return it == s->items.end() ? 0 : it->second.version;
    }
    template <class T>
    std::size_t count() const {
        const Store<T>* s = find_store<T>();
        return s ? s->items.size() : 0;
    }

    LoadState load_state(AssetId id) const;
    bool is_loaded(AssetId id) const { return load_state(id) == LoadState::Loaded; }
    std::optional<std::string> failure(AssetId id) const;  // the reason of a failed load
    std::optional<std::string> path_of(AssetId id) const;

    // Main thread, once per frame: moves finished loads into their stores, records failures, and frees
    // assets whose last handle has dropped. Returns the number of loads finished.
    std::size_t apply();
    // Blocks until no load is queued or running, then applies. For tests, tools and start-up.
    void wait_idle();
    std::size_t loads_in_flight() const;

    // Used by loaders through LoadContext: the live handle of `path` or a new one in state Loading.
    UntypedHandle handle_for(const AssetPath& path, std::type_index type) const;

private:
    template <class T>
    struct Entry {
        T value;
        std::uint64_t version = 0;
    };
    struct StoreBase {
        virtual ~StoreBase() = default;
        virtual void remove(AssetId id) = 0;
    };
    template <class T>
    struct Store final : StoreBase {
        std::unordered_map<AssetId, Entry<T>> items;
        void remove(AssetId id) override { items.erase(id); }
    };
    struct Slot {
        std::type_index type = typeid(void);
        LoadState state = LoadState::NotLoaded;
        std::string path;  // full path with label, for messages; empty for assets made in code
        std::string key;   // in by_path_
        std::string file;
        std::weak_ptr<detail::HandleCore> handle;
        std::string error;
    };
    struct Job {
        AssetPath path;
        ImageSettings image_settings;
    };
    struct Done {
        std::string file;
        std::vector<PendingAsset> assets;
        std::string error;
    };

    template <class T>
    Store<T>& store() {
        auto& s = stores_[typeid(T)];
        if (!s) s = std::make_unique<Store<T>>();
        return static_cast<Store<T>&>(*s);
    }
    template <class T>
    const Store<T>* find_store() const {
        auto it = stores_.find(typeid(T));
        return it == stores_.end() ? nullptr : static_cast<const Store<T>*>(it->second.get());
    }

    UntypedHandle request(std::string_view path, std::type_index type, ImageSettings settings) const;
    // `shown` names the request in the error when `path` is none (refused).
    UntypedHandle request(const std::optional<AssetPath>& path, std::string_view shown, std::type_index type,
                          ImageSettings settings) const;
    // The lookup key of a file's part; unlike AssetPath::full it cannot mix up a "#" in a file name with
    // the one before a label.
    static std::string key_of(const AssetPath& path) { return path.file + '\0' + path.label; }
    UntypedHandle new_handle(std::type_index type, const AssetPath* path, LoadState state) const;
    void set_state(AssetId id, LoadState state, std::string error) const;
    void worker_loop();
    Done run_job(const Job& job);
    void finish(Done done);
    void free_dropped(const std::vector<AssetId>& ids);

    friend class LoadContext;

    std::filesystem::path root_;
    std::shared_ptr<detail::DropQueue> drops_ = std::make_shared<detail::DropQueue>();
    std::unordered_map<std::type_index, std::unique_ptr<StoreBase>> stores_;  // main thread only

    mutable std::mutex mutex_;  // guards everything below
    mutable std::unordered_map<AssetId, Slot> slots_;
    mutable std::unordered_map<std::string, AssetId> by_path_;  // key_of(path) -> asset
    mutable std::unordered_map<std::string, ImageSettings>
        loading_files_;  // file -> settings of the queued load
    mutable std::unordered_map<std::string, std::vector<AssetId>>
        waiting_;  // file -> requests of it (and its parts)
    mutable std::deque<Job> jobs_;
    std::vector<Done> done_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    mutable std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::vector<std::thread> workers_;
};

template <class T>
Handle<T> LoadContext::add_labelled(const std::string& label, T value) {
    UntypedHandle h = server_.handle_for(AssetPath{file_, label}, typeid(T));
    auto shared = std::make_shared<T>(std::move(value));
    AssetServer* server = &server_;
    AssetId id = h.id();
    pending_.push_back(
        PendingAsset{h, typeid(T), [server, id, shared] {
                         auto& items = server->store<T>().items;
                         auto it = items.find(id);
                         std::uint64_t v = it == items.end() ? 1 : it->second.version + 1;
                         items.insert_or_assign(id, AssetServer::Entry<T>{std::move(*shared), v});
                     }});
    return Handle<T>(std::move(h));
}

}  // namespace engine::assets
