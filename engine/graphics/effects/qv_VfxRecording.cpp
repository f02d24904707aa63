// The effects' replay records: automatic lumps, effect changes and per-thread particle buffers.
#include "engine/graphics/effects/qv_VfxRecording.h"

#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXLightningTendril.h"
#include "engine/graphics/effects/qv_VFXReplayHandlers.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/replay/qv_ActionReplay.h"

namespace {

// Turns scene changes made by the effects into replay items, and plays those items back in both
// directions. The recording functions pack a change into raw bytes and hand it to the recorder
// with a small code carried in the object pointer; the redo and undo handlers unpack the same
// bytes and use that code to pick the direction. Lump and effect changes are recorded at once,
// while particle records gather in a thread-local context until a commit. Registration has to come
// first, because a null session type makes the recording paths do nothing.
constexpr std::int32_t kQvVfxSearchWindowMs = 500000;
constexpr int kQvReverseByBlend = 5;
constexpr std::size_t kQvPointer = sizeof(void*);
// "VFX-AutoLump": the lump, its packed rotation, its translation, its parent.
constexpr std::size_t kQvAutoLumpRotation = kQvPointer;
// With 8-byte pointers and an 8-byte packed rotation the offsets come to 8, 16 and 28, and the
// item to 36 bytes. The parent pointer therefore sits at an address that is not a multiple of 8.
constexpr std::size_t kQvAutoLumpTranslation = kQvAutoLumpRotation + sizeof(qvPackedQuat);
constexpr std::size_t kQvAutoLumpParent = kQvAutoLumpTranslation + 12;
constexpr std::size_t kQvAutoLumpBytes = kQvAutoLumpParent + kQvPointer;
// "VFX-Effect": the slot, the previous effect, the new effect.
constexpr std::size_t kQvEffectBytes = 3 * kQvPointer;
constexpr std::size_t kQvParticleCountBytes = 4;

qvVFXGlobals& Vfx() { return qv_VFX_Globals(); }

// Copies through memcpy because payload fields may be unaligned, as the parent pointer at offset
// 28 is; a cast and a direct load would be undefined there.
template <class T>
T QvRead(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T>
void QvWrite(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}

// The recorder's object field is a pointer, so a small code travels in it as an integer. It is
// never dereferenced, and QvCodeOf turns it back into the same 32-bit number.
void* QvCode(std::uint32_t code) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code)); }
std::uint32_t QvCodeOf(const void* object) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)); }

// ---- "VFX-AutoLump" ----

void QvRecordAutoLump(QV::Lump* lump, const qvM34& local, std::uint32_t code) {
    // Null before registration and again after qv_VfxRec_ForgetSessionTypes, so both periods
    // record nothing.
    qvARSessionType* type = Vfx().autoLumpType;
    if (!lump || !type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kQvAutoLumpBytes] = {};
    QvWrite(payload, lump);
    QvWrite(payload + kQvAutoLumpRotation, qv_M34_PackRotation(local));
    QvWrite(payload + kQvAutoLumpTranslation, local.m[3]);
    // The parent is read at the time of the call, so a detach has to be recorded while the lump
    // still hangs under it. Recorded afterwards, the item would hold no parent for the undo to
    // attach to.
    QvWrite(payload + kQvAutoLumpParent, lump->parent);
    qv_AR_RecordEvent(type, QvCode(code), payload);
}

// Reads each field by its own offset instead of copying the whole struct: the payload is packed,
// whereas the compiler may pad the struct, for instance to align its last pointer.
VFXAutoLumpReplayRecord QvReadAutoLump(const void* payload) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    VFXAutoLumpReplayRecord record;
    record.lump = QvRead<QV::Lump*>(bytes);
    record.rotation = QvRead<qvPackedQuat>(bytes + kQvAutoLumpRotation);
    std::memcpy(&record.translation, bytes + kQvAutoLumpTranslation, 12);
    record.parent = QvRead<QV::Lump*>(bytes + kQvAutoLumpParent);
    return record;
}

