// The bounce event player and the physics' bounce poster.
#include "engine/dynamics/events/qv_BounceEventPlayer.h"

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cstring>

void qvBounceEventPlayer::PlayEvent(int, const std::uint8_t* data, int size) {
    // A length other than the record's cannot be rebuilt into a qvBounceEvent, so it is dropped
    // unplayed.
    if (!data || size != kQvBounceEventSize) return;
    qvBounceEvent event;
    // Copied instead of cast, since a byte buffer promises no alignment for the record.
    std::memcpy(&event, data, sizeof event);
    qv_PhysForce_PlayBounceEvent(event);
}

qvBounceEventPlayer& qvBounceEventPlayer::Instance() {
    static qvBounceEventPlayer player;
    return player;
}

void qv_DynEvents_PostBounce(const qvBounceEvent* event) {
    if (!event) return;
    std::uint8_t bytes[kQvBounceEventSize];
    std::memcpy(bytes, event, sizeof bytes);
    // Filed unconfirmed, so a roll-back can drop it before the re-simulation posts it again.
    qv_DynEvents_AddBounce(qv_Time_GetMechanicsMs(), bytes);
}
