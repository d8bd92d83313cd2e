#pragma once
// The shared humanoid rig: joints, a rigidly skinned body and its clips. Heroes, monsters and
// non-player characters are all built on it with different proportions and decorations.
#include <array>
#include <string>

#include "tools/assetgen/src/gltf_doc.hpp"
#include "tools/assetgen/src/mesh.hpp"

namespace assetgen {

enum Joint : int {
    Hips,
    Spine,
    Neck,
    ShoulderL,
    ElbowL,
    HandL,
    ShoulderR,
    ElbowR,
    HandR,
    LegL,
    LegR,
    JointCount,
};

// Joint node names. The gear anchors among them are looked up by the client by exact name.
extern const std::array<const char*, JointCount> kJointNames;
extern const std::array<int, JointCount> kJointParent;

struct Proportions {
    float scale = 1.0f;  // whole figure
    float leg = 0.80f;   // height of the leg pivots before scaling
    float torso = 1.0f;  // waist-to-neck length factor
    float width = 1.0f;  // shoulders, hips and torso
    float arm = 1.0f;    // arm length factor
    float head = 1.0f;   // head size factor
    float limb = 1.0f;   // limb thickness factor
};

// Rest pose: every joint rotation is identity, so anchor axes are the model's axes
// (+Y up, +Z forward, the figure's left side towards +X).
struct Rig {
    Proportions p;
    std::array<glm::vec3, JointCount> pos;  // model-space joint positions
    float head_y;                           // centre of the head
    float head_r;                           // head radius
};
Rig make_rig(const Proportions& p);
// The proportions every hero body uses; item models are fitted to it.
Rig hero_rig();

struct Palette {
    int skin, top, bottom, boots, hair, eyes;
};

struct BodyStyle {
    bool feet = true;        // boots on the leg ends
    bool legs = true;        // banshee-like figures hide theirs under the robe
    float robe = 0.0f;       // robe length below the hips (0: none)
    int robe_material = -1;  // defaults to the top colour
    int hair = 0;            // 0 none, 1 short, 2 long, 3 hood
    bool face = true;        // eyes and nose mark the front (+Z)
};
void body_parts(MeshBuilder& mb, const Rig& rig, const Palette& pal, const BodyStyle& style);

enum class ClipSet {
    None,     // static figure
    Hero,     // attack, attack two-handed, idle, idle two-handed, seated, walk
    Monster,  // attack, idle, walk
};

// Writes the root node, the joints, the skinned (or static) mesh and the clips.
// Every node sits below the single root node named `root_name`.
void finish_figure(GltfDoc& doc, const std::string& root_name, const Rig& rig, const MeshBuilder& body,
                   ClipSet clips, bool skinned);

}  // namespace assetgen
