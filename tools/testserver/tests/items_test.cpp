// The stand-in server's item economy, driven over a real loopback socket as the client drives it: each
// table row is one request, the answers it gets and the player's goods afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "shared/src/items.hpp"
#include "shared/src/map.hpp"
#include "shared/src/proto/framing.hpp"
#include "shared/src/proto/rules.hpp"
#include "tools/testserver/server.hpp"
#include "tools/testserver/tests/server_thread.hpp"
#include "tools/testserver/tests/wire_client.hpp"

namespace {

namespace proto = shared::proto;
using proto::ClientMessage;
using proto::ServerMessage;
using CM = ClientMessage;
using SM = ServerMessage;

// Used as an amount that stands for everything there is: an amount above what is held is cut down
// to it rather than refused. Depositing kAll from a purse of 1234 leaves 0, and withdrawing it
// from a house chest with 34 coins takes 34.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// Builds an empty M and asks the message for its tag, so M must be default-constructible. The rows
// can then name the expected answers by type, and a change of tag numbers needs no change here.
template <class M>
uint32_t tag() {
    return ServerMessage(M{}).tag();
}

// One player on its own connection.
class Player {
public:
    // Only the connection is made here. The greeting stays unread, because enter() wants to see
    // ConnectOk itself.
    explicit Player(uint16_t port) : conn_(port) {}

    // Does not wait for an answer. A caller that needs the effect follows it with expect(),
    // exchange() or fresh_world().
    void send(const ClientMessage& m) { conn_.send(m); }

    // The next message of type M (others are noted and skipped), within five seconds.
    template <class M>
    std::optional<M> expect() {
        // Skipped messages are not lost altogether: next() has stored any player data or snapshot
        // among them before they are dropped here. Each round asks next() for one message, which
        // sets a new deadline for it.
        while (auto m = next()) {
            // Moving out of the message is harmless, since next() keeps its own copies.
            if (auto* hit = std::get_if<M>(&m->msg)) return std::move(*hit);
        }
        return std::nullopt;
    }

    // Creates the account and a warrior, and enters the world.
    void enter(const std::string& account, const std::string& character) {
        // Each step waits for the server's confirmation before the next request is sent. A failed
        // ASSERT returns from enter() alone, not from the test that called it, and then key_ and
        // account_ are still empty.
        ASSERT_TRUE(expect<SM::ConnectOk>());
        send(CM::CreateAccount{account, "pw"});
        ASSERT_TRUE(expect<SM::CreateAccountOk>());
        send(CM::CreateCharacter{character, "Warrior"});
        ASSERT_TRUE(expect<SM::CreateCharacterOk>());
        send(CM::SelectCharacter{character});
        // Waiting for a snapshot means that world_ has been filled at least once by the time the
        // player is handed to a test.
        ASSERT_TRUE(expect<SM::WorldState>());
        // Must match the server's character key, "account:name" in lower case, because pos() looks
        // the character up in the snapshot by it. "Ann" with "Ada" gives "ann:ada".
        key_ = lower(account) + ":" + lower(character);
        account_ = lower(account);
    }

    // Sends the request, then a chat line that the server echoes once it has answered the request, and
    // returns the answers in between: world snapshots and other players' chat are left out.
    std::vector<ServerMessage> exchange(const ClientMessage& request) {
        send(request);
        // The key tells this player's mark from those of other players, and the counter tells it
        // from this player's earlier ones, so a late echo cannot end the wrong exchange. The first
        // mark of Ada is "sync ann:ada 1".
        const std::string mark = "sync " + key_ + " " + std::to_string(++syncs_);
        // Works because the server handles the messages of one connection in order: whatever it
        // sent in answer to the request arrives before this echo.
        send(CM::Chat{mark});
        std::vector<ServerMessage> answers;
        while (auto m = next()) {
            // Private chat is kept because refusals come that way; public chat other than the mark
            // is dropped, including the echo of a chat line sent as the request itself.
            if (auto* chat = std::get_if<SM::Chat>(&m->msg)) {
                if (chat->text == mark) return answers;
                if (!chat->private_) continue;
            }
            if (std::holds_alternative<SM::WorldState>(m->msg)) continue;
            answers.push_back(std::move(*m));
        }
        // Reached when no message came before the deadline. The answers gathered so far are still
        // returned, so the row's own checks report what was there.
        ADD_FAILURE() << "no answer";
        return answers;
    }

    // A snapshot made after everything sent so far was handled.
    proto::WorldSnapshot fresh_world() {
        // The exchange reads everything up to its echo, including snapshots that may have been
        // made too early. The next snapshot to arrive was therefore sent after the echo, and shows
        // the effects of earlier requests.
        exchange(CM::Chat{"barrier"});
        auto w = expect<SM::WorldState>();
        // A missing snapshot is recorded as a failure, but an empty one is returned, so the caller
        // can go on.
        EXPECT_TRUE(w);
        return w ? w->data : proto::WorldSnapshot{};
    }

    // Walks in a straight line until within `within` tiles of the point.
    void walk_to(proto::Vec2 to, float within) {
        // The turns are bounded so that a blocked path cannot keep a test walking forever. Using
        // them all up is not reported here; a test that depends on the distance checks it
        // afterwards.
        for (int i = 0; i < 400; ++i) {
            const float dx = to.x - pos().x, dy = to.y - pos().y;
            if (std::hypot(dx, dy) <= within) break;
            // The direction is worked out again from the newest known position on each turn, which
            // corrects any overshoot.
            send(CM::Move{{dx, dy}});
            // Waiting for a snapshot paces the loop and refreshes pos(); without it the same stale
            // position would be used for all 400 turns.
            expect<SM::WorldState>();
        }
        // The zero vector stops the character. The fresh snapshot then makes sure that pos() was
        // taken after the stop was handled, not while still walking.
        send(CM::Move{{0.0f, 0.0f}});
        fresh_world();
    }

