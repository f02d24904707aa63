// The low-level animation's replay records: registration, payload layout and the recording calls.
#include "game/peds/animation/PedAnimReplayRecords.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/content/skin/qv_Animation.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

namespace le = QV::LittleEndian;

// Every record reverses by applying its item again and is looked for this far back.
constexpr std::int32_t kPedRecordWindowMs = 500000;
constexpr int kPedRecordReverseMode = 1;
constexpr int kPedCyclistReverseMode = 2;

// A row with 0 bytes needs a size callback, which PedAnimReplay_Register picks by the row's index.
struct PedRecordRow {
    const char* name;
    std::uint32_t bytes;  // 0: the size callback says
    int reverseMode;
};
// Rows are indexed by PedAnimRecordType, as are kApplyCallbacks and PedRecordState::types, so a
// new type needs its place in the same order in both tables.
constexpr PedRecordRow kPedRecordRows[kPedRecordTypeCount] = {
    {"PedChangeAnimation", 0, kPedRecordReverseMode},
    {"Ped Dead Frame", 0, kPedRecordReverseMode},
    {"PedSpeedChangeAnimation", kPedSpeedChangeBytes, kPedRecordReverseMode},
    {"PedPedNudge", kPedNudgeBytes, kPedRecordReverseMode},
    {"Cyclist", kPedCyclistBytes, kPedCyclistReverseMode},
    {"PedPush", kPedPushBytes, kPedRecordReverseMode},
};

// The lock guards both fields. The generation is the one the types were registered under; once the
// replay engine's differs, the pointers are no longer handed out.
struct PedRecordState {
    std::mutex lock;
    qvARSessionType* types[kPedRecordTypeCount] = {};
    std::uint32_t generation = 0;
};
PedRecordState& RecordState() {
    static PedRecordState state;
    return state;
}

// The callback is not told which PedAnimRecordType it serves, so each type gets its own
// instantiation. The object is the animation that was given to qv_AR_RecordEvent, and it must pass
// IsLive before anything dereferences it.
template <PedAnimRecordType kType>
void ApplyItem(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    auto* animation = static_cast<CLowLevelAnimation*>(object);
    // An item may outlive its ped (the ring is kept while a finished race's replay plays): it is skipped.
    if (!CLowLevelAnimation::IsLive(animation)) {
        // Each instantiation has its own flag, so the message appears at most once per record
        // type; exchange lets a single thread win.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) qv_Log("PEDS: a replay item of a ped that is gone is skipped");
        return;
    }
    PedAnimReplay_Apply(kType, payload, animation, direction);
}
constexpr qvARApplyCallback kApplyCallbacks[kPedRecordTypeCount] = {
    &ApplyItem<kPedRecordChangeAnimation>, &ApplyItem<kPedRecordDeadFrame>, &ApplyItem<kPedRecordSpeedChange>,
    &ApplyItem<kPedRecordNudge>,           &ApplyItem<kPedRecordCyclist>,    &ApplyItem<kPedRecordPush>,
};

// The payload opens with its own size in 16 bits, put there by PedAnimReplay_WriteChange.
int ChangeSize(const void*, const void* payload) { return payload ? le::ReadU16(payload) : 0; }
// A 16-byte head (bone count and root position) plus 16 bytes for each rotation: 20 bones give 21
// x 16 = 336.
int DeadFrameSize(const void*, const void* payload) {
    return payload ? static_cast<int>((le::ReadU32(payload) + 1u) * 16u) : 0;
}

// Writes into a fixed block, field after field.
struct BlockOut {
    // Moves on with each write and knows no end, so the block must be large enough for all the
    // fields written to it.
    std::uint8_t* at;
    void Write(const void* data, std::size_t size) {
        std::memcpy(at, data, size);
        at += size;
    }
};

void WriteV3(QV::ByteWriter<BlockOut>& w, const qvV3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

// Twelve floats, row after row, 48 bytes in all; ReadM34 finds row r, column c at (r * 3 + c) * 4,
// so the last one is at 44.
void WriteM34(QV::ByteWriter<BlockOut>& w, const qvM34& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) w.F32(m.m[r][c]);
}

