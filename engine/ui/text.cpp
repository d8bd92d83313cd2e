/*
 * Turns a font file and a string into positioned glyphs and coverage bitmaps. Font::load opens the
 * file twice, in FreeType for outlines and in HarfBuzz for shaping, and both must succeed before a
 * Font exists. Font::shape yields glyphs and words in em units, so one result serves any size;
 * measure_text and layout_text scale it and get their lines from the same break_lines, which keeps
 * measured and drawn sizes in agreement. ShapeCache keeps shaped results by string and ages them
 * by calls to end_frame().
 */
#include "engine/ui/text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace engine::ui {

struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    // Font units per em. Dividing HarfBuzz advances and FreeType metrics by it gives em units:
    // 1024 units at 2048 per em is 0.5.
    float upem = 1.0f;
    // FreeType keeps one size per face: remember it to skip redundant calls.
    mutable FT_F26Dot6 current_size = 0;

    // Handles are null until load() makes them, so a load that stops halfway frees just what it
    // got. The face goes before the library because FT_Done_FreeType also destroys the faces still
    // open in it.
    ~Impl() {
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Font::~Font() = default;

std::unique_ptr<Font> Font::load(const std::string& path, std::string& error) {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        error = "cannot start the font rasteriser";
        return nullptr;
    }
    if (FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0) {
        error = fmt::format("cannot read the font file \"{}\"", path);
        return nullptr;
    }
    if (!FT_IS_SCALABLE(impl->face)) {
        error = fmt::format("the font file \"{}\" has no outlines", path);
        return nullptr;
    }
    // HarfBuzz reads the file itself rather than going through the FreeType face, so the two
    // handles have independent lifetimes.
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) {
        error = fmt::format("cannot read the font file \"{}\"", path);
        return nullptr;
    }
    hb_face_t* face = hb_face_create(blob, 0);
    // The face holds its own reference to the blob, and the font one to the face below, so
    // dropping ours leaves impl->hb as the sole owner to release.
    hb_blob_destroy(blob);
    impl->hb = hb_font_create(face);
    hb_face_destroy(face);
    impl->upem = static_cast<float>(impl->face->units_per_EM);
    // With the scale equal to the em size, HarfBuzz reports positions in whole font units, which
    // shape() divides by upem.
    hb_font_set_scale(impl->hb, impl->face->units_per_EM, impl->face->units_per_EM);

    std::unique_ptr<Font> font(new Font(std::move(impl)));
    const FT_Face f = font->impl_->face;
    const float upem = font->impl_->upem;
    font->metrics_.ascent = static_cast<float>(f->ascender) / upem;
    // FreeType gives the descender as negative below the baseline; the sign is turned so that
    // descent is positive.
    font->metrics_.descent = static_cast<float>(-f->descender) / upem;
    font->metrics_.line_height = static_cast<float>(f->height) / upem;
    // The replacement character if the face has it, else its "missing" glyph.
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font->impl_->hb, 0xFFFD, &g)) font->fallback_ = g;
    return font;
}

