/*
 * Carries property-set changes between machines over one message type, whose handler is bound to
 * this object at construction. The three send calls narrow the byte count to the message layer's
 * int, so each asserts the range first. An arriving message must pass AcceptsFrom before
 * NetworkProperties::Receive gets its bytes.
 */
#include "engine/network/qv_NetworkPropertiesTransport.h"

#include "engine/network/qv_NetTrace.h"
#include "engine/system/diag/qv_Assert.h"

#include <climits>

namespace QV {

NetworkPropertiesTransport::NetworkPropertiesTransport()
    : m_type(this, &NetworkPropertiesTransport::Received, 0, kTypeName, kTypeFlags, kTypeSize) {}

void NetworkPropertiesTransport::SendToAll(const std::uint8_t* data, std::size_t size) {
    QV_ASSERT_MSG(size <= static_cast<std::size_t>(INT_MAX), "a message the transport's int count holds");
    m_type.SendToAll(data, static_cast<int>(size));
}

void NetworkPropertiesTransport::SendToHost(const std::uint8_t* data, std::size_t size) {
    QV_ASSERT_MSG(size <= static_cast<std::size_t>(INT_MAX), "a message the transport's int count holds");
    m_type.SendToHost(data, static_cast<int>(size));
}

void NetworkPropertiesTransport::SendToPlayer(std::int32_t member, const std::uint8_t* data, std::size_t size) {
    QV_ASSERT_MSG(size <= static_cast<std::size_t>(INT_MAX), "a message the transport's int count holds");
    // The id is looked up at each send; when no member is found for it, nothing goes out.
    if (qvNetMember* m = qv_DataDist_FindMemberById(member)) m_type.SendTo(m, data, static_cast<int>(size));
}

bool NetworkPropertiesTransport::IsSessionConnected() { return qv_DataDist_GetState() > kQvNetStateAttached; }

bool NetworkPropertiesTransport::HasLocalEndpoint() { return qv_DataDist_GetLocalMember() != nullptr; }

bool NetworkPropertiesTransport::IsHost() { return qv_DataDist_IsHost(); }

bool NetworkPropertiesTransport::AcceptsFrom(const qvNetMember* from) {
    // Tested first: on a client, a null sender would otherwise equal a null host member.
    if (!from) return false;
    if (qv_DataDist_IsHost()) return true;
    return from == qv_DataDist_GetHostMember();
}

int NetworkPropertiesTransport::Received(const void* body, qvNetMember* from, int size, unsigned char) {
    if (!AcceptsFrom(from)) {
        qv_NetTrace("NetworkProperties from a machine that may not send it: ignored");
        // The same 0 as for an applied message, so the caller cannot tell that it was ignored.
        return 0;
    }
    NetworkProperties::Receive(static_cast<const std::uint8_t*>(body), static_cast<std::size_t>(size));
    return 0;
}

}  // namespace QV
