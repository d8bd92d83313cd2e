/*
 * Turns keyboard and mouse state into messages for the server and into local selection state.
 * movement_input sends a direction when it changes, pick_system selects the thing nearest the
 * cursor on screen, and placement_system moves a house ghost with the cursor until a click sends
 * its tile or the player cancels. The systems share world resources: picking does nothing while
 * PlacingDeed is active, and both picking and placement measure from the own character's
 * RenderTarget.
 */
#include "client/src/world/input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/world/assets.hpp"
#include "client/src/world/camera.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/input.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/components.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/messages.hpp"
#include "shared/src/proto/rules.hpp"

namespace client::input {
namespace ecs = engine::ecs;
namespace proto = shared::proto;
namespace render = engine::render;
using ecs::Entity;
using engine::platform::ButtonInput;
using engine::platform::Key;
using engine::platform::MouseButton;
using proto::ClientMessage;

namespace {

// Rounds halves away from zero and saturates into i32; NaN gives 0.
int32_t nearest_i32(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    // The float 2147483647.0f is really 2147483648, the first value that no longer fits, so >=
    // catches it. Casting an out-of-range float to an integer would be undefined behaviour.
    if (r >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

// The one game camera, or none when there is not exactly one.
std::optional<Entity> game_camera(ecs::World& world) {
    if (auto one = world.query<const GameCamera&>().single()) return std::get<0>(*one);
    return std::nullopt;
}

std::optional<glm::vec2> cursor(ecs::World& world) {
    for (auto [e, w] :
         world.query<const engine::platform::Window&>(ecs::With<engine::platform::PrimaryWindow>{}))
        return w.cursor_position();
    return std::nullopt;
}

// The RenderTarget of the own character: the first player entity with the session's key.
std::optional<glm::vec3> own_position(ecs::World& world) {
    // This is where the character is heading, which can be ahead of where it is drawn during a
    // glide.
    const std::string key = world.resource<Session>().char_key();
    for (auto [e, id, t] : world.query<const EntityId&, const RenderTarget&>())
        if (const auto* p = id.as<EntityId::Player>(); p && p->key == key) return t.value;
    return std::nullopt;
}

std::vector<shared::map::HouseRect> house_rects(const proto::WorldSnapshot& snap) {
    std::vector<shared::map::HouseRect> out;
    out.reserve(snap.houses.size());
    for (const auto& h : snap.houses) {
        // The size depends on the facing, so w and d already lie along the map's x and y axes and
        // need no further turn.
        const auto [w, d] = proto::footprint_size(h.kind, h.facing);
        out.push_back({h.tx, h.ty, w, d});
    }
    return out;
}

bool pressed(const ButtonInput<Key>& keys, Key a, Key b) {
    return keys.pressed(a) || keys.pressed(b);
}

// The result of the send is dropped, so callers change their local state without knowing whether
// the message went out.
void send(ecs::World& world, ClientMessage msg) {
    (void)world.resource_mut<NetClient>().send(msg);
}

}  // namespace

// Maps key axes to the ground plane as seen from the camera. With an offset of (0, h, 10) forward
// f is (0, -1) and right r is (1, 0), so W, which is keys (0, -1), gives (0, -1), and W with D
// gives about (0.71, -0.71).
glm::vec2 move_direction(glm::vec2 keys, glm::vec3 camera_offset) {
    // Scaled to its largest component first, so that a very short or very long offset keeps its direction.
    const float big = std::max(std::abs(camera_offset.x), std::abs(camera_offset.z));
    const glm::vec2 flat = big > 0.0f ? glm::vec2{camera_offset.x, camera_offset.z} / big : glm::vec2{0.0f};
    const float len = glm::length(flat);
    // A camera straight above has no heading on the ground; the zero vector then makes the result
    // zero instead of NaN.
    const glm::vec2 f = len > 0.0f ? -flat / len : glm::vec2{0.0f};
    const glm::vec2 r{-f.y, f.x};
    const glm::vec2 d = r * keys.x - f * keys.y;
    const float dl = glm::length(d);
    // Unit length keeps diagonals from being faster than straight moves, and keys that cancel out
    // give zero.
    return dl > 0.0f ? d / dl : glm::vec2{0.0f};
}

std::optional<std::pair<proto::TargetType, std::string>> target_of(const EntityId& id) {
    using R = std::optional<std::pair<proto::TargetType, std::string>>;
    // Needs an overload for each alternative of the id. House and TradeChest give none, which
    // tells pick_system to send no target.
    struct Visit {
        R operator()(const EntityId::Player& p) const { return R{{proto::TargetType::Player, p.key}}; }
        R operator()(const EntityId::Mob& m) const {
            return R{{proto::TargetType::Mob, fmt::format("{}", m.id)}};
        }
        R operator()(const EntityId::Npc& n) const { return R{{proto::TargetType::Npc, n.id}}; }
        R operator()(const EntityId::Node& n) const {
            // The key of a node is its tile, so tile (12, -3) becomes "12,-3".
            return R{{proto::TargetType::Node, fmt::format("{},{}", n.x, n.y)}};
        }
        R operator()(const EntityId::Corpse& c) const {
            return R{{proto::TargetType::Corpse, fmt::format("{}", c.id)}};
        }
        R operator()(const EntityId::House&) const { return std::nullopt; }
        R operator()(const EntityId::TradeChest&) const { return std::nullopt; }
    };
    return std::visit(Visit{}, id.v);
}

// Turns the wanted centre into the footprint's lowest corner tile. Point (10.3, 7.9) with size 4
// by 3 gives 8.3 and 6.4, so tile (8, 6).
glm::ivec2 deed_tile(glm::vec2 point, int32_t w, int32_t d) {
    return {nearest_i32(point.x - float(w) / 2.0f), nearest_i32(point.y - float(d) / 2.0f)};
}

void stop_moving(ecs::World& world) {
    const auto* move = world.get_resource<MoveInput>();
    // Already at rest: without this return a stop message would go out on every frame in which a
    // text field holds the keyboard.
    if (!move || move->value == glm::vec2{0.0f}) return;
    world.resource_mut<MoveInput>().value = glm::vec2{0.0f};
    // The local value is cleared even when there is no NetClient to tell.
    if (world.get_resource<NetClient>()) send(world, ClientMessage::Move{{0.0f, 0.0f}});
}

void movement_input(ecs::World& world) {
    // Moves are sent only on change, so a key held when typing starts needs this explicit stop, or
    // the last direction would stand.
    if (world.resource<KeyboardCaptured>().value) return stop_moving(world);
    auto move = world.resource_tracked<MoveInput>();
    const auto* keys = world.get_resource<ButtonInput<Key>>();
    if (!keys) return;
    glm::vec2 axes{0.0f};
    // Opposite keys cancel out because each adds to its axis. Up is negative y, as move_direction
    // expects.
    if (pressed(*keys, Key::KeyA, Key::ArrowLeft)) axes.x -= 1.0f;
    if (pressed(*keys, Key::KeyD, Key::ArrowRight)) axes.x += 1.0f;
    if (pressed(*keys, Key::KeyW, Key::ArrowUp)) axes.y -= 1.0f;
    if (pressed(*keys, Key::KeyS, Key::ArrowDown)) axes.y += 1.0f;
    const glm::vec2 d = move_direction(axes, camera::cam_offset());
    // Holding the same keys under the same camera offset gives exactly the same vector, so a plain
    // comparison is enough to send one message per change.
    if (d != move->value) {
        move.mut().value = d;
        send(world, ClientMessage::Move{{d.x, d.y}});
    }
}

void pick_system(ecs::World& world) {
    auto& result = world.resource_mut<PickResult>();
    // Cleared on every run, so a target is present only after a run in which a click hit
    // something.
    result.target.reset();

    const auto* mouse = world.get_resource<ButtonInput<MouseButton>>();
    if (!mouse) return;
    const bool left = mouse->just_pressed(MouseButton::Left);
    const bool right = mouse->just_pressed(MouseButton::Right);
    // A placing click clears the active flag in placement_system. If that system ran first in a
    // frame, the same click would pass this check and pick as well.
    if (!(left || right) || world.resource<UiHovered>().value || world.resource<PlacingDeed>().active) return;
    const auto c = cursor(world);
    const auto camera = game_camera(world);
    if (!c || !camera) return;

    struct Best {
        EntityId id;
        glm::vec2 point;
        float dist;
    };
    std::optional<Best> best;
    // Keeps the candidate nearest the cursor on screen, if closer than 48. The id is built through
    // make_id only for a new best, which avoids making one for every prop. On a tie the earlier
    // candidate stays, so entities win over props.
    auto score = [&](glm::vec3 at, const auto& make_id, glm::vec2 point) {
        const auto screen = render::world_to_viewport(world, *camera, at);
        if (!screen) return;
        const float dist = glm::distance(*screen, *c);
        if (dist < 48.0f && (!best || dist < best->dist)) best = Best{make_id(), point, dist};
    };

    // Entities are tested at their target position and at a fixed height of 0.9, whatever their
    // own height. The own character is a candidate too.
    for (auto [e, id, t] : world.query<const EntityId&, const RenderTarget&>())
        score({t.value.x, 0.9f, t.value.z}, [&] { return id; }, {t.value.x, t.value.z});

    if (const auto own = own_position(world)) {
        const auto& snap = world.resource<WorldState>().snapshot;
        const auto& depleted = world.resource<DepletedNodes>().tiles;
        const auto houses = house_rects(snap);
        // Clamped so that the scan stays in range for any position; props exist only on the map.
        auto tile_of = [](float v) { return int32_t(std::clamp(std::floor(v), -1000.0f, 2000.0f)); };
        const int32_t px = tile_of(own->x);
        const int32_t pz = tile_of(own->z);
        // Props are not entities, so they are looked up tile by tile: 26 tiles each way make 53 by
        // 53 lookups, done only on a click.
        for (int32_t y = pz - 26; y <= pz + 26; ++y)
            for (int32_t x = px - 26; x <= px + 26; ++x) {
                if (!shared::map::prop_at(x, y) || depleted.contains(Tile{x, y})) continue;
                const bool covered = std::any_of(houses.begin(), houses.end(), [&](const auto& h) {
                    return shared::map::house_covers(h.tx, h.ty, h.w, h.h, x, y);
                });
                // A prop whose tile lies under a house is not offered for picking.
                if (covered) continue;
                const glm::vec2 centre{float(x) + 0.5f, float(y) + 0.5f};
                score(
                    {centre.x, 1.1f, centre.y},
                    [&] {
                        return EntityId{EntityId::Node{x, y}};
                    },
                    centre);
            }
    }

    auto& selected = world.resource_mut<SelectedHouse>();
    // A click on nothing closes the house selection but leaves CurrentTarget as it was.
    if (!best) {
        selected.tile.reset();
        return;
    }
    // A house is selected by its tile locally; CurrentTarget stays and no message is sent.
    if (const auto* h = best->id.as<EntityId::House>()) {
        selected.tile = Tile{h->x, h->y};
    } else {
        selected.tile.reset();
        if (auto target = target_of(best->id)) {
            // The local target changes at once, without waiting for an answer from the server.
            auto& current = world.resource_mut<CurrentTarget>();
            current.id = target->second;
            current.kind = target->first;
            send(world, ClientMessage::SetTarget{target->first, target->second,
                                                 right && target->first == proto::TargetType::Mob});
        }
    }
    // Also set for houses and trade chests, which have no server target.
    result.target = best->id;
    result.point = best->point;
}

namespace {

// Full size of the south-facing footprint and the door marker's x offset.
struct GhostShape {
    int32_t w;
    int32_t d;
    float door_x;
};
GhostShape ghost_shape(proto::HouseKind kind) {
    // Always the south-facing size, even for an east-facing deed, because spawn_ghost turns the
    // whole root; swapping the sides here as well would turn it twice.
    const auto [w, d] = proto::footprint_size(kind, proto::HouseFacing::South);
    return {w, d, kind == proto::HouseKind::Tavern ? 1.5f : 0.0f};
}

// Changes only the deed passed in, so the caller must write it back afterwards. Clearing the
// handles makes the next placement spawn a new ghost and hint.
void end_placement(ecs::World& world, PlacingDeed& deed) {
    deed.active = false;
    auto& cmd = world.commands();
    if (deed.ghost) cmd.entity(*deed.ghost).despawn();
    if (deed.hint) cmd.entity(*deed.hint).despawn();
    deed.ghost.reset();
    deed.hint.reset();
}

Entity spawn_ghost(ecs::World& world, const PlacingDeed& deed, glm::vec3 at,
                   const render::MaterialHandle& material) {
    auto* meshes = world.get_resource_mut<render::Meshes>();
    const GhostShape s = ghost_shape(deed.kind);
    auto& cmd = world.commands();
    ecs::Transform root_tf = ecs::Transform::from_translation(at);
    // A quarter turn about the vertical axis takes +Z to +X, so the door marker near the south
    // edge ends up near the east edge.
    if (deed.east) root_tf.rotation = glm::angleAxis(1.5707964f, glm::vec3{0.0f, 1.0f, 0.0f});
    const Entity root = cmd.spawn(HouseGhost{}, GameEntity{}, root_tf, render::MeshMaterial3d{material});
    // As a child, the marker follows the root's position and turn. Its centre at 0.11 less its
    // half height of 0.07 is 0.04, the top of the slab.
    const Entity door =
        cmd.entity(root).spawn_child(render::MeshMaterial3d{material},
                                     ecs::Transform::from_xyz(s.door_x, 0.11f, float(s.d) / 2.0f - 0.35f));
    if (meshes) {
        cmd.entity(root).insert(
            render::Mesh3d{meshes->add(render::make_cuboid({s.w / 2.0f, 0.04f, s.d / 2.0f}))});
        cmd.entity(door).insert(render::Mesh3d{meshes->add(render::make_cuboid({0.275f, 0.07f, 0.275f}))});
    }
    return root;
}

Entity spawn_hint(ecs::World& world) {
    namespace ui = engine::ui;
    ui::Node node;
    node.position_type = ui::PositionType::Absolute;
    node.left = ui::px(14.0f);
    node.bottom = ui::px(14.0f);
    return world.commands().spawn(GameEntity{}, node,
                                  ui::Text{kPlacementHint, 15.0f, ui::Color::srgba(1.0f, 1.0f, 1.0f, 0.85f)});
}

}  // namespace

void placement_system(ecs::World& world) {
    const auto* assets = world.get_resource<WorldAssets>();
    if (!assets || !world.resource<PlacingDeed>().active) return;
    // A working copy: changes count only once commit writes them back, so each return from here on
    // must call it.
    PlacingDeed deed = world.resource<PlacingDeed>();
    // Keys typed into a text field are the field's, not the placement's.
    const auto* keys =
        world.resource<KeyboardCaptured>().value ? nullptr : world.get_resource<ButtonInput<Key>>();
    const auto* mouse = world.get_resource<ButtonInput<MouseButton>>();
    const bool esc = keys && keys->just_pressed(Key::Escape);
    const bool rotate = keys && keys->just_pressed(Key::KeyR);
    const bool left = mouse && mouse->just_pressed(MouseButton::Left);
    const bool right = mouse && mouse->just_pressed(MouseButton::Right);
    auto commit = [&] { world.resource_mut<PlacingDeed>() = deed; };

    // On the first frame Escape and the right button are not looked at, so the press that began a
    // placement cannot also end it.
    if (deed.fresh) {
        deed.fresh = false;
        // A placement started again over a running one may be for another kind and starts facing south:
        // the old ghost's slab and turn no longer fit.
        if (deed.ghost) world.commands().entity(*deed.ghost).despawn();
        deed.ghost.reset();
    } else if (esc || right) {
        end_placement(world, deed);
        return commit();
    }
    if (rotate) {
        // The turn is set only when a ghost is spawned, so the old one goes and a new one is made
        // below.
        deed.east = !deed.east;
        if (deed.ghost) world.commands().entity(*deed.ghost).despawn();
        deed.ghost.reset();
    }

    const auto c = cursor(world);
    const auto camera = game_camera(world);
    const auto ray = c && camera ? render::viewport_to_world(world, *camera, *c) : std::nullopt;
    // A level or rising ray never meets the ground plane ahead of the camera. The negated test
    // also rejects NaN and keeps the division below from dividing by zero. The commit still saves
    // a rotation or a cleared fresh flag.
    if (!ray || !(ray->direction.y < 0.0f)) return commit();
    // Meets the plane at height 0.5. From height 10.5 with direction y of -0.5 the factor is -10 /
    // -0.5 = 20.
    const glm::vec3 h = ray->origin + ray->direction * ((0.5f - ray->origin.y) / ray->direction.y);

    const auto [w, d] =
        proto::footprint_size(deed.kind, deed.east ? proto::HouseFacing::East : proto::HouseFacing::South);
    const glm::ivec2 tile = deed_tile({h.x, h.z}, w, d);
    // The centre is taken again from the rounded tile, so the ghost moves in whole tiles and shows
    // the spot that a click sends.
    const float cx = float(tile.x) + float(w) / 2.0f;
    const float cz = float(tile.y) + float(d) / 2.0f;

    // Stays false while the own character is unknown. The limit of 10 runs from the character to
    // the centre of the footprint, not to its nearest edge.
    bool valid = false;
    if (const auto own = own_position(world)) {
        const auto houses = house_rects(world.resource<WorldState>().snapshot);
        valid = glm::distance(glm::vec2{cx, cz}, glm::vec2{own->x, own->z}) <= 10.0f &&
                shared::map::house_spot_valid(tile.x, tile.y, w, d, houses);
    }
    const render::MaterialHandle& material = valid ? assets->ghost_valid : assets->ghost_invalid;
    const glm::vec3 at = world::tile_to_world(cx, cz, 0.15f);

    if (!deed.ghost) {
        deed.ghost = spawn_ghost(world, deed, at, material);
    } else if (auto g = world
                            .query<ecs::Transform&, render::MeshMaterial3d&, ecs::Opt<const ecs::Children&>>(
                                ecs::With<HouseGhost>{})
                            .get(*deed.ghost)) {
        auto& [e, tf, mat, children] = *g;
        tf.mut().translation = at;
        // mut() is called only when the material differs, so an unchanged ghost has just its
        // position written. The door marker has a material of its own and needs the same switch.
        if (mat->material != material) mat.mut().material = material;
        if (children)
            for (Entity child : *children)
                if (auto m = world.get_mut<render::MeshMaterial3d>(child); m && m->material != material)
                    m.mut().material = material;
    }
    // Made once per placement, when the cursor first meets the ground, and kept through rotations
    // and restarts.
    if (!deed.hint) deed.hint = spawn_hint(world);

    // A click on the interface belongs to the interface and must not place a house behind it.
    if (left && !world.resource<UiHovered>().value) {
        send(world,
             ClientMessage::PlaceHouse{tile.x, tile.y, deed.kind,
                                       deed.east ? proto::HouseFacing::East : proto::HouseFacing::South});
        end_placement(world, deed);
    }
    // Has to follow end_placement, so that the inactive state and the cleared handles are what
    // gets stored.
    commit();
}

}  // namespace client::input
