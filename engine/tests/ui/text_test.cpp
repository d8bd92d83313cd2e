// Shaping, line breaking, alignment and the glyph atlas against the real DejaVu Sans.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/tests/ui/test_font.hpp"
#include "engine/ui/glyph_atlas.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {
namespace {

class TextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        font_ = Font::load(test_support::dejavu_path(), error).release();
        ASSERT_NE(font_, nullptr) << error;
    }
    static void TearDownTestSuite() { delete font_; }
    static Font* font_;

    TextLayout lay(const std::string& s, float size, std::optional<float> max_w = std::nullopt,
                   JustifyText j = JustifyText::Left, std::optional<float> box = std::nullopt) {
        shaped_ = font_->shape(s);
        return layout_text(shaped_, font_->metrics(), size, max_w, j, box);
    }
    ShapedText shaped_;
};
Font* TextTest::font_ = nullptr;

TEST_F(TextTest, MissingFontIsAReadableError) {
    std::string error;
    EXPECT_EQ(Font::load("/nonexistent/font.ttf", error), nullptr);
    EXPECT_EQ(error, "cannot read the font file \"/nonexistent/font.ttf\"");
}

TEST_F(TextTest, OneLineSizeScalesWithFontSize) {
    const TextLayout a = lay("Join Server", 22);
    const TextLayout b = lay("Join Server", 44);
    EXPECT_EQ(a.lines, 1u);
    EXPECT_EQ(a.glyphs.size(), 11u);
    EXPECT_GT(a.size.x, 100.0f);
    EXPECT_LT(a.size.x, 140.0f);
    EXPECT_FLOAT_EQ(b.size.x, 2 * a.size.x);
    EXPECT_FLOAT_EQ(a.size.y, font_->metrics().line_height * 22);
    // Glyphs advance left to right on the first baseline.
    EXPECT_FLOAT_EQ(a.glyphs[0].pos.y, font_->metrics().ascent * 22);
    for (std::size_t i = 1; i < a.glyphs.size(); ++i)
        EXPECT_GT(a.glyphs[i].pos.x, a.glyphs[i - 1].pos.x);
}

TEST_F(TextTest, WrapsAtSpacesAndHonoursNewlines) {
    const float one = lay("word", 20).size.x;
    const float space = lay("word word", 20).size.x - 2 * one;
    struct Case {
        std::string text;
        std::optional<float> max;
        std::uint32_t lines;
        float width;
    };
    const Case cases[] = {
        {"word word word", std::nullopt, 1, 3 * one + 2 * space},
        {"word word word", 2 * one + space, 2, 2 * one + space},
        {"word word word", 2 * one + space - 1, 3, one},
        {"word word word", 0.0f, 3, one},  // narrowest: a word per line, never split
        {"word\nword word", std::nullopt, 2, 2 * one + space},
        {"word\n\nword", std::nullopt, 3, one},
        {"", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const TextLayout l = lay(c.text, 20, c.max);
        EXPECT_EQ(l.lines, c.lines) << c.text << " max " << c.max.value_or(-1);
        EXPECT_NEAR(l.size.x, c.width, 1e-3) << c.text << " max " << c.max.value_or(-1);
    }
    // The second line starts again at the left edge, one line lower.
    const TextLayout l = lay("word word", 20, one);
    EXPECT_FLOAT_EQ(l.glyphs[5].pos.x, 0.0f);
    EXPECT_FLOAT_EQ(l.glyphs[5].pos.y - l.glyphs[0].pos.y, font_->metrics().line_height * 20);
}

TEST_F(TextTest, AlignsLinesInTheBox) {
    const float w = lay("ab", 20).size.x;
    EXPECT_FLOAT_EQ(lay("ab", 20, std::nullopt, JustifyText::Left, 100.0f).glyphs[0].pos.x, 0.0f);
    EXPECT_FLOAT_EQ(lay("ab", 20, std::nullopt, JustifyText::Center, 100.0f).glyphs[0].pos.x, (100 - w) / 2);
    EXPECT_FLOAT_EQ(lay("ab", 20, std::nullopt, JustifyText::Right, 100.0f).glyphs[0].pos.x, 100 - w);
    // Without a box, the shorter line is aligned within the widest.
    const TextLayout two = lay("abab\nab", 20, std::nullopt, JustifyText::Right);
    EXPECT_NEAR(two.glyphs[4].pos.x, two.size.x - w, 1e-3);
}

TEST_F(TextTest, MissingCharactersGetTheFallbackGlyph) {
    ASSERT_NE(font_->fallback_glyph(), 0u);
    // DejaVu Sans has the symbols the screens use, but no CJK.
    for (const char* s : {"…", "—", "∞", "★", "·"}) {
        const ShapedText t = font_->shape(s);
        ASSERT_EQ(t.glyphs.size(), 1u) << s;
        EXPECT_NE(t.glyphs[0].glyph, font_->fallback_glyph()) << s;
    }
    const ShapedText t = font_->shape(
        "a\xe4\xb8\x80"
        "b");
    ASSERT_EQ(t.glyphs.size(), 3u);
    EXPECT_EQ(t.glyphs[1].glyph, font_->fallback_glyph());
    EXPECT_GT(t.glyphs[1].advance, 0.0f);
}

TEST_F(TextTest, CacheShapesEachStringOnce) {
    ShapeCache cache(*font_, 2);
    const ShapedText* first = &cache.get("Inventory");
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(&cache.get("Inventory"), first);
        cache.end_frame();
    }
    EXPECT_EQ(cache.shape_count(), 1u);
    cache.get("Player");
    EXPECT_EQ(cache.shape_count(), 2u);
    // Strings unused for longer than the keep window are dropped.
    for (int frame = 0; frame < 4; ++frame) {
        cache.get("Player");
        cache.end_frame();
    }
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(TextTest, AtlasRasterisesEachGlyphOnce) {
    GlyphAtlas atlas(*font_, 256);
    const std::uint32_t a = font_->shape("A").glyphs[0].glyph;
    const GlyphSlot* s = atlas.get(a, 32);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->size.x, 10);
    EXPECT_GT(s->size.y, 15);
    EXPECT_LT(s->bearing.y, 0);  // drawn above the baseline
    const auto v = atlas.version();
    EXPECT_EQ(atlas.get(a, 32), s);
    EXPECT_EQ(atlas.version(), v);
    // Coverage was copied: some texel inside the slot is fully covered.
    int full = 0;
    for (int y = 0; y < s->size.y; ++y)
        for (int x = 0; x < s->size.x; ++x)
            full += atlas.pixels()[(s->origin.y + y) * atlas.size() + s->origin.x + x] == 255;
    EXPECT_GT(full, 10);
    // A space has no bitmap; another size is another slot.
    EXPECT_EQ(atlas.get(font_->shape(" ").glyphs[0].glyph, 32)->size, glm::ivec2(0));
    EXPECT_NE(atlas.get(a, 16), s);
    // A full atlas says so instead of overwriting.
    GlyphAtlas tiny(*font_, 40);
    EXPECT_EQ(tiny.get(a, 64), nullptr);
}

}  // namespace
}  // namespace engine::ui
