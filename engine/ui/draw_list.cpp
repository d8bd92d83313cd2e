/*
 * Flattens the UI nodes into a list of primitives in stack order, so later entries paint over
 * earlier ones. For one node the order is background with border, image, text shadow, then text.
 * Nodes and primitives that fall wholly outside their clip are left out. Looking up glyphs may add
 * bitmaps to the shared atlas, which is why the list also records the atlas version.
 */
#include "engine/ui/draw_list.hpp"

#include <cmath>

#include <glm/common.hpp>

#include "engine/ui/ui_plugin.hpp"

namespace engine::ui {
namespace {

bool visible_in(const Rect& r, const std::optional<Rect>& clip) {
    if (r.empty()) return false;
    return !clip || !r.intersect(*clip).empty();
}

void push_text(UiDrawList& out, GlyphAtlas& atlas, const ComputedText& text, glm::vec2 origin, float size,
               Color color, const std::optional<Rect>& clip) {
    for (const PlacedGlyph& g : text.layout.glyphs) {
        const GlyphSlot* slot = atlas.get(g.glyph, size);
        // Null means the atlas could not take the glyph, zero width means a blank such as a space.
        // Skipping either shifts nothing, as the layout already holds each glyph's position.
        if (!slot || slot->size.x == 0) continue;
        // Glyph bitmaps land on whole pixels so that they are sampled texel for texel.
        const glm::vec2 pen = glm::round(origin + g.pos);
        UiPrimitive p;
        p.kind = UiPrimitive::Kind::Glyph;
        // A pen at (10, 20) with bearing (1, -9) and size (7, 9) covers (11, 11) to (18, 20).
        p.rect = {pen + glm::vec2(slot->bearing), pen + glm::vec2(slot->bearing + slot->size)};
        p.clip = clip;
        p.color = color;
        p.atlas_min = slot->origin;
        p.atlas_max = slot->origin + slot->size;
        if (visible_in(p.rect, clip)) out.primitives.push_back(std::move(p));
    }
}

}  // namespace

void build_draw_list(ecs::World& w, UiDrawList& out) {
    out.primitives.clear();
    UiFont& font = w.resource_tracked<UiFont>().bypass_change_detection();
    for (const UiStack::Entry& n : w.resource<UiStack>().nodes) {
        if (!n.shown) continue;
        const ComputedNode* cn = w.get<ComputedNode>(n.entity);
        // The test uses the node's own box, so text that sticks out of a box outside the clip is
        // dropped with it.
        if (!cn || !cn->displayed || !visible_in(cn->rect, cn->clip)) continue;

        const BackgroundColor* bg = w.get<BackgroundColor>(n.entity);
        const BorderColor* bc = w.get<BorderColor>(n.entity);
        // A border needs a width, a colour component and some opacity; it is drawn even without a
        // background, over a transparent fill.
        const bool has_border = cn->border != Sides{} && bc && bc->color.a > 0.0f;
        if ((bg && bg->color.a > 0.0f) || has_border) {
            UiPrimitive p;
            p.kind = UiPrimitive::Kind::Rect;
            p.rect = cn->rect;
            p.clip = cn->clip;
            p.color = bg ? bg->color : Color::transparent();
            if (has_border) {
                p.border_color = bc->color;
                p.border = cn->border;
            }
            if (const BorderRadius* r = w.get<BorderRadius>(n.entity)) p.radius = *r;
            out.primitives.push_back(std::move(p));
        }

        const glm::vec2 content_min =
            cn->rect.min + glm::vec2(cn->border.left + cn->padding.left, cn->border.top + cn->padding.top);
        const glm::vec2 content_max = cn->rect.max - glm::vec2(cn->border.right + cn->padding.right,
                                                               cn->border.bottom + cn->padding.bottom);
        if (const ImageNode* img = w.get<ImageNode>(n.entity); img && !img->is_default()) {
            UiPrimitive p;
            p.kind = UiPrimitive::Kind::Image;
            // Border and padding can exceed the box; the max then gives an empty rectangle instead
            // of an inverted one.
            p.rect = {content_min, glm::max(content_min, content_max)};
            p.clip = cn->clip;
            p.color = img->color;
            p.image_path = img->path;
            p.render_target = img->render_target;
            if (visible_in(p.rect, p.clip)) out.primitives.push_back(std::move(p));
        }

        const Text* text = w.get<Text>(n.entity);
        const ComputedText* ct = w.get<ComputedText>(n.entity);
        if (text && ct && font.atlas) {
            if (const TextShadow* sh = w.get<TextShadow>(n.entity))
                push_text(out, *font.atlas, *ct, content_min + sh->offset, text->font_size, sh->color,
                          cn->clip);
            push_text(out, *font.atlas, *ct, content_min, text->font_size, text->color, cn->clip);
        }
    }
    // Read after the loop, because glyphs added during it move the version; an earlier value would
    // not cover the texels this list refers to.
    out.atlas_version = font.atlas ? font.atlas->version() : 0;
}

void ui_draw_list_system(ecs::World& w) {
    build_draw_list(w, w.resource_tracked<UiDrawList>().bypass_change_detection());
}

}  // namespace engine::ui
