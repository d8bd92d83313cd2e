/*
 * Loads asset files on a pool of worker threads and publishes the results on the main thread. A
 * request makes a slot in state Loading, notes its id under the file and queues one job per file;
 * a worker reads and decodes the file without holding the lock and leaves a Done record. apply()
 * then moves the values into the typed stores, settles the slot states and frees assets whose
 * handles are gone. Slots, paths and queues are shared under mutex_, while the stores belong to
 * the main thread, so handles stay in Loading until apply() runs there.
 */
#include "engine/assets/server.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "engine/assets/clip.hpp"
#include "engine/assets/gltf.hpp"
#include "engine/assets/gltf_import.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/shader.hpp"

namespace engine::assets {
namespace {

enum class LoaderKind { None, Gltf, Glb, Image, Shader };

// Ignores case, so "PNG" and "png" both give Image. The extension is compared without its dot.
LoaderKind loader_for(std::string_view ext) {
    std::string e(ext);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (e == "glb") return LoaderKind::Glb;
    if (e == "gltf") return LoaderKind::Gltf;
    if (e == "png" || e == "jpg" || e == "jpeg" || e == "tga" || e == "bmp") return LoaderKind::Image;
    if (e == "glsl" || e == "vert" || e == "frag" || e == "comp") return LoaderKind::Shader;
    return LoaderKind::None;
}

// Reads a whole file; the error text is empty on success.
std::string read_file(const std::filesystem::path& p, std::vector<std::uint8_t>& out) {
    std::error_code ec;
    auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) return "file not found";
    // Opening a directory as a stream can succeed on some platforms, so the type is checked first.
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    std::ifstream in(p, std::ios::binary);
    if (!in) return "cannot open file";
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg returns -1 on failure; cast to size_t below, that would ask for an enormous buffer.
    if (size < 0) return "cannot read file";
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return "cannot read file";
    return {};
}

}  // namespace

AssetServer::AssetServer(std::filesystem::path root, unsigned workers) : root_(std::move(root)) {
    // hardware_concurrency may return 0, which the clamp lifts to one worker; 12 threads give 6
    // workers, 32 give 8. A count passed in is used unclamped.
    if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] { worker_loop(); });
}

AssetServer::~AssetServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker between testing its wait condition and going to
        // sleep cannot miss the wake-up. Queued jobs are discarded, but a running one is finished
        // before join returns.
        stopping_ = true;
        jobs_.clear();
    }
    work_cv_.notify_all();
    for (auto& t : workers_)
        t.join();
}

// Defined here because typeid needs the complete type, and the header only forward-declares Gltf.
Handle<Gltf> AssetServer::load_gltf(std::string_view path) const {
    return load<Gltf>(path);
}

Handle<Scene> AssetServer::load_scene(std::string_view path, std::uint32_t index) const {
    return Handle<Scene>(request(file_asset_path(path, scene_label(index)), path, typeid(Scene), {}));
}

Handle<AnimationClip> AssetServer::load_clip(std::string_view path, std::uint32_t index) const {
    return Handle<AnimationClip>(
        request(file_asset_path(path, animation_label(index)), path, typeid(AnimationClip), {}));
}

UntypedHandle AssetServer::new_handle(std::type_index type, const AssetPath* path, LoadState state) const {
    // Caller holds mutex_ when path is given; assets made in code take it here.
    AssetId id = detail::next_asset_id();
    auto core = std::make_shared<detail::HandleCore>(id, drops_);
    Slot slot;
    slot.type = type;
    slot.state = state;
    // The slot holds a weak_ptr, so the table itself does not keep an asset alive.
    slot.handle = core;
    if (path) {
        slot.path = path->full();
        slot.key = key_of(*path);
        slot.file = path->file;
        slots_.emplace(id, std::move(slot));
    } else {
        std::lock_guard lock(mutex_);
        slots_.emplace(id, std::move(slot));
    }
    return UntypedHandle(std::move(core));
}

UntypedHandle AssetServer::request(std::string_view text, std::type_index type,
                                   ImageSettings settings) const {
    return request(parse_asset_path(text), text, type, std::move(settings));
}