// Puts the recorded matrix back, then attaches the lump or detaches it.
void QvReplayAutoLump(const void* payload, bool attach) {
    if (!payload) return;
    const VFXAutoLumpReplayRecord record = QvReadAutoLump(payload);
    if (!record.lump) return;
    // Both directions restore the same matrix, since an item holds just the one taken when it was
    // recorded; only the attach or detach that follows differs.
    qv_VFXReplay_RestoreLumpMatrix(record.lump, record.rotation, record.translation);
    if (attach) qv_VFXReplay_AutoLumpAttach(record);
    else qv_VFXReplay_AutoLumpDetach(record);
}

// ---- "VFX-Effect" ----

void QvEffectSet(const void* payload, std::size_t which) {
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    if (auto** slot = QvRead<void**>(bytes)) *slot = QvRead<void*>(bytes + which * kQvPointer);
}
void QvEffectForward(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float) { QvEffectSet(payload, 2); }
void QvEffectBackward(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float) { QvEffectSet(payload, 1); }

// ---- "VFX-Particle" ----

int QvParticleItemSize(const void*, const void* payload) {
    const std::uint32_t count = QvRead<std::uint32_t>(static_cast<const std::uint8_t*>(payload));
    return static_cast<int>(kQvParticleCountBytes + count * sizeof(qvVfxParticleRecord));
}

// One thread's recording context.
struct QvThreadContext {
    int mode = kQvVfxRecordNone;
    // Says whether the buffered records are emissions or removals. It applies to the whole buffer,
    // so records of two kinds must never be mixed in it.
    std::uint32_t kind = 0;
    const void* emitterType = nullptr;
    const void* link = nullptr;
    std::vector<std::uint8_t> buffer;  // the item as it will be recorded: the count, then the records
    // The running number of records. The four count bytes at the front of the buffer are brought
    // up to date from it only at a commit.
    int count = 0;
};
// One context per thread, so appending takes no lock here. It also means that a flush reaches only
// the calling thread's records.
thread_local QvThreadContext t_context;

// Keeps room for the count at the front, so that the first record lands at byte 4. Shrinking a
// vector leaves its capacity alone, so refilling needs no new allocation.
void QvEmptyBuffer(QvThreadContext& c) {
    c.count = 0;
    c.buffer.resize(kQvParticleCountBytes);
}

// Does nothing outside particle mode or with no records, so callers may flush freely without
// producing empty items. It uses the context's current mode and kind, and so must run before
// either is changed.
void QvCommitParticles(QvThreadContext& c) {
    qvARSessionType* type = Vfx().particleType;
    if (c.mode != kQvVfxRecordParticle || c.count == 0 || !type) return;
    QvWrite(c.buffer.data(), static_cast<std::uint32_t>(c.count));
    qv_AR_RecordEvent(type, QvCode(c.kind), c.buffer.data());
    QvEmptyBuffer(c);
}

}  // namespace

