/*
 * Applies changes to a tuning record and rederives its packed colour and drawing mode after each
 * one. The change functions store first and then refresh, so the derived words reflect the new
 * data. The record's refreshing flag is shared by both steps and stops a refresh from nesting.
 * Null records are ignored throughout.
 */
#include "engine/maths/geometry/qv_TuningRecord.h"

namespace {

constexpr float kQvChannelScale = 255.0f;

// Expects 0 to 1: 0.5 gives 127. The mask keeps a larger value from spilling into the neighbouring
// channel.
std::uint32_t Channel(float value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * kQvChannelScale)) & 0xFFu; }

bool IsZero(const qvV3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

void RefreshUnlessRunning(qvTuningRecord* record) {
    if (record && !record->refreshing) qv_TuningRecord_Refresh(record);
}

}  // namespace

void qv_TuningRecord_Refresh(qvTuningRecord* record) {
    if (!record || record->refreshing) return;
    record->refreshing = true;
    // Must precede the mode choice, which tests this word. Alpha counts: opaque black packs to
    // 0xFF000000 and so selects the colour mode if nothing ranks above it.
    record->packedColour = Channel(record->colour[3]) << 24 | Channel(record->colour[0]) << 16 |
                           Channel(record->colour[1]) << 8 | Channel(record->colour[2]);
    if (!record->points[0].empty() || !record->points[1].empty()) {
        record->drawMode = kQvTuningDrawPoints;
    } else if (!IsZero(record->vectors[0]) || !IsZero(record->vectors[1])) {
        record->drawMode = kQvTuningDrawVectors;
    } else if (record->packedColour != 0) {
        record->drawMode = kQvTuningDrawColour;
    }
    record->refreshing = false;
}

void qv_TuningRecord_AddPoint(qvTuningRecord* record, const qvV3& point) {
    if (!record) return;
    record->points[0].push_back(point);
    RefreshUnlessRunning(record);
}

void qv_TuningRecord_AddEntry(qvTuningRecord* record, int list, std::uint32_t entry) {
    if (!record || list < 0 || list > 1) return;
    record->entries[list].push_back(entry);
    RefreshUnlessRunning(record);
}

void qv_TuningRecord_SetValue(qvTuningRecord* record, std::int32_t value) {
    if (!record) return;
    record->value = value;
    RefreshUnlessRunning(record);
}
