/*
 * Sends server messages through a real connection and checks what the client makes of them: state
 * changes, session data, chat lines, container contents, effects and notices. The fixture connects
 * first; a test then puts the client into a state, delivers a batch and reads the resources back.
 * Messages of one batch are applied in order, but the state changes they ask for are judged by the
 * state at the batch's start. The later tests break the connection in different ways and follow
 * the error until it becomes the status text and, outside the intro, a return to the join screen.
 */
#include <functional>

#include <gtest/gtest.h>

#include "client/src/dispatch.hpp"
#include "client/src/effects.hpp"
#include "client/src/state.hpp"
#include "client/src/ui/hud/mod.hpp"
#include "client/src/ui/widgets.hpp"
#include "client/tests/support/app_fixture.hpp"

namespace {
using namespace client;
using client::test::AppFixture;
using shared::proto::ChatEntry;
using shared::proto::ClientMessage;
using SM = shared::proto::ServerMessage;

shared::proto::CharacterSummary summary(std::string name) {
    return {std::move(name), "Warrior", 1, {}};
}

class Dispatch : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        connect();
    }
    const Session& session() { return world().resource<Session>(); }
};

TEST_F(Dispatch, StateChangesOnlyFromTheirStates) {
    struct Case {
        AppState from;
        SM msg;
        AppState want;
    };
    // The first four rows are the changes that are honoured. The other five deliver a message in a
    // state it does not belong to, and the client must stay where it is.
    const Case cases[] = {
        {AppState::Login, SM::LoginOk{{summary("A")}, false, 4}, AppState::Characters},
        {AppState::Login, SM::CreateAccountOk{{}, false, 4}, AppState::Characters},
        {AppState::CreateCharacter, SM::CreateCharacterOk{}, AppState::Characters},
        {AppState::Characters, SM::SelectCharacterOk{}, AppState::Game},
        {AppState::Intro, SM::LoginOk{{summary("A")}, false, 4}, AppState::Intro},
        {AppState::Characters, SM::LoginOk{{}, false, 4}, AppState::Characters},
        {AppState::Login, SM::CreateCharacterOk{}, AppState::Login},
        {AppState::Game, SM::SelectCharacterOk{}, AppState::Game},
        {AppState::Login, SM::SelectCharacterOk{}, AppState::Login},
    };
    for (const auto& c : cases) {
        go_to(c.from);
        deliver({c.msg});
        EXPECT_EQ(state(), c.want) << name(c.from) << " tag " << c.msg.tag();
    }
}

TEST_F(Dispatch, OneBatchUsesTheStateAtItsStart) {
    go_to(AppState::Login);
    // The login leads to Characters, where a selection would be accepted, but it stands in the
    // same batch and is still judged from Login. The character list replaces the one of the login,
    // so the limit ends at 5 rather than 3.
    deliver({SM::LoginOk{{summary("A")}, true, 3}, SM::SelectCharacterOk{},
             SM::CharacterList{{summary("A"), summary("B")}, 5, {"Rogue"}}});
    // The extra frames give a wrongly kept selection time to show as the Game state.
    step(3);
    EXPECT_EQ(state(), AppState::Characters) << "the selection is not honoured from Login";
    EXPECT_EQ(session().characters.size(), 2u);
    // Two lists arrived, one with the login and one on its own, and each raises the revision by
    // one.
    EXPECT_EQ(session().characters_rev, 2u);
    EXPECT_EQ(session().max_characters, 5u);
    EXPECT_TRUE(session().is_admin);
    EXPECT_EQ(session().unlocked_classes, std::vector<std::string>{"Rogue"});
}

