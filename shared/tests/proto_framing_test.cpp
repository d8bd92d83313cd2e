// Frames: the length prefix, the caps, partial and bad frames in the receive buffer, and reading a real
// non-blocking TCP socket on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shared/src/proto/framing.hpp"

namespace {

using namespace shared::proto;
using SM = ServerMessage;

// Writes `len` big-endian whatever the payload's real size, so a test can build a prefix that
// disagrees with the bytes behind it. A `len` of 4 gives 00 00 00 04.
std::vector<uint8_t> frame_of(uint32_t len, std::vector<uint8_t> payload) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                              static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

void append(std::vector<uint8_t>& buf, const std::vector<uint8_t>& more) {
    buf.insert(buf.end(), more.begin(), more.end());
}

TEST(ProtoFraming, ShortBufferYieldsNothingAndStaysUnchanged) {
    // Zero to three bytes cannot hold the four-byte prefix. That has to come back as success with
    // an empty list, so a caller can tell "wait for more" from a broken stream.
    for (size_t n = 0; n <= 3; ++n) {
        std::vector<uint8_t> buf(n, 0xAB);
        auto r = decode_frames(buf);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.value().empty());
        EXPECT_EQ(buf, std::vector<uint8_t>(n, 0xAB));
    }
}

TEST(ProtoFraming, FrameCapIsDecidedFromThePrefix) {
    // Exactly the cap, with its payload: a one-byte message and padding, which is ignored.
    std::vector<uint8_t> payload(kMaxFrameLen, 0);
    payload[0] = 0x07;  // PasswordChangeOk
    std::vector<uint8_t> buf = frame_of(kMaxFrameLen, payload);
    auto ok = decode_frames(buf);
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    ASSERT_EQ(ok.value().size(), 1u);
    EXPECT_EQ(ok.value()[0], ServerMessage(SM::PasswordChangeOk{}));
    EXPECT_TRUE(buf.empty());

    // One byte more fails at once, with only the prefix received; the buffer is left as it was.
    for (uint32_t len : {kMaxFrameLen + 1, 0xFFFFFFFFu}) {
        // No payload follows the prefix, so a decoder that waited for the whole frame would report
        // success with no messages here. Refusing on the prefix alone means a huge announced
        // length is never buffered.
        std::vector<uint8_t> over = frame_of(len, {});
        auto r = decode_frames(over);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), frame_err("frame length over cap"));
        EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
        EXPECT_EQ(over.size(), 4u);
    }
}

TEST(ProtoFraming, EmptyFrameIsUndecodable) {
    std::vector<uint8_t> buf = frame_of(0, {});
    auto r = decode_frames(buf);
    ASSERT_FALSE(r.ok());
    // A zero length is not skipped as a keep-alive. The payload is still decoded, and it lacks the
    // one byte a tag needs, hence 1 as the missing count.
    EXPECT_EQ(r.error().text(), "undecodable frame (0 B): " + DecodeError::end_of_data(1).text());
    EXPECT_EQ(buf.size(), 4u);
}

TEST(ProtoFraming, ExtraPayloadBytesAreDroppedWithTheFrame) {
    // The decoder must advance by the prefix, not by what the message used. AdminStatus takes 2 of
    // the 4 payload bytes; stepping on from there would read EE FF 00 00 as the next length and
    // lose the second frame.
    std::vector<uint8_t> buf = frame_of(4, {0x06, 0x01, 0xEE, 0xFF});  // AdminStatus(true) + 2 bytes
    append(buf, frame_of(1, {0x0E}));
    auto r = decode_frames(buf);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r.value().size(), 2u);
    EXPECT_EQ(r.value()[0], ServerMessage(SM::AdminStatus{true}));
    EXPECT_EQ(r.value()[1], ServerMessage(SM::SelectCharacterOk{}));
    EXPECT_TRUE(buf.empty());
}

TEST(ProtoFraming, PartialFrameStaysForTheNextCall) {
    const std::vector<uint8_t> third = encode(ServerMessage(SM::LoginFail{"Wrong password, try again"}));
    std::vector<uint8_t> buf = encode(ServerMessage(SM::ConnectOk{"0.19.0", false}));
    append(buf, encode(ServerMessage(SM::Xp{10, {1, 2}})));
    // Ten bytes are the prefix, the tag, the string length and the first four letters, "Wron". The
    // length is therefore known but the payload is incomplete, unlike a buffer too short for its
    // prefix.
    buf.insert(buf.end(), third.begin(), third.begin() + 10);

    auto r = decode_frames(buf);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r.value().size(), 2u);
    EXPECT_EQ(r.value()[1], ServerMessage(SM::Xp{10, {1, 2}}));
    // Whole frames are cut from the front and the unfinished one moves up unchanged, so the caller
    // can simply append the next bytes and call again.
    EXPECT_EQ(buf, std::vector<uint8_t>(third.begin(), third.begin() + 10));

    // The rest arrives: the third message comes out whole.
    buf.insert(buf.end(), third.begin() + 10, third.end());
    auto rest = decode_frames(buf);
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest.value().size(), 1u);
    EXPECT_EQ(rest.value()[0], ServerMessage(SM::LoginFail{"Wrong password, try again"}));
    EXPECT_TRUE(buf.empty());
}

