// CActionReplayConfig: the action replay's tuning, one object filled by its parameter script
// ("CActionReplayConfig"): the ring size, the speeds of rewind, fast forward and the jumps, and the
// periods of single-frame stepping while a frame-step key is held (slowest first).
//
// Threads: written while constructed (and by scripts under the Lua state's lock), read by the replay
// control on the main thread.
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

class CActionReplayConfig : public CParameterObject {
public:
    static constexpr const char* kClassName = "CActionReplayConfig";

    CActionReplayConfig();
    static const PropertyClassInfo kClassInfo;
    // The class's current object (the last one constructed, while it lives), or null.
    static CActionReplayConfig* Current();

    qvS32 BufferSizeMB{};
    float FastRate{};
    float GotoFastRate{};
    float MaxDistanceForMousePickCamera{};  // kept for the camera code
    float FrameSpeedChangeCount{};          // seconds a frame-step key is held before the next rate applies
    QvParamList_Float FrameMovementFrameRates;  // seconds between single steps, slowest first
};
