// qv_VfxRecording: the effects' changes to the scene recorded for the action replay, so that a replay can
// play them forwards and undo them backwards: effects creating and dropping lumps of their own
// ("VFX-AutoLump"), effect instances switching effects ("VFX-Effect") and particles emitted and removed
// ("VFX-Particle"). All three are undone through their blend callback (reverse mode 5) and looked for
// within 500000 ms. Records live only in the in-memory replay ring: the pointers in them are addresses of
// live objects of this process.
//
//   "VFX-AutoLump" (object field: 1 attached, 2 about to be detached), 36 bytes:
//     0  lump (pointer)   8  local rotation, 16-bit quaternion   16  local translation (3 floats)
//     28 the lump's parent when recorded (pointer, null: none)
//     forwards: the matrix, then 1 attaches under the parent, 2 detaches; backwards the other way round
//   "VFX-Effect" (no object), 24 bytes: the instance's effect slot, the previous effect, the new effect
//     forwards: the slot takes the new effect; backwards the previous one
//   "VFX-Particle" (object field: 1 emitted, 2 removed), a 32-bit count, then that many particle records
//     forwards: 1 makes each particle again, 2 removes each; backwards the other way round, newest first
//     (QV::VFXParticleRuntime::ReplayAddParticle / ReplayRemoveParticle)
//
// Particle records are gathered per thread (effect updates run on several jobs at once): a thread's
// buffer holds up to 2048 records and is committed as one item when it is full, when the thread
// flushes, and when its effect update ends. The buffer's storage stays with the thread from one effect
// update to the next.
//
// Threads: recording from any effects job (each thread has its own context); registration at the effects'
// start-up on the main thread; replaying on the main thread while nothing records.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_RotationPack.h"

struct qvARSessionType;
struct qvARBlendContext;
namespace QV {
class Lump;
}

inline constexpr int kQvVfxParticleBufferRecords = 2048;
inline constexpr std::uint32_t kQvVfxAutoLumpAttached = 1;
inline constexpr std::uint32_t kQvVfxAutoLumpDetached = 2;
inline constexpr std::uint32_t kQvVfxParticlesEmitted = 1;
inline constexpr std::uint32_t kQvVfxParticlesRemoved = 2;

// Recording modes of a thread.
inline constexpr int kQvVfxRecordNone = 0;
inline constexpr int kQvVfxRecordEmitter = 1;
inline constexpr int kQvVfxRecordParticle = 2;

// One particle as a record keeps it: enough to remove it again, or to re-create it drawing the same
// random values (its generator state) in the same spawn frame. The spawn frame is kept by value (the
// emitter's transform moves on after the emission).
struct qvVfxParticleRecord {
    qvV3 position;
    qvV3 velocity;
    std::uint32_t id;
    float age;
    std::uint32_t generator;
    std::uint32_t ageStamp;   // the frame tag of the particle's spawn
    std::int32_t slot;        // the emitter slot of the particle arrays
    std::uint32_t serial;     // the particle arrays' serial (arrays made later at the same address differ)
    float spawnDelay;         // the particle's first step
    float life;               // its life span and factors as its emission gave them
    float factors[7];         // alpha, red, green, blue, size, acceleration, drag
    qvQuat spawnRotation;     // the spawn frame: the emitter's rotation and translation at emission
    qvV3 spawnTranslation;
    qvQuat spawnInverseRotation;
    const void* arrays;       // the particle arrays (the behaviour's runtime)
    const void* emitterType;  // the emitter type (the behaviour), or the thread context's when null
    const void* link;         // the emission link (the slot's instance), else the thread context's (null: none)
};

// The payload of an automatic-lump item, field by field (the item itself is packed: see the top).
struct VFXAutoLumpReplayRecord {
    QV::Lump* lump = nullptr;
    qvPackedQuat rotation{};
    qvV3 translation{};
    QV::Lump* parent = nullptr;
};

// The automatic-lump steps: the packed local matrix put back (the lump's subtree marked dirty first);
// the lump made the first child of the recorded parent (nothing more without one); the lump detached.
void qv_VFXReplay_RestoreLumpMatrix(QV::Lump* lump, const qvPackedQuat& rotation, const qvV3& translation);
void qv_VFXReplay_AutoLumpAttach(const VFXAutoLumpReplayRecord& record);
void qv_VFXReplay_AutoLumpDetach(const VFXAutoLumpReplayRecord& record);
// The item handlers: each restores the matrix, then forwards 1 attaches and 2 detaches, backwards 2
// attaches and 1 detaches; any other object word detaches both ways.
void qv_VFXReplay_AutoLumpRedo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                               float speed);
void qv_VFXReplay_AutoLumpUndo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                               float speed);

// The particle item handlers: forwards an emission re-adds each particle and a removal removes each;
// backwards the other way round (records taken newest first). Records of particle arrays that are gone
// are passed over.
void qv_VFXReplay_ParticleRedo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                               float speed);
void qv_VFXReplay_ParticleUndo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                               float speed);

// Registers the effects' five session types (a second call does nothing); the effects' start-up calls it.
void qv_VfxRec_RegisterSessionTypes();
// The types went with the recorder's shut-down: they are not recorded into again.
void qv_VfxRec_ForgetSessionTypes();
qvARSessionType* qv_VfxRec_GetAutoLumpType();
qvARSessionType* qv_VfxRec_GetEffectType();
qvARSessionType* qv_VfxRec_GetParticleType();

// While recording: an automatic lump about to leave its parent (the effects call it right before the
// detach), or one an effect just spawned under its parent.
void qv_AR_RecordLumpMatrix(QV::Lump* lump, const qvM34& local);
void qv_VfxRec_RecordAutoLumpAttached(QV::Lump* lump, const qvM34& local);
// An effect instance that had an effect is given another: nothing when the two are the same.
void qv_VfxRec_RecordEffectChange(void** slot, void* previous, void* next);

// ---- The per-thread particle context ----
// Stores the emitter type and emission link for the thread's particle records and empties its buffer.
void qv_VfxRec_BeginEffect(const void* emitter_type, const void* link);
// True when the thread is already in the mode; otherwise, only while the recorder records (state 4),
// switches to it (a particle mode also takes the kind) and answers true; false when not recording.
bool qv_VfxRec_SetMode(int mode, std::uint32_t kind);
// Appends a particle record in particle mode of the kind (emitted or removed), committing the buffer
// first when it holds 2048; the thread context's emitter type and link fill in what the record does not
// name. False when not recording.
bool qv_VfxRec_AppendParticle(std::uint32_t kind, const qvVfxParticleRecord& record);
// Commits the buffered records (in particle mode) as one item of the thread's kind and empties the buffer.
void qv_VfxRec_FlushParticles();
// The end of a thread's effect update: flushes, clears the context and leaves every mode.
void qv_VfxRec_EndThread();
int qv_VfxRec_GetMode();
int qv_VfxRec_BufferedParticles();
