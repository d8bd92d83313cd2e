#pragma once
// The client's session and world-state resources, the application state and the settings record.
// Plain data with defaults; the dispatcher is their main writer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shared/src/proto/records.hpp"

namespace client {

// Server text is kept or shown only as long as a screen can show it, in code points, an ellipsis marking
// the cut (engine::text::utf8::shorten): a refusal's reason and the menus' notice, a chat line, a name.
inline constexpr size_t kReasonPoints = 200;
inline constexpr size_t kChatTextPoints = 240;
inline constexpr size_t kNamePoints = 32;

// Order matters: the dispatcher compares against JoinServer.
enum class AppState : uint8_t {
    Intro,
    JoinServer,
    Login,
    Characters,
    CreateCharacter,
    Settings,
    Info,
    Accounts,
    Game
};
std::string_view name(AppState state);

// A map tile: column x, row y.
struct Tile {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Tile&) const = default;
};
struct TileHash {
    size_t operator()(const Tile& t) const noexcept {
        return std::hash<uint64_t>{}((uint64_t(uint32_t(t.x)) << 32) | uint32_t(t.y));
    }
};

struct SettingsReturn {
    AppState state = AppState::Intro;
};

struct Session {
    std::string server;
    std::string account;
    std::string character;
    std::vector<shared::proto::CharacterSummary> characters;
    std::string status;
    std::vector<std::string> unlocked_classes;
    std::string pending_class;
    size_t selected_index = 0;  // the largest value means no row is selected
    uint64_t characters_rev = 0;
    uint64_t status_rev = 0;      // counts the server's answers that set the status, equal texts included
    uint32_t max_characters = 0;  // the largest value means unlimited
    bool account_creation_open = false;
    bool is_admin = false;

    // "account:character", both lower-cased: the player's own key in a snapshot.
    std::string char_key() const;
};

// Unicode lower-casing as the server applies it to snapshot keys.
std::string to_lower_unicode(std::string_view text);

struct WorldState {
    shared::proto::WorldSnapshot snapshot;
    uint64_t rev = 0;
    bool received = false;
};

struct PlayerData {
    shared::proto::Stats stats;
    std::optional<shared::proto::Inventory> inventory;
    shared::proto::EquipmentMap equipment;
    int64_t coins = 0;
    bool dirty = false;
};

struct CurrentTarget {
    std::string id;
    shared::proto::TargetType kind = shared::proto::TargetType::None;
};

struct SelectedHouse {
    std::optional<Tile> tile;
};

struct DepletedNodes {
    std::unordered_set<Tile, TileHash> tiles;
};

struct GatherAction {
    std::chrono::steady_clock::time_point started;
    int32_t tx = 0;
    int32_t ty = 0;
    float duration_secs = 0.0f;
};
// Present while a gather action runs.
struct GatherProgress {
    std::optional<GatherAction> current;
};

struct VendorShop {
    std::string npc_id;
    std::vector<shared::proto::StockEntry> stock;
    std::vector<shared::proto::BuybackEntry> buyback;
    uint64_t rev = 0;
};

struct CorpseLootState {
    std::vector<shared::proto::ItemStack> items;
    std::optional<uint32_t> corpse_id;
    int64_t coins = 0;
    uint64_t rev = 0;
};

struct HouseChestState {
    std::optional<shared::proto::Inventory> items;
    int64_t coins = 0;
    uint64_t rev = 0;
    std::optional<Tile> tile;
};

struct AdminAccounts {
    std::vector<shared::proto::AdminAccountInfo> accounts;
    uint64_t rev = 0;
};

// The settings kept in "options.json"; read and written whole.
struct Options {
    bool fullscreen = false;
    bool vsync = false;
    uint32_t frame_limit = 240;  // 0 counts as 1
    bool remember_name = false;
    std::string saved_name;

    bool operator==(const Options&) const = default;

    // Defaults on any failure, never a mix of read and default values.
    static Options load();
    static Options load_from(const std::filesystem::path& file);
    static Options parse(std::string_view text);
    // Failures are ignored: the values in memory stay. A read-only file is left alone (and logged).
    void save() const;
    bool save_to(const std::filesystem::path& file) const;
    std::string to_json() const;
};

inline constexpr std::string_view kOptionsFile = "options.json";
// A settings file larger than this is malformed: five values never take more.
inline constexpr size_t kMaxOptionsFileBytes = 64 * 1024;

}  // namespace client