// Low word first. Reading in two halves also suits the records' 64-bit fields that do not start on
// a multiple of 8.
std::uint64_t ReadU64(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(le::ReadU32(at)) | (static_cast<std::uint64_t>(le::ReadU32(at + 4)) << 32);
}
qvV3 ReadV3(const std::uint8_t* at) { return {le::ReadF32(at), le::ReadF32(at + 4), le::ReadF32(at + 8)}; }
qvM34 ReadM34(const std::uint8_t* at) {
    qvM34 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = le::ReadF32(at + (r * 3 + c) * 4);
    return m;
}

}  // namespace

// Can be called repeatedly: it does nothing while the replay state is 0 or when the types already
// belong to the current generation, and registers all of them anew once the generation has
// changed.
void PedAnimReplay_Register() {
    PedRecordState& state = RecordState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return;
    // The stored generation starts at 0, so it cannot by itself tell "never registered" from an
    // engine generation of 0; the first type pointer settles that.
    if (state.types[0] && state.generation == qv_AR_GetSessionTypesGeneration()) return;
    state.generation = qv_AR_GetSessionTypesGeneration();
    for (int i = 0; i < kPedRecordTypeCount; ++i) {
        const PedRecordRow& row = kPedRecordRows[i];
        qvARSizeCallback size = i == kPedRecordChangeAnimation ? &ChangeSize : i == kPedRecordDeadFrame ? &DeadFrameSize : nullptr;
        state.types[i] = qv_AR_RegisterSessionType(row.bytes, size, nullptr, kApplyCallbacks[i], 0, row.reverseMode, nullptr,
                                                   row.name, kPedRecordWindowMs);
    }
}

// Null for a type out of range, before registration, and after the engine's generation has moved
// on. The recording calls take null as nothing to record, so recording stays silent until
// PedAnimReplay_Register runs again.
qvARSessionType* PedAnimReplay_GetType(PedAnimRecordType type) {
    PedRecordState& state = RecordState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (type < 0 || type >= kPedRecordTypeCount || state.generation != qv_AR_GetSessionTypesGeneration()) return nullptr;
    return state.types[type];
}

// Writes 220 bytes with no padding, in the order whose offsets PedAnimReplay_ReadStateRecord
// spells out; a field added or moved here must change there and in kPedStateRecordBytes. The three
// pointers are stored as plain addresses, so a record means something just within the running
// process and while their targets exist.
void PedAnimReplay_WriteStateRecord(const PedLowLevelStateRecord& r, std::uint8_t* out) {
    BlockOut block{out};
    QV::ByteWriter<BlockOut> w(block);
    w.U64(reinterpret_cast<std::uintptr_t>(r.components));
    w.U32(static_cast<std::uint32_t>(r.kind));
    w.U32(r.flags);
    w.U32(static_cast<std::uint32_t>(r.highLevelState));
    WriteV3(w, r.skinRoot);
    w.F32(r.elapsed);
    w.F32(r.heading);
    w.F32(r.startOffset);
    w.F32(r.blendTime);
    w.U32(static_cast<std::uint32_t>(r.startTime));
    w.U64(reinterpret_cast<std::uintptr_t>(r.animation));
    w.F32(r.physicsBlendHeading);
    w.U64(reinterpret_cast<std::uintptr_t>(r.previousAnimation));
    w.U32(static_cast<std::uint32_t>(r.previousFrame));
    WriteM34(w, r.startMatrix);
    WriteM34(w, r.entryMatrix);
    WriteV3(w, r.curveStart);
    WriteV3(w, r.curveStartTangent);
    WriteV3(w, r.curveEnd);
    WriteV3(w, r.curveEndTangent);
}

