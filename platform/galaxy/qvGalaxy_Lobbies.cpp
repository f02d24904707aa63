// The client side of the lobby broker and of peer packets (see qvGalaxy_Lobbies.h). Both sockets are
// non-blocking and only polled: by ProcessData, and by the packet calls themselves.
#include "platform/galaxy/qvGalaxy_Lobbies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvgalaxy {
namespace {

constexpr std::size_t kKeptMessages = 256;
// Datagrams held for senders whose port is not known yet (a handful arrive as a member enters).
constexpr std::size_t kHeldPackets = 64;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CopyOut(const std::string& text, char* buffer, std::uint32_t size) {
    if (!buffer || size == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

bool TextFits(const char* text) { return text && std::strlen(text) <= kMaxLobbyText; }

}  // namespace

LobbyLink::~LobbyLink() { Close(); }

void LobbyLink::SetUser(std::uint64_t user) {
    std::lock_guard hold(m_lock);
    if (user != m_user) Close();
    m_user = user;
}

void LobbyLink::Close() {
    std::lock_guard hold(m_lock);
    if (m_tcp >= 0) ::close(m_tcp);
    if (m_udp >= 0) ::close(m_udp);
    m_tcp = m_udp = -1;
    m_in.clear();
    m_out.clear();
    m_lobbies.clear();
    m_ports.clear();
    m_waiting.clear();
    m_filters.clear();
    m_listed.clear();
    m_messages.clear();
    m_packets.clear();
    m_held.clear();
}

// The packet calls read the broker too, so that a member's port is known before its first packet.
void LobbyLink::ReadAll() {
    ReadBroker(m_pending);
    ReadDatagrams();
}

bool LobbyLink::Connect() {
    if (m_tcp >= 0) return true;
    if (m_user == 0) return false;
    const std::uint16_t port = BrokerPort();
    int fd = ConnectTo(port);
    if (fd < 0) {
        // No broker answers: host it here. When another process won the race, its broker answers now.
        HostBroker(port);
        fd = ConnectTo(port);
    }
    if (fd < 0) return false;
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (udp >= 0) ::close(udp);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    m_tcp = fd;
    m_udp = udp;
    m_ports[m_user] = ntohs(address.sin_port);
    SendFrame(Writer(Frame::kHello).U64(m_user).U16(ntohs(address.sin_port)).Done());
    return m_tcp >= 0;
}

void LobbyLink::SendFrame(const std::string& frame) {
    if (m_tcp < 0) return;
    m_out += frame;
    Flush();
}

void LobbyLink::Flush() {
    while (m_tcp >= 0 && !m_out.empty()) {
        const ssize_t n = ::send(m_tcp, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            m_out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        } else {
            m_broken = true;
            return;
        }
    }
}

std::vector<LobbyEvent> LobbyLink::Poll() {
    std::lock_guard hold(m_lock);
    std::vector<LobbyEvent> events = std::move(m_pending);
    m_pending.clear();
    if (m_tcp < 0) return events;
    Flush();
    ReadBroker(events);
    ReadDatagrams();
    return events;
}

void LobbyLink::ReadBroker(std::vector<LobbyEvent>& events) {
    char buffer[16384];
    while (m_tcp >= 0 && !m_broken) {
        const ssize_t n = ::recv(m_tcp, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_in.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) m_broken = true;
        break;
    }
    while (m_tcp >= 0 && !m_broken) {
        std::size_t at = 0, size = 0;
        const Split split = SplitFrame(m_in, at, size);
        if (split == Split::kNeedMore) break;
        if (split == Split::kBad) {
            m_broken = true;
            break;
        }
        Reader r(m_in.data() + at, size);
        const bool ok = HandleFrame(r, events);
        m_in.erase(0, at + size);
        if (!ok) m_broken = true;
    }
    if (m_broken) {
        // The broker is gone (or spoke nonsense): every lobby is lost with it.
        for (const auto& [id, state] : m_lobbies)
            if (std::find(state.members.begin(), state.members.end(), m_user) != state.members.end())
                events.push_back({Frame::kLeft, id, 0, 0, 0, true});
        const std::uint64_t user = m_user;
        m_broken = false;
        Close();
        m_user = user;
    }
}

bool LobbyLink::HandleFrame(Reader& r, std::vector<LobbyEvent>& events) {
    const auto kind = static_cast<Frame>(r.U8());
    switch (kind) {
        case Frame::kLobbyState: {
            auto state = ReadLobbyState(r);
            if (!state) return false;
            m_lobbies[state->id] = std::move(*state);
            return true;
        }
        case Frame::kResolved: {
            while (r.Ok() && !r.AtEnd()) {
                const std::uint64_t user = r.U64();
                const std::uint16_t port = r.U16();
                if (!r.Ok()) return false;
                if (port) m_ports[user] = port;
                auto waiting = m_waiting.find(user);
                if (waiting == m_waiting.end()) continue;
                std::vector<Packet> packets = std::move(waiting->second);
                m_waiting.erase(waiting);
                if (port)
                    for (const Packet& p : packets)
                        SendDatagram(port, user, p.bytes.data(), static_cast<std::uint32_t>(p.bytes.size()), p.channel);
            }
            return r.Ok();
        }
        case Frame::kCreated:
        case Frame::kEntered: {
            LobbyEvent e{kind, r.U64(), 0, r.I32(), 0, false};
            if (!r.AtEnd()) return false;
            events.push_back(e);
            return true;
        }
        case Frame::kLeft: {
            LobbyEvent e{kind, r.U64(), 0, 0, 0, r.U8() != 0};
            if (!r.AtEnd()) return false;
            m_lobbies.erase(e.lobby);
            events.push_back(e);
            return true;
        }
        case Frame::kListed: {
            const std::uint32_t count = r.U32();
            if (!r.Ok() || count > kMaxFrame / 8) return false;
            std::vector<std::uint64_t> ids;
            for (std::uint32_t i = 0; i < count; ++i) ids.push_back(r.U64());
            if (!r.AtEnd()) return false;
            m_listed = std::move(ids);
            events.push_back({kind, 0, 0, 0, count, false});
            return true;
        }
        case Frame::kDataUpdated:
        case Frame::kOwnerChanged: {
            LobbyEvent e{kind, r.U64(), r.U64(), 0, 0, false};
            if (!r.AtEnd()) return false;
            events.push_back(e);
            return true;
        }
        case Frame::kMemberState: {
            LobbyEvent e{kind, r.U64(), r.U64(), r.I32(), 0, false};
            if (!r.AtEnd()) return false;
            events.push_back(e);
            return true;
        }
        case Frame::kMessageIn: {
            Message m;
            m.lobby = r.U64();
            m.sender = r.U64();
            m.id = r.U32();
            m.bytes = r.Bytes();
            if (!r.AtEnd()) return false;
            events.push_back({kind, m.lobby, m.sender, static_cast<std::int32_t>(m.bytes.size()), m.id, false});
            m_messages.push_back(std::move(m));
            while (m_messages.size() > kKeptMessages) m_messages.pop_front();
            return true;
        }
        default: return false;
    }
}

const LobbyState* LobbyLink::Known(std::uint64_t lobby) const {
    auto found = m_lobbies.find(lobby);
    return found == m_lobbies.end() ? nullptr : &found->second;
}

// ---- Matchmaking ----

void LobbyLink::CreateLobby(int type, std::uint32_t limit, bool joinable, int topology) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return;
    SendFrame(Writer(Frame::kCreate).I32(type).U32(limit).U8(joinable ? 1 : 0).I32(topology).Done());
}

void LobbyLink::RequestLobbyList(bool allowFull) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return;
    Writer w(Frame::kList);
    w.U8(allowFull ? 1 : 0).U32(static_cast<std::uint32_t>(m_filters.size()));
    for (const Filter& f : m_filters)
        w.U8(static_cast<std::uint8_t>(f.kind)).Text(f.key).Text(f.text).I32(f.number).U8(static_cast<std::uint8_t>(f.comparison));
    m_filters.clear();
    SendFrame(w.Done());
}