    // Throws std::out_of_range when the last snapshot does not hold this character, for instance
    // because enter() stopped early.
    proto::Vec2 pos() const { return world_.characters.at(key_).position; }
    const proto::WorldSnapshot& world() const { return world_; }
    // The last report received, by reference: it changes with any later message that next() reads.
    // A test that wants to compare before and after must copy it.
    const SM::PlayerData& data() const { return data_; }
    const std::string& account() const { return account_; }
    const std::string& key() const { return key_; }

private:
    static std::string lower(std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The next message within five seconds, keeping the latest player data and snapshot as the client
    // would.
    std::optional<ServerMessage> next() {
        // The single place where messages are read. The deadline counts from this call, so time
        // spent on earlier messages does not shorten it.
        auto m = conn_.next(testserver::test::WireClient::Clock::now() + std::chrono::seconds(5));
        if (!m) return std::nullopt;
        // Both copies are made before the message is handed on, so a caller may skip it or move
        // its contents away and data() and world() still hold the latest state.
        if (auto* d = std::get_if<SM::PlayerData>(&m->msg)) data_ = *d;
        if (auto* w = std::get_if<SM::WorldState>(&m->msg)) world_ = w->data;
        return m;
    }

    testserver::test::WireClient conn_;
    // Default values until the first report arrives; replaced as a whole, not merged.
    SM::PlayerData data_;
    proto::WorldSnapshot world_;
    std::string key_;
    std::string account_;
    // Counted up before use, so each exchange on this connection has a mark of its own.
    int syncs_ = 0;
};

// What a row expects. Only the items named in `bag` are counted; `slots` pins single slots (an empty
// name: the slot is empty); `also` checks the answers further.
struct Row {
    // Shown with each failure of the row through SCOPED_TRACE.
    std::string what;
    // Index into the fixture's players_, which is the order of the join() calls. Rows of a
    // single-player test leave it at 0.
    size_t who = 0;
    ClientMessage request;
    // The tags of all answers in the order of arrival. An extra, missing or swapped answer fails
    // the row.
    std::vector<uint32_t> answers;
    // Left empty, it demands that no answer carries a refusal text; it does not mean unchecked.
    std::string refusal;
    int64_t coins = -1;  // -1: not checked
    // Item name to the total over all stacks in the bag. A count of 0 states that the item must be
    // absent.
    std::map<std::string, int32_t> bag;
    // Slot index to item name and amount, for rows where the place matters and not just the total.
    std::map<uint64_t, std::pair<std::string, int32_t>> slots;
    // Optional because an empty map is a meaningful expectation: no value skips the check, while
    // Gear{} demands that nothing is worn.
    std::optional<std::map<std::string, std::string>> gear;
    // Runs after the row's other checks, so it may talk to the server again without disturbing
    // them.
    std::function<void(const std::vector<ServerMessage>&)> also;
};

// The refusal text carried by an answer, if it is one.
std::optional<std::string> refusal_of(const ServerMessage& m) {
    // Requests about vendors, house chests, corpses and building have a failure message of their
    // own. The others, such as equipping or using the trade chest, are refused by a private chat
    // line from the server, followed by player data.
    if (auto* f = std::get_if<SM::BuyItemFail>(&m.msg)) return f->reason;
    if (auto* f = std::get_if<SM::HouseChestFail>(&m.msg)) return f->reason;
    if (auto* f = std::get_if<SM::CorpseLootFail>(&m.msg)) return f->reason;
    if (auto* f = std::get_if<SM::PlaceHouseFail>(&m.msg)) return f->reason;
    if (auto* c = std::get_if<SM::Chat>(&m.msg); c && c->private_ && c->sender == "[SERVER]") return c->text;
    return std::nullopt;
}

// Returns the first answer of type M as a reference into the given vector, so the vector must
// outlive the result. When there is none, the test is marked as failed and a static empty message
// is returned, which keeps the reference valid and lets the remaining checks run.
template <class M>
const M& find(const std::vector<ServerMessage>& answers) {
    for (const auto& a : answers) {
        if (auto* m = std::get_if<M>(&a.msg)) return *m;
    }
    static const M none{};
    ADD_FAILURE() << "answer missing";
    return none;
}

// Each test gets a server of its own, so chests, houses and accounts start anew, and the first
// player to join has the server's first account, which administers it. A test joins its players
// and then runs a table of rows; each row builds on the goods that the rows before it left behind.
class ItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testserver::Config config;
        // Makes a server tick 20 ms long.
        config.tick_hz = 50.0;
        // A fatal failure in SetUp keeps the test body from running, so no player tries to reach a
        // server that did not start.
        ASSERT_TRUE(server_.start(config));
    }
    void TearDown() override {
        // The connections are closed while the server still runs, and only then is it stopped.
        players_.clear();
        server_.stop();
    }

    // The players are held by pointer, so a returned reference stays good when a later join makes
    // the vector grow. The position in the vector is the number that Row::who uses.
    Player& join(const std::string& account, const std::string& character) {
        players_.push_back(std::make_unique<Player>(server_.port()));
        players_.back()->enter(account, character);
        return *players_.back();
    }

