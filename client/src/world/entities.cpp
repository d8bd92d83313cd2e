/*
 * Keeps the scene's entities in step with the latest world snapshot. Sync first indexes what
 * exists by EntityId, then spawns or updates what the snapshot lists, and last despawns whatever
 * was not marked as seen. Updates only write targets; lerp_to_target moves the visible transforms
 * towards them. Corpses stand apart: they are placed once, may play a short fall, and are shifted
 * vertically until their meshes rest on the ground.
 */
#include "client/src/world/entities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/src/state.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/mod.hpp"
#include "client/src/world/weapon.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/mesh.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/rules.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace proto = shared::proto;
using ecs::Entity;
using ecs::Transform;
using engine::assets::Handle;
using engine::assets::Scene;
using engine::assets::SceneRoot;

namespace entities {
namespace {

constexpr float kHalfPi = 1.5707964f;
const glm::vec3 kUp{0.0f, 1.0f, 0.0f};
const glm::vec3 kXAxis{1.0f, 0.0f, 0.0f};

glm::quat yaw(float a) {
    return glm::angleAxis(a, kUp);
}

glm::vec3 on_ground(proto::Vec2 p) {
    return world::tile_to_world(p.x, p.y);
}

// Values the scene could not place: such an update is skipped.
bool finite(proto::Vec2 p, float facing) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(facing);
}

// What the scene held when the pass began. The translation is the drawn position, which may lag
// behind the RenderTarget.
struct Existing {
    Entity entity;
    std::optional<glm::vec3> translation;
};

// An empty `clips` means the entity gets no animation components; an empty `seated` means it is of
// a kind that never sits.
struct Upsert {
    EntityId id;
    Handle<Scene> model;
    glm::vec3 target;
    float heading = 0.0f;
    std::optional<AnimClips> clips;
    std::optional<bool> seated;
};

// Lives for a single pass: it holds references into the world, and its index is not updated by the
// spawns it makes.
class Sync {
public:
    Sync(ecs::World& world, const WorldAssets& assets) : world_(world), assets_(assets) {
        const auto& snap = world.resource<WorldState>().snapshot;
        own_key_ = world.resource<Session>().char_key();
        dt_ = world.resource<ecs::Time>().delta_secs();
        // Only entities with all four components are found. Whatever the snapshot drives must
        // therefore be spawned with both targets, or it would be missed here and spawned again on
        // the next pass.
        for (auto [e, id, rt, yt, tf] :
             world.query<const EntityId&, const RenderTarget&, const YawTarget&, const Transform&>())
            existing_.emplace(id, Existing{e, tf.translation});
        seen_.reserve(snap.houses.size() + snap.characters.size() + snap.mobs.size() + snap.npcs.size());
    }

    void run() {
        const auto& snap = world_.resource<WorldState>().snapshot;
        for (const auto& [k, c] : snap.characters)
            character(k, c);
        // Mobs must come before corpses: corpse() takes a mob that is not yet seen as one that has
        // just vanished, and a living one would count if the order were reversed.
        for (const auto& [n, m] : snap.mobs)
            mob(n, m);
        for (const auto& [s, n] : snap.npcs)
            npc(s, n);
        for (const auto& [n, c] : snap.corpses)
            corpse(n, c);
        for (const auto& h : snap.houses)
            house(h);
        // Has to be last, when everything still in the snapshot has been marked.
        for (const auto& [id, ex] : existing_)
            if (!seen_.contains(id)) world_.commands().entity(ex.entity).despawn();
    }

private:
    void character(const std::string& key, const proto::CharacterSnapshot& c) {
        EntityId id = EntityId::Player{key};
        // An entity already shown stays where it is; one not yet shown is not spawned until a
        // usable position arrives.
        if (!finite(c.position, c.facing)) return keep(id);
        auto [body, clips] = assets_.hero_for(c.class_);
        upsert({std::move(id), body, on_ground(c.position), c.facing,
                AnimClips{clips[0], clips[1], clips[2], clips[3], clips[4], clips[5]}, c.seated});
    }

