/*
 * Connects to the server without stalling the frame and moves messages both ways.
 * NetClient::connect starts a detached worker that resolves and tries addresses, and leaves the
 * outcome in a mutex-guarded slot; poll picks it up through ConnectReceiver. Once connected, each
 * poll flushes the outbox, reads bytes into inbuf and puts the decoded messages into inbox. Losing
 * the connection sets last_error, while reset returns the connection fields to idle.
 */
#include "client/src/net.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "client/src/crashlog.hpp"
#include "engine/ecs/world.hpp"
#include "engine/text/numbers.hpp"
#include "shared/src/proto/framing.hpp"

namespace client {
namespace proto = shared::proto;

// The source is left with -1, which the destructor skips, so each descriptor has one owner and is
// closed once.
TcpStream::TcpStream(TcpStream&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}
TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

ConnectReceiver& ConnectReceiver::operator=(ConnectReceiver&& o) noexcept {
    if (this != &o) {
        drop();
        slot_ = std::move(o.slot_);
    }
    return *this;
}
ConnectReceiver::~ConnectReceiver() {
    drop();
}
void ConnectReceiver::drop() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
    slot_->value.reset();  // a stream nobody waits for is closed here
    slot_.reset();
}
// An empty optional means the worker is still busy; an outcome without a stream means failure. An
// empty receiver reports an error rather than letting its caller wait for nothing.
std::optional<ConnectOutcome> ConnectReceiver::try_recv() {
    if (!slot_) return ConnectOutcome{std::nullopt, "connect lost"};
    std::lock_guard lock(slot_->mutex);
    // Checked ahead of sender_gone, because a worker that finished normally leaves both set.
    if (slot_->value) {
        auto v = std::move(slot_->value);
        // Moving out of an optional leaves it engaged, so this reset is what marks the result as
        // taken.
        slot_->value.reset();
        return v;
    }
    if (slot_->sender_gone) return ConnectOutcome{std::nullopt, "connect worker died"};
    return std::nullopt;
}

namespace net {
namespace {

std::string errno_text(int e) {
    return std::system_category().message(e);
}

// One address, with a time-out: a non-blocking connect waited for with poll.
ConnectOutcome connect_one(const sockaddr* sa, socklen_t len, int family, std::chrono::milliseconds timeout) {
    TcpStream s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (s.fd() < 0) return {std::nullopt, errno_text(errno)};
    if (::connect(s.fd(), sa, len) == 0) return {std::move(s), {}};
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for below.
    if (errno != EINPROGRESS && errno != EINTR) return {std::nullopt, errno_text(errno)};
    // A fixed point in time, so that polls restarted after a signal do not stretch the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast cuts to whole milliseconds, so less than 1 ms left already counts as timed out.
        // It also keeps a negative value from poll, which would wait without end.
        if (left.count() <= 0) return {std::nullopt, errno_text(ETIMEDOUT)};
        pollfd p{s.fd(), POLLOUT, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return {std::nullopt, errno_text(errno)};
        if (r == 0) return {std::nullopt, errno_text(ETIMEDOUT)};
        int err = 0;
        socklen_t el = sizeof err;
        // Writable only means that the attempt is over, not that it succeeded; SO_ERROR holds the
        // result.
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &el) != 0) err = errno;
        if (err != 0) return {std::nullopt, errno_text(err)};
        return {std::move(s), {}};
    }
}

}  // namespace

ConnectOutcome connect_blocking(const std::string& addr, std::chrono::milliseconds per_address,
                                size_t max_addresses) {
    // The last colon splits host and port, since an IPv6 literal has colons of its own. Its square
    // brackets are taken off below, because getaddrinfo expects the bare form.
    const size_t colon = addr.rfind(':');
    if (colon == std::string::npos) return {std::nullopt, "invalid socket address"};
    std::string host = addr.substr(0, colon);
    const std::string port = addr.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Both the length and the value are bounded: "70000" is too large, and "000080" is refused for
    // its six characters.
    if (const auto n = engine::text::parse_digits(port); !n || port.size() > 5 || *n > 65535)
        return {std::nullopt, "invalid port value"};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is already known to be a number, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    // EAI_SYSTEM means that the real reason is in errno; the other codes have their own text.
    if (rc != 0) return {std::nullopt, rc == EAI_SYSTEM ? errno_text(errno) : std::string(gai_strerror(rc))};
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(list, ::freeaddrinfo);

    // Kept when no address is tried at all; otherwise the failure of the last address tried
    // replaces it.
    std::string error = "no addresses resolved";
    size_t tried = 0;
    // Addresses are tried one after another, so connecting takes at most about per_address times
    // max_addresses, on top of the name lookup.
    for (addrinfo* ai = list; ai != nullptr && tried < max_addresses; ai = ai->ai_next, ++tried) {
        ConnectOutcome r = connect_one(ai->ai_addr, ai->ai_addrlen, ai->ai_family, per_address);
        if (r.stream) return r;
        error = std::move(r.error);
    }
    return {std::nullopt, error};
}

}  // namespace net

// Leaves inbox and last_error alone: messages already decoded stay available, and the reason for a
// loss can still be shown.
void NetClient::reset() {
    stream.reset();
    connecting = false;
    connected = false;
    pending.reset();
    connect_started.reset();
    inbuf.clear();
    outbox.clear();
}

