/*
 * Keeps the item models on characters in step with their equipment. weapon_attach_system first
 * re-applies the grip transforms to models already spawned, then looks up a character's anchor
 * nodes once its body has children, and compares the wanted item names with the ones recorded in
 * GearAttach. Only slots that differ are despawned and spawned again, as children of the anchors.
 * Worn items are spawned as a full copy per mount, and worn_prune_system later cuts a copy down to
 * the parts for its side, once the copy has children. Spawns and despawns go through queued
 * commands, so both systems leave work to a later run when children are not there yet.
 */
#include "client/src/world/weapon.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <glm/gtc/quaternion.hpp>

#include "client/src/state.hpp"
#include "client/src/world/anim.hpp"
#include "client/src/world/entities.hpp"
#include "engine/assets/instance.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "shared/src/items.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace items = shared::items;
using ecs::Entity;
using shared::equipment::EquipmentMap;
using shared::equipment::EquipSlot;

// The angles in r are radians. The product X * Y * Z turns a point about Z first, then Y, then X,
// so changing the order of the factors would change the pose of grips with more than one non-zero
// angle.
ecs::Transform Grip::transform() const {
    const glm::quat q = glm::angleAxis(r.x, glm::vec3(1, 0, 0)) * glm::angleAxis(r.y, glm::vec3(0, 1, 0)) *
                        glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return ecs::Transform{t, q, glm::vec3(s)};
}

namespace weapon {
namespace {

// The worn slots that have mounts, with their mount indices in table order.
struct SlotMounts {
    EquipSlot slot;
    // Indices into MOUNTS; WornPiece stores the same index, so side, anchor and grip can be looked
    // up again later.
    std::vector<uint32_t> mounts;
};
// Groups MOUNTS by slot on the first call and returns the same list afterwards. Slots come in
// order of first appearance: mounts for slots A, B, A give A with {0, 2} and B with {1}.
const std::vector<SlotMounts>& worn_slots() {
    static const std::vector<SlotMounts> slots = [] {
        std::vector<SlotMounts> out;
        for (uint32_t i = 0; i < MOUNTS.size(); ++i) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const SlotMounts& s) { return s.slot == MOUNTS[i].slot; });
            if (it == out.end())
                out.push_back({MOUNTS[i].slot, {i}});
            else
                it->mounts.push_back(i);
        }
        return out;
    }();
    return slots;
}

// The catalogue entry of the item in the slot; null when the slot is empty or the name is unknown.
const items::ItemDef* equipped(const EquipmentMap* equipment, std::string_view slot) {
    if (!equipment) return nullptr;
    const auto it = equipment->find(slot);
    if (it == equipment->end()) return nullptr;
    return items::item_by_name(it->second);
}

// A slot that was never applied and one recorded as empty both give an empty view, so a character
// that starts without equipment needs no work. The view points into gear.shown and must not be
// used after that entry is assigned.
std::string_view shown(const GearAttach& gear, std::string_view slot) {
    const auto it = gear.shown.find(slot);
    return it == gear.shown.end() ? std::string_view{} : std::string_view{it->second};
}

// Uses the catalogue's name, not the raw equipment string. An unknown item therefore counts as an
// empty slot and does not cause a new attempt each frame.
std::string_view wanted(const EquipmentMap* equipment, std::string_view slot) {
    const items::ItemDef* item = equipped(equipment, slot);
    return item ? std::string_view(item->name) : std::string_view{};
}

// Whether any slot shown on the character is not the one wanted.
bool differs(const GearAttach& gear, const EquipmentMap* equipment) {
    if (wanted(equipment, "MainHand") != shown(gear, "MainHand")) return true;
    if (wanted(equipment, "OffHand") != shown(gear, "OffHand")) return true;
    for (const SlotMounts& slot : worn_slots()) {
        const std::string_view key = shared::equipment::key(slot.slot);
        if (wanted(equipment, key) != shown(gear, key)) return true;
    }
    return false;
}

// The match is exact, including case.
bool is_anchor(std::string_view name) {
    return std::find(kAnchorNames.begin(), kAnchorNames.end(), name) != kAnchorNames.end();
}

