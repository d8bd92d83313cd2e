/*
 * Plays the server's end of a TCP connection so that a test can script what the client receives
 * and inspect what it sends. Construction opens a listening socket on loopback; the test hands
 * addr() to the client, calls accept(), and then exchanges framed messages over the one accepted
 * descriptor. Incoming bytes gather in a buffer that belongs to that connection and is emptied
 * when it closes. A later accept() replaces the connection while the listening socket stays open.
 */
#pragma once
// A scripted server for loopback tests: a listening socket, one accepted peer, framed messages.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shared/src/proto/framing.hpp"

namespace client::test {

class Peer {
public:
    explicit Peer(int backlog = 16) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname below reads back which one it was.
        a.sin_port = 0;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, backlog);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer() {
        close_peer();
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }
    // A copy would close the same descriptors a second time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    uint16_t port() const { return port_; }
    std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits for the client; false when none came in time.
    bool accept(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        pollfd p{listen_fd_, POLLIN, 0};
        // Polling first keeps accept4 from blocking without limit. On a timeout the current
        // connection is left open, because it is closed only once a new one is waiting.
        if (::poll(&p, 1, int(wait.count())) <= 0) return false;
        close_peer();
        fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd_ >= 0;
    }

    void send_bytes(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // One send may take only part of the data, so the loop resumes at `done`. MSG_NOSIGNAL
            // makes a closed connection return an error here instead of killing the test process
            // with SIGPIPE.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    void send(const shared::proto::ServerMessage& m) { send_bytes(shared::proto::encode(m)); }

    // Reads frames the client sent, waiting up to `wait` for the first one.
    std::vector<shared::proto::ClientMessage> receive(
        std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        std::vector<shared::proto::ClientMessage> out;
        const auto until = std::chrono::steady_clock::now() + wait;
        while (out.empty() && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            uint8_t block[65536];
            const ssize_t n = ::recv(fd_, block, sizeof block, 0);
            if (n <= 0) break;
            // The buffer outlives the call, so a frame split over several reads can be completed
            // by a later one.
            buf_.insert(buf_.end(), block, block + n);
            auto r = shared::proto::decode_frames<shared::proto::ClientMessage>(buf_);
            if (r.ok()) out = std::move(r.value());
        }
        return out;
    }

    void close_peer() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buf_.clear();
    }
    // Ends the connection with a reset instead of an orderly close: the client's next read fails.
    void reset_peer() {
        if (fd_ >= 0) {
            const linger abort_on_close{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        }
        close_peer();
    }
    int fd() const { return fd_; }

private:
    int listen_fd_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<uint8_t> buf_;
};

}  // namespace client::test
