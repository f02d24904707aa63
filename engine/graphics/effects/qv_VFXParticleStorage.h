// The storage of a behaviour's emitters and particles, as structure-of-arrays containers that the update
// job, the attribute pass and the kernels walk by index without allocating per particle.
//
// VFXEmitterTable: one slot per emitter (one component of one playing instance). Every per-slot array has
// slotCount entries. Slot states live in emitterState: > 0 emitting (the loop duration), -1 free, -2
// stopped during this frame (freed by the next frame's ClearStopped), -3 stopping (no new particles).
//
// VFXParticleSet: one per slot, the emitter's live particles at indices 0 .. count - 1 without holes (the
// order means nothing). Every per-particle array has capacity entries, except lumpWeights (sized by the
// owner, one per lump slot) and spawnFrame / replayParent (sized by the first Resize). Removing a particle
// moves the last one into its place; the arrays the frame recomputes are not copied.
//
// Threads: the table is changed by the manager on the main thread; a set is written by its slot's update
// job and read by its render-data job, which the runtime orders. The update job reads its emitters' frames
// from the table's snapshots, never through the transform pointers into the instances' records.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

namespace QV {

class Lump;
class VFXInstance;
struct VFXEmitterShape;

// An emitter's or a spawned particle's frame: a point p maps to q·(p, 0)·q* + t.
struct VFXTransform {
    qvQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    qvV3 translation{0.0f, 0.0f, 0.0f};
};

// The box an emitter's particles covered this frame.
struct VFXEmitterBounds {
    qvV3 minimum{0.0f, 0.0f, 0.0f};
    qvV3 maximum{0.0f, 0.0f, 0.0f};
    std::uint8_t worldSpace = 0;  // 1: a world-space box, 0: an emitter-space box
};

// What a bound slot takes from its instance's per-emitter record (the instance owns the record).
struct VFXEmitterBinding {
    const VFXTransform* transform = nullptr;
    const qvQuat* inverseRotation = nullptr;
    const qvV3* velocity = nullptr;
    VFXEmitterBounds* bounds = nullptr;
    const void* attractors = nullptr;         // the instance's attractor records
    const qvV3* attractorPositions = nullptr;  // one position per attractor
    std::int32_t attractorCount = 0;
    void* modifiers = nullptr;                 // also tags the emitter in replay records
    const VFXEmitterShape* parentShape = nullptr;
};

// What a slot's update job reads of its emitter, and the box it measures. The instance moves its emitters
// on the main thread (the scene refresh) while the job runs, so the job never reads the instance's record:
// the emitter's frame is copied in when the job is scheduled, and the box the job measured goes to the
// record once the job is done (both on the main thread, between jobs).
struct VFXEmitterSnapshot {
    VFXTransform transform;
    qvQuat inverseRotation{0.0f, 0.0f, 0.0f, 1.0f};
    qvV3 velocity{0.0f, 0.0f, 0.0f};
    VFXEmitterBounds bounds;
    bool measured = false;  // the job wrote bounds since the last hand-over
};

// A slot's render data of the frame.
struct VFXSlotRenderData {
    void* vertices = nullptr;
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexCount = 0;
};

inline constexpr float kVFXSlotFree = -1.0f;
inline constexpr float kVFXSlotStopped = -2.0f;
inline constexpr float kVFXSlotStopping = -3.0f;

class VFXEmitterTable {
public:
    explicit VFXEmitterTable(std::uint32_t slots = 0) { Resize(slots); }

    // Every per-slot array to n entries, new ones at their defaults (state -1, marker -1, pointers null,
    // numbers 0); activeCount is lowered to n when larger.
    void Resize(std::uint32_t n);
    // Binds a slot to a component of an instance: age 0, accumulator 1 (the first emitting frame spawns a
    // particle), state 1, the pointers from the binding; activeCount + 1.
    void AttachEmitter(std::int32_t slot, VFXInstance* owner, std::int32_t component, const VFXEmitterBinding& binding);
    // Unbinds a slot: a slot that still has an instance (unless a replay plays back) forgets it and tells
    // it the emitter is gone (activeCount - 1); a slot not yet stopped becomes -2 and loses its transform
    // and attractors. Releasing twice changes nothing more.
    void ReleaseSlot(std::int32_t slot);
    // Every frame marker -1 and every slot matrix identity.
    void ResetFrame();
    // Unless a replay plays back, every -2 becomes -1.
    void ClearStopped();
    // Before a job: every slot's snapshot takes its emitter's current frame (slots without one keep theirs).
    void CaptureEmitters();
    // After a job: each box the job measured goes to its slot's bounds record, when the slot still has one.
    void PublishBounds();
    // A slot's render records: one per view whose capture submitted the slot this frame, in the order the
    // views came (camera-facing quads differ from view to view, and each view draws its own). Record 0 is
    // renderData[slot]; the further views' records keep their addresses as views are added, so that a
    // render-data job writes its record while other views submit. The caller serialises these three.
    // The index of the view's record in the slot, made when the view has none yet this frame; a view of
    // no identity (null) takes record 0.
    std::uint32_t RenderRecordIndex(std::int32_t slot, const void* view);
    // The slot's record of that index, or null.
    VFXSlotRenderData* GetRenderRecord(std::int32_t slot, std::uint32_t index);
    // The frame's views forgotten (their blocks were transient); record 0 stays as it is.
    void ForgetRenderViews();

