// The admin panel driven with the pointer: tabs, grip edits, copies to the headless clipboard, coin
// requests, and the "Admin" button shown only to administrators.
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "client/src/ui/hud/admin.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/tests/ui/hud/hud_fixture.hpp"
#include "engine/platform/clipboard.hpp"

namespace client::test {
namespace {
namespace ui = engine::ui;
namespace proto = shared::proto;
using engine::ecs::Entity;

// Each test starts with the panel open, the grips at their defaults and the log captured in log_.
// The tests press real controls and then compare the grip resource, the labels drawn from it and
// the logged lines.
class Admin : public HudFixture {
protected:
    void SetUp() override {
        HudFixture::SetUp();
        // The default logger is shared by the whole process, so the sink is added beside the
        // existing ones. The pattern writes the level and the text only, which is why tests search
        // for strings such as "info grip values copied to clipboard".
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        sink_->set_pattern("%l %v");
        spdlog::default_logger()->sinks().push_back(sink_);
        // The old level is kept for TearDown, and info is set so that the success messages reach
        // the sink.
        level_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::info);
        // Administrator rights must be set before the frame below, since the button that opens the
        // panel is shown to administrators only. The two frames after the click let the panel be
        // built before a test looks for its controls.
        res<Session>().is_admin = true;
        world().resource_mut<WeaponGrip>() = WeaponGrip{};
        world().resource_mut<ShieldGrip>() = ShieldGrip{};
        world().resource_mut<DaggerGrip>() = DaggerGrip{};
        step();
        click(one<AdminOpenButton>());
        step(2);
    }
    void TearDown() override {
        auto& sinks = spdlog::default_logger()->sinks();
        // The sink writes into log_, which dies with the fixture, so leaving it in the
        // process-wide logger would make later log calls write to a destroyed stream.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        spdlog::default_logger()->set_level(level_);
    }

    Entity tab(uint8_t i) {
        return find<AdminTabButton>([&](const AdminTabButton& b) { return b.tab == i; });
    }
    // Each axis has a button for either direction; the sign of its delta tells them apart.
    Entity nudge(uint8_t axis, bool plus) {
        return find<GripNudge>([&](const GripNudge& n) { return n.axis == axis && (n.delta > 0) == plus; });
    }
    std::string value(uint8_t axis) {
        // Gives an empty string when no label for the axis exists, as on the coin tab, so a
        // comparison fails with a readable message.
        for (auto [e, l, t] : world().query<const GripValueLabel&, const ui::Text&>())
            if (l.axis == axis) return t.text;
        return {};
    }
    std::string readout() {
        for (auto [e, r, t] : world().query<const GripReadout&, const ui::Text&>())
            return t.text;
        return {};
    }

