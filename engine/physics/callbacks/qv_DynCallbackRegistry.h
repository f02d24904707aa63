// qv_DynCallbackRegistry: the fixed set of pending-callback lists, classes and bindings built at
// dynamics start-up.
//
// Lists are the points of the dynamics tick at which queued records run:
//   L0-L8    plain lists (one word: the filter flag), each with a periodic partner L9-L16 (filter
//            flag, period P, reference time r): L0 before the step, L1 after the handler lists, L2
//            after the step (deferred calls), L3 and L8 the fixed-step frame callback, L4 the clock
//            list, L5 the dynamics flush, L6 the per-frame tick, L7 the fixed-step step callback
//   L17      contact gathering: queueing sets the body's flag 0x1000, release puts its flags back
//   L18/L19  a body wakes / comes to rest;  L20/L21 the dynamics volumes
// Classes 4-7 do one-off work (deferred call, set/clear flags 0x16e07, halt); 9-16 and C0/C1 move a
// body by a wave or a time phase; C2/C22 rebuild frames; C3-C11 keep texture transforms and indexed
// waves; C12-C41 write controlled value n of the target from a wave; O0-O10 write the owner record they run
// on and the time gate opens once an interval (neither has a binding). Every wave class and 9-16 have two
// bindings on the clock list L4 (release-when-done 0 and 1; C2 and C22 on L5; C7 and C8 only 0).
//
// The time t the waves, periods and phases run at is the mechanics step's time in seconds, not the frame
// clock's: a body a wave moves then stands where it would at any frame rate, and again when a step is run a
// second time.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/curves/qv_Wave.h"
#include "engine/physics/core/qv_DynCallback.h"

#include <cstdint>

// The caller's wave description: kind, period, phase, minimum, maximum, skew, mix, external value.
struct qvDynWaveDescription {
    std::uint32_t kind;
    float period;
    float phase;
    float minimum;
    float maximum;
    float skew;
    float mix;
    const float* external;
};

// Class data the fill functions read, by parameter layout.
struct qvDynValueWaveData {       // value wave, value wave with memory
    std::uint32_t value;
    const qvDynWaveDescription* wave;
};
struct qvDynRampData {            // 2-D ramp (two components), 3-D ramp, placement ramp
    const qvDynWaveDescription* wave;
    float start[3];
    float end[3];
    std::uint32_t value;
};
struct qvDynInversePairData {     // inverse pair: a frequency and a word (value n or an index)
    float frequency;
    std::uint32_t word;
};
struct qvDynIndexedWaveData {
    const qvDynWaveDescription* wave;
    std::uint32_t word;
    std::uint32_t count;
    const std::uint32_t* words;
};
// Frame rebuild data: a source of three rows and a flag word (bits 1, 2, 4: take rows 0, 1, 2).
struct qvDynFrameData {
    const qvM34* source;
    std::uint32_t flags;
    std::uint32_t value;          // C22: value n
};

// The parameters the fills build.
struct qvDynValueWave {
    std::int32_t value;
    VFXOscillator wave;
};
struct qvDynRamp {
    VFXOscillator wave;
    float start[3];
    float delta[3];
    std::int32_t value;
};
struct qvDynIndexedWave {
    VFXOscillator wave;
    std::uint32_t word;
    std::uint32_t count;
    std::uint32_t* words;         // heap copy, freed by the finish function
};
struct qvDynInversePair {
    float period;
    std::uint32_t word;
};

// The descriptors of lists and stage classes (qv_DynCallbackRegistry_List, _StageClass) are read beside
// the records (core/qv_DynCallback.h), where the bodies that queue and run them find them; value class n
// (0 .. kQvDynValueClasses - 1), null outside start-up and shut-down:
qvDynCallbackClass* qv_DynCallbackRegistry_ValueClass(int n);

// The record the owner classes run on (their target): its controller word, the change mask they mark,
// the three-float value and the 3x3 frame they write.
struct qvDynElement;
struct qvDynCallbackOwner {
    qvDynElement* element;
    std::uint32_t changeMask;
    float value[3];
    float frame[9];
};
// The change-mask bit every owner class sets after writing.
inline constexpr std::uint32_t kQvDynOwnerChanged = 0x1;

