// velmora_testserver [--port N] [--host ADDR] [--house-churn HZ] [--trace]: the local stand-in game server.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/testserver/server.hpp"

namespace {
// The signal handler does nothing but set this flag. run() reads it between passes, so main
// returns normally and the Server destructor closes the sockets.
std::atomic<bool> g_stop{false};
void on_signal(int) {
    g_stop = true;
}
}  // namespace

int main(int argc, char** argv) {
    testserver::Config config;
    // Steps over a flag and its value together; --trace steps back by one because it has no value.
    // With "--trace --port 0", i goes 1, 0, then 2, where --port is read.
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--trace") {
            config.trace = true;
            --i;  // takes no value
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "testserver: %s needs a value\n", flag.c_str());
            return 2;
        } else if (flag == "--port") {
            char* end = nullptr;
            const long port = std::strtol(argv[i + 1], &end, 10);
            // Any character left after the number refuses it, so "80x" fails, while 0 passes.
            if (*end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "testserver: bad port %s\n", argv[i + 1]);
                return 2;
            }
            config.port = static_cast<uint16_t>(port);
        } else if (flag == "--host") {
            config.host = argv[i + 1];
        } else if (flag == "--house-churn") {
            config.house_churn_hz = std::strtod(argv[i + 1], nullptr);
        } else {
            std::fprintf(stderr,
                         "usage: velmora_testserver [--port N] [--host ADDR] [--house-churn HZ] [--trace]\n");
            return 2;
        }
    }
    testserver::Server server(config);
    auto port = server.listen();
    if (!port.ok()) {
        std::fprintf(stderr, "testserver: cannot listen on %s:%u: %s\n", config.host.c_str(), config.port,
                     port.error().c_str());
        return 1;
    }
    // Prints the bound port, since the configured one may be 0. Without the flush the line could
    // stay buffered when stdout is a pipe.
    std::printf("testserver: listening on %s:%u\n", config.host.c_str(), port.value());
    std::fflush(stdout);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    server.run(g_stop);
    return 0;
}
