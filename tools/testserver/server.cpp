/*
 * Runs a small game server on one thread: poll() accepts connections, decodes their requests,
 * advances the world when a tick is due and then writes out the queued replies. handle()
 * dispatches each decoded request, and its replies go through send(), which only appends to the
 * connection's buffer. Accounts, houses, monsters and chat live in memory and are shared by all
 * connections, while goods are left to the item world. A connection must log in and then select a
 * character before it counts as in the world and receives snapshots and chat. listen() has to
 * succeed before poll() or run() is called.
 */
#include "tools/testserver/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "shared/src/inventory.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/framing.hpp"
#include "shared/src/proto/rules.hpp"
#include "tools/testserver/server_items.hpp"

namespace testserver {

namespace proto = shared::proto;

namespace {

// Multiplied by the tick's elapsed time, so a tick of 0.1 s moves a character 0.4 tiles.
constexpr float kWalkSpeed = 4.0f;  // tiles per second

// Account and character names compare case-insensitively, as character keys are lower-cased.
std::string lower(std::string s) {
    // The unsigned char parameter is needed because std::tolower is undefined for negative values,
    // which plain char can give for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// Wall-clock seconds for chat entries; ticks use the steady clock instead, so a clock change does
// not disturb movement.
int64_t unix_now() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool set_nonblocking(int fd) {
    // Reads the present flags first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The centre of the map's spawn tile: the shared trade chest stands on it, and the monsters and the vendor
// are placed around it.
proto::Vec2 spawn_tile_centre() {
    return {static_cast<float>(shared::map::SPAWN_TILE.x) + 0.5f,
            static_cast<float>(shared::map::SPAWN_TILE.y) + 0.5f};
}

}  // namespace

proto::Vec2 spawn_point() {
    // Two tiles east of the chest on open grass: beside it on the screen, not inside it.
    const proto::Vec2 chest = spawn_tile_centre();
    return {chest.x + 2.0f, chest.y};
}

float heading(proto::Vec2 direction) {
    // The arguments are x then y, the reverse of the usual atan2(y, x), which puts zero along +y.
    // For example (0, -1) gives pi and (-1, 0) gives -pi/2.
    return std::atan2(direction.x, direction.y);
}

namespace {}  // namespace

// State of one client socket. It moves from connected (account empty) to logged in to in_world,
// and ends with closing set, after which poll() closes the socket and drops the entry.
struct Server::Conn {
    int fd = -1;
    // Kept between passes because a TCP read can end in the middle of a message.
    std::vector<uint8_t> inbuf;
    std::vector<uint8_t> outbuf;
    std::string account;  // lower-cased; empty until logged in
    // Set on entering the world and left in place on leaving it, so in_world decides whether it
    // counts.
    std::string character;
    bool in_world = false;
    proto::Vec2 position;
    proto::Vec2 direction;
    float facing = 0.0f;
    // Marks the connection for the end of the pass; its socket stays open until then so that a
    // last reply can still be written.
    bool closing = false;
};

// Fills the monster and vendor lists before building the item world, which is constructed from
// them. No house exists yet, and the house revision starts at 1.
Server::Server(Config config) : config_(std::move(config)) {
    // A few monsters walking circles near the spawn, and a vendor beside it.
    const proto::Vec2 s = spawn_tile_centre();
    const proto::MobKind kinds[] = {proto::MobKind::Skeleton, proto::MobKind::Goblin, proto::MobKind::Orc};
    // Gives ids 1 to 3, health 20, 30 and 40, and levels 1 to 3. The index in mobs_ also selects
    // the walking circle in tick(), which replaces this starting position at the first tick.
    for (uint32_t i = 0; i < 3; ++i) {
        proto::MobSnapshot m;
        m.id = i + 1;
        m.kind = kinds[i];
        m.name = i == 0 ? "Skeleton" : i == 1 ? "Goblin" : "Orc";
        m.position = {s.x + 6.0f + 3.0f * static_cast<float>(i), s.y - 6.0f};
        m.health = m.max_health = 20 + 10 * static_cast<int32_t>(i);
        m.level = static_cast<int32_t>(i) + 1;
        mobs_.push_back(m);
    }
    proto::NpcSnapshot vendor;
    vendor.id = "smith";
    vendor.name = "Smith";
    vendor.level = 10;
    vendor.position = {s.x - 4.0f, s.y};
    vendor.has_shop = true;
    npcs_.push_back(vendor);
    items_ = std::make_unique<ItemWorld>(mobs_, npcs_, houses_, houses_rev_);
}

// Connections still in the list have open sockets, because poll() removes those it closed before
// it returns.
Server::~Server() {
    for (auto& c : conns_)
        ::close(c->fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

// After a failure past socket(), listen_fd_ stays set and the destructor closes it.
base::Result<uint16_t, std::string> Server::listen() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return base::err(std::string(std::strerror(errno)));
    const int one = 1;
    // Lets a restarted server bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config_.port);
    // inet_pton takes numeric addresses only, so a host name such as "localhost" is refused here.
    if (inet_pton(AF_INET, config_.host.c_str(), &addr.sin_addr) != 1) {
        return base::err("not an IPv4 address: " + config_.host);
    }
    // The chain stops at the first failing call, so errno still belongs to that call when the
    // message is built. The socket must be non-blocking because accept_all() calls accept until it
    // fails.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || !set_nonblocking(listen_fd_)) {
        return base::err(std::string(std::strerror(errno)));
    }
    // Asks the system for the port really bound, which differs from the configured one when that
    // is 0.
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // Starts the tick clock here; otherwise the first elapsed time would be counted from the
    // clock's epoch.
    last_tick_ = std::chrono::steady_clock::now();
    return static_cast<uint16_t>(ntohs(addr.sin_port));
}

void Server::run(const std::atomic<bool>& stop) {
    // The 20 ms wait limits how late a due tick or a stop request is noticed when no socket is
    // active.
    while (!stop.load())
        poll(20);
}

void Server::poll(int timeout_ms) {
    // Rebuilt in every pass because connections come and go. POLLOUT is requested only while
    // output is queued, since an idle socket is nearly always writable and would make the wait
    // return at once.
    std::vector<pollfd> fds;
    fds.push_back({listen_fd_, POLLIN, 0});
    for (auto& c : conns_) {
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->outbuf.empty() ? 0 : POLLOUT)), 0});
    }
    ::poll(fds.data(), fds.size(), timeout_ms);

    // Only the listener's result is looked at, by index 0, so connections added here do not upset
    // the matching of fds to conns_. The loop below tries to read every connection not yet
    // closing, including the new ones.
    if (fds[0].revents & POLLIN) accept_all();

    // Handlers only mark connections as closing; conns_ is not shrunk until the end of the pass,
    // so the references held here stay valid.
    for (auto& cp : conns_) {
        Conn& c = *cp;
        if (c.closing) continue;
        auto open = proto::read_into(c.fd, c.inbuf);
        if (!open.ok() || !open.value()) {
            close(c);
            continue;
        }
        auto msgs = proto::decode_frames<ClientMessage>(c.inbuf);
        if (!msgs.ok()) {
            close(c);
            continue;
        }
        for (auto& m : msgs.value()) {
            // Taken before handle() because the message is moved into it.
            const uint32_t tag = m.tag();
            handle(c, std::move(m));
            // Checked after handling, so the login that sets the account is itself traced.
            if (config_.trace && !c.account.empty()) {
                std::printf("testserver: %s request %u\n", c.account.c_str(), tag);
                std::fflush(stdout);
            }
            // Requests that follow a Logout in the same batch are dropped.
            if (c.closing) break;
        }
    }

    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last_tick_).count();
    // A late pass gives one tick with the whole elapsed time, not several short ones: after 0.25 s
    // at 10 Hz, tick(0.25) runs once.
    if (dt >= 1.0 / config_.tick_hz) {
        last_tick_ = now;
        tick(dt);
    }

    for (auto& cp : conns_) {
        Conn& c = *cp;
        // Writes as much as the socket takes. A partial send removes the sent bytes and tries
        // again; a full socket buffer leaves the rest queued, and POLLOUT wakes a later pass.
        while (!c.outbuf.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE, which would end the process.
            const ssize_t n = ::send(c.fd, c.outbuf.data(), c.outbuf.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.outbuf.erase(c.outbuf.begin(), c.outbuf.begin() + n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.closing = true;
                break;
            }
        }
        // A goodbye is answered by closing once everything queued has gone out.
        if (c.closing && c.fd >= 0) {
            ::close(c.fd);
            // The value -1 is what the erase after the loop looks for.
            c.fd = -1;
        }
    }
    std::erase_if(conns_, [](const auto& c) { return c->fd < 0; });
}

