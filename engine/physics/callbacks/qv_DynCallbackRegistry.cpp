// The registry of pending-callback lists, classes and bindings, and their fill, filter, run and finish
// functions.
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <cstring>

// Ties a queued indexed wave to what has to be undone with it. qv_DynCallback_QueueIndexedWave
// takes it from the registry's request pool and qv_DynCallback_ReleaseIndexedWave gives it back.
struct qvDynIndexedWaveRequest {
    std::uint8_t registered;      // this request attached the target's controller element
    qvDynPendingCallback* record;
    void* target;
};

namespace {

constexpr float kDegrees = 0.017453292f;
// The dynamics flag bits the activity classes set and clear.
constexpr std::uint32_t kActivityFlags = kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree |
                                         kQvPhysGameBit200 | kQvPhysGameBit400 | kQvPhysDynamic | kQvPhysWakeOnForce |
                                         kQvPhysPlaceBetweenSteps | kQvPhysAlwaysRunPasses;
// RunSetActivity and RunClearActivity share this mask. If one of the flag constants changes so
// that the combined bits differ, the build stops here.
static_assert(kActivityFlags == 0x16e07);
constexpr int kErrCreate = 14;

// State of one timed gate. A non-zero low byte of flag skips the body test, period is in seconds
// with 0 for no timing, and reference is the time the next interval is measured from, where 0
// means that the gate has not opened yet. GateOpens writes reference, so the parameter must be the
// record's own.
struct PeriodicParameter {
    std::uint32_t flag;
    float period;
    float reference;
};

// Parameter of the contact-report list: the caller's word, and the body's flags as they were
// before GatherOn added the report flag.
struct ContactGathering {
    std::uint32_t word;
    std::uint32_t savedFlags;
};

// ---- Helpers ----------------------------------------------------------------------------------------

// The lists run in the mechanics steps, so their waves, periods and phases go by the step's time: a body a
// wave moves stands where it would whatever the frame rate, and again when the step runs a second time.
float StepSeconds() { return qv_Time_GetMechanicsSeconds(); }

// The number travels in the pointer itself, so data is not dereferenced; the low 32 bits are kept.
std::uint32_t DataWord(const void* data) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
}

void BuildWave(VFXOscillator* out, const qvDynWaveDescription* wave) {
    if (!wave) {
        *out = {};
        // All else is zero, but first_run is set, so RunTurnByChange still takes its first
        // evaluation as the starting value.
        out->first_run = 1;
        return;
    }
    qv_VFX_BuildOscillator(out, wave->kind, wave->period, wave->phase, wave->minimum, wave->maximum, wave->skew,
                           wave->mix, wave->external);
}

// Turns the step time into an angle from 0 up to 360 degrees that repeats each period. With a
// period of 2 s and a time of 5 s, two whole periods (4 s) are taken off, 1 s of 2 remains, and
// the result is 180. A negative period runs the angle backwards, and a period of 0 gives a
// standing angle of 0.
float TimePhaseDegrees(float period) {
    if (period == 0.0f) return 0.0f;
    const float t = StepSeconds();
    return (t - period * std::floor(t / period)) / period * 360.0f;
}

// The body of a target that is a lump with a body of the physics class, else null.
qvPhysicsObject* BodyOfTarget(void* target) {
    QV::Lump* lump = qv_Physics_IsPhysicsLump(qv_Physics_LumpOfHolder(target)) ? qv_Physics_LumpOfHolder(target) : nullptr;
    return lump ? lump->physicsObject : nullptr;
}