void qv_VfxRec_RegisterSessionTypes() {
    qvVFXGlobals& g = Vfx();
    // The first type stands for all five: they are registered together and forgotten together, so
    // one test is enough.
    if (g.autoLumpType) return;
    g.autoLumpType = qv_AR_RegisterSessionType(static_cast<std::uint32_t>(kQvAutoLumpBytes), nullptr, nullptr,
                                               qv_VFXReplay_AutoLumpRedo, 0, kQvReverseByBlend, qv_VFXReplay_AutoLumpUndo,
                                               "VFX-AutoLump", kQvVfxSearchWindowMs);
    g.effectType = qv_AR_RegisterSessionType(static_cast<std::uint32_t>(kQvEffectBytes), nullptr, nullptr,
                                             QvEffectForward, 0, kQvReverseByBlend, QvEffectBackward, "VFX-Effect",
                                             kQvVfxSearchWindowMs);
    g.emitterType = qv_AR_RegisterSessionType(static_cast<std::uint32_t>(sizeof(VFXEmitterReplayRecord)), nullptr, nullptr,
                                              qv_VFXReplay_EmitterRedo, 0, kQvReverseByBlend, qv_VFXReplay_EmitterUndo,
                                              "VFX-Emmitter", kQvVfxSearchWindowMs);
    // Size 0 goes with an item-size function, as tendril and particle items vary in length; the
    // three types above pass a fixed size and no function.
    g.tendrilType = qv_AR_RegisterSessionType(0, qv_VFXReplay_TendrilItemSize, nullptr, qv_VFXReplay_TendrilRedo, 0,
                                              kQvReverseByBlend, qv_VFXReplay_TendrilUndo, "VFX-Tendril",
                                              kQvVfxSearchWindowMs);
    g.particleType = qv_AR_RegisterSessionType(0, QvParticleItemSize, nullptr, qv_VFXReplay_ParticleRedo, 0,
                                               kQvReverseByBlend, qv_VFXReplay_ParticleUndo, "VFX-Particle",
                                               kQvVfxSearchWindowMs);
}

void qv_VfxRec_ForgetSessionTypes() {
    qvVFXGlobals& g = Vfx();
    // Clearing all five also lets qv_VfxRec_RegisterSessionTypes run again, since it tests
    // autoLumpType.
    g.autoLumpType = g.effectType = g.particleType = g.emitterType = g.tendrilType = nullptr;
}

qvARSessionType* qv_VfxRec_GetAutoLumpType() { return Vfx().autoLumpType; }
qvARSessionType* qv_VfxRec_GetEffectType() { return Vfx().effectType; }
qvARSessionType* qv_VfxRec_GetParticleType() { return Vfx().particleType; }

void qv_VFXReplay_RestoreLumpMatrix(QV::Lump* lump, const qvPackedQuat& rotation, const qvV3& translation) {
    if (!lump) return;
    qvM34 local;
    qv_M34_FromPackedQuat(&local, rotation);
    // Row 3 holds the translation, the same row QvRecordAutoLump packed. It is written after the
    // rotation has been unpacked, so that the recorded values are the ones that stay.
    local.m[3][0] = translation.x;
    local.m[3][1] = translation.y;
    local.m[3][2] = translation.z;
    lump->MarkMatrixDirty();
    lump->SetMatrix(local);
}

void qv_VFXReplay_AutoLumpAttach(const VFXAutoLumpReplayRecord& record) {
    if (record.lump && record.parent) record.parent->AttachChild(record.lump);
}

void qv_VFXReplay_AutoLumpDetach(const VFXAutoLumpReplayRecord& record) {
    if (record.lump) record.lump->Detach();
}

// An item of any other code than attached or detached detaches the lump both ways.
void qv_VFXReplay_AutoLumpRedo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    QvReplayAutoLump(payload, QvCodeOf(object) == kQvVfxAutoLumpAttached);
}
// The mirror of the redo: code 2, a detach, attaches the lump again, and code 1, an attach, takes
// it off.
void qv_VFXReplay_AutoLumpUndo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    QvReplayAutoLump(payload, QvCodeOf(object) == kQvVfxAutoLumpDetached);
}

void qv_AR_RecordLumpMatrix(QV::Lump* lump, const qvM34& local) { QvRecordAutoLump(lump, local, kQvVfxAutoLumpDetached); }
void qv_VfxRec_RecordAutoLumpAttached(QV::Lump* lump, const qvM34& local) {
    QvRecordAutoLump(lump, local, kQvVfxAutoLumpAttached);
}

