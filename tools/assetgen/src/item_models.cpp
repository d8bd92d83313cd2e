// One model per equippable catalogue item. Each is modelled in the space of the anchor it is shown on
// (hero rig, rest pose) and written through the inverse of its default grip. Worn side items hold a
// left piece ("_l") and a right piece ("_r"); Legs also hold an unmarked middle piece.
#include <cctype>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "shared/src/items.hpp"
#include "tools/assetgen/src/catalogue.hpp"
#include "tools/assetgen/src/gltf_doc.hpp"
#include "tools/assetgen/src/grips.hpp"
#include "tools/assetgen/src/humanoid.hpp"
#include "tools/assetgen/src/item_style.hpp"

namespace assetgen {
namespace {

using shared::items::ArmorKind;
using shared::items::HandKind;
using shared::items::ItemDef;
using shared::items::ItemKind;

// Builds a binary glTF model for each catalogue item that has an equip slot, out of boxes,
// spheres, cylinders and extruded outlines. The entry point at the end only queues jobs; when one
// runs, item_file picks a shape function and hands it to one of three writers, for held,
// single-piece worn or side-by-side worn items. The writer makes the document, its materials and a
// mesh builder whose frame is set before any shape is added, then attaches the mesh to a node and
// returns the bytes. Shape functions therefore work purely in anchor space and know nothing of
// grips. Angles are radians, and matrix products act right to left.
glm::mat4 at(glm::vec3 p) {
    return glm::translate(glm::mat4(1), p);
}
glm::mat4 rx(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(1, 0, 0));
}
glm::mat4 ry(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(0, 1, 0));
}
glm::mat4 rz(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(0, 0, 1));
}

// Anchor-space landmarks of the hero rig.
struct Landmarks {
    glm::vec3 head;  // head centre in "neck" space
    float head_r;
    glm::vec3 fist;  // fist centre in "hand_*" space
    float forearm;   // wrist to elbow
    float leg;       // leg pivot height (ground at -leg in leg space)
};
Landmarks landmarks() {
    Rig r = hero_rig();
    return {{0, r.head_y - r.pos[Neck].y, 0},
            r.head_r,
            {0, -0.07f, 0.01f},
            r.pos[ElbowL].y - r.pos[HandL].y,
            r.pos[LegL].y};
}

// Material handles of one GltfDoc. They must be used with the document that made them, so each
// writer calls mats on its own doc.
struct Mats {
    int base, dark, trim, accent;
    int tier;  // 0..4
};

// Dark is the base colour at 0.6 strength with the same metallic and roughness, so both read as
// one substance. Trim and accent take only their colour from the style; their surface values are
// the same for every item.
Mats mats(GltfDoc& doc, const ItemDef& item) {
    ItemStyle st = item_style(item);
    Mats m;
    m.base = doc.material(st.base, st.metallic, st.roughness);
    m.dark = doc.material(scaled(st.base, 0.6f), st.metallic, st.roughness);
    m.trim = doc.material(st.trim, 0.8f, 0.35f);
    m.accent = doc.material(st.accent, 0.1f, 0.3f);
    m.tier = st.tier;
    return m;
}

// ------------------------------------------------------------------ held items

