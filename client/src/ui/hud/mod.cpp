/*
 * Wires the HUD into the application and holds three small helpers that belong to no single
 * window. HudPlugin::build creates the shared resources, registers the functions that fill the
 * windows, and schedules the systems, nearly all of them only while in the game state. Those
 * systems talk to each other through the resources, so where one needs another's result of the
 * same frame the order is stated with before or after. The helpers hash a chest's contents, note
 * whether the pointer is over the HUD, and decide whether typing belongs to a text field.
 */
#include "client/src/ui/hud/mod.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "client/src/ui/hud/actionbar.hpp"
#include "client/src/ui/hud/admin.hpp"
#include "client/src/ui/hud/bars.hpp"
#include "client/src/ui/hud/character.hpp"
#include "client/src/ui/hud/chat.hpp"
#include "client/src/ui/hud/chests.hpp"
#include "client/src/ui/hud/corpse.hpp"
#include "client/src/ui/hud/held.hpp"
#include "client/src/ui/hud/house_panel.hpp"
#include "client/src/ui/hud/hud_input.hpp"
#include "client/src/ui/hud/inventory.hpp"
#include "client/src/ui/hud/item_click.hpp"
#include "client/src/ui/hud/labels.hpp"
#include "client/src/ui/hud/layout.hpp"
#include "client/src/ui/hud/paperdoll.hpp"
#include "client/src/ui/hud/pause.hpp"
#include "client/src/ui/hud/plates.hpp"
#include "client/src/ui/hud/tooltip.hpp"
#include "client/src/ui/hud/tune.hpp"
#include "client/src/ui/hud/vendor.hpp"
#include "client/src/ui/hud/windows.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/src/world/input.hpp"
#include "client/src/world/mod.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/components.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

