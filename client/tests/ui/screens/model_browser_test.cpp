// The "Models" tab of the game-information screen: the folder scan over real files, the tab's texts,
// the nudges, the mouse on the view and the list, and the copy texts, driven through the client's own
// headless app with a primary window for the cursor.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "client/src/ui/transform_axes.hpp"
#include "client/tests/screens_driver.hpp"
#include "engine/assets/scene.hpp"
#include "engine/assets/server.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/window_plugin.hpp"

namespace {
using namespace client;
namespace fs = std::filesystem;
namespace ui = engine::ui;
namespace platform = engine::platform;
namespace designed = client::test::designed;
using engine::ecs::Entity;

constexpr ui::Color kGold = ui::Color::srgb(0.95f, 0.80f, 0.25f);

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                fmt::format("velmora-models-{}-{}.{}", ::getpid(), info->test_suite_name(), info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& file, size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

// The smallest model the asset server loads: a binary glTF whose one scene holds one empty node.
void write_glb(const fs::path& file) {
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"n"}]})";
    while (json.size() % 4)
        json += ' ';
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "glTF" << u32(2) << u32(uint32_t(12 + 8 + json.size()))
                                          << u32(uint32_t(json.size())) << u32(0x4E4F534Au) << json;
}

std::vector<std::string> paths(const ModelBrowser& b) {
    std::vector<std::string> out;
    for (const ModelEntry& e : b.entries)
        out.push_back(e.path);
    return out;
}

TEST(ModelScan, ListsGlbFilesByteOrderedWithoutFollowingFolderLinks) {
    TempDir dir;
    const fs::path root = dir.path() / "models";
    write_file(root / "b.glb", 10);
    write_file(root / "A.glb", 1536);
    write_file(root / "Zeta.glb", 3);
    write_file(root / "suggested" / "x.GLB", 4);
    write_file(root / "items" / "sword_01.glb", 5);
    write_file(root / "model.gltf", 6);
    write_file(root / "x.glbx", 7);
    write_file(root / "glb", 8);
    write_glb(root / "odd#1.glb");
    // A link back to the root inside a subfolder, and one beside it to that subfolder: a walk that
    // followed them would list files twice or never end.
    fs::create_directory_symlink(root, root / "items" / "loop");
    fs::create_directory_symlink(root / "items", root / "items_link");

    ModelBrowser browser;
    browser.entries = {{"stale.glb", 1}};
    info::rescan_models(browser, root);
    EXPECT_FALSE(browser.missing);
    EXPECT_EQ(paths(browser), (std::vector<std::string>{"A.glb", "Zeta.glb", "b.glb", "items/sword_01.glb",
                                                        "odd#1.glb", "suggested/x.GLB"}));
    EXPECT_EQ(browser.entries[0].size, 1536u);

    // The "#" belongs to the file's name: the listed path loads as it stands.
    engine::assets::AssetServer server(dir.path(), 1);
    auto scene = server.load_scene("models/" + browser.entries[4].path, 0);
    server.wait_idle();
    EXPECT_TRUE(server.get(scene)) << server.failure(scene.id()).value_or("");

    // No folder, or a file where the folder should be: missing, and the old list is gone.
    for (const fs::path& missing : {dir.path() / "nothing", root / "b.glb", fs::path()}) {
        info::rescan_models(browser, missing);
        EXPECT_TRUE(browser.missing) << missing;
        EXPECT_TRUE(browser.entries.empty());
    }
}

