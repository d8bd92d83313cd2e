/*
 * Runs a real NetClient against a scripted Peer and checks what each way of starting or ending a
 * connection leaves in the client's public state. connect() only starts an attempt; repeated
 * client::net::poll() calls carry it to connected or to last_error, and later polls fill inbox and
 * notice the end of the stream. The Connected fixture gives a test an established pair, while
 * tests of failed, hanging or abandoned attempts build their own. Errors and inbox contents
 * outlive a connection, so the tables that compare them clear both after each row.
 */
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "client/src/net.hpp"
#include "client/tests/support/peer.hpp"

namespace {
using namespace std::chrono_literals;
using client::NetClient;
using client::test::Peer;
using shared::proto::ClientMessage;
using shared::proto::ServerMessage;

// Polls like the main loop does, one "frame" every few milliseconds, until cond holds.
template <class F>
bool poll_until(NetClient& net, F cond, std::chrono::milliseconds limit = 3000ms) {
    // The steady clock keeps the limit independent of changes to the system time. With a limit of
    // zero the function returns false without polling at all.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        client::net::poll(net);
        // Checked straight after each poll, so the test gets control back before another poll can
        // change the state it waited for.
        if (cond()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class Connected : public ::testing::Test {
protected:
    void SetUp() override {
        net.connect(peer.addr());
        ASSERT_TRUE(net.connecting);
        // The client can get here before the peer accepts, because the kernel finishes the
        // handshake for a listening socket. That lets one thread play both sides: poll first,
        // accept afterwards.
        ASSERT_TRUE(poll_until(net, [&] { return net.connected; }));
        ASSERT_TRUE(peer.accept());
    }
    // Table tests end the connection in each row; the next row starts from a fresh one.
    void reconnect_if_ended() {
        // The first row still has the connection from SetUp and uses it as it is. A failed ASSERT
        // below leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
        // test as well.
        if (net.connected) return;
        net.connect(peer.addr());
        ASSERT_TRUE(poll_until(net, [&] { return net.connected; }));
        ASSERT_TRUE(peer.accept());
    }
    // Declared before net, so it is destroyed after it: the client goes away while its peer still
    // exists.
    Peer peer;
    NetClient net;
};

TEST_F(Connected, MessagesBothWays) {
    EXPECT_FALSE(net.connecting);
    EXPECT_FALSE(net.pending);
    ASSERT_TRUE(net.send(ClientMessage::Login{"alice", "pw"}));
    const auto got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::Login{"alice", "pw"}));

    peer.send(ServerMessage::ConnectOk{"0.19.0", true});
    peer.send(ServerMessage::LoginFail{"bad"});
    // Waits for both frames, since one poll may bring only the first. The inbox keeps the order of
    // sending, which puts LoginFail at index 1.
    ASSERT_TRUE(poll_until(net, [&] { return net.inbox.size() == 2; }));
    EXPECT_EQ(net.inbox[1], ServerMessage(ServerMessage::LoginFail{"bad"}));
    EXPECT_FALSE(net.last_error);
}

// How the connection ends decides what of the bytes before it is applied: frames before an orderly
// close are, nothing is after a failed read, and a fault in the bytes is reported as the reason.
TEST_F(Connected, WhatArrivedBeforeTheEndIsAppliedOnlyAfterAnOrderlyClose) {
    struct Case {
        const char* name;
        std::vector<uint8_t> after_refusal;  // bytes sent after the refusal frame
        bool reset;                          // a reset instead of an orderly close
        // Whether the valid refusal frame, which comes first in every row, must still reach the
        // inbox.
        bool refusal_kept;
        const char* error;
    };
    const Case cases[] = {
        {"orderly close", {}, false, true, "Connection lost"},
        {"reset", {}, true, false, "Connection lost"},
        {"over-cap length, then close",
         {0x00, 0x10, 0x00, 0x01, 0xAA},
         false,
         false,
         "Protocol error: frame length over cap"},
        {"over-cap length, then reset",
         {0x00, 0x10, 0x00, 0x01, 0xAA},
         true,
         false,
         "Protocol error: frame length over cap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reconnect_if_ended());
        std::vector<uint8_t> bytes =
            shared::proto::encode(ServerMessage(ServerMessage::LoginFail{"Account is banned"}));
        bytes.insert(bytes.end(), c.after_refusal.begin(), c.after_refusal.end());
        peer.send_bytes(bytes);
        std::this_thread::sleep_for(50ms);  // all of it waits in the client's socket before the end
        c.reset ? peer.reset_peer() : peer.close_peer();
        // Gives the close or reset time to arrive before the first poll. If a poll ran earlier, it
        // could deliver the refusal as ordinary traffic, and the rows that expect an empty inbox
        // would fail.
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(poll_until(net, [&] { return !net.connected; }));
        // In the last row both a bad length and a reset occur; the fault in the bytes must win as
        // the reported reason.
        EXPECT_EQ(net.last_error, c.error);
        // A bad length discards the refusal too, although that frame was complete and came before
        // the fault.
        EXPECT_EQ(net.inbox.size(), c.refusal_kept ? 1u : 0u);
        // The size check above does not stop the test on failure, so the emptiness test keeps the
        // index valid.
        if (c.refusal_kept && !net.inbox.empty()) {
            EXPECT_EQ(net.inbox[0], ServerMessage(ServerMessage::LoginFail{"Account is banned"}));
        }
        EXPECT_FALSE(net.stream);
        net.last_error.reset();
        net.inbox.clear();
    }
}

TEST_F(Connected, HostileBytesEndTheConnection) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error_start;
    };
    const Case cases[] = {
        {{0x00, 0x10, 0x00, 0x01}, "Protocol error: frame length over cap"},
        {{0x00, 0x00, 0x00, 0x02, 0xFF, 0x05}, "Protocol error: undecodable frame (2 B): "},
        {{0x00, 0x00, 0x00, 0x00}, "Protocol error: undecodable frame (0 B): "},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(reconnect_if_ended());
        // A valid frame goes first, so the fault is met in the middle of a running stream and not
        // at its start.
        peer.send(ServerMessage::ConnectOk{"0.19.0", false});
        peer.send_bytes(c.bytes);
        ASSERT_TRUE(poll_until(net, [&] { return !net.connected; }));
        ASSERT_TRUE(net.last_error);
        // Only the beginning is compared: for undecodable frames, more detail follows the colon.
        EXPECT_TRUE(net.last_error->starts_with(c.error_start)) << *net.last_error;
        EXPECT_FALSE(net.stream);
        net.last_error.reset();
        net.inbox.clear();
    }
}

