/*
 * Lays out a tree of styled nodes much as CSS flexbox does. Nodes sit in one array and are linked
 * by index; compute sizes each displayed root, then finish walks down and turns parent-relative
 * positions into rounded window rectangles, clips and scroll offsets. In between, compute_node
 * applies a node's limits, compute_inner sizes a leaf or hands a container to layout_flex, and
 * that calls compute_node again for the children. With perform false a call only measures; with
 * true it also stores sizes and positions, which finish needs.
 */
#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

namespace engine::ui {
namespace {

using Opt = std::optional<float>;

// A percentage of an unknown base resolves to nothing, just like Auto, and the caller picks the
// fallback. 25 percent of 200 gives 50.
Opt resolve(Val v, Opt base) {
    switch (v.kind) {
        case ValKind::Px:
            return v.value;
        case ValKind::Percent:
            if (base) return *base * v.value / 100.0f;
            return std::nullopt;
        case ValKind::Auto:
            break;
    }
    return std::nullopt;
}

// All four sides use one base, and the callers pass the containing width even for top and bottom,
// as CSS does. Auto counts as 0, so auto margins do not absorb free space.
Sides sides(const UiRect& r, Opt base) {
    return {resolve(r.left, base).value_or(0.0f), resolve(r.right, base).value_or(0.0f),
            resolve(r.top, base).value_or(0.0f), resolve(r.bottom, base).value_or(0.0f)};
}

// The lower limit is applied last, so it wins should lo ever exceed hi.
float clampf(float v, float lo, float hi) {
    return std::max(lo, std::min(v, hi));
}

// Cache keys: an unknown size is stored as -1 (sizes are never negative).
float key(Opt v) {
    return v ? *v : -1.0f;
}

bool is_row(FlexDirection d) {
    return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}
bool is_reverse(FlexDirection d) {
    return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

AlignSelf effective_align(const Node& child, AlignItems parent) {
    if (child.align_self != AlignSelf::Auto) return child.align_self;
    switch (parent) {
        case AlignItems::Stretch:
            return AlignSelf::Stretch;
        case AlignItems::Start:
            return AlignSelf::Start;
        case AlignItems::End:
            return AlignSelf::End;
        case AlignItems::Center:
            return AlignSelf::Center;
    }
    return AlignSelf::Stretch;
}

}  // namespace

// Rectangles that do not meet give an empty one, not a negative size: 0 to 10 with 20 to 30
// becomes 20 to 20.
Rect Rect::intersect(const Rect& o) const {
    Rect r{glm::max(min, o.min), glm::min(max, o.max)};
    r.max = glm::max(r.max, r.min);
    return r;
}

// Working data of one child in flow while its container is laid out. Sizes and margins are kept by
// main and cross axis, so that the phases need not tell rows from columns.
struct LayoutTree::Item {
    std::uint32_t id;
    Sides margin;
    float ms, me, cs, ce;  // margins at main start/end and cross start/end
    float min_main, max_main, min_cross, max_cross;
    // size_cross is what the style asks for; measure_cross may also hold the size that stretching
    // will give.
    Opt size_main, size_cross, measure_cross;
    // basis is the main size before flexing, hyp the basis held within the limits, target the
    // final main size and cross the final cross size.
    float basis, hyp, target, cross;
    float grow, shrink;
    AlignSelf align;
    bool auto_min;
    // Set once target is settled; the remaining free space is then shared among the other items.
    bool frozen;
    float main_pos, cross_pos;
};

void LayoutTree::clear() {
    nodes_.clear();
    roots_.clear();
}

// A parent must be added before its children, and siblings keep the order in which they were
// added. The style is held by pointer, so it must stay alive and in place until compute is done.
std::uint32_t LayoutTree::add(const Node& style, std::uint32_t parent, MeasureFunc measure) {
    auto id = static_cast<std::uint32_t>(nodes_.size());
    Entry& e = nodes_.emplace_back();
    e.style = &style;
    e.measure = std::move(measure);
    e.parent = parent;
    if (parent == kNoParent) {
        roots_.push_back(id);
    } else {
        Entry& p = nodes_[parent];
        if (p.last_child == kNoParent)
            p.first_child = id;
        else
            nodes_[p.last_child].next = id;
        p.last_child = id;
    }
    return id;
}

void LayoutTree::compute(glm::vec2 viewport) {
    for (Entry& e : nodes_)
        e.cache_len = 0;
    const Sides none{};
    for (std::uint32_t r : roots_) {
        // A hidden root needs no sizes; finish alone resets the boxes of its whole subtree.
        if (nodes_[r].style->display == Display::None) {
            finish(r, glm::vec2(0.0f), std::nullopt, true);
            continue;
        }
        // A root is treated as an absolute child of a viewport without border or padding, so its
        // edges and percentages refer to the window.
        layout_absolute(r, viewport, none, none);
        finish(r, glm::vec2(0.0f), std::nullopt, false);
    }
}

// kw and kh are border-box sizes already known, or none where the content decides. aw and ah are
// the room on offer, and cb is the containing block that percentages refer to, with either side
// possibly unknown.
glm::vec2 LayoutTree::compute_node(std::uint32_t id, Opt kw, Opt kh, float aw, float ah, Containing cb,
                                   bool perform) {
    const Node& s = *nodes_[id].style;
    Sides pad = sides(s.padding, cb.w), bor = sides(s.border, cb.w);
    float pbw = pad.left + pad.right + bor.left + bor.right;
    float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    // A box is never smaller than its padding and border, and the minimum beats the maximum: with
    // 20 of padding and a max_width of 15, both limits become 20.
    float min_w = std::max(resolve(s.min_width, cb.w).value_or(0.0f), pbw);
    float min_h = std::max(resolve(s.min_height, cb.h).value_or(0.0f), pbh);
    float max_w = std::max(resolve(s.max_width, cb.w).value_or(kInfinity), min_w);
    float max_h = std::max(resolve(s.max_height, cb.h).value_or(kInfinity), min_h);
    if (kw) kw = clampf(*kw, min_w, max_w);
    if (kh) kh = clampf(*kh, min_h, max_h);
    // Capping the room lets content wrap at the node's maximum size instead of being cut back to
    // it afterwards.
    aw = std::min(aw, max_w);
    ah = std::min(ah, max_h);

    if (!kw || !kh) {
        Entry& e = nodes_[id];
        CacheEntry k{key(kw), key(kh), aw, ah, key(cb.w), {}};
        bool hit = false;
        glm::vec2 size{0.0f};
        for (std::uint8_t i = 0; i < e.cache_len; ++i) {
            const CacheEntry& c = e.cache[i];
            if (c.kw == k.kw && c.kh == k.kh && c.aw == k.aw && c.ah == k.ah && c.cbw == k.cbw) {
                size = c.size;
                hit = true;
                break;
            }
        }
        if (!hit) {
            // Measure with the sizes that are known, then re-run once per axis that min/max clamps.
            Opt w = kw, h = kh;
            for (int pass = 0; pass < 3; ++pass) {
                glm::vec2 r = compute_inner(id, w, h, aw, ah, cb, false);
                glm::vec2 c{clampf(r.x, min_w, max_w), clampf(r.y, min_h, max_h)};
                size = c;
                bool again = false;
                // A clamped axis becomes a known size and the content is measured again, as the
                // other axis may depend on it. Content 50 wide under a minimum of 80 runs a second
                // time with w = 80 and then stops. Two axes can be fixed this way, hence three
                // passes.
                if (!w && c.x != r.x) w = c.x, again = true;
                if (!h && c.y != r.y) h = c.y, again = true;
                if (!again) break;
            }
            Entry& e2 = nodes_[id];
            k.size = size;
            e2.cache[e2.cache_next] = k;
            e2.cache_next = static_cast<std::uint8_t>((e2.cache_next + 1) % e2.cache.size());
            e2.cache_len = std::min<std::uint8_t>(e2.cache_len + 1, e2.cache.size());
        }
        if (!perform) return size;
        // The measured size becomes the given one, so the run that stores positions places the
        // children in the box after clamping.
        kw = size.x;
        kh = size.y;
    } else if (!perform) {
        // With both sizes known the content cannot change the answer, so measuring ends here.
        return {*kw, *kh};
    }
    glm::vec2 r = compute_inner(id, kw, kh, aw, ah, cb, true);
    Entry& e = nodes_[id];
    e.size = r;
    e.pad = pad;
    e.bor = bor;
    return r;
}

glm::vec2 LayoutTree::compute_inner(std::uint32_t id, Opt kw, Opt kh, float aw, float ah, Containing cb,
                                    bool perform) {
    Entry& e = nodes_[id];
    // Having any child makes a node a container, even if those children are all hidden or
    // absolute; its measure function is then not called.
    if (e.first_child != kNoParent) return layout_flex(id, kw, kh, aw, ah, cb, perform);
    const Node& s = *e.style;
    Sides pad = sides(s.padding, cb.w), bor = sides(s.border, cb.w);
    float pbw = pad.left + pad.right + bor.left + bor.right;
    float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    glm::vec2 size{kw.value_or(pbw), kh.value_or(pbh)};
    if (e.measure && (!kw || !kh)) {
        // The measure function works in content sizes, so padding and border come off before the
        // call and go back on after it. A known width of 100 with 20 of padding leaves 80 to wrap
        // in.
        Opt iw = kw ? Opt(std::max(0.0f, *kw - pbw)) : std::nullopt;
        Opt ih = kh ? Opt(std::max(0.0f, *kh - pbh)) : std::nullopt;
        glm::vec2 m = e.measure(iw, ih, iw ? *iw : std::max(0.0f, aw - pbw));
        if (!kw) size.x = m.x + pbw;
        if (!kh) size.y = m.y + pbh;
    }
    // A leaf's content equals its own size, so it has nothing to scroll.
    if (perform) nodes_[id].content = size;
    return size;
}

// The container as its flex phases see it: sizes resolved against the containing node, and which
// axis is main.
struct LayoutTree::FlexContext {
    const Node* style;
    Sides pad, bor;
    float pbw, pbh;  // padding plus border, per axis
    Opt iw, ih;      // inner size, when known
    bool row, reverse, wrap;
    Opt main_in, cross_in;
    float main_av, cross_av;  // room offered to the content
    float gap_main, gap_cross;
    OverflowAxis main_overflow;
    Containing child_cb;

