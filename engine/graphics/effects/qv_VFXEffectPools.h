// QV::VFXEffectPools: what the VFX manager asks of its fixed pools of ready-made effect and tendril lumps
// (the effects that game code fires by name). The manager owns the pools; the pooled-effects code
// implements this face.
//
// Threads: the manager calls these on the main thread; pool handles are claimed with interlocked
// operations by the pools themselves.
#pragma once

namespace QV {

class Lump;
class VFXInstance;
class VFXTendrilObject;

class VFXEffectPools {
public:
    virtual ~VFXEffectPools() = default;
    // Frees the instance's pooled slot when it has one.
    virtual void ReleaseInstance(VFXInstance* instance) = 0;
    // Returns a finished tendril to the tendril pool.
    virtual void ReleaseTendril(VFXTendrilObject* tendril) = 0;
    // The root under which pooled lumps spawned without a parent hang (both pools).
    virtual void SetRoot(Lump* root) = 0;
    // Frees every slot of both pools without stopping anything.
    virtual void ReleaseAll() = 0;
    // Frees every instance-pool slot bound to the lump and queues the stop of its instance.
    virtual void ReleaseForLump(Lump* lump) = 0;
    // Level unload: every pooled instance's emitters stopped at once, its modifier subscriptions freed,
    // its emitter records reset and the instance forgotten by the manager; every pooled tendril's lump
    // binding released, the tendril stopped and its data pointer cleared.
    virtual void UnloadAll() = 0;
};

}  // namespace QV
