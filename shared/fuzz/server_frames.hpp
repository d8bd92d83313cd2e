#pragma once
// The fuzzed entry point: arbitrary bytes as a receive buffer, drained as server frames. Shared by the
// libFuzzer target and the seed-corpus test of the normal build.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shared/src/proto/framing.hpp"

namespace shared::fuzz {

inline int server_frames(const uint8_t* data, size_t size) {
    namespace proto = shared::proto;
    std::vector<uint8_t> buf(data, data + size);
    auto r = proto::decode_frames<proto::ServerMessage>(buf);
    if (r.ok()) {
        // What is left must be a partial frame: fewer than 4 bytes, or fewer than the prefix announces.
        if (buf.size() >= 4) {
            const size_t len =
                (size_t{buf[0]} << 24) | (size_t{buf[1]} << 16) | (size_t{buf[2]} << 8) | buf[3];
            if (buf.size() - 4 >= len) __builtin_trap();
        }
        // Whatever decoded encodes again into exactly one frame that decodes.
        for (const proto::ServerMessage& m : r.value()) {
            std::vector<uint8_t> frame = proto::encode(m);
            auto again = proto::decode_frames<proto::ServerMessage>(frame);
            if (!again.ok() || again.value().size() != 1 || !frame.empty()) __builtin_trap();
        }
    }
    // The same bytes as one client message payload: the test server's side of the codec.
    (void)proto::decode_message<proto::ClientMessage>(std::span<const uint8_t>(data, size));
    return 0;
}

}  // namespace shared::fuzz