void HudPlugin::build(ecs::App& app) {
    app.init_resource<HeldItem>();
    app.init_resource<VendorUi>();
    app.init_resource<Dragging>();
    app.init_resource<WindowPositions>();
    app.init_resource<WindowContentBuilders>();
    {
        // The tables are indexed by the numeric value of WindowKind, so an entry follows its kind
        // even if the enum is reordered. The namespaces differ, but the functions must share the
        // table's signature.
        auto& fill = app.world().resource_mut<WindowContentBuilders>().of;
        fill[size_t(WindowKind::Inventory)] = slots::fill_inventory;
        fill[size_t(WindowKind::Player)] = slots::fill_player;
        fill[size_t(WindowKind::Vendor)] = slots::fill_vendor;
        fill[size_t(WindowKind::TradeChest)] = slots::fill_trade_chest;
        fill[size_t(WindowKind::Corpse)] = slots::fill_corpse;
        fill[size_t(WindowKind::HouseChest)] = slots::fill_house_chest;
        fill[size_t(WindowKind::Admin)] = admin::fill_window;
        fill[size_t(WindowKind::Tune)] = tuning::fill_window;
        auto& stale = app.world().resource_mut<WindowContentBuilders>().stale;
        // Only these two kinds get a staleness check here; the entries of the others keep their
        // initial value.
        stale[size_t(WindowKind::Admin)] = admin::window_stale;
        stale[size_t(WindowKind::Tune)] = tuning::window_stale;
    }
    app.init_resource<UiHovered>();
    app.init_resource<WorldLabels>();
    app.init_resource<ChatLog>();
    app.init_resource<ChatExtras>();
    app.init_resource<chat::ChatPinned>();
    app.init_resource<plates::FpsMode>();
    app.init_resource<VendorShop>();
    app.init_resource<CorpseLootState>();
    app.init_resource<HouseChestState>();
    app.init_resource<HudFlags>();
    app.init_resource<SelectedHouse>();
    app.init_resource<AdminState>();
    app.init_resource<KeyboardCaptured>();
    app.init_resource<TextFocus>();

    // Setup and teardown run once per change of state, while the systems below run every frame
    // between them.
    app.add_systems(ecs::OnEnter(AppState::Game), ECS_SYSTEM(setup::setup_hud));
    app.add_systems(ecs::OnExit(AppState::Game), ECS_SYSTEM(setup::teardown_hud));
    app.add_plugin(PaperdollPlugin{});

    // One condition is shared by the registrations below. The password dialog is the exception and
    // has its own, wider one.
    const auto in_game = ecs::run_if(ecs::in_state(AppState::Game));
    app.add_systems(ecs::Update, ECS_SYSTEM(setup::apply_icon_paths), ECS_SYSTEM(hud::ui_hover_system),
                    in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(windows::ensure_windows), ECS_SYSTEM(windows::window_drag_system),
                    ECS_SYSTEM(windows::window_close_system), ECS_SYSTEM(windows::keep_windows_on_screen),
                    in_game);
    app.init_resource<TuneState>();
    app.add_systems(ecs::Update, ECS_SYSTEM(tuning::tuning_button_system),
                    ECS_SYSTEM(tuning::worn_labels_system), ECS_SYSTEM(tuning::held_labels_system), in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(hud::admin_visibility_system),
                    ECS_SYSTEM(admin::admin_button_system), ECS_SYSTEM(admin::grip_labels_system), in_game);
    // Before the chat's input, so that the Enter or Escape that closes the chat is not also a shortcut.
    app.add_systems(ecs::Update, ECS_SYSTEM(hud::hud_input_system), ecs::after(input::pick_system),
                    ecs::before(input::placement_system), ecs::before(chat::chat_input_system), in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(pause::ensure_pause_menu), ECS_SYSTEM(pause::pause_menu_system),
                    in_game);
    // The character list opens the password dialog too.
    app.add_systems(
        ecs::Update, ECS_SYSTEM(pause::ensure_pw_change), ECS_SYSTEM(pause::pw_change_system),
        ecs::run_if(ecs::any_of(ecs::in_state(AppState::Game), ecs::in_state(AppState::Characters))));
    // Runs after the text fields have handled their input, so that a focus gained or lost in this
    // frame already counts.
    app.add_systems(ecs::Update, ECS_SYSTEM(hud::game_field_capture), ecs::after(widgets::text_field_system),
                    in_game);
    // Item controls. A press and release within one frame picks up and drops in that frame: the drop
    // runs after the press, so nothing stays on the pointer (at worst a stack moves onto itself).
    app.add_systems(ecs::Update, ECS_SYSTEM(slots::slot_click_system), ECS_SYSTEM(slots::mouse_click_system),
                    ECS_SYSTEM(slots::vendor_tab_system), ECS_SYSTEM(slots::tooltip_system),
                    ECS_SYSTEM(slots::held_item_follow), ECS_SYSTEM(slots::held_item_visual), in_game);
    // Registered apart from the others because the ordering applies to this system alone.
    app.add_systems(ecs::Update, ECS_SYSTEM(slots::held_drop_system), ecs::after(slots::slot_click_system),
                    in_game);
    app.add_systems(ecs::Update, ECS_SYSTEM(chat::chat_input_system), ECS_SYSTEM(chat::update_chat_log),
                    ECS_SYSTEM(chat::chat_scroll_system), ECS_SYSTEM(chat::chat_scrollbar_system),
                    ECS_SYSTEM(setup::gather_bar_system), ECS_SYSTEM(actionbar::actionbar_icon_system),
                    ECS_SYSTEM(actionbar::actionbar_click_system), ECS_SYSTEM(plates::update_player_plate),
                    ECS_SYSTEM(plates::update_target_plate), ECS_SYSTEM(plates::fps_overlay),
                    ECS_SYSTEM(plates::update_world_labels), ECS_SYSTEM(house::ensure_house_panel),
                    ECS_SYSTEM(house::house_panel_system), ECS_SYSTEM(house::ensure_demolish_confirm),
                    ECS_SYSTEM(house::demolish_confirm_system), in_game);
}

namespace hud {
namespace {

// SipHash with c compression and d finalisation rounds over a stream fed piecewise.
template <int C, int D>
class SipHasher {
public:
    // The start words are the ones SipHash prescribes. The first key half goes into words 0 and 2,
    // the second into words 1 and 3.
    SipHasher(uint64_t k0, uint64_t k1)
        : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull} {}