// Writes nine consecutive floats as three rows of three and replaces all of them, so a scale held
// in the rows is lost. Row k is where axis k ends up: 90 degrees about axis 2 gives rows (0, 1,
// 0), (-1, 0, 0), (0, 0, 1). An axis other than 0 or 1 is taken as 2.
void WriteRotation(float rows[9], int axis, float degrees) {
    const float c = std::cos(degrees * kDegrees);
    const float s = std::sin(degrees * kDegrees);
    const float x[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    const float y[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    const float z[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    std::memcpy(rows, axis == 0 ? x : axis == 1 ? y : z, sizeof x);
}

// The run functions write straight into the attribute's storage. Passing that same storage to the
// setter afterwards makes the change go through the controller too; without it the write would
// bypass the setter.
void Report(void* target, int n) {
    if (void* place = qv_DynController_GetAttribute(target, n)) {
        qv_DynController_SetAttribute(target, n, place, 0, 0, nullptr);
    }
}

// Null when the target has no such attribute; callers test for it and then skip both the write and
// the report. The caller must know that the attribute holds enough floats for the indices it uses.
float* ValueFloats(void* target, int n) { return static_cast<float*>(qv_DynController_GetAttribute(target, n)); }

// ---- List functions -------------------------------------------------------------------------------------

void StoreWord(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    // Copies the pointer's own bits, not what it points at, so place needs room for a whole
    // pointer.
    std::memcpy(place, &data, sizeof data);
}

// A non-null parameter passes at once. Otherwise a target without a physics body passes, and one
// with a body needs at least one of the two flags below.
bool PlainTest(void* target, void* parameter) {
    if (parameter) return true;
    const qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return true;
    return (body->flags & (kQvPhysPlaceBetweenSteps | kQvPhysRecordState)) != 0;
}

bool PlainFilter(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    return PlainTest(target, parameter);
}

// The periodic lists and the time gate open the same way: at once, two periods later, then a period apart;
// after a pause at most five openings are caught up.
bool GateOpens(void* target, PeriodicParameter* p) {
    // A period of 0 means no timing: the gate then depends on the flag and the body test alone.
    if (p->period != 0.0f) {
        const float t = StepSeconds();
        if (p->reference == 0.0f) {
            // The first call opens at once and puts the reference one period ahead, which is why
            // the second opening is two periods away. With a period of 1 s and a first call at 10
            // s, the reference is 11; the gate opens again at 12, then at 13.
            p->reference = t + p->period;
        } else if (t - p->reference < p->period) {
            return false;
        } else if ((t - p->reference) / p->period > 5.0f) {
            // Caps the backlog. With a period of 1 s, a reference of 12 and a time of 20 s, eight
            // periods are due; the reference moves to 15, this call opens, and five more calls at
            // the same time open before the gate shuts.
            p->reference = t - 5.0f * p->period;
        } else {
            // Moves on by one period instead of to the present time, so openings keep their rhythm
            // even when the steps do not fall on it.
            p->reference += p->period;
        }
    }
    // The reference has already moved by now: an opening that the body test below turns down is
    // used up and is not offered again.
    if (p->flag & 0xFF) return true;
    return PlainTest(target, nullptr);
}

// The filter writes to its parameter when it opens, so asking twice in one step can give two
// different answers.
bool PeriodicFilter(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    return GateOpens(target, static_cast<PeriodicParameter*>(parameter));
}

void GatherOn(void* target, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<ContactGathering*>(place);
    p->word = DataWord(data);
    if (qvPhysicsObject* body = BodyOfTarget(target)) {
        // Taken before the flag is added, so the copy shows the state from before the gathering.
        p->savedFlags = body->flags;
        qv_Physics_SetFlags(body->lump, body->flags | kQvPhysContactReports);
    }
}

void GatherOff(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const ContactGathering*>(parameter);
    if (qvPhysicsObject* body = BodyOfTarget(target)) {
        qv_Physics_SetFlags(body->lump, (body->flags | p->savedFlags) & ~kQvPhysContactReports);
    }
}

// ---- Class fills ------------------------------------------------------------------------------------------

void FillInverse(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    // Frequency becomes period once, when the record is filled: 4 per second is stored as 0.25 s.
    // No data and a frequency of 0 both store 0, which TimePhaseDegrees answers with a standing
    // angle of 0.
    const float frequency = data ? *static_cast<const float*>(data) : 0.0f;
    const float period = frequency != 0.0f ? 1.0f / frequency : 0.0f;
    std::memcpy(place, &period, sizeof period);
}

void FillInversePair(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<qvDynInversePair*>(place);
    const auto* d = static_cast<const qvDynInversePairData*>(data);
    // Without data the parameter stays as it was handed in; the other fills that return here do
    // the same.
    if (!d) return;
    p->period = d->frequency != 0.0f ? 1.0f / d->frequency : 0.0f;
    p->word = d->word;
}

void FillValueWave(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<qvDynValueWave*>(place);
    const auto* d = static_cast<const qvDynValueWaveData*>(data);
    if (!d) return;
    p->value = static_cast<std::int32_t>(d->value);
    // The oscillator is built inside the record from the description, so later runs do not go back
    // to the description.
    BuildWave(&p->wave, d->wave);
}

void FillWaveOnly(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    BuildWave(static_cast<VFXOscillator*>(place), static_cast<const qvDynWaveDescription*>(data));
}

void FillRamp(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<qvDynRamp*>(place);
    const auto* d = static_cast<const qvDynRampData*>(data);
    if (!d) return;
    BuildWave(&p->wave, d->wave);
    for (int k = 0; k < 3; ++k) {
        p->start[k] = d->start[k];
        // Storing the difference lets the runs compute start + delta * v. From 2 to 5, a wave
        // value of 0 gives 2, 0.5 gives 3.5 and 1 gives 5; values outside 0 to 1 go past the ends.
        p->delta[k] = d->end[k] - d->start[k];
    }
    p->value = static_cast<std::int32_t>(d->value);
}

void FillIndexedWave(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<qvDynIndexedWave*>(place);
    const auto* d = static_cast<const qvDynIndexedWaveData*>(data);
    if (!d) return;
    BuildWave(&p->wave, d->wave);
    p->word = d->word;
    p->count = d->count;
    if (d->count && d->words) {
        // The record gets its own copy of the words, so the caller's array need not outlive the
        // queueing. FinishIndexedWave releases the copy.
        p->words = static_cast<std::uint32_t*>(qv_Mem_Alloc(d->count * sizeof(std::uint32_t), 0));
        if (p->words) {
            std::memcpy(p->words, d->words, d->count * sizeof(std::uint32_t));
        } else {
            // When the allocation fails the count drops to 0, so that nobody reads words that are
            // not there.
            p->count = 0;
        }
    }
}

void FinishIndexedWave(void*, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    auto* p = static_cast<qvDynIndexedWave*>(parameter);
    // Once the memory layer has shut down, the block must not be handed back to it. The pointer is
    // cleared either way, so the parameter keeps no stale address.
    if (qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) qv_Mem_Free(p->words);
    p->words = nullptr;
}

// ---- Class runs -------------------------------------------------------------------------------------------

using DeferredCall = bool (*)(void* target, qvDynPendingList* list);

bool RunDeferredCall(void* target, qvDynCallbackClass*, qvDynPendingList* list, void* parameter) {
    // The parameter is the function's address itself, as StoreWord put it there, and not a pointer
    // to it. A null call counts as done.
    const auto call = reinterpret_cast<DeferredCall>(parameter);
    return call ? call(target, list) : true;
}

// Adds the activity bits to whatever flags the body has. A target without a body is passed over,
// and the false result does not report the record as done.
bool RunSetActivity(void* target, qvDynCallbackClass*, qvDynPendingList*, void*) {
    if (qvPhysicsObject* body = BodyOfTarget(target)) qv_Physics_AddFlags(body->lump, kActivityFlags);
    return false;
}

bool RunHalt(void* target, qvDynCallbackClass*, qvDynPendingList*, void*) {
    if (qvPhysicsObject* body = BodyOfTarget(target)) qv_Physics_Halt(body->lump, true);
    return false;
}

// Removes the whole mask, including bits that were set before RunSetActivity ran; no earlier state
// is brought back.
bool RunClearActivity(void* target, qvDynCallbackClass*, qvDynPendingList*, void*) {
    if (qvPhysicsObject* body = BodyOfTarget(target)) qv_Physics_ClearFlags(body->lump, kActivityFlags);
    return false;
}

// The runs write the world matrix in place, so its bit has to be raised by hand, after the write,
// for the change to be noticed.
void PlaceBody(qvPhysicsObject* body) { body->changedMask |= qv_Physics_AttributeBit(kQvAttrWorldMatrix); }

template <int Axis>
bool RunBodySpin(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return false;
    float period;
    // With this four-byte parameter the pointer variable itself carries the float's bits, as
    // FillInverse stored them. Dereferencing it would treat a period as an address.
    std::memcpy(&period, &parameter, sizeof period);
    // The rotation comes from the time alone and not from the previous matrix, so rounding does
    // not build up and a repeated step gives the same pose. Row 3, the position, is left alone.
    WriteRotation(&body->worldMatrix.m[0][0], Axis, TimePhaseDegrees(period));
    PlaceBody(body);
    return false;
}

template <int Axis>
bool RunBodyRotation(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return false;
    // The wave's value is taken as degrees and sets the angle outright; the body's earlier
    // rotation is discarded.
    const float v = qv_VFX_EvaluateWave(static_cast<const VFXOscillator*>(parameter), StepSeconds());
    WriteRotation(&body->worldMatrix.m[0][0], Axis, v);
    PlaceBody(body);
    return false;
}

template <int Axis>
bool RunBodyTranslation(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return false;
    // Sets one coordinate of the position row. The other two stay, so classes for different axes
    // can act on one body together.
    body->worldMatrix.m[3][Axis] = qv_VFX_EvaluateWave(static_cast<const VFXOscillator*>(parameter), StepSeconds());
    PlaceBody(body);
    return false;
}

// Places the body on the line from start to end. All three coordinates are written, and the value
// field of the ramp is not used here.
bool RunBodyRamp(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return false;
    const auto* p = static_cast<const qvDynRamp*>(parameter);
    const float v = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
    for (int k = 0; k < 3; ++k) body->worldMatrix.m[3][k] = p->start[k] + p->delta[k] * v;
    PlaceBody(body);
    return false;
}

// Rows 0-2 from the source by flag bits 1, 2, 4; then an orthonormal frame built from rows 0 and 1.
void RebuildFrame(float* rows, const qvDynFrameData& d) {
    qvV3 r[3];
    std::memcpy(r, rows, sizeof r);
    for (int k = 0; k < 3; ++k) {
        if (d.source && (d.flags & (1u << k))) r[k] = {d.source->m[k][0], d.source->m[k][1], d.source->m[k][2]};
    }
    // Row 0 keeps its direction, row 2 becomes square to rows 0 and 1, and row 1 is then turned
    // square to both. Rows (2, 0, 0) and (1, 1, 0) give (1, 0, 0), (0, 1, 0) and (0, 0, 1). The
    // order matters, as each product uses the row made before it. Rows 0 and 1 must not be
    // parallel, since their product would then be zero.
    qv_V3_NormaliseTo(&r[0], r[0]);
    qv_V3_CrossTo(&r[2], r[0], r[1]);
    qv_V3_CrossTo(&r[1], r[2], r[0]);
    qv_V3_NormaliseTo(&r[1], r[1]);
    qv_V3_NormaliseTo(&r[2], r[2]);
    std::memcpy(rows, r, sizeof r);
}

bool RunBodyFrame(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvPhysicsObject* body = BodyOfTarget(target);
    if (!body) return false;
    // The source matrix is read anew on each run, so the frame follows it, and the matrix has to
    // live as long as the record does.
    RebuildFrame(&body->worldMatrix.m[0][0], *static_cast<const qvDynFrameData*>(parameter));
    PlaceBody(body);
    return false;
}

bool RunValueFrame(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* d = static_cast<const qvDynFrameData*>(parameter);
    // The same rebuild for an attribute whose first nine floats are the rows. Floats from index 9
    // on are left as they are.
    if (float* value = ValueFloats(target, static_cast<int>(d->value))) {
        RebuildFrame(value, *d);
        Report(target, static_cast<int>(d->value));
    }
    return false;
}

template <int Axis>
bool RunValueSpin(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynInversePair*>(parameter);
    if (float* value = ValueFloats(target, static_cast<int>(p->word))) {
        // Writes a fresh rotation from the step time into the attribute's first nine floats; word
        // names the attribute.
        WriteRotation(value, Axis, TimePhaseDegrees(p->period));
        Report(target, static_cast<int>(p->word));
    }
    return false;
}

template <int Axis>
bool RunValueRotation(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynValueWave*>(parameter);
    // As RunBodyRotation, but on an attribute. A target that lacks it is left alone, and nothing
    // is reported.
    if (float* value = ValueFloats(target, p->value)) {
        WriteRotation(value, Axis, qv_VFX_EvaluateWave(&p->wave, StepSeconds()));
        Report(target, p->value);
    }
    return false;
}

template <int Index>
bool RunValueFloatAt(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynValueWave*>(parameter);
    if (float* value = ValueFloats(target, p->value)) {
        // Changes a single float of the attribute, so the attribute must hold at least Index + 1
        // of them. The table uses indices 9 to 11, the ones behind the nine rotation floats, and
        // 0, 4 and 5.
        value[Index] = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
        Report(target, p->value);
    }
    return false;
}

template <int First, int Count>
bool RunValueRamp(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynRamp*>(parameter);
    if (float* value = ValueFloats(target, p->value)) {
        const float v = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
        // Writes Count neighbouring floats from First on: <9, 3> sets floats 9 to 11, and <4, 2>
        // sets floats 4 and 5, which RunTextureSpin uses for its translation. Count may be at most
        // 3, the length of start and delta.
        for (int k = 0; k < Count; ++k) value[First + k] = p->start[k] + p->delta[k] * v;
        Report(target, p->value);
    }
    return false;
}

bool RunTextureSpin(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynInversePair*>(parameter);
    if (float* value = ValueFloats(target, static_cast<int>(p->word))) {
        const float a = TimePhaseDegrees(p->period) * kDegrees;
        const float c = std::cos(a), s = std::sin(a);
        // Rows (c, s), (-s, c) and a translation that keeps the pivot (0.5, 0.5) in place.
        value[0] = c;
        value[1] = s;
        value[2] = -s;
        value[3] = c;
        // The translation is the pivot minus the rotated pivot. At 90 degrees c is 0 and s is 1,
        // which gives (1, 0): the pivot turns to (-0.5, 0.5), and adding (1, 0) brings it back to
        // (0.5, 0.5).
        value[4] = 0.5f - (0.5f * c + 0.5f * -s);
        value[5] = 0.5f - (0.5f * s + 0.5f * c);
        Report(target, static_cast<int>(p->word));
    }
    return false;
}

bool RunRotation2x2(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynValueWave*>(parameter);
    if (float* value = ValueFloats(target, p->value)) {
        const float a = qv_VFX_EvaluateWave(&p->wave, StepSeconds()) * kDegrees;
        // Four floats in the row order of RunTextureSpin, but without a translation, so the turn
        // is about the origin.
        value[0] = std::cos(a);
        value[1] = std::sin(a);
        value[2] = -std::sin(a);
        value[3] = std::cos(a);
        Report(target, p->value);
    }
    return false;
}

// Rotation by the change of v since the last run; the first run only remembers v.
template <int A, int B, bool XZ>
bool RunTurnByChange(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    // This run keeps its memory in the record: last_value is the wave's value at the run before.
    // The parameter is therefore not const, and a record must not be shared between targets.
    auto* p = static_cast<qvDynValueWave*>(parameter);
    const float v = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
    if (p->wave.first_run) {
        p->wave.first_run = 0;
        // Without this first step the vector would jump by the wave's whole starting value. The
        // target is not touched and nothing is reported.
        p->wave.last_value = v;
        return false;
    }
    const float d = v - p->wave.last_value;
    // Moved on even if the target lacks the attribute, so that a later run turns by its own step
    // and not by a saved-up angle.
    p->wave.last_value = v;
    // An unchanged wave neither writes nor reports. If the wave goes from 30 to 45 degrees, d is
    // 15 and the vector turns by 15, keeping changes others have made to it in between.
    if (d == 0.0f) return false;
    if (float* value = ValueFloats(target, p->value)) {
        const float c = std::cos(d * kDegrees), s = std::sin(d * kDegrees);
        // Both components are read before either is written, because each result needs the two old
        // values.
        const float a = value[A], b = value[B];
        // The sign of the sine is reversed for (x, z), so a positive angle turns the same way as
        // WriteRotation's rows for axis 1.
        if (XZ) {
            value[A] = a * c + b * s;
            value[B] = b * c - a * s;
        } else {
            value[A] = a * c - b * s;
            value[B] = b * c + a * s;
        }
        Report(target, p->value);
    }
    return false;
}

template <int Count>
bool RunScaleToLength(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynValueWave*>(parameter);
    if (float* value = ValueFloats(target, p->value)) {
        const float v = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
        float length2 = 0.0f;
        for (int k = 0; k < Count; ++k) length2 += value[k] * value[k];
        // A zero vector has no direction to scale and would mean a division by zero, so it stays
        // zero; it is reported all the same.
        if (length2 > 0.0f) {
            // The wave gives the wanted length: (3, 4) has length 5, so a value of 10 gives a
            // scale of 2 and the vector (6, 8). A negative value also turns the vector round.
            const float scale = v / std::sqrt(length2);
            for (int k = 0; k < Count; ++k) value[k] *= scale;
        }
        Report(target, p->value);
    }
    return false;
}

template <class Int>
bool RunIntegerValue(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    const auto* p = static_cast<const qvDynValueWave*>(parameter);
    if (void* place = qv_DynController_GetAttribute(target, p->value)) {
        // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2. The wave's range has to fit Int,
        // -128 to 127 for the one-byte classes, as converting a float outside it is undefined.
        const Int written = static_cast<Int>(std::trunc(qv_VFX_EvaluateWave(&p->wave, StepSeconds())));
        // Copies exactly the integer's size, so neighbouring bytes are kept and place needs no
        // particular alignment.
        std::memcpy(place, &written, sizeof written);
        Report(target, p->value);
    }
    return false;
}

// The time gate reports its openings, so a record queued to be released when done goes at its first one.
bool RunTimeGate(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    return GateOpens(target, static_cast<PeriodicParameter*>(parameter));
}

void FillTimeGate(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    auto* p = static_cast<PeriodicParameter*>(place);
    if (!data) return;
    std::memcpy(p, data, sizeof *p);
    // Clears whatever reference the caller passed, so the new gate opens on its first run.
    p->reference = 0.0f;
}

// ---- Owner classes: they write the record they run on and mark it changed ------------------------------

qvDynCallbackOwner* OwnerOf(void* target) { return static_cast<qvDynCallbackOwner*>(target); }

// Called after the write. Its false is passed on as the run's own result, so the owner classes do
// not report themselves as done.
bool MarkChanged(qvDynCallbackOwner* owner) {
    owner->changeMask |= kQvDynOwnerChanged;
    return false;
}

template <int Index>
bool RunOwnerFloat(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvDynCallbackOwner* owner = OwnerOf(target);
    // Uses the wave alone; the value field of the parameter is ignored, since Index already picks
    // the float.
    owner->value[Index] = qv_VFX_EvaluateWave(&static_cast<const qvDynValueWave*>(parameter)->wave, StepSeconds());
    return MarkChanged(owner);
}

bool RunOwnerRamp(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvDynCallbackOwner* owner = OwnerOf(target);
    const auto* p = static_cast<const qvDynRamp*>(parameter);
    const float v = qv_VFX_EvaluateWave(&p->wave, StepSeconds());
    // Sets all three of the owner's values from one wave, while RunOwnerFloat changes one and
    // keeps the others.
    for (int k = 0; k < 3; ++k) owner->value[k] = p->start[k] + p->delta[k] * v;
    return MarkChanged(owner);
}

template <int Axis>
bool RunOwnerRotation(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvDynCallbackOwner* owner = OwnerOf(target);
    // Replaces the whole frame by a rotation of the wave's value in degrees; what the frame held
    // before does not matter.
    WriteRotation(owner->frame, Axis, qv_VFX_EvaluateWave(&static_cast<const qvDynValueWave*>(parameter)->wave, StepSeconds()));
    return MarkChanged(owner);
}

template <int Axis>
bool RunOwnerSpin(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvDynCallbackOwner* owner = OwnerOf(target);
    // The angle follows from the step time and the stored period, so no angle has to be kept
    // between runs.
    WriteRotation(owner->frame, Axis, TimePhaseDegrees(static_cast<const qvDynInversePair*>(parameter)->period));
    return MarkChanged(owner);
}

bool RunOwnerFrame(void* target, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    qvDynCallbackOwner* owner = OwnerOf(target);
    // Unlike the rotations, this starts from the frame as it stands and replaces the rows chosen
    // by flags before squaring it up.
    RebuildFrame(owner->frame, *static_cast<const qvDynFrameData*>(parameter));
    return MarkChanged(owner);
}

// ---- Building ---------------------------------------------------------------------------------------------

struct ClassSpec {
    // Builds the parameter from the caller's data when a record is queued; null in the specs whose
    // parameter needs no conversion.
    qvDynCallbackFill fill;
    // Releases what the parameter owns. FinishIndexedWave is the one case in these tables,
    // matching the copy FillIndexedWave makes.
    qvDynCallbackFinish finish;
    // Null for the classes that hold their parameters and do nothing with them.
    qvDynCallbackRun run;
    // Bytes of parameter. It has to match the type that fill and run cast to, so the three must be
    // changed together; 0 means the run takes no parameter.
    std::int32_t size;
};

#define QV_SIZE(T) static_cast<std::int32_t>(sizeof(T))

// Indexed by slot number, so an entry's position is its meaning. The empty entries hold places:
// removing one would shift the slots that BindingClass and MakeClasses count on.
const ClassSpec kStageSpecs[kQvDynStageSlots] = {
    {}, {}, {}, {},
    {StoreWord, nullptr, RunDeferredCall, 4},        // 4
    {nullptr, nullptr, RunSetActivity, 0},           // 5
    {nullptr, nullptr, RunClearActivity, 0},         // 6
    {nullptr, nullptr, RunHalt, 0},                  // 7
    {},                                              // 8: empty
    {FillInverse, nullptr, RunBodySpin<0>, 4},       // 9
    {FillInverse, nullptr, RunBodySpin<1>, 4},       // 10
    {FillInverse, nullptr, RunBodySpin<2>, 4},       // 11
    {FillWaveOnly, nullptr, RunBodyRotation<0>, QV_SIZE(VFXOscillator)},  // 12
    {FillWaveOnly, nullptr, RunBodyRotation<1>, QV_SIZE(VFXOscillator)},  // 13
    {FillWaveOnly, nullptr, RunBodyRotation<2>, QV_SIZE(VFXOscillator)},  // 14
    {FillWaveOnly, nullptr, RunBodyTranslation<0>, QV_SIZE(VFXOscillator)},  // 15
    {FillWaveOnly, nullptr, RunBodyTranslation<1>, QV_SIZE(VFXOscillator)},  // 16
};

// left out(graphics/data): C3's identity texture transform and C3-C9's removal of it: the materials keep
// their transforms per layer (qv_SetMaterialTransformPtr), but these classes' targets are dynamics elements
// and nothing describes how an element names its material; nothing queues these classes on a material
// either. They keep their parameters and do nothing else.
const ClassSpec kValueSpecs[kQvDynValueClasses] = {
    {FillWaveOnly, nullptr, RunBodyTranslation<2>, QV_SIZE(VFXOscillator)},   // C0
    {FillRamp, nullptr, RunBodyRamp, QV_SIZE(qvDynRamp)},                     // C1
    {nullptr, nullptr, RunBodyFrame, QV_SIZE(qvDynFrameData)},                // C2
    {FillInversePair, nullptr, nullptr, QV_SIZE(qvDynInversePair)},           // C3
    {FillValueWave, nullptr, nullptr, QV_SIZE(qvDynValueWave)},               // C4
    {FillValueWave, nullptr, nullptr, QV_SIZE(qvDynValueWave)},               // C5
    {FillValueWave, nullptr, nullptr, QV_SIZE(qvDynValueWave)},               // C6
    {FillValueWave, nullptr, nullptr, QV_SIZE(qvDynValueWave)},               // C7
    {FillValueWave, nullptr, nullptr, QV_SIZE(qvDynValueWave)},               // C8
    {FillRamp, nullptr, nullptr, QV_SIZE(qvDynRamp)},                         // C9
    {FillIndexedWave, FinishIndexedWave, nullptr, QV_SIZE(qvDynIndexedWave)},  // C10
    {FillIndexedWave, FinishIndexedWave, nullptr, QV_SIZE(qvDynIndexedWave)},  // C11
    {FillInversePair, nullptr, RunValueSpin<0>, QV_SIZE(qvDynInversePair)},   // C12
    {FillInversePair, nullptr, RunValueSpin<1>, QV_SIZE(qvDynInversePair)},   // C13
    {FillInversePair, nullptr, RunValueSpin<2>, QV_SIZE(qvDynInversePair)},   // C14
    {FillValueWave, nullptr, RunValueRotation<0>, QV_SIZE(qvDynValueWave)},   // C15
    {FillValueWave, nullptr, RunValueRotation<1>, QV_SIZE(qvDynValueWave)},   // C16
    {FillValueWave, nullptr, RunValueRotation<2>, QV_SIZE(qvDynValueWave)},   // C17
    {FillValueWave, nullptr, RunValueFloatAt<9>, QV_SIZE(qvDynValueWave)},    // C18
    {FillValueWave, nullptr, RunValueFloatAt<10>, QV_SIZE(qvDynValueWave)},   // C19
    {FillValueWave, nullptr, RunValueFloatAt<11>, QV_SIZE(qvDynValueWave)},   // C20
    {FillRamp, nullptr, RunValueRamp<9, 3>, QV_SIZE(qvDynRamp)},              // C21
    {nullptr, nullptr, RunValueFrame, QV_SIZE(qvDynFrameData)},               // C22
    {FillInversePair, nullptr, RunTextureSpin, QV_SIZE(qvDynInversePair)},    // C23
    {FillValueWave, nullptr, RunRotation2x2, QV_SIZE(qvDynValueWave)},        // C24
    {FillValueWave, nullptr, RunValueFloatAt<4>, QV_SIZE(qvDynValueWave)},    // C25
    {FillValueWave, nullptr, RunValueFloatAt<5>, QV_SIZE(qvDynValueWave)},    // C26
    {FillRamp, nullptr, RunValueRamp<4, 2>, QV_SIZE(qvDynRamp)},              // C27
    {FillValueWave, nullptr, RunTurnByChange<1, 2, false>, QV_SIZE(qvDynValueWave)},  // C28: (y, z)
    {FillValueWave, nullptr, RunTurnByChange<0, 2, true>, QV_SIZE(qvDynValueWave)},   // C29: (x, z)
    {FillValueWave, nullptr, RunTurnByChange<0, 1, false>, QV_SIZE(qvDynValueWave)},  // C30: (x, y)
    {FillValueWave, nullptr, RunScaleToLength<3>, QV_SIZE(qvDynValueWave)},   // C31
    {FillValueWave, nullptr, RunTurnByChange<0, 1, false>, QV_SIZE(qvDynValueWave)},  // C32
    {FillValueWave, nullptr, RunScaleToLength<2>, QV_SIZE(qvDynValueWave)},   // C33
    {FillValueWave, nullptr, RunValueFloatAt<0>, QV_SIZE(qvDynValueWave)},    // C34
    {FillValueWave, nullptr, RunIntegerValue<std::int32_t>, QV_SIZE(qvDynValueWave)},  // C35
    {FillValueWave, nullptr, RunIntegerValue<std::int32_t>, QV_SIZE(qvDynValueWave)},  // C36
    {FillValueWave, nullptr, RunIntegerValue<std::int32_t>, QV_SIZE(qvDynValueWave)},  // C37
    {FillValueWave, nullptr, RunIntegerValue<std::int16_t>, QV_SIZE(qvDynValueWave)},  // C38
    {FillValueWave, nullptr, RunIntegerValue<std::int16_t>, QV_SIZE(qvDynValueWave)},  // C39
    {FillValueWave, nullptr, RunIntegerValue<std::int8_t>, QV_SIZE(qvDynValueWave)},   // C40
    {FillValueWave, nullptr, RunIntegerValue<std::int8_t>, QV_SIZE(qvDynValueWave)},   // C41
};

// left out(scripting): which script calls queue the time gate and the owner classes, and on which lists;
// nothing binds them yet, so they are reached by qv_DynCallbackRegistry_TimeGateClass and _OwnerClass.
const ClassSpec kTimeGateSpec = {FillTimeGate, nullptr, RunTimeGate, QV_SIZE(PeriodicParameter)};
// The position is the number given to qv_DynCallbackRegistry_OwnerClass. The fills are those of
// the value classes, so the same packers serve both.
const ClassSpec kOwnerSpecs[kQvDynOwnerClasses] = {
    {FillValueWave, nullptr, RunOwnerFloat<0>, QV_SIZE(qvDynValueWave)},       // O0
    {FillValueWave, nullptr, RunOwnerFloat<1>, QV_SIZE(qvDynValueWave)},       // O1
    {FillValueWave, nullptr, RunOwnerFloat<2>, QV_SIZE(qvDynValueWave)},       // O2
    {FillRamp, nullptr, RunOwnerRamp, QV_SIZE(qvDynRamp)},                     // O3
    {FillValueWave, nullptr, RunOwnerRotation<0>, QV_SIZE(qvDynValueWave)},    // O4: about X
    {FillValueWave, nullptr, RunOwnerRotation<1>, QV_SIZE(qvDynValueWave)},    // O5: about Y
    {FillValueWave, nullptr, RunOwnerRotation<2>, QV_SIZE(qvDynValueWave)},    // O6: about Z
    {FillInversePair, nullptr, RunOwnerSpin<0>, QV_SIZE(qvDynInversePair)},    // O7
    {FillInversePair, nullptr, RunOwnerSpin<1>, QV_SIZE(qvDynInversePair)},    // O8
    {FillInversePair, nullptr, RunOwnerSpin<2>, QV_SIZE(qvDynInversePair)},    // O9
    {nullptr, nullptr, RunOwnerFrame, QV_SIZE(qvDynFrameData)},                // O10
};
#undef QV_SIZE

// The class of binding number b (0-7: classes 9-16; 8-49: C0-C41).
qvDynCallbackClass* BindingClass(int b) {
    // Undoes the numbering of qv_DynCallbackRegistry_Binding: b = 7 is slot 16 and b = 8 is C0.
    // Calling it before MakeClasses would hand null classes to the bindings.
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    return b < 8 ? callbacks.stageClasses[9 + b] : callbacks.valueClasses[b - 8];
}

bool MakeLists() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    for (int i = 0; i <= 8; ++i) callbacks.lists[i] = qv_DynPendingList_Create(StoreWord, nullptr, PlainFilter, 4);
    for (int i = 9; i <= 16; ++i) {
        // These lists have no fill of their own; their filter expects a PeriodicParameter, the
        // record qv_DynCallback_PackPeriodic prepares.
        callbacks.lists[i] = qv_DynPendingList_Create(nullptr, nullptr, PeriodicFilter,
                                                      static_cast<std::int32_t>(sizeof(PeriodicParameter)));
    }
    callbacks.lists[17] =
        qv_DynPendingList_Create(GatherOn, GatherOff, PlainFilter, static_cast<std::int32_t>(sizeof(ContactGathering)));
    callbacks.lists[18] = qv_DynPendingList_Create(StoreWord, nullptr, PlainFilter, 4);
    callbacks.lists[19] = qv_DynPendingList_Create(StoreWord, nullptr, PlainFilter, 4);
    callbacks.lists[20] = qv_DynPendingList_Create(StoreWord, nullptr, PlainFilter, 8);
    callbacks.lists[21] = qv_DynPendingList_Create(StoreWord, nullptr, PlainFilter, 8);
    // One check after all the creations: on a failure the lists already made stay in the state,
    // where qv_DynCallbackRegistry_Destroy finds them.
    for (qvDynPendingList* list : callbacks.lists) {
        if (!list) return false;
    }
    return true;
}

bool MakeClasses() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    for (int slot = 4; slot < kQvDynStageSlots; ++slot) {
        // Slot 8 is an empty specification and its class pointer stays unset, like those of slots
        // 0 to 3, which the loop does not visit.
        if (slot == 8) continue;
        const ClassSpec& s = kStageSpecs[slot];
        if (!(callbacks.stageClasses[slot] = qv_DynCallbackClass_Create(s.fill, s.finish, s.run, s.size))) return false;
    }
    for (int n = 0; n < kQvDynValueClasses; ++n) {
        const ClassSpec& s = kValueSpecs[n];
        if (!(callbacks.valueClasses[n] = qv_DynCallbackClass_Create(s.fill, s.finish, s.run, s.size))) return false;
    }
    for (int n = 0; n < kQvDynOwnerClasses; ++n) {
        const ClassSpec& s = kOwnerSpecs[n];
        if (!(callbacks.ownerClasses[n] = qv_DynCallbackClass_Create(s.fill, s.finish, s.run, s.size))) return false;
    }
    const ClassSpec& g = kTimeGateSpec;
    return (callbacks.timeGateClass = qv_DynCallbackClass_Create(g.fill, g.finish, g.run, g.size)) != nullptr;
}

bool MakeBindings() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    for (int b = 0; b < kQvDynBindingClasses; ++b) {
        const int value_class = b - 8;
        // The two frame classes, C2 and C22, go on list 5; all others, the stage classes included,
        // go on list 4. For b below 8 value_class is negative and matches neither test.
        qvDynPendingList* list = (value_class == 2 || value_class == 22) ? callbacks.lists[5] : callbacks.lists[4];
        if (!(callbacks.bindings[0][b] = qv_DynCallbackBinding_Create(BindingClass(b), list, false))) return false;
        // C7 and C8 get no binding that releases when done, so their entry in row 1 is left out
        // and a request for it has to expect null.
        if (value_class == 7 || value_class == 8) continue;
        if (!(callbacks.bindings[1][b] = qv_DynCallbackBinding_Create(BindingClass(b), list, true))) return false;
    }
    return true;
}

}  // namespace