    void mob(uint32_t n, const proto::MobSnapshot& m) {
        EntityId id = EntityId::Mob{n};
        if (!finite(m.position, m.facing)) return keep(id);
        // The decoder bounds the kind; clamping keeps a stray value off the end of the tables.
        const size_t kind = std::min<size_t>(size_t(m.kind), assets_.mob_scenes.size() - 1);
        const auto& clips = assets_.mob_clips[kind];
        // A mob has three clips, so its idle clip also fills the seated slot and the two-handed
        // slots stay empty.
        upsert({std::move(id), assets_.mob_scenes[kind], on_ground(m.position), m.facing,
                AnimClips{clips[0], clips[1], clips[2], clips[2], std::nullopt, std::nullopt}, std::nullopt});
    }

    void npc(const std::string& ident, const proto::NpcSnapshot& n) {
        EntityId id = EntityId::Npc{ident};
        if (!finite(n.position, n.facing)) return keep(id);
        upsert(
            {std::move(id), npc_model(ident), on_ground(n.position), n.facing, std::nullopt, std::nullopt});
    }

    Handle<Scene> npc_model(const std::string& ident) const {
        if (ident == "brannowick") return assets_.brannowick;
        // A model listed for this very name wins over the general vendor model.
        if (auto it = assets_.vendor_models.find(ident); it != assets_.vendor_models.end()) return it->second;
        return assets_.vendor;
    }

    void corpse(uint32_t n, const proto::CorpseSnapshot& c) {
        EntityId id = EntityId::Corpse{n};
        seen_.insert(id);
        if (existing_.contains(id)) return;  // fixed once made
        if (!finite(c.position, 0.0f)) return;
        const glm::vec3 p = on_ground(c.position);
        // The low two bits of the number pick one of four quarter turns, so a corpse keeps its
        // heading whenever it is made again: number 6 gives 2, half a turn.
        const float heading = float(n & 3u) * kHalfPi;

        bool tumble = false;
        // Looks for a mob that has left the snapshot and was drawn less than 3 units away (9 is
        // the square). If there is one, the corpse starts upright and falls in its place;
        // otherwise it is shown already lying, as for one that was dead before it came into view.
        for (const auto& [other, ex] : existing_) {
            if (!other.as<EntityId::Mob>() || seen_.contains(other) || !ex.translation) continue;
            const glm::vec3 d = *ex.translation - p;
            if (glm::dot(d, d) < 9.0f) {
                tumble = true;
                break;
            }
        }

        Transform tf{p, yaw(heading), glm::vec3(0.9f)};
        // The tilt is applied first, about the model's own x axis, and the yaw then turns the
        // lying body. Swapping the factors would tip all corpses along the same world axis.
        if (!tumble) tf.rotation = yaw(heading) * glm::angleAxis(-kHalfPi, kXAxis);
        auto& cmd = world_.commands();
        const Entity e = cmd.spawn(GameEntity{}, std::move(id), RenderTarget{p}, YawTarget{heading},
                                   CorpseGround{p.y}, SceneRoot{assets_.mob_scene_for(c.kind)}, tf);
        if (tumble) cmd.entity(e).insert(CorpseTumble{0.0f});
    }

    void house(const proto::HouseSnapshot& h) {
        EntityId id = EntityId::House{h.tx, h.ty};
        seen_.insert(id);
        if (existing_.contains(id)) return;  // fixed once made
        const auto [w, d] = proto::footprint_size(h.kind, h.facing);
        // The tile is the corner of the footprint, while the model is placed by its centre: tx =
        // 10 with a width of 3 gives 11.5.
        const float cx = float(h.tx) + float(w) * 0.5f;
        const float cz = float(h.ty) + float(d) * 0.5f;
        const glm::vec3 target = world::tile_to_world(cx, cz);
        const float heading = h.facing == proto::HouseFacing::East ? kHalfPi : 0.0f;
        const Handle<Scene>& model = h.kind == proto::HouseKind::Tavern   ? assets_.tavern
                                     : h.kind == proto::HouseKind::Chapel ? assets_.chapel
                                                                          : assets_.house_small;
        // A house never moves, but it needs both targets to be found by the constructor's query on
        // the next pass.
        world_.commands().spawn(GameEntity{}, std::move(id), RenderTarget{target}, YawTarget{heading},
                                SceneRoot{model}, Transform{target, yaw(heading), glm::vec3(1.0f)});
    }