void Server::accept_all() {
    // Takes all waiting connections in one pass and stops when accept fails, normally because none
    // is left.
    for (;;) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        set_nonblocking(fd);
        // Turns off Nagle's algorithm so small messages are not held back waiting for
        // acknowledgements.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        // Queued before any request is read, so the greeting is the first message the client gets.
        send(*c, ServerMessage::ConnectOk{config_.protocol_version, config_.account_creation_open});
        conns_.push_back(std::move(c));
    }
}

// Ends a connection after a read or decoding failure. leave_world() may still queue a message, so
// the buffer is cleared last; a Logout instead keeps its queued output.
void Server::close(Conn& c) {
    if (c.in_world) leave_world(c);
    c.closing = true;
    c.outbuf.clear();
}

// Only queues the encoded frame; poll() writes it at the end of the pass. Appending keeps messages
// in the order they were sent.
void Server::send(Conn& c, const ServerMessage& m) {
    const auto frame = proto::encode(m);
    c.outbuf.insert(c.outbuf.end(), frame.begin(), frame.end());
}

void Server::handle(Conn& c, ClientMessage&& m) {
    using CM = ClientMessage;
    // The order of the branches matters: login, account creation and logout come before the
    // run-time account check, and the types tested after it can rely on c.account being set.
    std::visit(
        [&](auto&& msg) {
            using T = std::decay_t<decltype(msg)>;
            if constexpr (std::is_same_v<T, CM::Login>) {
                on_login(c, msg.account_name, msg.password, false);
            } else if constexpr (std::is_same_v<T, CM::CreateAccount>) {
                on_login(c, msg.account_name, msg.password, true);
            } else if constexpr (std::is_same_v<T, CM::Logout>) {
                if (c.in_world) leave_world(c);
                c.closing = true;
            } else if (c.account.empty()) {
                // Everything below needs a logged-in account.
                return;
            } else if constexpr (std::is_same_v<T, CM::ChangePassword>) {
                if (auto refusal = change_password(c.account, msg.old_password, msg.new_password))
                    send(c, ServerMessage::PasswordChangeFail{*refusal});
                else
                    send(c, ServerMessage::PasswordChangeOk{});
            } else if constexpr (std::is_same_v<T, CM::ListCharacters>) {
                send_character_list(c);
            } else if constexpr (std::is_same_v<T, CM::CreateCharacter>) {
                auto& acc = accounts_[c.account];
                const auto classes = proto::unlocked_classes(houses_);
                // The checks run in this order and the first to fail gives the reason. The length
                // is counted in bytes, so a name with non-ASCII UTF-8 letters reaches 16 sooner.
                if (msg.character_name.empty() || msg.character_name.size() > 16) {
                    send(c, ServerMessage::CreateCharacterFail{"Name must be 1 to 16 characters."});
                } else if (std::find(classes.begin(), classes.end(), msg.class_) == classes.end()) {
                    send(c, ServerMessage::CreateCharacterFail{"That class is locked."});
                } else if (acc.characters.size() >= config_.max_characters) {
                    send(c, ServerMessage::CreateCharacterFail{"No free character slot."});
                } else if (std::any_of(accounts_.begin(), accounts_.end(), [&](const auto& a) {
                               // Searches the characters of all accounts without regard to case:
                               // an existing "Bob" blocks "bob" for everyone.
                               return std::any_of(a.second.characters.begin(), a.second.characters.end(),
                                                  [&](const Character& ch) {
                                                      return lower(ch.name) == lower(msg.character_name);
                                                  });
                           })) {
                    send(c, ServerMessage::CreateCharacterFail{"That name is taken."});
                } else {
                    acc.characters.push_back({msg.character_name, msg.class_, 1});
                    send(c, ServerMessage::CreateCharacterOk{});
                    send_character_list(c);
                }
            } else if constexpr (std::is_same_v<T, CM::DeleteCharacter>) {
                auto& chars = accounts_[c.account].characters;
                // Matches the exact spelling, unlike the check on creation, so asking to delete
                // "bob" leaves "Bob" alone.
                const auto n =
                    std::erase_if(chars, [&](const Character& ch) { return ch.name == msg.character_name; });
                if (n == 0) {
                    send(c, ServerMessage::DeleteCharacterFail{"No such character."});
                } else {
                    // Goods are keyed by account and lower-cased name. A later character of the
                    // same name would get the same key, so the old entry is dropped with its
                    // owner.
                    items_->forget(c.account + ":" + lower(msg.character_name));
                    send(c, ServerMessage::DeleteCharacterOk{});
                    send_character_list(c);
                }
            } else if constexpr (std::is_same_v<T, CM::SelectCharacter>) {
                enter_world(c, msg.character_name);
            } else if constexpr (std::is_same_v<T, CM::LeaveWorld>) {
                leave_world(c);
                send_character_list(c);
            } else if constexpr (std::is_same_v<T, CM::Move>) {
                // Scales the direction to length 1 so that the client's vector cannot change the
                // walking speed: (3, 4) has length 5 and becomes (0.6, 0.8). A zero or non-finite
                // length stops the walk.
                const float len = std::hypot(msg.direction.x, msg.direction.y);
                c.direction = (std::isfinite(len) && len > 0.0f)
                                  ? proto::Vec2{msg.direction.x / len, msg.direction.y / len}
                                  : proto::Vec2{};
                // A stop keeps the last facing, so the character does not turn when it halts.
                if (len > 0.0f) c.facing = heading(c.direction);
            } else if constexpr (std::is_same_v<T, CM::Chat>) {
                if (c.in_world && !msg.text.empty()) broadcast_chat(c.character, msg.text);
            } else if constexpr (std::is_same_v<T, CM::SetTarget>) {
                // An attacked monster dies and leaves a corpse (server_items.cpp); a tree or boulder taken as
                // the target is gathered (server_houses.cpp).
                if (c.in_world) items_->handle(player_of(c), msg, [&](ServerMessage r) { send(c, r); });
                if (c.in_world && msg.target_type == proto::TargetType::Node)
                    if (auto start = start_gather(c.account, msg.target_id)) send(c, *start);
            } else if constexpr (kItemRequest<T>) {
                // The item world gets a Player built for this call and answers through the
                // callback, which queues to this connection.
                if (c.in_world) items_->handle(player_of(c), msg, [&](ServerMessage r) { send(c, r); });
            } else if constexpr (std::is_same_v<T, CM::AdminListAccounts> ||
                                 std::is_same_v<T, CM::AdminCreateAccount> ||
                                 std::is_same_v<T, CM::AdminSetAdmin>) {
                // The message type picks the admin() overload, and each returned reply is sent in
                // order.
                for (const ServerMessage& reply : admin(c.account, msg))
                    send(c, reply);
            } else if constexpr (std::is_same_v<T, CM::DemolishHouse>) {
                if (!c.in_world) return;
                // Only a refusal is answered here; success sends no reply of its own.
                if (auto refusal = demolish_house(c.account, msg.tx, msg.ty))
                    send(c, ServerMessage::DemolishHouseFail{std::move(*refusal)});
            }
            // Other requests are not served by this stand-in; a real server may answer them.
        },
        std::move(m.msg));
}

