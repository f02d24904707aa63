// QV::VFXTendrilObject: a running tendril (a lightning bolt between two points), as the VFX manager's
// frame sees it. The tendril's own work is the effects runtime's, which implements Stop.
//
// Threads: `alive` is atomic (the tendril clears it itself when it ends); the rest is the main thread's.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

class Lump;
class LumpObject;

// The start arguments of a pooled tendril: its end points (the lumps' world positions, the origin for
// none, each plus its offset), its thickness and the effects at both ends, the direction its bolt
// leaves the source in, the time added to its script's fade time for the bolt's lifetime, and whether
// the bolt begins in its fade.
struct VFXTendrilStart {
    Lump* from = nullptr;
    Lump* to = nullptr;
    qvV3 fromOffset{0.0f, 0.0f, 0.0f};
    qvV3 toOffset{0.0f, 0.0f, 0.0f};
    // Points followed where no lump is given, read afresh every frame: their owner keeps them alive while
    // the tendril plays (and stops the tendril before they go).
    const qvV3* fromPoint = nullptr;
    const qvV3* toPoint = nullptr;
    float thickness = 1.0f;
    const char* endEffects = nullptr;
    qvV3 direction{0.0f, 1.0f, 0.0f};
    float extraTime = 0.0f;
    bool startInFade = false;
};

// A tendril's running data: its state word is 0 once the tendril has finished.
struct VFXTendrilData {
    std::int32_t state = 1;
};

class VFXTendrilObject {
public:
    virtual ~VFXTendrilObject() = default;
    // Stops the tendril (the tendril's own stop).
    virtual void Stop() = 0;
    // Binds the tendril to the tendril script of the name; false for a name that names none. The base
    // knows no scripts.
    virtual bool SetScript(const char* /*name*/) { return false; }
    virtual void Start(const VFXTendrilStart& /*start*/) {}
    // The manager's frame: the step the tendril runs by.
    virtual void Advance(float step) { time_step = step; }
    // Stops and forgets the script (the manager unloads its definitions).
    virtual void Reset() { Stop(); }
    // The lump object the tendril is, when its pool slot's lump is to carry it (null: the pool owns it).
    virtual LumpObject* AsLumpObject() { return nullptr; }

    std::atomic<std::uint8_t> alive{1};
    VFXTendrilData* data = nullptr;
    float time_step = 0.0f;
};

}  // namespace QV
