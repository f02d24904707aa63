// CTowingVehicleParameterChangeRecorder: the source of the multipliers a hitched trailer puts on its towing
// vehicle (power, traction, steering speeds). It keeps nothing: it only tags those changes so that
// unhitching can end exactly them. One instance for the whole program.
#pragma once

#include "game/tuning/IParameterChangeRecorder.h"

class CTowingVehicleParameterChangeRecorder : public IParameterChangeRecorder {
public:
    void RecordChange(int kind, int operation, float value, IParameterChangeOwner* owner) override {
        (void)kind, (void)operation, (void)value, (void)owner;
    }
    void ForgetChange(int kind, int operation, IParameterChangeOwner* owner) override {
        (void)kind, (void)operation, (void)owner;
    }
    // The program's one instance (it has no state, so sharing it across threads is harmless).
    static CTowingVehicleParameterChangeRecorder& Instance();
};
