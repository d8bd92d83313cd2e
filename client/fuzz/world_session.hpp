#pragma once
// The fuzzed entry point of the whole client: the bytes become batches of server messages (each one
// encoded and decoded again, so only what the decoder accepts gets through), handed to the dispatcher
// of the app start-up assembles, headless, and stepped a few frames after each batch. World, HUD and
// every other plugin see them as they would from a server. Shared by the libFuzzer target and the
// seed-corpus test of the normal build.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "client/fuzz/server_values.hpp"
#include "client/src/effects.hpp"
#include "client/src/hud_state.hpp"
#include "client/src/main.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "client/src/world/terrain.hpp"
#include "engine/ecs/ecs.hpp"
#include "shared/src/proto/framing.hpp"

namespace client::fuzz {

// Messages, batches and frames per input stay few: a frame of the whole client is most of what an input
// costs, and depth comes from the number of inputs. Each batch is followed by one frame.
inline constexpr int kMaxMessages = 24;
inline constexpr int kMaxBatches = 3;
// Leaving the game is cheap but coming back builds the whole scene again (most of what a game input
// costs many times over), so the inputs that do either are a few in a hundred, picked by values that
// libFuzzer's mutations (which favour 0x00, 0xFF and their neighbours) do not hit all the time.
// A batch whose header is kDisconnectByte followed by kDisconnectMark carries no messages but the loss
// of the connection: the dispatcher leaves the game and its tear-down runs.
inline constexpr uint8_t kDisconnectByte = 0xD1;
inline constexpr uint8_t kDisconnectMark = 0x5C;
// An input whose first byte is 7 modulo 32 starts in a menu state (first / 32 picks which one).
inline bool starts_in_menu(uint8_t first) {
    return first % 32 == 7;
}

class WorldSession {
public:
    // `asset_dir` may not exist: the world then runs without models (and never merges its props).
    explicit WorldSession(const std::filesystem::path& asset_dir) {
        app_.set_manual_time_step(1.0 / 60.0);
        Options options;
        options.frame_limit = 4000000000u;  // no sleeping between frames
        assemble(app_, options,
                 AppSetup{.asset_dir = asset_dir, .display = Display::None, .asset_workers = 2});
        app_.update();
    }

    // Enters the game and waits (at most `max_frames`) until the world has merged its props from the
    // loaded models, so that inputs reach the code that needs them. False when that never happened.
    bool warm_up(int max_frames) {
        go_to(AppState::Game);
        for (int i = 0; i < max_frames; ++i) {
            if (world().resource<PropBake>().baked) return true;
            app_.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void run(const uint8_t* data, size_t size) {
        Source s(data, size);
        reset_session();
        // Most inputs play in the game, where a new visit costs a full scene; the rest start in a menu.
        const uint8_t first = s.byte();
        static constexpr AppState kStates[] = {
            AppState::JoinServer, AppState::Login, AppState::Characters, AppState::CreateCharacter,
            AppState::Settings,   AppState::Info,  AppState::Accounts,   AppState::Game};
        go_to(starts_in_menu(first) ? kStates[first / 32] : AppState::Game);

        namespace proto = shared::proto;
        int sent = 0;
        for (int b = 0; b < kMaxBatches && !s.empty() && sent < kMaxMessages; ++b) {
            const uint8_t header = s.byte();
            auto& net = world().resource_mut<NetClient>();
            if (header == kDisconnectByte && s.byte() == kDisconnectMark) {
                net.last_error = "connection lost";  // as the connection code reports a dropped socket
            } else {
                const int batch = 1 + header % 8;
                for (int i = 0; i < batch && sent < kMaxMessages && !s.empty(); ++i, ++sent) {
                    proto::ServerMessage m{gen<proto::ServerMessage::Variant>(s)};
                    // A wrong version ends the session (and the next input pays for a new scene): rarely.
                    // (Not on a zero byte: that is what an exhausted input gives.)
                    if (auto* ok = std::get_if<proto::ServerMessage::ConnectOk>(&m.msg);
                        ok && s.byte() != 0xA5)
                        ok->protocol_version = "0.19.0";
                    const std::vector<uint8_t> payload = proto::encode_payload(m);
                    if (payload.size() > proto::kMaxFrameLen) continue;  // no server can send it
                    auto decoded = proto::decode_message<proto::ServerMessage>(payload);
                    if (!decoded.ok()) __builtin_trap();  // the codec must read what it wrote
                    net.inbox.push_back(std::move(decoded.value()));
                }
            }
            app_.update();
        }
    }

    // How the world stands after an input: two runs of the same input must end the same way whatever
    // ran before them, or one input's state leaks into the next.
    struct Fingerprint {
        AppState state;
        size_t entities;
        size_t chat_lines;
        size_t labels;
        bool operator==(const Fingerprint&) const = default;
    };
    Fingerprint fingerprint() {
        return {state(), world().entity_count(), world().resource<ChatLog>().entries.size(),
                world().resource<WorldLabels>().labels.size()};
    }

    engine::ecs::World& world() { return app_.world(); }
    AppState state() { return world().resource<engine::ecs::State<AppState>>().get(); }

private:
    template <class T>
    void reset() {
        if (T* r = world().get_resource_mut<T>()) *r = T{};
    }

    // What one server's session leaves behind, so that each input starts from the same ground: the
    // resources a session fills and the short-lived effects its messages spawned. (The world's entities
    // follow the emptied snapshot on the next frame.)
    void reset_session() {
        auto& net = world().resource_mut<NetClient>();
        net.inbox.clear();
        net.last_error.reset();
        reset<WorldState>();
        reset<PlayerData>();
        reset<CurrentTarget>();
        reset<SelectedHouse>();
        reset<GatherProgress>();
        reset<DepletedNodes>();
        reset<ChatLog>();
        reset<ChatExtras>();
        reset<VendorShop>();
        reset<CorpseLootState>();
        reset<HouseChestState>();
        reset<AdminAccounts>();
        reset<HudFlags>();
        std::vector<engine::ecs::Entity> effects;
        for (auto [e, number] : world().query<const FloatingNumber&>())
            effects.push_back(e);
        for (auto [e, swing] : world().query<const SwordSwing&>())
            effects.push_back(e);
        for (engine::ecs::Entity e : effects)
            world().despawn(e);
        Session& session = world().resource_mut<Session>();
        session = Session{};
        session.server = "127.0.0.1:25000";
        session.account = std::string(kAccount);
        session.character = std::string(kCharacter);
    }

    void go_to(AppState target) {
        if (state() == target) return;
        world().resource_mut<engine::ecs::NextState<AppState>>().set(target);
        app_.update();
    }

    engine::ecs::App app_;
};

// Two apps: one that stays in the game for the inputs that play there (most), one for those that start
// in a menu, so that neither pays for a new scene on every change between them.
class Sessions {
public:
    explicit Sessions(const std::filesystem::path& asset_dir) : game_(asset_dir), menus_(asset_dir) {}
    bool warm_up(int max_frames) { return game_.warm_up(max_frames); }
    void run(const uint8_t* data, size_t size) {
        (size > 0 && starts_in_menu(data[0]) ? menus_ : game_).run(data, size);
    }

private:
    WorldSession game_;
    WorldSession menus_;
};

// The asset folder the fuzz target loads: VELMORA_FUZZ_ASSETS, else none.
inline std::filesystem::path fuzz_asset_dir() {
    if (const char* dir = std::getenv("VELMORA_FUZZ_ASSETS"); dir && *dir) return dir;
    return std::filesystem::temp_directory_path() / "velmora-fuzz-no-assets";
}

}  // namespace client::fuzz
