// Heroes, class models, monsters and non-player characters, all on the humanoid rig.
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/assetgen/src/catalogue.hpp"
#include "tools/assetgen/src/humanoid.hpp"

namespace assetgen {
namespace {

// The order of these six colours matters: Look values are filled by position, so swapping two
// members recolours every figure without a compile error.
struct Look {
    Colour skin, top, bottom, boots, hair, eyes;
};

// Turns colours into material indices of this one document, so the result must not be used with
// another GltfDoc. Equal colours share an index: the skeleton's bottom and boots are both {0.8,
// 0.78, 0.7} and become one material. The eyes ask for roughness 0.4 explicitly; the rest take the
// defaults of material().
Palette palette(GltfDoc& doc, const Look& l) {
    return {doc.material(l.skin),  doc.material(l.top),  doc.material(l.bottom),
            doc.material(l.boots), doc.material(l.hair), doc.material(l.eyes, 0.0f, 0.4f)};
}

glm::mat4 rot_x(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(1, 0, 0));
}
// A positive angle leans +Y towards -X, so the mirrored parts pass -side * angle to lean outwards
// on both sides.
glm::mat4 rot_z(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(0, 0, 1));
}
// Written to the left of a rotation, as in at(p) * rot_x(a): the shape is turned about the origin
// first and then moved to p. The other order would swing it around the origin, away from the hand
// or head. This is why the turned cylinders are built with their base at {0, 0, 0}.
glm::mat4 at(glm::vec3 p) {
    return glm::translate(glm::mat4(1), p);
}

constexpr Colour kSkin{0.87f, 0.68f, 0.55f};
constexpr Colour kDark{0.08f, 0.06f, 0.05f};

// ---------------------------------------------------------------- heroes

enum class HeroClass { Warrior, Rogue, Priest };

// Adds the body and class extras to mb without writing any nodes, so the animated and the static
// model share the same shape. The belt material is made inside the switch, ahead of the palette,
// and therefore gets index 0 in a fresh document.
void hero_body(GltfDoc& doc, MeshBuilder& mb, HeroClass c) {
    Rig rig = hero_rig();
    Look look;
    BodyStyle style;
    // Has no starting value, so each branch of the switch must set it. Priest shares its branch
    // with default, which covers any other value too.
    int belt;
    switch (c) {
        case HeroClass::Warrior:
            look = {kSkin,
                    {0.62f, 0.16f, 0.14f},
                    {0.36f, 0.26f, 0.18f},
                    {0.24f, 0.16f, 0.1f},
                    {0.38f, 0.24f, 0.12f},
                    kDark};
            // The style numbers are read by body_parts(); a branch sets only what differs from the
            // BodyStyle defaults.
            style.hair = 1;
            belt = doc.material({0.2f, 0.13f, 0.08f});
            break;
        case HeroClass::Rogue:
            look = {kSkin,
                    {0.2f, 0.36f, 0.22f},
                    {0.22f, 0.22f, 0.24f},
                    {0.16f, 0.12f, 0.1f},
                    {0.14f, 0.26f, 0.16f},
                    kDark};
            style.hair = 3;
            belt = doc.material({0.1f, 0.1f, 0.1f});
            break;
        case HeroClass::Priest:
        default:
            look = {
                kSkin, {0.9f, 0.88f, 0.8f}, {0.8f, 0.78f, 0.7f}, {0.45f, 0.35f, 0.22f}, {0.55f, 0.5f, 0.45f},
                kDark};
            style.robe = 0.5f;
            belt = doc.material({0.85f, 0.68f, 0.2f}, 0.6f, 0.4f);
            break;
    }
    Palette pal = palette(doc, look);
    body_parts(mb, rig, pal, style);
    // The chosen joint holds for the shapes added after it, so pick the bone before adding a part.
    // A part added under the wrong bone looks right at rest but moves with the wrong limb.
    mb.set_joint(Hips);
    mb.box(belt, rig.pos[Hips] + glm::vec3(0, 0.06f, 0), {0.175f, 0.025f, 0.115f});
    // Uses the hair material, so the scarf takes on the green of this class's hair colour. Its
    // place and size are multiples of head_r and follow the head if the rig changes.
    if (c == HeroClass::Rogue) {  // a scarf over the lower face
        mb.set_joint(Neck);
        mb.box(pal.hair, {0, rig.head_y - rig.head_r * 0.45f, rig.head_r * 0.35f},
               {rig.head_r * 0.8f, rig.head_r * 0.3f, rig.head_r * 0.7f});
    }
    // Reuses the gold belt material. The offset of 0.125 along z brings it to the front of the
    // robe and is a fixed length that does not follow the rig.
    if (c == HeroClass::Priest) {  // a stole down the front
        mb.set_joint(Spine);
        mb.box(belt, {0, rig.pos[Spine].y + 0.22f, 0.125f}, {0.04f, 0.2f, 0.01f});
    }
    // Drops the last bone, so that shapes added later by a caller do not inherit it. The extras
    // functions below end the same way.
    mb.set_joint(-1);
}

