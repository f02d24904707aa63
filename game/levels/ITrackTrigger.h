// ITrackTrigger: what CGameTrack_FindTriggerHit asks of a trigger (a checkpoint, a trigger volume): whether
// it takes part, a cheap sphere test and the detailed test that decides. The caller's subsystem implements
// it over its own triggers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class ITrackTrigger {
public:
    virtual ~ITrackTrigger() = default;
    virtual bool IsEnabled() const = 0;
    // Whether the trigger may be within radius of the world point.
    virtual bool SphereTest(const qvV3& point, float radius) const = 0;
    // The detailed test between the body's two placements; it may change the flag.
    virtual bool DetailedTest(const qvM34& matrix, const qvM34& other, void* user, std::int32_t* flag) const = 0;
};

// The first enabled trigger whose sphere test (the point taken into the world by matrix, the radius the
// point's move between the two placements plus extra) and detailed test pass: its index, its flag stored.
// -1 when none passes (the last flag stored); an empty list answers -1 at once.
int CGameTrack_FindTriggerHit(const std::vector<ITrackTrigger*>& triggers, float extraRadius, const qvM34& matrix,
                              const qvM34& other, const qvV3& point, void* user, std::int32_t* flag);