void Server::on_login(Conn& c, const std::string& account, const std::string& password, bool create) {
    // Lower-cased so that "Bob" and "bob" are one account. The same key is stored in c.account and
    // used for later lookups.
    const std::string key = lower(account);
    auto it = accounts_.find(key);
    // Each path through this block returns, so creation does not fall through to the password
    // check.
    if (create) {
        if (!config_.account_creation_open) {
            send(c, ServerMessage::CreateAccountFail{"Account creation is closed."});
            return;
        }
        if (account.empty() || account.size() > 32) {
            send(c, ServerMessage::CreateAccountFail{"Account name must be 1 to 32 characters."});
            return;
        }
        if (it != accounts_.end()) {
            send(c, ServerMessage::CreateAccountFail{"Account already exists."});
            return;
        }
        // The first account made on a fresh server administers it.
        it = accounts_.emplace(key, Account{password, accounts_.empty(), {}}).first;
        // Creating an account also logs it in, and the empty list in the reply reflects that it
        // has no characters yet.
        c.account = key;
        send(c, ServerMessage::CreateAccountOk{{}, it->second.is_admin, config_.max_characters});
        return;
    }
    // An unknown name and a wrong password give the same reply, so the client cannot tell which it
    // was.
    if (it == accounts_.end() || it->second.password != password) {
        send(c, ServerMessage::LoginFail{"Invalid account name or password."});
        return;
    }
    c.account = key;
    std::vector<proto::CharacterSummary> list;
    for (const auto& ch : it->second.characters)
        list.push_back({ch.name, ch.class_, ch.level, items_->equipment_of(key + ":" + lower(ch.name))});
    send(c, ServerMessage::LoginOk{std::move(list), it->second.is_admin, config_.max_characters});
}