// The rig is made twice, here and in hero_body(), and both calls must give the same joints: the
// first places the vertices, the second goes into the finished figure. Document and builder are
// local, so several jobs can run this at once on different threads.
std::vector<uint8_t> hero(HeroClass c, const std::string& name, bool animated) {
    GltfDoc doc;
    MeshBuilder mb;
    hero_body(doc, mb, c);
    finish_figure(doc, name, hero_rig(), mb, animated ? ClipSet::Hero : ClipSet::None, animated);
    return doc.glb();
}

// ---------------------------------------------------------------- monsters

struct Monster {
    // Used both as the file name below models/ and as the name of the figure, so it has to be
    // unique: two rows with one name would have two jobs writing the same file.
    const char* name;
    Proportions prop;
    Look look;
    BodyStyle style;
    // Called without a null check, so every row needs a function. It runs after body_parts() with
    // the same rig and palette, and may add further materials to the document.
    void (*extras)(GltfDoc&, MeshBuilder&, const Rig&, const Palette&);
};

void horns(MeshBuilder& mb, const Rig& rig, int m, float len, float spread) {
    mb.set_joint(Neck);
    for (float side : {1.0f, -1.0f}) {
        glm::vec3 base(side * rig.head_r * 0.7f, rig.head_y + rig.head_r * 0.5f, 0);
        // An end radius of 0 turns the cylinder into a spike; claws, tusks and ears are made the
        // same way.
        mb.cylinder(m, {0, 0, 0}, rig.head_r * 0.22f, 0.0f, len, 5, at(base) * rot_z(-side * spread));
    }
}

void skeleton_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    // Ribs: dark gaps across the chest make the bone figure read at a distance.
    int gap = doc.material({0.12f, 0.1f, 0.1f});
    mb.set_joint(Spine);
    // The three bars sit 0.20, 0.27 and 0.34 above the spine joint.
    for (int i = 0; i < 3; ++i)
        mb.box(gap, {0, rig.pos[Spine].y + 0.2f + 0.07f * float(i), 0.1f}, {0.15f, 0.012f, 0.03f});
    // The nearly black eye material is used again for a dark strip low on the face, which saves
    // another material.
    mb.set_joint(Neck);
    mb.box(pal.eyes, {0, rig.head_y - rig.head_r * 0.55f, rig.head_r * 0.8f},
           {rig.head_r * 0.45f, rig.head_r * 0.08f, rig.head_r * 0.15f});
    // A rusty blade in the right hand.
    mb.set_joint(HandR);
    int rust = doc.material({0.45f, 0.32f, 0.22f}, 0.5f, 0.6f);
    // The longest side runs along z and the centre lies 0.3 in front of the hand, so the blade
    // points forward from the fist.
    mb.box(rust, rig.pos[HandR] + glm::vec3(0, -0.08f, 0.3f), {0.012f, 0.035f, 0.3f});
    mb.set_joint(-1);
}

void goblin_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    mb.set_joint(Neck);
    // Ears: four-sided cones leaning 1.2 radians outwards. With a length of 1.3 head radii they
    // reach 1.21 further out from a base at 0.8, so the tips end about 2 head radii from the
    // middle.
    for (float side : {1.0f, -1.0f})
        mb.cylinder(pal.skin, {0, 0, 0}, rig.head_r * 0.3f, 0.0f, rig.head_r * 1.3f, 4,
                    at({side * rig.head_r * 0.8f, rig.head_y + rig.head_r * 0.2f, 0}) * rot_z(-side * 1.2f));
    mb.box(pal.skin, {0, rig.head_y - rig.head_r * 0.1f, rig.head_r * 1.05f},
           glm::vec3(rig.head_r * 0.15f, rig.head_r * 0.15f, rig.head_r * 0.3f));
    mb.set_joint(HandR);
    int club = doc.material({0.42f, 0.28f, 0.14f});
    // The thin end (0.03) is in the hand and the thick end (0.06) away from it. Tipped by 1.4, the
    // 0.45 long club reaches about 0.44 forward and 0.08 up.
    mb.cylinder(club, {0, 0, 0}, 0.03f, 0.06f, 0.45f, 5,
                at(rig.pos[HandR] + glm::vec3(0, -0.06f, 0)) * rot_x(1.4f));
    mb.set_joint(-1);
}

