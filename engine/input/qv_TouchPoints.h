// qv_TouchPoints: the touch-point map, the contacts the menus read as their touch input.
//
// One entry per touch identifier with the contact's position (client pixels) and flag bytes, the first of
// which marks a contact made since the menus last looked. The window's touch messages and the mouse's
// touch emulation add, move and remove entries; the menus read them every frame. The map has room for 16
// contacts, the records the display resets when its size changes; a contact beyond those is not kept.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

inline constexpr int kQvTouchPoints = 16;
// flags[0]: the contact is new since the last read.
inline constexpr std::uint8_t kQvTouchNewContact = 0x01;

struct qvTouchPoint {
    std::int32_t id;
    float x;
    float y;
    std::uint8_t flags[4];
    bool used;
};

struct qvTouchPointMap {
    qvTouchPoint points[kQvTouchPoints];
};

// The engine's touch-input flag, copied from the start-up parameters: while set the menus treat input as
// touch and their pointer follows the touch points.
extern bool qv_TouchInputEnabled;

// The entry of an identifier, or null.
qvTouchPoint* qv_TouchPoints_Find(std::int32_t id);
// The entry of an identifier, made (at 0, 0, marked new) when absent; null when 16 contacts are held.
qvTouchPoint* qv_TouchPoints_Insert(std::int32_t id);
// Removes an identifier's entry; false when there is none.
bool qv_TouchPoints_Remove(std::int32_t id);
// Removes every entry.
void qv_TouchPoints_Clear();
int qv_TouchPoints_Count();
// The index-th entry in ascending identifier order, or null past the last.
const qvTouchPoint* qv_TouchPoints_At(int index);
// Every record back to its default (free, zeroed), as the display does after its size changed.
void qv_Input_ResetTouchPoints();
