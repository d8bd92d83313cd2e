// The generator itself: identical bytes on every run, and gear that lands on the body where it belongs
// once the client applies its default grips (the client's own tables).
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "shared/src/items.hpp"
#include "tools/assetgen/src/catalogue.hpp"
#include "tools/assetgen/src/grips.hpp"
#include "tools/assetgen/src/humanoid.hpp"
#include "tools/assetgen/src/item_style.hpp"
#include "tools/assetgen/tests/gltf_view.hpp"

using namespace assetgen;
using assetgen::test::Box;

// The job list is built twice and each job is run from both lists, so a difference in either the
// listing or the making shows up. Paths are asserted first, because comparing the bytes of two
// different jobs would mean nothing.
TEST(Generator, SameBytesOnEveryRun) {
    auto first = all_jobs();
    auto second = all_jobs();
    ASSERT_EQ(first.size(), second.size());
    std::map<std::string, int> paths;
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].path, second[i].path);
        EXPECT_EQ(first[i].make(), second[i].make()) << first[i].path;
        // The count goes up before the comparison: the first job for a path gives 1, and a second
        // job writing to the same path gives 2 and fails.
        EXPECT_EQ(++paths[first[i].path], 1) << "written twice: " << first[i].path;
    }
}

namespace {

// Returns a reference into `jobs`, so the vector must outlive it. A missing path throws, which
// fails the calling test with the path in the message.
const AssetJob& job(const std::vector<AssetJob>& jobs, const std::string& path) {
    for (const auto& j : jobs)
        if (j.path == path) return j;
    throw std::runtime_error("no job " + path);
}

// Bounds of the pieces a mount keeps, placed by the grip that mount applies, in the anchor's space.
Box placed(const tinygltf::Model& m, test::Side side, const Grip& grip) {
    std::vector<int> keep = test::kept_nodes(m, side);
    Box box;
    const glm::mat4 g = grip.matrix();
    for (int n : keep) {
        if (m.nodes[size_t(n)].mesh < 0) continue;
        // The grip goes on the left, so it acts after the node has been placed within its model.
        // If no kept node has a mesh, the box stays empty and the caller has to test for that.
        glm::mat4 w = g * test::world_matrix(m, n);
        for (auto v : test::positions(m, m.nodes[size_t(n)].mesh))
            box.add(glm::vec3(w * glm::vec4(v, 1)));
    }
    return box;
}

// Translates the mount table's side into the one kept_nodes understands. Any side not listed
// becomes Whole, which switches pruning off.
test::Side side_of(MountSide s) {
    switch (s) {
        case MountSide::Left:
            return test::Side::Left;
        case MountSide::Right:
            return test::Side::Right;
        case MountSide::Unmarked:
            return test::Side::Unmarked;
        default:
            return test::Side::Whole;
    }
}

}  // namespace

