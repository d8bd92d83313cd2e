#pragma once
// Text: one font file, shaped by HarfBuzz once per distinct string, broken into lines and aligned
// at any size without shaping again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

namespace engine::ui {

enum class JustifyText : std::uint8_t { Left, Center, Right };

// A glyph as shaped, in em units (multiply by the font size in pixels).
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    float advance = 0.0f;
    glm::vec2 offset{0.0f};
};

// A piece of a paragraph between break opportunities: a word and the spaces after it.
struct ShapedWord {
    std::uint32_t first = 0, count = 0;  // glyphs in ShapedText::glyphs
    float width = 0.0f;                  // advance of the word without its trailing spaces
    float space = 0.0f;                  // advance of the trailing spaces
    bool ends_paragraph = false;         // a line break follows ("\n" or the end of the text)
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    std::vector<ShapedWord> words;
};

// A glyph placed by layout: pen position on the baseline, relative to the text box's top left corner.
struct PlacedGlyph {
    std::uint32_t glyph = 0;
    glm::vec2 pos{0.0f};
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    glm::vec2 size{0.0f};  // width of the widest line, height of all lines
    std::uint32_t lines = 0;
};

struct FontMetrics {
    float ascent = 0.0f;       // em units, positive
    float descent = 0.0f;      // em units, positive below the baseline
    float line_height = 0.0f;  // em units
};

// A font face for shaping and rasterising. Not copyable; shared by reference.
class Font {
public:
    // Loads the face; on failure, returns null and fills `error` with a readable reason.
    static std::unique_ptr<Font> load(const std::string& path, std::string& error);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const FontMetrics& metrics() const { return metrics_; }
    // The glyph drawn for characters this face has no glyph for.
    std::uint32_t fallback_glyph() const { return fallback_; }
    ShapedText shape(std::string_view text) const;

    struct Bitmap {
        int width = 0, height = 0;
        glm::ivec2 bearing{0};  // from the pen position to the bitmap's top left, y down
        std::vector<std::uint8_t> pixels;
    };
    // Coverage bitmap of one glyph at a pixel size.
    Bitmap rasterize(std::uint32_t glyph, float size_px) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    FontMetrics metrics_;
    std::uint32_t fallback_ = 0;
};

// Breaks shaped text into lines no wider than `max_width` (none: only at "\n") and places the glyphs;
// each line is aligned inside `box_width` (none: inside the widest line).
TextLayout layout_text(const ShapedText& shaped, const FontMetrics& metrics, float size_px,
                       std::optional<float> max_width, JustifyText justify,
                       std::optional<float> box_width = std::nullopt);

// Size of the text broken as layout_text would break it, without placing glyphs.
glm::vec2 measure_text(const ShapedText& shaped, const FontMetrics& metrics, float size_px,
                       std::optional<float> max_width);

// Shaping results by string. Strings not asked for during `keep_frames` calls to end_frame() are dropped.
class ShapeCache {
public:
    explicit ShapeCache(const Font& font, std::uint32_t keep_frames = 120)
        : font_(font), keep_(keep_frames) {}
    const ShapedText& get(const std::string& text);
    void end_frame();
    // How many times HarfBuzz has run: unchanged text must not add to it.
    std::uint64_t shape_count() const { return shapes_; }
    std::size_t size() const { return entries_.size(); }
    const Font& font() const { return font_; }

private:
    struct Entry {
        ShapedText shaped;
        std::uint64_t last_used = 0;
    };
    const Font& font_;
    std::uint32_t keep_;
    std::uint64_t frame_ = 0;
    std::uint64_t shapes_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace engine::ui