// The unlocked classes are worked out from the houses at each call, so the list follows changes in
// buildings.
void Server::send_character_list(Conn& c) {
    std::vector<proto::CharacterSummary> list;
    for (const auto& ch : accounts_[c.account].characters)
        list.push_back(
            {ch.name, ch.class_, ch.level, items_->equipment_of(c.account + ":" + lower(ch.name))});
    send(c, ServerMessage::CharacterList{std::move(list), config_.max_characters,
                                         proto::unlocked_classes(houses_)});
}

void Server::enter_world(Conn& c, const std::string& name) {
    const auto& chars = accounts_[c.account].characters;
    const auto it =
        std::find_if(chars.begin(), chars.end(), [&](const Character& ch) { return ch.name == name; });
    if (it == chars.end()) {
        send(c, ServerMessage::SelectCharacterFail{"No such character."});
        return;
    }
    c.character = it->name;
    // Must be set before the snapshot is built, since snapshot() skips connections that are not in
    // the world and the newcomer would miss itself.
    c.in_world = true;
    c.position = spawn_point();
    c.direction = {};
    send(c, ServerMessage::SelectCharacterOk{});

    send(c, items_->enter(player_of(c)));
    // The full snapshot carries the chat log so far. The entry notice is broadcast afterwards, so
    // the newcomer receives it once, as a live message.
    send(c, ServerMessage::WorldState{snapshot(true)});
    broadcast_chat("[SERVER]", c.character + " entered the world.");
}