TEST_F(Dispatch, StatusTextsAndServerLines) {
    struct Case {
        SM msg;
        const char* status;       // nullptr: unchanged
        const char* server_line;  // nullptr: none
    };
    const Case cases[] = {
        {SM::ConnectOk{"0.19.0", true}, "Connected.", nullptr},
        {SM::ConnectFail{"Server full"}, "Server full", nullptr},
        {SM::LoginFail{"Wrong password"}, "Wrong password", nullptr},
        {SM::CreateAccountFail{"Name taken"}, "Name taken", nullptr},
        {SM::CreateCharacterFail{"Bad name"}, "Bad name", nullptr},
        {SM::SelectCharacterFail{"No such character"}, "No such character", nullptr},
        {SM::DeleteCharacterFail{"Not yours"}, "Not yours", nullptr},
        {SM::DeleteCharacterOk{}, "Character deleted", nullptr},
        {SM::PasswordChangeOk{}, "Password changed.", "Password changed."},
        {SM::PasswordChangeFail{"Too short"}, "Too short", "Too short"},
        {SM::AdminActionFail{"Not allowed"}, "Not allowed", "Not allowed"},
        {SM::BuyItemFail{"Not enough coins"}, nullptr, "Not enough coins"},
        {SM::PlaceHouseFail{"Blocked"}, nullptr, "Blocked"},
        {SM::DemolishHouseFail{"Not owner"}, nullptr, "Not owner"},
        {SM::CorpseLootFail{"Too far"}, nullptr, "Too far"},
        {SM::HouseChestFail{"Locked"}, nullptr, "Locked"},
    };
    for (const auto& c : cases) {
        // A known text in the status tells "left unchanged" apart from "set to empty".
        res<Session>().status = "before";
        res<ChatLog>().entries.clear();
        res<ChatExtras>().entries.clear();
        deliver({c.msg});
        EXPECT_EQ(session().status, c.status ? c.status : "before") << "tag " << c.msg.tag();
        const auto& log = world().resource<ChatLog>().entries;
        const auto& extras = world().resource<ChatExtras>().entries;
        if (c.server_line) {
            ASSERT_EQ(log.size(), 1u) << "tag " << c.msg.tag();
            EXPECT_EQ(log[0].sender, "[SERVER]");
            EXPECT_EQ(log[0].text, c.server_line);
            // The refusal carries no time, so the client stamps the line itself. The bound only
            // shows that this is clock time in Unix seconds and not zero or a time since start.
            EXPECT_GT(log[0].time, 1600000000);
            // The line goes into both lists with the same time. The extras are what a later full
            // snapshot merges back in, so a line missing there would be lost with that snapshot.
            EXPECT_EQ(extras, log);
        } else {
            EXPECT_TRUE(log.empty() && extras.empty()) << "tag " << c.msg.tag();
        }
    }
    EXPECT_TRUE(session().account_creation_open);
}

TEST_F(Dispatch, FlagsAndContainers) {
    // The flags are set beforehand so that their clearing can be seen: losing admin rights closes
    // the admin panel, and a changed password closes its window.
    res<HudFlags>().admin_open = true;
    res<HudFlags>().pw_change_open = true;
    res<Session>().is_admin = true;
    shared::proto::Inventory bag;
    bag.row_length = 4;
    deliver({SM::AdminStatus{false}, SM::PasswordChangeOk{}, SM::AdminAccounts{{{"bob", true, 2}}},
             SM::VendorStock{"smith", {{"Bread", 5, true, {}}}, {}}, SM::CorpseLoot{7, {}, 12},
             SM::HouseChest{3, 4, bag, 99}, SM::PlayerData{bag, {{"Head", "Cap"}}, {}, 250},
             SM::GatherStart{10, 11, 2.5f}});
    const auto& flags = world().resource<HudFlags>();
    EXPECT_FALSE(flags.admin_open);
    EXPECT_FALSE(flags.pw_change_open);
    EXPECT_FALSE(session().is_admin);
    // Unlike the vendor's stock, the contents of a corpse or a house chest open their window, by
    // storing which corpse or tile is shown.
    EXPECT_EQ(flags.corpse, 7u);
    EXPECT_EQ(flags.house_chest, (Tile{3, 4}));
    EXPECT_FALSE(flags.vendor) << "a stock never opens the vendor window";
    EXPECT_EQ(world().resource<AdminAccounts>().rev, 1u);
    EXPECT_EQ(world().resource<AdminAccounts>().accounts.at(0).name, "bob");
    EXPECT_EQ(world().resource<VendorShop>().npc_id, "smith");
    EXPECT_EQ(world().resource<VendorShop>().rev, 1u);
    EXPECT_EQ(world().resource<CorpseLootState>().corpse_id, 7u);
    EXPECT_EQ(world().resource<CorpseLootState>().coins, 12);
    EXPECT_EQ(world().resource<HouseChestState>().tile, (Tile{3, 4}));
    EXPECT_EQ(world().resource<HouseChestState>().coins, 99);
    const auto& pd = world().resource<PlayerData>();
    ASSERT_TRUE(pd.inventory);
    EXPECT_EQ(pd.inventory->row_length, 4u);
    EXPECT_EQ(pd.equipment.at("Head"), "Cap");
    EXPECT_EQ(pd.coins, 250);
    EXPECT_TRUE(pd.dirty);
    const auto& gather = world().resource<GatherProgress>().current;
    ASSERT_TRUE(gather);
    EXPECT_EQ(gather->tx, 10);
    EXPECT_EQ(gather->duration_secs, 2.5f);

    deliver({SM::GatherEnd{"Log", 1}, SM::AdminStatus{true}});
    // The end of gathering empties the progress whatever the duration given at its start, here 2.5
    // s.
    EXPECT_FALSE(world().resource<GatherProgress>().current);
    EXPECT_TRUE(session().is_admin);
}

