// The local platform client's lobby wire: the frames between a client and the lobby broker, and the
// header of a peer datagram. Internal to platform/galaxy (the fuzz target and the tests read it too).
//
// A frame is a 4-byte little-endian length, then that many bytes: a kind byte and the kind's fields.
// Integers are little-endian; a text is a 2-byte length and its bytes. A frame longer than kMaxFrame, empty,
// or whose fields run past its end is refused, and the connection it came on is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qvgalaxy {

inline constexpr std::uint32_t kMaxFrame = 64 * 1024;
// Keys and values of lobby data longer than this are refused.
inline constexpr std::size_t kMaxLobbyText = 255;
// A peer datagram: sender ID (8 bytes), channel (1), flags (1), then at most kMaxPacket bytes.
inline constexpr std::size_t kPacketHeader = 10;
inline constexpr std::size_t kMaxPacket = 1200;

enum class Frame : std::uint8_t {
    // client → broker
    kHello = 1,        // user id, UDP port
    kCreate = 2,       // lobby type, member limit, joinable, topology
    kList = 3,         // allow full, filter count, filters (kind, key, text, number, comparison)
    kJoin = 4,         // lobby
    kLeave = 5,        // lobby
    kSetData = 6,      // lobby, key, value
    kSetJoinable = 7,  // lobby, joinable
    kRequestData = 8,  // lobby
    kMessage = 9,      // lobby, bytes
    kResolve = 10,     // user
    // broker → client
    kLobbyState = 64,   // lobby, type, limit, joinable, owner, member count, members, data count, data pairs
    kCreated = 65,      // lobby, result
    kEntered = 66,      // lobby, result
    kLeft = 67,         // lobby, io failure
    kListed = 68,       // count, lobbies
    kDataUpdated = 69,  // lobby, member
    kMemberState = 70,  // lobby, member, change
    kOwnerChanged = 71, // lobby, new owner
    kMessageIn = 72,    // lobby, sender, bytes
    kResolved = 73,     // user, UDP port (0: unknown)
};

enum class FilterKind : std::uint8_t { kString = 0, kNumber = 1, kNear = 2 };

class Writer {
public:
    explicit Writer(Frame kind) { m_bytes.resize(4); U8(static_cast<std::uint8_t>(kind)); }
    Writer& U8(std::uint8_t v) { m_bytes.push_back(static_cast<char>(v)); return *this; }
    Writer& U16(std::uint16_t v) { return Raw(v, 2); }
    Writer& U32(std::uint32_t v) { return Raw(v, 4); }
    Writer& U64(std::uint64_t v) { return Raw(v, 8); }
    Writer& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    Writer& Text(const std::string& text) {
        const std::size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
        U16(static_cast<std::uint16_t>(n));
        m_bytes.append(text.data(), n);
        return *this;
    }
    Writer& Bytes(const void* data, std::uint32_t size) {
        U32(size);
        if (size) m_bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    // The whole frame, its length filled in.
    std::string Done() {
        const std::uint32_t n = static_cast<std::uint32_t>(m_bytes.size() - 4);
        for (int i = 0; i < 4; ++i) m_bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return std::move(m_bytes);
    }

private:
    Writer& Raw(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string m_bytes;
};

// Reads one frame's body; every read checks the bytes left, and a short one marks the reader failed.
class Reader {
public:
    Reader(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t U8() { return static_cast<std::uint8_t>(Raw(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Raw(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Raw(4)); }
    std::uint64_t U64() { return Raw(8); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::string Text() {
        const std::uint16_t n = U16();
        return Take(n);
    }
    std::string Bytes() {
        const std::uint32_t n = U32();
        return Take(n);
    }
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_ok && m_at == m_size; }

private:
    std::uint64_t Raw(int n) {
        if (!m_ok || m_size - m_at < static_cast<std::size_t>(n)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_data[m_at + i])) << (8 * i);
        m_at += static_cast<std::size_t>(n);
        return v;
    }
    std::string Take(std::size_t n) {
        if (!m_ok || m_size - m_at < n) {
            m_ok = false;
            return std::string();
        }
        std::string out(m_data + m_at, n);
        m_at += n;
        return out;
    }
    const char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// What the frame splitter found at the front of a byte stream.
enum class Split { kFrame, kNeedMore, kBad };

// Looks at the front of buffer: kFrame with the body's offset and size, kNeedMore when the frame is not
// complete yet, kBad when its length is 0 or above kMaxFrame (the connection must be closed).
inline Split SplitFrame(const std::string& buffer, std::size_t& bodyAt, std::size_t& bodySize) {
    if (buffer.size() < 4) return Split::kNeedMore;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
    if (n == 0 || n > kMaxFrame) return Split::kBad;
    if (buffer.size() - 4 < n) return Split::kNeedMore;
    bodyAt = 4;
    bodySize = n;
    return Split::kFrame;
}

// A lobby as the broker describes it to its members and to whoever asked for its data.
struct LobbyState {
    std::uint64_t id = 0;
    int type = 0;
    std::uint32_t limit = 0;
    bool joinable = false;
    std::uint64_t owner = 0;
    std::vector<std::uint64_t> members;
    std::vector<std::pair<std::string, std::string>> data;  // in key order
};

inline std::string WriteLobbyState(const LobbyState& state) {
    Writer w(Frame::kLobbyState);
    w.U64(state.id).I32(state.type).U32(state.limit).U8(state.joinable ? 1 : 0).U64(state.owner);
    w.U32(static_cast<std::uint32_t>(state.members.size()));
    for (std::uint64_t m : state.members) w.U64(m);
    w.U32(static_cast<std::uint32_t>(state.data.size()));
    for (const auto& [key, value] : state.data) w.Text(key).Text(value);
    return w.Done();
}

// Reads a lobby state body (after the kind byte); empty when it is malformed.
inline std::optional<LobbyState> ReadLobbyState(Reader& r) {
    LobbyState s;
    s.id = r.U64();
    s.type = r.I32();
    s.limit = r.U32();
    const std::uint8_t joinable = r.U8();
    if (joinable > 1) return std::nullopt;
    s.joinable = joinable != 0;
    s.owner = r.U64();
    const std::uint32_t members = r.U32();
    if (!r.Ok() || members > kMaxFrame / 8) return std::nullopt;
    for (std::uint32_t i = 0; i < members && r.Ok(); ++i) s.members.push_back(r.U64());
    const std::uint32_t pairs = r.U32();
    if (!r.Ok() || pairs > kMaxFrame / 4) return std::nullopt;
    for (std::uint32_t i = 0; i < pairs && r.Ok(); ++i) {
        std::string key = r.Text();
        std::string value = r.Text();
        s.data.emplace_back(std::move(key), std::move(value));
    }
    if (!r.AtEnd()) return std::nullopt;
    return s;
}

// The broker's address from QV_GALAXY_BROKER ("127.0.0.1:port", or just a port), default 127.0.0.1:47624.
// Only loopback hosts are taken; anything else falls back to the default.
std::uint16_t BrokerPort();

// The broker hosted in this process, if any: starts it on 127.0.0.1:port (0: an ephemeral port) and
// returns the port it listens on, or 0 when the port cannot be bound.
std::uint16_t HostBroker(std::uint16_t port);
void StopHostedBroker();
std::uint16_t HostedBrokerPort();

}  // namespace qvgalaxy