void NetClient::connect(const std::string& addr) {
    last_error.reset();
    if (connected) {
        spdlog::info("[net] connection ended: the client connects anew");
        (void)send(proto::ClientMessage::Logout{});
    }
    // Must come after the Logout, which needs the stream. It also drops the receiver of an earlier
    // attempt, so that attempt's late result cannot be mistaken for the new one.
    reset();
    connecting = true;
    connect_started = std::chrono::steady_clock::now();

    auto slot = std::make_shared<ConnectSlot>();
    pending.emplace(slot);
    try {
        // The detached thread may outlive this NetClient, so it captures copies and its own share
        // of the slot, never this.
        std::thread([slot, addr, timeout = address_timeout] {
            ConnectOutcome r = net::connect_blocking(addr, timeout);
            std::lock_guard lock(slot->mutex);
            // A result nobody waits for any more is dropped, closing its stream.
            if (!slot->receiver_gone) slot->value = std::move(r);
            slot->sender_gone = true;
        }).detach();
    } catch (const std::system_error&) {
        crashlog::fatal("failed to spawn thread");
    }
}

// Returns false when the connection should be given up. A full socket buffer is not such a case:
// of 1000 bytes with 600 accepted, 400 stay in the outbox for the next call, provided that is
// within kMaxPendingOutput.
bool NetClient::flush_outbox() {
    if (!stream) return false;
    size_t done = 0;
    bool ok = true;
    while (done < outbox.size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error here, instead of a signal that
        // would end the process.
        const ssize_t n =
            ::send(stream->fd(), outbox.data() + done, outbox.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n == 0) {
            ok = false;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A peer that stops reading must not make the outbox grow without limit.
            ok = outbox.size() - done <= kMaxPendingOutput;
            break;
        }
        ok = false;
        break;
    }
    outbox.erase(outbox.begin(), outbox.begin() + std::ptrdiff_t(done));
    return ok;
}

bool NetClient::send(const proto::ClientMessage& msg) {
    if (!stream) return false;
    const std::vector<uint8_t> frame = proto::encode(msg);
    // Appended behind whatever is still unsent, so frames leave whole and in the order of the
    // calls.
    outbox.insert(outbox.end(), frame.begin(), frame.end());
    return flush_outbox();
}

// The Logout gets one attempt at sending, since reset then clears the outbox. last_error is not
// set, so a deliberate close does not count as a loss.
void NetClient::disconnect() {
    if (connected) {
        spdlog::info("[net] connection ended: closed by the client");
        (void)send(proto::ClientMessage::Logout{});
    }
    reset();
}

namespace net {
namespace {

void lose(NetClient& net, std::string error) {
    // The reason is the client's own text (never server or client message content).
    spdlog::warn("[net] connection ended: {}", error);
    // inbox is kept, so messages that arrived before the loss can still be applied; connect and
    // disconnect clear the leftover buffers through reset.
    net.stream.reset();
    net.connected = false;
    net.last_error = std::move(error);
}

}  // namespace

void poll(NetClient& net) {
    if (net.connecting) {
        std::optional<ConnectOutcome> result =
            net.pending ? net.pending->try_recv()
                        : std::optional<ConnectOutcome>(ConnectOutcome{{}, "connect lost"});
        // Limits the whole attempt, including the name lookup, which has no time-out of its own in
        // connect_blocking.
        if (net.connect_started &&
            std::chrono::steady_clock::now() - *net.connect_started > net.attempt_timeout) {
            // A result that arrives in the same frame is discarded (its stream closes with it).
            net.connecting = false;
            net.pending.reset();
            net.connect_started.reset();
            net.last_error = "connection timed out";
            return;
        }
        if (!result) return;
        net.connecting = false;
        net.pending.reset();
        net.connect_started.reset();
        if (!result->stream) {
            net.last_error = std::move(result->error);
            return;
        }
        TcpStream s = std::move(*result->stream);
        // Reads and writes run inside the frame, so the socket must not block. If this fails, s
        // closes the socket on return.
        const int flags = ::fcntl(s.fd(), F_GETFL);
        if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK) < 0) {
            net.last_error = "socket setup failed";
            return;
        }
        // Sends small frames at once instead of gathering them. The result is ignored because a
        // failure would cost only delay.
        const int one = 1;
        (void)::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        net.stream = std::move(s);
        net.connected = true;
        return;  // reading starts in the next frame
    }
    if (!net.connected) return;

    // Output held back in an earlier frame goes out first, even if nothing new is sent in this
    // one.
    if (!net.flush_outbox()) return lose(net, "Connection lost");
    auto read = proto::read_into(net.stream->fd(), net.inbuf);
    auto decoded = proto::decode_frames<proto::ServerMessage>(net.inbuf);
    // A fault in the bytes is the reason the connection ends, whatever the read did after it.
    if (!decoded.ok()) return lose(net, "Protocol error: " + decoded.error().text());
    // After a failed read nothing more is applied; only frames that came before an orderly close are
    // (a last refusal that comes with the close keeps its reason).
    if (!read.ok()) return lose(net, "Connection lost");
    for (auto& m : decoded.value())
        net.inbox.push_back(std::move(m));
    // A successful read that yields false means the server closed in an orderly way; its last
    // messages are in inbox by now.
    if (!read.value()) lose(net, "Connection lost");
}

void net_poll_system(engine::ecs::World& world) {
    // Idle frames touch nothing, so the resource is not marked changed for nothing.
    const NetClient& net = world.resource<NetClient>();
    if (!net.connecting && !net.connected) return;
    poll(world.resource_mut<NetClient>());
}

}  // namespace net
}  // namespace client