    float main_of(glm::vec2 v) const { return row ? v.x : v.y; }
    float cross_of(glm::vec2 v) const { return row ? v.y : v.x; }
};

// The items from begin up to but not including end. cross is the line's thickness with item
// margins, and pos its start inside the content box.
struct LayoutTree::FlexLine {
    std::size_t begin, end;  // range in the items
    float cross = 0.0f, pos = 0.0f;
};

// The order of the phases matters: main sizes must be final before cross sizes are measured,
// because the height of wrapped text follows from its width, and lines need their thickness before
// items can be aligned in them. The sizes the phases return are inner ones, so padding and border
// are added before returning. Measuring runs the same phases but skips place_children, leaving
// child positions untouched.
glm::vec2 LayoutTree::layout_flex(std::uint32_t id, Opt kw, Opt kh, float aw, float ah, Containing cb,
                                  bool perform) {
    const FlexContext fx = flex_context(*nodes_[id].style, kw, kh, aw, ah, cb);
    std::vector<Item> items = collect_items(id, fx);
    std::vector<FlexLine> lines = break_lines(fx, items);
    const float main_size = resolve_main_axis(fx, items, lines);
    const float cross_size = resolve_cross_axis(fx, items, lines);
    position_items(fx, items, lines, main_size);

    const float main_total = main_size + (fx.row ? fx.pbw : fx.pbh);
    const float cross_total = cross_size + (fx.row ? fx.pbh : fx.pbw);
    const glm::vec2 result = fx.row ? glm::vec2(main_total, cross_total) : glm::vec2(cross_total, main_total);
    if (perform) place_children(id, fx, items, result);
    return result;
}

LayoutTree::FlexContext LayoutTree::flex_context(const Node& s, Opt kw, Opt kh, float aw, float ah,
                                                 Containing cb) {
    FlexContext fx{};
    fx.style = &s;
    fx.pad = sides(s.padding, cb.w);
    fx.bor = sides(s.border, cb.w);
    fx.pbw = fx.pad.left + fx.pad.right + fx.bor.left + fx.bor.right;
    fx.pbh = fx.pad.top + fx.pad.bottom + fx.bor.top + fx.bor.bottom;
    fx.iw = kw ? Opt(std::max(0.0f, *kw - fx.pbw)) : std::nullopt;
    fx.ih = kh ? Opt(std::max(0.0f, *kh - fx.pbh)) : std::nullopt;
    // A known inner size is the room for the content; otherwise it is what the caller offers, less
    // padding and border.
    const float aiw = fx.iw ? *fx.iw : std::max(0.0f, aw - fx.pbw);
    const float aih = fx.ih ? *fx.ih : std::max(0.0f, ah - fx.pbh);
    fx.row = is_row(s.flex_direction);
    fx.reverse = is_reverse(s.flex_direction);
    fx.wrap = s.flex_wrap == FlexWrap::Wrap;
    fx.main_in = fx.row ? fx.iw : fx.ih;
    fx.cross_in = fx.row ? fx.ih : fx.iw;
    fx.main_av = fx.row ? aiw : aih;
    fx.cross_av = fx.row ? aih : aiw;
    // In a row, column_gap separates items and row_gap separates lines; in a column they swap. A
    // percentage gap along an axis of unknown size counts as 0.
    fx.gap_main = resolve(fx.row ? s.column_gap : s.row_gap, fx.main_in).value_or(0.0f);
    fx.gap_cross = resolve(fx.row ? s.row_gap : s.column_gap, fx.cross_in).value_or(0.0f);
    fx.main_overflow = fx.row ? s.overflow.x : s.overflow.y;
    // Children's percentages refer to the content box. Where a side is unknown, their percentage
    // sizes behave like Auto.
    fx.child_cb = {fx.iw, fx.ih};
    return fx;
}

// Measures a child given its main and cross sizes, each possibly unknown.
glm::vec2 LayoutTree::measure_item(const FlexContext& fx, const Item& it, Opt main, Opt cross,
                                   float avail_main, float avail_cross) {
    // Turns main and cross back into width and height. The final false keeps this a measurement,
    // with no size or position stored.
    return compute_node(it.id, fx.row ? main : cross, fx.row ? cross : main,
                        fx.row ? avail_main : avail_cross, fx.row ? avail_cross : avail_main, fx.child_cb,
                        false);
}

// The children in flow, with their margins, limits and flex base sizes along the container's axes.
std::vector<LayoutTree::Item> LayoutTree::collect_items(std::uint32_t id, const FlexContext& fx) {
    const bool row = fx.row, reverse = fx.reverse;
    std::vector<Item> items;
    for (std::uint32_t c = nodes_[id].first_child; c != kNoParent; c = nodes_[c].next) {
        const Node& cs = *nodes_[c].style;
        // Hidden children take no room at all; absolute ones are placed later, by place_children.
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        Item it{};
        it.id = c;
        const Sides m = sides(cs.margin, fx.iw);
        it.margin = m;
        // In a reversed direction the main start is the right or bottom edge, so the start margin
        // is taken from there. position_items mirrors the positions to match.
        it.ms = row ? (reverse ? m.right : m.left) : (reverse ? m.bottom : m.top);
        it.me = row ? (reverse ? m.left : m.right) : (reverse ? m.top : m.bottom);
        it.cs = row ? m.top : m.left;
        it.ce = row ? m.bottom : m.right;
        const Sides cp = sides(cs.padding, fx.iw), cbd = sides(cs.border, fx.iw);
        const float cpbw = cp.left + cp.right + cbd.left + cbd.right;
        const float cpbh = cp.top + cp.bottom + cbd.top + cbd.bottom;
        const float pb_main = row ? cpbw : cpbh, pb_cross = row ? cpbh : cpbw;

        const Val min_main_v = row ? cs.min_width : cs.min_height;
        // These are the limits compute_node applies as well, so a target kept within them is not
        // altered when the child is finally laid out.
        it.min_main = std::max(resolve(min_main_v, fx.main_in).value_or(0.0f), pb_main);
        it.max_main = std::max(resolve(row ? cs.max_width : cs.max_height, fx.main_in).value_or(kInfinity),
                               it.min_main);
        it.min_cross =
            std::max(resolve(row ? cs.min_height : cs.min_width, fx.cross_in).value_or(0.0f), pb_cross);
        it.max_cross = std::max(resolve(row ? cs.max_height : cs.max_width, fx.cross_in).value_or(kInfinity),
                                it.min_cross);
        it.size_main = resolve(row ? cs.width : cs.height, fx.main_in);
        it.size_cross = resolve(row ? cs.height : cs.width, fx.cross_in);
        if (it.size_main) it.size_main = clampf(*it.size_main, it.min_main, it.max_main);
        if (it.size_cross) it.size_cross = clampf(*it.size_cross, it.min_cross, it.max_cross);
        it.align = effective_align(cs, fx.style->align_items);
        it.measure_cross = it.size_cross;
        // A stretched item in a single line of known thickness has its cross size already, so its
        // content can be measured with it: in a column 200 wide, margins of 10 on each side leave
        // 180. With wrapping, a line's thickness is not known yet.
        if (!it.measure_cross && it.align == AlignSelf::Stretch && fx.cross_in && !fx.wrap)
            it.measure_cross = clampf(*fx.cross_in - it.cs - it.ce, it.min_cross, it.max_cross);
        // Items that show their overflow may not shrink below their content, as on the web.
        const OverflowAxis own_main_overflow = row ? cs.overflow.x : cs.overflow.y;
        it.auto_min = min_main_v.is_auto() && own_main_overflow == OverflowAxis::Visible;
        it.grow = std::max(0.0f, cs.flex_grow);
        it.shrink = std::max(0.0f, cs.flex_shrink);

        // A flex_basis that resolves comes first, then the width or height along the main axis,
        // then the size of the content.
        if (Opt b = resolve(cs.flex_basis, fx.main_in)) {
            it.basis = *b;
        } else if (it.size_main) {
            it.basis = *it.size_main;
        } else {
            it.basis = fx.main_of(measure_item(fx, it, std::nullopt, it.measure_cross,
                                               fx.main_av - it.ms - it.me, fx.cross_av - it.cs - it.ce));
        }
        it.basis = std::max(it.basis, pb_main);
        // The basis itself stays outside the limits; comparing it with hyp later shows whether a
        // limit has already acted on the item.
        it.hyp = clampf(it.basis, it.min_main, it.max_main);
        items.push_back(it);
    }
    return items;
}

// One line unless wrapping, then a break where the next item would overflow the main size.
std::vector<LayoutTree::FlexLine> LayoutTree::break_lines(const FlexContext& fx,
                                                          const std::vector<Item>& items) {
    std::vector<FlexLine> lines;
    // A container without items in flow still gets one empty line, because resolve_cross_axis
    // reads lines[0] and counts the gaps from the number of lines.
    if (!fx.wrap || items.empty()) {
        lines.push_back({0, items.size()});
        return lines;
    }
    const float limit = fx.main_in ? *fx.main_in : fx.main_av;
    std::size_t begin = 0;
    float used = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const float outer = items[i].hyp + items[i].ms + items[i].me;
        // The first item of a line stays however wide it is, so no line comes out empty. With a
        // limit of 100, a gap of 10 and items of 40, the line reaches 40, then 90; the third would
        // make 140 and starts a new line.
        if (i > begin && used + fx.gap_main + outer > limit) {
            lines.push_back({begin, i});
            begin = i;
            used = outer;
        } else {
            used += (i > begin ? fx.gap_main : 0.0f) + outer;
        }
    }
    lines.push_back({begin, items.size()});
    return lines;
}

// Main size a line takes with its items at their hypothetical or (with `targets`) their final sizes.
float LayoutTree::line_used(const FlexContext& fx, const std::vector<Item>& items, const FlexLine& l,
                            bool targets) {
    float u = 0.0f;
    for (std::size_t i = l.begin; i < l.end; ++i)
        u += (targets ? items[i].target : items[i].hyp) + items[i].ms + items[i].me;
    // Gaps lie only between items. The check also keeps the unsigned subtraction from wrapping on
    // an empty line.
    if (l.end > l.begin) u += fx.gap_main * static_cast<float>(l.end - l.begin - 1);
    return u;
}

// The container's main size (given, or its longest line), then the items' sizes along it.
float LayoutTree::resolve_main_axis(const FlexContext& fx, std::vector<Item>& items,
                                    const std::vector<FlexLine>& lines) {
    float main_size = 0.0f;
    if (fx.main_in) {
        main_size = *fx.main_in;
    } else {
        for (const FlexLine& l : lines)
            main_size = std::max(main_size, line_used(fx, items, l, false));
    }
    // When the content sets the size, the longest line is full already, while shorter lines may
    // still grow to match it.
    for (const FlexLine& l : lines)
        resolve_flexible_lengths(fx, items, l, main_size);
    return main_size;
}

// Grows or shrinks a line's items to fill the main size, freezing those their limits stop.
void LayoutTree::resolve_flexible_lengths(const FlexContext& fx, std::vector<Item>& items, const FlexLine& l,
                                          float main_size) {
    if (l.begin == l.end) return;
    float used = line_used(fx, items, l, false);
    bool growing = used < main_size;
    if (!growing && used > main_size) {
        // Content minimums matter only when a line must shrink, so the extra measuring is left to
        // overfull lines. They can raise hyp, so the used size is taken again.
        raise_content_minimums(fx, items, l);
        used = line_used(fx, items, l, false);
        growing = used < main_size;
    }
    for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        it.target = it.hyp;
        // Items without a factor start frozen, and so do those a limit has moved against the flow:
        // when growing, an item whose maximum already cut its basis cannot take more.
        it.frozen =
            growing ? (it.grow == 0.0f || it.basis > it.hyp) : (it.shrink == 0.0f || it.basis < it.hyp);
    }
    const float gaps = fx.gap_main * static_cast<float>(l.end - l.begin - 1);
    float initial_free = 0.0f;
    // Each pass freezes at least one item, so one pass more than there are items is enough.
    for (std::size_t pass = 0; pass <= l.end - l.begin; ++pass) {
        float free = main_size - gaps, factors = 0.0f, scaled = 0.0f;
        bool any = false;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            const Item& it = items[i];
            // Frozen items count at their settled size, the others at their basis, so every pass
            // shares out afresh what the frozen ones leave.
            free -= (it.frozen ? it.target : it.basis) + it.ms + it.me;
            if (!it.frozen) {
                any = true;
                factors += growing ? it.grow : it.shrink;
                scaled += it.shrink * it.basis;
            }
        }
        if (!any) break;
        if (pass == 0) initial_free = free;
        // Factors that add up to less than 1 take only that share of the space: a lone item with
        // grow 0.5 and 100 free gets 50.
        if (factors < 1.0f && std::abs(initial_free * factors) < std::abs(free))
            free = initial_free * factors;
        float violation = 0.0f;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            if (growing) {
                // Growth follows the factors alone: 200 free over grow 1 and 3 adds 50 and 150.
                it.target = it.basis + (factors > 0.0f ? free * it.grow / factors : 0.0f);
            } else {
                // Shrinking is weighted by the basis too, so large items give up more. Items of
                // 300 and 100 with equal factors in a space of 200 lose 150 and 50.
                it.target = it.basis + (scaled > 0.0f ? free * it.shrink * it.basis / scaled : 0.0f);
            }
            const float clamped = clampf(it.target, it.min_main, it.max_main);
            violation += clamped - it.target;
        }
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            const float clamped = clampf(it.target, it.min_main, it.max_main);
            // A positive total means the minimums added more than the maximums removed, so only
            // items raised to a minimum freeze now; a negative total is the reverse. Two items of
            // 100 in 120, one with a minimum of 80, first get 60 each; that one freezes at 80 and
            // the next pass gives the other 40. With no net violation all of them freeze.
            if (std::abs(violation) < 1e-4f || (violation > 0.0f && clamped > it.target) ||
                (violation < 0.0f && clamped < it.target)) {
                it.target = clamped;
                it.frozen = true;
            }
        }
    }
}