// Every end of a connection leaves one log line with its reason; what the client sent never appears.
TEST_F(Connected, TheLogSaysWhyEachConnectionEnded) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    // The default logger is shared by the whole process, so it is put back at the end for the
    // tests that run later.
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    struct Case {
        const char* name;
        std::function<void()> end;
        const char* line;
    };
    // The lambdas capture by reference and run only after the row's connection is up, so each acts
    // on the current one.
    const Case cases[] = {
        {"server closed", [&] { peer.close_peer(); }, "[net] connection ended: Connection lost"},
        {"hostile bytes",
         [&] {
             peer.send_bytes({0x00, 0x10, 0x00, 0x01});
         },
         "[net] connection ended: Protocol error: frame length over cap"},
        {"client left", [&] { net.disconnect(); }, "[net] connection ended: closed by the client"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(reconnect_if_ended());
        ASSERT_TRUE(net.send(ClientMessage::Login{"alice", "Secret-pw-1"}));
        // Taking the login out at the peer proves that the password really went through the client
        // before the log is searched for it.
        ASSERT_EQ(peer.receive().size(), 1u);
        c.end();
        // The "client left" row is already disconnected here, so a single poll satisfies it.
        ASSERT_TRUE(poll_until(net, [&] { return !net.connected; }));
        std::string lines;
        for (const auto& l : sink->last_formatted())
            lines += l;
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_EQ(lines.find("Secret-pw-1"), std::string::npos) << lines;
        // A new sink for each row, so a line logged by an earlier row cannot satisfy the search in
        // the next.
        sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    }
    spdlog::set_default_logger(previous);
}

TEST_F(Connected, BackPressureFailsAndNextPollLosesTheConnection) {
    // The peer never reads: the socket buffers fill and then the outbox grows past its limit.
    const std::string big(200000, 'x');
    bool accepted = true;
    // The bound ends the loop even if send() never refuses: 2000 messages of 200,000 characters
    // are about 400 MB.
    for (int i = 0; i < 2000 && accepted; ++i)
        accepted = net.send(ClientMessage::Chat{big});
    ASSERT_FALSE(accepted);
    // The refused send leaves the outbox above the limit; the poll below has to turn that into a
    // lost connection.
    EXPECT_GT(net.outbox.size(), NetClient::kMaxPendingOutput);
    EXPECT_TRUE(net.connected) << "send alone does not close";
    client::net::poll(net);
    EXPECT_FALSE(net.connected);
    EXPECT_EQ(net.last_error, "Connection lost");
}