// Hands out the clock the runs use, so that values worked out elsewhere agree with theirs within a
// step.
float qv_DynCallback_StepSeconds() { return StepSeconds(); }

int qv_DynCallbackRegistry_Create() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    if (callbacks.registryExists) return 0;
    // Set before anything is built, because qv_DynCallbackRegistry_Destroy returns at once while
    // it is false and a failed build would then not be cleaned up.
    callbacks.registryExists = true;
    callbacks.requestPool = qv_MemPool_Create(sizeof(qvDynIndexedWaveRequest), 16, 1);
    // The order matters: bindings point at lists and classes, which must exist by then. The first
    // failure ends the chain, and what was made is taken down again.
    if (!MakeLists() || !MakeClasses() || !MakeBindings() || !callbacks.requestPool) {
        qv_DynCallbackRegistry_Destroy();
        return kErrCreate;
    }
    return 0;
}

void qv_DynCallbackRegistry_Destroy() {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    // Makes a second call harmless. After a failed build some entries are still null, so the
    // destroy functions called below have to accept null.
    if (!callbacks.registryExists) return;
    for (qvDynPendingList*& list : callbacks.lists) {
        qv_DynPendingList_Destroy(list);
        list = nullptr;
    }
    for (qvDynCallbackClass*& cls : callbacks.stageClasses) {
        qv_DynCallbackClass_Destroy(cls);
        cls = nullptr;
    }
    for (qvDynCallbackClass*& cls : callbacks.valueClasses) {
        qv_DynCallbackClass_Destroy(cls);
        cls = nullptr;
    }
    for (qvDynCallbackClass*& cls : callbacks.ownerClasses) {
        qv_DynCallbackClass_Destroy(cls);
        cls = nullptr;
    }
    qv_DynCallbackClass_Destroy(callbacks.timeGateClass);
    callbacks.timeGateClass = nullptr;
    for (auto& row : callbacks.bindings) {
        for (qvDynCallbackBinding*& binding : row) {
            qv_DynCallbackBinding_Destroy(binding);
            binding = nullptr;
        }
    }
    if (callbacks.requestPool) qv_MemPool_Destroy(callbacks.requestPool);
    // Cleared like the pointers above, so that qv_DynCallback_QueueIndexedWave refuses requests
    // until the registry is built again.
    callbacks.requestPool = 0;
    callbacks.registryExists = false;
}

