// CRecoveryParameters: the game-wide tuning of vehicle recovery (when a vehicle counts as tipped over,
// wobble and full recovery, recovery points, the driver's prompts, restrictions per race kind), one
// object for the whole game, with six values derived from the properties.
//
// The game set-up creates the object; its values come from the parameter script "CRecoveryParameters".
// The vehicle recovery reads the fields and the derived values directly through Current().
//
// Threads: written while constructed and by scripts under the Lua state's lock, read without locking.
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "game/tuning/CParameterObject.h"

class CRecoveryParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CRecoveryParameters";

    CRecoveryParameters();
    static const PropertyClassInfo kClassInfo;

    // The class's current object (the last one constructed, while it lives), or null.
    static CRecoveryParameters* Current();

    float MinTilt{};  // degrees
    float MaxWobbleOmega{};
    float MaxAfterTouchOmega{};
    float MaxSpeedAtWhichYouCanWobbleRecover{};
    float MaxOmegaAtWhichYouCanWobbleRecover{};
    float MaxSpeedAtWhichYouCanFullRecover{};
    float MaxOmegaAtWhichYouCanFullRecover{};
    float MaxHeightAtWhichYouCanAlwaysFullRecover{};
    float FlipRate{};
    float AutoRecoveryTime{};
    qvS32 NumberOfRecoveryPoints{};
    float TimeBetweenChecks{};
    float DistanceBetweenChecks{};
    float DistanceToRestartPoint{};
    float Verticality{};  // degrees
    float DropHeight{};
    qvU32 HowManyTimesRecovery{};
    float HowMuchTimeBeforeRecoveryQuestion{};
    float MaximumRecoverHoldTime{};
    bool RestrictRecoveryInSP{};
    bool RestrictRecoveryInMP{};

    // Derived by the change hook (and from the cleared values at construction), in single precision.
    float CosMinTilt{};
    float MaxWobbleOmegaSquared{};
    float MaxAfterTouchOmegaSquared{};
    float SinVerticality{};
    float DistanceBetweenChecksSquared{};
    float DistanceToRestartPointSquared{};

protected:
    void OnChanged() override;
    // The class has no defaults of its own; the derived values are computed from the cleared properties,
    // so they never hold anything the properties do not give.
    void SetDefaults() override { OnChanged(); }
};