TEST_F(Connected, ReconnectSaysGoodbyeOnTheOldConnection) {
    Peer second;
    // Called on a live connection: the old one is given up at once, while the new attempt is still
    // under way.
    net.connect(second.addr());
    EXPECT_TRUE(net.connecting);
    EXPECT_FALSE(net.connected);
    const auto got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::Logout{}));
    // The second peer never accepts; the handshake completed by the kernel is enough for
    // connected.
    ASSERT_TRUE(poll_until(net, [&] { return net.connected; }));
}

TEST_F(Connected, DisconnectSaysGoodbyeAndKeepsErrorAndInbox) {
    // Planted by hand, so that any clearing done by disconnect() would show.
    net.inbox.push_back(ServerMessage::SelectCharacterOk{});
    net.last_error = "earlier";
    net.disconnect();
    EXPECT_FALSE(net.connected);
    EXPECT_FALSE(net.stream);
    // The outbox is empty although the peer receives a Logout below, so the goodbye was written
    // out and not just queued.
    EXPECT_TRUE(net.outbox.empty());
    EXPECT_EQ(net.inbox.size(), 1u);
    EXPECT_EQ(net.last_error, "earlier");
    const auto got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], ClientMessage(ClientMessage::Logout{}));
}

TEST(NetConnect, FailuresLeaveAnErrorText) {
    std::string refused;
    {
        Peer closed;  // its port is closed again at the end of the block
        refused = closed.addr();
    }
    struct Case {
        std::string addr;
        std::string error;  // empty: any text
    };
    const Case cases[] = {
        {refused, "Connection refused"},
        {"127.0.0.1", "invalid socket address"},
        {"127.0.0.1:port", "invalid port value"},
        {"no-such-host.invalid:25000", ""},
    };
    for (const auto& c : cases) {
        NetClient net;
        net.connect(c.addr);
        EXPECT_FALSE(net.send(ClientMessage::Logout{})) << "nothing is queued while connecting";
        // The last row depends on a name lookup, which can take longer than the default three
        // seconds.
        ASSERT_TRUE(poll_until(
            net, [&] { return !net.connecting; }, 8000ms))
            << c.addr;
        EXPECT_FALSE(net.connected);
        ASSERT_TRUE(net.last_error) << c.addr;
        // The text of a failed lookup varies between systems, so that row only requires some
        // non-empty text.
        if (!c.error.empty()) {
            EXPECT_EQ(*net.last_error, c.error) << c.addr;
        }
        EXPECT_FALSE(net.last_error->empty());
        EXPECT_TRUE(net.outbox.empty());
    }
}

// A listener whose accept queue is full drops new handshakes, so a connect hangs until a time-out.
class Unanswered : public ::testing::Test {
protected:
    // Non-blocking sockets let all eight connects return at once, including those that get no
    // answer. Nothing calls accept() on this peer, so no place in its queue becomes free.
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(full.port());
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // Kept open until TearDown, because the queue has to stay full for the whole test.
            fillers.push_back(fd);
        }
        // Lets the fillers' handshakes settle before the test makes its own attempt.
        std::this_thread::sleep_for(50ms);
    }
    void TearDown() override {
        for (int fd : fillers)
            ::close(fd);
    }
    Peer full{0};
    std::vector<int> fillers;
};

TEST_F(Unanswered, WholeAttemptTimesOut) {
    NetClient net;
    net.attempt_timeout = 300ms;
    net.connect(full.addr());
    ASSERT_TRUE(poll_until(net, [&] { return !net.connecting; }));
    // Differs from the per-address text in the next test only by its small first letter, which
    // shows which of the two limits ended the attempt.
    EXPECT_EQ(net.last_error, "connection timed out");
    EXPECT_FALSE(net.pending);
    EXPECT_FALSE(net.connected);
}

TEST_F(Unanswered, EachAddressHasItsOwnTimeout) {
    // Called directly on the test's thread, so neither poll() nor attempt_timeout plays a part.
    const auto r = client::net::connect_blocking(full.addr(), 200ms);
    EXPECT_FALSE(r.stream);
    EXPECT_EQ(r.error, "Connection timed out");
}

TEST(NetClient, DisconnectWhileConnectingSendsNothing) {
    Peer peer;
    NetClient net;
    net.connect(peer.addr());
    // No poll has run yet, so the client does not know whether the attempt succeeded.
    net.disconnect();
    EXPECT_FALSE(net.connecting);
    EXPECT_FALSE(net.pending);
    EXPECT_FALSE(net.last_error);
    ASSERT_TRUE(peer.accept());  // the abandoned thread's connection, closed unused
    // Not even a Logout may arrive, unlike a disconnect on an established connection. Silence can
    // only be shown by waiting, hence the short limit.
    EXPECT_TRUE(peer.receive(200ms).empty());
}

}  // namespace