// Shapes each "\n"-separated paragraph on its own and cuts its glyphs into words. The newline
// itself is never shaped, so it leaves no glyph.
ShapedText Font::shape(std::string_view text) const {
    ShapedText out;
    hb_buffer_t* buf = hb_buffer_create();
    std::size_t start = 0;
    // The test is <= so that a final newline opens one more, empty paragraph: for "a\n" the second
    // pass starts at 2, equal to the size, and gives a second line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view para = text.substr(start, end - start);
        const auto word_begin = static_cast<std::uint32_t>(out.words.size());

        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf8(buf, para.data(), static_cast<int>(para.size()), 0, static_cast<int>(para.size()));
        // Clearing the buffer also unset its direction, script and language; they are guessed
        // afresh from this paragraph's characters.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(impl_->hb, buf, nullptr, 0);
        unsigned int n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);

        ShapedWord word;
        word.first = static_cast<std::uint32_t>(out.glyphs.size());
        bool in_space = false;
        for (unsigned int i = 0; i < n; ++i) {
            // A cluster is the byte offset in `para` the glyph came from, which leads back to the
            // source character even when shaping merged or split glyphs.
            const bool space = info[i].cluster < para.size() && para[info[i].cluster] == ' ';
            // A word closes at the first non-space after spaces. "a  b" gives one word of three
            // glyphs, with both spaces in `space`, then a word for "b".
            if (!space && in_space) {
                out.words.push_back(word);
                word = ShapedWord{};
                word.first = static_cast<std::uint32_t>(out.glyphs.size());
                in_space = false;
            }
            ShapedGlyph g;
            g.glyph = info[i].codepoint;
            g.advance = static_cast<float>(pos[i].x_advance) / impl_->upem;
            g.offset = {static_cast<float>(pos[i].x_offset) / impl_->upem,
                        -static_cast<float>(pos[i].y_offset) / impl_->upem};
            // Glyph 0 means the face lacks the character. The advance is read again because the
            // one from shaping belongs to glyph 0.
            if (g.glyph == 0 && fallback_ != 0) {
                g.glyph = fallback_;
                g.advance =
                    static_cast<float>(hb_font_get_glyph_h_advance(impl_->hb, fallback_)) / impl_->upem;
            }
            out.glyphs.push_back(g);
            ++word.count;
            if (space) {
                in_space = true;
                word.space += g.advance;
            } else {
                word.width += g.advance;
            }
        }
        word.ends_paragraph = true;
        // An empty paragraph still pushes a word with no glyphs, since break_lines makes lines out
        // of words and would otherwise lose the blank line.
        if (word.count > 0 || out.words.size() == word_begin)
            out.words.push_back(word);
        else
            out.words.back().ends_paragraph = true;
        if (end == text.size()) break;
        start = end + 1;
    }
    hb_buffer_destroy(buf);
    // The loop gave even an empty string one empty word; without it the text has no lines and no
    // height.
    if (text.empty()) out.words.clear();
    return out;
}

// Const, but it changes the size and glyph slot of the shared face, so calls on one Font must not
// overlap. On failure the bitmap returned is 0 by 0.
Font::Bitmap Font::rasterize(std::uint32_t glyph, float size_px) const {
    Bitmap b;
    // FreeType sizes are in 1/64 of a point, and at 72 dpi a point is a pixel: 12.5 px becomes
    // 800.
    const auto size = static_cast<FT_F26Dot6>(std::lround(size_px * 64.0f));
    if (size != impl_->current_size) {
        if (FT_Set_Char_Size(impl_->face, 0, size, 72, 72) != 0) return b;
        // Stored only after success, so a refused size is tried again next time.
        impl_->current_size = size;
    }
    if (FT_Load_Glyph(impl_->face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return b;
    const FT_GlyphSlot slot = impl_->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    b.width = static_cast<int>(bm.width);
    b.height = static_cast<int>(bm.rows);
    // bitmap_top counts upwards from the baseline, hence the sign.
    b.bearing = {slot->bitmap_left, -slot->bitmap_top};
    b.pixels.resize(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height));
    for (int y = 0; y < b.height; ++y) {
        // Rows in FreeType's buffer are `pitch` bytes apart, which may exceed the width; the copy
        // packs them tightly. It is needed anyway, as the next load overwrites the slot.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::copy(row, row + b.width, b.pixels.begin() + static_cast<std::ptrdiff_t>(y) * b.width);
    }
    return b;
}

namespace {

struct Line {
    std::size_t first, last;  // words [first, last)
    // Pixels, without the spaces after the last word.
    float width;
};

// Greedy breaking at spaces: a word goes to the next line when it would make the line wider than
// `max_width`; a word wider than that gets a line of its own.
std::vector<Line> break_lines(const ShapedText& shaped, float size_px, std::optional<float> max_width) {
    std::vector<Line> lines;
    const std::vector<ShapedWord>& words = shaped.words;
    // A hair of slack so that text measured at its own width is not broken again by rounding.
    const float limit = max_width ? *max_width + 0.01f : 0.0f;
    std::size_t first = 0;
    float width = 0.0f, pending_space = 0.0f;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const float w = words[i].width * size_px;
        // Spaces count only once another word follows them. With words of 3, spaces of 1 and a
        // maximum of 7, two words fit (3 + 1 + 3) and the third would make 11, so it starts a new
        // line. Requiring i > first gives each line at least one word, so an overwide word cannot
        // loop or leave an empty line.
        if (i > first && max_width && width + pending_space + w > limit) {
            lines.push_back({first, i, width});
            first = i;
            width = 0.0f;
            pending_space = 0.0f;
        }
        width += (i > first ? pending_space : 0.0f) + w;
        pending_space = words[i].space * size_px;
        if (words[i].ends_paragraph) {
            lines.push_back({first, i + 1, width});
            first = i + 1;
            width = 0.0f;
            pending_space = 0.0f;
        }
    }
    // Keeps the remaining words when the last one does not carry ends_paragraph, which shape()
    // sets.
    if (first < words.size()) lines.push_back({first, words.size(), width});
    return lines;
}

}  // namespace