    // The checks are EXPECTs, so a failed row does not end the table. As the rows share one
    // running state, a single wrong result can make later rows fail too; the first failure is the
    // one to look at.
    void run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Player& p = *players_.at(row.who);
            const auto answers = p.exchange(row.request);
            std::vector<uint32_t> tags;
            std::string refusal;
            for (const auto& a : answers) {
                tags.push_back(a.tag());
                // With several refusals among the answers the last one counts. The exact
                // comparison of tags below already limits how many there can be.
                if (auto r = refusal_of(a)) refusal = *r;
            }
            EXPECT_EQ(tags, row.answers);
            EXPECT_EQ(refusal, row.refusal);
            // A refusal such as BuyItemFail brings no player data, so after it this is the report
            // from an earlier request. Refusals by chat are followed by a new report.
            const auto& data = p.data();
            if (row.coins >= 0) EXPECT_EQ(data.coins, row.coins);
            for (const auto& [name, count] : row.bag)
                EXPECT_EQ(data.inventory.count_item(name), count) << name;
            for (const auto& [slot, stack] : row.slots) {
                // A slot index past the bag throws instead of passing as an empty slot. An empty
                // slot compares as an empty name with amount 0.
                const auto& s = data.inventory.slots.at(slot);
                EXPECT_EQ(s ? s->name : "", stack.first) << "slot " << slot;
                EXPECT_EQ(s ? s->amount : 0, stack.second) << "slot " << slot;
            }
            if (row.gear) {
                // Copied into the map type that the rows use, so that the two can be compared and
                // printed as one.
                std::map<std::string, std::string> gear(data.equipment.begin(), data.equipment.end());
                EXPECT_EQ(gear, *row.gear);
            }
            // Must stay last: the check may call fresh_world(), which can replace the player data
            // that the reference above looks at.
            if (row.also) row.also(answers);
        }
    }

    // These hold message tags under short names for the rows. This data_ is the tag of the
    // player-data message, not the stored report of the same name in Player.
    const uint32_t data_ = tag<SM::PlayerData>();
    const uint32_t chat_ = tag<SM::Chat>();
    const uint32_t buy_fail_ = tag<SM::BuyItemFail>();
    const uint32_t stock_ = tag<SM::VendorStock>();
    const uint32_t house_ = tag<SM::HouseChest>();
    const uint32_t house_fail_ = tag<SM::HouseChestFail>();
    const uint32_t loot_ = tag<SM::CorpseLoot>();
    const uint32_t loot_fail_ = tag<SM::CorpseLootFail>();

    testserver::test::ServerThread server_;
    // Declared after the server, so the connections are also destroyed first if TearDown has not
    // emptied the list.
    std::vector<std::unique_ptr<Player>> players_;
};

// The buy-back list from the stock answer, returned as a copy. Selling and buying back both answer
// with player data and then the vendor's stock, which carries the list.
std::vector<proto::BuybackEntry> buyback(const std::vector<ServerMessage>& answers) {
    return find<SM::VendorStock>(answers).buyback;
}

// Every character starts with 5 Bread, a pickaxe and an axe in slots 0 to 2 and 1234 copper.
TEST_F(ItemsTest, VendorBuysSellsAndBuysBack) {
    join("Ann", "Ada");
    const std::vector<proto::BuybackEntry> none;
    // The purse runs 1234, 1233 after a bread at 1, 1218 after the sword at 15, 418 after 100 logs
    // at 8 and 98 after 40 stone at 8. The deed uses up those 100 logs and 40 stone and lands in
    // slot 4, so the materials leave the bag before the deed goes in. Buying the sword back for 3
    // takes the purse from 102 to 99.
    run({
        {.what = "buy one bread",
         .request = CM::BuyItem{"smith", "Bread", 1},
         .answers = {data_},
         .coins = 1233,
         .bag = {{"Bread", 6}}},
        {.what = "buy a sword at its vendor price",
         .request = CM::BuyItem{"smith", "Sword_04", 1},
         .answers = {data_},
         .coins = 1218,
         .slots = {{3, {"Sword_04", 1}}}},
        {.what = "more bread than the purse pays for",
         .request = CM::BuyItem{"smith", "Bread", 2000},
         .answers = {buy_fail_},
         .refusal = "Not enough coins.",
         .coins = 1218,
         .bag = {{"Bread", 6}}},
        {.what = "no amount",
         .request = CM::BuyItem{"smith", "Bread", 0},
         .answers = {buy_fail_},
         .refusal = "Invalid amount.",
         .coins = 1218},
        {.what = "listed but not for sale",
         .request = CM::BuyItem{"smith", "GoldCoin", 1},
         .answers = {buy_fail_},
         .refusal = "The vendor does not sell that.",
         .bag = {{"GoldCoin", 0}}},
        {.what = "a vendor that is not there",
         .request = CM::BuyItem{"nobody", "Bread", 1},
         .answers = {buy_fail_},
         .refusal = "There is no vendor here.",
         .coins = 1218},
        {.what = "a deed without its materials",
         .request = CM::BuyItem{"smith", "House_Deed", 1},
         .answers = {buy_fail_},
         .refusal = "Not enough materials.",
         .bag = {{"House_Deed", 0}}},
        {.what = "logs fill a stack and start another",
         .request = CM::BuyItem{"smith", "Log_01", 100},
         .answers = {data_},
         .coins = 418,
         .slots = {{4, {"Log_01", 99}}, {5, {"Log_01", 1}}}},
        {.what = "stone", .request = CM::BuyItem{"smith", "Stone_01", 40}, .answers = {data_}, .coins = 98},
        {.what = "the deed takes the materials, not coins",
         .request = CM::BuyItem{"smith", "House_Deed", 1},
         .answers = {data_},
         .coins = 98,
         .bag = {{"House_Deed", 1}, {"Log_01", 0}, {"Stone_01", 0}},
         .slots = {{4, {"House_Deed", 1}}}},
        {.what = "sell the sword for a quarter",
         .request = CM::SellItem{"smith", 3},
         .answers = {data_, stock_},
         .coins = 101,
         .bag = {{"Sword_04", 0}},
         .also =
             [](const auto& a) {
                 // An entry is item name, amount and the price paid for the lot. A quarter of 15
                 // is 3.75, which is rounded down to 3.
                 EXPECT_EQ(buyback(a), (std::vector<proto::BuybackEntry>{{"Sword_04", 1, 3}}));
             }},
        {.what = "sell an empty slot",
         .request = CM::SellItem{"smith", 3},
         .answers = {buy_fail_},
         .refusal = "There is nothing there.",
         .coins = 101},
        {.what = "deeds have no sell price",
         .request = CM::SellItem{"smith", 4},
         .answers = {buy_fail_},
         .refusal = "The vendor does not buy that.",
         .bag = {{"House_Deed", 1}}},
        {.what = "a whole stack sells at once, newest first in the buy-back list",
         .request = CM::SellItem{"smith", 0},
         .answers = {data_, stock_},
         .coins = 102,
         .bag = {{"Bread", 0}},
         .also =
             [](const auto& a) {
                 // The six loaves fetched 1 together: 6 times 1 divided by 4 is 1.5, rounded down.
                 // The division applies to the whole stack, as a single loaf would come to 0. The
                 // new entry goes to the front and moves the sword to index 1.
                 EXPECT_EQ(buyback(a),
                           (std::vector<proto::BuybackEntry>{{"Bread", 6, 1}, {"Sword_04", 1, 3}}));
             }},
        {.what = "buy the sword back for what it fetched",
         .request = CM::VendorBuyback{"smith", 1},
         .answers = {data_, stock_},
         .coins = 99,
         .bag = {{"Sword_04", 1}},
         .also =
             [](const auto& a) {
                 // The entry bought back leaves the list, so index 1, used again in the next row,
                 // is now past its end.
                 EXPECT_EQ(buyback(a), (std::vector<proto::BuybackEntry>{{"Bread", 6, 1}}));
             }},
        {.what = "buy back past the list",
         .request = CM::VendorBuyback{"smith", 1},
         .answers = {buy_fail_},
         .refusal = "There is nothing to buy back there.",
         .coins = 99},
        {.what = "opening the vendor shows the stock and this player's buy-back list",
         .request = CM::OpenVendor{"smith"},
         .answers = {stock_},
         .also =
             [](const auto& a) {
                 const auto& s = find<SM::VendorStock>(a);
                 EXPECT_EQ(s.npc_id, "smith");
                 EXPECT_EQ(s.buyback, (std::vector<proto::BuybackEntry>{{"Bread", 6, 1}}));
                 // Looked up by name, so the order of the stock is left open.
                 const auto bread = std::find_if(s.stock.begin(), s.stock.end(),
                                                 [](const auto& e) { return e.item_name == "Bread"; });
                 // Ends just this check on failure, before the iterator is dereferenced.
                 ASSERT_NE(bread, s.stock.end());
                 EXPECT_EQ(bread->cost_copper, 1);
                 EXPECT_TRUE(bread->buyable);
             }},
    });
}

