// One-line accessors that the effect records share: a map look-up that answers a pointer or null, the
// current element of an array record, and the reset of a cursor record.
#pragma once

#include <cstdint>

// The pointer a key maps to, or null when the key is absent.
template <class Map, class Key>
auto qv_Map_FindPointer(const Map& map, const Key& key) -> typename Map::mapped_type {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second;
}

// A record holding the start of an array and a current index.
template <class T>
struct qvArrayRecord {
    T* start = nullptr;
    std::int32_t index = 0;
};
template <class T>
T* qv_Array_CurrentElement(const qvArrayRecord<T>& record) {
    return record.start + record.index;
}

// A record holding a start, a position and two counters.
template <class T>
struct qvCursorRecord {
    T* start = nullptr;
    T* position = nullptr;
    std::int32_t counters[2] = {};
};
template <class T>
void qv_Cursor_Reset(qvCursorRecord<T>& cursor) {
    cursor.position = cursor.start;
    cursor.counters[0] = cursor.counters[1] = 0;
}
