// qvBounceEventPlayer: bounces of bodies whose state is recorded every step travel through the local timed
// event buffer as bounce events, so that a re-simulation plays them again at their time. The physics posts
// them (qvDynamicsServices::postBounceEvent); the player hands a played event back to the physics' impact
// records (qv_PhysForce_PlayBounceEvent).
//
// An event is the bytes of a qvBounceEvent (an in-memory record of this process: it never leaves it).
// Threads: the physics / game-update thread.
#pragma once

#include <cstdint>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"

struct qvBounceEvent;

class qvBounceEventPlayer : public QV::IDynEventPlayer {
public:
    void PlayEvent(int type, const std::uint8_t* data, int size) override;
    static qvBounceEventPlayer& Instance();
};

// Files the physics' bounce as an event at the current mechanics time (the physics' postBounceEvent).
void qv_DynEvents_PostBounce(const qvBounceEvent* event);