TEST_F(ItemsTest, EquipmentAndInventoryMoves) {
    join("Ben", "Bo");
    using Gear = std::map<std::string, std::string>;
    // Slots decide the outcome here. The staff leaves slot 4 before the worn pieces return, so the
    // shield goes to free slot 3 and the sword to slot 4. Near the end the bag is filled with
    // bread; putting on the shield frees slot 3, 20 more loaves take it, and the shield then has
    // nowhere to go. An inventory move to slot 99 is ignored without a refusal, unlike a bad
    // equipment slot.
    run({
        {.what = "a sword", .request = CM::BuyItem{"smith", "Sword_04", 1}, .answers = {data_}},
        {.what = "a staff", .request = CM::BuyItem{"smith", "Staff_04", 1}, .answers = {data_}},
        {.what = "a shield",
         .request = CM::BuyItem{"smith", "Shield_04", 1},
         .answers = {data_},
         .coins = 1173,
         .slots = {{3, {"Sword_04", 1}}, {4, {"Staff_04", 1}}, {5, {"Shield_04", 1}}}},
        {.what = "equip into a named slot",
         .request = CM::EquipItem{3, "MainHand"},
         .answers = {data_},
         .slots = {{3, {"", 0}}},
         .gear = Gear{{"MainHand", "Sword_04"}},
         .also = [](const auto& a) { EXPECT_EQ(find<SM::PlayerData>(a).stats.base_damage, 11); }},
        {.what = "the server picks the free slot",
         .request = CM::EquipItem{5, ""},
         .answers = {data_},
         .gear = Gear{{"MainHand", "Sword_04"}, {"OffHand", "Shield_04"}}},
        {.what = "a two-handed staff takes both hands back into the bag",
         .request = CM::EquipItem{4, ""},
         .answers = {data_},
         .slots = {{3, {"Shield_04", 1}}, {4, {"Sword_04", 1}}},
         .gear = Gear{{"MainHand", "Staff_04"}}},
        {.what = "no shield beside a staff",
         .request = CM::EquipItem{3, "OffHand"},
         .answers = {chat_, data_},
         .refusal = "Your off hand is taken by the two-handed weapon.",
         .gear = Gear{{"MainHand", "Staff_04"}}},
        {.what = "bread is not gear",
         .request = CM::EquipItem{0, ""},
         .answers = {chat_, data_},
         .refusal = "That cannot be equipped.",
         .bag = {{"Bread", 5}}},
        {.what = "a sword on the head",
         .request = CM::EquipItem{4, "Head"},
         .answers = {chat_, data_},
         .refusal = "That does not go there.",
         .slots = {{4, {"Sword_04", 1}}}},
        {.what = "a slot that does not exist",
         .request = CM::EquipItem{4, "Tail"},
         .answers = {chat_, data_},
         .refusal = "No such equipment slot."},
        {.what = "the staff into the off hand",
         .request = CM::MoveEquipment{"MainHand", "OffHand"},
         .answers = {chat_, data_},
         .refusal = "That does not go there.",
         .gear = Gear{{"MainHand", "Staff_04"}}},
        {.what = "unequip into the first free slot",
         .request = CM::UnequipItem{"MainHand"},
         .answers = {data_},
         .slots = {{5, {"Staff_04", 1}}},
         .gear = Gear{}},
        {.what = "unequip an empty slot",
         .request = CM::UnequipItem{"MainHand"},
         .answers = {chat_, data_},
         .refusal = "Nothing is equipped there."},
        {.what = "split two off",
         .request = CM::InventoryMove{0, 7, 2},
         .answers = {data_},
         .slots = {{0, {"Bread", 3}}, {7, {"Bread", 2}}}},
        {.what = "merge them back",
         .request = CM::InventoryMove{7, 0, 2},
         .answers = {data_},
         .slots = {{0, {"Bread", 5}}, {7, {"", 0}}}},
        {.what = "a whole stack onto another item swaps",
         .request = CM::InventoryMove{1, 2, 1},
         .answers = {data_},
         .slots = {{1, {"Axe_01", 1}}, {2, {"Pickaxe_01", 1}}}},
        {.what = "a move past the bag changes nothing",
         .request = CM::InventoryMove{0, 99, 5},
         .answers = {data_},
         .slots = {{0, {"Bread", 5}}}},
        {.what = "eat one bread", .request = CM::UseItem{0}, .answers = {data_}, .bag = {{"Bread", 4}}},
        {.what = "an axe is not eaten",
         .request = CM::UseItem{1},
         .answers = {chat_, data_},
         .refusal = "That cannot be used.",
         .bag = {{"Axe_01", 1}}},
        {.what = "bread to the last place in the bag",
         .request = CM::BuyItem{"smith", "Bread", 196},
         .answers = {data_},
         .coins = 977,
         .bag = {{"Bread", 200}}},
        {.what = "a full bag buys nothing",
         .request = CM::BuyItem{"smith", "Bread", 1},
         .answers = {buy_fail_},
         .refusal = "Your inventory is full.",
         .coins = 977,
         .bag = {{"Bread", 200}}},
        {.what = "gear put on leaves room",
         .request = CM::EquipItem{3, ""},
         .answers = {data_},
         .gear = Gear{{"OffHand", "Shield_04"}}},
        {.what = "which more bread takes",
         .request = CM::BuyItem{"smith", "Bread", 20},
         .answers = {data_},
         .bag = {{"Bread", 220}}},
        {.what = "so the shield cannot come off",
         .request = CM::UnequipItem{"OffHand"},
         .answers = {chat_, data_},
         .refusal = "Your inventory is full.",
         .gear = Gear{{"OffHand", "Shield_04"}}},
    });
}