void LobbyLink::AddRequestLobbyListStringFilter(const char* key, const char* value, int comparison) {
    std::lock_guard hold(m_lock);
    if (!TextFits(key) || !TextFits(value) || m_filters.size() >= 256) return;
    m_filters.push_back({FilterKind::kString, key, value, 0, comparison});
}

void LobbyLink::AddRequestLobbyListNumericalFilter(const char* key, std::int32_t value, int comparison) {
    std::lock_guard hold(m_lock);
    if (!TextFits(key) || m_filters.size() >= 256) return;
    m_filters.push_back({FilterKind::kNumber, key, std::string(), value, comparison});
}

void LobbyLink::AddRequestLobbyListNearValueFilter(const char* key, std::int32_t value) {
    std::lock_guard hold(m_lock);
    if (!TextFits(key) || m_filters.size() >= 256) return;
    m_filters.push_back({FilterKind::kNear, key, std::string(), value, 0});
}

galaxy::api::GalaxyID LobbyLink::GetLobbyByIndex(std::uint32_t index) {
    std::lock_guard hold(m_lock);
    return index < m_listed.size() ? m_listed[index] : 0;
}

void LobbyLink::JoinLobby(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return;
    SendFrame(Writer(Frame::kJoin).U64(lobby).Done());
}