// In an overfull line, items with an automatic minimum keep at least their content's size.
void LayoutTree::raise_content_minimums(const FlexContext& fx, std::vector<Item>& items, const FlexLine& l) {
    for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (!it.auto_min || it.shrink == 0.0f) continue;
        // With no main room on offer, a measure function that wraps to the width it is given
        // reports its narrowest size in a row.
        float content = fx.main_of(
            measure_item(fx, it, std::nullopt, it.measure_cross, 0.0f, fx.cross_av - it.cs - it.ce));
        // A set size below the content's size lowers this minimum, so the item does not grow past
        // what its style asks for.
        if (it.size_main) content = std::min(content, *it.size_main);
        // The maximum still beats the content. hyp is then worked out again, since the line is
        // summed from it.
        it.min_main = std::min(std::max(it.min_main, content), it.max_main);
        it.hyp = clampf(it.basis, it.min_main, it.max_main);
    }
}

// Cross sizes of the items and lines, and where each line starts; gives the container's cross size.
float LayoutTree::resolve_cross_axis(const FlexContext& fx, std::vector<Item>& items,
                                     std::vector<FlexLine>& lines) {
    for (FlexLine& l : lines) {
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.size_cross) {
                it.cross = *it.size_cross;
            } else if (it.measure_cross) {
                it.cross = *it.measure_cross;
            } else {
                // Measured at the final main size, so text in a row gets its height from the width
                // it really has.
                it.cross = clampf(fx.cross_of(measure_item(fx, it, it.target, std::nullopt, it.target,
                                                           fx.cross_av - it.cs - it.ce)),
                                  it.min_cross, it.max_cross);
            }
            l.cross = std::max(l.cross, it.cross + it.cs + it.ce);
        }
    }
    // A single line fills a container of known cross size, so that items are aligned against all
    // of it and not just the largest item.
    if (!fx.wrap && fx.cross_in) lines[0].cross = *fx.cross_in;
    float cross_content = 0.0f;
    for (const FlexLine& l : lines)
        cross_content += l.cross;
    cross_content += fx.gap_cross * static_cast<float>(lines.size() - 1);
    const float cross_size = fx.cross_in ? *fx.cross_in : cross_content;
    // The free space is negative when the lines are thicker than a given cross size.
    align_lines(fx, lines, cross_size - cross_content);
    return cross_size;
}