TEST_F(ItemsTest, TradeChestIsSharedByEveryone) {
    Player& ann = join("Ann", "Ada");
    Player& ben = join("Ben", "Bo");
    // Makes a check for a row's `also`. The player is captured by reference and must outlive the
    // run; the two numbers are captured by value, because they are parameters of a call that is
    // over when the check runs.
    auto chest_holds = [](Player& p, int32_t bread, int64_t coins) {
        return [&p, bread, coins](const auto&) {
            // Player data does not show the trade chest, so its contents are read from a snapshot
            // made after the request.
            const auto w = p.fresh_world();
            // The chest is optional in a snapshot and must be present before it is dereferenced.
            ASSERT_TRUE(w.chest);
            EXPECT_EQ(w.chest->items.count_item("Bread"), bread);
            EXPECT_EQ(w.chest->coins, coins);
        };
    };
    // For items an amount of 0 means the whole stack: after one loaf, ChestDeposit{0, 0} moves the
    // other four. For coins 0 is refused as invalid. Ada's 1234 coins go in, Bo takes 100 and
    // holds 1334, and 1134 stay in the chest.
    run({
        {.what = "put one in",
         .who = 0,
         .request = CM::ChestDeposit{0, 1},
         .answers = {data_},
         .bag = {{"Bread", 4}},
         .also = chest_holds(ann, 1, 0)},
        {.what = "put the rest in",
         .who = 0,
         .request = CM::ChestDeposit{0, 0},
         .answers = {data_},
         .bag = {{"Bread", 0}},
         .also = chest_holds(ann, 5, 0)},
        {.what = "from an empty slot",
         .who = 0,
         .request = CM::ChestDeposit{0, 0},
         .answers = {chat_, data_},
         .refusal = "There is nothing there."},
        {.what = "a negative amount",
         .who = 0,
         .request = CM::ChestDeposit{1, -1},
         .answers = {chat_, data_},
         .refusal = "Invalid amount.",
         .bag = {{"Pickaxe_01", 1}}},
        {.what = "all coins",
         .who = 0,
         .request = CM::ChestDepositCoins{kAll},
         .answers = {data_},
         .coins = 0},
        {.what = "coins from an empty purse",
         .who = 0,
         .request = CM::ChestDepositCoins{5},
         .answers = {chat_, data_},
         .refusal = "You have no coins.",
         .coins = 0},
        {.what = "the other player sees the same chest and takes one",
         .who = 1,
         .request = CM::ChestWithdraw{0, 1},
         .answers = {data_},
         .bag = {{"Bread", 6}},
         .also = chest_holds(ben, 4, 1234)},
        {.what = "and the rest",
         .who = 1,
         .request = CM::ChestWithdraw{0, 0},
         .answers = {data_},
         .bag = {{"Bread", 10}},
         .also = chest_holds(ann, 0, 1234)},
        {.what = "from an empty chest slot",
         .who = 1,
         .request = CM::ChestWithdraw{0, 0},
         .answers = {chat_, data_},
         .refusal = "There is nothing there."},
        {.what = "some coins",
         .who = 1,
         .request = CM::ChestWithdrawCoins{100},
         .answers = {data_},
         .coins = 1334,
         .also = chest_holds(ann, 0, 1134)},
        {.what = "no coins at all",
         .who = 1,
         .request = CM::ChestWithdrawCoins{0},
         .answers = {chat_, data_},
         .refusal = "Invalid amount.",
         .coins = 1334},
    });
}

// The house of an account, as the snapshots show it.
proto::HouseSnapshot house_of(const Player& p) {
    // Searches the last stored snapshot, so call fresh_world() first. Owners are compared with the
    // lower-cased account name, and an account with several buildings gets the first one listed.
    for (const auto& h : p.world().houses) {
        if (h.owner == p.account()) return h;
    }
    ADD_FAILURE() << "no house for " << p.account();
    return {};
}