void sword(MeshBuilder& mb, const Mats& m, float blade_len, float guard) {
    const Landmarks lm = landmarks();
    // The negative angle lifts +Z: the forward axis becomes about (0, 0.25, 0.97). The translation
    // stays leftmost so that the tilt pivots on the fist centre.
    glm::mat4 s = at(lm.fist) * rx(-0.25f);  // point forward, tip a little raised
    mb.sphere(m.trim, {0, 0, 0}, glm::vec3(0.028f), 6, 4, s * at({0, 0, -0.11f}));
    // Cylinders rise along Y, so a quarter turn about X lays this one along Z. It starts at -0.1
    // and is 0.17 long, filling the gap between the pommel at -0.11 and the guard at 0.08.
    mb.cylinder(m.dark, {0, -0.1f, 0}, 0.02f, 0.02f, 0.17f, 6, s * rx(1.5708f));
    mb.box(m.trim, {0, 0, 0.08f}, {guard, 0.022f, 0.022f}, s);
    // Outlines are drawn in XY. This quarter turn sends outline x to forward Z and leaves y
    // upright, so the first number of each point is a distance along the blade and the thickness
    // lies across it.
    glm::mat4 b = s * ry(-1.5708f);
    // Half width grows from 0.02 at tier 0 to 0.036 at tier 4.
    float w = 0.02f + 0.004f * float(m.tier);
    // The edges narrow slightly up to 86% of the length, then close to a point. With blade_len
    // 0.75 the shoulders lie at 0.735 and the tip at 0.84. Points run counter-clockwise, as in
    // every outline here; keep that order when editing.
    mb.slab(m.base,
            {{0.09f, -w},
             {0.09f + blade_len * 0.86f, -w * 0.8f},
             {0.09f + blade_len, 0},
             {0.09f + blade_len * 0.86f, w * 0.8f},
             {0.09f, w}},
            0.012f, b);
    if (m.tier >= 3)  // a gem set in the guard
        mb.box(m.accent, {0, 0, 0.08f}, {0.024f, 0.03f, 0.028f}, s);
}

// Unlike the blades and tools, the staff has no tilt and stands along the hand's Y axis, gripped
// at its middle: 0.78 below the fist and 0.78 above.
void staff(MeshBuilder& mb, const Mats& m) {
    const Landmarks lm = landmarks();
    glm::vec3 f = lm.fist;
    mb.cylinder(m.dark, f + glm::vec3(0, -0.78f, 0), 0.022f, 0.026f, 1.56f, 6);
    mb.cylinder(m.trim, f + glm::vec3(0, -0.05f, 0), 0.03f, 0.03f, 0.1f, 6);  // grip wrap
    glm::vec3 top = f + glm::vec3(0, 0.74f, 0);
    mb.cylinder(m.trim, top, 0.03f, 0.05f, 0.06f, 6);
    if (m.tier == 0) {
        mb.sphere(m.dark, top + glm::vec3(0, 0.09f, 0), glm::vec3(0.05f), 6, 4);
    } else {
        // Prongs holding an orb whose size grows with the tier.
        float r = 0.045f + 0.012f * float(m.tier);
        // Each prong is first leaned away from the axis by rz, then turned about the staff by ry
        // in steps of a third of a circle; swapping the two would lean all three the same way.
        // Prong length is 2.2r and the orb centre sits about half of that up, so the prongs reach
        // past its middle at any tier. Here r runs from 0.057 at tier 1 to 0.093 at tier 4.
        for (int i = 0; i < 3; ++i)
            mb.cylinder(m.trim, {0, 0, 0}, 0.012f, 0.006f, r * 2.2f, 4,
                        at(top + glm::vec3(0, 0.05f, 0)) * ry(2.094f * float(i)) * rz(0.35f));
        mb.sphere(m.accent, top + glm::vec3(0, 0.06f + r * 1.1f, 0), glm::vec3(r), 8, 6);
    }
}

// The haft runs from -0.12 behind the fist to 0.58 in front. The head hangs below it, flaring from
// 0.12 long at the haft to 0.22 at the cutting edge, and the small box above acts as the back of
// the head.
void axe(MeshBuilder& mb, const Mats& m) {
    const Landmarks lm = landmarks();
    glm::mat4 s = at(lm.fist) * rx(-0.2f);
    mb.cylinder(m.dark, {0, -0.12f, 0}, 0.022f, 0.02f, 0.7f, 6, s * rx(1.5708f));
    glm::mat4 b = s * ry(-1.5708f);
    mb.slab(m.base, {{0.38f, -0.21f}, {0.6f, -0.21f}, {0.56f, 0.03f}, {0.44f, 0.03f}}, 0.025f, b);
    mb.box(m.base, {0, 0.04f, 0.5f}, {0.018f, 0.03f, 0.05f}, s);
}