// Owner class n (0 .. kQvDynOwnerClasses - 1; null outside that range and outside start-up and shut-down):
//   O0-O2   value[n] = the wave (value wave data; its value n is not read)
//   O3      value = start + (end - start) x the wave (3-D ramp data)
//   O4-O6   frame = the rotation about X, Y, Z by the wave in degrees (value wave data)
//   O7-O9   frame = the rotation about X, Y, Z by 360 x frac(t / period) (inverse pair data)
//   O10     frame rows taken from a source by flags 1, 2, 4, then made orthonormal (frame data)
// Each reports no completion.
qvDynCallbackClass* qv_DynCallbackRegistry_OwnerClass(int n);
// The time gate (periodic data: the filter flag and the interval): its run reports true when the gate
// opens, at once, two intervals later, then an interval apart; at most five openings caught up after a
// pause. With the flag 0 it opens only for a body placed between steps or recording its state.
qvDynCallbackClass* qv_DynCallbackRegistry_TimeGateClass();

// Returns 0 (14 when a descriptor cannot be made: everything made so far is freed).
int qv_DynCallbackRegistry_Create();
void qv_DynCallbackRegistry_Destroy();
bool qv_DynCallbackRegistry_Exists();
// The binding of a class (stage slot 9-16 as class 9..16, value class as 100 + n) with the release flag;
// null when there is none (C7 and C8 have no release-1 binding).
qvDynCallbackBinding* qv_DynCallbackRegistry_Binding(int cls, bool release_when_done);
int qv_DynCallbackRegistry_BindingCount();
// The class numbering of qv_DynCallbackRegistry_Binding for a value class.
constexpr int qv_DynValueClass(int n) { return 100 + n; }

// Indexed-wave requests: a record queued through C10's release-0 binding on L4, registering a
// controller element for the target when it has none.
struct qvDynIndexedWaveRequest;
qvDynIndexedWaveRequest* qv_DynCallback_QueueIndexedWave(void* target, std::uint32_t count, float rate,
                                                         const std::uint32_t* words);
void qv_DynCallback_ReleaseIndexedWave(qvDynIndexedWaveRequest* request);
qvDynPendingCallback* qv_DynCallback_IndexedWaveRecord(const qvDynIndexedWaveRequest* request);

// Parameter packers: each writes the data record a class or list fill reads into one shared block and
// returns its address, for the next queue call (which copies what it needs). The block is overwritten by
// the next packer call and by the next indexed-wave request, which builds its class data there too; it is
// the calling thread's own, so two threads never write one block.
//   value wave        value n and a wave (the value-wave classes)
//   inverse pair      a frequency and a word (value n or a texture-transform index; 0 by default)
//   periodic          the list data of L9-L16: the filter flag, the period in seconds, reference time 0
//   2-D / 3-D ramp    a wave, start and end, value n (C9, C27 / C21)
//   placement ramp    a wave, start and end (C1)
//   frame             a source of three rows, the row flags (1, 2, 4) and value n (C2, C22)
const qvDynValueWaveData* qv_DynCallback_PackValueWave(std::uint32_t value, const qvDynWaveDescription* wave);
const qvDynInversePairData* qv_DynCallback_PackInversePair(float frequency, std::uint32_t word = 0);
const void* qv_DynCallback_PackPeriodic(float period, bool run_always);
const qvDynRampData* qv_DynCallback_PackRamp2(const qvDynWaveDescription* wave, const float start[2], const float end[2],
                                              std::uint32_t value);
const qvDynRampData* qv_DynCallback_PackRamp3(const qvDynWaveDescription* wave, const qvV3& start, const qvV3& end,
                                              std::uint32_t value);
const qvDynRampData* qv_DynCallback_PackPlacementRamp(const qvDynWaveDescription* wave, const qvV3& start,
                                                      const qvV3& end);
const qvDynFrameData* qv_DynCallback_PackFrame(const qvM34* source, std::uint32_t flags, std::uint32_t value = 0);

// The time the classes and periodic lists run at (the mechanics step's, in seconds).
float qv_DynCallback_StepSeconds();
