// Buildings, trees, boulders and the camp fire: static, one node each, flat base at y = 0.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "tools/assetgen/src/catalogue.hpp"
#include "tools/assetgen/src/gltf_doc.hpp"

namespace assetgen {
namespace {

// Positive angles, in radians, turn +Z towards +X.
glm::mat4 rot_y(float a) {
    return glm::rotate(glm::mat4(1), a, glm::vec3(0, 1, 0));
}

// Finishes a model: adds the node, hangs the gathered mesh on it, makes it the scene's root and
// serialises the document. The material numbers used in mb must come from this same doc, because
// the builder stores them as plain indices.
std::vector<uint8_t> single_node(const char* name, const MeshBuilder& mb, GltfDoc& doc) {
    int n = doc.node(name);
    doc.attach_mesh(n, mb);
    doc.scene({n});
    return doc.glb();
}

// Gable roof with its ridge along local z: two sloped planks and the two wall-coloured gable ends.
void gable_roof(MeshBuilder& mb, int roof, int gable, float half_across, float half_len, float eave_y,
                float ridge_y, float wall_half_across, float wall_half_len) {
    // The slope is the hypotenuse of half the span and the rise. For the small house, 0.95 across
    // and 1.03 up give a plank about 1.40 long at about 47 degrees.
    const float rise = ridge_y - eave_y;
    const float slope_len = std::sqrt(half_across * half_across + rise * rise);
    const float angle = std::atan2(rise, half_across);
    for (float side : {-1.0f, 1.0f}) {
        // Places the plank's centre midway between eave and ridge, lifted by 0.04. The sign of the
        // angle follows the side, so both planks fall away from the ridge.
        glm::mat4 m =
            glm::translate(glm::mat4(1), {side * half_across * 0.5f, eave_y + rise * 0.5f + 0.04f, 0}) *
            glm::rotate(glm::mat4(1), -side * angle, glm::vec3(0, 0, 1));
        // The extra 0.03 on the half length makes the planks overlap at the ridge and reach
        // slightly past the eaves.
        mb.box(roof, {0, 0, 0}, {slope_len * 0.5f + 0.03f, 0.045f, half_len}, m);
    }
    // The walls are narrower than the roof, so the gable is scaled down to keep the same slope and
    // stay under the planks. The small house gets 1.03 * 0.9 / 0.95, about 0.98, which puts the
    // tip near 2.70 below a ridge of 2.75.
    const float wall_rise = rise * wall_half_across / half_across;
    mb.slab(gable, {{-wall_half_across, eave_y}, {wall_half_across, eave_y}, {0, eave_y + wall_rise}},
            wall_half_len * 2.0f);
}

// Expects a unit normal along x or z. A wall facing x gets its window width along z, and the other
// way round.
void window(MeshBuilder& mb, int glass, int frame, glm::vec3 centre, glm::vec3 normal, float w, float h) {
    glm::vec3 across = glm::abs(normal.x) > 0.5f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    glm::vec3 half = across * (w * 0.5f) + glm::vec3(0, h * 0.5f, 0) + glm::abs(normal) * 0.025f;
    // The layers end at different depths so that no two front faces coincide: measured from the
    // centre along the normal, the frame reaches 0.025, the glass 0.045 and the middle bar 0.05.
    mb.box(frame, centre, half + across * 0.04f + glm::vec3(0, 0.04f, 0));
    mb.box(glass, centre + normal * 0.02f, half);
    mb.box(frame, centre + normal * 0.03f,
           glm::vec3(0, h * 0.5f, 0) + across * 0.02f + glm::abs(normal) * 0.02f);
}

std::vector<uint8_t> house_small() {
    GltfDoc doc;
    MeshBuilder mb;
    int stone = doc.material({0.5f, 0.48f, 0.45f}), wall = doc.material({0.9f, 0.84f, 0.7f});
    int timber = doc.material({0.36f, 0.22f, 0.12f}), roof = doc.material({0.66f, 0.26f, 0.18f});
    int door = doc.material({0.45f, 0.28f, 0.14f}), glass = doc.material({0.55f, 0.75f, 0.9f}, 0.2f, 0.3f);
    int brass = doc.material({0.85f, 0.7f, 0.3f}, 0.9f, 0.3f);
    // The plinth reaches y 0.16 and the walls start at 0.15, so the small overlap leaves no gap
    // between them.
    mb.box(stone, {0, 0.08f, 0}, {0.98f, 0.08f, 1.48f});
    mb.box(wall, {0, 0.95f, 0}, {0.9f, 0.8f, 1.4f});
    for (float x : {-0.9f, 0.9f})
        for (float z : {-1.4f, 1.4f})
            mb.box(timber, {x, 0.95f, z}, {0.06f, 0.8f, 0.06f});
    for (float z : {-1.4f, 1.4f})
        mb.box(timber, {0, 1.72f, z}, {0.94f, 0.05f, 0.05f});
    // The roof spans 0.95 and 1.5 against walls of 0.9 and 1.4, which leaves an overhang on all
    // four sides.
    gable_roof(mb, roof, wall, 0.95f, 1.5f, 1.72f, 2.75f, 0.9f, 1.4f);
    mb.box(stone, {0.45f, 2.7f, -0.75f}, {0.13f, 0.45f, 0.13f});  // chimney
    // Door on the +Z side, centred at x 0.
    mb.box(timber, {0, 0.8f, 1.41f}, {0.36f, 0.68f, 0.03f});
    // Door parts step outwards to stay visible: the timber surround ends at z 1.44, the door at
    // 1.47 and the handle at 1.50.
    mb.box(door, {0, 0.76f, 1.44f}, {0.3f, 0.62f, 0.03f});
    mb.box(brass, {0.19f, 0.75f, 1.48f}, {0.03f, 0.03f, 0.02f});
    mb.box(stone, {0, 0.16f, 1.49f}, {0.36f, 0.03f, 0.01f});
    for (float z : {-0.6f, 0.6f}) {
        // Centred on the wall surface at x 0.9, so the inner half of the frame is buried in the
        // wall.
        window(mb, glass, timber, {0.9f, 1.05f, z}, {1, 0, 0}, 0.4f, 0.45f);
        window(mb, glass, timber, {-0.9f, 1.05f, z}, {-1, 0, 0}, 0.4f, 0.45f);
    }
    return single_node("house_small", mb, doc);
}

std::vector<uint8_t> chapel() {
    GltfDoc doc;
    MeshBuilder mb;
    int stone = doc.material({0.72f, 0.7f, 0.66f}), base = doc.material({0.5f, 0.48f, 0.46f});
    int roof = doc.material({0.28f, 0.32f, 0.42f}), door = doc.material({0.42f, 0.26f, 0.12f});
    int glass = doc.material({0.35f, 0.45f, 0.85f}, 0.2f, 0.3f),
        gold = doc.material({0.9f, 0.72f, 0.25f}, 0.9f, 0.3f);
    int red = doc.material({0.75f, 0.2f, 0.25f}, 0.2f, 0.3f);
    mb.box(base, {0, 0.1f, 0}, {1.98f, 0.1f, 2.98f});
    mb.box(stone, {0, 1.4f, 0}, {1.8f, 1.2f, 2.88f});
    // The eave height of 2.6 equals the top of the walls, 1.4 + 1.2.
    gable_roof(mb, roof, stone, 1.98f, 2.98f, 2.6f, 4.0f, 1.8f, 2.88f);
    // Bell tower at the back, with a spire.
    mb.box(stone, {0, 2.7f, -2.2f}, {0.75f, 2.5f, 0.7f});
    // This slab runs from y 5.17 to 5.33 and so covers both the tower's top at 5.2 and the foot of
    // the spire at 5.3.
    mb.box(base, {0, 5.25f, -2.2f}, {0.82f, 0.08f, 0.77f});
    // A four-sided cone has its corners on the axes, so it is turned by an eighth of a circle to
    // line its sides up with the tower. The translations move the spire's axis to the origin for
    // the turn and back again; without them it would swing around the middle of the chapel.
    mb.cylinder(roof, {0, 5.3f, -2.2f}, 1.05f, 0.0f, 1.9f, 4,
                glm::translate(glm::mat4(1), {0, 0, -2.2f}) * rot_y(0.7854f) *
                    glm::translate(glm::mat4(1), {0, 0, 2.2f}));
    // The upright starts at y 7.15, just below the spire's tip at 7.2, so the cross does not
    // float.
    mb.box(gold, {0, 7.35f, -2.2f}, {0.03f, 0.2f, 0.03f});
    mb.box(gold, {0, 7.4f, -2.2f}, {0.12f, 0.03f, 0.03f});
    for (float x : {-0.76f, 0.76f})
        window(mb, glass, base, {x, 4.3f, -2.2f}, {x > 0 ? 1.0f : -1.0f, 0, 0}, 0.3f, 0.6f);
    // Door on the +Z side at x 0 with a rose window above.
    mb.box(base, {0, 1.15f, 2.89f}, {0.58f, 0.98f, 0.03f});
    mb.box(door, {0, 1.05f, 2.92f}, {0.48f, 0.88f, 0.03f});
    mb.box(gold, {0.3f, 1.0f, 2.96f}, {0.04f, 0.04f, 0.02f});
    // Cylinders stand along +Y. The quarter turn about x lays this one along +Z, making a disc
    // 0.04 thick that protrudes from the gable.
    mb.cylinder(red, {0, 0, 0}, 0.35f, 0.35f, 0.04f, 8,
                glm::translate(glm::mat4(1), {0, 2.95f, 2.9f}) *
                    glm::rotate(glm::mat4(1), 1.5708f, glm::vec3(1, 0, 0)));
    for (float z : {-0.9f, 0.4f, 1.7f}) {
        window(mb, glass, base, {1.8f, 1.5f, z}, {1, 0, 0}, 0.45f, 1.2f);
        window(mb, glass, base, {-1.8f, 1.5f, z}, {-1, 0, 0}, 0.45f, 1.2f);
    }
    return single_node("chapel", mb, doc);
}

std::vector<uint8_t> tavern() {
    GltfDoc doc;
    MeshBuilder mb;
    int stone = doc.material({0.55f, 0.52f, 0.48f}), wall = doc.material({0.92f, 0.86f, 0.72f});
    int timber = doc.material({0.33f, 0.2f, 0.1f}), roof = doc.material({0.45f, 0.3f, 0.2f});
    int door = doc.material({0.5f, 0.3f, 0.14f}), glass = doc.material({0.95f, 0.8f, 0.45f}, 0.1f, 0.4f);
    int sign = doc.material({0.8f, 0.6f, 0.2f});
    mb.box(stone, {0, 0.1f, 0}, {3.48f, 0.1f, 1.98f});
    // The stone storey ends at y 1.4 and the plaster above begins at 1.38, with the overlap
    // closing the seam.
    mb.box(stone, {0, 0.75f, 0}, {3.4f, 0.65f, 1.9f});
    mb.box(wall, {0, 1.8f, 0}, {3.4f, 0.42f, 1.9f});
    for (float x : {-3.4f, -1.7f, 0.0f, 1.7f, 3.4f})
        for (float z : {-1.9f, 1.9f})
            mb.box(timber, {x, 1.8f, z}, {0.06f, 0.42f, 0.06f});
    for (float z : {-1.9f, 1.9f}) {
        // The lower beam covers the seam between stone and plaster, and the upper one marks the
        // eaves at 2.22.
        mb.box(timber, {0, 1.4f, z}, {3.44f, 0.05f, 0.05f});
        mb.box(timber, {0, 2.22f, z}, {3.44f, 0.05f, 0.05f});
    }
    mb.set_frame(rot_y(1.5708f));  // ridge along the long x axis
    // The roof is built along z as usual and the frame turns it, so its half length of 3.48 ends
    // up along x and its half span of 1.98 along z.
    gable_roof(mb, roof, wall, 1.98f, 3.48f, 2.22f, 3.4f, 1.9f, 3.4f);
    // The frame would stay in force for the shapes that follow, so it has to go back to identity
    // before the chimneys are added.
    mb.set_frame(glm::mat4(1));
    mb.box(stone, {-2.4f, 3.3f, -0.7f}, {0.18f, 0.5f, 0.18f});
    mb.box(stone, {2.3f, 3.2f, 0.6f}, {0.16f, 0.45f, 0.16f});
    // Door on the +Z side at x +1.5; a hanging sign beside it.
    mb.box(timber, {1.5f, 0.82f, 1.91f}, {0.42f, 0.72f, 0.03f});
    mb.box(door, {1.5f, 0.78f, 1.94f}, {0.35f, 0.66f, 0.03f});
    mb.box(timber, {0.85f, 1.85f, 1.97f}, {0.02f, 0.02f, 0.03f});
    // The sign's right edge at x 1.07 stops just short of the door surround, which begins at 1.08.
    mb.box(sign, {0.85f, 1.6f, 1.97f}, {0.22f, 0.16f, 0.02f});
    // The lower row has only two windows because the door takes up the right-hand side; the upper
    // row below runs the full width.
    for (float x : {-2.5f, -0.8f})
        window(mb, glass, timber, {x, 0.95f, 1.9f}, {0, 0, 1}, 0.6f, 0.5f);
    for (float x : {-2.5f, -0.8f, 0.85f, 2.5f})
        window(mb, glass, timber, {x, 1.82f, 1.9f}, {0, 0, 1}, 0.45f, 0.35f);
    for (float x : {-2.5f, 0.0f, 2.5f})
        window(mb, glass, timber, {x, 1.0f, -1.9f}, {0, 0, -1}, 0.5f, 0.5f);
    // The sign of x picks the outward normal, so glass and bar are shifted away from the building
    // on either end.
    for (float x : {-3.4f, 3.4f})
        window(mb, glass, timber, {x, 1.0f, 0}, {x > 0 ? 1.0f : -1.0f, 0, 0}, 0.6f, 0.5f);
    return single_node("tavern", mb, doc);
}

std::vector<uint8_t> tree() {
    GltfDoc doc;
    MeshBuilder mb;
    int bark = doc.material({0.42f, 0.28f, 0.16f}), leaves = doc.material({0.22f, 0.5f, 0.22f});
    mb.cylinder(bark, {0, 0, 0}, 0.11f, 0.07f, 1.0f, 6);
    // The three cones overlap in height, from 0.65 to 1.7, 1.2 to 2.1 and 1.7 to 2.55, and the
    // trunk ends inside the lowest one. The upper two are turned so that their seven corners do
    // not line up. The widest radius, 0.47, stays within half a tile.
    mb.cylinder(leaves, {0, 0.65f, 0}, 0.47f, 0.0f, 1.05f, 7);
    mb.cylinder(leaves, {0, 1.2f, 0}, 0.4f, 0.0f, 0.9f, 7, rot_y(0.4f));
    mb.cylinder(leaves, {0, 1.7f, 0}, 0.3f, 0.0f, 0.85f, 7, rot_y(0.8f));
    return single_node("tree", mb, doc);
}

std::vector<uint8_t> rock() {
    GltfDoc doc;
    MeshBuilder mb;
    int grey = doc.material({0.52f, 0.5f, 0.48f});
    // A lumpy ellipsoid; fixed offsets instead of random ones keep the file identical from run to run.
    const int slices = 7, stacks = 5;
    // Varies the radius by at most 13 percent, between 0.87 and 1.13. The widest half axis of 0.44
    // thus stays below 0.5, half a tile.
    auto radius = [](int i, int j) {
        return 1.0f + 0.13f * std::sin(float(i * 7 + j * 13)) * std::cos(float(i * 3 + j));
    };
    auto pt = [&](int i, int j) {
        float th = float(M_PI) * float(j) / float(stacks);
        // Wrapping i makes the last column reuse the points of the first. The lump pattern does
        // not repeat by itself after seven columns, so without this the surface would split open
        // along a seam.
        float ph = 2.0f * float(M_PI) * float(i % slices) / float(slices);
        // The poles take a fixed radius because their slices share one point, and differing radii
        // would pull it apart in height.
        float r = (j == 0 || j == stacks) ? 1.0f : radius(i % slices, j);
        glm::vec3 v(std::sin(th) * std::sin(ph) * 0.44f * r, 0.3f + std::cos(th) * 0.36f * r,
                    std::sin(th) * std::cos(ph) * 0.4f * r);
        v.y = std::max(v.y, 0.0f);  // flat underside on the ground
        return v;
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            glm::vec3 a = pt(i, j), b = pt(i + 1, j), c = pt(i + 1, j + 1), d = pt(i, j + 1);
            // Follows the triangle pattern of MeshBuilder::sphere, leaving out the collapsed
            // triangle at each pole.
            if (j > 0) mb.tri(grey, a, d, b);
            if (j < stacks - 1) mb.tri(grey, b, d, c);
        }
    return single_node("rock", mb, doc);
}

std::vector<uint8_t> campfire() {
    GltfDoc doc;
    MeshBuilder mb;
    int stone = doc.material({0.45f, 0.43f, 0.42f}), ash = doc.material({0.16f, 0.14f, 0.13f});
    int wood = doc.material({0.38f, 0.24f, 0.12f}), ember = doc.material({0.95f, 0.4f, 0.1f}, 0.0f, 0.5f);
    mb.cylinder(ash, {0, 0, 0}, 0.36f, 0.34f, 0.02f, 10);
    for (int i = 0; i < 10; ++i) {
        // Ten stones stand 36 degrees apart on a circle of radius 0.42, outside the ash disc of
        // radius 0.36.
        float a = float(i) / 10.0f * 6.2831853f;
        mb.sphere(stone, {std::sin(a) * 0.42f, 0.06f, std::cos(a) * 0.42f}, {0.09f, 0.075f, 0.08f}, 6, 4,
                  rot_y(0));
    }
    for (int i = 0; i < 3; ++i) {
        float a = float(i) / 3.0f * 6.2831853f + 0.3f;
        // Read from the bottom up: the log slides down its own axis by 0.28, tips over by 1.2
        // radians, turns to its place and is lifted by 0.08. The slide puts the pivot inside the
        // log, so the three logs cross there instead of meeting at their ends.
        glm::mat4 m = glm::translate(glm::mat4(1), {0, 0.08f, 0}) * rot_y(a) *
                      glm::rotate(glm::mat4(1), 1.2f, glm::vec3(1, 0, 0)) *
                      glm::translate(glm::mat4(1), {0, -0.28f, 0});
        mb.cylinder(wood, {0, 0, 0}, 0.045f, 0.04f, 0.5f, 6, m);
    }
    // A flattened ellipsoid between y 0.01 and 0.09, placed where the logs cross.
    mb.sphere(ember, {0, 0.05f, 0}, {0.12f, 0.04f, 0.12f}, 6, 3);
    return single_node("campfire", mb, doc);
}

}  // namespace

// Appends to the list and leaves jobs already in it alone. The functions are stored rather than
// called, so no model is built here. A new model needs an entry in this list, and its path has to
// match the one the asset tests load.
void add_world_models(std::vector<AssetJob>& jobs) {
    jobs.push_back({"models/house_small.glb", house_small});
    jobs.push_back({"models/chapel.glb", chapel});
    jobs.push_back({"models/tavern.glb", tavern});
    jobs.push_back({"models/tree.glb", tree});
    jobs.push_back({"models/rock.glb", rock});
    jobs.push_back({"models/campfire.glb", campfire});
}

}  // namespace assetgen