void LobbyLink::LeaveLobby(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return;
    SendFrame(Writer(Frame::kLeave).U64(lobby).Done());
}

std::uint32_t LobbyLink::GetNumLobbyMembers(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    const LobbyState* s = Known(lobby);
    return s ? static_cast<std::uint32_t>(s->members.size()) : 0;
}

bool LobbyLink::SetLobbyJoinable(galaxy::api::GalaxyID lobby, bool joinable) {
    std::lock_guard hold(m_lock);
    auto found = m_lobbies.find(lobby);
    if (found == m_lobbies.end() || found->second.owner != m_user || !Connect()) return false;
    found->second.joinable = joinable;
    SendFrame(Writer(Frame::kSetJoinable).U64(lobby).U8(joinable ? 1 : 0).Done());
    return true;
}

bool LobbyLink::IsLobbyJoinable(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    const LobbyState* s = Known(lobby);
    return s && s->joinable;
}

void LobbyLink::RequestLobbyData(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return;
    SendFrame(Writer(Frame::kRequestData).U64(lobby).Done());
}

const char* LobbyLink::GetLobbyData(galaxy::api::GalaxyID lobby, const char* key) {
    std::lock_guard hold(m_lock);
    m_dataText.clear();
    if (const LobbyState* s = Known(lobby); s && key)
        for (const auto& [k, v] : s->data)
            if (k == key) m_dataText = v;
    return m_dataText.c_str();
}

void LobbyLink::GetLobbyDataCopy(galaxy::api::GalaxyID lobby, const char* key, char* buffer, std::uint32_t length) {
    std::lock_guard hold(m_lock);
    CopyOut(GetLobbyData(lobby, key), buffer, length);
}

bool LobbyLink::SetLobbyData(galaxy::api::GalaxyID lobby, const char* key, const char* value) {
    std::lock_guard hold(m_lock);
    if (!key || !*key || !TextFits(key) || !TextFits(value)) return false;
    auto found = m_lobbies.find(lobby);
    if (found == m_lobbies.end() || !Connect()) return false;
    auto& members = found->second.members;
    if (std::find(members.begin(), members.end(), m_user) == members.end()) return false;
    // What this member wrote reads back at once; the broker's state follows.
    auto& data = found->second.data;
    auto at = std::find_if(data.begin(), data.end(), [&](const auto& p) { return p.first == key; });
    if (!*value) {
        if (at != data.end()) data.erase(at);
    } else if (at != data.end()) {
        at->second = value;
    } else {
        data.emplace_back(key, value);
        std::sort(data.begin(), data.end());
    }
    SendFrame(Writer(Frame::kSetData).U64(lobby).Text(key).Text(value).Done());
    return m_tcp >= 0;
}

std::uint32_t LobbyLink::GetLobbyDataCount(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    const LobbyState* s = Known(lobby);
    return s ? static_cast<std::uint32_t>(s->data.size()) : 0;
}

bool LobbyLink::GetLobbyDataByIndex(galaxy::api::GalaxyID lobby, std::uint32_t index, char* key, std::uint32_t keyLength,
                                    char* value, std::uint32_t valueLength) {
    std::lock_guard hold(m_lock);
    const LobbyState* s = Known(lobby);
    if (!s || index >= s->data.size()) return false;
    CopyOut(s->data[index].first, key, keyLength);
    CopyOut(s->data[index].second, value, valueLength);
    return true;
}

galaxy::api::GalaxyID LobbyLink::GetLobbyOwner(galaxy::api::GalaxyID lobby) {
    std::lock_guard hold(m_lock);
    const LobbyState* s = Known(lobby);
    return s ? s->owner : 0;
}

bool LobbyLink::SendLobbyMessage(galaxy::api::GalaxyID lobby, const void* data, std::uint32_t size) {
    std::lock_guard hold(m_lock);
    if ((!data && size) || size > kMaxFrame - 64 || !Known(lobby) || !Connect()) return false;
    SendFrame(Writer(Frame::kMessage).U64(lobby).Bytes(data, size).Done());
    return m_tcp >= 0;
}

std::uint32_t LobbyLink::GetLobbyMessage(galaxy::api::GalaxyID lobby, std::uint32_t id, galaxy::api::GalaxyID& sender,
                                         char* buffer, std::uint32_t length) {
    std::lock_guard hold(m_lock);
    for (const Message& m : m_messages) {
        if (m.lobby != lobby || m.id != id) continue;
        sender = m.sender;
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(m.bytes.size()), buffer ? length : 0);
        if (n) std::memcpy(buffer, m.bytes.data(), n);
        return n;
    }
    sender = 0;
    return 0;
}

// ---- Peer packets ----

