// qvTuningRecord: the vehicle tuning record the set-up tools draw from: two vectors, a colour, two point
// lists, two entry lists and an integer value, with the packed colour word and the drawing mode its
// refresh derives. What the fields stand for belongs to the vehicle tuning code; these operations keep
// the derived words current after every change.
//
// Refresh: the colour's four floats packed into an ARGB word (each times 255, truncated, alpha in the top
// byte), and the drawing mode: 4 when either point list has entries, otherwise 1 when either vector is not
// zero, otherwise 5 when the colour word is not 0, otherwise as it was. A refresh that is already running
// (the record is changed from inside it) runs no second one.
//
// Threads: one thread at a time, the record's owner.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

inline constexpr std::int32_t kQvTuningDrawPoints = 4;
inline constexpr std::int32_t kQvTuningDrawVectors = 1;
inline constexpr std::int32_t kQvTuningDrawColour = 5;

struct qvTuningRecord {
    qvV3 vectors[2] = {};
    float colour[4] = {};  // red, green, blue, alpha
    std::vector<qvV3> points[2];
    std::uint32_t packedColour = 0;
    std::int32_t drawMode = 0;
    bool refreshing = false;
    std::vector<std::uint32_t> entries[2];
    std::int32_t value = 0;
};

// The refresh alone.
void qv_TuningRecord_Refresh(qvTuningRecord* record);
// Each change, followed by the refresh: a point appended to point list 0, an entry appended to entry list
// n (0 or 1; any other list changes nothing), the integer value set.
void qv_TuningRecord_AddPoint(qvTuningRecord* record, const qvV3& point);
void qv_TuningRecord_AddEntry(qvTuningRecord* record, int list, std::uint32_t entry);
void qv_TuningRecord_SetValue(qvTuningRecord* record, std::int32_t value);
