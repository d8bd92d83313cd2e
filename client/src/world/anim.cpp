/*
 * Chooses and starts the clip each animated model plays. trigger_attack_anims turns attack events
 * into a pending flag on the attacker's AnimCtl; animate_walks consumes the flag, holds the attack
 * for kAttackSecs and otherwise picks a looping pose. A model's graph is built on the first pass
 * that finds its animation player, and poses start only on a change of state, so a running loop is
 * not restarted each frame.
 */
#include "client/src/world/anim.hpp"

#include <string_view>
#include <vector>

#include "client/src/effects.hpp"
#include "client/src/world/entities.hpp"
#include "engine/anim/player.hpp"
#include "engine/anim/systems.hpp"
#include "engine/assets/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/text/numbers.hpp"

namespace client::anim {
namespace ecs = engine::ecs;
using ecs::Entity;
using engine::anim::AnimationGraph;
using engine::anim::AnimationGraphHandle;
using engine::anim::AnimationNodeIndex;
using engine::anim::AnimationPlayer;

namespace {

// Depth first, last child first; the root itself is not a candidate.
std::optional<Entity> find_player(const ecs::World& world, Entity root) {
    for (Entity e : ecs::descendants(world, root))
        if (world.has<AnimationPlayer>(e)) return e;
    // Empty while the model has no player beneath it yet; animate_walks then tries again on its
    // next run.
    return std::nullopt;
}

// Builds the six-node graph of the model, attaches it to the player entity and records the nodes.
bool build_graph(ecs::World& world, Entity player, const AnimClips& k, AnimCtl& c) {
    auto* server = world.get_resource_mut<engine::assets::AssetServer>();
    if (!server) return false;
    // The clip order here fixes the node indexes read below. A model without two-handed clips gets
    // its ordinary attack and idle in slots 4 and 5, so there are six nodes either way.
    auto [graph, nodes] = AnimationGraph::from_clips({k.walk, k.attack, k.idle, k.seated,
                                                      k.attack_two_handed.value_or(k.attack),
                                                      k.idle_two_handed.value_or(k.idle)});
    world.commands().entity(player).insert(AnimationGraphHandle{server->add(std::move(graph))});
    c.walk_node = nodes[0];
    c.attack_node = nodes[1];
    c.idle_node = nodes[2];
    c.seated_node = nodes[3];
    c.attack_two_handed_node = nodes[4];
    c.idle_two_handed_node = nodes[5];
    return true;
}

}  // namespace

std::optional<uint32_t> parse_mob_number(std::string_view text) {
    return engine::text::parse_u32(text);
}

void animate_walks(ecs::World& world) {
    const float now = world.resource<ecs::Time>().elapsed_secs();
    for (auto [e, ctl, clips, moving, seated, two] :
         world.query<AnimCtl&, const AnimClips&, const Moving&, ecs::Opt<const Seated&>,
                     ecs::Has<TwoHanded>>()) {
        // Works on a copy that set_if_neq writes back at each exit that may have changed it.
        AnimCtl c = *ctl;
        if (!c.player) {
            const auto found = find_player(world, e);
            if (!found || !build_graph(world, *found, clips, c)) continue;
            c.player = found;
        }
        auto player = world.get_mut<AnimationPlayer>(*c.player);
        // The copy is stored even when the player can't be used now; otherwise a graph built a
        // moment ago would be built again.
        if (!c.walk_node || !player) {
            ctl.set_if_neq(c);
            continue;
        }

        auto play = [&](AnimationNodeIndex node, bool loop) {
            AnimationPlayer& p = player.mut();
            // Stops the previous clip first, or it would go on playing beside the new one.
            p.stop_all();
            auto& running = p.start(node);
            if (loop) running.repeat_forever();
        };

        // Tested before the running attack, so a second hit restarts the clip: attacks at 10.0 s
        // and 10.3 s end at 10.75 s, not 10.45 s.
        if (c.attack_pending) {
            c.attack_pending = false;
            const auto node = two && c.attack_two_handed_node ? c.attack_two_handed_node : c.attack_node;
            if (node) {
                play(*node, false);
                c.attack_until = now + kAttackSecs;
                c.state = AnimCtl::Attack;
            }
        }
        if (c.state == AnimCtl::Attack) {
            // Sitting down or walking off has no effect until the attack time is over.
            if (now < c.attack_until) {
                ctl.set_if_neq(c);
                continue;
            }
            player.mut().stop_all();
            // None differs from each pose below, so the next one starts in this same frame.
            c.state = AnimCtl::None;
        }

        // Seated wins over walking, and walking over the two-handed idle; a walking character with
        // a two-handed weapon uses the common walk clip.
        uint8_t wanted = AnimCtl::Idle;
        std::optional<AnimationNodeIndex> node = c.idle_node;
        if (seated && seated->value) {
            wanted = AnimCtl::SeatedPose;
            node = c.seated_node;
        } else if (moving.moving) {
            wanted = AnimCtl::Walk;
            node = c.walk_node;
        } else if (two) {
            wanted = AnimCtl::IdleTwoHanded;
            node = c.idle_two_handed_node;
        }
        if (wanted != c.state && node) {
            play(*node, true);
            c.state = wanted;
        }
        ctl.set_if_neq(c);
    }
}

void trigger_attack_anims(ecs::World& world) {
    std::vector<EntityId> attackers;
    for (const FxEvent& ev : world.read_messages<FxEvent>()) {
        const auto* attack = std::get_if<FxEvent::Attack>(&ev.kind);
        if (!attack) continue;
        if (attack->attacker_type == shared::proto::TargetType::Player) {
            attackers.push_back(EntityId::Player{attack->attacker_id});
        } else if (attack->attacker_type == shared::proto::TargetType::Mob) {
            // A monster id that is not a number is skipped.
            if (auto n = parse_mob_number(attack->attacker_id)) attackers.push_back(EntityId::Mob{*n});
        }
    }
    if (attackers.empty()) return;
    // Two events from one attacker in a frame set the same flag and give one clip.
    for (auto [e, id, ctl] : world.query<const EntityId&, AnimCtl&>())
        for (const EntityId& a : attackers)
            if (id == a) ctl.mut().attack_pending = true;
}

}  // namespace client::anim