// The palette is unnamed because tusks, plates and cleaver all bring their own materials. The
// parameter has to stay, since the signature must match Monster::extras.
void orc_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette&) {
    int tusk = doc.material({0.95f, 0.92f, 0.8f});
    mb.set_joint(Neck);
    // No turn is applied, so the tusks stand upright in front of the lower face.
    for (float side : {1.0f, -1.0f})
        mb.cylinder(tusk, {0, 0, 0}, rig.head_r * 0.12f, 0.0f, rig.head_r * 0.5f, 4,
                    at({side * rig.head_r * 0.4f, rig.head_y - rig.head_r * 0.5f, rig.head_r * 0.8f}));
    // Shoulder plates and a cleaver.
    int iron = doc.material({0.35f, 0.35f, 0.38f}, 0.7f, 0.5f);
    // Each plate belongs to its own shoulder joint, so it moves with that arm and not with the
    // chest.
    for (int sh : {ShoulderL, ShoulderR}) {
        mb.set_joint(sh);
        mb.sphere(iron, rig.pos[sh] + glm::vec3(0, 0.03f, 0), glm::vec3(0.12f, 0.08f, 0.12f), 6, 3);
    }
    mb.set_joint(HandR);
    mb.box(iron, rig.pos[HandR] + glm::vec3(0, -0.12f, 0.3f), {0.015f, 0.09f, 0.22f});
    mb.set_joint(-1);
}

void ghoul_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    int rag = doc.material({0.3f, 0.27f, 0.2f});
    mb.set_joint(Hips);
    // Starts 0.25 below the hips and is 0.3 tall, so it overlaps the waist by 0.05 and leaves no
    // gap there. The wider radius is at the bottom.
    mb.cylinder(rag, {0, rig.pos[Hips].y - 0.25f, 0}, 0.24f, 0.2f, 0.3f, 5);
    mb.set_joint(Neck);
    mb.box(pal.eyes, {0, rig.head_y - rig.head_r * 0.5f, rig.head_r * 0.8f},
           {rig.head_r * 0.5f, rig.head_r * 0.15f, rig.head_r * 0.2f});
    // Claws.
    for (int h : {HandL, HandR}) {
        mb.set_joint(h);
        // Three claws per hand, 0.02 apart and centred on the hand. A turn of 3.0 radians points
        // them almost straight down, with the tips only about 0.017 forward.
        for (int i = -1; i <= 1; ++i)
            mb.cylinder(pal.eyes, {0, 0, 0}, 0.012f, 0.0f, 0.12f, 4,
                        at(rig.pos[h] + glm::vec3(0.02f * float(i), -0.12f, 0.03f)) * rot_x(3.0f));
    }
    mb.set_joint(-1);
}

// The snout is a flattened sphere in the skin material, so it blends into the head. Cloth and club
// have fixed sizes made for this row's proportions; only the head parts scale with the rig.
void troll_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    mb.set_joint(Neck);
    mb.sphere(pal.skin, {0, rig.head_y - rig.head_r * 0.1f, rig.head_r * 0.95f},
              glm::vec3(rig.head_r * 0.3f, rig.head_r * 0.35f, rig.head_r * 0.35f), 6, 4);
    int cloth = doc.material({0.4f, 0.3f, 0.18f});
    mb.set_joint(Hips);
    mb.cylinder(cloth, {0, rig.pos[Hips].y - 0.3f, 0}, 0.42f, 0.36f, 0.4f, 6);
    mb.set_joint(HandR);
    int wood = doc.material({0.36f, 0.24f, 0.12f});
    // At 1.9 radians the club is tipped past level: of its 0.9 length about 0.85 goes forward
    // while the thick end drops 0.29 below the hand.
    mb.cylinder(wood, {0, 0, 0}, 0.05f, 0.11f, 0.9f, 6,
                at(rig.pos[HandR] + glm::vec3(0, -0.1f, 0)) * rot_x(1.9f));
    mb.set_joint(-1);
}

void golem_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    // Boulders for shoulders and fists; glowing runes on the chest.
    int rune = doc.material({0.3f, 0.9f, 0.95f}, 0.0f, 0.3f);
    for (int sh : {ShoulderL, ShoulderR}) {
        mb.set_joint(sh);
        mb.box(pal.top, rig.pos[sh] + glm::vec3(0, 0.02f, 0), glm::vec3(0.17f, 0.14f, 0.16f));
    }
    // The fists use the colour of the torso, not of the skin, to match the shoulder blocks above.
    for (int h : {HandL, HandR}) {
        mb.set_joint(h);
        mb.box(pal.top, rig.pos[h] + glm::vec3(0, -0.12f, 0), glm::vec3(0.12f, 0.12f, 0.12f));
    }
    mb.set_joint(Spine);
    // The height is measured down from the neck although the part moves with the spine. The z of
    // 0.265 is a constant fitted to this broad chest: after changing the golem's scale or width,
    // check that the rune still shows.
    mb.box(rune, {0, rig.pos[Neck].y - 0.3f, 0.265f}, {0.08f, 0.08f, 0.01f});
    mb.set_joint(-1);
}