UntypedHandle AssetServer::request(const std::optional<AssetPath>& path, std::string_view text,
                                   std::type_index type, ImageSettings settings) const {
    if (!path) {
        // A refused path is not entered in by_path_, so each such request gets a failed handle of
        // its own.
        UntypedHandle h = new_handle(type, nullptr, LoadState::Failed);
        std::string why = fmt::format(
            "invalid asset path '{}': it must be relative and stay inside the asset folder", text);
        spdlog::error("asset load failed: {}", why);
        set_state(h.id(), LoadState::Failed, std::move(why));
        return h;
    }
    const std::string full = path->full();
    const std::string key = key_of(*path);
    std::unique_lock lock(mutex_);
    if (auto it = by_path_.find(key); it != by_path_.end()) {
        auto s = slots_.find(it->second);
        if (s != slots_.end()) {
            if (auto core = s->second.handle.lock()) {
                if (s->second.type == type) return UntypedHandle(std::move(core));
                // new_handle without a path locks mutex_ itself, and std::mutex is not recursive:
                // keeping the lock here would deadlock.
                lock.unlock();
                UntypedHandle h = new_handle(type, nullptr, LoadState::Failed);
                std::string why = fmt::format("'{}' is already loaded as another asset type", full);
                spdlog::error("asset load failed: {}", why);
                set_state(h.id(), LoadState::Failed, std::move(why));
                return h;
            }
        }
    }
    UntypedHandle h = new_handle(type, &*path, LoadState::Loading);
    by_path_[key] = h.id();
    waiting_[path->file].push_back(h.id());
    // The job names the whole file without a label, so requests for "a.glb" and "a.glb#X" during
    // one load share a job and leave two ids in waiting_. Once finish() has removed the file, a
    // request for a part with no live handle loads it again; parts still alive keep their ids and
    // go up a version.
    if (!loading_files_.contains(path->file)) {
        loading_files_.emplace(path->file, settings);
        jobs_.push_back(Job{AssetPath{path->file, {}}, std::move(settings)});
        work_cv_.notify_one();
    }
    return h;
}

// Called on a worker through LoadContext. Returning the handle a caller already holds makes the
// loaded value land under the id that caller is watching.
UntypedHandle AssetServer::handle_for(const AssetPath& path, std::type_index type) const {
    const std::string key = key_of(path);
    std::lock_guard lock(mutex_);
    if (auto it = by_path_.find(key); it != by_path_.end()) {
        auto s = slots_.find(it->second);
        if (s != slots_.end()) {
            if (auto core = s->second.handle.lock()) {
                if (s->second.type == type) return UntypedHandle(std::move(core));
                // Requested as the wrong type: that request fails, the part gets a handle of its own.
                s->second.state = LoadState::Failed;
                s->second.error = fmt::format("'{}' is not of the requested asset type", path.full());
                spdlog::error("asset load failed: {}", s->second.error);
            }
        }
    }
    UntypedHandle h = new_handle(type, &path, LoadState::Loading);
    // This may take the key from an older id whose slot still exists; free_dropped allows for
    // that.
    by_path_[key] = h.id();
    return h;
}

void AssetServer::set_state(AssetId id, LoadState state, std::string error) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end()) return;
    it->second.state = state;
    it->second.error = std::move(error);
}

LoadState AssetServer::load_state(AssetId id) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    return it == slots_.end() ? LoadState::NotLoaded : it->second.state;
}

std::optional<std::string> AssetServer::failure(AssetId id) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end() || it->second.state != LoadState::Failed) return std::nullopt;
    return it->second.error;
}

std::optional<std::string> AssetServer::path_of(AssetId id) const {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end() || it->second.path.empty()) return std::nullopt;
    return it->second.path;
}

std::size_t AssetServer::loads_in_flight() const {
    std::lock_guard lock(mutex_);
    // Results waiting for apply() count too, so zero also means nothing is left to pick up.
    return jobs_.size() + running_ + done_.size();
}

void AssetServer::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted in the same locked section as the pop; otherwise wait_idle could see an empty
        // queue and no running job while this one is about to start.
        ++running_;
        lock.unlock();
        Done done = run_job(job);
        lock.lock();
        --running_;
        done_.push_back(std::move(done));
        idle_cv_.notify_all();
    }
}

// Runs on a worker, so it must not touch the stores: values stay in the context's pending list
// with closures that insert them later. Failures are returned as text in Done::error.
AssetServer::Done AssetServer::run_job(const Job& job) {
    Done done;
    done.file = job.path.file;
    LoaderKind kind = loader_for(job.path.extension());
    if (kind == LoaderKind::None) {
        done.error = fmt::format("no loader for files ending in '.{}'", job.path.extension());
        return done;
    }
    std::filesystem::path full = root_ / job.path.file;
    std::vector<std::uint8_t> bytes;
    if (std::string err = read_file(full, bytes); !err.empty()) {
        done.error = fmt::format("{} ({})", err, full.string());
        return done;
    }
    LoadContext ctx(*this, job.path.file);
    try {
        switch (kind) {
            case LoaderKind::Gltf:
            case LoaderKind::Glb:
                done.error = import_gltf(ctx, bytes, kind == LoaderKind::Glb, full.parent_path());
                break;
            case LoaderKind::Image: {
                ImageResult r = decode_image(bytes, job.image_settings);
                if (r.image)
                    ctx.add_labelled<Image>("", std::move(*r.image));
                else
                    done.error = std::move(r.error);
                break;
            }
            case LoaderKind::Shader:
                ctx.add_labelled<Shader>("", Shader{job.path.file, std::string(bytes.begin(), bytes.end())});
                break;
            case LoaderKind::None:
                break;
        }
    } catch (const std::exception& e) {
        // A broken file must never take the client down; the parser's complaint becomes the reason.
        done.error = fmt::format("loader error: {}", e.what());
    }
    // After a failure the parts collected so far are not passed on; they go away with the context.
    if (done.error.empty()) done.assets = ctx.take();
    return done;
}

