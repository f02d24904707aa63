// What the camera mounts' effects write outside the cameras: UI properties of the menus (found by the
// CRC-32 of their names) and the first view's post-process values. Each does nothing while its owner is
// absent from the camera-services record.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/CGameUI.h"

namespace camera_effects {

// Angles: degrees to radians, and a quarter and a half turn in radians.
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kQuarterTurn = 1.5707964f;
inline constexpr float kHalfTurn = 3.1415927f;

// Post-process value names.
inline constexpr const char* kColourHsb = "colour_hsb";
inline constexpr const char* kMotionBlurEnabled = "motionblur_enabled";

// The menus' input source (GameUI_GetInputSourceType) while the player uses the mouse and keyboard: the
// camera controls read the mouse then.
inline constexpr int kMenusMouseSource = kGameUIMouseInputMode;
// Whether the menus' input source is the mouse and keyboard.
bool IsMenusMouseSource();

// The key of a UI property: the CRC-32 of its name.
std::uint32_t UiKey(const char* name);

void SetUiBool(const char* name, bool value);
// The same by key (a property whose key a caller keeps).
void SetUiBoolByKey(std::uint32_t key, bool value);
bool GetUiBoolByKey(std::uint32_t key);
void SetUiS32(const char* name, std::int32_t value);
void SetUiS32ByKey(std::uint32_t key, std::int32_t value);
// The key of "screen_blood_splats", the menus' switch for blood on the screen (worked out once).
std::uint32_t PropKey_ScreenBloodSplats();
void SetUiU32(const char* name, std::uint32_t value);
void SetUiFloat(const char* name, float value);
// Reads of UI properties: false, 0 or "" without the menus or the property.
bool GetUiBool(const char* name);
float GetUiFloat(const char* name);
std::string GetUiString(const char* name);

}  // namespace camera_effects
