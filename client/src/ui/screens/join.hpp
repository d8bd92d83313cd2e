#pragma once
// The join-server screen: choose a server and connect.
#include <cstdint>
#include <string>

namespace engine::ecs {
class World;
}

namespace client {
struct NetClient;
struct Session;

// Marker of the address field.
struct IpField {};

namespace join {

inline constexpr uint16_t kDefaultPort = 25000;
inline constexpr const char* kLocalAddress = "127.0.0.1";
// The host name of the "default server" button, and its address.
std::string default_server_host();

// The typed address made whole: empty means the local address, and a text without a colon gets the
// default port.
std::string complete_address(const std::string& typed);
void connect_to(NetClient& net, Session& session, std::string address);

void setup_join_server(engine::ecs::World& world);
void update_join_server(engine::ecs::World& world);
void cleanup_join_server(engine::ecs::World& world);

}  // namespace join
}  // namespace client