TEST_F(Dispatch, CombatEventsBecomeEffects) {
    // The first read moves this reader past events from before the batch, so that exactly the
    // three below are counted.
    engine::ecs::MessageReader<FxEvent> reader;
    (void)reader.read(world());
    deliver({SM::Attack{shared::proto::TargetType::Mob,
                        "12",
                        shared::proto::TargetType::Player,
                        "a:b",
                        7,
                        "Sword",
                        {1, 2},
                        {3, 4}},
             SM::Heal{shared::proto::TargetType::Player, "a:b", 5, {6, 7}}, SM::Xp{40, {8, 9}}});
    std::vector<FxEvent> got;
    for (const auto& e : reader.read(world()))
        got.push_back(e);
    ASSERT_EQ(got.size(), 3u);
    // The effect keeps the first party's id and type, both positions and the amount. The second
    // party's id and the weapon name are not passed on.
    EXPECT_EQ(got[0], (FxEvent{FxEvent::Attack{"12", shared::proto::TargetType::Mob, {1, 2}, {3, 4}, 7}}));
    EXPECT_EQ(got[1], (FxEvent{FxEvent::Heal{{6, 7}, 5}}));
    EXPECT_EQ(got[2], (FxEvent{FxEvent::Xp{{8, 9}, 40}}));
}

TEST_F(Dispatch, ChatLines) {
    deliver({SM::Chat{"ann", "hi", 5, false}, SM::Chat{"bob", "psst", 4, true}});
    const auto& log = world().resource<ChatLog>().entries;
    const auto& extras = world().resource<ChatExtras>().entries;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (ChatEntry{"bob", "psst", 4})) << "appended in arrival order, not sorted";
    // Of the two lines only the one whose last field is true is kept in the extras as well.
    ASSERT_EQ(extras.size(), 1u);
    EXPECT_EQ(extras[0].text, "psst");

    // Appending trims both lists to the newest 100.
    res<ChatLog>().entries.assign(100, ChatEntry{"x", "old", 1});
    // Both lists are filled to the limit, so one more line makes 101 and the oldest must go. The
    // references taken above stay valid, as the vectors are changed in place.
    res<ChatExtras>().entries.assign(100, ChatEntry{"x", "old", 1});
    deliver({SM::Chat{"bob", "new", 9, true}});
    EXPECT_EQ(log.size(), 100u);
    EXPECT_EQ(extras.size(), 100u);
    EXPECT_EQ(log.back().text, "new");
    EXPECT_EQ(extras.back().text, "new");
}

