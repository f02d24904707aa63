// The local client's side of lobbies and peer packets: the broker connection, what the client last heard
// of each lobby, received lobby messages and the inbound packet queue. Internal to platform/galaxy.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Wire.h"

namespace qvgalaxy {

// A lobby event for the client's listeners, in the order the broker sent them.
struct LobbyEvent {
    Frame kind = Frame::kCreated;
    std::uint64_t lobby = 0;
    std::uint64_t member = 0;
    std::int32_t value = 0;
    std::uint32_t count = 0;
    bool flag = false;
};

class LobbyLink final : public galaxy::api::IMatchmaking, public galaxy::api::INetworking {
public:
    LobbyLink() = default;
    ~LobbyLink() override;
    LobbyLink(const LobbyLink&) = delete;
    LobbyLink& operator=(const LobbyLink&) = delete;

    // The signed-in user (0: none; every call then fails).
    void SetUser(std::uint64_t user);
    // Closes the connection and forgets every lobby.
    void Close();
    // Reads what the broker and peers sent; the lobby events for the listeners.
    std::vector<LobbyEvent> Poll();

    void CreateLobby(int lobbyType, std::uint32_t maxMembers, bool joinable, int lobbyTopologyType) override;
    void RequestLobbyList(bool allowFullLobbies) override;
    void AddRequestLobbyListStringFilter(const char* key, const char* value, int comparisonType) override;
    void AddRequestLobbyListNumericalFilter(const char* key, std::int32_t value, int comparisonType) override;
    void AddRequestLobbyListNearValueFilter(const char* key, std::int32_t value) override;
    galaxy::api::GalaxyID GetLobbyByIndex(std::uint32_t index) override;
    void JoinLobby(galaxy::api::GalaxyID lobby) override;
    void LeaveLobby(galaxy::api::GalaxyID lobby) override;
    std::uint32_t GetNumLobbyMembers(galaxy::api::GalaxyID lobby) override;
    bool SetLobbyJoinable(galaxy::api::GalaxyID lobby, bool joinable) override;
    bool IsLobbyJoinable(galaxy::api::GalaxyID lobby) override;
    void RequestLobbyData(galaxy::api::GalaxyID lobby) override;
    const char* GetLobbyData(galaxy::api::GalaxyID lobby, const char* key) override;
    void GetLobbyDataCopy(galaxy::api::GalaxyID lobby, const char* key, char* buffer, std::uint32_t length) override;
    bool SetLobbyData(galaxy::api::GalaxyID lobby, const char* key, const char* value) override;
    std::uint32_t GetLobbyDataCount(galaxy::api::GalaxyID lobby) override;
    bool GetLobbyDataByIndex(galaxy::api::GalaxyID lobby, std::uint32_t index, char* key, std::uint32_t keyLength,
                             char* value, std::uint32_t valueLength) override;
    galaxy::api::GalaxyID GetLobbyOwner(galaxy::api::GalaxyID lobby) override;
    bool SendLobbyMessage(galaxy::api::GalaxyID lobby, const void* data, std::uint32_t size) override;
    std::uint32_t GetLobbyMessage(galaxy::api::GalaxyID lobby, std::uint32_t messageID, galaxy::api::GalaxyID& sender,
                                  char* buffer, std::uint32_t length) override;

    bool SendP2PPacket(galaxy::api::GalaxyID to, const void* data, std::uint32_t size, int sendType,
                       std::uint8_t channel) override;
    bool IsP2PPacketAvailable(std::uint32_t* outSize, std::uint8_t channel) override;
    bool ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outSize, galaxy::api::GalaxyID& sender,
                       std::uint8_t channel) override;

    // Drops the next n inbound packets (fault injection).
    void DropPackets(int n);

private:
    struct Filter {
        FilterKind kind;
        std::string key;
        std::string text;
        std::int32_t number;
        int comparison;
    };
    struct Message {
        std::uint64_t lobby;
        std::uint32_t id;
        std::uint64_t sender;
        std::string bytes;
    };
    struct Packet {
        std::uint64_t sender;
        std::uint8_t channel;
        std::string bytes;
    };
    // A datagram whose sender's port was not known when it was read, with the port it came from.
    struct HeldPacket {
        Packet packet;
        std::uint16_t port;
    };

    // Under m_lock. Connects (hosting the broker when none answers) and binds the packet socket.
    bool Connect();
    void SendFrame(const std::string& frame);
    void Flush();
    void ReadBroker(std::vector<LobbyEvent>& events);
    bool HandleFrame(Reader& r, std::vector<LobbyEvent>& events);
    void ReadDatagrams();
    void Accept(Packet packet);
    void ReadAll();
    bool SendDatagram(std::uint16_t port, std::uint64_t to, const void* data, std::uint32_t size, std::uint8_t channel);
    std::uint16_t PortOf(std::uint64_t user) const;
    const LobbyState* Known(std::uint64_t lobby) const;

    mutable std::recursive_mutex m_lock;
    std::uint64_t m_user = 0;
    int m_tcp = -1;
    int m_udp = -1;
    bool m_broken = false;
    std::string m_in;
    std::string m_out;
    std::map<std::uint64_t, LobbyState> m_lobbies;
    std::map<std::uint64_t, std::uint16_t> m_ports;
    std::map<std::uint64_t, std::vector<Packet>> m_waiting;  // packets to users not resolved yet
    std::vector<Filter> m_filters;
    std::vector<std::uint64_t> m_listed;
    std::deque<Message> m_messages;
    std::deque<Packet> m_packets;
    // Datagrams from users whose port the broker has not told yet: a member's first packet can come in
    // between this client's read of the broker and its read of the packets, just as its entry is announced,
    // and dropping it lost a join's first handshake message. Each is taken once the sender's port is known
    // and the same, dropped if it is another; the oldest go first beyond kHeldPackets.
    std::deque<HeldPacket> m_held;
    std::string m_dataText;
    int m_drop = 0;
    // Events read by the packet calls, which ProcessData delivers next.
    std::vector<LobbyEvent> m_pending;
};

}  // namespace qvgalaxy