Player Server::player_of(const Conn& c) const {
    const auto& acc = accounts_.at(c.account);
    const auto it = std::find_if(acc.characters.begin(), acc.characters.end(),
                                 [&](const Character& ch) { return ch.name == c.character; });
    // The fallback class covers a character deleted while it is still being played; snapshot()
    // does the same. The connection must be logged in, because at() throws for an unknown account.
    return {c.account, c.character, it != acc.characters.end() ? it->class_ : "Warrior", acc.is_admin,
            c.position};
}

void Server::leave_world(Conn& c) {
    // With the flag off, ticks, snapshots and chat pass this connection by. The position needs no
    // reset, as entering the world sets it again.
    c.in_world = false;
    c.direction = {};
    // A gather stops when its gatherer leaves, and the client hears of it as of any other end: otherwise
    // its bar would still run on the next visit.
    if (gathers_.erase(c.account) && !c.closing) send(c, ServerMessage::GatherEnd{});
}

// Builds the state of the whole world, not of one viewer. Partial snapshots differ here by leaving
// out the chat log.
proto::WorldSnapshot Server::snapshot(bool full) const {
    proto::WorldSnapshot s;
    s.full = full;
    for (const auto& cp : conns_) {
        const Conn& c = *cp;
        if (!c.in_world || c.closing) continue;
        proto::CharacterSnapshot ch;
        ch.key = c.account + ":" + lower(c.character);
        ch.account = c.account;
        ch.name = c.character;
        const auto& chars = accounts_.at(c.account).characters;
        const auto it = std::find_if(chars.begin(), chars.end(),
                                     [&](const Character& x) { return x.name == c.character; });
        ch.class_ = it != chars.end() ? it->class_ : "Warrior";
        ch.level = it != chars.end() ? it->level : 1;
        ch.position = c.position;
        ch.direction = c.direction;
        ch.facing = c.facing;
        ch.health = ch.max_health = 50;
        // emplace keeps an existing entry, so two connections playing the same character appear
        // once, with the state of the earlier one in conns_.
        s.characters.emplace(ch.key, std::move(ch));
    }
    for (const auto& m : mobs_)
        s.mobs.emplace(m.id, m);
    for (const auto& n : npcs_)
        s.npcs.emplace(n.id, n);
    if (full) s.chat_log = chat_;
    s.houses = houses_;
    s.houses_rev = houses_rev_;
    items_->fill(s);
    return s;
}

