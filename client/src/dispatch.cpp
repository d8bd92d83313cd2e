/*
 * Turns what the network client received into changes of the game's resources. On each run
 * dispatch_net first deals with a lost connection, and otherwise takes the whole inbox and hands
 * its messages in order to an Applier, whose overloads of `on` update session, chat, panels and
 * world state or write effect events. Screen changes are only requested, and only when the state
 * at the start of the run fits. Many resources carry a revision counter that is raised with new
 * data, so readers can notice the change. Private chat lines are kept twice, because a full
 * snapshot replaces the visible log.
 */
#include "client/src/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/src/effects.hpp"
#include "client/src/hud_state.hpp"
#include "client/src/net.hpp"
#include "client/src/state.hpp"
#include "engine/ecs/message.hpp"
#include "engine/ecs/state.hpp"
#include "engine/ecs/world.hpp"
#include "engine/text/utf8.hpp"

namespace client::dispatch {
namespace proto = shared::proto;
using engine::ecs::NextState;
using engine::ecs::World;
using SM = proto::ServerMessage;
namespace utf8 = engine::text::utf8;

namespace {

// Removes the oldest entries at the front; three over the cap drops the first three. The size
// check also keeps the unsigned subtraction from wrapping.
void trim_front(std::vector<proto::ChatEntry>& v) {
    if (v.size() > kChatCap) v.erase(v.begin(), v.begin() + std::ptrdiff_t(v.size() - kChatCap));
}

// Shortened only when longer: most texts are short and keep their storage.
void bound(std::string& text, size_t max_points) {
    // size() counts bytes, and UTF-8 text never has more code points than bytes, so a text that
    // passes this test is surely short enough. A longer one may still fit, which is left to
    // shorten.
    if (text.size() > max_points) text = utf8::shorten(text, max_points);
}

void bound(proto::ChatEntry& e) {
    bound(e.sender, kNamePoints);
    bound(e.text, kChatTextPoints);
}

// One batch: the state every row tests is the one at the start of the frame.
class Applier {
public:
    Applier(World& w, AppState current) : w_(w), current_(current) {}

    // False when the rest of the batch must be dropped.
    bool apply(SM&& m) {
        // Overload resolution picks the handler, so a new message type does not compile until it
        // has its own `on`.
        return std::visit([this](auto&& msg) { return on(std::move(msg)); }, std::move(m.msg));
    }

private:
    Session& session() { return w_.resource_mut<Session>(); }
    void status(std::string text) {
        auto& s = session();
        bound(text, kReasonPoints);
        s.status = std::move(text);
        // Raised even when the text is unchanged, so the same failure twice in a row still counts
        // as news.
        ++s.status_rev;
    }
    // Compares with the state at the start of the run, so a late reply cannot pull the player
    // back: a LoginOk that arrives during Game refreshes the session but changes no screen.
    void request(AppState from, AppState to) {
        if (current_ == from) w_.resource_mut<NextState<AppState>>().set(to);
    }
    void push(std::string text) {
        push_private(w_.resource_mut<ChatLog>(), w_.resource_mut<ChatExtras>(), std::move(text));
    }
    // Shared by login and account creation, whose replies carry the same fields. If both arrive,
    // the second simply refreshes the data.
    template <class Ok>
    void logged_in(Ok&& m) {
        auto& s = session();
        s.characters = std::move(m.characters);
        s.is_admin = m.is_admin;
        s.max_characters = m.max_characters;
        ++s.characters_rev;
        s.status.clear();
        request(AppState::Login, AppState::Characters);
    }

