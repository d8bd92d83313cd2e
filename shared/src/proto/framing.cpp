/*
 * Turns messages into length-prefixed byte frames and back, and drains a descriptor into the
 * buffer those frames are cut from. On the receiving side read_into appends raw bytes and
 * decode_frames then consumes the complete frames, so the same buffer must be passed to both and
 * kept between calls. Failures travel as IoError values, except an oversized outgoing message,
 * which throws.
 */
#include "shared/src/proto/framing.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "shared/src/proto/codec.hpp"
#include "shared/src/proto/schema.hpp"

namespace shared::proto {

IoError frame_err(std::string text) {
    return IoError{IoErrorKind::InvalidData, 0, std::move(text)};
}

IoError os_err(int errno_value) {
    return IoError{IoErrorKind::Other, errno_value, std::system_category().message(errno_value)};
}

template <class Msg>
std::vector<uint8_t> encode_payload(const Msg& m) {
    return encode_value(m);
}

template <class Msg>
base::Result<Msg, DecodeError> decode_message(std::span<const uint8_t> payload) {
    return decode_value<Msg>(payload);
}

template <class Msg>
std::vector<uint8_t> encode(const Msg& m) {
    const size_t len = encoded_size(m);
    // A payload the prefix cannot express is a programming error, not something to send.
    if (len > std::numeric_limits<uint32_t>::max()) throw std::length_error("serialize message");
    // One allocation holds prefix and payload, so encoded_size and Codec::put must agree on the
    // byte count. A 300-byte payload gets the prefix 0, 0, 1, 44.
    std::vector<uint8_t> out(len + 4);
    out[0] = static_cast<uint8_t>(len >> 24);
    out[1] = static_cast<uint8_t>(len >> 16);
    out[2] = static_cast<uint8_t>(len >> 8);
    out[3] = static_cast<uint8_t>(len);
    PtrWriter w(out.data() + 4);
    Codec<Msg>::put(w, m);
    return out;
}

template <class Msg>
base::Result<std::vector<Msg>, IoError> decode_frames(std::vector<uint8_t>& buf) {
    std::vector<Msg> out;
    size_t pos = 0;  // frames before pos are decoded; they leave the buffer in one move at the end
    auto drop_decoded = [&] { buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(pos)); };
    while (buf.size() - pos >= 4) {
        const uint8_t* p = buf.data() + pos;
        const uint32_t len = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        // Tested before waiting for the payload, so an excessive length fails at once instead of
        // leaving the caller waiting for bytes.
        if (len > kMaxFrameLen) {
            drop_decoded();
            return base::err(frame_err("frame length over cap"));
        }
        // The loop condition guarantees four bytes after pos, so this subtraction cannot wrap.
        // With 10 bytes left and len 8, only 6 are payload and the frame waits.
        if (buf.size() - pos - 4 < len) break;
        Reader r(p + 4, len);
        Msg m;
        if (!Codec<Msg>::get(r, m)) {
            drop_decoded();
            return base::err(frame_err(fmt::format("undecodable frame ({} B): {}", len, r.error().text())));
        }
        out.push_back(std::move(m));
        pos += 4 + size_t{len};
    }
    drop_decoded();
    return out;
}

base::Result<bool, IoError> read_into(int fd, std::vector<uint8_t>& buf) {
    uint8_t block[kReadBlock];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) {
            buf.insert(buf.end(), block, block + n);
            // Checked after the append, so buf can exceed the cap by up to one block when this
            // fails.
            if (buf.size() > kMaxReadBuffer) return base::err(frame_err("read buffer over cap"));
            continue;
        }
        if (n == 0) return false;
        // Saved at once, because later library calls may overwrite errno.
        const int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK) return true;
        if (e == EINTR) continue;
        return base::err(os_err(e));
    }
}

// The template bodies live in this source file, so other files can link only against the
// instantiations listed here.
template std::vector<uint8_t> encode_payload(const ClientMessage&);
template std::vector<uint8_t> encode_payload(const ServerMessage&);
template base::Result<ClientMessage, DecodeError> decode_message(std::span<const uint8_t>);
template base::Result<ServerMessage, DecodeError> decode_message(std::span<const uint8_t>);
template std::vector<uint8_t> encode(const ClientMessage&);
template std::vector<uint8_t> encode(const ServerMessage&);
template base::Result<std::vector<ClientMessage>, IoError> decode_frames(std::vector<uint8_t>&);
template base::Result<std::vector<ServerMessage>, IoError> decode_frames(std::vector<uint8_t>&);

}  // namespace shared::proto
