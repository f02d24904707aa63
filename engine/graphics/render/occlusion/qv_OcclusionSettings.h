// The occlusion settings: one process-wide record that tunes occlusion culling (the tome set to load, how
// shadow casters are culled, the kit's accuracy values, distance limits and the minimum screen
// contribution per object size class). The level's set-up script ("umbra.setup") writes its script-visible
// part through the Lua function "umbra_setup"; engine code and the debug commands use the accessors.
//
// The record exists from graphics start (qv_OcclusionSettings_Create) to shutdown; every accessor answers
// its fallback while there is none.
//
// Threads: written on the main thread (by Lua under the state's lock, or by the debug commands) and read
// by query jobs on workers without a lock: each number is one relaxed 32-bit atomic, so a reader may see
// part of a change but never a torn value. The tome set's name is guarded by a mutex.
#pragma once

#include <cstdint>
#include <string>

namespace QV {

class CLuaStack;

inline constexpr int kQvOcclusionSizeClasses = 8;
// The world detail's kinds: default, accessory, ped, vehicle, powerup, hair.
inline constexpr int kQvOcclusionDetailKinds = 6;
inline constexpr int kQvShadowCullingMask = 0;
inline constexpr int kQvShadowCullingPlane = 1;
inline constexpr const char* kQvTomeSetMacro = "$TOME_SET$";
inline constexpr const char* kQvNoTomeSet = "NO_DATA";

}  // namespace QV

// Makes the record with its defaults (replacing none when one exists), sets "$TOME_SET$" to "NO_DATA" and
// registers "umbra_setup" with the shared scripting host (when there is one).
void qv_OcclusionSettings_Create();
void qv_OcclusionSettings_Delete();
bool qv_OcclusionSettings_Exists();
// The body of "umbra_setup" (for hosts of their own).
int qv_OcclusionSettings_ScriptFunction(QV::CLuaStack& stack);
// Registers "umbra_setup" with the shared scripting host again (a host made after the record).
void qv_OcclusionSettings_RegisterScriptFunction();
// Under the scripting host's use, unloads the set-up module and requires it again (optionally), so that
// its assignments run again. Nothing for an empty name.
void qv_OcclusionSettings_ReloadSetupScript(const char* module);

// The tome set (empty without a record); setting it also sets "$TOME_SET$".
std::string qv_OcclusionSettings_GetTomeSet();
void qv_OcclusionSettings_SetTomeSet(const char* name);

int qv_OcclusionSettings_GetShadowCullingMethod();  // fallback 1
void qv_OcclusionSettings_SetShadowCullingMethod(int method);
float qv_OcclusionSettings_GetCameraTranslationUncertainty();
void qv_OcclusionSettings_SetCameraTranslationUncertainty(float value);
float qv_OcclusionSettings_GetAccurateOcclusionThreshold();
void qv_OcclusionSettings_SetAccurateOcclusionThreshold(float value);
int qv_OcclusionSettings_GetStaticCullingPercentage();
float qv_OcclusionSettings_GetStaticCullingDistance();
// Static culling back to 100 % and the largest float.
void qv_OcclusionSettings_ResetStaticCulling();
int qv_OcclusionSettings_GetShadowCullingPercentage();
float qv_OcclusionSettings_GetShadowCullingDistance();
// The distance becomes percentage x 200 x 0.01.
void qv_OcclusionSettings_SetShadowCullingPercentage(int percentage);
int qv_OcclusionSettings_GetLightCullingPercentage();
float qv_OcclusionSettings_GetLightCullingDistance();
// The distance becomes 10 raised to (percentage x 0.01 x 2 + 1).
void qv_OcclusionSettings_SetLightCullingPercentage(int percentage);
// Both light culling numbers as given (the shadow quality's row).
void qv_OcclusionSettings_SetLightCulling(int percentage, float distance);
// The world detail's six levels (default, accessory, ped, vehicle, powerup, hair) as both the current
// (set 0) and the wanted (set 1) ones; a level outside answers 0.
void qv_OcclusionSettings_SetDetailLevels(const std::int32_t levels[QV::kQvOcclusionDetailKinds]);
std::int32_t qv_OcclusionSettings_GetDetailLevel(int set, int kind);
float qv_OcclusionSettings_GetCubeMapCullingDistance();
void qv_OcclusionSettings_SetCubeMapCullingDistance(float distance);
// Per size class (a class above 7 is class 7; below 0 is class 0).
int qv_OcclusionSettings_GetContributionPercentage(int sizeClass);
float qv_OcclusionSettings_GetMinimumContribution(int sizeClass);  // fallback 100
void qv_OcclusionSettings_SetContribution(int sizeClass, int percentage, float value);
// Minimum contribution x scale (fallback 0).
float qv_OcclusionSettings_GetThreshold(int sizeClass);
// The smallest positive minimum contribution (the first when none is positive; fallback 0).
float qv_OcclusionSettings_GetSmallestContribution();
float qv_OcclusionSettings_GetContributionScale();
void qv_OcclusionSettings_ResetContributionScale();
float qv_OcclusionSettings_GetOverrideScale();
void qv_OcclusionSettings_GetOverridePosition(float out[3]);
void qv_OcclusionSettings_SetOverridePosition(const float position[3]);
void qv_OcclusionSettings_SetOverride(const float position[3], float scale);
// The override scale and position back to 0.
void qv_OcclusionSettings_ResetOverride();