TEST(ModelBrowserTexts, NudgesAndCopyTexts) {
    struct Nudge {
        uint8_t axis;
        float from, delta, want;
    };
    const Nudge nudges[] = {
        {6, 0.05f, -0.05f, 0.05f},  // the scale floor holds
        {6, 0.08f, -0.05f, 0.05f},  // and catches a step that would pass it
        {6, 1.0f, 0.05f, 1.05f},     {0, 0.0f, -0.01f, -0.01f},
        {2, 0.0f, 0.01f, 0.01f},     {3, 0.0f, -0.05f, -0.05f},  // rotations and moves have no bounds
        {5, 100.0f, 0.05f, 100.05f},
    };
    for (const Nudge& n : nudges) {
        ModelBrowser b;
        if (n.axis == 6)
            b.s = n.from;
        else if (n.axis < 3)
            b.t[n.axis] = n.from;
        else
            b.r[n.axis - 3] = n.from;
        transform_axes::nudge(b, n.axis, n.delta);
        EXPECT_NEAR(transform_axes::value(b, n.axis), n.want, 1e-5f) << int(n.axis) << " from " << n.from;
    }

    ModelBrowser defaults;
    ModelBrowser tuned;
    tuned.t = {0.01f, 0.0f, -0.02f};
    tuned.r = {1.4f, 1.55f, 0.15f};
    tuned.s = 1.25f;
    EXPECT_EQ(info::copy_text(defaults, info::kCopyTranslationScale, "axe.glb"),
              "t: [0.000, 0.000, 0.000], s: 1.000, // models/axe.glb");
    EXPECT_EQ(
        info::copy_text(tuned, info::kCopyGrip, "items/sword.glb"),
        "Grip { t: [0.010, 0.000, -0.020], r: [1.400, 1.550, 0.150], s: 1.250 } // models/items/sword.glb");
    EXPECT_EQ(info::copy_text(tuned, info::kCopyTranslationScale, "?"),
              "t: [0.010, 0.000, -0.020], s: 1.250, // models/?");
    EXPECT_EQ(transform_axes::readout_text(tuned), "T=(+0.01,+0.00,-0.02)\nR=(+1.40,+1.55,+0.15)\nS=1.25");
}

// The client's headless app with its asset folder at a temporary place and a 1920 × 1080 primary window
// whose cursor the tests move, opened on the "Models" tab.
class ModelTab : public client::test::ScreensFixture {
protected:
    void SetUp() override { client::test::clear_dev_env(); }
    void TearDown() override {
        if (sink_) {
            auto& sinks = spdlog::default_logger()->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
            spdlog::default_logger()->set_level(level_);
        }
    }

    fs::path models() const { return dir_.path() / "models"; }
    void open() {
        build({}, client::test::headless_setup(dir_.path()));
        platform::Window w;
        w.resolution = {1920.0f, 1080.0f, 1.0f};
        window_ = world().spawn(w, platform::PrimaryWindow{});
        step();
        press(button("Info"));
        ASSERT_EQ(state(), AppState::Info);
        press(tab(3));
        step();
    }
    Entity tab(uint8_t i) {
        for (auto [e, t] : world().query<const InfoTabButton&>())
            if (t.tab == i) return e;
        ADD_FAILURE() << "no tab " << int(i);
        return {};
    }
    void point(std::optional<glm::vec2> p) {
        world().get_mut<platform::Window>(window_).mut().cursor = p;
        step();
    }
    glm::vec2 centre(Entity e) {
        const auto* n = world().get<ui::ComputedNode>(e);
        EXPECT_TRUE(n && n->displayed) << "node not shown";
        return n ? (n->rect.min + n->rect.max) * 0.5f : glm::vec2(0.0f);
    }
    void button_state(platform::MouseButton b, bool down) {
        mouse(b, down ? platform::ButtonState::Pressed : platform::ButtonState::Released);
        step();
    }
    // Pointer to the node, press (one frame), release, and two frames for the rebuild and the layout.
    void press(Entity e) {
        point(centre(e));
        button_state(platform::MouseButton::Left, true);
        button_state(platform::MouseButton::Left, false);
        step(2);
    }
    void wheel(float y) {
        world().write_message(platform::MouseWheel{platform::MouseScrollUnit::Line, 0.0f, y});
        step();
    }
    const ModelBrowser& browser() { return world().resource<ModelBrowser>(); }
    Entity row_of(size_t index) {
        for (auto [e, entry] : world().query<const InfoEntryButton&>())
            if (entry.pick == InfoPick{InfoPick::Model{index}}) return e;
        ADD_FAILURE() << "no row " << index;
        return {};
    }
    template <class M, class P>
    Entity with(P pred) {
        for (auto [e, m] : world().query<const M&>())
            if (pred(m)) return e;
        ADD_FAILURE() << "no such node";
        return {};
    }
    Entity nudge_button(uint8_t axis, bool plus) {
        return with<ModelNudge>([&](const ModelNudge& n) { return n.axis == axis && (n.delta > 0) == plus; });
    }
    std::string value_label(uint8_t axis) {
        return label_of(with<ModelValueLabel>([&](const ModelValueLabel& l) { return l.axis == axis; }));
    }

