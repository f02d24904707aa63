// The script methods of "qvDynObject": what scripts read and write of a simple dynamic object. Every
// method marks in the object's script-access word what it touched (kQvDynScript*), for the dynamics to
// see which bodies scripts drive. A value holding no object reads as 0, nil or (0, 0, 0) and writes
// nothing; a value whose object was deleted is one, and the position and matrix references it handed out
// are invalid references from then on.
#pragma once

#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

// scriptAccess bits.
inline constexpr std::uint32_t kQvDynScriptReadVelocity = 0x4000;
inline constexpr std::uint32_t kQvDynScriptWroteVelocity = 0x8000;
inline constexpr std::uint32_t kQvDynScriptReadPlacement = 0x10000;
inline constexpr std::uint32_t kQvDynScriptReadMass = 0x20000;
static_assert(qv_FlagBits_Distinct({kQvDynScriptReadVelocity, kQvDynScriptWroteVelocity, kQvDynScriptReadPlacement,
                                    kQvDynScriptReadMass}),
              "each script-access bit has one meaning");

// Installs the methods in the class's rows and the handles' tracking. Call at start-up, before script
// states register the classes.
void qv_DynSimpleObject_InstallLuaMethods();