void pickaxe(MeshBuilder& mb, const Mats& m) {
    const Landmarks lm = landmarks();
    glm::mat4 s = at(lm.fist) * rx(-0.2f);
    mb.cylinder(m.dark, {0, -0.12f, 0}, 0.022f, 0.02f, 0.72f, 6, s * rx(1.5708f));
    glm::mat4 b = s * ry(-1.5708f);
    // Two triangles share the base line from 0.48 to 0.57 along the haft and taper to opposite
    // points, 0.3 below and 0.25 above. The trim box then covers the joint with the haft.
    mb.slab(m.base, {{0.48f, 0.0f}, {0.53f, -0.3f}, {0.57f, 0.0f}}, 0.03f, b);
    mb.slab(m.base, {{0.48f, 0.0f}, {0.57f, 0.0f}, {0.53f, 0.25f}}, 0.03f, b);
    mb.box(m.trim, {0, 0, 0.525f}, {0.03f, 0.035f, 0.05f}, s);
}

void shield(MeshBuilder& mb, const Mats& m) {
    // On the left forearm, face turned outwards (+X).
    glm::mat4 s = at({0.075f, 0.12f, 0.03f}) * ry(-1.5708f);
    std::vector<glm::vec2> face{
        {-0.28f, -0.05f}, {0, -0.36f}, {0.28f, -0.05f}, {0.28f, 0.32f}, {-0.28f, 0.32f}};
    std::vector<glm::vec2> rim;
    // Scaling is about the local origin, not the outline's centre, so the border is uneven: the
    // bottom point moves from -0.36 to about -0.394, the top edge from 0.32 to about 0.341.
    for (auto p : face)
        rim.push_back(p * 1.08f + glm::vec2(0, -0.005f));
    mb.slab(m.base, face, 0.04f, s);
    mb.slab(m.tier == 0 ? m.dark : m.trim, rim, 0.03f, s * at({0, 0, 0.012f}));
    mb.sphere(m.trim, {0, 0, 0}, {0.07f, 0.07f, 0.04f}, 8, 4, s * at({0, 0.02f, -0.02f}));
    if (m.tier >= 1) mb.box(m.accent, {0, 0.16f, -0.021f}, {0.2f, 0.03f, 0.003f}, s);
    if (m.tier >= 2) mb.box(m.accent, {0, -0.05f, -0.021f}, {0.03f, 0.2f, 0.003f}, s);
    // The boss is centred at -0.02 and 0.04 deep, so its tip is at -0.06, exactly where this stud
    // is centred.
    if (m.tier >= 4) mb.box(m.accent, {0, 0.02f, -0.06f}, glm::vec3(0.025f), s);
}

// ------------------------------------------------------------------ worn items