    // The snapshot still holds the thing, but this update cannot be placed: keep what is shown.
    void keep(EntityId id) { seen_.insert(std::move(id)); }

    // For an entity that exists, only targets, movement and sitting change; model and clips are
    // fixed at spawn.
    void upsert(Upsert u) {
        seen_.insert(u.id);
        if (auto it = existing_.find(u.id); it != existing_.end()) {
            const Entity e = it->second.entity;
            // Read before the new target overwrites it below. The pointer needs no check, because
            // the index holds only entities that have a RenderTarget.
            const glm::vec3 old = world_.get<RenderTarget>(e)->value;
            if (auto moving = world_.get_mut<Moving>(e)) {
                Moving& m = moving.mut();
                const glm::vec3 step = u.target - old;
                // The limit is a squared length, so steps up to 0.001 count as standing still.
                if (glm::dot(step, step) > 1e-6f) {
                    m.still = 0.0f;
                    m.moving = true;
                } else {
                    m.still += dt_;
                    const glm::vec3 gap = old - it->second.translation.value_or(old);
                    // Several frames can pass between two snapshots with the target unchanged. The
                    // walk therefore goes on for 0.18 seconds after the last step, about 10 frames
                    // at 60 per second, and for as long as the drawn position trails the target by
                    // more than about 0.063. Without this the animation would flip between walking
                    // and idle.
                    m.moving = m.still < 0.18f || glm::dot(gap, gap) > 0.004f;
                }
            }
            if (u.seated)
                if (auto seated = world_.get_mut<Seated>(e)) seated.set_if_neq(Seated{*u.seated});
            world_.get_mut<RenderTarget>(e).mut().value = u.target;
            world_.get_mut<YawTarget>(e).mut().value = u.heading;
            return;
        }

        auto& cmd = world_.commands();
        const bool player = u.id.as<EntityId::Player>() != nullptr;
        const bool own = player && u.id.as<EntityId::Player>()->key == own_key_;
        // Spawned right at its target, so a newcomer appears in place rather than gliding in.
        const Entity e = cmd.spawn(u.id, RenderTarget{u.target}, YawTarget{u.heading}, GameEntity{},
                                   SceneRoot{u.model}, Transform{u.target, yaw(u.heading), glm::vec3(1.0f)});
        auto ec = cmd.entity(e);
        if (u.clips) ec.insert(std::move(*u.clips), AnimCtl{}, Moving{});
        if (u.seated) ec.insert(Seated{*u.seated});
        if (player) ec.insert(GearAttach{});
        if (own) ec.insert(LocalPlayer{});
    }

    ecs::World& world_;
    const WorldAssets& assets_;
    std::string own_key_;
    float dt_ = 0.0f;
    std::unordered_map<EntityId, Existing, EntityIdHash> existing_;
    // Ids the snapshot still holds, including those whose update was skipped. It decides what is
    // despawned and which mobs count as vanished.
    std::unordered_set<EntityId, EntityIdHash> seen_;
};

}  // namespace

void sync_entities(ecs::World& world) {
    const auto* assets = world.get_resource<WorldAssets>();
    // Before the first snapshot the world state is no evidence that anything is gone, so nothing
    // is touched.
    if (!assets || !world.resource<WorldState>().received) return;
    Sync(world, *assets).run();
}