void banshee_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    // A long tattered gown in place of legs, arms ending in ragged sleeves.
    int gown = doc.material({0.72f, 0.82f, 0.9f});
    mb.set_joint(Hips);
    // Runs from the ground (y = 0) to 0.1 above the hips, narrowing from 0.32 to 0.2. The
    // banshee's row switches feet and legs off, so this is all there is below the hips.
    mb.cylinder(gown, {0, 0.0f, 0}, 0.32f, 0.2f, rig.pos[Hips].y + 0.1f, 7);
    // Takes joint e + 1 to be the hand below elbow e, so the joint order in the rig must keep them
    // adjacent. The sleeve starts 0.1 below the hand and ends level with the elbow: with heights
    // 1.1 and 0.85 it starts at 0.75 and is 0.35 long. The wide end hangs at the hand, and the
    // part moves with the elbow joint.
    for (int e : {ElbowL, ElbowR}) {
        mb.set_joint(e);
        mb.cylinder(pal.top, rig.pos[e + 1] + glm::vec3(0, -0.1f, 0), 0.1f, 0.05f,
                    rig.pos[e].y - rig.pos[e + 1].y + 0.1f, 5);
    }
    mb.set_joint(Neck);
    mb.box(pal.eyes, {0, rig.head_y - rig.head_r * 0.5f, rig.head_r * 0.82f},
           {rig.head_r * 0.2f, rig.head_r * 0.25f, rig.head_r * 0.15f});
    mb.set_joint(-1);
}

void stalker_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    // Blades along the forearms and spines on the back.
    int blade = doc.material({0.55f, 0.2f, 0.75f}, 0.3f, 0.4f);
    for (int e : {ElbowL, ElbowR}) {
        mb.set_joint(e);
        mb.box(blade, rig.pos[e] + glm::vec3(0, -0.1f, 0.08f), {0.01f, 0.18f, 0.04f}, glm::mat4(1));
    }
    mb.set_joint(Spine);
    // Three spines, 0.12, 0.22 and 0.32 above the spine joint. The negative angle swings them
    // backwards, and being past 1.57 it lets the tips droop: 0.15 back and 0.05 down for a length
    // of 0.16.
    for (int i = 0; i < 3; ++i)
        mb.cylinder(pal.hair, {0, 0, 0}, 0.04f, 0.0f, 0.16f, 4,
                    at({0, rig.pos[Spine].y + 0.12f + 0.1f * float(i), -0.1f}) * rot_x(-1.9f));
    mb.set_joint(-1);
}

void minotaur_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    int horn = doc.material({0.9f, 0.85f, 0.7f});
    horns(mb, rig, horn, rig.head_r * 1.3f, 1.1f);
    mb.set_joint(Neck);
    mb.box(pal.skin, {0, rig.head_y - rig.head_r * 0.3f, rig.head_r * 0.8f},
           glm::vec3(rig.head_r * 0.5f, rig.head_r * 0.4f, rig.head_r * 0.4f));
    // The ring's place at 1.22 head radii is matched to the muzzle box above. If the muzzle gets
    // longer, the ring has to move with it or it vanishes inside.
    int ring = doc.material({0.85f, 0.68f, 0.2f}, 0.8f, 0.3f);
    mb.box(ring, {0, rig.head_y - rig.head_r * 0.6f, rig.head_r * 1.22f},
           glm::vec3(rig.head_r * 0.18f, rig.head_r * 0.12f, rig.head_r * 0.04f));
    // Double axe.
    mb.set_joint(HandR);
    int wood = doc.material({0.36f, 0.24f, 0.12f});
    int iron = doc.material({0.5f, 0.5f, 0.55f}, 0.8f, 0.4f);
    // Shared by shaft and blades, so the axe is modelled upright around the hand and tipped
    // forward as one piece. Changing only this matrix moves the whole weapon without pulling it
    // apart.
    glm::mat4 grip = at(rig.pos[HandR] + glm::vec3(0, -0.07f, 0)) * rot_x(1.3f);
    // Starts 0.4 behind the grip and ends at 0.8, which leaves the blades, between 0.38 and 0.78,
    // on the far end of the shaft.
    mb.cylinder(wood, {0, -0.4f, 0}, 0.025f, 0.025f, 1.2f, 5, grip);
    // The outline is drawn in x and y, and the quarter turn about y (1.5708 radians) then sets the
    // blade edgewise, in line with the swing.
    mb.slab(iron, {{0, 0.5f}, {0.28f, 0.38f}, {0.28f, 0.78f}, {0, 0.66f}}, 0.03f,
            grip * rot_x(0) * glm::rotate(glm::mat4(1), 1.5708f, glm::vec3(0, 1, 0)));
    // The mirror image of the first blade. Its corners are also listed in reverse order, because
    // negating x alone would turn a counter-clockwise outline into a clockwise one.
    mb.slab(iron, {{0, 0.5f}, {0, 0.66f}, {-0.28f, 0.78f}, {-0.28f, 0.38f}}, 0.03f,
            grip * glm::rotate(glm::mat4(1), 1.5708f, glm::vec3(0, 1, 0)));
    mb.set_joint(-1);
}