TEST_F(ItemsTest, HouseChestServesOnlyItsOwner) {
    Player& ann = join("Ann", "Ada");
    Player& ben = join("Ben", "Bo");
    // Both snapshots are renewed after the second join, so that they include the house made for
    // the second account.
    ann.fresh_world();
    ben.fresh_world();
    const auto a = house_of(ann), b = house_of(ben);
    // Each account got a plain house of its own, within reach of the place where characters enter.
    EXPECT_EQ(a.kind, proto::HouseKind::House);
    // Two houses on the same tile could not be told apart by the requests below, which name a
    // house by its tile.
    EXPECT_NE(std::pair(a.tx, a.ty), std::pair(b.tx, b.ty));
    // Ann stands within 8 tiles of both houses, so the refusals for Ben's house below come from
    // ownership and not from distance.
    for (const auto& h : {a, b})
        EXPECT_LE(std::hypot(ann.pos().x - static_cast<float>(h.tx), ann.pos().y - static_cast<float>(h.ty)),
                  8.0f);

    // Unlike the trade chest, a house chest is sent in the answer itself, so no snapshot is
    // needed.
    auto chest_holds = [](int32_t bread, int64_t coins) {
        return [bread, coins](const auto& answers) {
            const auto& c = find<SM::HouseChest>(answers);
            // Counts all slots, filled or not: the size of the chest is fixed at 10.
            EXPECT_EQ(c.items.slots.size(), 10u);
            EXPECT_EQ(c.items.count_item("Bread"), bread);
            EXPECT_EQ(c.coins, coins);
        };
    };
    // Items and coins follow the trade chest's rules for amounts: 0 takes the whole stack, and
    // kAll takes the 34 coins that are there, bringing the purse from 1200 back to 1234. A
    // successful change answers with player data and then the chest; a refusal sends just the
    // failure message.
    run({
        {.what = "open",
         .request = CM::OpenHouseChest{a.tx, a.ty},
         .answers = {house_},
         .also = chest_holds(0, 0)},
        {.what = "store a stack",
         .request = CM::HouseChestDeposit{a.tx, a.ty, 0, 0},
         .answers = {data_, house_},
         .bag = {{"Bread", 0}},
         .also = chest_holds(5, 0)},
        {.what = "take one back",
         .request = CM::HouseChestWithdraw{a.tx, a.ty, 0, 1},
         .answers = {data_, house_},
         .bag = {{"Bread", 1}},
         .also = chest_holds(4, 0)},
        {.what = "store coins",
         .request = CM::HouseChestDepositCoins{a.tx, a.ty, 34},
         .answers = {data_, house_},
         .coins = 1200,
         .also = chest_holds(4, 34)},
        {.what = "take them all",
         .request = CM::HouseChestWithdrawCoins{a.tx, a.ty, kAll},
         .answers = {data_, house_},
         .coins = 1234,
         .also = chest_holds(4, 0)},
        {.what = "no coins left",
         .request = CM::HouseChestWithdrawCoins{a.tx, a.ty, 1},
         .answers = {house_fail_},
         .refusal = "There are no coins in the chest.",
         .coins = 1234},
        {.what = "an empty chest slot",
         .request = CM::HouseChestWithdraw{a.tx, a.ty, 5, 0},
         .answers = {house_fail_},
         .refusal = "There is nothing there."},
        {.what = "someone else's house",
         .request = CM::OpenHouseChest{b.tx, b.ty},
         .answers = {house_fail_},
         .refusal = "Only the owner can open this chest."},
        {.what = "nor store in it",
         .request = CM::HouseChestDeposit{b.tx, b.ty, 0, 0},
         .answers = {house_fail_},
         .refusal = "Only the owner can open this chest.",
         .bag = {{"Bread", 1}}},
        {.what = "no house at all",
         .request = CM::OpenHouseChest{a.tx + 40, a.ty},
         .answers = {house_fail_},
         .refusal = "There is no house there."},
        {.what = "the other owner's chest is its own",
         .who = 1,
         .request = CM::OpenHouseChest{b.tx, b.ty},
         .answers = {house_},
         .also = chest_holds(0, 0)},
    });
}

TEST_F(ItemsTest, AttackedMonsterLeavesACorpseToLoot) {
    Player& cal = join("Cal", "Cy");
    const auto before = cal.fresh_world();
    // The monster must be alive at first, or its absence after the attack would prove nothing.
    ASSERT_TRUE(before.mobs.contains(1));
    // One corpse lies within reach of the entry from the start.
    ASSERT_EQ(before.corpses.size(), 1u);
    // Taken by value, as the rows below compare against the corpse as it was before anyone opened
    // it.
    const proto::CorpseSnapshot fallen = before.corpses.begin()->second;
    EXPECT_LE(std::hypot(fallen.position.x - cal.pos().x, fallen.position.y - cal.pos().y), 6.0f);
    // Opening a corpse hands over its coins at once, and player data is sent just when there were
    // some. The expected answers therefore depend on the coins in the snapshot.
    run({{.what = "the corpse by the entry",
          .request = CM::LootCorpse{fallen.id},
          .answers = fallen.coins > 0 ? std::vector{data_, loot_} : std::vector{loot_},
          .coins = 1234 + fallen.coins,
          .also = [&](const auto& a) { EXPECT_EQ(find<SM::CorpseLoot>(a).items, fallen.items); }}});

    // The last argument is the attack flag, which makes targeting strike at once. The target is
    // named by its id as text, here monster 1 of the snapshot's map.
    cal.send(CM::SetTarget{proto::TargetType::Mob, "1", true});
    // The attack is checked through its effect on the world: the monster leaves the snapshot and a
    // corpse appears.
    auto w = cal.fresh_world();
    EXPECT_FALSE(w.mobs.contains(1));
    // The corpse by the entry, whose items were left in it, and the new one.
    ASSERT_EQ(w.corpses.size(), 2u);
    // Chosen by its killer, because the corpse by the entry is in the same map.
    const proto::CorpseSnapshot corpse = std::find_if(w.corpses.begin(), w.corpses.end(), [](const auto& c) {
                                             return c.second.killer == "Cy";
                                         })->second;
    EXPECT_EQ(corpse.name, "Skeleton");
    EXPECT_EQ(corpse.killer, "Cy");
    ASSERT_EQ(corpse.items.size(), 1u);
    const std::string drop = corpse.items[0].name;
    const auto* def = shared::items::item_by_name(drop);
    // The name must be known to the shared item table before its level can be read.
    ASSERT_TRUE(def);
    EXPECT_EQ(def->item_level, 4);  // a level-1 monster drops from below level 5

    // The monster could be struck from the entry, but looting needs the player close. The purse
    // stays as it was.
    run({{.what = "from where the character entered",
          .request = CM::LootCorpse{corpse.id},
          .answers = {loot_fail_},
          .refusal = "You are too far away to loot that.",
          .coins = 1234 + fallen.coins}});
    cal.walk_to(corpse.position, 4.0f);
    // Starting purse plus the coins of both corpses, the first of which were already taken above.
    const int64_t coins = 1234 + fallen.coins + corpse.coins;
    // The first opening empties the coins, so the second answers with the corpse alone and 0
    // coins. Taking the item leaves index 0 vacant, and asking for it again is refused.
    run({
        {.what = "opening takes the coins",
         .request = CM::LootCorpse{corpse.id},
         .answers = corpse.coins > 0 ? std::vector{data_, loot_} : std::vector{loot_},
         .coins = coins,
         .also =
             [&](const auto& a) {
                 const auto& loot = find<SM::CorpseLoot>(a);
                 EXPECT_EQ(loot.corpse_id, corpse.id);
                 EXPECT_EQ(loot.coins, corpse.coins);
                 // The same items in the same order as in the snapshot, so index 0 in the next
                 // request but one is the item named by drop.
                 EXPECT_EQ(loot.items, corpse.items);
             }},
        {.what = "opening again finds no more coins",
         .request = CM::LootCorpse{corpse.id},
         .answers = {loot_},
         .coins = coins,
         .also = [](const auto& a) { EXPECT_EQ(find<SM::CorpseLoot>(a).coins, 0); }},
        {.what = "take the item",
         .request = CM::LootCorpseItem{corpse.id, 0},
         .answers = {data_, loot_},
         .bag = {{drop, 1}},
         .also = [](const auto& a) { EXPECT_TRUE(find<SM::CorpseLoot>(a).items.empty()); }},
        {.what = "taken twice",
         .request = CM::LootCorpseItem{corpse.id, 0},
         .answers = {loot_fail_},
         .refusal = "That item is gone.",
         .bag = {{drop, 1}}},
        {.what = "a corpse that never was",
         .request = CM::LootCorpse{corpse.id + 7},
         .answers = {loot_fail_},
         .refusal = "There is nothing left to loot."},
    });

    // The attack key strikes the current target; a dead monster is no target.
    cal.send(CM::AttackTarget{});
    // Monster 1 is still the target but dead, so no corpse is added. The looted corpse still
    // counts although it is empty.
    EXPECT_EQ(cal.fresh_world().corpses.size(), 2u);
    // Without the attack flag the target is merely chosen; monster 2 falls to the attack key sent
    // after it.
    cal.send(CM::SetTarget{proto::TargetType::Mob, "2", false});
    EXPECT_EQ(cal.fresh_world().corpses.size(), 2u);
    cal.send(CM::AttackTarget{});
    w = cal.fresh_world();
    EXPECT_EQ(w.corpses.size(), 3u);
    EXPECT_FALSE(w.mobs.contains(2));
}

