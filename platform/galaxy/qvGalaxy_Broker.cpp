// The lobby broker: keeps every lobby of the machine (type, member limit, joinable, owner, members in join
// order, data) and relays lobby events and messages between the clients connected to it over loopback TCP.
// One runs on a thread of the first game process that found none (or of a test).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Wire.h"

namespace qvgalaxy {
namespace {

using galaxy::api::GalaxyID;

struct Connection {
    int fd = -1;
    std::string in;
    std::string out;
    GalaxyID user = 0;
    std::uint16_t udpPort = 0;
    bool closing = false;
};

struct Lobby {
    LobbyState state;
    std::uint32_t nextMessage = 1;
};

struct Filter {
    FilterKind kind = FilterKind::kString;
    std::string key;
    std::string text;
    std::int32_t number = 0;
    int comparison = 0;
};

template <class T>
bool Compare(const T& left, const T& right, int comparison) {
    switch (comparison) {
        case galaxy::api::LOBBY_COMPARISON_TYPE_NOT_EQUAL: return left != right;
        case galaxy::api::LOBBY_COMPARISON_TYPE_GREATER: return left > right;
        case galaxy::api::LOBBY_COMPARISON_TYPE_GREATER_OR_EQUAL: return left >= right;
        case galaxy::api::LOBBY_COMPARISON_TYPE_LOWER: return left < right;
        case galaxy::api::LOBBY_COMPARISON_TYPE_LOWER_OR_EQUAL: return left <= right;
        default: return left == right;
    }
}

// A lobby value read as a number: decimal digits with an optional sign, else 0.
std::int64_t AsNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str()) return 0;
    return v;
}

class Broker {
public:
    ~Broker() { Stop(); }

    // Binds 127.0.0.1:port and starts the thread; the port listened on, 0 when it cannot be bound.
    std::uint16_t Start(std::uint16_t port) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listen < 0) return 0;
        const int yes = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 64) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return 0;
        }
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return 0;
        }
        m_epoch = static_cast<std::uint64_t>(std::time(nullptr)) & 0xFFFFFF;
        m_thread = std::thread([this] { Run(); });
        return m_port;
    }

    void Stop() {
        if (!m_thread.joinable()) return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
        m_thread.join();
        for (auto& c : m_connections) ::close(c->fd);
        m_connections.clear();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        m_listen = -1;
    }

    std::uint16_t Port() const { return m_port; }