TEST_F(Dispatch, ServerTextIsCutToWhatAScreenShows) {
    // 100 000 three-byte code points: a cut anywhere but between them leaves broken UTF-8.
    std::string huge;
    for (int i = 0; i < 100000; ++i)
        huge += "\xE6\x97\xA5";
    // The expected text: one code point fewer than the limit, then an ellipsis, which counts as
    // the last one. A limit of 3 gives two characters and the ellipsis.
    const auto cut = [](size_t points) {
        std::string s;
        for (size_t i = 0; i + 1 < points; ++i)
            s += "\xE6\x97\xA5";
        return s + "\xE2\x80\xA6";
    };
    shared::proto::WorldSnapshot full;
    full.full = true;
    // Sender and text are both too long, and the lines a full snapshot brings must be cut like
    // those of a single chat message.
    full.chat_log = {{huge, huge, 7}};
    struct Case {
        SM msg;
        std::string status;  // empty: unchanged
        ChatEntry line;      // last line of the chat log; empty sender: none
    };
    // An admin refusal is cut twice, by the status limit and by the chat limit. The last row is
    // exactly as long as allowed and must stay whole, without an ellipsis.
    const Case cases[] = {
        {SM::LoginFail{huge}, cut(kReasonPoints), {}},
        {SM::ConnectFail{huge}, cut(kReasonPoints), {}},
        {SM::AdminActionFail{huge}, cut(kReasonPoints), {"[SERVER]", cut(kChatTextPoints), 0}},
        {SM::PlaceHouseFail{huge}, "", {"[SERVER]", cut(kChatTextPoints), 0}},
        {SM::Chat{huge, huge, 7, false}, "", {cut(kNamePoints), cut(kChatTextPoints), 7}},
        {SM::WorldState{full}, "", {cut(kNamePoints), cut(kChatTextPoints), 7}},
        {SM::Chat{"ann", std::string(kChatTextPoints, 'x'), 7, false},
         "",
         {"ann", std::string(kChatTextPoints, 'x'), 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg.tag());
        res<Session>().status.clear();
        res<ChatLog>().entries.clear();
        res<ChatExtras>().entries.clear();
        deliver({c.msg});
        EXPECT_EQ(session().status, c.status);
        const auto& log = world().resource<ChatLog>().entries;
        if (c.line.sender.empty()) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().sender, c.line.sender);
        EXPECT_EQ(log.back().text, c.line.text);
    }
    // The version a server names is cut too.
    deliver({SM::ConnectOk{huge, true}});
    // The uncut version alone would be 300 000 bytes. The limit is loose on purpose of the notice
    // around it, whose wording is not checked here.
    EXPECT_LT(world().resource<Session>().status.size(), 300u);
}

TEST_F(Dispatch, ServerLinesKeepTheNewest100) {
    std::vector<SM> refusals;
    for (int i = 0; i < 150; ++i)
        refusals.push_back(SM::BuyItemFail{"no " + std::to_string(i)});
    // The messages are sent one by one and may be spread over several frames, so the limit must
    // hold across batches too.
    for (const auto& m : refusals)
        peer_.send(m);
    // The size alone is no sign of the end, since it already reaches 100 after the hundredth
    // message and then stays there. Only together with drained() does it show that all 150 have
    // been read.
    ASSERT_TRUE(
        step_until([&] { return drained() && world().resource<ChatExtras>().entries.size() >= 100; }));
    step();
    for (const auto* list : {&world().resource<ChatLog>().entries, &world().resource<ChatExtras>().entries}) {
        ASSERT_EQ(list->size(), dispatch::kChatCap);
        EXPECT_EQ(list->front().text, "no 50");
        EXPECT_EQ(list->back().text, "no 149");
    }
}

TEST_F(Dispatch, FullSnapshotMergesKeptLinesByTime) {
    shared::proto::WorldSnapshot snap;
    snap.full = true;
    // The snapshot's lines have the times 1000, 1002 and so on up to 1158. The 30 kept lines below
    // use the same times up to 1058, so the first 30 pairs tie.
    for (int i = 0; i < 80; ++i)
        snap.chat_log.push_back({"p", "s" + std::to_string(i), 1000 + 2 * i});
    auto& extras = res<ChatExtras>().entries;
    for (int i = 0; i < 30; ++i)
        extras.push_back({"[SERVER]", "e" + std::to_string(i), 1000 + 2 * i});
    snap.depleted_nodes = {{5, 6, 3.0f}, {7, 8, 1.0f}};
    deliver({SM::WorldState{snap}});
    const auto& log = world().resource<ChatLog>().entries;
    ASSERT_EQ(log.size(), 100u);
    // 110 lines by time, the 10 oldest dropped; at equal times the snapshot's line comes first.
    EXPECT_EQ(log[0].text, "s5");
    EXPECT_EQ(log[1].text, "e5");
    EXPECT_EQ(log[2].text, "s6");
    EXPECT_EQ(log.back().text, "s79");
    const auto& ws = world().resource<WorldState>();
    EXPECT_TRUE(ws.received);
    EXPECT_EQ(ws.rev, 1u);
    // The lines now live in the chat log, and the stored snapshot does not hold them a second
    // time.
    EXPECT_TRUE(ws.snapshot.chat_log.empty());
    EXPECT_EQ(world().resource<DepletedNodes>().tiles.size(), 2u);
    EXPECT_TRUE(world().resource<DepletedNodes>().tiles.contains(Tile{7, 8}));
}