    struct Line {
        std::string text;
        ui::Color color;
        bool operator==(const Line&) const = default;
    };
    // The list's texts (a row's label, or the note), with their colours.
    std::vector<Line> list_lines() {
        std::vector<Line> out;
        for (Entity child : world().children(one<ModelListScroll>())) {
            Entity text = child;
            if (!world().get<ui::Text>(text))
                for (Entity grand : world().children(child))
                    text = grand;
            if (const auto* t = world().get<ui::Text>(text)) out.push_back({t->text, t->color});
        }
        return out;
    }
    // The texts standing directly in the view column: title, size, hint, heading, readout.
    std::vector<std::string> view_lines() {
        std::vector<std::string> out;
        const auto content = world().children(one<InfoContent>());
        if (content.size() < 2) return out;
        for (Entity child : world().children(content[1]))
            if (const auto* t = world().get<ui::Text>(child)) out.push_back(t->text);
        return out;
    }
    void capture_log() {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        sink_->set_pattern("%l %v");
        spdlog::default_logger()->sinks().push_back(sink_);
        level_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::info);
    }

    TempDir dir_;
    Entity window_;
    std::ostringstream log_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum level_ = spdlog::level::info;
};

TEST_F(ModelTab, TextsOfTheListAndTheView) {
    const std::string kHint = "drag = orbit · wheel = zoom · right-drag = pan";
    const std::string kNeutral = "T=(+0.00,+0.00,+0.00)\nR=(+0.00,+0.00,+0.00)\nS=1.00";
    const ui::Color kNote = ui::Color::srgba(0.95f, 0.95f, 0.95f, 0.5f);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, size_t>> files;  // none: no models folder at all
        bool folder;
        std::string filter;
        size_t pick;  // by click; the first model is picked anyway
        std::vector<Line> list;
        std::vector<std::string> view;
    };
    const std::vector<Case> cases = {
        {"no folder",
         {},
         false,
         "",
         0,
         {{"models dir not found\n(looked in assets/models,\nclient/assets/models,\nexe-dir variants)",
           ui::Color::srgba(0.9f, 0.3f, 0.3f, 0.8f)}},
         {"(none)", kHint}},
        {"empty folder",
         {},
         true,
         "",
         0,
         {{"(no .glb files)", kNote}},
         {"(none)", kHint, "Pick a model on the left."}},
        {"nothing matches",
         {{"axe.glb", 10}},
         true,
         "zzz",
         0,
         {{"(no matches)", kNote}},
         {"axe.glb", "models/axe.glb — 0.0 KB", kHint, "Display transform", kNeutral}},
        {"suggested in gold, filter in any case",
         {{"A.glb", 1536}, {"b.glb", 1}, {"suggested/x.GLB", 2048}},
         true,
         "X",
         2,
         {{"★ suggested/x.GLB", kGold}},
         {"suggested/x.GLB", "models/suggested/x.GLB — 2.0 KB", kHint, "Display transform", kNeutral}},
        {"first model",
         {{"A.glb", 1536}, {"b.glb", 1}, {"suggested/x.GLB", 2048}},
         true,
         "",
         0,
         {{"A.glb", designed::kText}, {"b.glb", designed::kText}, {"★ suggested/x.GLB", kGold}},
         {"A.glb", "models/A.glb — 1.5 KB", kHint, "Display transform", kNeutral}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(models());
        if (c.folder) fs::create_directories(models());
        for (const auto& [path, size] : c.files)
            write_file(models() / path, size);
        open();
        if (!c.filter.empty()) {
            press(one<ModelFilter>());
            type(c.filter);
            step();
        }
        if (c.pick) press(row_of(c.pick));
        EXPECT_EQ(list_lines(), c.list);
        EXPECT_EQ(view_lines(), c.view);
        if (c.pick) {
            EXPECT_EQ(background(row_of(c.pick)), designed::kPressed);
            const auto content = world().children(one<InfoContent>());
            EXPECT_EQ(world().get<ui::Text>(world().children(content[1])[1])->color, kGold) << "the title";
        }
    }
}

