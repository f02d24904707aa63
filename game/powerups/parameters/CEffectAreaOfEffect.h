// CEffectAreaOfEffect: where a powerup effect looks for its targets (the "AREA_OF_EFFECT" element's
// block): everywhere without a shape test, the owner alone, inside the effect's subspace shape, or
// nowhere. AreaOfEffectType is set by name (without regard to case; another name changes nothing) and read
// back as the number. A new block holds 0 ("GLOBAL").
//
// Threads: constructed and set on the loading thread, read by the game update.
#pragma once

#include <cstdint>

#include "game/tuning/CParameterObject.h"

enum PowerupAreaOfEffect : std::int32_t {
    kAreaGlobal = 0,    // candidates gathered without a shape test
    kAreaSelf = 1,      // with vehicle targets the owner alone; nothing for other target kinds
    kAreaSubspace = 2,  // candidates tested against the effect's subspace shape (gathered at every firing)
    kAreaNone = 3,      // "NA": nothing is gathered
};

class CEffectAreaOfEffect : public CParameterObject {
public:
    static constexpr const char* kClassName = "CEffectAreaOfEffect";

    CEffectAreaOfEffect();
    static const PropertyClassInfo kClassInfo;

    std::int32_t AreaOfEffectType{};  // a PowerupAreaOfEffect
};
