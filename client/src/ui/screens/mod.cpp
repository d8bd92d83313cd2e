/*
 * Wires the menu screens into the app and holds the small helpers they share. Each screen follows
 * one pattern: a setup system on entering its state, update systems that run only in that state,
 * and removal of the menu nodes on leaving it. Buttons carry an action value, and a screen's
 * update fetches the newly pressed ones through the shared helper. Status messages take the other
 * way: a screen writes them into the session, and one system copies them to the notice line.
 */
#include "client/src/ui/screens/mod.hpp"

#include "client/src/hud_state.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/build.hpp"
#include "client/src/ui/screens/accounts.hpp"
#include "client/src/ui/screens/characters.hpp"
#include "client/src/ui/screens/create.hpp"
#include "client/src/ui/screens/info.hpp"
#include "client/src/ui/screens/info_stage.hpp"
#include "client/src/ui/screens/intro.hpp"
#include "client/src/ui/screens/join.hpp"
#include "client/src/ui/screens/login.hpp"
#include "client/src/ui/screens/model_browser.hpp"
#include "client/src/ui/screens/preview.hpp"
#include "client/src/ui/screens/settings.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/platform/window_plugin.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace client {
namespace ecs = engine::ecs;
namespace ui = engine::ui;

// Resources, setup, clean-up and updates are registered in that order. A new menu screen needs an
// OnEnter line, a place in the OnExit loop and an update bound to its state.
void ScreensPlugin::build(ecs::App& app) {
    // The screens are UI nodes driven by keyboard and mouse; a windowed start-up has added both
    // already, a headless app gets them here.
    app.add_plugin(engine::platform::InputPlugin{});
    // The test keeps an existing UI plugin and its font; font_path matters only when there is
    // none.
    if (!app.has_plugin<ui::UiPlugin>()) app.add_plugin(ui::UiPlugin{.font_path = font_path});

    // These must exist before the first screen runs, because the systems fetch them without
    // testing for absence, as info_model_view does with InfoState and ModelBrowser.
    app.init_resource<InfoState>();
    app.init_resource<InfoStage>();
    app.init_resource<ModelBrowser>();
    app.init_resource<AdminAccounts>();
    app.init_resource<TextFocus>();
    app.init_resource<HudFlags>();  // the character screen opens the password dialog

    app.add_systems(ecs::OnEnter(AppState::Intro), ECS_SYSTEM(intro::setup_intro));
    app.add_systems(ecs::OnEnter(AppState::JoinServer), ECS_SYSTEM(join::setup_join_server));
    app.add_systems(ecs::OnEnter(AppState::Login), ECS_SYSTEM(login::setup_login));
    app.add_systems(ecs::OnEnter(AppState::Characters), ECS_SYSTEM(characters::setup_characters));
    app.add_systems(ecs::OnEnter(AppState::CreateCharacter), ECS_SYSTEM(create::setup_create_character));
    app.add_systems(ecs::OnEnter(AppState::Settings), ECS_SYSTEM(settings::setup_settings));
    app.add_systems(ecs::OnEnter(AppState::Info), ECS_SYSTEM(info::setup_info));
    app.add_systems(ecs::OnEnter(AppState::Accounts), ECS_SYSTEM(accounts::setup_accounts));

    // One shared exit system removes the nodes of whichever menu is being left. A state missing
    // from this list would leave its menu standing over the next screen.
    for (AppState s : {AppState::Intro, AppState::JoinServer, AppState::Login, AppState::Characters,
                       AppState::CreateCharacter, AppState::Settings, AppState::Info, AppState::Accounts})
        app.add_systems(ecs::OnExit(s), ECS_SYSTEM(widgets::despawn_menu));
    // Extra exit work of three screens, on top of the removal above: a pending connection, the
    // password dialog and the information screen's own clean-up.
    app.add_systems(ecs::OnExit(AppState::JoinServer), ECS_SYSTEM(join::cleanup_join_server));
    app.add_systems(ecs::OnExit(AppState::Characters), ECS_SYSTEM(widgets::close_pw_overlay));
    app.add_systems(ecs::OnExit(AppState::Info), ECS_SYSTEM(info::cleanup_info));

    // Registered without a state condition, so text fields, hover colours and notices work on
    // whatever screen is up and need no registration per screen.
    app.add_systems(ecs::Update, ECS_SYSTEM(widgets::text_field_system),
                    ECS_SYSTEM(widgets::button_hover_system), ECS_SYSTEM(screens::update_notice));

    // From here on each group is bound to its state, so a screen's update cannot act on presses
    // while another screen is open.
    app.add_systems(ecs::Update, ECS_SYSTEM(intro::update_intro),
                    ecs::run_if(ecs::in_state(AppState::Intro)));
    app.add_systems(ecs::Update, ECS_SYSTEM(info::update_info), ECS_SYSTEM(info::ensure_info_stage),
                    ecs::run_if(ecs::in_state(AppState::Info)));
    app.add_systems(ecs::Update, ECS_SYSTEM(info::info_model_view), ECS_SYSTEM(info::info_model_buttons),
                    ECS_SYSTEM(info::info_model_labels), ecs::run_if(ecs::in_state(AppState::Info)));
    app.add_systems(ecs::Update, ECS_SYSTEM(accounts::update_accounts),
                    ecs::run_if(ecs::in_state(AppState::Accounts)));
    app.add_systems(ecs::Update, ECS_SYSTEM(join::update_join_server),
                    ecs::run_if(ecs::in_state(AppState::JoinServer)));
    app.add_systems(ecs::Update, ECS_SYSTEM(login::update_login), ECS_SYSTEM(login::update_remember_dot),
                    ECS_SYSTEM(login::update_create_button), ecs::run_if(ecs::in_state(AppState::Login)));
    app.add_systems(ecs::Update, ECS_SYSTEM(characters::update_characters),
                    ecs::run_if(ecs::in_state(AppState::Characters)));
    // The character preview comes as a plugin of its own and is added without a state condition
    // here.
    app.add_plugin(CharPreviewPlugin{});
    app.add_systems(ecs::Update, ECS_SYSTEM(create::update_create_character),
                    ecs::run_if(ecs::in_state(AppState::CreateCharacter)));
    app.add_systems(ecs::Update, ECS_SYSTEM(settings::update_settings),
                    ECS_SYSTEM(settings::update_settings_labels),
                    ecs::run_if(ecs::in_state(AppState::Settings)));
}