    std::vector<const VFXTransform*> transform;
    std::vector<const qvQuat*> inverseRotation;
    std::vector<qvM34> matrix;
    std::vector<VFXInstance*> instance;
    std::vector<float> emitterAge;
    std::vector<float> emissionAccumulator;
    std::vector<float> emitterState;
    std::vector<float> emissionRate;
    std::vector<std::int32_t> attractorCount;
    std::vector<std::int32_t> componentIndex;
    std::vector<std::int32_t> frameMarker;
    std::vector<void*> modifiers;
    std::vector<const qvV3*> emitterVelocity;
    std::map<std::int32_t, const qvV3*> attractorPositions;
    std::map<std::int32_t, std::vector<float>> attractorStrengths;
    std::map<std::int32_t, std::vector<float>> attractorSizes;
    std::vector<const void*> attractors;
    std::vector<const VFXEmitterShape*> parentShape;
    std::vector<VFXEmitterBounds*> bounds;
    std::vector<VFXSlotRenderData> renderData;
    std::vector<std::vector<const void*>> renderViews;           // per slot, the frame's views in order
    std::vector<std::deque<VFXSlotRenderData>> moreRenderData;  // per slot, the records of views 1, 2, ...
    bool hasRenderViews = false;                                 // a view took a record since the last forget
    std::vector<VFXEmitterSnapshot> snapshot;  // the update job's inputs and measured box, per slot
    std::int32_t activeCount = 0;
    std::uint32_t slotCount = 0;

private:
    bool InRange(std::int32_t slot) const { return slot >= 0 && static_cast<std::uint32_t>(slot) < slotCount; }
};

class VFXParticleSet {
public:
    explicit VFXParticleSet(std::uint32_t particles = 0);

    // Empties every array, then sizes the set to the source's capacity.
    void Assign(const VFXParticleSet& source);
    // Every per-particle array but lumpWeights to n entries (new ones zero); count is lowered to n.
    void Resize(std::uint32_t n);
    // Moves the last live particle into index i (see the file comment); nothing below count 0.
    void Remove(std::int32_t i);

    std::vector<float> size;
    std::vector<float> stepTime;
    std::vector<float> spawnDelay;
    std::vector<float> accelerationX, accelerationY, accelerationZ;
    std::vector<float> age;
    std::vector<float> life;
    std::vector<float> lifeFraction;
    std::vector<float> drag;
    std::vector<std::uint32_t> colour;  // alpha 24-31, red 16-23, green 8-15, blue 0-7
    std::vector<float> dragRandom, sizeRandom, spinRandom, accelerationRandom;
    std::vector<float> alphaFactor, redFactor, greenFactor, blueFactor;
    std::vector<float> sizeFactor, accelerationFactor, dragFactor;
    std::vector<VFXTransform> spawnTransform;
    std::vector<qvQuat> spawnInverseRotation;
    std::vector<qvM34> secondaryMatrix;
    std::vector<qvV3> position;
    std::vector<qvV3> velocity;
    std::vector<qvV3> spinRate;
    std::vector<qvV3> rotation;
    std::vector<qvV3> spawnForce;
    struct HalfPair {
        std::uint16_t u = 0, v = 0;
    };
    std::vector<HalfPair> uvScroll;
    std::vector<qvV2> aspect;
    std::vector<qvV4> flipBook;  // start frame, current frame, next frame, blend percent
    std::vector<std::uint8_t> lumpSlot;
    std::vector<std::uint32_t> seed;
    std::vector<std::uint32_t> particleId;
    std::vector<std::uint32_t> spawnFrame;
    std::vector<const void*> replayParent;
    std::vector<float> lumpWeights;
    Lump** lumps = nullptr;  // one lump per lump slot; null without lumps
    float coverage = 0.0f;
    std::int32_t count = 0;
    std::int32_t capacity = 0;

private:
    void ResizeArrays(std::uint32_t n, bool withSpawnRecords);
};

}  // namespace QV
