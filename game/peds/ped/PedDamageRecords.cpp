#include "game/peds/ped/PedDamageRecords.h"

#include <cstring>
#include <mutex>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedTextureSwaps.h"

namespace {

constexpr std::int32_t kSearchWindowMs = 500000;
constexpr int kReverseMode = 0;

struct DamageRecordState {
    std::mutex lock;
    qvARSessionType* types[kPedDamageRecordTypeCount] = {};
    std::uint32_t generation = 0;
};
DamageRecordState& State() {
    static DamageRecordState state;
    return state;
}

// The record behind an item, or null when it has gone since the item was recorded.
PedAppData* LiveRecord(void* object) {
    auto* record = static_cast<PedAppData*>(object);
    return PedAppData_IsLive(record) ? record : nullptr;
}

void PlayDamage(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    PedAppData* record = LiveRecord(object);
    if (!record || !payload) return;
    std::int32_t kinds[2];
    std::memcpy(kinds, payload, sizeof kinds);
    const bool backwards = qv_AR_IsPlayingBack() && direction < 0.0f;
    record->appDataType = backwards ? kinds[0] : kinds[1];
}

void PlayDamageAmount(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    PedAppData* record = LiveRecord(object);
    if (!record || !payload) return;
    float values[4];
    std::memcpy(values, payload, sizeof values);
    // Undoing a step while the replay runs forwards takes the old pair too.
    const bool forwards = qv_AR_GetPlaybackSpeed() > 0.0f && direction > 0.0f;
    float target = forwards ? values[2] : values[0];
    float previous = forwards ? values[3] : values[1];
    PedReplay_ClampDamagePair(target, previous);
    record->targetDamage = target;
    record->previousDamage = previous;
}

void PlayDamageInterpolation(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    PedAppData* record = LiveRecord(object);
    if (!record || !payload) return;
    float values[2];
    std::memcpy(values, payload, sizeof values);
    PedReplay_ClampDamagePair(values[0], values[1]);
    record->targetDamage = values[0];
    record->previousDamage = values[1];
}

void PlayTextureSwap(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    PedAppData* record = LiveRecord(object);
    if (!record || !payload) return;
    std::int32_t values[3];
    std::memcpy(values, payload, sizeof values);
    PedTextureSwaps_Activate(*record, values[0], direction < 0.0f ? values[2] : values[1]);
}

void Record(PedDamageRecordType which, PedAppData* record, const void* payload) {
    if (!record || !qv_AR_IsRecording()) return;
    if (qvARSessionType* type = PedReplay_GetDamageType(which)) qv_AR_RecordEvent(type, record, payload);
}

}  // namespace

void PedReplay_RegisterDamageTypes() {
    DamageRecordState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (qv_AR_GetState() == 0) return;
    if (state.types[0] && state.generation == qv_AR_GetSessionTypesGeneration()) return;
    state.generation = qv_AR_GetSessionTypesGeneration();
    state.types[kPedRecordDamage] = qv_AR_RegisterSessionType(kPedDamageBytes, nullptr, nullptr, &PlayDamage, 0,
                                                              kReverseMode, nullptr, "sDamageAR", kSearchWindowMs);
    state.types[kPedRecordDamageAmount] =
        qv_AR_RegisterSessionType(kPedDamageAmountBytes, nullptr, nullptr, &PlayDamageAmount, 0, kReverseMode, nullptr,
                                  "sDamageAmountAR", kSearchWindowMs);
    state.types[kPedRecordDamageInterpolation] =
        qv_AR_RegisterSessionType(kPedDamageInterpolationBytes, nullptr, nullptr, &PlayDamageInterpolation, 0,
                                  kReverseMode, nullptr, "sDamageAmInterpolOverAR", kSearchWindowMs);
    state.types[kPedRecordTextureSwap] =
        qv_AR_RegisterSessionType(kPedTextureSwapBytes, nullptr, nullptr, &PlayTextureSwap, 0, kReverseMode, nullptr,
                                  "sTextureSwapAR", kSearchWindowMs);
}

qvARSessionType* PedReplay_GetDamageType(PedDamageRecordType type) {
    if (type < 0 || type >= kPedDamageRecordTypeCount) return nullptr;
    DamageRecordState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.generation == qv_AR_GetSessionTypesGeneration() ? state.types[type] : nullptr;
}

void PedReplay_RecordDamage(PedAppData* record, std::int32_t oldType, std::int32_t newType) {
    const std::int32_t payload[2] = {oldType, newType};
    Record(kPedRecordDamage, record, payload);
}

void PedReplay_RecordDamageAmount(PedAppData* record, float oldTarget, float oldPrevious, float newTarget,
                                  float newPrevious) {
    const float payload[4] = {oldTarget, oldPrevious, newTarget, newPrevious};
    Record(kPedRecordDamageAmount, record, payload);
}

void PedReplay_RecordDamageInterpolation(PedAppData* record, float target, float previous) {
    const float payload[2] = {target, previous};
    Record(kPedRecordDamageInterpolation, record, payload);
}

void PedReplay_RecordTextureSwap(PedAppData* record, std::int32_t position, std::int32_t newIndex,
                                 std::int32_t oldIndex) {
    const std::int32_t payload[4] = {position, newIndex, oldIndex, 0};
    Record(kPedRecordTextureSwap, record, payload);
}

void PedReplay_ClampDamagePair(float& target, float& previous) {
    // Written as comparisons so that a value that is not a number lands on 0.
    target = target > 0.0f ? (target < 1.0f ? target : 1.0f) : 0.0f;
    previous = previous > 0.0f ? (previous < target ? previous : target) : 0.0f;
}