namespace screens {

// Gives copies of the actions, so the caller may change the world while going through them. Two
// buttons pressed in one frame give two entries.
std::vector<MenuAction> actions(ecs::World& world) {
    std::vector<MenuAction> out;
    // The change filter drops buttons that are merely still held, and the test below drops changes
    // to hover or none. Without the filter a held button would act again each frame.
    for (auto [e, interaction, action] :
         world.query<const ui::Interaction&, const MenuAction&>(ecs::Changed<ui::Interaction>{}))
        if (interaction == ui::Interaction::Pressed) out.push_back(action);
    return out;
}

// Starts empty; update_notice fills it by its marker, so a screen only has to write
// Session::status.
void spawn_notice(widgets::Parent parent) {
    build::label(parent, {}, build::kNotice, NoticeText{});
}

void update_notice(ecs::World& world) {
    build::set_text<NoticeText>(world, world.resource<Session>().status);
}

bool enter_pressed(const ecs::World& world) {
    // Without the key resource the answer is false instead of a failure. just_pressed is true for
    // the frame of the press alone, so holding Enter does not repeat a request.
    const auto* keys = world.get_resource<engine::platform::ButtonInput<engine::platform::Key>>();
    return keys && keys->just_pressed(engine::platform::Key::Enter);
}

}  // namespace screens
}  // namespace client