// Finds the anchor nodes under the root and hides the shield parts built into the body model.
void walk_anchors(ecs::World& world, Entity root, GearAttach& gear) {
    // If two nodes share an anchor name, the one visited last is kept.
    for (Entity e : ecs::descendants(world, root)) {
        if (const auto* name = world.get<ecs::Name>(e)) {
            const std::string& n = name->value;
            if (is_anchor(n)) {
                gear.anchors[*std::find(kAnchorNames.begin(), kAnchorNames.end(), n)] = e;
            } else if (n == "shield" || n == "shield_rim" || n == "shield_boss") {
                world.commands().entity(e).insert(ecs::Visibility::Hidden);
            }
        }
    }
    std::string list;
    for (const auto& [anchor, node] : gear.anchors) {
        if (!list.empty()) list += ", ";
        list += fmt::format("\"{}\"", anchor);
    }
    spdlog::info("gear_walk: anchors=[{}]", list);
}

// Removes the models of one type under this root only. The query spans the whole world, so
// is_descendant is what spares other characters' models. The victims are collected before the
// replacement is queued, so the new model is not among them.
template <class Model>
void despawn_below(ecs::World& world, Entity root) {
    std::vector<Entity> gone;
    for (auto [e, m] : world.query<const Model&>())
        if (is_descendant(world, root, e)) gone.push_back(e);
    for (Entity e : gone)
        world.commands().despawn(e);
}

// References to the grip resources, gathered for a single run of weapon_attach_system.
struct Grips {
    const WeaponGrip& weapon;
    const ShieldGrip& shield;
    const DaggerGrip& dagger;
    const HeldGrips& held;
    const WornGrips& worn;
};

// Applies the wanted equipment of one character whose anchors are known.
void apply_equipment(ecs::World& world, Entity root, GearAttach& gear, const EquipmentMap* equipment,
                     const Grips& grips) {
    auto& cmd = world.commands();
    const auto& server = world.resource<engine::assets::AssetServer>();
    const auto anchor = [&](std::string_view name) -> std::optional<Entity> {
        const auto it = gear.anchors.find(name);
        return it == gear.anchors.end() ? std::nullopt : std::optional<Entity>(it->second);
    };

    if (const items::ItemDef* item = equipped(equipment, "MainHand");
        (item ? std::string_view(item->name) : std::string_view{}) != shown(gear, "MainHand")) {
        const std::string model = item ? item->name : std::string{};
        // Recorded before the anchor is looked up, so a body without the hand node is not tried
        // again until the item changes.
        gear.shown["MainHand"] = model;
        // The marker sits on the character root, not on the weapon, and goes away for one-handed
        // items as well as for an empty hand.
        if (item && item->two_handed)
            cmd.entity(root).insert(TwoHanded{});
        else
            cmd.entity(root).remove<TwoHanded>();
        despawn_below<WeaponModel>(world, root);
        if (const auto hand = anchor("hand_r"); item && hand) {
            cmd.entity(*hand).spawn_child(
                WeaponModel{model}, engine::assets::SceneRoot{load_item(server, model)},
                held_grip(grips.held, model, "hand_r", grips.weapon.grip).transform());
        }
    }

    if (const items::ItemDef* item = equipped(equipment, "OffHand");
        (item ? std::string_view(item->name) : std::string_view{}) != shown(gear, "OffHand")) {
        const std::string model = item ? item->name : std::string{};
        gear.shown["OffHand"] = model;
        despawn_below<OffhandModel>(world, root);
        if (const auto hand = anchor("hand_l"); item && hand) {
            // The flag is stored in OffhandModel so that weapon_attach_system picks the same
            // fallback grip in later frames. Anything that is not a shield falls back to the
            // dagger grip.
            const bool shield = item->hand_kind == items::HandKind::Shield;
            const Grip fallback = shield ? grips.shield.grip : grips.dagger.grip;
            cmd.entity(*hand).spawn_child(OffhandModel{model, shield},
                                          engine::assets::SceneRoot{load_item(server, model)},
                                          held_grip(grips.held, model, "hand_l", fallback).transform());
        }
    }

    for (const SlotMounts& slot : worn_slots()) {
        const std::string_view key = shared::equipment::key(slot.slot);
        const items::ItemDef* item = equipped(equipment, key);
        const std::string model = item ? item->name : std::string{};
        // Another slot may have triggered this call; pieces of an unchanged slot stay as they are.
        if (model == shown(gear, key)) continue;
        gear.shown[key] = model;

        // The mount index tells which slot a piece belongs to, so pieces of other slots on the
        // same character survive.
        std::vector<Entity> gone;
        for (auto [e, piece] : world.query<const WornPiece&>())
            if (MOUNTS[piece.mount].slot == slot.slot && is_descendant(world, root, e)) gone.push_back(e);
        for (Entity e : gone)
            cmd.despawn(e);
        if (model.empty()) continue;

        // A mount without its anchor is skipped on its own; the slot's remaining mounts still get
        // their copies.
        for (uint32_t index : slot.mounts) {
            const Mount& mount = MOUNTS[index];
            const auto node = anchor(mount.anchor);
            if (!node) {
                spdlog::info("gear_mount: no anchor '{}' for {} ({})", mount.anchor, model, key);
                continue;
            }
            cmd.entity(*node).spawn_child(WornPiece{model, index, mount.side == MountSide::Whole},
                                          engine::assets::SceneRoot{load_item(server, model)},
                                          worn_grip(grips.worn, model, mount).transform());
        }
    }
}

}  // namespace