// Each offset is the sum of the sizes before it: startMatrix at 76 takes 48 bytes, so entryMatrix
// is at 124 and curveStart at 172. The pointers come back as the stored addresses, with no check
// that their targets still exist.
void PedAnimReplay_ReadStateRecord(const std::uint8_t* in, PedLowLevelStateRecord* r) {
    QV_ASSERT_MSG(r, "PedAnimReplay_ReadStateRecord needs its ped low level state record");
    r->components = reinterpret_cast<const PedComponents*>(static_cast<std::uintptr_t>(ReadU64(in + 0)));
    r->kind = static_cast<std::int32_t>(le::ReadU32(in + 8));
    r->flags = le::ReadU32(in + 12);
    r->highLevelState = static_cast<std::int32_t>(le::ReadU32(in + 16));
    r->skinRoot = ReadV3(in + 20);
    r->elapsed = le::ReadF32(in + 32);
    r->heading = le::ReadF32(in + 36);
    r->startOffset = le::ReadF32(in + 40);
    r->blendTime = le::ReadF32(in + 44);
    r->startTime = static_cast<std::int32_t>(le::ReadU32(in + 48));
    r->animation = reinterpret_cast<const qvAnimation*>(static_cast<std::uintptr_t>(ReadU64(in + 52)));
    r->physicsBlendHeading = le::ReadF32(in + 60);
    r->previousAnimation = reinterpret_cast<const qvAnimation*>(static_cast<std::uintptr_t>(ReadU64(in + 64)));
    r->previousFrame = static_cast<std::int32_t>(le::ReadU32(in + 72));
    r->startMatrix = ReadM34(in + 76);
    r->entryMatrix = ReadM34(in + 124);
    r->curveStart = ReadV3(in + 172);
    r->curveStartTangent = ReadV3(in + 184);
    r->curveEnd = ReadV3(in + 196);
    r->curveEndTangent = ReadV3(in + 208);
}

void PedAnimReplay_WriteChange(const PedChangeAnimationHeader& header, const PedLowLevelStateRecord& previous,
                               const PedLowLevelStateRecord& current, std::uint8_t* out) {
    BlockOut block{out};
    QV::ByteWriter<BlockOut> w(block);
    // The size goes first because ChangeSize and PedAnimReplay_ReadChange both look for it there.
    w.U16(kPedChangeAnimationBytes);
    w.U8(header.first);
    // A filler byte: 2 + 1 + 1 puts the next field at 4, and three 4-byte fields then end the
    // header at 16, where the first state record begins.
    w.U8(0);
    w.U32(static_cast<std::uint32_t>(header.oldOffset));
    w.U32(static_cast<std::uint32_t>(header.oldAccumulator));
    w.U32(static_cast<std::uint32_t>(header.oldStamp));
    PedAnimReplay_WriteStateRecord(previous, out + 16);
    PedAnimReplay_WriteStateRecord(current, out + 16 + kPedStateRecordBytes);
}

// The size test of 2 comes before the read of the size field. On false none of the outputs has
// been written; on true all three are, so they must not be null.
bool PedAnimReplay_ReadChange(const std::uint8_t* in, std::size_t size, PedChangeAnimationHeader* header,
                              PedLowLevelStateRecord* previous, PedLowLevelStateRecord* current) {
    if (!in || size < 2 || le::ReadU16(in) != kPedChangeAnimationBytes || size < kPedChangeAnimationBytes) return false;
    header->first = in[2];
    header->oldOffset = static_cast<std::int32_t>(le::ReadU32(in + 4));
    header->oldAccumulator = static_cast<std::int32_t>(le::ReadU32(in + 8));
    header->oldStamp = static_cast<std::int32_t>(le::ReadU32(in + 12));
    PedAnimReplay_ReadStateRecord(in + 16, previous);
    PedAnimReplay_ReadStateRecord(in + 16 + kPedStateRecordBytes, current);
    return true;
}