TEST_F(Dispatch, PartialSnapshotKeepsUnchangedHousesAndChest) {
    shared::proto::WorldSnapshot full;
    full.full = true;
    // The revisions tell whether houses and chest changed. The next snapshot repeats 3 and 4, so
    // its missing houses and chest mean "as before" and not "gone".
    full.houses_rev = 3;
    full.chest_rev = 4;
    full.houses = {{1, 2, shared::proto::HouseKind::House, shared::proto::HouseFacing::South, "ann", "ann"}};
    full.chest = shared::proto::ChestSnapshot{{5, 5}, {}, 10};
    full.depleted_nodes = {{1, 1, 1.0f}};
    deliver({SM::WorldState{full}});

    shared::proto::WorldSnapshot same;  // same revisions, no houses and no chest carried
    same.houses_rev = 3;
    same.chest_rev = 4;
    same.chat_log = {{"p", "partial", 1}};
    deliver({SM::WorldState{same}});
    // The reference stays bound to the resource, so the checks after the third snapshot read the
    // new contents through it.
    const auto& ws = world().resource<WorldState>();
    EXPECT_EQ(ws.snapshot.houses.size(), 1u);
    ASSERT_TRUE(ws.snapshot.chest);
    EXPECT_EQ(ws.snapshot.chest->coins, 10);
    EXPECT_EQ(ws.snapshot.chat_log.size(), 1u) << "a partial snapshot keeps its chat in the snapshot";
    EXPECT_TRUE(world().resource<ChatLog>().entries.empty());
    // Depleted nodes have no revision: each snapshot replaces them, so the empty list of a partial
    // one clears the tile set before.
    EXPECT_TRUE(world().resource<DepletedNodes>().tiles.empty());

    shared::proto::WorldSnapshot changed;  // new revisions: the (empty) lists of the message win
    changed.houses_rev = 5;
    changed.chest_rev = 6;
    deliver({SM::WorldState{changed}});
    EXPECT_TRUE(ws.snapshot.houses.empty());
    EXPECT_FALSE(ws.snapshot.chest);
    // The counter rises with each snapshot received, partial or full, and does not follow the
    // server's own revisions.
    EXPECT_EQ(ws.rev, 3u);
}

TEST_F(Dispatch, VersionMismatchDropsTheRestAndReturnsToJoin) {
    go_to(AppState::Login);
    res<Session>().is_admin = true;
    // A made-up entity is enough here, as the test only looks at whether the focus is cleared.
    res<TextFocus>().entity = engine::ecs::Entity{1, 1};
    // The refused version stands in the middle: the message before it is still applied, the one
    // after it is not. The notice then replaces the "before" in the status.
    deliver({SM::LoginFail{"before"}, SM::ConnectOk{"0.18.2", true}, SM::LoginOk{{}, true, 1}});
    step(2);
    EXPECT_EQ(session().status,
              "Disconnected: Version mismatch (server 0.18.2, client 0.19.0) \xE2\x80\x94 update the client");
    EXPECT_EQ(state(), AppState::JoinServer);
    EXPECT_FALSE(world().resource<NetClient>().connected);
    EXPECT_FALSE(session().is_admin);
    EXPECT_EQ(session().characters_rev, 0u) << "the LoginOk after the refused version is lost";
    EXPECT_FALSE(world().resource<TextFocus>().entity);
    const auto got = peer_.receive();
    ASSERT_FALSE(got.empty());
    // The client says goodbye before it closes the connection, so Logout is the last message the
    // server reads.
    EXPECT_EQ(got.back(), ClientMessage(ClientMessage::Logout{}));
}

