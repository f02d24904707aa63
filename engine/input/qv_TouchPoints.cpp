/*
 * Stores touch contacts in a fixed array inside the input state, where the used flag alone tells a
 * held slot from a free one. Lookups, inserts and removals scan that array by identifier, and a
 * removed slot is free for the next insert. Pointers handed out refer to the slots themselves, so
 * they do not follow a contact once it is removed.
 */
#include "engine/input/qv_TouchPoints.h"

#include "engine/input/qv_InputState.h"

#include <algorithm>
#include <cstring>

bool qv_TouchInputEnabled = false;

namespace {

qvTouchPointMap& Map() { return qv_Input_State().touchPoints; }

}  // namespace


qvTouchPoint* qv_TouchPoints_Find(std::int32_t id) {
    for (qvTouchPoint& point : Map().points) {
        if (point.used && point.id == id) return &point;
    }
    return nullptr;
}

qvTouchPoint* qv_TouchPoints_Insert(std::int32_t id) {
    // Returning the held entry unchanged keeps identifiers unique and does not mark the contact
    // new again.
    if (qvTouchPoint* existing = qv_TouchPoints_Find(id)) return existing;
    for (qvTouchPoint& point : Map().points) {
        if (point.used) continue;
        point = {};
        point.id = id;
        point.used = true;
        point.flags[0] = kQvTouchNewContact;
        return &point;
    }
    return nullptr;
}

bool qv_TouchPoints_Remove(std::int32_t id) {
    qvTouchPoint* point = qv_TouchPoints_Find(id);
    if (!point) return false;
    *point = {};
    return true;
}

void qv_TouchPoints_Clear() {
    for (qvTouchPoint& point : Map().points) point = {};
}

int qv_TouchPoints_Count() {
    const qvTouchPointMap& map = Map();
    return static_cast<int>(std::count_if(std::begin(map.points), std::end(map.points),
                                          [](const qvTouchPoint& point) { return point.used; }));
}

const qvTouchPoint* qv_TouchPoints_At(int index) {
    if (index < 0) return nullptr;
    // Array order depends on which slots were free, so the used ones are sorted through pointers,
    // leaving the map untouched. With 31 and 11 held, index 0 gives 11 and index 2 gives null.
    const qvTouchPoint* ordered[kQvTouchPoints];
    int count = 0;
    for (const qvTouchPoint& point : Map().points) {
        if (point.used) ordered[count++] = &point;
    }
    if (index >= count) return nullptr;
    std::sort(ordered, ordered + count, [](const qvTouchPoint* a, const qvTouchPoint* b) { return a->id < b->id; });
    return ordered[index];
}

void qv_Input_ResetTouchPoints() { std::memset(&Map(), 0, sizeof(qvTouchPointMap)); }