// A direction of exactly 0 counts as backwards. Change, speed and push records pick the old or new
// side, a nudge flips its sign, and dead frame and cyclist records do the same either way.
void PedAnimReplay_Apply(PedAnimRecordType type, const void* payload, CLowLevelAnimation* animation, float direction) {
    if (!payload || !animation) return;
    const auto* in = static_cast<const std::uint8_t*>(payload);
    const bool forwards = direction > 0.0f;
    switch (type) {
    case kPedRecordChangeAnimation: {
        PedChangeAnimationHeader header;
        PedLowLevelStateRecord previous, current;
        // The payload arrives without a length, so the expected one is passed and the test rests
        // on the size field inside the payload.
        if (!PedAnimReplay_ReadChange(in, kPedChangeAnimationBytes, &header, &previous, &current)) return;
        if (forwards) {
            // Playing forwards enters the new request with its clock at the start: no replay
            // offset, the stamp at startTime and nothing accumulated.
            animation->ApplyState(current, true);
            animation->SetReplayTimeOffset(0);
            animation->SetTimeStamp(current.startTime, 0);
            return;
        }
        // Rewinding puts back the clock saved in the header; an old stamp of 0 leaves the present
        // stamp alone. The flag tested next is that of the current record, the request being
        // undone, while the state applied is the previous one.
        animation->SetReplayTimeOffset(header.oldOffset);
        if (header.oldStamp != 0) animation->SetTimeStamp(header.oldStamp, header.oldAccumulator);
        // The first record of an object's life carries itself without a request as the one before it, so
        // rewinding past it leaves the object with no request.
        if (current.flags & kPedAnimFlagFromPhysicsKeepsMatrix) {
            // A request that started from physics keeps the lump where the rag-doll left it.
            animation->ApplyStateKeepMatrix(previous);
        } else {
            animation->ApplyState(previous, false);
        }
        return;
    }
    case kPedRecordDeadFrame: {
        PedDeadFrame frame;
        frame.boneCount = le::ReadU32(in);
        frame.root = ReadV3(in + 4);
        frame.rotations.resize(frame.boneCount);
        for (std::uint32_t b = 0; b < frame.boneCount; ++b) {
            // Rotations follow the 16-byte head, so bone 2 is read at 16 + 2 * 16 = 48.
            const std::uint8_t* q = in + 16 + b * 16;
            frame.rotations[b] = {le::ReadF32(q), le::ReadF32(q + 4), le::ReadF32(q + 8), le::ReadF32(q + 12)};
        }
        animation->LoadDeadFrame(frame);
        return;
    }
    case kPedRecordSpeedChange: {
        // Old and new values lie side by side, so one index picks the whole set: rewinding reads
        // the rate, stamp and accumulator at 0, 8 and 16, forwards at 4, 12 and 20.
        const int at = forwards ? 1 : 0;
        animation->SetRecordedRate(le::ReadF32(in + at * 4));
        animation->SetTimeStamp(static_cast<std::int32_t>(le::ReadU32(in + 8 + at * 4)),
                                static_cast<std::int32_t>(le::ReadU32(in + 16 + at * 4)));
        return;
    }
    case kPedRecordNudge: {
        // The record holds a displacement, not a position, so rewinding takes it off again: a dx
        // of 0.3 is applied as -0.3.
        const float sign = forwards ? 1.0f : -1.0f;
        animation->ApplyNudge(sign * le::ReadF32(in), sign * le::ReadF32(in + 4));
        return;
    }
    case kPedRecordCyclist:
        animation->ApplyCyclistRecord(in);
        return;
    case kPedRecordPush: {
        // The mark follows the three position floats, which are not read here. Rewinding sets the
        // opposite of the recorded mark, which is right as long as each record stands for a real
        // change of it.
        const bool mark = le::ReadU32(in + 12) != 0;
        animation->SetPushedMark(forwards ? mark : !mark);
        return;
    }
    default:
        return;
    }
}

// ---- Recording ----------------------------------------------------------------------------------------------

void CLowLevelAnimation::RecordChange(const PedChangeAnimationHeader& header) {
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordChangeAnimation);
    if (!type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kPedChangeAnimationBytes];
    PedAnimReplay_WriteChange(header, m_records[0], m_records[1], payload);
    qv_AR_RecordEvent(type, this, payload);
}