private:
    void Run() {
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({m_wake[0], POLLIN, 0});
            fds.push_back({m_listen, POLLIN, 0});
            for (const auto& c : m_connections)
                fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) Accept();
            for (std::size_t i = 2; i < fds.size(); ++i) {
                Connection& c = *m_connections[i - 2];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Receive(c);
                if (!c.closing && (fds[i].revents & POLLOUT)) Flush(c);
            }
            // Closed connections leave their lobbies as disconnected members.
            for (std::size_t i = 0; i < m_connections.size();) {
                if (m_connections[i]->closing) {
                    std::unique_ptr<Connection> gone = std::move(m_connections[i]);
                    m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
                    ::close(gone->fd);
                    Disconnected(gone->user);
                } else {
                    ++i;
                }
            }
        }
    }

    void Accept() {
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            // Only this machine's processes may use the broker.
            if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
                ::close(fd);
                continue;
            }
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            m_connections.push_back(std::move(c));
        }
    }

    void Receive(Connection& c) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                c.in.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.closing = true;
            break;
        }
        for (;;) {
            std::size_t at = 0, size = 0;
            const Split split = SplitFrame(c.in, at, size);
            if (split == Split::kNeedMore) break;
            if (split == Split::kBad) {
                c.closing = true;
                break;
            }
            Reader r(c.in.data() + at, size);
            const bool ok = Handle(c, r);
            c.in.erase(0, at + size);
            if (!ok) {
                // A malformed frame closes this connection only.
                c.closing = true;
                break;
            }
        }
    }

    void Send(Connection& c, const std::string& frame) {
        if (c.closing) return;
        c.out += frame;
        Flush(c);
    }

    void Flush(Connection& c) {
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            c.closing = true;
            return;
        }
    }

    Connection* ConnectionOf(GalaxyID user) {
        for (auto& c : m_connections)
            if (c->user == user && !c->closing) return c.get();
        return nullptr;
    }

    void SendTo(GalaxyID user, const std::string& frame) {
        if (Connection* c = ConnectionOf(user)) Send(*c, frame);
    }

    Lobby* Find(GalaxyID id) {
        auto found = m_lobbies.find(id);
        return found == m_lobbies.end() ? nullptr : &found->second;
    }

    static bool IsMember(const Lobby& lobby, GalaxyID user) {
        return std::find(lobby.state.members.begin(), lobby.state.members.end(), user) != lobby.state.members.end();
    }

    // The lobby as its members see it, with every member's packet port.
    std::string StateFrame(const Lobby& lobby) {
        LobbyState state = lobby.state;
        std::string frame = WriteLobbyState(state);
        // The ports follow the state, one a member in member order.
        Writer ports(Frame::kResolved);
        for (GalaxyID m : state.members) {
            Connection* c = ConnectionOf(m);
            ports.U64(m).U16(c ? c->udpPort : 0);
        }
        return frame + ports.Done();
    }

    void SendStateToMembers(const Lobby& lobby) {
        const std::string frame = StateFrame(lobby);
        for (GalaxyID m : lobby.state.members) SendTo(m, frame);
    }

    // Returns false for a malformed frame.
    bool Handle(Connection& c, Reader& r) {
        const auto kind = static_cast<Frame>(r.U8());
        if (kind == Frame::kHello) {
            const GalaxyID user = r.U64();
            const std::uint16_t port = r.U16();
            if (!r.AtEnd() || user == 0) return false;
            c.user = user;
            c.udpPort = port;
            return true;
        }
        if (c.user == 0) return false;  // everything else needs a known user
        switch (kind) {
            case Frame::kCreate: {
                const std::int32_t type = r.I32();
                const std::uint32_t limit = r.U32();
                const bool joinable = r.U8() != 0;
                r.I32();  // the topology: every lobby here relays through the broker
                if (!r.AtEnd()) return false;
                Lobby lobby;
                lobby.state.id = 0x0200000000000000ull | (m_epoch << 32) | (m_counter++ & 0xFFFFFFFFull);
                lobby.state.type = type;
                lobby.state.limit = limit;
                lobby.state.joinable = joinable;
                lobby.state.owner = c.user;
                lobby.state.members.push_back(c.user);
                const GalaxyID id = lobby.state.id;
                Lobby& stored = m_lobbies[id] = std::move(lobby);
                Send(c, StateFrame(stored));
                Send(c, Writer(Frame::kCreated).U64(id).I32(galaxy::api::LOBBY_CREATE_RESULT_SUCCESS).Done());
                return true;
            }
            case Frame::kList: {
                const bool allowFull = r.U8() != 0;
                const std::uint32_t count = r.U32();
                if (!r.Ok() || count > 256) return false;
                std::vector<Filter> filters;
                for (std::uint32_t i = 0; i < count; ++i) {
                    Filter f;
                    f.kind = static_cast<FilterKind>(r.U8());
                    f.key = r.Text();
                    f.text = r.Text();
                    f.number = r.I32();
                    f.comparison = r.U8();
                    filters.push_back(std::move(f));
                }
                if (!r.AtEnd()) return false;
                List(c, allowFull, filters);
                return true;
            }
            case Frame::kJoin: {
                const GalaxyID id = r.U64();
                if (!r.AtEnd()) return false;
                Join(c, id);
                return true;
            }
            case Frame::kLeave: {
                const GalaxyID id = r.U64();
                if (!r.AtEnd()) return false;
                Lobby* lobby = Find(id);
                if (lobby && IsMember(*lobby, c.user)) {
                    Send(c, Writer(Frame::kLeft).U64(id).U8(0).Done());
                    RemoveMember(id, c.user, galaxy::api::LOBBY_MEMBER_STATE_CHANGED_LEFT);
                }
                return true;
            }
            case Frame::kSetData: {
                const GalaxyID id = r.U64();
                const std::string key = r.Text();
                const std::string value = r.Text();
                if (!r.AtEnd()) return false;
                Lobby* lobby = Find(id);
                if (!lobby || !IsMember(*lobby, c.user) || key.empty() || key.size() > kMaxLobbyText ||
                    value.size() > kMaxLobbyText)
                    return true;
                auto& data = lobby->state.data;
                auto at = std::lower_bound(data.begin(), data.end(), key, [](const auto& p, const std::string& k) { return p.first < k; });
                if (value.empty()) {
                    if (at != data.end() && at->first == key) data.erase(at);
                } else if (at != data.end() && at->first == key) {
                    at->second = value;
                } else {
                    data.insert(at, {key, value});
                }
                SendStateToMembers(*lobby);
                const std::string event = Writer(Frame::kDataUpdated).U64(id).U64(0).Done();
                for (GalaxyID m : lobby->state.members) SendTo(m, event);
                return true;
            }
            case Frame::kSetJoinable: {
                const GalaxyID id = r.U64();
                const bool joinable = r.U8() != 0;
                if (!r.AtEnd()) return false;
                Lobby* lobby = Find(id);
                if (lobby && lobby->state.owner == c.user) {
                    lobby->state.joinable = joinable;
                    SendStateToMembers(*lobby);
                }
                return true;
            }
            case Frame::kRequestData: {
                const GalaxyID id = r.U64();
                if (!r.AtEnd()) return false;
                if (Lobby* lobby = Find(id)) Send(c, StateFrame(*lobby));
                Send(c, Writer(Frame::kDataUpdated).U64(id).U64(0).Done());
                return true;
            }
            case Frame::kMessage: {
                const GalaxyID id = r.U64();
                const std::string bytes = r.Bytes();
                if (!r.AtEnd()) return false;
                Lobby* lobby = Find(id);
                if (!lobby || !IsMember(*lobby, c.user)) return true;
                const std::uint32_t messageId = lobby->nextMessage++;
                const std::string event = Writer(Frame::kMessageIn)
                                              .U64(id)
                                              .U64(c.user)
                                              .U32(messageId)
                                              .Bytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
                                              .Done();
                for (GalaxyID m : lobby->state.members)
                    if (m != c.user) SendTo(m, event);
                return true;
            }
            case Frame::kResolve: {
                const GalaxyID user = r.U64();
                if (!r.AtEnd()) return false;
                Connection* target = ConnectionOf(user);
                Send(c, Writer(Frame::kResolved).U64(user).U16(target ? target->udpPort : 0).Done());
                return true;
            }
            default: return false;
        }
    }

    void List(Connection& c, bool allowFull, const std::vector<Filter>& filters) {
        std::vector<std::pair<std::int64_t, GalaxyID>> found;
        for (const auto& [id, lobby] : m_lobbies) {
            const LobbyState& s = lobby.state;
            if (!s.joinable) continue;
            if (!allowFull && s.members.size() >= s.limit) continue;
            auto value = [&](const std::string& key) -> std::string {
                for (const auto& p : s.data)
                    if (p.first == key) return p.second;
                return std::string();
            };
            bool pass = true;
            std::int64_t distance = 0;
            for (const Filter& f : filters) {
                if (f.kind == FilterKind::kString) pass = pass && Compare(value(f.key), f.text, f.comparison);
                else if (f.kind == FilterKind::kNumber) pass = pass && Compare<std::int64_t>(AsNumber(value(f.key)), f.number, f.comparison);
                else distance += std::llabs(AsNumber(value(f.key)) - f.number);
            }
            if (pass) found.emplace_back(distance, id);
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Writer w(Frame::kListed);
        w.U32(static_cast<std::uint32_t>(found.size()));
        for (const auto& f : found) w.U64(f.second);
        Send(c, w.Done());
    }

    void Join(Connection& c, GalaxyID id) {
        Lobby* lobby = Find(id);
        int result = galaxy::api::LOBBY_ENTER_RESULT_SUCCESS;
        if (!lobby) result = galaxy::api::LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST;
        else if (IsMember(*lobby, c.user)) result = galaxy::api::LOBBY_ENTER_RESULT_SUCCESS;
        else if (lobby->state.members.size() >= lobby->state.limit) result = galaxy::api::LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
        else if (!lobby->state.joinable) result = galaxy::api::LOBBY_ENTER_RESULT_ERROR;
        if (result == galaxy::api::LOBBY_ENTER_RESULT_SUCCESS && !IsMember(*lobby, c.user)) {
            lobby->state.members.push_back(c.user);
            SendStateToMembers(*lobby);
            const std::string event =
                Writer(Frame::kMemberState).U64(id).U64(c.user).I32(galaxy::api::LOBBY_MEMBER_STATE_CHANGED_ENTERED).Done();
            for (GalaxyID m : lobby->state.members)
                if (m != c.user) SendTo(m, event);
        }
        Send(c, Writer(Frame::kEntered).U64(id).I32(result).Done());
    }

    // The earliest remaining member becomes owner when the owner goes; an empty lobby is deleted.
    void RemoveMember(GalaxyID id, GalaxyID user, int change) {
        Lobby* lobby = Find(id);
        if (!lobby) return;
        auto& members = lobby->state.members;
        members.erase(std::remove(members.begin(), members.end(), user), members.end());
        if (members.empty()) {
            m_lobbies.erase(id);
            return;
        }
        const bool ownerGone = lobby->state.owner == user;
        if (ownerGone) lobby->state.owner = members.front();
        SendStateToMembers(*lobby);
        const std::string event = Writer(Frame::kMemberState).U64(id).U64(user).I32(change).Done();
        for (GalaxyID m : members) SendTo(m, event);
        if (ownerGone) {
            const std::string owner = Writer(Frame::kOwnerChanged).U64(id).U64(lobby->state.owner).Done();
            for (GalaxyID m : members) SendTo(m, owner);
        }
    }

    void Disconnected(GalaxyID user) {
        if (user == 0 || ConnectionOf(user)) return;
        std::vector<GalaxyID> in;
        for (const auto& [id, lobby] : m_lobbies)
            if (IsMember(lobby, user)) in.push_back(id);
        for (GalaxyID id : in) RemoveMember(id, user, galaxy::api::LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED);
    }

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::uint64_t m_epoch = 0;
    std::uint64_t m_counter = 1;
    std::thread m_thread;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::map<GalaxyID, Lobby> m_lobbies;
};

