#pragma once
// Drives the menu screens of the headless app as a player would: clicks at the centre of laid-out
// nodes, typed text and named keys, all through the platform's input messages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/tests/support/app_fixture.hpp"
#include "engine/platform/input.hpp"
#include "engine/ui/components.hpp"

namespace client::test {

namespace ui = engine::ui;
namespace platform = engine::platform;
using engine::ecs::Entity;

// The designed colours, written out here rather than taken from the client's palette, so that a slip in
// the palette shows up in the tests.
namespace designed {
inline constexpr ui::Color kText = ui::Color::srgb(0.95f, 0.95f, 0.95f);
inline constexpr ui::Color kButton = ui::Color::srgb(0.25f, 0.28f, 0.30f);
inline constexpr ui::Color kHovered = ui::Color::srgb(0.35f, 0.40f, 0.42f);
inline constexpr ui::Color kPressed =
    ui::Color::srgb(0.20f, 0.60f, 0.70f);  // also the selected row and class
inline constexpr ui::Color kFocusBorder = ui::Color::srgb(0.30f, 0.50f, 0.70f);
inline constexpr ui::Color kNotice = ui::Color::srgb(0.90f, 0.30f, 0.30f);
inline constexpr ui::Color kLockedClass = ui::Color::srgba(0.25f, 0.28f, 0.30f, 0.35f);
}  // namespace designed

class ScreensFixture : public AppFixture {
protected:
    // The text of a node's first text child (or of the node itself).
    std::string label_of(Entity e) {
        if (const auto* t = world().get<ui::Text>(e)) return t->text;
        for (Entity c : world().children(e))
            if (const auto* t = world().get<ui::Text>(c)) return t->text;
        return {};
    }
    // The shown interactive node whose label is `label`.
    std::optional<Entity> find(std::string_view label) {
        for (auto [e, interaction, node] : world().query<const ui::Interaction&, const ui::ComputedNode&>())
            if (node.displayed && label_of(e) == label) return e;
        return std::nullopt;
    }
    Entity button(std::string_view label) {
        auto e = find(label);
        EXPECT_TRUE(e) << "no button \"" << label << "\"";
        return e.value_or(Entity{});
    }
    template <class M>
    std::vector<Entity> all_with() {
        std::vector<Entity> out;
        for (auto [e, m] : world().query<const M&>())
            out.push_back(e);
        return out;
    }
    template <class M>
    Entity one() {
        auto v = all_with<M>();
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? Entity{} : v.front();
    }
    template <class M>
    std::string text_of() {
        return label_of(one<M>());
    }
    std::string notice() { return text_of<NoticeText>(); }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (Entity e : world().children(one<CharacterListRoot>()))
            out.push_back(label_of(e));
        return out;
    }
    bool shows(const std::string& text) {
        for (auto [e, t] : world().query<const ui::Text&>())
            if (t.text == text) return true;
        return false;
    }
    Entity row(size_t i) {
        for (auto [e, r] : world().query<const CharacterRow&>())
            if (r.index == i) return e;
        ADD_FAILURE() << "no row " << i;
        return {};
    }

    ui::Color background(Entity e) { return world().get<ui::BackgroundColor>(e)->color; }

    void point_at(Entity e) {
        const auto* n = world().get<ui::ComputedNode>(e);
        ASSERT_TRUE(n) << "node not laid out";
        res<ui::UiPointer>().position = (n->rect.min + n->rect.max) * 0.5f;
    }
    void mouse(platform::MouseButton b, platform::ButtonState s) {
        world().write_message(platform::MouseButtonInput{b, s});
    }
    // Press (one frame) and release (one frame): the screen handles the press in the second frame; a
    // third frame lets a requested state take effect and lays out the new screen.
    void click(Entity e, platform::MouseButton b = platform::MouseButton::Left) {
        point_at(e);
        mouse(b, platform::ButtonState::Pressed);
        step();
        mouse(b, platform::ButtonState::Released);
        step(2);
    }
    void click(std::string_view label) { click(button(label)); }

    // One key press per character, all in one frame.
    void type(std::string_view text) {
        for (size_t i = 0; i < text.size();) {
            const unsigned char lead = static_cast<unsigned char>(text[i]);
            const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            const std::string c(text.substr(i, n));
            world().write_message(
                platform::KeyboardInput{.key = platform::Key::Unidentified,
                                        .logical_key = platform::LogicalKey::character_key(c),
                                        .state = platform::ButtonState::Pressed,
                                        .text = c});
            i += n;
        }
        step();
    }
    void press(platform::Key key, platform::NamedKey named) {
        world().write_message(platform::KeyboardInput{.key = key,
                                                      .logical_key = platform::LogicalKey::named_key(named),
                                                      .state = platform::ButtonState::Pressed});
        step();
        world().write_message(platform::KeyboardInput{.key = key,
                                                      .logical_key = platform::LogicalKey::named_key(named),
                                                      .state = platform::ButtonState::Released});
        step();
    }
    void enter() { press(platform::Key::Enter, platform::NamedKey::Enter); }
    void fill(Entity field, std::string_view text) {
        click(field);
        type(text);
    }
    template <class M>
    void fill(std::string_view text) {
        fill(one<M>(), text);
    }
    template <class M>
    std::string value() {
        return world().get<TextField>(one<M>())->text;
    }
};

}  // namespace client::test
