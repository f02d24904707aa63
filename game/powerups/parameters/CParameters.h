// CParameters: a powerup effect's own values (the "EFFECT" element's block). Most of them mean something
// only to the effect's action scripts, which receive the block as their second argument and read it
// through its getters; the native code reads the sustain values.
//
// No derived values and no defaults: a new block holds 0 and false everywhere.
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include "game/tuning/CParameterObject.h"

class CParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CParameters";

    CParameters();
    static const PropertyClassInfo kClassInfo;

    // For the action scripts.
    float Power{};
    float LiftFactor{};
    float ChildMinFactor{};
    float ChildMaxFactor{};
    float RandomOmega{};
    float MaxDistance{};
    float Traction{};
    float FinalDrive{};
    float CMPosY{};
    float CMPosZ{};
    float RearGrip{};
    float RandomVariation{};
    float Factor{};
    // The effect is sustained: its actions are called with the sustain flag.
    bool Sustain{};
    // With Sustain: seconds after the owning instance's last activation from which the actions no longer
    // run; 0: no limit.
    float SustainTimeout{};
    // Not 0: the strength every target record gets from the target offset update (also for the scripts).
    float SustainEffect{};
};
