/*
 * Keeps one text node over the world's entities other than the player's own character. Each frame
 * update_world_labels gathers ids and positions from the world, takes the words from the server
 * snapshot through label_text, and turns the raised point from label_anchor into screen pixels
 * through the camera and label_place. The WorldLabels map ties an entity's id to its node, so that
 * a node can be reused from frame to frame and removed once its entity is gone.
 */
#include "client/src/ui/hud/labels.hpp"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "client/src/state.hpp"
#include "client/src/ui/hud/house_panel.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/world/camera.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/components.hpp"

namespace client::plates {
namespace ecs = engine::ecs;
namespace ui = engine::ui;
namespace proto = shared::proto;

std::string label_text(const proto::WorldSnapshot& snapshot, const EntityId& id) {
    if (const auto* p = id.as<EntityId::Player>()) {
        const auto it = snapshot.characters.find(p->key);
        if (it == snapshot.characters.end()) return {};
        // The level is added after the name has been shortened, so a long name cannot push it out.
        return fmt::format("{} [{}]", engine::text::utf8::shorten(it->second.name, kNamePoints),
                           it->second.level);
    }
    if (const auto* m = id.as<EntityId::Mob>()) {
        const auto it = snapshot.mobs.find(m->id);
        return it == snapshot.mobs.end() ? std::string()
                                         : engine::text::utf8::shorten(it->second.name, kNamePoints);
    }
    if (const auto* n = id.as<EntityId::Npc>()) {
        const auto it = snapshot.npcs.find(n->id);
        return it == snapshot.npcs.end() ? std::string()
                                         : engine::text::utf8::shorten(it->second.name, kNamePoints);
    }
    if (const auto* h = id.as<EntityId::House>()) {
        // Houses are found by tile rather than by key, so both coordinates must match.
        for (const auto& house : snapshot.houses)
            if (house.tx == h->x && house.ty == h->y)
                return fmt::format("{}'s {}", engine::text::utf8::shorten(house.placed_by, kNamePoints),
                                   house::kind_name(house.kind));
        return {};
    }
    if (id.as<EntityId::TradeChest>()) return "Trade Chest";
    if (const auto* c = id.as<EntityId::Corpse>()) {
        const auto it = snapshot.corpses.find(c->id);
        return it == snapshot.corpses.end() ? std::string()
                                            : engine::text::utf8::shorten(it->second.name, kNamePoints);
    }
    return {};  // resource nodes carry no name
}

glm::vec3 label_anchor(const EntityId& id, glm::vec3 target) {
    // A target at height 1 gives an anchor at 4.4 for a house and at 3 for the rest.
    return target + glm::vec3(0.0f, id.as<EntityId::House>() ? 3.4f : 2.0f, 0.0f);
}

LabelPlace label_place(std::optional<glm::vec2> viewport) {
    // The default place has Display::None, which is what hides the label. An anchor at (400, 300)
    // gives left 360 and top 300.
    if (!viewport) return {};
    return {ui::px(viewport->x - 40.0f), ui::px(viewport->y), ui::Display::Flex};
}

void update_world_labels(ecs::World& world) {
    std::optional<ecs::Entity> camera;
    // The handle is taken only when there is exactly one match, so the loop runs once and the
    // choice is never ambiguous.
    if (auto cams = world.query<const GameCamera&>(); cams.count() == 1)
        for (auto [e, c] : cams)
            camera = e;
    std::optional<ecs::Entity> layer;
    if (auto layers = world.query<const WorldLabelLayer&>(); layers.count() == 1)
        for (auto [e, l] : layers)
            layer = e;
    // Without a camera or a layer the existing labels stay as they are; not even those of vanished
    // entities are removed.
    if (!camera || !layer) return;

    const std::string own = world.resource<Session>().char_key();
    struct Seen {
        EntityId id;
        glm::vec3 target;
    };
    std::vector<Seen> seen;
    for (auto [e, id, target] : world.query<const EntityId&, const RenderTarget&>()) {
        if (const auto* p = id.as<EntityId::Player>(); p && p->key == own) continue;
        seen.push_back({id, target.value});
    }

    const auto& snapshot = world.resource<WorldState>().snapshot;
    auto& labels = world.resource_mut<WorldLabels>().labels;
    auto& cmd = world.commands();
    std::unordered_set<EntityId, EntityIdHash> present;
    for (const Seen& s : seen) {
        // Recorded before the branch below, so that a label spawned in this frame is not swept out
        // at the end.
        present.insert(s.id);
        const auto it = labels.find(s.id);
        // A known id still gets a new node when the mapped one has no Text, for instance because
        // it no longer exists.
        if (it == labels.end() || !world.has<ui::Text>(it->second)) {
            // Placed and named from the next frame on, once the spawn has been applied.
            labels[s.id] = cmd.entity(*layer).spawn_child(
                WorldLabel{}, ui::Node{.position_type = ui::PositionType::Absolute},
                ui::Text{.text = {}, .font_size = 14.0f});
            continue;
        }
        const ecs::Entity label = it->second;
        const LabelPlace place =
            label_place(engine::render::world_to_viewport(world, *camera, label_anchor(s.id, s.target)));
        if (auto node = world.get_mut<ui::Node>(label)) {
            // The change is made on a copy and written back only if it differs. A hidden label
            // keeps its last left and top.
            ui::Node next = *node;
            next.display = place.display;
            if (place.display == ui::Display::Flex) {
                next.left = place.left;
                next.top = place.top;
            }
            node.set_if_neq(next);
        }
        const std::string text = label_text(snapshot, s.id);
        if (auto t = world.get_mut<ui::Text>(label); t && t->text != text) t.mut().text = text;
    }
    // Ids are collected first because erasing from the map inside the loop over it would
    // invalidate the iterator.
    std::vector<EntityId> gone;
    for (const auto& [id, label] : labels)
        if (!present.contains(id)) gone.push_back(id);
    for (const EntityId& id : gone) {
        // The node must be despawned before the erase, since the map holds its handle.
        cmd.despawn(labels.at(id));
        labels.erase(id);
    }
}

}  // namespace client::plates
