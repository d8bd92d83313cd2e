#pragma once
// A local stand-in for the game server: enough of it to log in, manage characters, enter the world,
// walk and chat. Test tooling, single-threaded, everything in memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shared/src/proto/messages.hpp"

namespace testserver {

using shared::proto::ClientMessage;
using shared::proto::ServerMessage;

class ItemWorld;
struct Player;

struct Config {
    std::string host = "127.0.0.1";
    uint16_t port = 25000;  // 0 picks a free port
    double tick_hz = 10.0;  // partial snapshots per second
    uint32_t max_characters = 4;
    bool account_creation_open = true;
    std::string protocol_version = "0.19.0";
    // Test tooling for memory runs: a house by the spawn appears and disappears this many times a second
    // (0: never).
    double house_churn_hz = 0.0;
    // Test tooling for end-to-end runs: one line on standard output per request handled for a logged-in
    // account, "testserver: ACCOUNT request TAG", the message's wire tag and nothing of its content.
    bool trace = false;
};

// Where new characters enter the world (map x, y).
shared::proto::Vec2 spawn_point();
// The heading of a map direction (x, y), as the client turns its models: 0 along +y, pi/2 along +x.
float heading(shared::proto::Vec2 direction);

class Server {
public:
    explicit Server(Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; returns the bound port or the reason it failed.
    base::Result<uint16_t, std::string> listen();
    // One pass: accept, read and answer requests, and send snapshots when a tick is due. Waits at most
    // timeout_ms for socket activity.
    void poll(int timeout_ms);
    // Polls until stop becomes true.
    void run(const std::atomic<bool>& stop);

    size_t connection_count() const { return conns_.size(); }

private:
    struct Character {
        std::string name;
        std::string class_;
        uint32_t level = 1;
    };
    struct Account {
        std::string password;
        bool is_admin = false;
        std::vector<Character> characters;
    };
    struct Conn;

    void accept_all();
    void handle(Conn& c, ClientMessage&& m);
    void send(Conn& c, const ServerMessage& m);
    void tick(double dt);
    void close(Conn& c);

    void on_login(Conn& c, const std::string& account, const std::string& password, bool create);
    // The refusal's reason, or none once the account's password is the new one (server_account.cpp).
    std::optional<std::string> change_password(const std::string& account, const std::string& old_password,
                                               const std::string& new_password);
    void send_character_list(Conn& c);
    void enter_world(Conn& c, const std::string& name);
    void leave_world(Conn& c);
    shared::proto::WorldSnapshot snapshot(bool full) const;
    void broadcast_chat(const std::string& sender, const std::string& text);
    void churn_houses(double dt);
    Player player_of(const Conn& c) const;
    // server_admin.cpp: the replies to an administration request from `account` (lower-cased).
    bool is_admin(const std::string& account) const;
    ServerMessage account_list() const;
    std::vector<ServerMessage> admin(const std::string& account, const ClientMessage::AdminListAccounts& m);
    std::vector<ServerMessage> admin(const std::string& account, const ClientMessage::AdminCreateAccount& m);
    std::vector<ServerMessage> admin(const std::string& account, const ClientMessage::AdminSetAdmin& m);

    // Buildings and gathering (server_houses.cpp).
    // Removes the account's building on that tile; the refusal's reason otherwise.
    std::optional<std::string> demolish_house(const std::string& account, int32_t tx, int32_t ty);
    // A node target "x,y" with a tree or boulder starts gathering there; the start report, if any.
    std::optional<ServerMessage> start_gather(const std::string& account, const std::string& target_id);
    // The accounts whose gathering has ended by now; each is forgotten.
    std::vector<std::string> finished_gathers();

    Config config_;
    int listen_fd_ = -1;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::map<std::string, Account> accounts_;  // by lower-cased name
    std::vector<shared::proto::ChatEntry> chat_;
    std::vector<shared::proto::MobSnapshot> mobs_;
    std::vector<shared::proto::NpcSnapshot> npcs_;
    double time_ = 0.0;
    std::vector<shared::proto::HouseSnapshot> houses_;
    uint64_t houses_rev_ = 1;
    double churn_due_ = 0.0;
    std::map<std::string, double> gathers_;  // account -> server time at which its gathering ends
    std::chrono::steady_clock::time_point last_tick_;
    std::unique_ptr<ItemWorld> items_;  // goods, vendors, chests and corpses: server_items.cpp
};

}  // namespace testserver