TEST_F(ItemsTest, EverythingNeedsThePlayerNearby) {
    Player& dan = join("Dan", "Di");
    dan.fresh_world();
    const auto house = house_of(dan);
    // Twelve tiles along x from the entry, beyond the reach of the vendor and both chests.
    const proto::Vec2 far{dan.pos().x + 12.0f, dan.pos().y};
    dan.walk_to(far, 0.5f);
    // The house may lie on the side the player walked to, so the distance is measured again.
    // Within 8 tiles the house chest would open and the last row would test nothing.
    ASSERT_GT(
        std::hypot(dan.pos().x - static_cast<float>(house.tx), dan.pos().y - static_cast<float>(house.ty)),
        8.0f);
    // Each request is otherwise valid, so distance is what it is refused for. The goods must be
    // unchanged afterwards.
    run({
        {.what = "vendor",
         .request = CM::OpenVendor{"smith"},
         .answers = {buy_fail_},
         .refusal = "You are too far away from the vendor."},
        {.what = "buying",
         .request = CM::BuyItem{"smith", "Bread", 1},
         .answers = {buy_fail_},
         .refusal = "You are too far away from the vendor.",
         .coins = 1234},
        {.what = "selling",
         .request = CM::SellItem{"smith", 0},
         .answers = {buy_fail_},
         .refusal = "You are too far away from the vendor.",
         .bag = {{"Bread", 5}}},
        {.what = "trade chest",
         .request = CM::ChestDeposit{0, 0},
         .answers = {chat_, data_},
         .refusal = "You are too far away from the chest.",
         .bag = {{"Bread", 5}}},
        {.what = "house chest",
         .request = CM::OpenHouseChest{house.tx, house.ty},
         .answers = {house_fail_},
         .refusal = "You are too far away from the house."},
    });
}

TEST_F(ItemsTest, GoodsStayWithTheCharacter) {
    Player& eve = join("Eve", "Em");
    // 1234 less 15 for the sword is 1219, and the 10000 cheated coins make 11219. Eve joined
    // first, so the cheat is allowed.
    run({
        {.what = "buy", .request = CM::BuyItem{"smith", "Sword_04", 1}, .answers = {data_}},
        {.what = "equip", .request = CM::EquipItem{3, ""}, .answers = {data_}},
        {.what = "cheat (the first account administers the server)",
         .request = CM::CheatAddCoins{10000},
         .answers = {data_},
         .coins = 11219},
    });
    // A copy, because entering the world again below overwrites the player's stored report.
    const auto before = eve.data();
    // Others see the gear on the character.
    EXPECT_EQ(eve.fresh_world().characters.at(eve.key()).equipment.size(), 1u);

    eve.send(CM::LeaveWorld{});
    auto list = eve.expect<SM::CharacterList>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->characters.size(), 1u);
    // The character list shows gear as well, even while the character is out of the world.
    EXPECT_EQ(list->characters[0].equipment, before.equipment);
    // Entering again sends the player data anew, and the comparison covers the whole report: bag,
    // purse, gear and the rest.
    eve.send(CM::SelectCharacter{"Em"});
    auto again = eve.expect<SM::PlayerData>();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, before);

    // A character made anew under a deleted one's name starts from scratch.
    eve.send(CM::LeaveWorld{});
    eve.send(CM::DeleteCharacter{"Em"});
    ASSERT_TRUE(eve.expect<SM::DeleteCharacterOk>());
    // The new character has the same key, "eve:em", as the deleted one. Had its goods been kept
    // under that key, they would turn up here.
    eve.send(CM::CreateCharacter{"Em", "Warrior"});
    ASSERT_TRUE(eve.expect<SM::CreateCharacterOk>());
    eve.send(CM::SelectCharacter{"Em"});
    again = eve.expect<SM::PlayerData>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->coins, 1234);
    EXPECT_TRUE(again->equipment.empty());

    // Second to join, so her index is 1 and her account is not the administrator's.
    Player& fay = join("Fay", "Fi");
    run({{.what = "only administrators cheat",
          .who = 1,
          .request = CM::CheatAddCoins{10000},
          .answers = {chat_, data_},
          .refusal = "Only administrators may do that.",
          .coins = 1234}});
    (void)fay;
}

