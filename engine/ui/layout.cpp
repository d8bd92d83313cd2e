#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

namespace engine::ui {
namespace {

using Opt = std::optional<float>;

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

Sides sides(const UiRect& r, Opt base) {
    return {resolve(r.left, base).value_or(0.0f), resolve(r.right, base).value_or(0.0f),
            resolve(r.top, base).value_or(0.0f), resolve(r.bottom, base).value_or(0.0f)};
}

float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Cache keys: an unknown size is stored as -1 (sizes are never negative).
float key(Opt v) { return v ? *v : -1.0f; }

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) {
    return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

AlignSelf effective_align(const Node& child, AlignItems parent) {
    if (child.align_self != AlignSelf::Auto) return child.align_self;
    switch (parent) {
        case AlignItems::Stretch: return AlignSelf::Stretch;
        case AlignItems::Start: return AlignSelf::Start;
        case AlignItems::End: return AlignSelf::End;
        case AlignItems::Center: return AlignSelf::Center;
    }
    return AlignSelf::Stretch;
}

}  // namespace

Rect Rect::intersect(const Rect& o) const {
    Rect r{glm::max(min, o.min), glm::min(max, o.max)};
    r.max = glm::max(r.max, r.min);
    return r;
}

struct LayoutTree::Item {
    std::uint32_t id;
    Sides margin;
    float ms, me, cs, ce;  // margins at main start/end and cross start/end
    float min_main, max_main, min_cross, max_cross;
    Opt size_main, size_cross, measure_cross;
    float basis, hyp, target, cross;
    float grow, shrink;
    AlignSelf align;
    bool auto_min;
    bool frozen;
    float main_pos, cross_pos;
};

void LayoutTree::clear() {
    nodes_.clear();
    roots_.clear();
}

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
        if (p.last_child == kNoParent) p.first_child = id;
        else nodes_[p.last_child].next = id;
        p.last_child = id;
    }
    return id;
}

void LayoutTree::compute(glm::vec2 viewport) {
    for (Entry& e : nodes_) e.cache_len = 0;
    const Sides none{};
    for (std::uint32_t r : roots_) {
        if (nodes_[r].style->display == Display::None) {
            finish(r, glm::vec2(0.0f), std::nullopt, true);
            continue;
        }
        layout_absolute(r, viewport, none, none);
        finish(r, glm::vec2(0.0f), std::nullopt, false);
    }
}

glm::vec2 LayoutTree::compute_node(std::uint32_t id, Opt kw, Opt kh, float aw, float ah, Containing cb,
                                   bool perform) {
    const Node& s = *nodes_[id].style;
    Sides pad = sides(s.padding, cb.w), bor = sides(s.border, cb.w);
    float pbw = pad.left + pad.right + bor.left + bor.right;
    float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    float min_w = std::max(resolve(s.min_width, cb.w).value_or(0.0f), pbw);
    float min_h = std::max(resolve(s.min_height, cb.h).value_or(0.0f), pbh);
    float max_w = std::max(resolve(s.max_width, cb.w).value_or(kInfinity), min_w);
    float max_h = std::max(resolve(s.max_height, cb.h).value_or(kInfinity), min_h);
    if (kw) kw = clampf(*kw, min_w, max_w);
    if (kh) kh = clampf(*kh, min_h, max_h);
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
        kw = size.x;
        kh = size.y;
    } else if (!perform) {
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
    if (e.first_child != kNoParent) return layout_flex(id, kw, kh, aw, ah, cb, perform);
    const Node& s = *e.style;
    Sides pad = sides(s.padding, cb.w), bor = sides(s.border, cb.w);
    float pbw = pad.left + pad.right + bor.left + bor.right;
    float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    glm::vec2 size{kw.value_or(pbw), kh.value_or(pbh)};
    if (e.measure && (!kw || !kh)) {
        Opt iw = kw ? Opt(std::max(0.0f, *kw - pbw)) : std::nullopt;
        Opt ih = kh ? Opt(std::max(0.0f, *kh - pbh)) : std::nullopt;
        glm::vec2 m = e.measure(iw, ih, iw ? *iw : std::max(0.0f, aw - pbw));
        if (!kw) size.x = m.x + pbw;
        if (!kh) size.y = m.y + pbh;
    }
    if (perform) nodes_[id].content = size;
    return size;
}

