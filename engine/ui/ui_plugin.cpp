/*
 * Lays out the node tree each frame and turns it into a bottom-to-top stacking order, then decides
 * which nodes the pointer hovers or presses. ComputedNode and UiStack link the two halves: layout
 * writes them in PostUpdate, and the focus system reads them in the next frame's PreUpdate. Within
 * layout, nodes are measured, placed and written back first, and stacked afterwards. Scratch data
 * and the set of pressed nodes live in World::local storage, so they carry over from frame to
 * frame.
 */
#include "engine/ui/ui_plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/ecs/visibility.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/ui/draw_list.hpp"

namespace engine::ui {
namespace {

// Kept between frames and cleared at the start of each layout run. The index into entities must
// equal the layout id, which holds because add_subtree pushes the entity right after adding it to
// the tree.
struct LayoutScratch {
    LayoutTree tree;
    std::vector<ecs::Entity> entities;  // by layout id
    std::vector<ecs::Entity> roots;
};

struct StackScratch {
    struct Context {
        std::int32_t z;
        std::uint64_t spawned;  // World::spawn_order: ties in z keep spawn order
        ecs::Entity entity;
        // Visibility handed down from the parent, before the node's own Visibility is applied;
        // roots start with true.
        bool parent_shown;
    };
    std::vector<Context> contexts;
};

// Outlives the frame because a press has to be remembered until the button goes up.
struct PressedSet {
    std::unordered_set<ecs::Entity> nodes;
};

bool is_node(const ecs::World& w, ecs::Entity e) {
    return w.has<Node>(e);
}

// Adds the parent before its children, since a child needs its parent's id. The recursion stops at
// a child that is not a node; nodes below such a child are picked up as roots instead.
void add_subtree(ecs::World& w, LayoutScratch& s, UiFont& font, ecs::Entity e, std::uint32_t parent) {
    const Node* node = w.get<Node>(e);
    MeasureFunc measure;
    if (const Text* text = w.get<Text>(e); text && font.font) {
        // The callback keeps this pointer and runs later, during compute, so the cache entry has
        // to stay in place until then. That is why ui_layout_system calls end_frame only after
        // compute and layout_text are done.
        const ShapedText* shaped = &font.shapes->get(text->text);
        const FontMetrics metrics = font.font->metrics();
        const float size = text->font_size;
        measure = [shaped, metrics, size](std::optional<float> width, std::optional<float> height,
                                          float avail) {
            // A width already fixed by the layout is the wrapping limit; otherwise the available
            // space is, and infinite space means no limit. With no fixed width and 200 available,
            // the text is measured against 200.
            glm::vec2 m =
                measure_text(*shaped, metrics, size,
                             width ? width : (std::isinf(avail) ? std::nullopt : std::optional(avail)));
            // Fixed dimensions replace the measured ones, so the text cannot contradict what the
            // layout has settled.
            if (width) m.x = *width;
            if (height) m.y = *height;
            return m;
        };
    }
    const std::uint32_t id = s.tree.add(*node, parent, std::move(measure));
    s.entities.push_back(e);
    if (const ScrollPosition* sp = w.get<ScrollPosition>(e)) s.tree.set_scroll(id, sp->offset);
    for (ecs::Entity c : w.children(e))
        if (is_node(w, c)) add_subtree(w, s, font, c, id);
}

// Visible shows a node even under a hidden parent; a missing component counts as Inherited.
bool shown_under(const ecs::World& w, ecs::Entity e, bool parent_shown) {
    const auto* v = w.get<ecs::Visibility>(e);
    if (!v || *v == ecs::Visibility::Inherited) return parent_shown;
    return *v == ecs::Visibility::Visible;
}

// Every node with a GlobalZIndex below `e` starts a stacking context of its own.
void collect_contexts(ecs::World& w, StackScratch& s, ecs::Entity e, bool shown) {
    for (ecs::Entity c : w.children(e)) {
        if (!is_node(w, c)) continue;
        // The walk goes on below this node too, so nested contexts are found in the same pass. The
        // parent's visibility is stored because the node's own is applied when its context is
        // stacked.
        if (const GlobalZIndex* g = w.get<GlobalZIndex>(c))
            s.contexts.push_back({g->value, w.spawn_order(c), c, shown});
        collect_contexts(w, s, c, shown_under(w, c, shown));
    }
}

// A parent is pushed before its children, so children are drawn over it and hit before it.
void stack_subtree(ecs::World& w, UiStack& stack, ecs::Entity e, bool shown) {
    stack.nodes.push_back({e, shown});
    // Children ordered by ZIndex, keeping their order on ties; GlobalZIndex children are stacked apart.
    std::vector<ecs::Entity> kids;
    for (ecs::Entity c : w.children(e))
        if (is_node(w, c) && !w.has<GlobalZIndex>(c)) kids.push_back(c);
    // ZIndex compares siblings only, and a missing one counts as 0: values 1, none, -1 come out as
    // -1, none, 1. Even the -1 child stays above its parent, which is already on the stack.
    std::stable_sort(kids.begin(), kids.end(), [&](ecs::Entity a, ecs::Entity b) {
        const ZIndex* za = w.get<ZIndex>(a);
        const ZIndex* zb = w.get<ZIndex>(b);
        return (za ? za->value : 0) < (zb ? zb->value : 0);
    });
    for (ecs::Entity c : kids)
        stack_subtree(w, stack, c, shown_under(w, c, shown));
}

}  // namespace

UiFont UiFont::load(const std::string& path) {
    UiFont f;
    if (path.empty()) {
        f.error = "no UI font configured";
        return f;
    }
    f.font = Font::load(path, f.error);
    if (!f.font) {
        std::fprintf(stderr, "%s\n", fmt::format("UI text disabled: {}", f.error).c_str());
        return f;
    }
    // Both are built from the heap-held Font, whose address does not change when the UiFont is
    // moved into the world.
    f.shapes = std::make_unique<ShapeCache>(*f.font);
    f.atlas = std::make_unique<GlyphAtlas>(*f.font, 1024);
    return f;
}

void UiPlugin::build(ecs::App& app) {
    app.init_resource<UiViewport>();
    app.init_resource<UiPointer>();
    app.init_resource<UiPointerHits>();
    app.init_resource<UiStack>();
    app.init_resource<UiDrawList>();
    // A UiFont inserted before the plugin is built is kept, and font_path is then not loaded.
    if (!app.world().has_resource<UiFont>()) app.insert_resource(UiFont::load(font_path));
    // Pointer state before the update systems, so that they all see this frame's pointer; it is judged
    // against the last frame's layout, which is what the player sees.
    app.add_systems(ecs::PreUpdate, ecs::chain(ecs::system("ui_platform_input", ui_platform_input_system),
                                               ecs::system("ui_focus", ui_focus_system)));
    app.add_systems(ecs::PostUpdate,
                    ecs::chain(ecs::system("ui_layout", ui_layout_system),
                               ecs::system("ui_draw_list", ui_draw_list_system)),
                    ecs::after("visibility_propagate"));
}

void ui_platform_input_system(ecs::World& w) {
    // Without a window (tests), whatever wrote UiPointer and UiViewport stays in charge.
    for (auto [e, window] : w.query<const platform::Window&>(ecs::With<platform::PrimaryWindow>{})) {
        auto vp = w.resource_tracked<UiViewport>();
        // Writes only on a difference, so an unchanged window does not mark the viewport as
        // changed.
        vp.set_if_neq(UiViewport{{window.width(), window.height()}, window.resolution.scale_factor});
        w.resource_mut<UiPointer>().position = window.cursor;
        break;
    }
    if (const auto* buttons = w.get_resource<platform::ButtonInput<platform::MouseButton>>()) {
        UiPointer& p = w.resource_mut<UiPointer>();
        p.left_held = buttons->pressed(platform::MouseButton::Left);
        p.left_just_pressed = buttons->just_pressed(platform::MouseButton::Left);
        p.left_just_released = buttons->just_released(platform::MouseButton::Left);
    }
}

void ui_layout_system(ecs::World& w) {
    LayoutScratch& s = w.local<LayoutScratch>();
    UiFont& font = w.resource_tracked<UiFont>().bypass_change_detection();
    s.tree.clear();
    s.entities.clear();
    s.roots.clear();
    for (auto [e, node] : w.query<const Node&>()) {
        const auto p = w.parent(e);
        // Matches where add_subtree stops: a node whose parent is not a node starts a tree of its
        // own.
        if (!p || !is_node(w, *p)) s.roots.push_back(e);
    }
    // Roots in spawn order (ids are reused, so not by id): later spawned is drawn and hit-tested on top.
    std::sort(s.roots.begin(), s.roots.end(),
              [&](ecs::Entity a, ecs::Entity b) { return w.spawn_order(a) < w.spawn_order(b); });
    s.tree.reserve(w.count<Node>());
    for (ecs::Entity r : s.roots)
        add_subtree(w, s, font, r, LayoutTree::kNoParent);
    s.tree.compute(w.resource<UiViewport>().size);

    for (std::uint32_t id = 0; id < s.entities.size(); ++id) {
        const ecs::Entity e = s.entities[id];
        const LayoutBox& b = s.tree.box(id);
        ComputedNode cn;
        cn.rect = b.rect;
        cn.content_size = b.content_size;
        cn.border = b.border;
        cn.padding = b.padding;
        cn.clip = b.clip;
        cn.displayed = b.displayed;
        // The new index is not known until the stack is rebuilt below. Carrying the old one over
        // keeps set_if_neq from reporting a change for a node whose box is the same.
        if (const ComputedNode* old = w.get<ComputedNode>(e)) cn.stack_index = old->stack_index;
        if (auto m = w.get_mut<ComputedNode>(e))
            m.set_if_neq(cn);
        else
            w.insert(e, cn);

        // Stores the offset the layout arrived at. A node that is not displayed keeps its old
        // offset.
        if (auto sp = w.get_mut<ScrollPosition>(e); sp && b.displayed)
            sp.set_if_neq(ScrollPosition{b.scroll});

        const Text* text = w.get<Text>(e);
        if (!text || !font.font) continue;
        // Room left for text inside padding and border: 200 wide with 10 padding and 1 border on
        // each side leaves 178. Clamped at 0 when they exceed the box.
        const float width = std::max(
            0.0f, b.exact_size.x - b.padding.left - b.padding.right - b.border.left - b.border.right);
        const ComputedText* ct = w.get<ComputedText>(e);
        // Text is laid out again only when one of these four inputs differs from the stored
        // result.
        if (ct && ct->text == text->text && ct->font_size == text->font_size && ct->width == width &&
            ct->justify == text->justify)
            continue;
        ComputedText next;
        next.layout = layout_text(font.shapes->get(text->text), font.font->metrics(), text->font_size, width,
                                  text->justify, width);
        next.text = text->text;
        next.font_size = text->font_size;
        next.width = width;
        next.justify = text->justify;
        w.insert(e, std::move(next));
    }
    if (font.shapes) font.shapes->end_frame();

    // Drawing order: stacking contexts (roots and GlobalZIndex nodes) by their z, each drawn depth first.
    StackScratch& st = w.local<StackScratch>();
    UiStack& stack = w.resource_tracked<UiStack>().bypass_change_detection();
    stack.nodes.clear();
    st.contexts.clear();
    for (ecs::Entity r : s.roots) {
        const GlobalZIndex* g = w.get<GlobalZIndex>(r);
        st.contexts.push_back({g ? g->value : 0, w.spawn_order(r), r, true});
    }
    // The count is fixed before the loop because collect_contexts appends to the same vector.
    // Appended contexts have been walked already, so visiting them again would stack their nested
    // contexts twice. Entities are read by index since the vector may reallocate.
    for (std::size_t i = 0, n = st.contexts.size(); i < n; ++i)
        collect_contexts(w, st, st.contexts[i].entity, shown_under(w, st.contexts[i].entity, true));
    // Roots without GlobalZIndex have z 0, so a nested node with -1 goes beneath them all, however
    // late it was spawned.
    std::sort(st.contexts.begin(), st.contexts.end(),
              [](const auto& a, const auto& b) { return a.z != b.z ? a.z < b.z : a.spawned < b.spawned; });
    for (const auto& c : st.contexts)
        stack_subtree(w, stack, c.entity, shown_under(w, c.entity, c.parent_shown));
    for (std::uint32_t i = 0; i < stack.nodes.size(); ++i) {
        // Takes mutable access only when the index moved, so nodes that keep their place are not
        // marked as changed.
        if (auto m = w.get_mut<ComputedNode>(stack.nodes[i].entity); m && m->stack_index != i)
            m.mut().stack_index = i;
    }
}

// Runs before Update on the last frame's layout: nodes spawned since then are not hit yet, and those
// despawned since are skipped (the stack still names them).
void ui_focus_system(ecs::World& w) {
    const UiPointer& ptr = w.resource<UiPointer>();
    const UiStack& stack = w.resource<UiStack>();
    PressedSet& pressed = w.local<PressedSet>();

    // The clip test keeps the cut-off part of a node from catching the pointer.
    auto inside = [&](const ComputedNode& cn, glm::vec2 p) {
        return cn.rect.contains(p) && (!cn.clip || cn.clip->contains(p));
    };

    // Nodes under the pointer, topmost first, down to the topmost one that takes interaction: it wins
    // and hides everything beneath it.
    std::vector<ecs::Entity> hits;
    std::optional<ecs::Entity> top;
    if (ptr.position) {
        // The stack is bottom first, so it is walked backwards to meet the topmost node first.
        for (auto it = stack.nodes.rbegin(); it != stack.nodes.rend(); ++it) {
            if (!it->shown) continue;
            const ComputedNode* cn = w.get<ComputedNode>(it->entity);
            if (!cn || !cn->displayed || !inside(*cn, *ptr.position)) continue;
            hits.push_back(it->entity);
            // Other nodes are recorded but let the pointer through. A plain label over a button
            // gives both as hits with the button as winner, and nothing below the button is
            // listed.
            if (w.has<Interaction>(it->entity) && !w.has<NotPickable>(it->entity)) {
                top = it->entity;
                break;
            }
        }
    }
    // The winner's interactive ancestors are hovered with it.
    std::unordered_set<ecs::Entity> hovered;
    // Ancestors without Interaction are passed over without ending the walk. The pointer need not
    // be inside an ancestor's own rectangle, so a child that overflows its parent still hovers it.
    for (std::optional<ecs::Entity> e = top; e; e = w.parent(*e)) {
        if (!is_node(w, *e)) break;
        if (w.has<Interaction>(*e) && !w.has<NotPickable>(*e)) hovered.insert(*e);
    }

    // Pressed starts with the press over a node and lasts until the button is up, wherever the pointer
    // goes; a node that appears under a button already held is never pressed by it.
    if (ptr.left_just_pressed)
        pressed.nodes = hovered;
    else if (!ptr.left_held)
        pressed.nodes.clear();

    std::unordered_set<ecs::Entity> shown;
    for (const auto& n : stack.nodes)
        if (n.shown && w.alive(n.entity)) shown.insert(n.entity);
    for (auto [e, interaction] : w.query<Interaction&>()) {
        const ComputedNode* cn = w.get<ComputedNode>(e);
        const bool live = cn && cn->displayed && shown.contains(e);
        Interaction next = Interaction::None;
        if (live && pressed.nodes.contains(e))
            next = Interaction::Pressed;
        else if (live && hovered.contains(e))
            next = Interaction::Hovered;
        // A node that is hidden during a press loses it for good: shown again while the button is
        // still held, it does not return to Pressed.
        if (!live) pressed.nodes.erase(e);
        interaction.set_if_neq(next);
    }

    for (auto [e, rel] : w.query<RelativeCursorPosition&>()) {
        const ComputedNode* cn = w.get<ComputedNode>(e);
        RelativeCursorPosition next;
        if (cn && ptr.position) {
            const glm::vec2 size = cn->rect.size();
            // Measured from the rectangle's minimum corner: with min (100, 50), size (200, 100)
            // and the pointer at (150, 75) the result is (0.25, 0.25). It leaves the 0 to 1 range
            // when the pointer is outside. An empty rectangle keeps the default, which avoids
            // dividing by zero.
            if (size.x > 0 && size.y > 0) next.normalized = (*ptr.position - cn->rect.min) / size;
            next.cursor_over = cn->displayed && shown.contains(e) && inside(*cn, *ptr.position);
        }
        rel.set_if_neq(next);
    }

    auto out = w.resource_tracked<UiPointerHits>();
    if (out->nodes != hits) out.mut().nodes = std::move(hits);
}

}  // namespace engine::ui
