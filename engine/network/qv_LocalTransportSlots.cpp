/*
 * Holds the one slot table and calls through it; an empty slot does nothing or answers that
 * joining is possible.
 */
#include "engine/network/qv_LocalTransportSlots.h"

qvLocalTransportSlots& qv_LocalTransport_Slots() {
    static qvLocalTransportSlots slots;
    return slots;
}

void qv_LocalTransport_SetHost(bool host) {
    if (const auto set = qv_LocalTransport_Slots().setHost) set(host);
}

bool qv_LocalTransport_IsJoinable() {
    const auto joinable = qv_LocalTransport_Slots().isJoinable;
    return joinable ? joinable() : true;
}