// A free spot for a building of that size near the player, by the map's placement rule.
std::pair<int32_t, int32_t> free_spot(const Player& p, int32_t w, int32_t h) {
    // Existing buildings are turned into rectangles by kind and facing, since the facing takes
    // part in the footprint. The list comes from the last snapshot, which must be newer than the
    // latest building.
    std::vector<shared::map::HouseRect> others;
    for (const auto& house : p.world().houses) {
        const auto [ow, oh] = proto::footprint_size(house.kind, house.facing);
        others.push_back({house.tx, house.ty, ow, oh});
    }
    const auto x = static_cast<int32_t>(p.pos().x), y = static_cast<int32_t>(p.pos().y);
    // Searches growing squares around the player, the first being 7 by 7 tiles, and stops at the
    // first valid spot. A larger square covers the smaller ones again, which costs time but
    // changes no result.
    for (int32_t r = 3; r < 40; ++r) {
        for (int32_t ty = y - r; ty <= y + r; ++ty) {
            for (int32_t tx = x - r; tx <= x + r; ++tx) {
                if (shared::map::house_spot_valid(tx, ty, w, h, others)) return {tx, ty};
            }
        }
    }
    ADD_FAILURE() << "no free spot";
    return {};
}

TEST_F(ItemsTest, DeedsBecomeBuildings) {
    Player& gus = join("Gus", "Gil");
    gus.fresh_world();
    // Width and height must be the footprint of the building asked for below, a House facing
    // South, or the spot may be refused.
    const auto [hx, hy] = free_spot(gus, 2, 3);
    // The deed is used up by a successful placement alone: it is still in the bag after the spawn
    // tile is refused, and it does not serve for a Tavern. Its price is the 100 logs and 40 stone
    // bought just before.
    run({
        {.what = "no deed",
         .request = CM::PlaceHouse{hx, hy, proto::HouseKind::House, proto::HouseFacing::South},
         .answers = {tag<SM::PlaceHouseFail>()},
         .refusal = "You have no deed for that building."},
        {.what = "logs", .request = CM::BuyItem{"smith", "Log_01", 100}, .answers = {data_}},
        {.what = "stone", .request = CM::BuyItem{"smith", "Stone_01", 40}, .answers = {data_}},
        {.what = "the deed",
         .request = CM::BuyItem{"smith", "House_Deed", 1},
         .answers = {data_},
         .bag = {{"House_Deed", 1}}},
        {.what = "not on the spawn tile",
         .request = CM::PlaceHouse{shared::map::SPAWN_TILE.x, shared::map::SPAWN_TILE.y,
                                   proto::HouseKind::House, proto::HouseFacing::South},
         .answers = {tag<SM::PlaceHouseFail>()},
         .refusal = "You cannot build there.",
         .bag = {{"House_Deed", 1}}},
        {.what = "a deed of another kind",
         .request = CM::PlaceHouse{hx, hy, proto::HouseKind::Tavern, proto::HouseFacing::South},
         .answers = {tag<SM::PlaceHouseFail>()},
         .refusal = "You have no deed for that building."},
        {.what = "build",
         .request = CM::PlaceHouse{hx, hy, proto::HouseKind::House, proto::HouseFacing::South},
         .answers = {data_},
         .bag = {{"House_Deed", 0}}},
    });
    // The list is kept in a variable of its own because the iterator found next points into it.
    // The call also renews the stored snapshot, so the second free_spot() knows the new house.
    const auto built = gus.fresh_world().houses;
    // Found by tile, since the account also owns the house it received on entering.
    const auto house =
        std::find_if(built.begin(), built.end(), [&](const auto& h) { return h.tx == hx && h.ty == hy; });
    ASSERT_NE(house, built.end());
    // The owner is the account name in lower case, while placed_by keeps the character's name as
    // created.
    EXPECT_EQ(house->owner, "gus");
    EXPECT_EQ(house->placed_by, "Gil");

    // A tavern opens the rogue class to everybody.
    const auto [tx, ty] = free_spot(gus, 7, 4);
    // The 3600 coins pay exactly for 350 logs and 100 stone at 8 each, 2800 and 800. The 114 coins
    // left from the first purchases are not touched. The cheat works because Gus has the first
    // account.
    run({
        {.what = "coins", .request = CM::CheatAddCoins{3600}, .answers = {data_}},
        {.what = "logs", .request = CM::BuyItem{"smith", "Log_01", 350}, .answers = {data_}},
        {.what = "stone", .request = CM::BuyItem{"smith", "Stone_01", 100}, .answers = {data_}},
        {.what = "tavern deed", .request = CM::BuyItem{"smith", "Tavern_Deed", 1}, .answers = {data_}},
        {.what = "tavern",
         .request = CM::PlaceHouse{tx, ty, proto::HouseKind::Tavern, proto::HouseFacing::South},
         .answers = {data_},
         .bag = {{"Tavern_Deed", 0}}},
    });
    gus.send(CM::LeaveWorld{});
    auto list = gus.expect<SM::CharacterList>();
    ASSERT_TRUE(list);
    // Compared as a list, so the order counts too: Warrior first, then the class that the tavern
    // opened.
    EXPECT_EQ(list->unlocked_classes, (std::vector<std::string>{"Warrior", "Rogue"}));
    // The list shows the class as open; this proves that the server also accepts a character of
    // it.
    gus.send(CM::CreateCharacter{"Rue", "Rogue"});
    EXPECT_TRUE(gus.expect<SM::CreateCharacterOk>());
}

}  // namespace