void head_piece(MeshBuilder& mb, const Mats& m, ArmorKind k) {
    const Landmarks lm = landmarks();
    const glm::vec3 c = lm.head;
    const float r = lm.head_r;
    switch (k) {
        case ArmorKind::Cloth:  // hood with a drape
            mb.sphere(m.base, c + glm::vec3(0, 0.015f, -0.02f), {r * 1.15f, r * 1.18f, r * 1.12f}, 8, 6);
            mb.box(m.base, c + glm::vec3(0, -r * 1.0f, -r * 0.7f), {r * 0.95f, r * 0.5f, r * 0.35f});
            break;
        case ArmorKind::Leather:
        case ArmorKind::Studded:  // cap
            mb.cylinder(m.base, c + glm::vec3(0, r * 0.05f, 0), r * 1.12f, r * 1.08f, r * 0.55f, 8);
            // The crown begins at 0.6r, where the lower cylinder ends (0.05r + 0.55r), and with
            // the same radius of 1.08r, so the two meet without a step.
            mb.cylinder(m.base, c + glm::vec3(0, r * 0.6f, 0), r * 1.08f, r * 0.3f, r * 0.55f, 8);
            if (k == ArmorKind::Studded)
                for (int i = 0; i < 8; ++i) {
                    // Eight studs, 0.785 (an eighth of a turn) apart. Their 1.14r circle is just
                    // outside the cap's 1.12r, so they stand proud of it.
                    float a = float(i) * 0.785f;
                    mb.box(m.trim, c + glm::vec3(std::sin(a) * r * 1.14f, r * 0.3f, std::cos(a) * r * 1.14f),
                           glm::vec3(0.012f));
                }
            break;
        case ArmorKind::Chain:  // coif over head and neck
            mb.sphere(m.base, c + glm::vec3(0, 0.01f, -0.03f), {r * 1.14f, r * 1.14f, r * 1.1f}, 8, 6);
            mb.cylinder(m.base, c + glm::vec3(0, -r * 1.6f, -0.01f), r * 1.2f, r * 0.95f, r * 0.9f, 8);
            break;
        case ArmorKind::Splint:  // open helm with a nose guard
            mb.cylinder(m.base, c + glm::vec3(0, -r * 0.1f, 0), r * 1.15f, r * 1.15f, r * 0.7f, 8);
            mb.sphere(m.base, c + glm::vec3(0, r * 0.55f, 0), {r * 1.15f, r * 0.7f, r * 1.15f}, 8, 4);
            mb.box(m.dark, c + glm::vec3(0, -r * 0.1f, r * 1.17f), {r * 0.1f, r * 0.45f, r * 0.05f});
            break;
        case ArmorKind::Plate:  // closed great helm with a visor slit
        default:
            mb.cylinder(m.base, c + glm::vec3(0, -r * 1.25f, 0), r * 1.2f, r * 1.2f, r * 2.15f, 8);
            mb.cylinder(m.base, c + glm::vec3(0, r * 0.9f, 0), r * 1.2f, r * 0.6f, r * 0.35f, 8);
            mb.box(m.dark, c + glm::vec3(0, r * 0.15f, r * 1.18f), {r * 0.75f, r * 0.08f, r * 0.04f});
            break;
    }
    // At 1.22r the band is wider than the widest shell above, the great helm at 1.2r, so one size
    // fits all kinds.
    if (m.tier >= 1)  // brow band in the tier's metal
        mb.cylinder(m.trim, c + glm::vec3(0, r * 0.05f, 0), r * 1.22f, r * 1.22f, r * 0.16f, 8);
    // The crest spans 1.05r to 1.65r in height. The helmets peak between about 1.15r and 1.25r, so
    // its foot is sunk into the top rather than floating.
    if (m.tier >= 4)  // crest
        mb.box(m.accent, c + glm::vec3(0, r * 1.35f, -r * 0.1f), {r * 0.1f, r * 0.3f, r * 0.8f});
}

void chest_piece(MeshBuilder& mb, const Mats& m, ArmorKind k) {
    // Torso of the rig in "spine_pivot" space: y 0..0.46, half width 0.2, half depth 0.12.
    mb.box(m.base, {0, 0.24f, 0}, {0.218f, 0.22f, 0.138f});
    mb.box(m.base, {0, 0.06f, 0}, {0.18f, 0.07f, 0.125f});
    switch (k) {
        case ArmorKind::Cloth:  // robe skirt
            // The skirt's top is at y 0.03, a little above the lower edge of the main torso box at
            // 0.02, so no gap opens. The hauberk skirt ends at the same height.
            mb.cylinder(m.base, {0, -0.42f, 0}, 0.29f, 0.2f, 0.45f, 8);
            break;
        case ArmorKind::Leather:
            mb.box(m.dark, {0, 0.43f, 0.0f}, {0.16f, 0.035f, 0.145f});  // collar
            break;
        case ArmorKind::Studded:
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    mb.box(m.trim, {-0.1f + 0.1f * float(i), 0.12f + 0.1f * float(j), 0.142f},
                           glm::vec3(0.014f));
            break;
        case ArmorKind::Chain:  // hauberk skirt
            mb.cylinder(m.base, {0, -0.22f, 0}, 0.25f, 0.2f, 0.25f, 8);
            break;
        case ArmorKind::Splint:
        case ArmorKind::Plate:
        default:
            for (float x : {-1.0f, 1.0f})  // pauldrons
                mb.sphere(m.base, {x * 0.22f, 0.4f, 0}, {0.1f, 0.065f, 0.1f}, 6, 3);
            if (k == ArmorKind::Splint)
                for (int j = 0; j < 4; ++j)
                    mb.box(m.dark, {0, 0.08f + 0.09f * float(j), 0.14f}, {0.2f, 0.012f, 0.004f});
            else
                mb.box(m.dark, {0, 0.25f, 0.141f}, {0.012f, 0.18f, 0.004f});  // ridge
            break;
    }
    if (m.tier >= 1) mb.box(m.trim, {0, 0.05f, 0}, {0.186f, 0.022f, 0.131f});  // belt in the tier's metal
    if (m.tier >= 3) mb.box(m.accent, {0, 0.3f, 0.142f}, {0.04f, 0.04f, 0.006f});
}