    // Bytes collect in tail_ from the lowest position up, and a full word is mixed in at once.
    // After 10 bytes one word has been compressed and two bytes wait in bits 0 to 15. How the
    // input is split over calls makes no difference, so callers must mark the borders between
    // fields themselves.
    void write(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            tail_ |= uint64_t(p[i]) << (8 * (len_ % 8));
            ++len_;
            if (len_ % 8 == 0) {
                compress(tail_);
                tail_ = 0;
            }
        }
    }
    // Sends the low byte first, independent of the machine's byte order: 258 in 4 bytes becomes 02
    // 01 00 00.
    void write_le(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            write_byte(uint8_t(value >> (8 * i)));
    }
    void write_byte(uint8_t b) { write(&b, 1); }

    // At most 7 bytes are waiting, in bits 0 to 55, so the length fits into the top byte without
    // touching them. The call changes the state, so it ends the stream: a second call would give
    // another value.
    uint64_t finish() {
        compress(tail_ | (uint64_t(len_ & 0xff) << 56));
        v_[2] ^= 0xff;
        for (int i = 0; i < D; ++i)
            round();
        return v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
    }

private:
    // The count must lie between 1 and 63; with 0 the right shift would be by 64, which is
    // undefined.
    static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        // The bindings are references, so the steps work on v_ directly. Each step uses results of
        // earlier ones, and reordering dependent steps would change every hash.
        auto& [v0, v1, v2, v3] = v_;
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(uint64_t m) {
        // The word goes into v3 before the rounds and into v0 after them; both halves are part of
        // the algorithm.
        v_[3] ^= m;
        for (int i = 0; i < C; ++i)
            round();
        v_[0] ^= m;
    }

    std::array<uint64_t, 4> v_;
    uint64_t tail_ = 0;  // bytes of the unfinished 8-byte word, little-endian
    uint64_t len_ = 0;   // bytes written; only its low byte enters the hash
};

}  // namespace

// Folds the slots in order and then the coins into one number, so a changed item, amount, position
// or coin count changes the input. Equal contents give equal signatures; the reverse is very
// likely but not certain, as with any hash.
uint64_t chest_signature(const shared::proto::ChestSnapshot* chest) {
    SipHasher<1, 3> h(0, 0);
    // No chest hashes as an empty stream. That differs from a chest without slots, which still
    // feeds its 8 coin bytes.
    if (!chest) return h.finish();
    for (const auto& slot : chest->items.slots) {
        if (!slot) {
            // An empty slot leaves a byte too, so moving an item to another slot alters the
            // stream.
            h.write_byte(0x00);
            continue;
        }
        h.write(slot->name.data(), slot->name.size());
        // Ends the name with a byte that does not occur in valid UTF-8, since the hasher itself
        // sees no border between name and amount. A stack of 3 "Ore" feeds 3 + 1 + 4 = 8 bytes.
        h.write_byte(0xFF);
        h.write_le(uint32_t(slot->amount), 4);
    }
    h.write_le(uint64_t(chest->coins), 8);
    return h.finish();
}

void ui_hover_system(ecs::World& world) {
    // Starts from false each frame, so the flag drops as soon as no blocking node is hovered or
    // pressed.
    bool over = false;
    for (auto [e, interaction] : world.query<const ui::Interaction&>(ecs::With<BlocksClicks>{}))
        if (interaction != ui::Interaction::None) over = true;
    world.resource_mut<UiHovered>().value = over;
}

void game_field_capture(ecs::World& world) {
    const std::optional<ecs::Entity> field = widgets::focused_field(world);
    // The condition covers both tests: a focused field other than the chat bar captures the
    // keyboard outright. With the chat bar focused, or nothing, chat_open decides, so a focused
    // chat bar alone is not enough.
    const bool captured = field && !world.has<ChatBar>(*field) ? true : world.resource<HudFlags>().chat_open;
    world.resource_mut<KeyboardCaptured>().value = captured;
}

}  // namespace hud
}  // namespace client