// Changes the world first and takes the snapshot last, so clients see the result of this tick and
// not of the one before.
void Server::tick(double dt) {
    time_ += dt;
    churn_houses(dt);
    items_->tick(dt);
    const proto::Vec2 s = spawn_tile_centre();
    for (size_t i = 0; i < mobs_.size(); ++i) {
        // Each monster walks a circle of radius 3 around its own centre, facing along its path: the
        // derivative of the position, (-sin, cos) as the phase grows.
        const float phase = static_cast<float>(time_ * 0.5 + static_cast<double>(i) * 2.0);
        // The phase grows by 0.5 radians a second, so a round takes about 12.6 s. Centres lie 3
        // tiles apart in x, and the offset of 2 radians per index keeps the monsters out of step.
        const float cx = s.x + 6.0f + 3.0f * static_cast<float>(i), cy = s.y - 9.0f;
        mobs_[i].position = {cx + 3.0f * std::cos(phase), cy + 3.0f * std::sin(phase)};
        mobs_[i].facing = heading({-std::sin(phase), std::cos(phase)});
    }
    for (auto& cp : conns_) {
        Conn& c = *cp;
        if (!c.in_world) continue;
        const float step = kWalkSpeed * static_cast<float>(dt);
        // Only the end point is tested. If it is water the whole step is dropped, with no sliding
        // along the shore, and the unchanged direction is tried again next tick. Flooring matters
        // for negative coordinates: -0.5 belongs to tile -1, whereas a cast gives 0.
        const proto::Vec2 next{c.position.x + c.direction.x * step, c.position.y + c.direction.y * step};
        // Stay on dry land.
        const auto tile = shared::map::tile_kind(static_cast<int32_t>(std::floor(next.x)),
                                                 static_cast<int32_t>(std::floor(next.y)));
        if (tile != shared::map::TileKind::Water) c.position = next;
    }
    for (const std::string& account : finished_gathers())
        for (auto& cp : conns_)
            if (cp->in_world && !cp->closing && cp->account == account) send(*cp, ServerMessage::GatherEnd{});
    // One snapshot is built and sent to everyone in the world.
    const auto snap = snapshot(false);
    for (auto& cp : conns_) {
        if (cp->in_world && !cp->closing) send(*cp, ServerMessage::WorldState{snap});
    }
}

void Server::churn_houses(double dt) {
    if (config_.house_churn_hz <= 0.0) return;
    // Adds up the toggles owed: at 2 Hz and 0.1 s a tick this grows by 0.2, so the house toggles
    // about every fifth tick.
    churn_due_ += dt * config_.house_churn_hz;
    if (churn_due_ < 1.0) return;
    // At most one toggle happens per tick, and the carry is capped at 1 so no backlog builds up.
    // At 50 Hz a 0.1 s tick adds 5, and the 4 left over become 1.
    churn_due_ = std::min(churn_due_ - 1.0, 1.0);
    const proto::Vec2 s = spawn_tile_centre();
    // The choice depends on whether the list is empty, not on which house is in it.
    if (houses_.empty())
        houses_.push_back({.tx = static_cast<int32_t>(s.x) + 4,
                           .ty = static_cast<int32_t>(s.y) + 4,
                           .kind = proto::HouseKind::House,
                           .facing = proto::HouseFacing::South});
    else
        houses_.clear();
    // Raised with each change to the list, so a new revision in a snapshot marks changed houses.
    ++houses_rev_;
}

void Server::broadcast_chat(const std::string& sender, const std::string& text) {
    // Read once so the log entry and the live message carry the same time.
    const int64_t now = unix_now();
    chat_.push_back({sender, text, now});
    // Keeps the latest 100 entries, which bounds the log sent in a full snapshot.
    if (chat_.size() > 100) chat_.erase(chat_.begin());
    for (auto& cp : conns_) {
        if (cp->in_world && !cp->closing) send(*cp, ServerMessage::Chat{sender, text, now, false});
    }
}

}  // namespace testserver
