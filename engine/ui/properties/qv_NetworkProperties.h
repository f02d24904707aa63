// QV::NetworkProperties: a property container whose changes travel between the machines of a network
// game, one set per owner (the network game, each network player), known by a 16-bit owner id.
//
// Outside a session a change applies at once and the delegate is told. In a session every change goes
// to the host as a message; the host applies it, tells its delegate and relays the message to everybody,
// and each machine applies it when the message arrives (the sender included: its own value changes only
// then). The delegate may veto a change of any key.
//
// Message "NetworkProperties" (bits least significant first):
//   owner id   16 bits
//   then, repeated:
//     key      32 bits   the property's key
//     value    the property's wire form (CZorvProperty::writeToBitStream)
// Its length is the number of bytes begun. SetProperty sends one property in a 512-byte buffer; SendAll
// as many whole properties as fit in 1150 bytes per message (a property with its key takes at most 526).
//
// The properties library never links the network message layer: the network game implements the
// delegate and the transport below and registers them (Register) when it creates the message type, whose
// handler is Receive. Messages for an owner id that has no set yet wait, the last one per owner, until
// that owner's set is made (at most kMaxPendingOwners owners and kMaxPendingBytes bytes: beyond that the
// oldest waiting message is dropped).
//
// Threads: sets are used on the thread that runs the network game; the values themselves are guarded by
// the container's and the properties' locks, so game code may read them from any thread. The list of
// live sets, the waiting messages and the registration have a lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ui/properties/qv_ZorvProperties.h"

namespace QV {

class CLuaStack;

// What the network game decides and hears about the sets' changes.
class INetworkPropertiesDelegate {
public:
    virtual ~INetworkPropertiesDelegate() = default;
    // True vetoes a change of that key of that owner's set.
    virtual bool ShouldIgnore(CZorvPropertyIndex key, std::uint16_t owner) = 0;
    // A property of a set has been applied (it may be of type none: it is removed right after).
    virtual void OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) = 0;
};

// How the sets' messages leave this machine, and the session state they depend on.
class INetworkPropertiesTransport {
public:
    virtual ~INetworkPropertiesTransport() = default;
    virtual void SendToAll(const std::uint8_t* data, std::size_t size) = 0;
    // On the host this delivers to the host itself.
    virtual void SendToHost(const std::uint8_t* data, std::size_t size) = 0;
    // To one machine: player is the member id of the machine to reach (the session protocol sends a new
    // member the sets of the players it is told about).
    virtual void SendToPlayer(std::int32_t player, const std::uint8_t* data, std::size_t size) = 0;
    // The session is connected (its state is above 2).
    virtual bool IsSessionConnected() = 0;
    // This machine has its network endpoint.
    virtual bool HasLocalEndpoint() = 0;
    virtual bool IsHost() = 0;
};

class NetworkProperties {
public:
    static constexpr std::size_t kPropertyMessageBytes = 512;
    static constexpr std::size_t kSendAllMessageBytes = 1150;
    static constexpr std::size_t kMaxPendingOwners = 256;
    static constexpr std::size_t kMaxPendingBytes = 64 * 1024;
    // SendAll without a member: to everybody.
    static constexpr std::int32_t kEverybody = -1;

    // Joins the live sets with the registered delegate and applies a message waiting for this owner.
    explicit NetworkProperties(std::uint16_t owner);
    NetworkProperties(const NetworkProperties&) = delete;
    NetworkProperties& operator=(const NetworkProperties&) = delete;
    ~NetworkProperties();

    // Leaves the live sets; whether it was there.
    bool Unlink();
    // The first live set (creation order) of the owner id's low 16 bits; null when none.
    static NetworkProperties* Find(std::uint32_t owner);
    // Deletes every property of the set and drops every waiting message of every owner.
    void Clear();
    // Applies the value (offline) or sends it to the host (in a session); nothing when vetoed or equal.
    void SetProperty(CZorvPropertyIndex key, const CZorvProperty& value);
    // A script's field assignment: arguments name and value (nil: type none). Returns 0 results.
    int SetFromScript(CLuaStack& stack);
    // Sends every property, split over messages that never divide one, to one member (by its id) or to
    // everybody.
    void SendAll(std::int32_t member = kEverybody);
    // The handler of the "NetworkProperties" message.
    static void Receive(const std::uint8_t* data, std::size_t length);

    // The network game's delegate and transport, for the sets made afterwards and for sending.
    static void Register(INetworkPropertiesDelegate* delegate, INetworkPropertiesTransport* transport);
    // Forgets both and drops every waiting message (the message type is gone).
    static void Unregister();
    static bool IsRegistered();
    // Waiting messages, for diagnostics.
    static std::size_t GetPendingCount();

    // Drops the messages waiting for this set's owner id.
    void DropPending();
    // Puts delegate in the place of the set's delegate; answers the one it replaced.
    INetworkPropertiesDelegate* SetDelegate(INetworkPropertiesDelegate* delegate);
    INetworkPropertiesDelegate* GetDelegate() const { return m_delegate; }

    std::uint16_t GetOwnerId() const { return m_owner; }
    CZorvProperties& GetProperties() { return m_properties; }
    const CZorvProperties& GetProperties() const { return m_properties; }

private:
    void Apply(const std::uint8_t* data, std::size_t length);

    std::uint16_t m_owner;
    CZorvProperties m_properties;
    INetworkPropertiesDelegate* m_delegate;
};

}  // namespace QV