// Spreads the free cross space over wrapped lines as align-content asks, and places the lines.
void LayoutTree::align_lines(const FlexContext& fx, std::vector<FlexLine>& lines, float free) {
    float offset = 0.0f, between = 0.0f;
    if (fx.wrap) {
        const auto n = static_cast<float>(lines.size());
        switch (fx.style->align_content) {
            case AlignContent::Stretch:
                // Each line gets an equal part: two lines with 40 to spare become 20 thicker each.
                // Lines are not thinned when space is short.
                if (free > 0.0f)
                    for (FlexLine& l : lines)
                        l.cross += free / n;
                break;
            case AlignContent::Start:
                break;
            case AlignContent::End:
                offset = free;
                break;
            case AlignContent::Center:
                offset = free / 2.0f;
                break;
            case AlignContent::SpaceBetween:
                if (free > 0.0f && lines.size() > 1) between = free / (n - 1.0f);
                break;
            case AlignContent::SpaceAround:
                // Half a share lies outside the first and last line: 60 over three lines gives 20
                // between them and 10 at each end. Without free space the lines are centred and
                // overflow evenly.
                if (free > 0.0f)
                    between = free / n, offset = between / 2.0f;
                else
                    offset = free / 2.0f;
                break;
        }
    }
    for (FlexLine& l : lines) {
        l.pos = offset;
        offset += l.cross + fx.gap_cross + between;
    }
}

