// CSlickStuntParameters: the thresholds by which a vehicle's stunt tracker recognises a slick stunt (a
// spin, a corkscrew through the air with the car upside down), one object for the whole game, with the
// sine of the upside-down angle derived from the properties.
//
// The game set-up creates the object; its values come from the parameter script "CSlickStuntParameters".
// Every property defaults to 0. The vehicles read the fields directly through Current().
//
// Threads: written while constructed and by scripts under the Lua state's lock, read without locking.
#pragma once

#include "game/tuning/CParameterObject.h"

class CSlickStuntParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CSlickStuntParameters";

    CSlickStuntParameters();
    static const PropertyClassInfo kClassInfo;

    // The class's current object (the last one constructed, while it lives), or null.
    static CSlickStuntParameters* Current();

    float Spin_X{};  // times 3100
    float Spin_Y{};  // times 3500
    float Spin_Z{};  // times 1000
    float Gap{};     // seconds after the tracker's reset before anything counts
    float Corkscrew_X{};
    float Corkscrew_Z{};
    float Corkscrew_WheelTime{};
    float Corkscrew_WildTime{};
    float Corkscrew_PauseTime{};
    float UpsideDowniness{};  // degrees
    float MinStuntDuration{};
    float MomentFactor{};

    // Derived by the change hook: sin(UpsideDowniness), in single precision.
    float SinUpsideDowniness{};

protected:
    void OnChanged() override;
    void SetDefaults() override { OnChanged(); }
};