    bool on(SM::ConnectOk&& m) {
        // The versions must be equal; there is no range of compatible ones.
        if (m.protocol_version != kProtocolVersion) {
            auto& net = w_.resource_mut<NetClient>();
            std::string reason =
                fmt::format("Version mismatch (server {}, client {}) \u2014 update the client",
                            utf8::shorten(m.protocol_version, kNamePoints), kProtocolVersion);
            spdlog::warn("[net] {}", reason);
            net.disconnect();
            // Left for the next run of dispatch_net, which shows it as the reason for the
            // disconnect. Returning false drops the rest of the batch, as those messages come from
            // a server whose protocol differs.
            net.last_error = std::move(reason);
            return false;
        }
        auto& s = session();
        s.account_creation_open = m.account_creation_open;
        s.status = "Connected.";
        return true;
    }
    bool on(SM::ConnectFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::LoginOk&& m) {
        logged_in(std::move(m));
        return true;
    }
    bool on(SM::LoginFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::CreateAccountOk&& m) {
        logged_in(std::move(m));
        return true;
    }
    bool on(SM::CreateAccountFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::AdminStatus&& m) {
        session().is_admin = m.is_admin;
        // Losing the rights also closes the panel that needs them; gaining them opens nothing.
        if (!m.is_admin) w_.resource_mut<HudFlags>().admin_open = false;
        return true;
    }
    bool on(SM::PasswordChangeOk&&) {
        w_.resource_mut<HudFlags>().pw_change_open = false;
        status("Password changed.");
        push("Password changed.");
        return true;
    }
    bool on(SM::PasswordChangeFail&& m) {
        // The status takes a copy because the chat line below moves the reason out; swapping the
        // two would leave the status without its text.
        status(m.reason);
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::AdminAccounts&& m) {
        auto& a = w_.resource_mut<AdminAccounts>();
        a.accounts = std::move(m.accounts);
        ++a.rev;
        return true;
    }
    bool on(SM::AdminActionFail&& m) {
        status(m.reason);
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::CharacterList&& m) {
        auto& s = session();
        s.characters = std::move(m.characters);
        s.max_characters = m.max_characters;
        s.unlocked_classes = std::move(m.unlocked_classes);
        ++s.characters_rev;
        return true;
    }
    bool on(SM::CreateCharacterOk&&) {
        session().status.clear();
        request(AppState::CreateCharacter, AppState::Characters);
        return true;
    }
    bool on(SM::CreateCharacterFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::SelectCharacterOk&&) {
        request(AppState::Characters, AppState::Game);
        return true;
    }
    bool on(SM::SelectCharacterFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::DeleteCharacterOk&&) {
        // Only reports the result; the character list changes when a CharacterList message brings
        // a new one.
        status("Character deleted");
        return true;
    }
    bool on(SM::DeleteCharacterFail&& m) {
        status(std::move(m.reason));
        return true;
    }
    bool on(SM::WorldState&& m) {
        apply_snapshot(std::move(m.data));
        return true;
    }
    bool on(SM::Chat&& m) {
        proto::ChatEntry entry{std::move(m.sender), std::move(m.text), m.time};
        bound(entry);
        // Private lines are also kept apart, since the next full snapshot rebuilds the log and
        // would otherwise lose them.
        if (m.private_) {
            auto& extras = w_.resource_mut<ChatExtras>().entries;
            extras.push_back(entry);
            trim_front(extras);
        }
        auto& log = w_.resource_mut<ChatLog>().entries;
        log.push_back(std::move(entry));
        trim_front(log);
        return true;
    }
    bool on(SM::Attack&& m) {
        // Effects leave no state here; positions and amounts travel inside the event.
        w_.write_message(FxEvent{FxEvent::Attack{std::move(m.attacker_id), m.attacker_type, m.attacker_pos,
                                                 m.target_pos, m.damage}});
        return true;
    }
    bool on(SM::Heal&& m) {
        w_.write_message(FxEvent{FxEvent::Heal{m.target_pos, m.amount}});
        return true;
    }
    bool on(SM::Xp&& m) {
        w_.write_message(FxEvent{FxEvent::Xp{m.target_pos, m.amount}});
        return true;
    }
    bool on(SM::PlayerData&& m) {
        auto& p = w_.resource_mut<PlayerData>();
        p.inventory = std::move(m.inventory);
        p.equipment = std::move(m.equipment);
        p.stats = std::move(m.stats);
        p.coins = m.coins;
        // The whole player record is replaced at once, and a flag marks it as new where other
        // resources use a counter.
        p.dirty = true;
        return true;
    }
    bool on(SM::BuyItemFail&& m) {
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::GatherStart&& m) {
        // The start is the moment this client handles the message, on the steady clock, so a
        // change of the system time cannot disturb the progress.
        w_.resource_mut<GatherProgress>().current =
            GatherAction{std::chrono::steady_clock::now(), m.tx, m.ty, m.duration_secs};
        return true;
    }
    bool on(SM::PlaceHouseFail&& m) {
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::DemolishHouseFail&& m) {
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::GatherEnd&&) {
        w_.resource_mut<GatherProgress>().current.reset();
        return true;
    }
    bool on(SM::VendorStock&& m) {
        auto& v = w_.resource_mut<VendorShop>();
        v.npc_id = std::move(m.npc_id);
        v.stock = std::move(m.stock);
        v.buyback = std::move(m.buyback);
        ++v.rev;
        return true;
    }
    bool on(SM::CorpseLoot&& m) {
        auto& c = w_.resource_mut<CorpseLootState>();
        c.items = std::move(m.items);
        c.coins = m.coins;
        c.corpse_id = m.corpse_id;
        ++c.rev;
        // The panel flag gets the same id as the stored loot, so both always refer to one corpse
        // after this message.
        w_.resource_mut<HudFlags>().corpse = m.corpse_id;
        return true;
    }
    bool on(SM::CorpseLootFail&& m) {
        push(std::move(m.reason));
        return true;
    }
    bool on(SM::HouseChest&& m) {
        auto& h = w_.resource_mut<HouseChestState>();
        h.items = std::move(m.items);
        h.coins = m.coins;
        h.tile = Tile{m.tx, m.ty};
        ++h.rev;
        w_.resource_mut<HudFlags>().house_chest = Tile{m.tx, m.ty};
        return true;
    }
    bool on(SM::HouseChestFail&& m) {
        push(std::move(m.reason));
        return true;
    }

