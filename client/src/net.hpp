#pragma once
// The one connection to the game server: a short-lived thread per connection attempt, then
// non-blocking framed reads and writes on the main loop.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/src/proto/messages.hpp"

namespace engine::ecs {
class World;
}

namespace client {

// A connected TCP socket; closed when dropped.
class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(int fd) : fd_(fd) {}
    TcpStream(TcpStream&& o) noexcept;
    TcpStream& operator=(TcpStream&& o) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// What a connect thread hands back: a stream, or the error text.
struct ConnectOutcome {
    std::optional<TcpStream> stream;
    std::string error;
};

// The channel between a connect thread and the main loop: one value, or the news that the thread ended
// without one.
struct ConnectSlot {
    std::mutex mutex;
    std::optional<ConnectOutcome> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

// The receiving end; dropping it tells the thread that nobody waits any more.
class ConnectReceiver {
public:
    explicit ConnectReceiver(std::shared_ptr<ConnectSlot> slot) : slot_(std::move(slot)) {}
    ConnectReceiver(ConnectReceiver&&) noexcept = default;
    ConnectReceiver& operator=(ConnectReceiver&& o) noexcept;
    ~ConnectReceiver();
    // Nothing yet: empty. The thread ended without a value: the error "connect worker died".
    std::optional<ConnectOutcome> try_recv();

private:
    void drop();
    std::shared_ptr<ConnectSlot> slot_;
};

// Plain public fields on purpose: the screens, the dispatcher and the pause menu read the flags, the error
// and the buffers directly, so the flags stay beside the socket they mirror.
struct NetClient {
    std::optional<ConnectReceiver> pending;           // present only while connecting
    std::vector<uint8_t> inbuf;                       // received bytes not yet decoded
    std::vector<uint8_t> outbox;                      // encoded frames not yet written
    std::vector<shared::proto::ServerMessage> inbox;  // decoded, waiting for the dispatcher
    std::optional<std::string> last_error;            // taken by whoever reports it
    std::optional<std::chrono::steady_clock::time_point> connect_started;
    std::optional<TcpStream> stream;  // present exactly while connected
    bool connecting = false;
    bool connected = false;

    // Per resolved address and for the whole attempt.
    std::chrono::milliseconds address_timeout{4000};
    std::chrono::milliseconds attempt_timeout{10000};

    static constexpr size_t kMaxAddresses = 4;
    static constexpr size_t kMaxPendingOutput = 0x100000;

    // Starts a new attempt to "host:port"; a connected client says goodbye first.
    void connect(const std::string& addr);
    // Queues one framed message and writes what the socket takes. False: no connection, a failed or
    // empty write, or too much output waiting; the next poll then ends the connection.
    bool send(const shared::proto::ClientMessage& msg);
    bool flush_outbox();
    // Says goodbye when connected and closes; keeps last_error and inbox.
    void disconnect();
    // Closes the socket and drops any attempt, without a goodbye.
    void reset();
};

namespace net {

// One frame's work on the connection: completes an attempt, writes, reads and decodes.
void poll(NetClient& net);

// Update system, every state, before dispatch::dispatch_net.
void net_poll_system(engine::ecs::World& world);

// Resolves "host:port" and connects to one of the first addresses; the connect thread's body.
ConnectOutcome connect_blocking(const std::string& addr, std::chrono::milliseconds per_address,
                                size_t max_addresses = NetClient::kMaxAddresses);

}  // namespace net
}  // namespace client