void deathknight_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    // Full helm with a visor slit, spiked shoulders and a long black sword.
    int steel = doc.material({0.16f, 0.16f, 0.2f}, 0.8f, 0.35f);
    mb.set_joint(Neck);
    mb.box(steel, {0, rig.head_y, 0}, glm::vec3(rig.head_r * 1.05f, rig.head_r * 1.15f, rig.head_r * 1.05f));
    // The helm hides the head, and the row sets face to false, so this strip in the eye colour is
    // all that shows of the face. At 1.06 head radii it lies just in front of the helm's 1.05;
    // further back the steel would cover it.
    mb.box(pal.eyes, {0, rig.head_y + rig.head_r * 0.15f, rig.head_r * 1.06f},
           {rig.head_r * 0.7f, rig.head_r * 0.1f, rig.head_r * 0.02f});
    for (int sh : {ShoulderL, ShoulderR}) {
        mb.set_joint(sh);
        mb.sphere(steel, rig.pos[sh] + glm::vec3(0, 0.03f, 0), glm::vec3(0.13f, 0.09f, 0.13f), 6, 3);
        // The spike starts 0.08 above the joint while the plate is centred at 0.03, so its foot is
        // sunk into the plate.
        mb.cylinder(steel, rig.pos[sh] + glm::vec3(0, 0.08f, 0), 0.04f, 0.0f, 0.16f, 4);
    }
    mb.set_joint(HandR);
    int blade = doc.material({0.1f, 0.1f, 0.12f}, 0.9f, 0.25f);
    // Blade, stone and guard share the same drop of 0.07 below the hand joint, which keeps them in
    // line; change all three together.
    mb.box(blade, rig.pos[HandR] + glm::vec3(0, -0.07f, 0.55f), {0.015f, 0.04f, 0.5f});
    mb.box(pal.eyes, rig.pos[HandR] + glm::vec3(0, -0.07f, 0.06f), {0.02f, 0.02f, 0.02f});
    mb.box(steel, rig.pos[HandR] + glm::vec3(0, -0.07f, 0.05f), {0.02f, 0.12f, 0.02f});
    mb.set_joint(-1);
}

void frostgiant_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    int ice = doc.material({0.75f, 0.92f, 1.0f}, 0.1f, 0.2f);
    mb.set_joint(Neck);
    // A beard in the hair material, centred 0.9 head radii below head_y.
    mb.box(pal.hair, {0, rig.head_y - rig.head_r * 0.9f, rig.head_r * 0.6f},
           glm::vec3(rig.head_r * 0.7f, rig.head_r * 0.7f, rig.head_r * 0.35f));
    for (int sh : {ShoulderL, ShoulderR}) {
        mb.set_joint(sh);
        // (i - 0.5) * 0.08 puts the two ice spikes at x = -0.04 and +0.04 from the joint, evenly
        // on both sides.
        for (int i = 0; i < 2; ++i)
            mb.cylinder(ice, rig.pos[sh] + glm::vec3((float(i) - 0.5f) * 0.08f, 0.05f, 0), 0.05f, 0.0f, 0.22f,
                        4);
    }
    mb.set_joint(HandR);
    // A turn of 2.8 lets the club hang: of its 0.7 length about 0.66 goes down and 0.23 forward.
    mb.cylinder(ice, {0, 0, 0}, 0.07f, 0.12f, 0.7f, 6,
                at(rig.pos[HandR] + glm::vec3(0, -0.1f, 0)) * rot_x(2.8f));
    mb.set_joint(-1);
}

