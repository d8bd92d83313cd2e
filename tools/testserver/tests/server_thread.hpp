#pragma once
// The test server on a thread of its own, for a test: start() listens on a free loopback port and runs
// it; stop(), or the destructor, ends its loop, joins the thread and closes every connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tools/testserver/server.hpp"

namespace testserver::test {

class ServerThread {
public:
    ServerThread() = default;
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread() { stop(); }

    // The port in `config` is ignored: the server takes a free one.
    ::testing::AssertionResult start(Config config = {}) {
        config.port = 0;
        server_ = std::make_unique<Server>(config);
        auto port = server_->listen();
        if (!port.ok()) return ::testing::AssertionFailure() << "test server: " << port.error();
        port_ = port.value();
        stop_ = false;
        thread_ = std::thread([this] { server_->run(stop_); });
        return ::testing::AssertionSuccess();
    }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    uint16_t port() const { return port_; }
    // "127.0.0.1:PORT", as a player types it.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::unique_ptr<Server> server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    uint16_t port_ = 0;
};

}  // namespace testserver::test
