// QV::VFXBehaviourRuntime: what the VFX manager asks of the runtime of one component behaviour (its
// emitter slots, particle sets and update job). The manager keeps one per behaviour ever prepared and
// deletes them when it unloads; the effects runtime implements them.
//
// Emitter slot states: -1 free, -2 stopped during the last frame (freed by the next frame), -3 stopping
// (its particles finish; the behaviour frees the slot when the last is gone), 0 or more bound.
//
// Threads: the manager calls these on the main thread; the update job runs on a worker between
// ScheduleUpdate and WaitUpdate.
#pragma once

#include <cstdint>

namespace QV {

class VFXManager;
class VFXBehaviour;

// The argument record of a behaviour's update job.
struct VFXBehaviourUpdateArgs {
    float step = 0.0f;
    VFXManager* manager = nullptr;
    VFXBehaviour* behaviour = nullptr;
    std::uint32_t frameTag = 0;
};

class VFXBehaviourRuntime {
public:
    virtual ~VFXBehaviourRuntime() = default;
    // Releases an emitter slot at once (its particles go with it).
    virtual void ReleaseEmitter(std::int32_t slot) = 0;
    // Marks an emitter slot stopping: it emits no more and its particles finish.
    virtual void MarkEmitterStopping(std::int32_t slot) = 0;
    // Turns every slot state of -2 into -1.
    virtual void FreeStoppedSlots() = 0;
    // Whether the emitter table has at least one bound slot.
    virtual bool HasBoundSlots() const = 0;
    // Starts the behaviour's update job.
    virtual void ScheduleUpdate(const VFXBehaviourUpdateArgs& args) = 0;
    // Waits for the update job started last (nothing when none runs).
    virtual void WaitUpdate() = 0;
    // On the main thread: waits for the update job, then hands what it measured to the emitters' records.
    virtual void FinishUpdate() { WaitUpdate(); }
    // Resets the emitter table's per-frame data.
    virtual void ResetFrame() = 0;
};

}  // namespace QV