// Positions along both axes, within the content box: justify-content along each line, the items'
// alignment across it.
void LayoutTree::position_items(const FlexContext& fx, std::vector<Item>& items,
                                const std::vector<FlexLine>& lines, float main_size) {
    for (const FlexLine& l : lines) {
        const std::size_t n = l.end - l.begin;
        if (n == 0) continue;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            // This has to follow align_lines, which may have thickened the line. An item with a
            // cross size of its own keeps it.
            if (it.align == AlignSelf::Stretch && !it.size_cross)
                it.cross = clampf(l.cross - it.cs - it.ce, it.min_cross, it.max_cross);
        }
        // Space can remain even after flexing, when no item may grow or limits stopped them; it is
        // negative when the items still overflow.
        const auto [start, step] = justify(fx, main_size - line_used(fx, items, l, true), n);
        float p = start;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            it.main_pos = p + it.ms;
            p += it.ms + it.target + it.me + fx.gap_main + step;
            // Positions are worked out from the main start and then mirrored: in 300, an item of
            // 100 at 0 moves to 200.
            if (fx.reverse) it.main_pos = main_size - it.main_pos - it.target;
            switch (it.align) {
                case AlignSelf::End:
                    it.cross_pos = l.pos + l.cross - it.cross - it.ce;
                    break;
                case AlignSelf::Center:
                    // The item is centred with its margins. In a line of 100, an item of 40 with a
                    // start margin of 10 lands at 35.
                    it.cross_pos = l.pos + (l.cross - it.cross - it.cs - it.ce) / 2.0f + it.cs;
                    break;
                default:
                    it.cross_pos = l.pos + it.cs;
                    break;
            }
        }
    }
}