void qv_VfxRec_RecordEffectChange(void** slot, void* previous, void* next) {
    qvARSessionType* type = Vfx().effectType;
    // A null previous effect means the instance is getting its first one, which is not recorded. A
    // null next effect is recorded, so clearing a slot can be undone.
    if (!slot || !previous || previous == next || !type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kQvEffectBytes];
    // Stores the address of the slot, not what it holds, because the handlers write through it
    // later.
    QvWrite(payload, slot);
    QvWrite(payload + kQvPointer, previous);
    QvWrite(payload + 2 * kQvPointer, next);
    qv_AR_RecordEvent(type, nullptr, payload);
}

// Records still in the buffer are dropped, not committed, so an earlier effect's records must be
// flushed before this call. The mode and kind stay as they were.
void qv_VfxRec_BeginEffect(const void* emitter_type, const void* link) {
    QvThreadContext& c = t_context;
    c.emitterType = emitter_type;
    c.link = link;
    QvEmptyBuffer(c);
}

bool qv_VfxRec_SetMode(int mode, std::uint32_t kind) {
    QvThreadContext& c = t_context;
    // The kind counts only in particle mode. A thread already in the right mode gets true without
    // the recorder's state being looked at.
    if (c.mode == mode && (mode != kQvVfxRecordParticle || c.kind == kind)) return true;
    if (qv_AR_GetState() != 4) return false;
    // Records of one kind go into one item: a change of kind commits what the buffer holds first.
    if (c.mode == kQvVfxRecordParticle) QvCommitParticles(c);
    c.mode = mode;
    if (mode == kQvVfxRecordParticle) c.kind = kind;
    return true;
}

bool qv_VfxRec_AppendParticle(std::uint32_t kind, const qvVfxParticleRecord& record) {
    if (!qv_VfxRec_SetMode(kQvVfxRecordParticle, kind)) return false;
    QvThreadContext& c = t_context;
    // A thread that never began an effect, or whose context was reset by qv_VfxRec_EndThread, has
    // a buffer of size 0; without this the first record would lie over the count.
    if (c.buffer.size() < kQvParticleCountBytes) QvEmptyBuffer(c);
    // With 2048 records held, the commit empties the buffer and the new record becomes the first
    // of the next item.
    if (c.count >= kQvVfxParticleBufferRecords) QvCommitParticles(c);
    // The thread's buffer is sized once for a full item, when it first records.
    if (c.buffer.capacity() < kQvParticleCountBytes + kQvVfxParticleBufferRecords * sizeof(qvVfxParticleRecord))
        c.buffer.reserve(kQvParticleCountBytes + kQvVfxParticleBufferRecords * sizeof(qvVfxParticleRecord));
    // The gaps are filled in a copy, so the caller's record stays untouched. Values the caller did
    // name win over the context's.
    qvVfxParticleRecord filled = record;
    if (!filled.emitterType) filled.emitterType = c.emitterType;
    if (!filled.link) filled.link = c.link;
    // The buffer's size is the write position: with two records held it is 4 + 2 *
    // sizeof(qvVfxParticleRecord).
    const std::size_t at = c.buffer.size();
    c.buffer.resize(at + sizeof filled);
    std::memcpy(c.buffer.data() + at, &filled, sizeof filled);
    ++c.count;
    return true;
}

void qv_VfxRec_FlushParticles() { QvCommitParticles(t_context); }

void qv_VfxRec_EndThread() {
    QvThreadContext& c = t_context;
    // Must come before the reset below, which clears the mode and kind that the commit relies on.
    QvCommitParticles(c);
    // The buffer's storage stays with the thread for its next effect update (every behaviour's update
    // job begins and ends an effect): a full item's worth, once per worker, instead of an allocation per
    // job while recording.
    std::vector<std::uint8_t> storage = std::move(c.buffer);
    // Clearing drops the bytes but keeps the capacity, which is what makes the storage worth
    // handing back to the fresh context.
    storage.clear();
    c = QvThreadContext{};
    c.buffer = std::move(storage);
}

int qv_VfxRec_GetMode() { return t_context.mode; }
int qv_VfxRec_BufferedParticles() { return t_context.count; }
