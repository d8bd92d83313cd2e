/*
 * Builds a figure of simple solids around a joint tree and writes it, with optional skin and
 * clips, into a glTF document. make_rig turns proportions into joint positions, and body_parts
 * places solids there, each tagged with the joint it moves with. finish_figure then creates nodes,
 * mesh and skin, and write_clip samples pose functions into animation tracks. Joint values index
 * the names, parents, positions, angles and node lists alike, so all must keep one order.
 */
#include "tools/assetgen/src/humanoid.hpp"

#include <cmath>
#include <functional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

namespace assetgen {

const std::array<const char*, JointCount> kJointNames = {
    "hips",       "spine_pivot", "neck",   "shoulder_l",  "elbow_l",     "hand_l",
    "shoulder_r", "elbow_r",     "hand_r", "leg_l_pivot", "leg_r_pivot",
};
// Parents must come before their children, because finish_figure creates the nodes in a single
// pass and looks up the parent's node index as it goes. -1 marks the joint that hangs from the
// root node.
const std::array<int, JointCount> kJointParent = {-1,    Hips,      Spine,  Spine, ShoulderL, ElbowL,
                                                  Spine, ShoulderR, ElbowR, Hips,  Hips};

// Heights stack upwards from the legs, then the arms hang straight down from the shoulders. By
// default the hips are at 0.95, the waist at 1.05, the neck at 1.50 and the wrists at 0.86.
Rig make_rig(const Proportions& p) {
    Rig r;
    r.p = p;
    const float hip = p.leg + 0.15f;
    const float waist = hip + 0.10f;
    const float neck = waist + 0.45f * p.torso;
    const float shoulder = neck - 0.08f;
    const float elbow = shoulder - 0.28f * p.arm;
    const float wrist = elbow - 0.28f * p.arm;
    const float sx = 0.22f * p.width, lx = 0.10f * p.width;
    r.pos[Hips] = {0, hip, 0};
    r.pos[Spine] = {0, waist, 0};
    r.pos[Neck] = {0, neck, 0};
    r.pos[ShoulderL] = {sx, shoulder, 0};
    r.pos[ElbowL] = {sx, elbow, 0};
    r.pos[HandL] = {sx, wrist, 0};
    r.pos[ShoulderR] = {-sx, shoulder, 0};
    r.pos[ElbowR] = {-sx, elbow, 0};
    r.pos[HandR] = {-sx, wrist, 0};
    r.pos[LegL] = {lx, p.leg, 0};
    r.pos[LegR] = {-lx, p.leg, 0};
    // Scaling comes last so that the fixed offsets above grow with the figure too. The head values
    // below are not in this array and bring in the scale themselves.
    for (auto& v : r.pos)
        v *= p.scale;
    r.head_r = 0.125f * p.head * p.scale;
    r.head_y = r.pos[Neck].y + 0.04f * p.scale + r.head_r * 0.95f;
    return r;
}

Rig hero_rig() {
    return make_rig(Proportions{});
}

// Adds solids in the rest pose to whatever mb already holds. set_joint applies to the parts added
// after it, so moving a part to another block changes which joint carries it.
void body_parts(MeshBuilder& mb, const Rig& rig, const Palette& pal, const BodyStyle& style) {
    const Proportions& p = rig.p;
    const float s = p.scale, w = p.width * s, t = p.limb * s;
    const auto& j = rig.pos;

    // Pelvis and belly.
    mb.set_joint(Hips);
    mb.box(pal.bottom, j[Hips] + glm::vec3(0, -0.02f * s, 0), {0.17f * w, 0.10f * s, 0.11f * w});
    if (style.robe > 0) {
        int m = style.robe_material >= 0 ? style.robe_material : pal.top;
        float top = j[Hips].y + 0.08f * s;
        // The extra 0.08 makes up for starting above the hip joint, so the hem ends style.robe
        // below it: a robe of 0.8 on the default rig runs from 1.03 down to 0.15.
        float len = style.robe * s + 0.08f * s;
        mb.cylinder(m, {0, top - len, 0}, 0.30f * w, 0.18f * w, len, 8);
    }

    // Torso: a waist block and a broader chest.
    mb.set_joint(Spine);
    const float chest_top = j[Neck].y - 0.02f * s;
    mb.box(pal.top, {0, j[Spine].y + 0.09f * s, 0}, {0.16f * w, 0.11f * s, 0.105f * w});
    // The chest fills the gap from 0.17 above the waist joint to just below the neck, 1.22 to 1.48
    // by default. Its height stays positive only while the torso factor is above about 0.42.
    float chest_mid = (j[Spine].y + 0.17f * s + chest_top) * 0.5f;
    mb.box(pal.top, {0, chest_mid, 0}, {0.20f * w, (chest_top - j[Spine].y - 0.17f * s) * 0.5f, 0.12f * w});

    // Head.
    mb.set_joint(Neck);
    mb.cylinder(pal.skin, j[Neck] - glm::vec3(0, 0.03f * s, 0), 0.05f * t, 0.045f * t, 0.09f * s, 6);
    const float hr = rig.head_r, hy = rig.head_y;
    mb.sphere(pal.skin, {0, hy, 0}, {hr * 0.88f, hr, hr * 0.95f}, 8, 6);
    if (style.face) {
        for (float side : {1.0f, -1.0f})
            mb.box(pal.eyes, {side * hr * 0.36f, hy + hr * 0.12f, hr * 0.86f},
                   glm::vec3(hr * 0.13f, hr * 0.1f, hr * 0.08f));
        mb.box(pal.skin, {0, hy - hr * 0.12f, hr * 0.95f}, {hr * 0.09f, hr * 0.16f, hr * 0.1f});
    }
    switch (style.hair) {
        case 1:  // short cap of hair
            mb.sphere(pal.hair, {0, hy + hr * 0.18f, -hr * 0.08f}, {hr * 0.95f, hr * 0.9f, hr * 0.98f}, 8, 4);
            break;
        case 2:  // long hair down the back
            mb.sphere(pal.hair, {0, hy + hr * 0.18f, -hr * 0.1f}, {hr * 0.96f, hr * 0.9f, hr * 0.98f}, 8, 4);
            mb.box(pal.hair, {0, hy - hr * 0.9f, -hr * 0.55f}, {hr * 0.8f, hr * 1.1f, hr * 0.35f});
            break;
        case 3:  // hood
            mb.sphere(pal.hair, {0, hy + hr * 0.08f, -hr * 0.12f}, {hr * 1.08f, hr * 1.12f, hr * 1.05f}, 8,
                      5);
            break;
        default:
            break;
    }

    // Arms: upper arm, forearm, hand; each rigid on its joint.
    for (int side = 0; side < 2; ++side) {
        // Relies on shoulder, elbow and hand being consecutive in the Joint enum on both sides.
        const int sh = side == 0 ? ShoulderL : ShoulderR, el = sh + 1, ha = sh + 2;
        mb.set_joint(sh);
        mb.sphere(pal.top, j[sh], glm::vec3(0.075f * t), 6, 4);
        mb.cylinder(pal.top, j[el], 0.05f * t, 0.058f * t, j[sh].y - j[el].y, 6);
        mb.set_joint(el);
        mb.cylinder(pal.skin, j[ha], 0.042f * t, 0.05f * t, j[el].y - j[ha].y, 6);
        mb.set_joint(ha);
        mb.box(pal.skin, j[ha] + glm::vec3(0, -0.065f * s, 0.01f * s), {0.032f * t, 0.065f * s, 0.045f * t});
    }

    // Legs swing whole from their pivots; feet point forward (+Z).
    for (int leg : {LegL, LegR}) {
        // There is no knee or ankle joint, so trouser leg and boot share one pivot. The trouser
        // leg starts at half the boot's height, inside it.
        mb.set_joint(leg);
        const float foot_h = 0.08f * s;
        if (style.legs)
            mb.cylinder(pal.bottom, {j[leg].x, foot_h * 0.5f, 0}, 0.055f * t, 0.08f * t,
                        j[leg].y - foot_h * 0.5f, 6);
        if (style.feet)
            mb.box(pal.boots, {j[leg].x, foot_h * 0.5f, 0.045f * s}, {0.058f * t, foot_h * 0.5f, 0.11f * s});
    }
    mb.set_joint(-1);
}

namespace {

// All zero is the rest pose, so a pose function sets only the joints it moves. Negative x swings a
// hanging arm or leg forwards, while positive x leans the spine forwards.
struct Pose {
    std::array<glm::vec3, JointCount> e{};  // Euler angles (x, y, z) per joint
    glm::vec3 lift{0};                      // offset of the hips from their rest position
};
using PoseFn = std::function<Pose(float)>;

// Piecewise smooth interpolation through key values at key times.
float keys(float t, std::initializer_list<std::pair<float, float>> k) {
    // The list must be non-empty and sorted by time. Times before the first key or after the last
    // hold that key's value.
    auto prev = *k.begin();
    if (t <= prev.first) return prev.second;
    for (auto cur : k) {
        if (t <= cur.first) {
            float u = (t - prev.first) / std::max(1e-6f, cur.first - prev.first);
            // Eases in and out, so the motion comes to rest at each key. Between {0, 0} and {0.16,
            // -2.7}, t = 0.04 gives u = 0.25, eased to 0.156, and a result near -0.42.
            u = u * u * (3 - 2 * u);
            return prev.second + (cur.second - prev.second) * u;
        }
        prev = cur;
    }
    return prev.second;
}

constexpr float kTau = 6.2831853f;

// Raises the right arm until 0.16 s, strikes by 0.3 s and settles by 0.45 s, the clip length set
// in finish_figure. Several last keys are not zero, so the clip ends away from the rest pose.
Pose hero_attack(float t) {
    Pose p;
    p.e[ShoulderR] = {keys(t, {{0, 0}, {0.16f, -2.7f}, {0.3f, -0.75f}, {0.45f, -0.2f}}), 0,
                      keys(t, {{0, 0}, {0.16f, -0.25f}, {0.3f, 0.1f}, {0.45f, 0}})};
    p.e[ElbowR].x = keys(t, {{0, -0.3f}, {0.16f, -0.8f}, {0.3f, -0.1f}, {0.45f, -0.2f}});
    p.e[Spine].y = keys(t, {{0, 0}, {0.16f, 0.3f}, {0.3f, -0.35f}, {0.45f, -0.1f}});
    p.e[Spine].x = keys(t, {{0, 0}, {0.16f, -0.08f}, {0.3f, 0.15f}, {0.45f, 0.05f}});
    p.e[ShoulderL].x = keys(t, {{0, 0}, {0.16f, 0.35f}, {0.3f, -0.25f}, {0.45f, 0}});
    p.e[LegL].x = keys(t, {{0, 0}, {0.16f, 0.1f}, {0.3f, -0.3f}, {0.45f, -0.15f}});
    p.e[LegR].x = keys(t, {{0, 0}, {0.16f, -0.1f}, {0.3f, 0.2f}, {0.45f, 0.1f}});
    return p;
}

Pose hero_attack_two_handed(float t) {
    Pose p;
    // Both shoulders share one lift and take opposite z angles, so the arms move as a mirrored
    // pair.
    float raise = keys(t, {{0, -0.5f}, {0.16f, -2.8f}, {0.3f, -0.9f}, {0.45f, -0.6f}});
    float in = keys(t, {{0, 0.25f}, {0.16f, 0.35f}, {0.3f, 0.45f}, {0.45f, 0.35f}});
    p.e[ShoulderR] = {raise, 0, in};
    p.e[ShoulderL] = {raise, 0, -in};
    p.e[ElbowR].x = p.e[ElbowL].x = keys(t, {{0, -0.9f}, {0.16f, -0.5f}, {0.3f, -0.2f}, {0.45f, -0.6f}});
    p.e[HandR].x = keys(t, {{0, 1.2f}, {0.16f, 0.4f}, {0.3f, 0.2f}, {0.45f, 0.8f}});
    p.e[Spine].x = keys(t, {{0, 0}, {0.16f, -0.15f}, {0.3f, 0.3f}, {0.45f, 0.1f}});
    p.e[LegL].x = keys(t, {{0, 0}, {0.16f, 0.05f}, {0.3f, -0.3f}, {0.45f, -0.2f}});
    p.e[LegR].x = keys(t, {{0, 0}, {0.16f, -0.05f}, {0.3f, 0.2f}, {0.45f, 0.1f}});
    return p;
}

Pose hero_idle(float t) {
    Pose p;
    // One full sine takes 2.4 s, the clip length, so the last key equals the first and the loop
    // closes.
    float b = std::sin(kTau * t / 2.4f);
    p.e[Spine].x = 0.025f * b;
    p.e[Neck].x = -0.02f * b;
    p.e[ShoulderL].z = 0.07f + 0.02f * b;
    p.e[ShoulderR].z = -0.07f - 0.02f * b;
    p.e[ElbowL].x = p.e[ElbowR].x = -0.15f;
    p.lift.y = -0.005f * (1 + b);
    return p;
}

Pose hero_idle_two_handed(float t) {
    // Keeps the breathing of the spine, neck and hips; the lines below replace the swaying arms
    // with fixed angles.
    Pose p = hero_idle(t);
    // Staff upright in front of the right side, the left hand reaching over to it.
    p.e[ShoulderR] = {-0.45f, 0, -0.05f};
    p.e[ElbowR].x = -0.9f;
    p.e[HandR].x = 1.3f;
    p.e[ShoulderL] = {-0.55f, 0, -0.45f};
    p.e[ElbowL].x = -1.0f;
    return p;
}

Pose hero_seated(float t, const Rig& rig) {
    Pose p;
    float b = std::sin(kTau * t / 3.0f);
    // The position is already scaled but lift is not, hence the division. At scale 2 the pivots
    // sit at 1.6, lift is -0.7575, and write_clip's multiplication lowers them by 1.515 to 0.085.
    p.lift.y = -(rig.pos[LegL].y - 0.085f) / rig.p.scale;  // leg pivots just above the ground
    p.e[LegL] = {-1.5f, 0, 0.12f};
    p.e[LegR] = {-1.5f, 0, -0.12f};
    p.e[Spine].x = -0.12f + 0.02f * b;
    p.e[ShoulderL] = {-0.55f, 0, 0.1f};
    p.e[ShoulderR] = {-0.55f, 0, -0.1f};
    p.e[ElbowL].x = p.e[ElbowR].x = -0.45f;
    p.e[Neck].x = 0.1f;
    return p;
}

// Each arm swings against the leg on its own side, and the absolute value in the lift makes the
// hips bob twice per cycle, once for each step.
Pose walk(float t, float period, float stride, float arms, float bob) {
    Pose p;
    float ph = kTau * t / period;
    float s = std::sin(ph);
    p.e[LegL].x = -stride * s;
    p.e[LegR].x = stride * s;
    p.e[ShoulderL].x = arms * s;
    p.e[ShoulderR].x = -arms * s;
    p.e[ShoulderL].z = 0.06f;
    p.e[ShoulderR].z = -0.06f;
    p.e[ElbowL].x = p.e[ElbowR].x = -0.3f;
    p.e[Spine].y = 0.08f * s;
    p.e[Spine].x = 0.04f;
    p.lift.y = -bob * std::abs(std::cos(ph));
    return p;
}

Pose monster_attack(float t) {
    Pose p;
    // One reach value drives both arms, so they strike together. The key times end at 0.5 s, the
    // length of the monster's attack clip.
    float reach = keys(t, {{0, 0}, {0.18f, -2.2f}, {0.32f, -1.1f}, {0.5f, -0.2f}});
    p.e[ShoulderL] = {reach, 0, keys(t, {{0, 0}, {0.18f, 0.3f}, {0.32f, -0.2f}, {0.5f, 0}})};
    p.e[ShoulderR] = {reach, 0, keys(t, {{0, 0}, {0.18f, -0.3f}, {0.32f, 0.2f}, {0.5f, 0}})};
    p.e[ElbowL].x = p.e[ElbowR].x = keys(t, {{0, -0.2f}, {0.18f, -0.6f}, {0.32f, 0}, {0.5f, -0.2f}});
    p.e[Spine].x = keys(t, {{0, 0}, {0.18f, -0.2f}, {0.32f, 0.4f}, {0.5f, 0.05f}});
    p.e[Neck].x = keys(t, {{0, 0}, {0.18f, -0.2f}, {0.32f, 0.15f}, {0.5f, 0}});
    p.e[LegL].x = keys(t, {{0, 0}, {0.18f, 0.1f}, {0.32f, -0.35f}, {0.5f, -0.05f}});
    p.e[LegR].x = keys(t, {{0, 0}, {0.18f, -0.1f}, {0.32f, 0.2f}, {0.5f, 0.05f}});
    return p;
}

Pose monster_idle(float t) {
    Pose p;
    float b = std::sin(kTau * t / 2.0f);
    p.e[Spine].x = 0.06f + 0.04f * b;
    p.e[Neck].y = 0.15f * std::sin(kTau * t / 4.0f);
    p.e[ShoulderL] = {-0.1f, 0, 0.12f + 0.04f * b};
    p.e[ShoulderR] = {-0.1f, 0, -0.12f - 0.04f * b};
    p.e[ElbowL].x = p.e[ElbowR].x = -0.3f;
    p.lift.y = -0.01f * (1 + b);
    return p;
}

// Writes samples + 1 keys including both ends: 9 samples over 0.45 s give keys 0.05 s apart.
// samples must be above zero. Joints that stay still get a rotation track too, so a clip describes
// the whole pose.
void write_clip(GltfDoc& doc, const std::string& name, const std::vector<int>& nodes, const Rig& rig,
                float duration, int samples, const PoseFn& fn) {
    std::vector<float> times;
    std::vector<GltfDoc::Track> tracks(JointCount);
    for (int j = 0; j < JointCount; ++j)
        tracks[j].node = nodes[j];
    for (int i = 0; i <= samples; ++i) {
        float t = duration * float(i) / float(samples);
        times.push_back(t);
        Pose p = fn(t);
        for (int j = 0; j < JointCount; ++j)
            tracks[j].rotations.push_back(euler_xyz(p.e[j].x, p.e[j].y, p.e[j].z));
        // An animated translation replaces the node's own, so the hips' rest position has to be
        // added in.
        tracks[Hips].translations.push_back(rig.pos[Hips] + p.lift * rig.p.scale);
    }
    doc.animation(name, times, tracks);
}

}  // namespace

// Joint nodes must exist before the skin and the clips that point to them. Clips need skinned to
// be true, because without it nodes holds only -1.
void finish_figure(GltfDoc& doc, const std::string& root_name, const Rig& rig, const MeshBuilder& body,
                   ClipSet clips, bool skinned) {
    int root = doc.node(root_name);
    int mesh_node = doc.node(root_name + "_mesh");
    std::vector<int> nodes(JointCount, -1);
    if (skinned) {
        for (int j = 0; j < JointCount; ++j) {
            glm::vec3 parent = kJointParent[j] < 0 ? glm::vec3(0) : rig.pos[kJointParent[j]];
            // Node translations are relative to the parent. Rest rotations are identity, so a
            // plain difference is enough: the default neck gets 1.50 - 1.05 = 0.45.
            nodes[j] = doc.node(kJointNames[j], rig.pos[j] - parent);
            doc.add_child(kJointParent[j] < 0 ? root : nodes[kJointParent[j]], nodes[j]);
        }
    }
    doc.add_child(root, mesh_node);
    if (skinned) {
        doc.attach_mesh(mesh_node, body);
    } else {
        // Joint indices without a skin would not be valid glTF.
        MeshBuilder plain = body;
        for (auto& prim : plain.primitives())
            prim.joints.clear();
        doc.attach_mesh(mesh_node, plain);
    }
    if (skinned) {
        std::vector<glm::mat4> ibm;
        // Joints at rest are only translated, so the inverse bind matrix is just the opposite
        // translation; a rotated rest pose would need a real inverse.
        for (int j = 0; j < JointCount; ++j)
            ibm.push_back(glm::translate(glm::mat4(1), -rig.pos[j]));
        doc.skin(mesh_node, nodes, ibm);
    }
    switch (clips) {
        case ClipSet::Hero:
            write_clip(doc, "attack", nodes, rig, 0.45f, 9, hero_attack);
            write_clip(doc, "attack_two_handed", nodes, rig, 0.45f, 9, hero_attack_two_handed);
            write_clip(doc, "idle", nodes, rig, 2.4f, 12, hero_idle);
            write_clip(doc, "idle_two_handed", nodes, rig, 2.4f, 12, hero_idle_two_handed);
            write_clip(doc, "seated", nodes, rig, 3.0f, 6, [&](float t) { return hero_seated(t, rig); });
            // The period passed to walk has to match the clip length beside it, or the loop would
            // jump.
            write_clip(doc, "walk", nodes, rig, 0.8f, 16,
                       [](float t) { return walk(t, 0.8f, 0.55f, 0.45f, 0.03f); });
            break;
        case ClipSet::Monster:
            write_clip(doc, "attack", nodes, rig, 0.5f, 10, monster_attack);
            write_clip(doc, "idle", nodes, rig, 2.0f, 10, monster_idle);
            write_clip(doc, "walk", nodes, rig, 1.2f, 16,
                       [](float t) { return walk(t, 1.2f, 0.4f, 0.3f, 0.025f); });
            break;
        case ClipSet::None:
            break;
    }
    doc.scene({root});
}

}  // namespace assetgen