TEST_F(ModelTab, NudgesResetsSpinAndRescan) {
    write_file(models() / "a.glb", 1);
    write_file(models() / "b.glb", 1);
    open();
    ASSERT_EQ(world().resource<InfoState>().pick, (InfoPick{InfoPick::Model{0}}));

    press(nudge_button(0, true));
    press(nudge_button(0, true));
    press(nudge_button(3, false));
    for (int i = 0; i < 25; ++i)
        press(nudge_button(6, false));
    EXPECT_NEAR(browser().t.x, 0.02f, 1e-6f);
    EXPECT_NEAR(browser().r.x, -0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(browser().s, 0.05f) << "the scale stops at its floor";
    EXPECT_EQ(value_label(0), "+0.02");
    EXPECT_EQ(value_label(3), "-0.05");
    EXPECT_EQ(value_label(6), "+0.05");
    EXPECT_EQ(text_of<ModelReadout>(), "T=(+0.02,+0.00,+0.00)\nR=(-0.05,+0.00,+0.00)\nS=0.05");

    press(one<ModelSpinToggle>());
    EXPECT_FALSE(browser().spin);
    EXPECT_EQ(text_of<ModelSpinLabel>(), "Resume spin");
    res<ModelBrowser>().distance = 9.0f;
    res<ModelBrowser>().pan = {1.0f, 2.0f};
    press(one<ModelViewReset>());
    EXPECT_FLOAT_EQ(browser().distance, 3.6f);
    EXPECT_EQ(browser().pan, glm::vec2(0.0f));
    EXPECT_FALSE(browser().spin) << "the view reset leaves the spin alone";
    EXPECT_NEAR(browser().t.x, 0.02f, 1e-6f);
    press(one<ModelReset>());
    EXPECT_EQ(browser().t, glm::vec3(0.0f));
    EXPECT_EQ(browser().r, glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(browser().s, 1.0f);
    EXPECT_EQ(value_label(6), "+1.00");

    // Rescan reads the folder again and goes back to the first model.
    press(row_of(1));
    fs::remove(models() / "a.glb");
    write_file(models() / "c.glb", 1);
    press(one<ModelRescan>());
    EXPECT_EQ(paths(browser()), (std::vector<std::string>{"b.glb", "c.glb"}));
    EXPECT_EQ(world().resource<InfoState>().pick, (InfoPick{InfoPick::Model{0}}));
    EXPECT_EQ(view_lines().at(0), "b.glb");
}

TEST_F(ModelTab, WheelAndDragsOnTheViewAndTheList) {
    for (int i = 0; i < 40; ++i)
        write_file(models() / fmt::format("m{:02}.glb", i), 1);
    open();
    const Entity view = one<ModelViewImage>();
    const glm::vec2 at = centre(view);

    // Zoom over the view: one line up brings the camera 0.3 nearer; both ends hold.
    point(at);
    wheel(1.0f);
    EXPECT_NEAR(browser().distance, 3.3f, 1e-5f);
    wheel(100.0f);
    EXPECT_FLOAT_EQ(browser().distance, 0.6f);
    wheel(-1000.0f);
    EXPECT_FLOAT_EQ(browser().distance, 30.0f);

    // Over the list the wheel scrolls it, 36 px a line, within the content; elsewhere it is dropped.
    const Entity list = one<ModelListScroll>();
    point(centre(list));
    wheel(-2.0f);
    EXPECT_FLOAT_EQ(world().get<ui::ScrollPosition>(list)->offset.y, 72.0f);
    wheel(-1000.0f);
    const auto* node = world().get<ui::ComputedNode>(list);
    EXPECT_GT(node->content_size.y, node->size().y);
    EXPECT_FLOAT_EQ(world().get<ui::ScrollPosition>(list)->offset.y, node->content_size.y - node->size().y);
    wheel(1000.0f);
    EXPECT_FLOAT_EQ(world().get<ui::ScrollPosition>(list)->offset.y, 0.0f);
    point(glm::vec2(5.0f, 5.0f));
    wheel(-1.0f);
    EXPECT_FLOAT_EQ(world().get<ui::ScrollPosition>(list)->offset.y, 0.0f);
    EXPECT_FLOAT_EQ(browser().distance, 30.0f);

    // A right drag of 100 px to the right moves the target 0.5 to the left; it stops at -8.
    point(at);
    button_state(platform::MouseButton::Right, true);
    point(at + glm::vec2(100.0f, 0.0f));
    EXPECT_NEAR(browser().pan.x, -0.5f, 1e-5f);
    point(at + glm::vec2(100.0f, 40.0f));
    EXPECT_NEAR(browser().pan.y, 0.2f, 1e-5f) << "the right drag lifts the target as the mouse goes down";
    res<ModelBrowser>().pan.x = -7.8f;
    point(at + glm::vec2(200.0f, 40.0f));
    EXPECT_FLOAT_EQ(browser().pan.x, -8.0f);
    button_state(platform::MouseButton::Right, false);
    EXPECT_EQ(browser().pan_drag, std::nullopt);
    point(at);
    EXPECT_FLOAT_EQ(browser().pan.x, -8.0f) << "moving without a button pans nothing";

    // A left drag starts on the view, orbits by 0.02 rad a pixel and lowers the target as the mouse
    // goes down; it goes on outside the view and ends when the cursor leaves the window.
    res<ModelBrowser>().spin = false;
    const float yaw = browser().yaw;
    button_state(platform::MouseButton::Left, true);
    point(at + glm::vec2(50.0f, 20.0f));
    EXPECT_NEAR(browser().yaw - yaw, 1.0f, 1e-5f);
    EXPECT_NEAR(browser().pan.y, 0.2f - 0.1f, 1e-5f);
    point(glm::vec2(1900.0f, 20.0f));
    EXPECT_NEAR(browser().yaw - yaw, 1.0f + (1900.0f - at.x - 50.0f) * 0.02f, 1e-3f);
    point(std::nullopt);
    EXPECT_EQ(browser().orbit_drag, std::nullopt);
    button_state(platform::MouseButton::Left, false);

    // A left press elsewhere starts no orbit (this one picks a row of the list).
    const float still = browser().yaw;
    const glm::vec2 on_list = centre(list);
    point(on_list);
    button_state(platform::MouseButton::Left, true);
    point(on_list + glm::vec2(40.0f, 30.0f));
    EXPECT_FLOAT_EQ(browser().yaw, still);
    button_state(platform::MouseButton::Left, false);
}

TEST_F(ModelTab, CopyPutsTheLineOnTheClipboardOrLogsWhyNot) {
    write_file(models() / "items" / "sword.glb", 1);
    open();
    capture_log();
    res<ModelBrowser>().t = {0.01f, 0.0f, -0.02f};
    res<ModelBrowser>().r = {1.4f, 1.55f, 0.15f};
    res<ModelBrowser>().s = 1.25f;
    const auto copy = [&](uint8_t kind) {
        press(with<ModelCopy>([&](const ModelCopy& c) { return c.kind == kind; }));
    };
    const auto clipboard = [&] { return world().resource<platform::Clipboard>().get_text(); };

    copy(info::kCopyGrip);
    EXPECT_EQ(clipboard(),
              "Grip { t: [0.010, 0.000, -0.020], r: [1.400, 1.550, 0.150], s: 1.250 } // "
              "models/items/sword.glb");
    EXPECT_NE(log_.str().find("info model transform copied (models/items/sword.glb)"), std::string::npos)
        << log_.str();
    copy(info::kCopyTranslationScale);
    EXPECT_EQ(clipboard(), "t: [0.010, 0.000, -0.020], s: 1.250, // models/items/sword.glb");

    // A text the clipboard refuses (a NUL in the name) leaves it as it was, with a warning.
    res<ModelBrowser>().entries[0].path = std::string("bad\0name.glb", 12);
    copy(info::kCopyGrip);
    EXPECT_EQ(clipboard(), "t: [0.010, 0.000, -0.020], s: 1.250, // models/items/sword.glb");
    EXPECT_NE(log_.str().find("warning clipboard copy failed: "), std::string::npos) << log_.str();
}

}  // namespace