// Where a line's first item starts and the extra space after each, for `free` main space and n items.
std::pair<float, float> LayoutTree::justify(const FlexContext& fx, float free, std::size_t n) {
    JustifyContent j = fx.style->justify_content;
    // Content that overflows a scrolling or clipping node starts at its start, so all of it can be
    // scrolled to.
    if (free < 0.0f && fx.main_overflow != OverflowAxis::Visible) j = JustifyContent::Start;
    // step comes on top of the normal gap, which line_used has already taken out of the free
    // space.
    float start = 0.0f, step = 0.0f;
    const auto fn = static_cast<float>(n);
    switch (j) {
        case JustifyContent::Start:
            break;
        case JustifyContent::End:
            start = free;
            break;
        case JustifyContent::Center:
            start = free / 2.0f;
            break;
        case JustifyContent::SpaceBetween:
            // One item alone, or one that overflows, stays at the start.
            if (free > 0.0f && n > 1) step = free / (fn - 1.0f);
            break;
        case JustifyContent::SpaceAround:
            if (free > 0.0f)
                step = free / fn, start = step / 2.0f;
            else
                start = free / 2.0f;
            break;
        case JustifyContent::SpaceEvenly:
            // The spaces at the ends are as wide as those between: 90 free around two items gives
            // 30 before, between and after.
            if (free > 0.0f)
                step = free / (fn + 1.0f), start = step;
            else
                start = free / 2.0f;
            break;
    }
    return {start, step};
}