    std::ostringstream log_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum level_{};
};

TEST_F(Admin, OpensOnWeaponTabAndSwitchesTabsRebuildingOnce) {
    ASSERT_TRUE(flags().admin_open);
    // Three translations, three rotations and the scale make seven values, indexed 0 to 6 in that
    // order.
    EXPECT_EQ(all<GripValueLabel>().size(), 7u);
    EXPECT_EQ(value(2), "+0.51");
    EXPECT_EQ(readout(), "T=(+0.01,-0.01,+0.51)\nR=(+1.40,+1.55,+0.15)\nS=1.25");

    // The entity serves as proof: a rebuild would replace the buttons, and this one would no
    // longer be alive.
    const Entity same = tab(0);
    click(same);
    EXPECT_TRUE(world().alive(same)) << "pressing the selected tab rebuilds nothing";

    click(tab(2));
    step();
    EXPECT_EQ(world().resource<AdminState>().tab, 2);
    EXPECT_EQ(value(0), "-0.01");
    EXPECT_EQ(readout(), "T=(-0.01,-0.06,-0.01)\nR=(+1.40,-1.55,+0.45)\nS=0.90");

    // Closed on Dagger and reopened: the Dagger tab again.
    click(one<AdminOpenButton>());
    EXPECT_TRUE(all<GripValueLabel>().empty());
    click(one<AdminOpenButton>());
    step(2);
    // -0.06 is the Dagger's y value; the Weapon tab, on which the panel first opened, would show
    // -0.01.
    EXPECT_EQ(value(1), "-0.06");

    click(tab(3));
    step();
    EXPECT_EQ(all<CheatCoins>().size(), 3u);
    EXPECT_TRUE(all<GripValueLabel>().empty());
}

TEST_F(Admin, NudgesMoveTheLiveGripAndResetRestoresIt) {
    // Three steps of 0.01 take x from 0.01 to 0.04, and one step of 0.05 down takes the scale from
    // 1.25 to 1.20. The resource, the single labels and the readout must all agree.
    for (int i = 0; i < 3; ++i)
        click(nudge(0, true));
    click(nudge(6, false));
    step();
    const Grip g = world().resource<WeaponGrip>().grip;
    EXPECT_NEAR(g.t.x, 0.04f, 1e-5);
    EXPECT_NEAR(g.s, 1.20f, 1e-5);
    EXPECT_EQ(value(0), "+0.04");
    EXPECT_EQ(value(6), "+1.20");
    EXPECT_EQ(readout(), "T=(+0.04,-0.01,+0.51)\nR=(+1.40,+1.55,+0.15)\nS=1.20");

    click(find<GripReset>([](const GripReset&) { return true; }));
    step();
    EXPECT_EQ(world().resource<WeaponGrip>().grip, admin::builtin(GripKind::Weapon));
    EXPECT_EQ(value(0), "+0.01");
    EXPECT_EQ(readout(), "T=(+0.01,-0.01,+0.51)\nR=(+1.40,+1.55,+0.15)\nS=1.25");
}

TEST_F(Admin, CopyPutsTheGripOnTheClipboardAndLogsIt) {
    click(find<GripCopy>([](const GripCopy&) { return true; }));
    EXPECT_EQ(world().resource<engine::platform::Clipboard>().get_text(),
              "t: [0.010, -0.010, 0.510],\nr: [1.400, 1.550, 0.150],\ns: 1.250,");
    EXPECT_NE(log_.str().find("info grip values copied to clipboard"), std::string::npos) << log_.str();

    // A text the clipboard refuses leaves it as it was and logs the reason as a warning.
    admin::copy_to_clipboard(world(), std::string("a\0b", 3), "copied");
    // The refused text holds a NUL between its letters; the explicit length of 3 is what keeps it
    // from ending at "a". The grip copied earlier must still be there.
    EXPECT_EQ(world().resource<engine::platform::Clipboard>().get_text(),
              "t: [0.010, -0.010, 0.510],\nr: [1.400, 1.550, 0.150],\ns: 1.250,");
    EXPECT_NE(log_.str().find("warning clipboard copy failed: "), std::string::npos) << log_.str();
    // The success message passed in was just "copied", so this search does not match the earlier
    // line about grip values.
    EXPECT_EQ(log_.str().find("info copied"), std::string::npos);
}

TEST_F(Admin, EachCheatPressSendsOneRequest) {
    click(tab(3));
    step();
    (void)sent();
    // The amount 1 is pressed twice, so equal requests must not be merged: four presses give four
    // messages, in the order pressed.
    for (int64_t amount : {10000, 100, 1, 1})
        click(find<CheatCoins>([&](const CheatCoins& c) { return c.amount == amount; }));
    const auto got = sent_of<proto::ClientMessage::CheatAddCoins>();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].amount, 10000);
    EXPECT_EQ(got[1].amount, 100);
    EXPECT_EQ(got[2].amount, 1);
    EXPECT_EQ(got[3].amount, 1);
}

TEST_F(Admin, ButtonHiddenForOthersButAnOpenPanelKeepsWorking) {
    // Rights are withdrawn after the panel was opened. That hides the opening button but does not
    // close the panel, and its Weapon tab still moves y from -0.01 to -0.02.
    res<Session>().is_admin = false;
    step(2);
    EXPECT_FALSE(shown(one<AdminOpenButton>()));
    click(nudge(1, false));
    step();
    EXPECT_NEAR(world().resource<WeaponGrip>().grip.t.y, -0.02f, 1e-5);
}

}  // namespace
}  // namespace client::test
