// engine/physics/core: what every part of the physics layer shares: the error report, the per-tick
// scratch memory, and the records of bodies, worlds and joints.
//
// qv_PhysError: the physics error report. Every internal physics error goes first to the installed
// hook (so a game can log or react) and then to the engine's fatal error, titled "Physics Error",
// with the text "<code>) <message>" or, without a message, "Error = <code>". Whether that stops the
// program is the engine's fatal-error setting; when it returns, the caller carries on.
//
// Codes: 1 form kind not handled, 5 joint type not handled, 6 scratch overrun, 8 joint or limit kind
// not handled, 10 not a number or a corrupt group, 13 zero mass.
#pragma once

namespace QV {
class Lump;
}

using qvPhysicsErrorHook = void (*)(int code, const char* message);

inline constexpr int kQvPhysErrFormKind = 1;
inline constexpr int kQvPhysErrJointType = 5;
inline constexpr int kQvPhysErrScratch = 6;
inline constexpr int kQvPhysErrJointKind = 8;
inline constexpr int kQvPhysErrNotANumber = 10;
inline constexpr int kQvPhysErrZeroMass = 13;

void qv_Physics_Error(int code, const char* message);
// The debug lump's description a fatal error writes to the diagnostics log (nothing for a lump without a
// physics object): its name and recorded id, its matrix and its body's, the body's velocities, impact
// count and mass, the date and time, then each body chained after it with its position and velocity.
// qv_Physics_Init installs it as the fatal error's describer.
void qv_Physics_DescribeDebugLump(QV::Lump* lump);
// Installs (or, with null, removes) the hook. Plain global: set it on the physics thread.
void qv_Physics_SetErrorHook(qvPhysicsErrorHook hook);
qvPhysicsErrorHook qv_Physics_GetErrorHook();