void cloak(MeshBuilder& mb, const Mats& m) {
    // Hangs from the shoulders down the back, flaring a little towards the hem.
    glm::mat4 s = at({0, 0.42f, -0.15f}) * rx(0.1f) * ry(3.14159f);
    mb.slab(m.base, {{-0.2f, 0.0f}, {-0.3f, -1.05f}, {0.3f, -1.05f}, {0.2f, 0.0f}}, 0.02f, s);
    // The hem band is both wider and thicker than the cloth, so it encloses the edge instead of
    // sharing surfaces with it.
    if (m.tier >= 1)
        mb.slab(m.trim, {{-0.31f, -0.98f}, {-0.315f, -1.06f}, {0.315f, -1.06f}, {0.31f, -0.98f}}, 0.025f, s);
    mb.box(m.dark, {0, 0.44f, -0.04f}, {0.2f, 0.03f, 0.11f});  // collar over the shoulders
    if (m.tier >= 2)
        for (float x : {-0.15f, 0.15f})
            mb.sphere(m.trim, {x, 0.42f, 0.09f}, glm::vec3(0.025f), 6, 4);
}

// Side pieces, modelled for the left side (+X is outwards) and mirrored for the right.
void leg_piece(MeshBuilder& mb, const Mats& m, ArmorKind k, float side) {
    const float ground = -landmarks().leg;
    // The tube starts 0.2 above the ground and its height is chosen to end 0.02 above the leg
    // pivot, whatever the leg length, so it runs up into the hip piece.
    mb.cylinder(m.base, {0, ground + 0.2f, 0}, 0.07f, 0.095f, -ground - 0.18f, 6);
    if (k == ArmorKind::Splint || k == ArmorKind::Plate || k == ArmorKind::Chain)
        mb.sphere(m.dark, {0, ground + 0.42f, 0.065f}, {0.055f, 0.05f, 0.035f}, 6, 3);            // knee cop
    if (m.tier >= 1) mb.box(m.trim, {side * 0.088f, ground + 0.55f, 0}, {0.008f, 0.2f, 0.025f});  // side seam
}

void leg_middle(MeshBuilder& mb, const Mats& m, ArmorKind k) {
    // Around the pelvis in "hips" space.
    mb.box(m.base, {0, -0.03f, 0}, {0.185f, 0.11f, 0.122f});
    if (k == ArmorKind::Plate || k == ArmorKind::Splint)
        mb.box(m.dark, {0, -0.1f, 0.1f}, {0.1f, 0.08f, 0.035f});  // tasset
    // Slightly larger than the pelvis box in width and depth (0.19 against 0.185, 0.127 against
    // 0.122), which keeps the band visible all round.
    if (m.tier >= 1) mb.box(m.trim, {0, 0.06f, 0}, {0.19f, 0.02f, 0.127f});
}

