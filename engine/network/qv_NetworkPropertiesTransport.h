// QV::NetworkPropertiesTransport: the "NetworkProperties" message type and the way the networked property
// sets reach the other machines over it. The network game makes one (the type's number is its place in
// the registration order, the same on every machine) and registers it with NetworkProperties::Register.
//
// Every change goes to the host; the host applies it and relays it to all members. So a client takes the
// message only from the host, and the host only from a member of its session (its own loop-back
// included): anybody else on the network could otherwise rewrite every machine's properties.
//
// Threads: main thread, as the message layer.
#pragma once

#include "engine/network/qv_NetworkMessage.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

namespace QV {

class NetworkPropertiesTransport : public INetworkPropertiesTransport {
public:
    static constexpr const char* kTypeName = "NetworkProperties";
    static constexpr std::uint16_t kTypeFlags = 0x0201;  // guaranteed and sequenced
    static constexpr std::uint16_t kTypeSize = 6;

    NetworkPropertiesTransport();
    ~NetworkPropertiesTransport() override = default;

    // 0 when the type was registered, else the registry's error.
    int RegistrationResult() const { return m_type.RegistrationResult(); }
    int TypeNumber() const { return m_type.Number(); }
    NetworkMessage& Message() { return m_type; }

    void SendToAll(const std::uint8_t* data, std::size_t size) override;
    void SendToHost(const std::uint8_t* data, std::size_t size) override;
    void SendToPlayer(std::int32_t member, const std::uint8_t* data, std::size_t size) override;
    bool IsSessionConnected() override;
    bool HasLocalEndpoint() override;
    bool IsHost() override;

    // Whether a message from that member is taken (see the header comment).
    static bool AcceptsFrom(const qvNetMember* from);

private:
    int Received(const void* body, qvNetMember* from, int size, unsigned char value);

    NetworkMessageType<NetworkPropertiesTransport, unsigned char> m_type;
};

}  // namespace QV
