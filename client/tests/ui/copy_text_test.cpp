// The texts the developer tools copy: exact strings, as they will be pasted into the grip tables.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "client/src/ui/copy_text.hpp"
#include "client/src/ui/hud/admin.hpp"
#include "client/src/ui/transform_axes.hpp"

namespace client {
namespace {

// Copied numbers carry three decimals and no plus sign, while the readout shows two decimals and a
// sign on each number. A negative zero keeps its minus in both, and so does a small negative that
// rounds to zero: -0.0004 gives "-0.000". Literals are quoted, with inner quotes and backslashes
// escaped.
TEST(CopyText, GoldenStrings) {
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {copy_text::vec3({0.01f, -0.01f, 0.51f}), "[0.010, -0.010, 0.510]"},
        {copy_text::vec3({-0.0f, 0.0f, 1.0f}), "[-0.000, 0.000, 1.000]"},
        {copy_text::vec3({0.0004f, -0.0004f, 123.4567f}), "[0.000, -0.000, 123.457]"},
        {copy_text::number(-2.5f), "-2.500"},
        {copy_text::literal("Axe_01@hand_r"), "\"Axe_01@hand_r\""},
        {copy_text::literal("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {admin::copy_text(admin::builtin(GripKind::Weapon)),
         "t: [0.010, -0.010, 0.510],\nr: [1.400, 1.550, 0.150],\ns: 1.250,"},
        {admin::copy_text(admin::builtin(GripKind::Shield)),
         "t: [-0.100, 0.000, -0.020],\nr: [1.700, -1.600, 3.200],\ns: 0.900,"},
        {transform_axes::readout_text(admin::builtin(GripKind::Weapon)),
         "T=(+0.01,-0.01,+0.51)\nR=(+1.40,+1.55,+0.15)\nS=1.25"},
        {transform_axes::readout_text(Grip{{0.0f, -0.0f, 0.0f}, {}, 1.0f}),
         "T=(+0.00,-0.00,+0.00)\nR=(+0.00,+0.00,+0.00)\nS=1.00"},
        {transform_axes::value_text(0.0f), "+0.00"},
        {transform_axes::value_text(-0.01f), "-0.01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(GripNudge, StepsAndScaleFloor) {
    Grip g = admin::builtin(GripKind::Weapon);
    // Starting from exactly zero, ten steps of 0.01 must still read 0.10 and 0.100, so the float
    // error that builds up may not reach the printed digits.
    g.t.x = 0;
    for (int i = 0; i < 10; ++i)
        transform_axes::nudge(g, 0, transform_axes::kAxes[0].step);
    EXPECT_EQ(transform_axes::value_text(g.t.x), "+0.10");
    EXPECT_EQ(copy_text::number(g.t.x), "0.100");

    struct Case {
        float scale;
        float delta;
        float want;
    };
    // Axis 6 is the scale, held at 0.05 or more: 0.09 - 0.05 would be 0.04 and becomes 0.05, and a
    // step down from 0.05 stays there. There is no upper bound, as 100 grows to 100.05.
    for (const Case& c : {Case{0.09f, -0.05f, 0.05f}, Case{0.05f, -0.05f, 0.05f}, Case{0.05f, 0.05f, 0.10f},
                          Case{100.0f, 0.05f, 100.05f}}) {
        g.s = c.scale;
        transform_axes::nudge(g, 6, c.delta);
        EXPECT_NEAR(g.s, c.want, 1e-5) << c.scale << " " << c.delta;
    }
    // Translation and rotation have no bound.
    g.r.z = -100.0f;
    // Axis 5 is the z rotation. The tolerance is wider than for the scale because floats near 100
    // are spaced about 0.000008 apart.
    transform_axes::nudge(g, 5, -0.05f);
    EXPECT_NEAR(g.r.z, -100.05f, 1e-4);
}

}  // namespace
}  // namespace client
