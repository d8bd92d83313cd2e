#pragma once
// Frames on the wire: a 4-byte big-endian payload length, then one message. The functions work on
// caller-owned buffers and keep no state.
//
//   out.insert(out.end(), frame.begin(), frame.end());   // frame = proto::encode(ClientMessage::Logout{})
//   auto open = proto::read_into(fd, inbuf);             // drain the socket
//   auto msgs = proto::decode_frames(inbuf);             // complete frames out, a partial one stays
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shared/src/proto/messages.hpp"
#include "shared/src/proto/wire.hpp"

namespace shared::proto {

// Largest payload a received frame may carry.
inline constexpr uint32_t kMaxFrameLen = 0x100000;
// Largest receive buffer: one maximal frame with its prefix.
inline constexpr size_t kMaxReadBuffer = 0x100004;
// The socket is read in blocks of at most this many bytes.
inline constexpr size_t kReadBlock = 8192;

enum class IoErrorKind : uint8_t {
    InvalidData,  // the peer sent bytes this side cannot accept
    Other,        // an operating-system failure; os_error holds errno
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    int os_error = 0;
    std::string message;

    // The display form is the message itself.
    const std::string& text() const { return message; }
    bool operator==(const IoError&) const = default;
};

// An invalid-data error with the given text.
IoError frame_err(std::string text);
// The error for a failed system call, with the operating system's text.
IoError os_err(int errno_value);

// The templates below exist for ClientMessage and ServerMessage.

// One message's payload bytes (no frame prefix), and the reverse. Trailing bytes are left unread.
template <class Msg>
std::vector<uint8_t> encode_payload(const Msg& m);
template <class Msg>
base::Result<Msg, DecodeError> decode_message(std::span<const uint8_t> payload);

// The whole frame: prefix and payload. No cap is applied on the sending side.
template <class Msg>
std::vector<uint8_t> encode(const Msg& m);

// Removes every complete frame from the front of buf and decodes it. A partial frame stays. On error the
// frames decoded before are dropped (their bytes are gone) and the failing frame stays at the front.
template <class Msg = ServerMessage>
base::Result<std::vector<Msg>, IoError> decode_frames(std::vector<uint8_t>& buf);

// Reads everything a non-blocking descriptor has now and appends it to buf. true: no more data for now,
// the connection is open; false: the peer closed it. Fails when buf goes over kMaxReadBuffer (the bytes
// read stay in buf) or when the read fails.
base::Result<bool, IoError> read_into(int fd, std::vector<uint8_t>& buf);

}  // namespace shared::proto