void foot_piece(MeshBuilder& mb, const Mats& m, ArmorKind k, float) {
    const float ground = -landmarks().leg;
    // Shaft height above the ankle. The shaft starts 0.05 above ground, so cloth shoes end at
    // 0.15, below the leg tube's start at 0.2, while the taller boots reach 0.29 or 0.35 and
    // overlap it.
    float top =
        k == ArmorKind::Cloth ? 0.1f : (k == ArmorKind::Leather || k == ArmorKind::Studded ? 0.24f : 0.3f);
    mb.box(m.base, {0, ground + 0.05f, 0.045f}, {0.068f, 0.05f, 0.122f});
    mb.cylinder(m.base, {0, ground + 0.05f, 0}, 0.075f, 0.08f, top, 6);
    mb.box(m.dark, {0, ground + 0.005f, 0.045f}, {0.07f, 0.008f, 0.124f});  // sole
    // Placed from the shaft height so that it straddles the rim: for cloth the shaft ends at 0.15
    // and the band covers 0.13 to 0.155.
    if (m.tier >= 1) mb.cylinder(m.trim, {0, ground + 0.03f + top, 0}, 0.085f, 0.085f, 0.025f, 6);
}

void hand_piece(MeshBuilder& mb, const Mats& m, ArmorKind k, float) {
    const Landmarks lm = landmarks();
    mb.box(m.base, lm.fist + glm::vec3(0, 0.005f, 0), {0.042f, 0.075f, 0.055f});
    // Studded counts as heavy here and gets the long cuff, although foot_piece groups it with
    // Leather.
    float cuff = (k == ArmorKind::Cloth || k == ArmorKind::Leather) ? 0.06f : 0.1f;
    mb.cylinder(k == ArmorKind::Cloth ? m.base : m.dark, {0, -0.01f, 0}, 0.055f, 0.065f, cuff, 6);
    if (m.tier >= 1) mb.box(m.trim, lm.fist + glm::vec3(0, 0.02f, 0.056f), {0.03f, 0.03f, 0.006f});
}

void wrist_piece(MeshBuilder& mb, const Mats& m, ArmorKind k, float side) {
    const float len = landmarks().forearm;
    // Covers the forearm from 10% to 65% of the way from wrist to elbow, so the seam at 38% lies
    // near the middle.
    mb.cylinder(m.base, {0, len * 0.1f, 0}, 0.056f, 0.064f, len * 0.55f, 6);
    if (k != ArmorKind::Cloth) mb.cylinder(m.dark, {0, len * 0.1f, 0}, 0.06f, 0.06f, 0.02f, 6);
    if (m.tier >= 1) mb.box(m.trim, {side * 0.066f, len * 0.38f, 0}, {0.006f, 0.05f, 0.03f});
}

// ------------------------------------------------------------------ files

std::vector<uint8_t> held_file(const ItemDef& item, const char* name,
                               void (*build)(MeshBuilder&, const Mats&), bool off_hand) {
    GltfDoc doc;
    Mats m = mats(doc, item);
    MeshBuilder mb;
    // Applying the default grip again cancels this inverse and returns the shape to where it was
    // modelled. Changing a default grip therefore does not shift the item in its default pose; to
    // move it there, edit the shape.
    mb.set_frame(glm::inverse(default_held_grip(item, off_hand).matrix()));
    build(mb, m);
    int n = doc.node(name);
    doc.attach_mesh(n, mb);
    doc.scene({n});
    return doc.glb();
}

// For worn items with a single mesh. std::function is used because the head and chest builders
// capture the armour kind. The item must have an equip slot, which is dereferenced unchecked.
std::vector<uint8_t> whole_file(const ItemDef& item, const char* name,
                                const std::function<void(MeshBuilder&, const Mats&)>& build) {
    GltfDoc doc;
    Mats m = mats(doc, item);
    MeshBuilder mb;
    mb.set_frame(glm::inverse(default_worn_grip(item.name, first_mount(*item.equip_slot)).matrix()));
    build(mb, m);
    int n = doc.node(name);
    doc.attach_mesh(n, mb);
    doc.scene({n});
    return doc.glb();
}

using SidePiece = void (*)(MeshBuilder&, const Mats&, ArmorKind, float);