// Lays the children out at their final sizes and places them in the border box, then the absolutely
// placed children against it.
void LayoutTree::place_children(std::uint32_t id, const FlexContext& fx, const std::vector<Item>& items,
                                glm::vec2 size) {
    const Sides& pad = fx.pad;
    const Sides& bor = fx.bor;
    glm::vec2 content{0.0f};
    for (const Item& it : items) {
        const glm::vec2 sz = fx.row ? glm::vec2(it.target, it.cross) : glm::vec2(it.cross, it.target);
        // Both sizes are given, so the child skips measuring. This is the call that stores its
        // size and, through recursion, places everything below it.
        compute_node(it.id, sz.x, sz.y, sz.x, sz.y, fx.child_cb, true);
        const glm::vec2 local =
            fx.row ? glm::vec2(it.main_pos, it.cross_pos) : glm::vec2(it.cross_pos, it.main_pos);
        // Positions count from the corner of the parent's border box, so its border and padding
        // come first.
        const glm::vec2 pos{bor.left + pad.left + local.x, bor.top + pad.top + local.y};
        nodes_[it.id].pos = pos;
        content = glm::max(content, pos + sz + glm::vec2(it.margin.right, it.margin.bottom));
    }
    // The far padding and border are added so that scrolling to the end shows them. A child of 150
    // in a box with padding 10 gives 170; if the box is 100 high, it can scroll by 70.
    nodes_[id].content = content + glm::vec2(pad.right + bor.right, pad.bottom + bor.bottom);
    // Absolute children come last because they need the container's final size. They do not add to
    // the content size, so they do not extend the scroll range.
    for (std::uint32_t c = nodes_[id].first_child; c != kNoParent; c = nodes_[c].next) {
        const Node& cs = *nodes_[c].style;
        if (cs.display != Display::None && cs.position_type == PositionType::Absolute)
            layout_absolute(c, size, bor, pad);
    }
}