void CLowLevelAnimation::RecordPush(bool pushed) {
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordPush);
    if (!type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kPedPushBytes];
    BlockOut block{payload};
    QV::ByteWriter<BlockOut> w(block);
    // Row 3 of the base matrix is written as the position, which puts the mark at offset 12, where
    // PedAnimReplay_Apply reads it.
    w.F32(m_baseMatrix.m[3][0]);
    w.F32(m_baseMatrix.m[3][1]);
    w.F32(m_baseMatrix.m[3][2]);
    w.U32(pushed ? 1u : 0u);
    qv_AR_RecordEvent(type, this, payload);
}

// Must run after m_rate, m_rateStamp and m_rateAccumulator have taken their new values: the old
// ones come in as arguments and the new ones from the members. Called earlier, both sides of the
// record would be the same and playing forwards would change nothing.
void CLowLevelAnimation::RecordSpeedChange(float oldRate, std::int32_t oldStamp, std::int32_t oldAccumulator) {
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordSpeedChange);
    if (!type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kPedSpeedChangeBytes];
    BlockOut block{payload};
    QV::ByteWriter<BlockOut> w(block);
    w.F32(oldRate);
    w.F32(m_rate);
    w.U32(static_cast<std::uint32_t>(oldStamp));
    w.U32(static_cast<std::uint32_t>(m_rateStamp));
    w.U32(static_cast<std::uint32_t>(oldAccumulator));
    w.U32(static_cast<std::uint32_t>(m_rateAccumulator));
    qv_AR_RecordEvent(type, this, payload);
}

// Takes the step moved, not the place reached, because PedAnimReplay_Apply negates the values to
// rewind.
void CLowLevelAnimation::RecordNudge(float dx, float dz) {
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordNudge);
    if (!type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kPedNudgeBytes];
    BlockOut block{payload};
    QV::ByteWriter<BlockOut> w(block);
    w.F32(dx);
    w.F32(dz);
    qv_AR_RecordEvent(type, this, payload);
}

// Root at 0, heading at 12, lean at 16 and time at 20. ApplyCyclistRecord receives these raw
// bytes, so its reading has to keep to this order.
void CLowLevelAnimation::RecordCyclist(const qvV3& root, float headingDegrees, float lean, std::int32_t timeMs) {
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordCyclist);
    if (!type || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kPedCyclistBytes];
    BlockOut block{payload};
    QV::ByteWriter<BlockOut> w(block);
    WriteV3(w, root);
    w.F32(headingDegrees);
    w.F32(lean);
    w.U32(static_cast<std::uint32_t>(timeMs));
    qv_AR_RecordEvent(type, this, payload);
}

void CLowLevelAnimation::RecordDeadFrame() {
    // Set ahead of the checks, so the frame is marked pending even when nothing gets recorded.
    m_deadFramePending = true;
    qvARSessionType* type = PedAnimReplay_GetType(kPedRecordDeadFrame);
    if (!type || !qv_AR_IsRecording() || !m_poseBuffer || m_poseBuffer->frameCount == 0) return;
    const std::uint32_t bones = m_poseBuffer->trackCount;
    // The size depends on the bone count, so this payload is not a fixed array. It must agree with
    // DeadFrameSize, which works the size out again from the count in the first word.
    std::vector<std::uint8_t> payload((bones + 1u) * 16u, 0);
    BlockOut block{payload.data()};
    QV::ByteWriter<BlockOut> w(block);
    w.U32(bones);
    // The root comes from the first frame, or is zero when the buffer has no root track; the
    // rotations are the first trackCount entries.
    WriteV3(w, m_poseBuffer->rootTranslations.empty() ? qvV3{} : m_poseBuffer->rootTranslations.front());
    for (std::uint32_t b = 0; b < bones; ++b) {
        const qvQuat& q = m_poseBuffer->rotations[b];
        w.F32(q.x);
        w.F32(q.y);
        w.F32(q.z);
        w.F32(q.w);
    }
    qv_AR_RecordEvent(type, this, payload.data());
}
