// QV::NetworkMessage and QV::NetworkMessageType: the game's message classes over the message layer.
//
// A NetworkMessageType<Owner, Value> registers one message type when it is made (its number is its
// registration position, so every machine makes its message objects in the same order) and hands each
// received message to a member function of its owner: the body (from offset 4 of the message), the
// sending member, the body size (message size - 4) and the value given at construction. The four sends
// reserve a message of the type, give the size explicitly when body size + 4 differs from the registered
// size, and copy the body to offset 4.
//
// Threads: main thread, as the layer.
#pragma once

#include "engine/network/qv_DataDist.h"

#include <cstring>

namespace QV {

class NetworkMessage {
public:
    virtual ~NetworkMessage() = default;
    // To every member of the session.
    virtual int SendToAll(const void* body, int size) = 0;
    // To the host; on the host itself by loop-back.
    virtual int SendToHost(const void* body, int size) = 0;
    // SendToAll on the host, SendToHost elsewhere.
    virtual int Send(const void* body, int size) = 0;
    // To one member; by loop-back when the member is this machine.
    virtual int SendTo(qvNetMember* member, const void* body, int size) = 0;
};

template <class Owner, class Value>
class NetworkMessageType : public NetworkMessage {
public:
    using Handler = int (Owner::*)(const void* body, qvNetMember* from, int size, Value value);

    // Registers the type: name, flags and size (header included) as the instance gives them.
    NetworkMessageType(Owner* owner, Handler handler, Value value, const char* name, std::uint16_t flags,
                       std::uint16_t size)
        : m_owner(owner), m_handler(handler), m_value(value) {
        m_desc.name = name;
        m_desc.flags = flags;
        m_desc.size = size;
        m_desc.receive = &NetworkMessageType::Received;
        m_desc.owner = this;
        m_registered = qv_NetMessage_RegisterType(&m_desc);
    }
    // The type stays registered (numbers never move) but no longer reaches this object.
    ~NetworkMessageType() override {
        qvNetMessageTypeDesc desc;
        if (m_registered == 0 && qv_NetMessage_GetTypeDesc(m_desc.id, &desc) == 0 && desc.owner == this) {
            desc.owner = nullptr;
            desc.receive = nullptr;
            qv_NetMessage_SetTypeDesc(m_desc.id, &desc);
        }
    }
    NetworkMessageType(const NetworkMessageType&) = delete;
    NetworkMessageType& operator=(const NetworkMessageType&) = delete;

    // 0 when the type was registered, else the registry's error.
    int RegistrationResult() const { return m_registered; }
    int Number() const { return m_desc.id; }

    int SendToAll(const void* body, int size) override { return Reserve(kQvNetModeAll, nullptr, body, size); }
    int SendToHost(const void* body, int size) override {
        return Reserve(qv_DataDist_IsHost() ? kQvNetModeLoopback : kQvNetModeHost, nullptr, body, size);
    }
    int Send(const void* body, int size) override {
        return qv_DataDist_IsHost() ? SendToAll(body, size) : SendToHost(body, size);
    }
    int SendTo(qvNetMember* member, const void* body, int size) override {
        if (member && (member->flags & kQvNetMemberLocal)) return Reserve(kQvNetModeLoopback, nullptr, body, size);
        return Reserve(kQvNetModeMember, member, body, size);
    }

private:
    static constexpr int kBodyAt = 4;

    int Reserve(std::uint8_t mode, qvNetMember* member, const void* body, int size) {
        if (m_registered != 0 || size < 0) return kQvNetErrUnknownType;
        qvNetMessageRequest request;
        request.typeWord = m_desc.id;
        request.mode = mode;
        request.target = member;
        if (size + kBodyAt != m_desc.size) {
            request.requestFlags |= kQvNetReqSize;
            request.size = static_cast<std::uint32_t>(size + kBodyAt);
        }
        const int result = qv_NetMessage_Reserve(&request);
        if (result == 0 && size > 0) std::memcpy(request.header + kBodyAt, body, static_cast<std::size_t>(size));
        return result;
    }

    static int Received(qvNetDelivery* delivery) {
        const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(delivery->header);
        auto* self = type ? static_cast<NetworkMessageType*>(type->owner) : nullptr;
        if (!self || !self->m_owner || delivery->size < kBodyAt) return 0;
        return (self->m_owner->*self->m_handler)(delivery->header + kBodyAt, delivery->member, delivery->size - kBodyAt,
                                                  self->m_value);
    }

    qvNetMessageTypeDesc m_desc;
    Owner* m_owner;
    Handler m_handler;
    Value m_value;
    int m_registered = 0;
};

}  // namespace QV