std::uint16_t LobbyLink::PortOf(std::uint64_t user) const {
    auto found = m_ports.find(user);
    return found == m_ports.end() ? 0 : found->second;
}

bool LobbyLink::SendDatagram(std::uint16_t port, std::uint64_t, const void* data, std::uint32_t size, std::uint8_t channel) {
    char datagram[kPacketHeader + kMaxPacket];
    for (int i = 0; i < 8; ++i) datagram[i] = static_cast<char>((m_user >> (8 * i)) & 0xFF);
    datagram[8] = static_cast<char>(channel);
    datagram[9] = 0;
    if (size) std::memcpy(datagram + kPacketHeader, data, size);
    sockaddr_in address = Loopback(port);
    return ::sendto(m_udp, datagram, kPacketHeader + size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
           static_cast<ssize_t>(kPacketHeader + size);
}

bool LobbyLink::SendP2PPacket(galaxy::api::GalaxyID to, const void* data, std::uint32_t size, int, std::uint8_t channel) {
    std::lock_guard hold(m_lock);
    if ((!data && size) || size > kMaxPacket || to == 0 || !Connect()) return false;
    if (const LobbyState* lobby = Known(to)) to = lobby->owner;
    if (const std::uint16_t port = PortOf(to)) return SendDatagram(port, to, data, size, channel);
    // Not heard of yet: ask the broker, and send when it answers.
    auto& waiting = m_waiting[to];
    if (waiting.size() >= 64) return false;
    waiting.push_back({to, channel, std::string(static_cast<const char*>(data), size)});
    SendFrame(Writer(Frame::kResolve).U64(to).Done());
    return m_tcp >= 0;
}

void LobbyLink::Accept(Packet packet) {
    if (m_drop > 0) {
        --m_drop;
        return;
    }
    m_packets.push_back(std::move(packet));
}

void LobbyLink::ReadDatagrams() {
    if (m_udp < 0) return;
    // The held ones first, in the order they came: the broker may have told their senders' ports since.
    for (auto held = m_held.begin(); held != m_held.end();) {
        const std::uint16_t port = PortOf(held->packet.sender);
        if (port == 0) {
            ++held;
            continue;
        }
        if (port == held->port) Accept(std::move(held->packet));
        held = m_held.erase(held);
    }
    char datagram[kPacketHeader + kMaxPacket + 1];
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_udp, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return;
        if (static_cast<std::size_t>(n) < kPacketHeader || static_cast<std::size_t>(n) > kPacketHeader + kMaxPacket) continue;
        if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;
        std::uint64_t sender = 0;
        for (int i = 0; i < 8; ++i) sender |= static_cast<std::uint64_t>(static_cast<unsigned char>(datagram[i])) << (8 * i);
        // Only a registered user's own socket may speak for it.
        if (sender == 0) continue;
        Packet packet{sender, static_cast<std::uint8_t>(datagram[8]),
                      std::string(datagram + kPacketHeader, static_cast<std::size_t>(n) - kPacketHeader)};
        const std::uint16_t port = PortOf(sender);
        if (port == ntohs(from.sin_port)) {
            Accept(std::move(packet));
        } else if (port == 0) {
            // Not heard of yet: held until a lobby's state tells this user's port (never asked for, so a user
            // that shares no lobby with this one is not heard).
            if (m_held.size() >= kHeldPackets) m_held.pop_front();
            m_held.push_back({std::move(packet), ntohs(from.sin_port)});
        }
    }
}

bool LobbyLink::IsP2PPacketAvailable(std::uint32_t* outSize, std::uint8_t channel) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return false;
    ReadAll();
    for (const Packet& p : m_packets) {
        if (p.channel != channel) continue;
        if (outSize) *outSize = static_cast<std::uint32_t>(p.bytes.size());
        return true;
    }
    return false;
}

bool LobbyLink::ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outSize, galaxy::api::GalaxyID& sender,
                              std::uint8_t channel) {
    std::lock_guard hold(m_lock);
    if (!Connect()) return false;
    ReadAll();
    for (auto p = m_packets.begin(); p != m_packets.end(); ++p) {
        if (p->channel != channel) continue;
        const Packet packet = std::move(*p);
        m_packets.erase(p);
        if (packet.bytes.size() > destSize || (!dest && !packet.bytes.empty())) return false;  // dropped, nothing written
        if (!packet.bytes.empty()) std::memcpy(dest, packet.bytes.data(), packet.bytes.size());
        if (outSize) *outSize = static_cast<std::uint32_t>(packet.bytes.size());
        sender = packet.sender;
        return true;
    }
    return false;
}

void LobbyLink::DropPackets(int n) {
    std::lock_guard hold(m_lock);
    m_drop = n < 0 ? 0 : n;
}

}  // namespace qvgalaxy