std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<Broker>& Hosted() {
    static std::unique_ptr<Broker> broker;
    return broker;
}

}  // namespace

std::uint16_t BrokerPort() {
    constexpr std::uint16_t kDefault = 47624;
    const char* value = std::getenv("QV_GALAXY_BROKER");
    if (!value || !*value) return kDefault;
    std::string text = value;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string host = text.substr(0, colon);
        if (host != "127.0.0.1" && host != "localhost") return kDefault;
        text = text.substr(colon + 1);
    }
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return kDefault;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : kDefault;
}

std::uint16_t HostBroker(std::uint16_t port) {
    std::lock_guard hold(HostLock());
    if (Hosted()) return port == 0 || Hosted()->Port() == port ? Hosted()->Port() : 0;
    auto broker = std::make_unique<Broker>();
    const std::uint16_t bound = broker->Start(port);
    if (bound) Hosted() = std::move(broker);
    return bound;
}

void StopHostedBroker() {
    std::unique_ptr<Broker> gone;
    {
        std::lock_guard hold(HostLock());
        gone = std::move(Hosted());
    }
}

std::uint16_t HostedBrokerPort() {
    std::lock_guard hold(HostLock());
    return Hosted() ? Hosted()->Port() : 0;
}

}  // namespace qvgalaxy