void lich_extras(GltfDoc& doc, MeshBuilder& mb, const Rig& rig, const Palette& pal) {
    int gold = doc.material({0.9f, 0.72f, 0.2f}, 0.9f, 0.3f);
    mb.set_joint(Neck);
    // The band of the crown, 0.3 head radii tall from a foot at 0.55, so its top edge is at 0.85,
    // where the points below begin.
    mb.cylinder(gold, {0, rig.head_y + rig.head_r * 0.55f, 0}, rig.head_r * 0.9f, rig.head_r * 1.0f,
                rig.head_r * 0.3f, 8);
    for (int i = 0; i < 5; ++i) {
        // Dividing by the number of points, not by one less, keeps the last from landing on the
        // first: they stand 72 degrees apart. Point 0 has sin 0 and cos 1 and so sits at the
        // front; point 1 is at x = 0.86 and z = 0.28 head radii.
        float a = float(i) / 5.0f * 6.2831853f;
        mb.cylinder(gold,
                    {std::sin(a) * rig.head_r * 0.9f, rig.head_y + rig.head_r * 0.85f,
                     std::cos(a) * rig.head_r * 0.9f},
                    rig.head_r * 0.12f, 0.0f, rig.head_r * 0.35f, 4);
    }
    mb.box(pal.eyes, {0, rig.head_y - rig.head_r * 0.5f, rig.head_r * 0.8f},
           {rig.head_r * 0.4f, rig.head_r * 0.08f, rig.head_r * 0.2f});
    // Staff with a glowing gem.
    mb.set_joint(HandR);
    int wood = doc.material({0.25f, 0.16f, 0.22f});
    int gem = doc.material({0.4f, 1.0f, 0.5f}, 0.0f, 0.2f);
    // The middle of the grip. The staff runs from 0.8 below it to 1.0 above, and the gem, centred
    // at 1.05 with radius 0.08, overlaps the tip so that no gap shows.
    glm::vec3 h = rig.pos[HandR] + glm::vec3(0, -0.07f, 0.04f);
    mb.cylinder(wood, h - glm::vec3(0, 0.8f, 0), 0.025f, 0.025f, 1.8f, 5);
    mb.sphere(gem, h + glm::vec3(0, 1.05f, 0), glm::vec3(0.08f), 6, 4);
    mb.set_joint(-1);
}

// Adding a row is enough to get a new model, as add_character_models() loops over this table.
// Members left out of a designated initialiser keep their defaults, and those given must follow
// the declaration order. The colours have no names here: skin, top, bottom, boots, hair, eyes.
const Monster kMonsters[] = {
    {"skeleton",
     {.scale = 1.0f, .width = 0.9f, .limb = 0.6f},
     {{0.9f, 0.88f, 0.8f},
      {0.85f, 0.83f, 0.75f},
      {0.8f, 0.78f, 0.7f},
      {0.8f, 0.78f, 0.7f},
      {0.9f, 0.88f, 0.8f},
      {0.05f, 0.05f, 0.05f}},
     {.hair = 0},
     skeleton_extras},
    {"goblin",
     {.scale = 0.62f, .width = 1.1f, .arm = 1.15f, .head = 1.6f},
     {{0.45f, 0.65f, 0.25f},
      {0.45f, 0.32f, 0.2f},
      {0.35f, 0.25f, 0.15f},
      {0.3f, 0.22f, 0.14f},
      {0.2f, 0.2f, 0.1f},
      {0.95f, 0.85f, 0.1f}},
     {.hair = 0},
     goblin_extras},
    {"orc",
     {.scale = 1.08f, .width = 1.35f, .arm = 1.1f, .head = 1.1f, .limb = 1.4f},
     {{0.3f, 0.48f, 0.22f},
      {0.35f, 0.25f, 0.18f},
      {0.28f, 0.22f, 0.16f},
      {0.2f, 0.16f, 0.12f},
      {0.1f, 0.1f, 0.1f},
      {0.8f, 0.1f, 0.05f}},
     {.hair = 0},
     orc_extras},
    {"ghoul",
     {.scale = 0.92f, .torso = 0.9f, .width = 0.95f, .arm = 1.35f, .limb = 0.8f},
     {{0.55f, 0.6f, 0.5f},
      {0.5f, 0.55f, 0.46f},
      {0.3f, 0.27f, 0.2f},
      {0.45f, 0.5f, 0.42f},
      {0.2f, 0.2f, 0.2f},
      {0.1f, 0.05f, 0.05f}},
     {.feet = true, .hair = 0},
     ghoul_extras},
    {"troll",
     {.scale = 1.22f, .leg = 0.72f, .width = 1.45f, .arm = 1.45f, .head = 1.05f, .limb = 1.6f},
     {{0.42f, 0.55f, 0.62f},
      {0.42f, 0.55f, 0.62f},
      {0.4f, 0.5f, 0.58f},
      {0.35f, 0.45f, 0.52f},
      {0.6f, 0.35f, 0.15f},
      {0.95f, 0.8f, 0.2f}},
     {.hair = 1},
     troll_extras},
    {"golem",
     {.scale = 1.12f, .width = 1.5f, .arm = 1.15f, .head = 0.9f, .limb = 2.0f},
     {{0.5f, 0.48f, 0.45f},
      {0.42f, 0.4f, 0.38f},
      {0.45f, 0.43f, 0.4f},
      {0.38f, 0.36f, 0.34f},
      {0.3f, 0.3f, 0.3f},
      {0.3f, 0.9f, 0.95f}},
     {.hair = 0},
     golem_extras},
    {"banshee",
     {.scale = 0.98f, .width = 0.85f, .arm = 1.1f, .limb = 0.7f},
     {{0.78f, 0.86f, 0.92f},
      {0.65f, 0.75f, 0.85f},
      {0.72f, 0.82f, 0.9f},
      {0.72f, 0.82f, 0.9f},
      {0.92f, 0.95f, 1.0f},
      {0.1f, 0.15f, 0.3f}},
     {.feet = false, .legs = false, .hair = 2},
     banshee_extras},
    {"shadowstalker",
     {.scale = 0.86f, .leg = 0.85f, .width = 0.85f, .arm = 1.2f, .head = 0.9f, .limb = 0.75f},
     {{0.16f, 0.12f, 0.2f},
      {0.12f, 0.09f, 0.16f},
      {0.1f, 0.08f, 0.14f},
      {0.08f, 0.06f, 0.1f},
      {0.3f, 0.15f, 0.4f},
      {0.8f, 0.3f, 1.0f}},
     {.hair = 3},
     stalker_extras},
    {"minotaur",
     {.scale = 1.15f, .width = 1.35f, .head = 1.25f, .limb = 1.4f},
     {{0.45f, 0.3f, 0.2f},
      {0.45f, 0.3f, 0.2f},
      {0.3f, 0.22f, 0.15f},
      {0.15f, 0.12f, 0.1f},
      {0.3f, 0.2f, 0.14f},
      {0.9f, 0.2f, 0.1f}},
     {.hair = 0},
     minotaur_extras},
    {"deathknight",
     {.scale = 1.1f, .width = 1.2f, .limb = 1.3f},
     {{0.3f, 0.3f, 0.34f},
      {0.18f, 0.18f, 0.22f},
      {0.15f, 0.15f, 0.18f},
      {0.12f, 0.12f, 0.14f},
      {0.1f, 0.1f, 0.1f},
      {0.95f, 0.1f, 0.1f}},
     {.hair = 0, .face = false},
     deathknight_extras},
    {"frostgiant",
     {.scale = 1.24f, .width = 1.35f, .arm = 1.1f, .head = 1.05f, .limb = 1.5f},
     {{0.62f, 0.78f, 0.9f},
      {0.55f, 0.6f, 0.68f},
      {0.4f, 0.45f, 0.55f},
      {0.9f, 0.92f, 0.95f},
      {0.95f, 0.97f, 1.0f},
      {0.2f, 0.5f, 0.9f}},
     {.hair = 2},
     frostgiant_extras},
    {"lich",
     {.scale = 1.06f, .width = 0.9f, .limb = 0.7f},
     {{0.85f, 0.83f, 0.72f},
      {0.35f, 0.15f, 0.45f},
      {0.3f, 0.12f, 0.4f},
      {0.2f, 0.1f, 0.25f},
      {0.3f, 0.12f, 0.4f},
      {0.3f, 1.0f, 0.4f}},
     {.robe = 0.75f, .hair = 3},
     lich_extras},
};