bool qv_DynCallbackRegistry_Exists() { return qv_Physics_State().own.callbacks.registryExists; }

qvDynCallbackClass* qv_DynCallbackRegistry_ValueClass(int n) {
    // n indexes the array directly, so it must lie between 0 and kQvDynValueClasses - 1. The
    // result is null before the registry is built.
    return qv_Physics_State().own.callbacks.valueClasses[n];
}

qvDynCallbackClass* qv_DynCallbackRegistry_OwnerClass(int n) {
    // A number out of range is answered with null.
    return n >= 0 && n < kQvDynOwnerClasses ? qv_Physics_State().own.callbacks.ownerClasses[n] : nullptr;
}

qvDynCallbackClass* qv_DynCallbackRegistry_TimeGateClass() { return qv_Physics_State().own.callbacks.timeGateClass; }

qvDynCallbackBinding* qv_DynCallbackRegistry_Binding(int cls, bool release_when_done) {
    // Class numbers come in two ranges, 9 to 16 for the stage classes and from 100 for the value
    // classes. Number 16 gives b = 7, 100 gives 8 and 110 gives 18, which is C10. Any other number
    // leaves b at -1 and the answer is null.
    int b = -1;
    if (cls >= 9 && cls <= 16) b = cls - 9;
    if (cls >= 100 && cls < 100 + kQvDynValueClasses) b = 8 + (cls - 100);
    return b < 0 ? nullptr : qv_Physics_State().own.callbacks.bindings[release_when_done ? 1 : 0][b];
}