engine::assets::Handle<engine::assets::Scene> load_item(const engine::assets::AssetServer& assets,
                                                        std::string_view model) {
    std::string lower(model);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF. "Iron_Sword" becomes "models/items/iron_sword.glb".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return assets.load_scene(fmt::format("models/items/{}.glb", lower), 0);
}

// Builds the root's full descendant list on each call, so the cost grows with the size of the
// body's hierarchy.
bool is_descendant(const ecs::World& world, Entity root, Entity entity) {
    const std::vector<Entity> below = ecs::descendants(world, root);
    return std::find(below.begin(), below.end(), entity) != below.end();
}

// Finds an underscore followed by the letter anywhere in the name, not just at its end:
// "plate_left" is marked 'l', and "arm_lower_r" is marked both 'l' and 'r'. Writing the bound as i
// + 1 < size keeps an empty name from wrapping around.
bool marked(std::string_view name, char letter) {
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '_' && name[i + 1] == letter) return true;
    return false;
}

// Without a preview or a matching player in the snapshot, equipment stays null, which reads as
// empty in each slot and takes shown items off.
void weapon_attach_system(ecs::World& world) {
    const Grips grips{world.resource<WeaponGrip>(), world.resource<ShieldGrip>(),
                      world.resource<DaggerGrip>(), world.resource<HeldGrips>(), world.resource<WornGrips>()};

    // Every frame, whatever changed: a grip edit moves the models without re-spawning them.
    for (auto [e, model, tf] : world.query<const WeaponModel&, ecs::Transform&>(ecs::Without<OffhandModel>{}))
        tf.set_if_neq(held_grip(grips.held, model.model, "hand_r", grips.weapon.grip).transform());
    for (auto [e, model, tf] :
         world.query<const OffhandModel&, ecs::Transform&>(ecs::Without<WeaponModel>{})) {
        const Grip fallback = model.shield ? grips.shield.grip : grips.dagger.grip;
        tf.set_if_neq(held_grip(grips.held, model.model, "hand_l", fallback).transform());
    }
    for (auto [e, piece, tf] : world.query<const WornPiece&, ecs::Transform&>(ecs::Without<WeaponModel>{},
                                                                              ecs::Without<OffhandModel>{}))
        tf.set_if_neq(worn_grip(grips.worn, piece.model, MOUNTS[piece.mount]).transform());

    const auto& state = world.resource<WorldState>();
    std::vector<Entity> characters;
    for (auto [e, gear] : world.query<const GearAttach&>())
        characters.push_back(e);
    for (Entity root : characters) {
        if (!world.get<GearAttach>(root)->walked) {
            const auto* children = world.get<ecs::Children>(root);
            // No children means the body has not been spawned yet; the walk flag stays clear so
            // the next run tries again.
            if (!children || children->empty()) continue;
            GearAttach& gear = world.get_mut<GearAttach>(root).mut();
            // The walk is not repeated while this flag is set, so only anchors present at this
            // moment are found.
            gear.walked = true;
            walk_anchors(world, root, gear);
        }
        const EquipmentMap* equipment = nullptr;
        // A preview takes precedence over the snapshot, even when the entity also has an id.
        if (const auto* preview = world.get<PreviewEquipment>(root)) {
            equipment = &preview->equipment;
        } else if (const auto* id = world.get<EntityId>(root)) {
            if (const auto* player = id->as<EntityId::Player>()) {
                const auto it = state.snapshot.characters.find(player->key);
                if (it != state.snapshot.characters.end()) equipment = &it->second.equipment;
            }
        }
        // Commands only are queued below, so the component reference stays valid throughout.
        if (differs(*world.get<GearAttach>(root), equipment))
            apply_equipment(world, root, world.get_mut<GearAttach>(root).mut(), equipment, grips);
    }
}