std::vector<uint8_t> side_file(const ItemDef& item, const char* part, SidePiece build) {
    GltfDoc doc;
    Mats m = mats(doc, item);
    ArmorKind k = item.armor_kind.value_or(ArmorKind::Cloth);
    int root = doc.node("");  // unnamed: kept by every copy, carries no geometry
    // One mesh per mount that belongs to the item's slot, each with a fresh builder, since every
    // mount has its own default grip. Mounts of other slots are skipped.
    for (int mount = 0; mount < 12; ++mount) {
        const Mount& mv = MOUNTS[size_t(mount)];
        if (shared::equipment::key(mv.slot) != *item.equip_slot) continue;
        MeshBuilder mb;
        const glm::mat4 inv = glm::inverse(default_worn_grip(item.name, mount).matrix());
        mb.set_frame(inv);
        std::string name;
        // An unmarked mount gets the pelvis piece regardless of build, so giving another slot an
        // unmarked mount would need a choice here.
        if (mv.side == MountSide::Unmarked) {
            leg_middle(mb, m, k);
            name = "waist";
        } else {
            float side = mv.side == MountSide::Left ? 1.0f : -1.0f;
            // The right piece is the left one mirrored across the body's midplane.
            if (side < 0) mb.set_frame(inv * glm::scale(glm::mat4(1), glm::vec3(-1, 1, 1)));
            build(mb, m, k, 1.0f);
            name = std::string(part) + (side > 0 ? "_l" : "_r");
        }
        int n = doc.node(name);
        doc.attach_mesh(n, mb);
        doc.add_child(root, n);
    }
    doc.scene({root});
    return doc.glb();
}

// Order matters: the item kind is tested first, so an axe or pickaxe keeps its tool shape even if
// it has a hand kind, and any hand kind wins over the slot.
std::vector<uint8_t> item_file(const ItemDef& item) {
    const std::string slot = item.equip_slot.value_or("");
    if (item.item_kind == ItemKind::Axe) return held_file(item, "axe", axe, false);
    if (item.item_kind == ItemKind::Pickaxe) return held_file(item, "pickaxe", pickaxe, false);
    if (item.hand_kind) {
        switch (*item.hand_kind) {
            case HandKind::Sword:
                return held_file(
                    item, "sword", [](MeshBuilder& mb, const Mats& m) { sword(mb, m, 0.75f, 0.1f); }, false);
            case HandKind::Dagger:
                return held_file(
                    item, "dagger", [](MeshBuilder& mb, const Mats& m) { sword(mb, m, 0.27f, 0.055f); },
                    false);
            case HandKind::Staff:
                return held_file(item, "staff", staff, false);
            case HandKind::Shield:
            default:
                return held_file(item, "buckler", shield, true);
        }
    }
    if (slot == "Back") return whole_file(item, "cloak", cloak);
    // Items without an armour kind are built as Cloth.
    ArmorKind k = item.armor_kind.value_or(ArmorKind::Cloth);
    if (slot == "Head")
        return whole_file(item, "helm", [k](MeshBuilder& mb, const Mats& m) { head_piece(mb, m, k); });
    if (slot == "Chest")
        return whole_file(item, "torso", [k](MeshBuilder& mb, const Mats& m) { chest_piece(mb, m, k); });
    if (slot == "Legs") return side_file(item, "leg", leg_piece);
    if (slot == "Feet") return side_file(item, "boot", foot_piece);
    if (slot == "Hands") return side_file(item, "glove", hand_piece);
    // Every slot not matched above ends up here, so a new slot needs its own branch or it will be
    // given bracers.
    return side_file(item, "bracer", wrist_piece);
}

}  // namespace

void add_item_models(std::vector<AssetJob>& jobs) {
    for (const ItemDef& item : shared::items::all_items()) {
        if (!item.equip_slot) continue;
        // The job keeps a pointer, not a copy, and runs after this loop, so the catalogue storage
        // must stay alive and in place until all jobs are done.
        const ItemDef* p = &item;
        jobs.push_back({"models/items/" + lower(item.name) + ".glb", [p] { return item_file(*p); }});
    }
}

}  // namespace assetgen
