// IHandlingParameterHost: what the vehicle's handling-parameter script methods need of the vehicle.
//
// The vehicle keeps, per parameter kind, a base value, the temporary changes that recorders made and the
// effective value; these operations read and change them. The vehicle implements this interface (and is
// the owner its recorders are told of); the methods themselves (HandlingMethod.h) only take arguments from
// the stack, pass the kind and the current recorder, and push results.
#pragma once

#include "game/tuning/IParameterChangeRecorder.h"

class IStack;

// The engine data the list methods read and write directly.
inline constexpr int kQvTorqueCurveEntries = 20;  // torque in Nm at 1000, 2000, ... 20000 rpm
inline constexpr int kQvForwardGears = 10;

class IHandlingParameterHost : public IParameterChangeOwner {
public:
    // Get of a number parameter: pushes the current value; returns the number of values pushed.
    virtual int ScriptGetParameter(IStack& stack, int kind) = 0;
    // Set of a number parameter: reads the value and sets it for the current recorder (or as the base
    // value without one); returns the number of values pushed.
    virtual int ScriptSetParameter(IStack& stack, int kind) = 0;
    virtual int ScriptGetFlagParameter(IStack& stack, int kind) = 0;
    virtual int ScriptSetFlagParameter(IStack& stack, int kind) = 0;
    // Replaces the recorder's scale factor of the kind.
    virtual void ScaleParameter(int kind, IParameterChangeRecorder* recorder, float factor) = 0;

    virtual float GetBaseValue(int kind) const = 0;
    // Whether the base values were captured when the vehicle's set-up completed.
    virtual bool BaseValuesCaptured() const = 0;
    // The recorder on top of the current race's recorder stack; null outside a race or when none.
    virtual IParameterChangeRecorder* GetCurrentParameterRecorder() = 0;

    // The engine's torque curve (kQvTorqueCurveEntries entries) and the forward gears' inverse ratios
    // (kQvForwardGears entries); null when the vehicle has no handling block.
    virtual float* TorqueCurve() = 0;
    virtual float* InverseGearRatios() = 0;
    virtual void SetReverseInverseGearRatio(float entry) = 0;
};
