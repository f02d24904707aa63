// The timed events' part of the dynamics record (qvDynamicsState::events). Only the sources of
// engine/dynamics/events use it.
#pragma once

#include "engine/dynamics/events/qv_TimedEventBuffer.h"

// The timed event buffers and their players. Game-update thread only.
struct qvDynEventsState {
    qvTimedEventBuffer local;
    qvTimedEventBuffer host;
    QV::IDynEventPlayer* hostPlayer = nullptr;
    QV::IDynEventPlayer* bouncePlayer = nullptr;
    bool networkDynamics = false;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynEventsState& qv_Dynamics_EventsState();
