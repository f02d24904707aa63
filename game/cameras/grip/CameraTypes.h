// The camera types of a camera grip: the states of its camera state machine, each naming a mount, and
// the events that move between them.
#pragma once

#include <cstdint>

inline constexpr int kCameraTypeMainChase = 0;
inline constexpr int kCameraTypeFloating = 1;
inline constexpr int kCameraTypeBumper = 2;
inline constexpr int kCameraTypeInCar = 3;
inline constexpr int kCameraTypePoint = 4;
inline constexpr int kCameraTypePanning = 5;     // replay camera
inline constexpr int kCameraTypeAction = 6;      // replay camera
inline constexpr int kCameraTypePlaceable = 7;   // replay camera
inline constexpr int kCameraTypePedInspection = 8;
inline constexpr int kCameraTypePedOverhead = 9;
inline constexpr int kCameraTypePedFloating = 10;
inline constexpr int kCameraTypeFixed = 11;
inline constexpr int kCameraTypeNone = 12;       // no mount: the current one stays
inline constexpr int kCameraTypeLumpInspection = 13;
inline constexpr int kCameraTypeWinChase = 14;
inline constexpr int kCameraTypePlayer = 15;     // the player's own mount, whichever it is
// Types 0..14 may have a mount.
inline constexpr int kCameraMountSlots = 15;
// The player camera type before any was chosen.
inline constexpr int kCameraTypeUnset = 0xFFFF;

// Events of the camera state machine.
inline constexpr std::uint16_t kCameraEventNext = 0;
inline constexpr std::uint16_t kCameraEventWin = 1;
inline constexpr std::uint16_t kCameraEventPlayer = 3;
inline constexpr std::uint16_t kCameraEventPedInspection = 4;
inline constexpr std::uint16_t kCameraEventPedOverhead = 5;
inline constexpr std::uint16_t kCameraEventPedFloating = 6;
inline constexpr std::uint16_t kCameraEventFocus = 7;

// The settings name of a type's mount and the text key the grip keeps with it (null for none).
const char* qv_CameraType_SettingsName(int type);
const char* qv_CameraType_TextKey(int type);
// Replay cameras never become the player's mount.
constexpr bool qv_CameraType_IsReplay(int type) {
    return type == kCameraTypePanning || type == kCameraTypeAction || type == kCameraTypePlaceable;
}