TEST(ProtoFraming, BadFrameAfterAGoodOneFailsAndStaysAtTheFront) {
    const std::vector<uint8_t> bad = frame_of(2, {0x06, 0x02});  // AdminStatus with bool 2
    std::vector<uint8_t> buf = encode(ServerMessage(SM::PasswordChangeOk{}));
    append(buf, bad);
    append(buf, encode(ServerMessage(SM::PasswordChangeOk{})));

    auto r = decode_frames(buf);
    // One bad frame turns the whole result into an error, so the good message decoded before it is
    // not handed out, although its frame has already left the buffer.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), frame_err("undecodable frame (2 B): " + DecodeError::invalid_bool(2).text()));
    // Fatal on purpose: `std::equal` below would read past the end of a shorter buffer.
    ASSERT_GE(buf.size(), bad.size());
    EXPECT_TRUE(std::equal(bad.begin(), bad.end(), buf.begin()));
    // The 5 is the untouched last frame, four prefix bytes and one tag byte. Decoding stops at the
    // bad frame and does not look for a later good one.
    EXPECT_EQ(buf.size(), bad.size() + 5);
}

TEST(ProtoFraming, HostileFramesGiveExactErrors) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        // Only the decoder's part of the text; the loop adds the common start with the payload
        // size.
        std::string error;
    };
    // Tags run from 0 to 33, so 0x22 (34) is the first bad one. 0xFD announces an eight-byte
    // integer, too wide for a tag. The forged counts claim far more than was sent: the character
    // list fails at its first element, one byte short, and the class list reads "W" and then lacks
    // the next length byte. The forged reason length is 0x7FFFFFFFFFFFFFFF with one byte present,
    // which leaves ...FE missing.
    const Case cases[] = {
        {"tag beyond the table", {0x22}, DecodeError::invalid_enum_index(34, 34).text()},
        {"tag with a 64-bit prefix",
         {0xFD, 0, 0, 0, 0, 0, 0, 0, 0},
         DecodeError::invalid_integer_type(IntType::U32, IntType::U64).text()},
        {"bad mob kind in a snapshot",
         {0x12, 0x00, 0x01, 0x05, 0x05, 0x00, 0x0C},
         DecodeError::invalid_enum_index(12, 12).text()},
        {"reason that is not UTF-8", {0x03, 0x03, 'a', 0xC3, 0x28}, DecodeError::invalid_utf8(1, 1).text()},
        {"forged character count",
         {0x02, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         DecodeError::end_of_data(1).text()},
        {"forged reason length",
         {0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
         DecodeError::end_of_data(0x7FFFFFFFFFFFFFFEull).text()},
        {"forged class list",
         {0x0B, 0x00, 0x05, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'W'},
         DecodeError::end_of_data(1).text()},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = frame_of(static_cast<uint32_t>(c.payload.size()), c.payload);
        auto r = decode_frames(buf);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().text(),
                  "undecodable frame (" + std::to_string(c.payload.size()) + " B): " + c.error)
            << c.what;
    }
}

TEST(ProtoFraming, EncodeWritesTheExactFrame) {
    const std::vector<uint8_t> f = encode(ClientMessage(ClientMessage::Chat{"abcde"}));  // 7-byte payload
    EXPECT_EQ(f, (std::vector<uint8_t>{0, 0, 0, 7, 0x0C, 5, 'a', 'b', 'c', 'd', 'e'}));
    // Equal capacity and size show that the returned vector carries no spare room from growing.
    EXPECT_EQ(f.capacity(), f.size());

    // No cap on the sending side: a message over the receive cap is still framed.
    const std::string big(kMaxFrameLen + 10, 'x');
    const std::vector<uint8_t> g = encode(ClientMessage(ClientMessage::Chat{big}));
    // The first three bytes are widened to `uint32_t` before the shift; as plain `uint8_t` they
    // would promote to `int`, and a high first byte shifted by 24 would not fit.
    const uint32_t len = (uint32_t{g[0]} << 24) | (uint32_t{g[1]} << 16) | (uint32_t{g[2]} << 8) | g[3];
    EXPECT_EQ(len, g.size() - 4);
    // One tag byte, then five for the string length: a 0xFC marker and a four-byte value, as the
    // text is too long for the two-byte form.
    EXPECT_EQ(len, 1 + 5 + big.size());
}

// A connected loopback TCP pair, the reading end non-blocking.
struct TcpPair {
    // -1 means no descriptor; the destructor closes only values of zero or more.
    int reader = -1;
    int writer = -1;

