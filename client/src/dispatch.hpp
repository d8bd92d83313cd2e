#pragma once
// Applies the server's messages to the client's resources: the one place where they take effect.
#include <string>
#include <string_view>

#include "client/src/hud_state.hpp"

namespace engine::ecs {
class World;
}

namespace client::dispatch {

inline constexpr std::string_view kProtocolVersion = "0.19.0";
inline constexpr size_t kChatCap = 100;
inline constexpr std::string_view kPrivateSender = "[SERVER]";

// Update system in every state, right after net::net_poll_system.
void dispatch_net(engine::ecs::World& world);

// A "[SERVER]" line in both chat lists, stamped with the wall clock, its text bounded; both lists are then
// cut to their newest kChatCap.
void push_private(ChatLog& chat_log, ChatExtras& extras, std::string text);

}  // namespace client::dispatch