// parent_size is the parent's border box, pb its border widths and pp its padding.
void LayoutTree::layout_absolute(std::uint32_t id, glm::vec2 parent_size, const Sides& pb, const Sides& pp) {
    const Node& s = *nodes_[id].style;
    // The containing block of an absolute node is its parent's padding box.
    const float pw = std::max(0.0f, parent_size.x - pb.left - pb.right);
    const float ph = std::max(0.0f, parent_size.y - pb.top - pb.bottom);
    const Containing cb{pw, ph};
    const Sides m = sides(s.margin, pw);
    const Opt l = resolve(s.left, pw), r = resolve(s.right, pw);
    const Opt t = resolve(s.top, ph), b = resolve(s.bottom, ph);
    Opt w = resolve(s.width, pw), h = resolve(s.height, ph);
    // Two opposite edges fix a missing size: in 200, left 10 and right 30 give 160 less margins. A
    // width that is set wins over this.
    if (!w && l && r) w = std::max(0.0f, pw - *l - *r - m.left - m.right);
    if (!h && t && b) h = std::max(0.0f, ph - *t - *b - m.top - m.bottom);
    // The room for content-sized nodes is what the edges and margins that are set leave over.
    const float aw = std::max(0.0f, pw - l.value_or(0.0f) - r.value_or(0.0f) - m.left - m.right);
    const float ah = std::max(0.0f, ph - t.value_or(0.0f) - b.value_or(0.0f) - m.top - m.bottom);
    const glm::vec2 size = compute_node(id, w, h, aw, ah, cb, true);
    // With no edge set, the node sits at the corner of the parent's content box, wherever its
    // siblings are. If both edges are set, left and top decide the position; right and bottom need
    // the final size, so this follows compute_node.
    float x = pb.left + pp.left + m.left;
    if (l)
        x = pb.left + *l + m.left;
    else if (r)
        x = pb.left + pw - *r - m.right - size.x;
    float y = pb.top + pp.top + m.top;
    if (t)
        y = pb.top + *t + m.top;
    else if (b)
        y = pb.top + ph - *b - m.bottom - size.y;
    nodes_[id].pos = {x, y};
}

void LayoutTree::finish(std::uint32_t id, glm::vec2 origin, const std::optional<Rect>& clip, bool hidden) {
    Entry& e = nodes_[id];
    const Node& s = *e.style;
    hidden = hidden || s.display == Display::None;
    LayoutBox& out = e.out;
    // Cleared first, so a node that is now hidden keeps nothing from an earlier run. The walk goes
    // on below hidden nodes for the same reason.
    out = LayoutBox{};
    if (hidden) {
        for (std::uint32_t c = e.first_child; c != kNoParent; c = nodes_[c].next)
            finish(c, origin, clip, true);
        return;
    }
    out.displayed = true;
    // origin is the parent's corner, unrounded and already moved by the parent's scroll, so
    // rounding errors do not build up with depth.
    const glm::vec2 abs = origin + e.pos;
    // Each edge is rounded on its own, so neighbours that touch before rounding still touch after it.
    out.rect = {glm::round(abs), glm::round(abs + e.size)};
    out.content_size = glm::round(e.content);
    out.exact_size = e.size;
    out.padding = e.pad;
    out.border = e.bor;
    // A node is cut by its ancestors' clip; its own overflow setting affects only its children.
    out.clip = clip;

    // The requested offset is held between 0 and the part of the content that does not fit. Axes
    // that do not scroll stay at 0 whatever was requested.
    glm::vec2 max_scroll = glm::max(glm::vec2(0.0f), e.content - e.size);
    glm::vec2 scroll{0.0f};
    if (s.overflow.x == OverflowAxis::Scroll) scroll.x = clampf(e.scroll.x, 0.0f, max_scroll.x);
    if (s.overflow.y == OverflowAxis::Scroll) scroll.y = clampf(e.scroll.y, 0.0f, max_scroll.y);
    out.scroll = scroll;

    std::optional<Rect> child_clip = clip;
    if (s.overflow.x != OverflowAxis::Visible || s.overflow.y != OverflowAxis::Visible) {
        // Clip to the padding box on the axes that clip; the others stay unbounded.
        Rect r{out.rect.min + glm::vec2(out.border.left, out.border.top),
               out.rect.max - glm::vec2(out.border.right, out.border.bottom)};
        if (s.overflow.x == OverflowAxis::Visible) r.min.x = -kInfinity, r.max.x = kInfinity;
        if (s.overflow.y == OverflowAxis::Visible) r.min.y = -kInfinity, r.max.y = kInfinity;
        // Intersecting means a nested clip can only narrow what its ancestors allow.
        child_clip = clip ? clip->intersect(r) : r;
    }
    // Children move against the scroll offset, while the clip stays where it is.
    for (std::uint32_t c = e.first_child; c != kNoParent; c = nodes_[c].next)
        finish(c, abs - scroll, child_clip, false);
}

}  // namespace engine::ui