    TcpPair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof addr;
        // The port is left at zero, so the system picks a free one at bind. `getsockname` then
        // writes it back into `addr`, which `connect` needs below, so this order matters.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) {
            // Fatal assertions return from the function they stand in, which a constructor does
            // not allow, so the failure is only recorded.
            ADD_FAILURE() << "loopback listener: " << errno;
        }
        writer = ::socket(AF_INET, SOCK_STREAM, 0);
        // One thread is enough for both ends: the kernel completes the handshake for a listening
        // socket, so `connect` returns before `accept` is called.
        if (::connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "connect";
        reader = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) | O_NONBLOCK);
    }
    ~TcpPair() {
        if (reader >= 0) ::close(reader);
        if (writer >= 0) ::close(writer);
    }
    void write_all(const std::vector<uint8_t>& bytes) const {
        size_t off = 0;
        while (off < bytes.size()) {
            // The writer stays blocking, so this waits for room, but it may still send only part;
            // hence the offset. MSG_NOSIGNAL makes a vanished reader an error return instead of a
            // SIGPIPE that would kill the test program.
            const ssize_t n = ::send(writer, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;  // the reader went away
            off += static_cast<size_t>(n);
        }
    }
    void close_writer() {
        ::close(writer);
        // Keeps the destructor from closing the same number a second time.
        writer = -1;
    }
};

// Reads until the socket has delivered at least `want` bytes (or fails, or closes).
base::Result<bool, IoError> read_until(int fd, std::vector<uint8_t>& buf, size_t want) {
    // Bounds the wait so a lost byte cannot hang the test run. On timeout the last result comes
    // back, which may be a plain true, so callers also check what is in the buffer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto r = read_into(fd, buf);
        if (!r.ok() || !r.value() || buf.size() >= want || std::chrono::steady_clock::now() > deadline)
            return r;
        // The reader is non-blocking and returns at once when nothing is there; without the pause
        // this loop would spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ProtoReadInto, WouldBlockMeansOpenWithNoMoreData) {
    TcpPair s;
    std::vector<uint8_t> buf;
    auto r = read_into(s.reader, buf);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // True means the connection is still open, not that bytes arrived; the empty buffer shows the
    // difference.
    EXPECT_TRUE(r.value());
    EXPECT_TRUE(buf.empty());

    // Frames written by the peer arrive appended, and decode.
    std::vector<uint8_t> two = encode(ServerMessage(SM::ConnectOk{"0.19.0", true}));
    append(two, encode(ServerMessage(SM::AdminStatus{false})));
    buf = {0x01};  // something already waiting in the buffer stays in front
    s.write_all(two);
    // The wanted size counts the whole buffer, including the byte put there beforehand, not just
    // newly read bytes.
    auto got = read_until(s.reader, buf, 1 + two.size());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_TRUE(got.value());
    ASSERT_EQ(buf.size(), 1 + two.size());
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_TRUE(std::equal(two.begin(), two.end(), buf.begin() + 1));
}

TEST(ProtoReadInto, PeerCloseReturnsFalseAfterTheLastBytes) {
    TcpPair s;
    const std::vector<uint8_t> last = encode(ServerMessage(SM::LoginFail{"Banned"}));
    s.write_all(last);
    s.close_writer();
    std::vector<uint8_t> buf;
    // A size that cannot be reached makes the close, not the byte count, end the loop. Stopping at
    // `last.size()` could return true before the close was seen.
    auto r = read_until(s.reader, buf, std::numeric_limits<size_t>::max());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FALSE(r.value());
    // The bytes that came before the close are in the buffer and still decode.
    EXPECT_EQ(buf, last);
    auto msgs = decode_frames(buf);
    ASSERT_TRUE(msgs.ok());
    ASSERT_EQ(msgs.value().size(), 1u);
    EXPECT_EQ(msgs.value()[0], ServerMessage(SM::LoginFail{"Banned"}));
}

TEST(ProtoReadInto, BufferOverCapFailsAlthoughEachFrameFits) {
    TcpPair s;
    // Two frames of 600,000 payload bytes each, arriving between two polls.
    std::vector<uint8_t> payload(600'000, 0);
    payload[0] = 0x07;
    std::vector<uint8_t> bytes = frame_of(600'000, payload);
    append(bytes, bytes);
    // Sending needs its own thread: 1,200,008 bytes may not fit in the socket buffers, and a
    // blocking send would then wait for a reader that has not started.
    std::thread peer([&] { s.write_all(bytes); });

    std::vector<uint8_t> buf;
    auto r = read_until(s.reader, buf, bytes.size());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), frame_err("read buffer over cap"));
    EXPECT_GT(buf.size(), kMaxReadBuffer);
    // The overshoot stays below one read block, so the buffer's growth is bounded even when the
    // read fails.
    EXPECT_LT(buf.size(), kMaxReadBuffer + kReadBlock);

    ::shutdown(s.reader, SHUT_RDWR);  // let the writer finish
    // The thread uses `s` and `bytes` by reference, so it has to end before they are destroyed.
    peer.join();
}

TEST(ProtoReadInto, OtherFailuresComeBackWithTheSystemText) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::vector<uint8_t> buf;
    // Nothing opens a descriptor after the close, so the number is still unused and the read fails
    // with EBADF.
    auto r = read_into(fds[0], buf);  // a closed descriptor
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoErrorKind::Other);
    EXPECT_EQ(r.error().os_error, EBADF);
    EXPECT_EQ(r.error().text(), std::system_category().message(EBADF));
    ::close(fds[1]);
}

}  // namespace