TEST(Generator, WornGearSitsOnItsAnchors) {
    const auto jobs = all_jobs();
    const Rig rig = hero_rig();
    // Boxes come back in the anchor's space, so rig heights must be made relative too. With a leg
    // pivot at height 0.9, the ground lies at -0.9.
    const float head_y = rig.head_y - rig.pos[Neck].y;
    const float ground = -rig.pos[LegL].y;
    for (const auto& item : shared::items::all_items()) {
        // Leaves out what cannot be worn, what is held in a hand and what is not gear.
        if (!item.equip_slot || item.hand_kind || item.item_kind != shared::items::ItemKind::Gear) continue;
        auto m = test::load_glb_bytes(job(jobs, "models/items/" + lower(item.name) + ".glb").make());
        ASSERT_TRUE(m) << item.name;
        // An item is tested on every mount of its slot, so a pair of boots is pruned and placed
        // once for each side.
        for (int mount = 0; mount < 12; ++mount) {
            const Mount& mv = MOUNTS[size_t(mount)];
            const std::string slot(shared::equipment::key(mv.slot));
            if (*item.equip_slot != slot) continue;
            Box b = placed(*m, side_of(mv.side), default_worn_grip(item.name, mount));
            // Must come before the centre is used: an empty box has its centre at exactly 0 and
            // would pass the sideways check.
            ASSERT_FALSE(b.empty()) << item.name << " mount " << mount;
            const glm::vec3 c = b.centre();
            const std::string what = item.name + " on " + std::string(mv.anchor);
            EXPECT_NEAR(c.x, 0.0f, 0.03f) << what << ": off the anchor sideways";
            if (slot == "Head") {
                // The lower edge must reach down to about the head's centre line and the upper
                // edge must rise past its radius.
                EXPECT_LT(b.lo.y, head_y + 0.03f) << what << ": sits above the head";
                EXPECT_GT(b.hi.y, head_y + rig.head_r) << what << ": does not cover the crown";
            } else if (slot == "Chest") {
                EXPECT_GT(c.y, 0.0f) << what;
                // Both signs of z are needed; a plate reaching only from 0 to 0.2 would cover the
                // front alone.
                EXPECT_LT(b.lo.z, -0.12f) << what << ": does not wrap the torso";
                EXPECT_GT(b.hi.z, 0.12f) << what << ": does not wrap the torso";
            } else if (slot == "Back") {
                EXPECT_LT(b.lo.z, -0.14f) << what << ": cloak not behind the body";
                EXPECT_LT(b.lo.y, -0.4f) << what << ": cloak does not hang down";
            } else if (slot == "Feet") {
                EXPECT_NEAR(b.lo.y, ground, 0.03f) << what << ": boot not on the ground";
            } else if (slot == "Legs" && mv.side != MountSide::Unmarked) {
                // Each leg piece must reach to within 0.3 of the ground and start no more than
                // 0.05 below the pivot.
                EXPECT_LT(b.lo.y, ground + 0.3f) << what;
                EXPECT_GT(b.hi.y, -0.05f) << what;
            } else if (slot == "Hands") {
                // In the hand's space the fingers point down y and the wrist lies near 0, so wrist
                // gear below is expected at positive y.
                EXPECT_LT(b.lo.y, -0.12f) << what << ": does not cover the fingers";
                EXPECT_GT(b.hi.y, 0.0f) << what << ": does not reach the wrist";
            } else if (slot == "Wrists") {
                EXPECT_GT(c.y, 0.0f) << what;
                EXPECT_LT(c.y, 0.28f) << what;
            }
        }
    }
}

TEST(Generator, HeldItemsAreGrippedAtTheFist) {
    const auto jobs = all_jobs();
    // The centre of the closed hand, in the space of the hand anchor.
    const glm::vec3 fist(0, -0.07f, 0.01f);
    for (const auto& item : shared::items::all_items()) {
        if (!item.equip_slot || (*item.equip_slot != "MainHand" && *item.equip_slot != "OffHand")) continue;
        auto m = test::load_glb_bytes(job(jobs, "models/items/" + lower(item.name) + ".glb").make());
        ASSERT_TRUE(m) << item.name;
        const bool off = *item.equip_slot == "OffHand";
        // Held items are not split into sides, so the whole model is measured.
        Box b = placed(*m, test::Side::Whole, default_held_grip(item, off));
        if (off) {  // the shield hangs on the outside of the left forearm
            EXPECT_GT(b.centre().x, 0.03f) << item.name;
            EXPECT_GT(b.hi.y - b.lo.y, 0.6f) << item.name;
            // A shield is not held through the fist, so the checks below do not apply to it.
            continue;
        }
        // The fist must lie within the item's box on all three axes.
        for (int a = 0; a < 3; ++a) {
            EXPECT_LE(b.lo[a], fist[a]) << item.name << " axis " << a;
            EXPECT_GE(b.hi[a], fist[a]) << item.name << " axis " << a;
        }
        // This is the box's diagonal, not its longest side. A box of 0.1 by 0.9 by 0.05 gives
        // about 0.907, inside the sword range of 0.80 to 1.10.
        const float length = glm::length(b.hi - b.lo);
        if (item.hand_kind == shared::items::HandKind::Dagger) {
            EXPECT_NEAR(length, 0.45f, 0.12f) << item.name;
        } else if (item.hand_kind == shared::items::HandKind::Sword) {
            EXPECT_NEAR(length, 0.95f, 0.15f) << item.name;
        } else if (item.hand_kind == shared::items::HandKind::Staff) {
            // Staffs are measured by height alone, so one lying on its side fails even at the
            // right length.
            EXPECT_GE(b.hi.y - b.lo.y, 1.55f) << item.name;
            EXPECT_LE(b.hi.y - b.lo.y, 1.85f) << item.name;
        }
    }
}