int qv_DynCallbackRegistry_BindingCount() {
    int n = 0;
    for (const auto& row : qv_Physics_State().own.callbacks.bindings) {
        // Counts the entries that are set; in a complete registry the two left out for C7 and C8
        // are missing from the total.
        for (const qvDynCallbackBinding* binding : row) n += binding ? 1 : 0;
    }
    return n;
}

// ---- Parameter packers -------------------------------------------------------------------------------------

namespace {

// One record at a time: the next packer call or indexed-wave request overwrites it.
union PackBlock {
    qvDynValueWaveData valueWave;
    qvDynInversePairData inversePair;
    PeriodicParameter periodic;
    qvDynRampData ramp;
    qvDynFrameData frame;
    qvDynIndexedWaveData indexedWave;
};
// One block per thread, so packers on different threads do not disturb each other. A returned
// pointer must be used on its thread before the next packer call there.
thread_local PackBlock t_packBlock;

const qvDynRampData* PackRamp(const qvDynWaveDescription* wave, const float* start, const float* end, int count,
                              std::uint32_t value) {
    qvDynRampData& ramp = t_packBlock.ramp;
    // Starts from zero, so with two components the third start and end are both 0 and FillRamp
    // stores a delta of 0 for it.
    ramp = qvDynRampData{};
    ramp.wave = wave;
    for (int k = 0; k < count; ++k) {
        ramp.start[k] = start[k];
        ramp.end[k] = end[k];
    }
    ramp.value = value;
    return &ramp;
}

}  // namespace

