// The action replay's emitter items ("VFX-Emmitter"): an emitter slot of a behaviour's table bound to a
// component of an effect instance (object word 1) or released from it (0). An item keeps what the slot
// pointed at when it was recorded, so that playing over it releases the slot or restores those pointers,
// and the instance's own entry for the component follows (the owner is asked first and may refuse: then
// the table is left alone).
//
// Payload (in-memory ring only, pointers of this process): the owner (the instance), the table, the slot,
// its attractor count, the component, then its transform, inverse rotation, attractor list, attractor
// position and bounds.
//
// Items name live objects: a record whose instance or table is gone by the time it is played is passed
// over (instances and tables are checked against the ones alive).
//
// Threads: records are written on any thread that binds or releases emitters (the main thread and the
// behaviours' update jobs); the handlers run on the thread that steps the replay, while nothing records.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvARSessionType;
struct qvARBlendContext;
struct qvQuat;

namespace QV {
class VFXEmitterTable;
class VFXInstance;
struct VFXEmitterBounds;
struct VFXTransform;
}  // namespace QV

inline constexpr std::uint32_t kQvVfxEmitterReleased = 0;
inline constexpr std::uint32_t kQvVfxEmitterBound = 1;

// The owner an item's steps ask before they change a slot: the instance whose component the slot serves.
struct VFXReplayOwner {
    QV::VFXInstance* instance = nullptr;
};

struct VFXEmitterReplayRecord {
    VFXReplayOwner owner;
    QV::VFXEmitterTable* table = nullptr;
    std::int32_t slot = -1;
    std::int32_t attractorCount = 0;
    std::int32_t component = -1;
    const QV::VFXTransform* transform = nullptr;
    const qvQuat* inverseRotation = nullptr;
    const void* attractorList = nullptr;
    const qvV3* attractorPosition = nullptr;
    QV::VFXEmitterBounds* bounds = nullptr;
};

// Every field but the component from the table's slot (the owner: the slot's instance).
void qv_VFXReplay_FillEmitterRecord(VFXEmitterReplayRecord& record, QV::VFXEmitterTable& table, std::int32_t slot);
// While recording: the slot just bound to the component, and the slot about to be released from it.
void qv_VfxRec_RecordEmitterAdded(QV::VFXEmitterTable& table, std::int32_t slot, std::int32_t component);
void qv_VfxRec_RecordEmitterRemoved(QV::VFXEmitterTable& table, std::int32_t slot, std::int32_t component);
// The two steps of an item: the owner drops its entry and the slot is released (stopped, its pointers
// gone, its attractor maps too when it has attractors); or the owner takes its entry back and the slot
// emits again with the recorded pointers.
void qv_VFXReplay_ReleaseEmitterSlot(const VFXEmitterReplayRecord& record);
void qv_VFXReplay_RestoreEmitterSlot(const VFXEmitterReplayRecord& record);
// The item handlers: forwards a release releases and a bind restores; backwards the other way round.
void qv_VFXReplay_EmitterRedo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                              float speed);
void qv_VFXReplay_EmitterUndo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                              float speed);

// The instances alive, which items may name (an instance enters at construction and leaves at
// destruction).
void qv_VFXReplay_NoteInstance(const QV::VFXInstance* instance, bool alive);