// The steps depend on each other: the palette must exist before any shape can name a material,
// extras go on top of the finished body, and finish_figure() takes the complete mesh. One rig
// serves all steps, so vertices and skeleton agree.
std::vector<uint8_t> monster(const Monster& m) {
    GltfDoc doc;
    MeshBuilder mb;
    Rig rig = make_rig(m.prop);
    Palette pal = palette(doc, m.look);
    body_parts(mb, rig, pal, m.style);
    m.extras(doc, mb, rig, pal);
    finish_figure(doc, m.name, rig, mb, ClipSet::Monster, true);
    return doc.glb();
}

// ---------------------------------------------------------------- non-player characters

struct Vendor {
    const char* name;
    Colour apron, hat;
};

// All of these share one body and differ only in the two colours, apron first and hat second.
const Vendor kVendors[] = {
    {"vendor", {0.55f, 0.45f, 0.3f}, {0.4f, 0.3f, 0.2f}},
    {"vendor_cloth", {0.7f, 0.5f, 0.8f}, {0.85f, 0.8f, 0.9f}},
    {"vendor_leather", {0.55f, 0.35f, 0.18f}, {0.4f, 0.25f, 0.12f}},
    {"vendor_studded", {0.4f, 0.3f, 0.22f}, {0.7f, 0.7f, 0.72f}},
    {"vendor_chain", {0.6f, 0.62f, 0.66f}, {0.35f, 0.36f, 0.4f}},
    {"vendor_splint", {0.5f, 0.42f, 0.3f}, {0.75f, 0.6f, 0.3f}},
    {"vendor_plate", {0.82f, 0.84f, 0.88f}, {0.2f, 0.3f, 0.6f}},
    {"vendor_shield", {0.2f, 0.35f, 0.75f}, {0.9f, 0.75f, 0.2f}},
    {"vendor_cloak", {0.2f, 0.5f, 0.3f}, {0.15f, 0.3f, 0.2f}},
    {"vendor_weapons", {0.7f, 0.15f, 0.12f}, {0.25f, 0.25f, 0.28f}},
};