// Trims the copies that have not been pruned yet. Left and Right mounts keep their own side's
// parts, Whole mounts keep everything, and any other mount keeps the parts without a side mark.
void worn_prune_system(ecs::World& world) {
    std::vector<Entity> pending;
    for (auto [e, piece] : world.query<const WornPiece&>())
        if (!piece.pruned) pending.push_back(e);

    auto& cmd = world.commands();
    for (Entity copy : pending) {
        const auto* children = world.get<ecs::Children>(copy);
        // The scene's nodes are not there yet; the copy stays pending.
        if (!children || children->empty()) continue;
        const WornPiece& piece = *world.get<WornPiece>(copy);
        const MountSide side = MOUNTS[piece.mount].side;
        const bool sided = side == MountSide::Left || side == MountSide::Right;
        const char own = side == MountSide::Left ? 'l' : 'r';
        const char other = side == MountSide::Left ? 'r' : 'l';
        // Looks one level down only. It keeps an unmarked parent whose direct child belongs to
        // this side, since dropping the parent would cut that child off from the walk.
        const auto has_own_child = [&](Entity node) {
            const auto* ch = world.get<ecs::Children>(node);
            if (!ch) return false;
            return std::any_of(ch->begin(), ch->end(), [&](Entity c) {
                const auto* n = world.get<ecs::Name>(c);
                return n && marked(n->value, own);
            });
        };

        // The flag says whether a node lies below one marked for this side. On a Left mount,
        // "armor" with children "plate_l", "plate_r" and "strap" is kept for its "plate_l" child
        // but passes on false; "plate_l" stays and passes on true, "plate_r" goes, and "strap"
        // goes because it is unmarked and outside.
        std::vector<std::pair<Entity, bool>> stack;
        for (Entity c : *children)
            stack.emplace_back(c, false);
        while (!stack.empty()) {
            const auto [node, inside] = stack.back();
            stack.pop_back();
            bool keep = true;
            bool inside_below = inside;
            // Nodes without a name are never dropped themselves, but their children are still
            // examined.
            if (const auto* n = world.get<ecs::Name>(node); n && side != MountSide::Whole) {
                const std::string& name = n->value;
                if (sided) {
                    // The other side's mark is tested first, so such a node goes even below a node
                    // of this side.
                    if (marked(name, other))
                        keep = false;
                    else if (inside || marked(name, own))
                        inside_below = true;
                    else
                        keep = has_own_child(node);
                } else {
                    keep = !marked(name, 'l') && !marked(name, 'r');
                }
                if (!keep) {
                    spdlog::info("worn_prune: drop '{}' on {} mount ({})", name, client::name(side),
                                 piece.model);
                    cmd.despawn(node);
                    // The children of a dropped node are not put on the stack, so no separate
                    // despawn is queued for them.
                    continue;
                }
            }
            if (const auto* ch = world.get<ecs::Children>(node))
                for (Entity c : *ch)
                    stack.emplace_back(c, inside_below);
        }
        // Set only after the walk has finished, so a copy is trimmed once and then left out of the
        // pending list.
        world.get_mut<WornPiece>(copy).mut().pruned = true;
    }
}

}  // namespace weapon
}  // namespace client
