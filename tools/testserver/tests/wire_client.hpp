#pragma once
// One connection to the test server over loopback, speaking the framed protocol as the client does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "shared/src/proto/framing.hpp"

namespace testserver::test {

class WireClient {
public:
    using Clock = std::chrono::steady_clock;

    explicit WireClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~WireClient() { ::close(fd_); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // The socket, for bytes that are no message.
    int fd() const { return fd_; }

    void send(const shared::proto::ClientMessage& m) {
        const auto frame = shared::proto::encode(m);
        ASSERT_EQ(::send(fd_, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    }

    // The next message before `deadline`; none once it passes, the server closes or its bytes are no
    // frames.
    std::optional<shared::proto::ServerMessage> next(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            if (pending_.empty()) {
                auto msgs = shared::proto::decode_frames(buf_);
                if (!msgs.ok()) return std::nullopt;
                for (auto& m : msgs.value())
                    pending_.push_back(std::move(m));
            }
            if (!pending_.empty()) {
                shared::proto::ServerMessage m = std::move(pending_.front());
                pending_.pop_front();
                return m;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                uint8_t block[16384];
                const ssize_t n = ::recv(fd_, block, sizeof block, 0);
                if (n <= 0) return std::nullopt;
                buf_.insert(buf_.end(), block, block + n);
            }
        }
        return std::nullopt;
    }

    // The next message of type M within `wait`; the others before it are dropped.
    template <class M>
    std::optional<M> expect(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + wait;
        while (auto m = next(deadline))
            if (auto* hit = std::get_if<M>(&m->msg)) return std::move(*hit);
        return std::nullopt;
    }

private:
    int fd_ = -1;
    std::vector<uint8_t> buf_;
    std::deque<shared::proto::ServerMessage> pending_;
};

}  // namespace testserver::test