glm::vec2 measure_text(const ShapedText& shaped, const FontMetrics& metrics, float size_px,
                       std::optional<float> max_width) {
    const std::vector<Line> lines = break_lines(shaped, size_px, max_width);
    glm::vec2 size{0.0f, metrics.line_height * size_px * static_cast<float>(lines.size())};
    for (const Line& l : lines)
        size.x = std::max(size.x, l.width);
    return size;
}

TextLayout layout_text(const ShapedText& shaped, const FontMetrics& metrics, float size_px,
                       std::optional<float> max_width, JustifyText justify, std::optional<float> box_width) {
    const std::vector<ShapedWord>& words = shaped.words;
    const std::vector<Line> lines = break_lines(shaped, size_px, max_width);
    TextLayout out;
    out.lines = static_cast<std::uint32_t>(lines.size());
    for (const Line& l : lines)
        out.size.x = std::max(out.size.x, l.width);
    const float line_height = metrics.line_height * size_px;
    out.size.y = line_height * static_cast<float>(lines.size());
    // The box only steers alignment; out.size.x stays the widest line.
    const float box = box_width ? *box_width : out.size.x;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        float x = 0.0f;
        // A 40 px line in a 100 px box starts at 30 when centred and at 60 when right-aligned. A
        // line wider than the box gets a negative x and overhangs.
        if (justify == JustifyText::Center) x = (box - l.width) / 2.0f;
        if (justify == JustifyText::Right) x = box - l.width;
        // The first baseline lies one ascent below the top, later ones a line height apart.
        const float baseline = static_cast<float>(li) * line_height + metrics.ascent * size_px;
        for (std::size_t wi = l.first; wi < l.last; ++wi) {
            const ShapedWord& w = words[wi];
            // Space glyphs are placed too; those ending a line fall beyond its width and do not
            // shift the alignment.
            for (std::uint32_t g = w.first; g < w.first + w.count; ++g) {
                const ShapedGlyph& sg = shaped.glyphs[g];
                out.glyphs.push_back({sg.glyph, glm::vec2(x, baseline) + sg.offset * size_px});
                x += sg.advance * size_px;
            }
        }
    }
    return out;
}

// The key is the string alone, as shaped text does not depend on size. The reference stays valid
// through later insertions, until end_frame() drops the entry.
const ShapedText& ShapeCache::get(const std::string& text) {
    auto it = entries_.find(text);
    if (it == entries_.end()) {
        ++shapes_;
        it = entries_.emplace(text, Entry{font_.shape(text), 0}).first;
    }
    it->second.last_used = frame_;
    return it->second.shaped;
}

void ShapeCache::end_frame() {
    ++frame_;
    // Before `keep_` frames have passed no entry can be old enough, so the scan is skipped.
    if (frame_ < keep_) return;
    // With keep_ at 120, an entry last used in frame 5 survives frame 125 and goes in frame 126.
    // Adding to last_used avoids an unsigned subtraction that could wrap.
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.last_used + keep_ < frame_; });
}

}  // namespace engine::ui