// Unlike in monster(), the extras choose no joint, because the figure is finished without clips
// and with the last argument false. Giving vendors an animation would first need set_joint() calls
// here.
std::vector<uint8_t> vendor(const Vendor& v) {
    GltfDoc doc;
    MeshBuilder mb;
    Rig rig = hero_rig();
    Look look{kSkin, {0.82f, 0.78f, 0.68f}, {0.32f, 0.28f, 0.24f}, {0.22f, 0.16f, 0.1f}, {0.3f, 0.2f, 0.12f},
              kDark};
    Palette pal = palette(doc, look);
    body_parts(mb, rig, pal, {.hair = 1});
    int apron = doc.material(v.apron), hat = doc.material(v.hat);
    mb.box(apron, {0, rig.pos[Hips].y + 0.1f, 0.13f}, {0.17f, 0.38f, 0.012f});
    // The hat is two cylinders with the same foot: a flat brim 0.02 tall and 1.5 head radii wide,
    // and a narrower crown 0.14 tall.
    mb.cylinder(hat, {0, rig.head_y + rig.head_r * 0.55f, 0}, rig.head_r * 1.5f, rig.head_r * 1.5f, 0.02f, 8);
    mb.cylinder(hat, {0, rig.head_y + rig.head_r * 0.55f, 0}, rig.head_r * 0.85f, rig.head_r * 0.75f, 0.14f,
                8);
    finish_figure(doc, v.name, rig, mb, ClipSet::None, false);
    return doc.glb();
}

std::vector<uint8_t> brannowick() {
    // A stout smith: broad, bearded, leather apron, bare arms.
    GltfDoc doc;
    MeshBuilder mb;
    // Has its own proportions and not the hero rig, so the apron further down is wider and set
    // further forward than a vendor's to clear the stout body.
    Rig rig = make_rig({.scale = 1.0f, .leg = 0.74f, .width = 1.3f, .head = 1.05f, .limb = 1.35f});
    Look look{{0.8f, 0.6f, 0.48f},   {0.5f, 0.52f, 0.58f},  {0.3f, 0.24f, 0.2f},
              {0.18f, 0.12f, 0.08f}, {0.75f, 0.35f, 0.12f}, kDark};
    Palette pal = palette(doc, look);
    body_parts(mb, rig, pal, {.hair = 0});
    mb.box(pal.hair, {0, rig.head_y - rig.head_r * 0.75f, rig.head_r * 0.55f},
           {rig.head_r * 0.75f, rig.head_r * 0.6f, rig.head_r * 0.4f});
    int apron = doc.material({0.38f, 0.24f, 0.14f});
    mb.box(apron, {0, rig.pos[Hips].y + 0.1f, 0.165f}, {0.22f, 0.42f, 0.015f});
    int iron = doc.material({0.3f, 0.3f, 0.32f}, 0.8f, 0.4f);
    // The hammer hangs head down: the handle goes from 0.4 to 0.08 below the hand joint, and the
    // head is centred at 0.42, around the lower end.
    mb.cylinder(iron, rig.pos[HandR] + glm::vec3(0, -0.4f, 0.02f), 0.02f, 0.02f, 0.32f, 5);
    mb.box(iron, rig.pos[HandR] + glm::vec3(0, -0.42f, 0.02f), {0.05f, 0.04f, 0.09f});
    finish_figure(doc, "brannowick", rig, mb, ClipSet::None, false);
    return doc.glb();
}

}  // namespace

// Only registers the work; no model is built until a job's `make` is called, possibly on another
// thread.
void add_character_models(std::vector<AssetJob>& jobs) {
    jobs.push_back({"models/body_warrior.glb", [] { return hero(HeroClass::Warrior, "warrior", true); }});
    jobs.push_back({"models/body_rogue.glb", [] { return hero(HeroClass::Rogue, "rogue", true); }});
    jobs.push_back({"models/body_priest.glb", [] { return hero(HeroClass::Priest, "priest", true); }});
    // Static copies of the bodies for the class entries.
    jobs.push_back({"models/player.glb", [] { return hero(HeroClass::Warrior, "warrior", false); }});
    jobs.push_back({"models/rogue.glb", [] { return hero(HeroClass::Rogue, "rogue", false); }});
    jobs.push_back({"models/priest.glb", [] { return hero(HeroClass::Priest, "priest", false); }});
    // The lambdas keep a reference to the table row. That holds because kMonsters and kVendors
    // live as long as the program; a row from a local table would be gone when the job runs.
    for (const Monster& m : kMonsters)
        jobs.push_back({std::string("models/") + m.name + ".glb", [&m] { return monster(m); }});
    for (const Vendor& v : kVendors)
        jobs.push_back({std::string("models/") + v.name + ".glb", [&v] { return vendor(v); }});
    jobs.push_back({"models/brannowick.glb", brannowick});
}

}  // namespace assetgen