const qvDynValueWaveData* qv_DynCallback_PackValueWave(std::uint32_t value, const qvDynWaveDescription* wave) {
    // Just the address of the wave is kept, so the description must still exist when the record is
    // filled.
    t_packBlock.valueWave = {value, wave};
    return &t_packBlock.valueWave;
}

const qvDynInversePairData* qv_DynCallback_PackInversePair(float frequency, std::uint32_t word) {
    // Takes a frequency, not a period; FillInversePair turns it round when the record is queued.
    t_packBlock.inversePair = {frequency, word};
    return &t_packBlock.inversePair;
}

const void* qv_DynCallback_PackPeriodic(float period, bool run_always) {
    // Takes a period in seconds, unlike the frequency of the inverse pair. run_always sets the
    // flag that skips the body test in GateOpens, and the reference of 0 makes the gate open on
    // its first call.
    t_packBlock.periodic = {run_always ? 1u : 0u, period, 0.0f};
    return &t_packBlock.periodic;
}

const qvDynRampData* qv_DynCallback_PackRamp2(const qvDynWaveDescription* wave, const float start[2], const float end[2],
                                              std::uint32_t value) {
    return PackRamp(wave, start, end, 2, value);
}

const qvDynRampData* qv_DynCallback_PackRamp3(const qvDynWaveDescription* wave, const qvV3& start, const qvV3& end,
                                              std::uint32_t value) {
    const float s[3] = {start.x, start.y, start.z};
    const float e[3] = {end.x, end.y, end.z};
    return PackRamp(wave, s, e, 3, value);
}