void AssetServer::finish(Done done) {
    std::vector<AssetId> waiting;
    {
        std::lock_guard lock(mutex_);
        // The file's mark and its waiting list go in one locked section. A new request from
        // another thread therefore either joins this list or starts a fresh load, and cannot be
        // left waiting on a finished one.
        loading_files_.erase(done.file);
        if (auto it = waiting_.find(done.file); it != waiting_.end()) {
            waiting = std::move(it->second);
            waiting_.erase(it);
        }
    }
    if (!done.error.empty()) {
        spdlog::error("asset load failed: '{}': {}", done.file, done.error);
        std::lock_guard lock(mutex_);
        for (AssetId id : waiting) {
            auto it = slots_.find(id);
            // A slot already failed, for instance by a type mismatch in handle_for, keeps its own
            // reason.
            if (it != slots_.end() && it->second.state == LoadState::Loading) {
                it->second.state = LoadState::Failed;
                it->second.error = done.error;
            }
        }
        return;
    }
    for (PendingAsset& a : done.assets) {
        // The value enters the store before the state turns to Loaded, so a slot does not report
        // Loaded ahead of its value. The insert moves the value out and can run only once.
        a.insert();
        std::lock_guard lock(mutex_);
        auto it = slots_.find(a.handle.id());
        if (it != slots_.end() && it->second.type == a.type) it->second.state = LoadState::Loaded;
    }
    std::lock_guard lock(mutex_);
    // All parts are in by now, so an id still in Loading asked for a label the loader did not
    // produce.
    for (AssetId id : waiting) {
        auto it = slots_.find(id);
        if (it != slots_.end() && it->second.state == LoadState::Loading) {
            it->second.state = LoadState::Failed;
            // Skips the file name and the "#": for "a.glb#Foo" the offset is 5 + 1 = 6, leaving
            // "Foo". The min keeps substr from throwing when the path has no label, where 6 would
            // lie past its 5 characters.
            it->second.error =
                fmt::format("'{}' has no part '{}'", done.file,
                            it->second.path.substr(std::min(it->second.path.size(), done.file.size() + 1)));
            spdlog::error("asset load failed: {}", it->second.error);
        }
    }
}

std::size_t AssetServer::apply() {
    std::vector<Done> finished;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole batch in one swap, so workers are not held up while it is applied.
        finished = std::exchange(done_, {});
    }
    const std::size_t count = finished.size();
    for (Done& d : finished)
        finish(std::move(d));
    finished.clear();  // drops the loaders' own handles; unreferenced parts are freed below

    // Freeing an asset can drop the last handle of the parts it held: repeat until nothing is left.
    for (auto ids = drops_->take(); !ids.empty(); ids = drops_->take())
        free_dropped(ids);
    return count;
}

// A dropped id does not come back: once its weak_ptr has expired, request() makes a new id for the
// same path.
void AssetServer::free_dropped(const std::vector<AssetId>& ids) {
    for (AssetId id : ids) {
        std::type_index type = typeid(void);
        {
            std::lock_guard lock(mutex_);
            auto it = slots_.find(id);
            if (it == slots_.end()) continue;
            type = it->second.type;
            // The path may have been requested again since the drop; the entry then belongs to the
            // newer id and must stay.
            if (auto p = by_path_.find(it->second.key); p != by_path_.end() && p->second == id)
                by_path_.erase(p);
            slots_.erase(it);
        }
        // Done outside the lock, since destroying a value can drop handles it holds. Their ids are
        // picked up by the next round in apply().
        if (auto s = stores_.find(type); s != stores_.end()) s->second->remove(id);
    }
}

// Must be called on the main thread because it applies. The inner scope releases mutex_ first, as
// apply() locks it again.
void AssetServer::wait_idle() {
    {
        std::unique_lock lock(mutex_);
        idle_cv_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
    }
    apply();
}

}  // namespace engine::assets