void lerp_to_target(ecs::World& world) {
    const float dt = world.resource<ecs::Time>().delta_secs();
    // The share of the remaining turn made in this frame, about 0.18 at 60 frames per second. The
    // exponential makes the turn take the same time at any frame rate.
    const float k = 1.0f - std::exp(-12.0f * dt);
    for (auto [e, tf, target, heading, id] :
         world.query<Transform&, const RenderTarget&, const YawTarget&, const EntityId&>()) {
        // Rebuilding the rotation from the yaw alone would stand a fallen corpse up again.
        if (id.as<EntityId::Corpse>()) continue;
        Transform t = *tf;
        const glm::vec3 v = target.value - t.translation;
        const float d = glm::length(v);
        // Too far to be walking, so it jumps.
        if (d > 2.5f) {
            t.translation = target.value;
        } else if (d > 0.0001f) {
            const float base = id.as<EntityId::Mob>() ? 1.0f : 6.0f;
            // Constant speed up to 0.5 away, then faster with the distance, up to 2.5 times the
            // base. A player 1 unit behind moves at 10, one 2 units behind at 15 instead of 18; a
            // mob 1 unit behind at 2.5 instead of 5.
            const float speed = d <= 0.5f ? base : std::min(2.5f * base, (d - 0.5f) * 8.0f + base);
            // Capped at 1, so a long frame lands on the target and does not overshoot.
            const float f = std::min(speed * dt / d, 1.0f);
            t.translation += v * f;
        }
        // Yaw of the Y-X-Z decomposition; tilt and roll are dropped by rebuilding from it.
        const glm::quat q = t.rotation;
        const float current =
            std::atan2(2.0f * (q.w * q.y + q.x * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        // The short way round, in one step whatever the size of the difference.
        const float diff = std::remainder(heading.value - current, 6.2831855f);
        t.rotation = yaw(current + diff * k);
        tf.set_if_neq(t);
    }
}

void corpse_tumble_system(ecs::World& world) {
    const float dt = world.resource<ecs::Time>().delta_secs();
    auto& cmd = world.commands();
    for (auto [e, tumble, heading, tf] : world.query<CorpseTumble&, const YawTarget&, Transform&>()) {
        const float t = std::min(tumble->t + dt / 0.45f, 1.0f);
        tumble.mut().t = t;
        const float u = 1.0f - t;
        // The fall starts fast and slows down: halfway through its 0.45 seconds the body has
        // tipped 87.5% of the quarter turn. At the end the tilt equals that of a corpse spawned
        // lying.
        const float tilt = -kHalfPi * (1.0f - u * u * u);
        tf.mut().rotation = yaw(heading.value) * glm::angleAxis(tilt, kXAxis);
        if (t >= 1.0f) cmd.entity(e).remove<CorpseTumble>();
    }
}

void corpse_ground_system(ecs::World& world) {
    const auto* server = world.get_resource<engine::assets::AssetServer>();
    if (!server) return;
    // Mesh boxes by asset: a loaded mesh does not change.
    auto& boxes = world.local<std::unordered_map<uint64_t, engine::assets::Aabb>>();
    auto local_box = [&](Entity e) -> std::optional<engine::assets::Aabb> {
        const auto* prim = world.get<engine::assets::MeshPrimitive>(e);
        if (!prim) return std::nullopt;
        const uint64_t key = prim->mesh.id().value;
        if (auto it = boxes.find(key); it != boxes.end()) return it->second;
        const auto* mesh = server->get(prim->mesh);
        // A mesh that is not loaded yet is not cached, so it is tried again on the next run.
        if (!mesh || mesh->positions.empty()) return std::nullopt;
        return boxes.emplace(key, mesh->bounds()).first->second;
    };

    for (auto [e, tf, ground, children] :
         world.query<Transform&, const CorpseGround&, const ecs::Children&>()) {
        float lowest = std::numeric_limits<float>::max();
        for (Entity c : ecs::descendants(world, e)) {
            const auto* global = world.get<ecs::GlobalTransform>(c);
            if (global)
                if (auto box = local_box(c)) {
                    // The three bits of i choose min or max on each axis, which visits all eight
                    // corners. All are needed, since after rotation any of them can be the lowest.
                    for (int i = 0; i < 8; ++i) {
                        const glm::vec3 corner{(i & 1) ? box->max.x : box->min.x,
                                               (i & 2) ? box->max.y : box->min.y,
                                               (i & 4) ? box->max.z : box->min.z};
                        const float y = global->transform_point(corner).y;
                        if (y < lowest) lowest = y;  // a NaN corner never compares lower
                    }
                }
        }
        // Still at the starting value when no mesh could be measured; the corpse then stays where
        // it is.
        if (lowest < std::numeric_limits<float>::max()) {
            // Works both ways: with the ground at 2.0, a lowest corner at 1.7 raises the body by
            // 0.3 and one at 2.2 lowers it by 0.2.
            const float lift = ground.height - lowest;
            if (lift != 0.0f) tf.mut().translation.y += lift;
        }
    }
}

}  // namespace entities
}  // namespace client