glm::vec2 LayoutTree::layout_flex(std::uint32_t id, Opt kw, Opt kh, float aw, float ah, Containing cb,
                                  bool perform) {
    const Node& s = *nodes_[id].style;
    const Sides pad = sides(s.padding, cb.w), bor = sides(s.border, cb.w);
    const float pbw = pad.left + pad.right + bor.left + bor.right;
    const float pbh = pad.top + pad.bottom + bor.top + bor.bottom;
    const Opt iw = kw ? Opt(std::max(0.0f, *kw - pbw)) : std::nullopt;
    const Opt ih = kh ? Opt(std::max(0.0f, *kh - pbh)) : std::nullopt;
    const float aiw = iw ? *iw : std::max(0.0f, aw - pbw);
    const float aih = ih ? *ih : std::max(0.0f, ah - pbh);
    const bool row = is_row(s.flex_direction);
    const bool reverse = is_reverse(s.flex_direction);
    const Opt main_in = row ? iw : ih;
    const Opt cross_in = row ? ih : iw;
    const float main_av = row ? aiw : aih;
    const float cross_av = row ? aih : aiw;
    const float gap_main = resolve(row ? s.column_gap : s.row_gap, main_in).value_or(0.0f);
    const float gap_cross = resolve(row ? s.row_gap : s.column_gap, cross_in).value_or(0.0f);
    const bool wrap = s.flex_wrap == FlexWrap::Wrap;
    const OverflowAxis main_overflow = row ? s.overflow.x : s.overflow.y;
    const Containing child_cb{iw, ih};

    auto main_of = [row](glm::vec2 v) { return row ? v.x : v.y; };
    auto cross_of = [row](glm::vec2 v) { return row ? v.y : v.x; };
    // Measures a child given its main and cross sizes, each possibly unknown.
    auto measure = [&](const Item& it, Opt main, Opt cross, float avail_main, float avail_cross) {
        return compute_node(it.id, row ? main : cross, row ? cross : main, row ? avail_main : avail_cross,
                            row ? avail_cross : avail_main, child_cb, false);
    };

    std::vector<Item> items;
    for (std::uint32_t c = nodes_[id].first_child; c != kNoParent; c = nodes_[c].next) {
        const Node& cs = *nodes_[c].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        Item it{};
        it.id = c;
        const Sides m = sides(cs.margin, iw);
        it.margin = m;
        it.ms = row ? (reverse ? m.right : m.left) : (reverse ? m.bottom : m.top);
        it.me = row ? (reverse ? m.left : m.right) : (reverse ? m.top : m.bottom);
        it.cs = row ? m.top : m.left;
        it.ce = row ? m.bottom : m.right;
        const Sides cp = sides(cs.padding, iw), cbd = sides(cs.border, iw);
        const float cpbw = cp.left + cp.right + cbd.left + cbd.right;
        const float cpbh = cp.top + cp.bottom + cbd.top + cbd.bottom;
        const float pb_main = row ? cpbw : cpbh, pb_cross = row ? cpbh : cpbw;

        const Val min_main_v = row ? cs.min_width : cs.min_height;
        it.min_main = std::max(resolve(min_main_v, main_in).value_or(0.0f), pb_main);
        it.max_main = std::max(resolve(row ? cs.max_width : cs.max_height, main_in).value_or(kInfinity),
                               it.min_main);
        it.min_cross = std::max(resolve(row ? cs.min_height : cs.min_width, cross_in).value_or(0.0f), pb_cross);
        it.max_cross = std::max(resolve(row ? cs.max_height : cs.max_width, cross_in).value_or(kInfinity),
                                it.min_cross);
        it.size_main = resolve(row ? cs.width : cs.height, main_in);
        it.size_cross = resolve(row ? cs.height : cs.width, cross_in);
        if (it.size_main) it.size_main = clampf(*it.size_main, it.min_main, it.max_main);
        if (it.size_cross) it.size_cross = clampf(*it.size_cross, it.min_cross, it.max_cross);
        it.align = effective_align(cs, s.align_items);
        it.measure_cross = it.size_cross;
        if (!it.measure_cross && it.align == AlignSelf::Stretch && cross_in && !wrap)
            it.measure_cross = clampf(*cross_in - it.cs - it.ce, it.min_cross, it.max_cross);
        // Items that show their overflow may not shrink below their content, as on the web.
        const OverflowAxis own_main_overflow = row ? cs.overflow.x : cs.overflow.y;
        it.auto_min = min_main_v.is_auto() && own_main_overflow == OverflowAxis::Visible;
        it.grow = std::max(0.0f, cs.flex_grow);
        it.shrink = std::max(0.0f, cs.flex_shrink);

        if (Opt b = resolve(cs.flex_basis, main_in)) {
            it.basis = *b;
        } else if (it.size_main) {
            it.basis = *it.size_main;
        } else {
            it.basis = main_of(measure(it, std::nullopt, it.measure_cross, main_av - it.ms - it.me,
                                       cross_av - it.cs - it.ce));
        }
        it.basis = std::max(it.basis, pb_main);
        it.hyp = clampf(it.basis, it.min_main, it.max_main);
        items.push_back(it);
    }

    // Lines: one unless wrapping, then break where the next item would overflow the main size.
    struct Line {
        std::size_t begin, end;
        float cross = 0.0f, pos = 0.0f;
    };
    std::vector<Line> lines;
    if (!wrap || items.empty()) {
        lines.push_back({0, items.size()});
    } else {
        const float limit = main_in ? *main_in : main_av;
        std::size_t begin = 0;
        float used = 0.0f;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].hyp + items[i].ms + items[i].me;
            if (i > begin && used + gap_main + outer > limit) {
                lines.push_back({begin, i});
                begin = i;
                used = outer;
            } else {
                used += (i > begin ? gap_main : 0.0f) + outer;
            }
        }
        lines.push_back({begin, items.size()});
    }

    auto line_used = [&](const Line& l, bool targets) {
        float u = 0.0f;
        for (std::size_t i = l.begin; i < l.end; ++i)
            u += (targets ? items[i].target : items[i].hyp) + items[i].ms + items[i].me;
        if (l.end > l.begin) u += gap_main * static_cast<float>(l.end - l.begin - 1);
        return u;
    };

    float main_size = 0.0f;
    if (main_in) {
        main_size = *main_in;
    } else {
        for (const Line& l : lines) main_size = std::max(main_size, line_used(l, false));
    }

    // Resolve flexible lengths, line by line.
    for (const Line& l : lines) {
        if (l.begin == l.end) continue;
        float used = line_used(l, false);
        bool growing = used < main_size;
        if (!growing && used > main_size) {
            for (std::size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (!it.auto_min || it.shrink == 0.0f) continue;
                float content =
                    main_of(measure(it, std::nullopt, it.measure_cross, 0.0f, cross_av - it.cs - it.ce));
                if (it.size_main) content = std::min(content, *it.size_main);
                it.min_main = std::min(std::max(it.min_main, content), it.max_main);
                it.hyp = clampf(it.basis, it.min_main, it.max_main);
            }
            used = line_used(l, false);
            growing = used < main_size;
        }
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            it.target = it.hyp;
            it.frozen = growing ? (it.grow == 0.0f || it.basis > it.hyp) : (it.shrink == 0.0f || it.basis < it.hyp);
        }
        const float gaps = gap_main * static_cast<float>(l.end - l.begin - 1);
        float initial_free = 0.0f;
        for (std::size_t pass = 0; pass <= l.end - l.begin; ++pass) {
            float free = main_size - gaps, factors = 0.0f, scaled = 0.0f;
            bool any = false;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                const Item& it = items[i];
                free -= (it.frozen ? it.target : it.basis) + it.ms + it.me;
                if (!it.frozen) {
                    any = true;
                    factors += growing ? it.grow : it.shrink;
                    scaled += it.shrink * it.basis;
                }
            }
            if (!any) break;
            if (pass == 0) initial_free = free;
            if (factors < 1.0f && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
            float violation = 0.0f;
            for (std::size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                if (growing) {
                    it.target = it.basis + (factors > 0.0f ? free * it.grow / factors : 0.0f);
                } else {
                    it.target = it.basis + (scaled > 0.0f ? free * it.shrink * it.basis / scaled : 0.0f);
                }
                const float clamped = clampf(it.target, it.min_main, it.max_main);
                violation += clamped - it.target;
            }
            for (std::size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen) continue;
                const float clamped = clampf(it.target, it.min_main, it.max_main);
                if (std::abs(violation) < 1e-4f || (violation > 0.0f && clamped > it.target) ||
                    (violation < 0.0f && clamped < it.target)) {
                    it.target = clamped;
                    it.frozen = true;
                }
            }
        }
    }

    // Cross sizes of items and lines.
    for (Line& l : lines) {
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.size_cross) {
                it.cross = *it.size_cross;
            } else if (it.measure_cross) {
                it.cross = *it.measure_cross;
            } else {
                it.cross = clampf(cross_of(measure(it, it.target, std::nullopt, it.target,
                                                   cross_av - it.cs - it.ce)),
                                  it.min_cross, it.max_cross);
            }
            l.cross = std::max(l.cross, it.cross + it.cs + it.ce);
        }
    }
    if (!wrap && cross_in) lines[0].cross = *cross_in;
    float cross_content = 0.0f;
    for (const Line& l : lines) cross_content += l.cross;
    cross_content += gap_cross * static_cast<float>(lines.size() - 1);
    const float cross_size = cross_in ? *cross_in : cross_content;

    float offset = 0.0f, between = 0.0f;
    if (wrap) {
        const float free = cross_size - cross_content;
        const auto n = static_cast<float>(lines.size());
        switch (s.align_content) {
            case AlignContent::Stretch:
                if (free > 0.0f)
                    for (Line& l : lines) l.cross += free / n;
                break;
            case AlignContent::Start: break;
            case AlignContent::End: offset = free; break;
            case AlignContent::Center: offset = free / 2.0f; break;
            case AlignContent::SpaceBetween:
                if (free > 0.0f && lines.size() > 1) between = free / (n - 1.0f);
                break;
            case AlignContent::SpaceAround:
                if (free > 0.0f) between = free / n, offset = between / 2.0f;
                else offset = free / 2.0f;
                break;
        }
    }
    for (Line& l : lines) {
        l.pos = offset;
        offset += l.cross + gap_cross + between;
    }

    // Positions along both axes.
    for (const Line& l : lines) {
        const std::size_t n = l.end - l.begin;
        if (n == 0) continue;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.align == AlignSelf::Stretch && !it.size_cross)
                it.cross = clampf(l.cross - it.cs - it.ce, it.min_cross, it.max_cross);
        }
        const float free = main_size - line_used(l, true);
        JustifyContent j = s.justify_content;
        // Content that overflows a scrolling or clipping node starts at its start, so all of it can be
        // scrolled to.
        if (free < 0.0f && main_overflow != OverflowAxis::Visible) j = JustifyContent::Start;
        float start = 0.0f, step = 0.0f;
        const auto fn = static_cast<float>(n);
        switch (j) {
            case JustifyContent::Start: break;
            case JustifyContent::End: start = free; break;
            case JustifyContent::Center: start = free / 2.0f; break;
            case JustifyContent::SpaceBetween:
                if (free > 0.0f && n > 1) step = free / (fn - 1.0f);
                break;
            case JustifyContent::SpaceAround:
                if (free > 0.0f) step = free / fn, start = step / 2.0f;
                else start = free / 2.0f;
                break;
            case JustifyContent::SpaceEvenly:
                if (free > 0.0f) step = free / (fn + 1.0f), start = step;
                else start = free / 2.0f;
                break;
        }
        float p = start;
        for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            it.main_pos = p + it.ms;
            p += it.ms + it.target + it.me + gap_main + step;
            if (reverse) it.main_pos = main_size - it.main_pos - it.target;
            switch (it.align) {
                case AlignSelf::End: it.cross_pos = l.pos + l.cross - it.cross - it.ce; break;
                case AlignSelf::Center:
                    it.cross_pos = l.pos + (l.cross - it.cross - it.cs - it.ce) / 2.0f + it.cs;
                    break;
                default: it.cross_pos = l.pos + it.cs; break;
            }
        }
    }

    const float main_total = main_size + (row ? pbw : pbh);
    const float cross_total = cross_size + (row ? pbh : pbw);
    const glm::vec2 result = row ? glm::vec2(main_total, cross_total) : glm::vec2(cross_total, main_total);
    if (!perform) return result;

    glm::vec2 content{0.0f};
    for (const Item& it : items) {
        const glm::vec2 size = row ? glm::vec2(it.target, it.cross) : glm::vec2(it.cross, it.target);
        compute_node(it.id, size.x, size.y, size.x, size.y, child_cb, true);
        const glm::vec2 local = row ? glm::vec2(it.main_pos, it.cross_pos) : glm::vec2(it.cross_pos, it.main_pos);
        const glm::vec2 pos{bor.left + pad.left + local.x, bor.top + pad.top + local.y};
        nodes_[it.id].pos = pos;
        content = glm::max(content, pos + size + glm::vec2(it.margin.right, it.margin.bottom));
    }
    nodes_[id].content = content + glm::vec2(pad.right + bor.right, pad.bottom + bor.bottom);
    for (std::uint32_t c = nodes_[id].first_child; c != kNoParent; c = nodes_[c].next) {
        const Node& cs = *nodes_[c].style;
        if (cs.display != Display::None && cs.position_type == PositionType::Absolute)
            layout_absolute(c, result, bor, pad);
    }
    return result;
}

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
    if (!w && l && r) w = std::max(0.0f, pw - *l - *r - m.left - m.right);
    if (!h && t && b) h = std::max(0.0f, ph - *t - *b - m.top - m.bottom);
    const float aw = std::max(0.0f, pw - l.value_or(0.0f) - r.value_or(0.0f) - m.left - m.right);
    const float ah = std::max(0.0f, ph - t.value_or(0.0f) - b.value_or(0.0f) - m.top - m.bottom);
    const glm::vec2 size = compute_node(id, w, h, aw, ah, cb, true);
    float x = pb.left + pp.left + m.left;
    if (l) x = pb.left + *l + m.left;
    else if (r) x = pb.left + pw - *r - m.right - size.x;
    float y = pb.top + pp.top + m.top;
    if (t) y = pb.top + *t + m.top;
    else if (b) y = pb.top + ph - *b - m.bottom - size.y;
    nodes_[id].pos = {x, y};
}

void LayoutTree::finish(std::uint32_t id, glm::vec2 origin, const std::optional<Rect>& clip, bool hidden) {
    Entry& e = nodes_[id];
    const Node& s = *e.style;
    hidden = hidden || s.display == Display::None;
    LayoutBox& out = e.out;
    out = LayoutBox{};
    if (hidden) {
        for (std::uint32_t c = e.first_child; c != kNoParent; c = nodes_[c].next) finish(c, origin, clip, true);
        return;
    }
    out.displayed = true;
    const glm::vec2 abs = origin + e.pos;
    // Each edge is rounded on its own, so neighbours that touch before rounding still touch after it.
    out.rect = {glm::round(abs), glm::round(abs + e.size)};
    out.content_size = glm::round(e.content);
    out.exact_size = e.size;
    out.padding = e.pad;
    out.border = e.bor;
    out.clip = clip;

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
        child_clip = clip ? clip->intersect(r) : r;
    }
    for (std::uint32_t c = e.first_child; c != kNoParent; c = nodes_[c].next)
        finish(c, abs - scroll, child_clip, false);
}

}  // namespace engine::ui