const qvDynRampData* qv_DynCallback_PackPlacementRamp(const qvDynWaveDescription* wave, const qvV3& start,
                                                      const qvV3& end) {
    // The value is 0 because RunBodyRamp writes the body's position and does not read it.
    return qv_DynCallback_PackRamp3(wave, start, end, 0);
}

const qvDynFrameData* qv_DynCallback_PackFrame(const qvM34* source, std::uint32_t flags, std::uint32_t value) {
    // The matrix is passed on by address, not copied. Flags choose the rows taken from it, and
    // value names the attribute for RunValueFrame.
    t_packBlock.frame = {source, flags, value};
    return &t_packBlock.frame;
}

// ---- Indexed waves ------------------------------------------------------------------------------------------

qvDynIndexedWaveRequest* qv_DynCallback_QueueIndexedWave(void* target, std::uint32_t count, float rate,
                                                         const std::uint32_t* words) {
    qvCallbackState& callbacks = qv_Physics_State().own.callbacks;
    if (!callbacks.requestPool || !target) return nullptr;
    // The zeroed block matters: registered and record must read as unset if the request is
    // released before they are filled in.
    auto* request = static_cast<qvDynIndexedWaveRequest*>(qv_MemPool_Alloc(callbacks.requestPool, QV_MEM_ZERO));
    if (!request) return nullptr;
    request->target = target;
    // The target starts with its element pointer. An element that is already there belongs to
    // someone else, so registered is set just when this call attached one.
    if (!*static_cast<qvDynElement**>(target)) {
        if (qv_DynController_AttachElement(target, qv_DynController_GetRootClass(1)) == 0) request->registered = 1;
    }
    thread_local qvDynWaveDescription wave;
    // A wave of kind 1 from 0 to count with a period of 1 / rate: 8 words at a rate of 4 give a
    // range of 0 to 8 in 0.25 s. A rate of 0 gives a period of 0.
    wave = {1, rate != 0.0f ? 1.0f / rate : 0.0f, 0.0f, 0.0f, static_cast<float>(count), 0.0f, 0.0f, nullptr};
    // The class data is built in the packers' block, as a packer call would.
    t_packBlock.indexedWave = {&wave, 0, count, words};
    request->record = qv_DynCallback_QueueForBinding(target, qv_DynCallbackRegistry_Binding(qv_DynValueClass(10), false),
                                                     nullptr, &t_packBlock.indexedWave);
    // The release path copes with the half-made request: it skips the missing record, detaches an
    // element attached above and gives the block back.
    if (!request->record) {
        qv_DynCallback_ReleaseIndexedWave(request);
        return nullptr;
    }
    return request;
}

void qv_DynCallback_ReleaseIndexedWave(qvDynIndexedWaveRequest* request) {
    if (!request) return;
    // The record goes first, while its target still has the element this request may have
    // attached.
    if (request->record) qv_DynCallback_Release(request->record);
    // Elements that were there before the request are left in place.
    if (request->registered) qv_DynController_DetachElement(request->target);
    // The block returns to the registry's pool, so requests have to be released before the
    // registry is destroyed.
    qv_MemPool_Free(qv_Physics_State().own.callbacks.requestPool, request);
}

// The record belongs to the request and must not be used after the request's release; a null
// request gives null.
qvDynPendingCallback* qv_DynCallback_IndexedWaveRecord(const qvDynIndexedWaveRequest* request) {
    return request ? request->record : nullptr;
}