TEST_F(Dispatch, ConnectionLostMidGame) {
    go_to(AppState::Game);
    res<HudFlags>().admin_open = true;
    res<Session>().is_admin = true;
    res<Session>().account_creation_open = true;
    // The server goes away without a message, so the client has to notice the loss itself. Rights,
    // open panels and the account creation flag of the lost server must not outlive it.
    peer_.close_peer();
    ASSERT_TRUE(step_until([&] { return state() == AppState::JoinServer; }));
    EXPECT_EQ(session().status, "Disconnected: Connection lost");
    EXPECT_FALSE(session().is_admin);
    EXPECT_FALSE(session().account_creation_open);
    EXPECT_FALSE(world().resource<HudFlags>().admin_open);
    // The error is used up once it has become the status text; left in place, it could be reported
    // again in a later frame.
    EXPECT_FALSE(world().resource<NetClient>().last_error);
}

TEST_F(Dispatch, LastRefusalWithTheCloseIsShown) {
    go_to(AppState::Login);
    // The refusal and the close can reach the client together. The refusal has to be read first
    // and then stay in the status, where "Disconnected: Connection lost" would hide the reason.
    peer_.send(SM::LoginFail{"Account is banned"});
    peer_.close_peer();
    ASSERT_TRUE(step_until([&] { return state() == AppState::JoinServer; }));
    // The notice could also come a frame after the state change, so the text is read only after
    // two more steps.
    step(2);
    EXPECT_EQ(session().status, "Account is banned");
    EXPECT_FALSE(world().resource<NetClient>().connected);
}

TEST_F(Dispatch, HostileBytesEndTheConnectionCleanly) {
    go_to(AppState::Characters);
    peer_.send(SM::ConnectOk{"0.19.0", false});
    peer_.send_bytes({0x00, 0x00, 0x00, 0x03, 0x12, 0xFF, 0xFF});
    ASSERT_TRUE(step_until([&] { return state() == AppState::JoinServer; }));
    // The notice gives the size of the refused frame. The decoder's own words after the colon are
    // left open.
    EXPECT_TRUE(session().status.starts_with("Disconnected: Protocol error: undecodable frame (3 B): "))
        << session().status;
    EXPECT_FALSE(world().resource<NetClient>().connected);
}

TEST_F(Dispatch, ErrorInMenuStatesOnlySetsTheNotice) {
    // (The join screen moves on to Login while connected, so JoinServer is not held here.)
    for (AppState s : {AppState::Intro}) {
        go_to(s);
        res<HudFlags>().admin_open = true;
        // The error is planted directly, without a lost connection. In Login or Game such an error
        // leads back to the join screen, whereas the intro keeps its state and only takes over the
        // text and closes the admin panel.
        res<NetClient>().last_error = "boom";
        step(3);
        EXPECT_EQ(state(), s);
        EXPECT_EQ(session().status, "Disconnected: boom");
        EXPECT_FALSE(world().resource<HudFlags>().admin_open);
    }
}

// Uses the plain fixture setup without connect(), so the test can make its own connection attempt.
class DispatchNoServer : public AppFixture {};

TEST_F(DispatchNoServer, ConnectTimeoutBecomesTheNotice) {
    // A listener with a full accept queue never completes the handshake.
    client::test::Peer full(0);
    // The sockets are kept until the end of the test, because closing them early could free places
    // in the queue.
    std::vector<client::TcpStream> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that connect returns at once; a blocking call would hang this loop as
        // soon as the queue is full.
        client::TcpStream s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(full.port());
        ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(std::move(s));
    }
    go_to(AppState::JoinServer);
    // Set before connect() so that this attempt runs under the short limit of 200 ms.
    res<NetClient>().attempt_timeout = std::chrono::milliseconds(200);
    res<NetClient>().connect(full.addr());
    // The flag also drops when an attempt succeeds, so the status text below is what proves the
    // timeout. The extra step lets the error become that text.
    ASSERT_TRUE(step_until([&] { return !world().resource<NetClient>().connecting; }));
    step();
    EXPECT_EQ(world().resource<Session>().status, "Disconnected: connection timed out");
    EXPECT_EQ(state(), AppState::JoinServer);
}

}  // namespace
