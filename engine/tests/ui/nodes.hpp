#pragma once
// Nodes the UI tests build their trees from.
#include "engine/ui/style.hpp"

namespace engine::ui::test_support {

// A box placed at (x, y) of its parent, w by h logical pixels, out of the parent's flow.
inline Node abs_box(float x, float y, float w, float h) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = px(x);
    n.top = px(y);
    n.width = px(w);
    n.height = px(h);
    return n;
}

}  // namespace engine::ui::test_support