    // A full snapshot rebuilds the chat log; a partial one leaves the chat alone and may omit
    // houses and chest when their revisions have not changed. In both cases it then replaces the
    // stored snapshot.
    void apply_snapshot(proto::WorldSnapshot&& snap) {
        auto& ws = w_.resource_mut<WorldState>();
        proto::WorldSnapshot& old = ws.snapshot;
        if (snap.full) {
            // The snapshot's chat plus the kept private lines, by time; ties keep the snapshot's first.
            std::vector<proto::ChatEntry> lines = std::move(snap.chat_log);
            // The lines now belong to ChatLog, so the stored snapshot keeps no second copy.
            snap.chat_log.clear();
            const auto& extras = w_.resource<ChatExtras>().entries;
            lines.insert(lines.end(), extras.begin(), extras.end());
            std::stable_sort(
                lines.begin(), lines.end(),
                [](const proto::ChatEntry& a, const proto::ChatEntry& b) { return a.time < b.time; });
            // Trimming after the sort drops the oldest lines of both sources together, and doing
            // it before the shortening saves work on lines that go anyway.
            trim_front(lines);
            for (proto::ChatEntry& e : lines)
                bound(e);
            w_.resource_mut<ChatLog>().entries = std::move(lines);
        } else {
            // An equal revision means the stored list is still current, so it is carried over.
            // This must happen before ws.snapshot is overwritten, because `old` refers to it.
            if (snap.houses_rev == old.houses_rev) snap.houses = std::move(old.houses);
            if (snap.chest_rev == old.chest_rev) snap.chest = std::move(old.chest);
        }
        auto& depleted = w_.resource_mut<DepletedNodes>().tiles;
        // Rebuilt from every snapshot, so a node missing from the new list counts as available
        // again. It has to run before snap is moved away.
        depleted.clear();
        for (const auto& n : snap.depleted_nodes)
            depleted.insert(Tile{n.tx, n.ty});
        ws.snapshot = std::move(snap);
        ws.received = true;
        ++ws.rev;
    }

    World& w_;
    AppState current_;
};

}  // namespace

void push_private(ChatLog& chat_log, ChatExtras& extras, std::string text) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the epoch, used beside the server's chat times when a full snapshot sorts
    // both. A clock set before 1970 gives 0 instead of a negative time.
    const int64_t now =
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    bound(text, kChatTextPoints);
    proto::ChatEntry entry{std::string(kPrivateSender), std::move(text), now};
    // Both logs need the line, so the first gets a copy and the second takes the original.
    extras.entries.push_back(entry);
    chat_log.entries.push_back(std::move(entry));
    trim_front(extras.entries);
    trim_front(chat_log.entries);
}

void dispatch_net(World& world) {
    const AppState current = world.resource<engine::ecs::State<AppState>>().get();
    // An error comes before any messages: this run ends without touching the inbox.
    if (world.resource<NetClient>().last_error) {
        auto& net = world.resource_mut<NetClient>();
        const std::string error = std::move(*net.last_error);
        // An optional whose value was moved out still counts as set; without the reset the
        // disconnect would be handled again on every run.
        net.last_error.reset();
        // Relies on the order of the enum: states after JoinServer are sent back to it, earlier
        // ones stay where they are.
        if (current > AppState::JoinServer)
            world.resource_mut<NextState<AppState>>().set(AppState::JoinServer);
        auto& s = world.resource_mut<Session>();
        s.status = fmt::format("Disconnected: {}", error);
        s.is_admin = false;
        s.account_creation_open = false;
        world.resource_mut<HudFlags>().admin_open = false;
        // Text focus may point at a field of the screen being left.
        world.resource_mut<TextFocus>().entity.reset();
        return;
    }
    if (world.resource<NetClient>().inbox.empty()) return;
    // The batch is taken out first because handlers reach for NetClient themselves, and a
    // disconnect must not disturb the list being walked.
    std::vector<SM> batch = std::move(world.resource_mut<NetClient>().inbox);
    world.resource_mut<NetClient>().inbox.clear();
    Applier applier(world, current);
    for (SM& m : batch)
        if (!applier.apply(std::move(m))) break;
}

}  // namespace client::dispatch
