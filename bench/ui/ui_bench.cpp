// Layout of a HUD-sized tree, and frames in which no text changes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/ecs/ecs.hpp"
#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace ui = engine::ui;

namespace {

// 2,000 nodes shaped like the windows: 40 panels of a title row and a wrapping grid of 48 slots.
struct Tree {
    // Kept in the order in which fill() adds the nodes: the root, then for each panel the panel,
    // its title, its grid and the grid's slots. Both loops must change together, as fill() finds a
    // style by position alone.
    std::vector<ui::Node> styles;
    ui::LayoutTree tree;

    Tree() {
        styles.reserve(2000);
        ui::Node root;
        root.width = ui::percent(100);
        root.height = ui::percent(100);
        root.flex_wrap = ui::FlexWrap::Wrap;
        root.column_gap = ui::px(4);
        styles.push_back(root);
        for (int p = 0; p < 40; ++p) {
            ui::Node panel;
            panel.width = ui::px(260);
            panel.flex_direction = ui::FlexDirection::Column;
            panel.padding = ui::UiRect::all(ui::px(10));
            panel.border = ui::UiRect::all(ui::px(2));
            styles.push_back(panel);
            ui::Node title;
            title.height = ui::px(28);
            title.justify_content = ui::JustifyContent::SpaceBetween;
            styles.push_back(title);
            ui::Node grid;
            grid.flex_wrap = ui::FlexWrap::Wrap;
            grid.column_gap = ui::px(4);
            grid.row_gap = ui::px(4);
            styles.push_back(grid);
            // 47 slots and the panel, title and grid make 50 nodes a panel, so with the root the
            // tree has 1 + 40 * 50 = 2001 nodes.
            for (int s = 0; s < 47; ++s) {
                ui::Node slot;
                slot.width = ui::px(52);
                slot.height = ui::px(52);
                slot.border = ui::UiRect::all(ui::px(1));
                styles.push_back(slot);
            }
        }
    }
    // Rebuilds the tree from the stored styles. Panel p starts at style 1 + 50 * p, so panel 2 is
    // style 101, its title 102, its grid 103 and its slots 104 to 150.
    void fill() {
        tree.clear();
        std::uint32_t root = tree.add(styles[0]);
        std::size_t i = 1;
        for (int p = 0; p < 40; ++p) {
            std::uint32_t panel = tree.add(styles[i++], root);
            tree.add(styles[i++], panel);
            std::uint32_t grid = tree.add(styles[i++], panel);
            for (int s = 0; s < 47; ++s)
                tree.add(styles[i++], grid);
        }
    }
};

// Each timed round covers adding the nodes as well as computing the layout; making the styles
// stays outside.
void BM_Layout2000Nodes(benchmark::State& state) {
    Tree t;
    for (auto _ : state) {
        t.fill();
        t.tree.compute({1920, 1080});
        benchmark::DoNotOptimize(t.tree.box(1));
    }
    state.counters["nodes"] = static_cast<double>(t.tree.size());
}
BENCHMARK(BM_Layout2000Nodes)->Unit(benchmark::kMicrosecond);

// A frame of the whole plugin with 200 unchanged chat-like text lines: no shaping may happen.
void BM_FrameOfUnchangedText(benchmark::State& state) {
    engine::ecs::App app;
    app.add_plugin(ui::UiPlugin{engine::ui::test_support::dejavu_path()});
    ui::Node col;
    col.width = ui::px(420);
    col.height = ui::px(220);
    col.flex_direction = ui::FlexDirection::Column;
    col.overflow = {ui::OverflowAxis::Visible, ui::OverflowAxis::Scroll};
    auto root = app.world().spawn(col, ui::ScrollPosition{});
    for (int i = 0; i < 200; ++i) {
        auto line = app.world().spawn(
            ui::Node{}, ui::Text{"Player" + std::to_string(i) + ": hello there, how are you today?", 14});
        app.world().set_parent(line, root);
    }
    // The first frame meets the new text, so it runs before the count is taken and its shaping is
    // not charged to the timed frames.
    app.update();
    const auto& font = app.world().resource<ui::UiFont>();
    const auto shapes = font.shapes->shape_count();
    for (auto _ : state)
        app.update();
    // The counter is compared across the whole loop, so a single extra shaping in one frame is
    // enough to fail the benchmark.
    if (font.shapes->shape_count() != shapes) state.SkipWithError("unchanged text was shaped again");
    // The growth per frame: 0 when nothing was shaped, and 200 if each line were shaped once in
    // every frame.
    state.counters["shapes_per_frame"] =
        static_cast<double>(font.shapes->shape_count() - shapes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOfUnchangedText)->Unit(benchmark::kMicrosecond);

}  // namespace
