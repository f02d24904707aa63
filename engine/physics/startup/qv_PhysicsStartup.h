// engine/physics/startup: the physics module's start-up and shut-down, above every other folder of the
// library. Starting the module wires its folders together: the bodies' lump hooks, the clock and its
// records, the island gathering and solve installed into the step, the collision caches' sweep and surface
// hooks, the contact reports at the step's hook entry 0 and the substance table; shutting it down undoes
// them and puts the session back to its starting values.
//
// Threads: the game-update thread, which qv_Physics_Init records as the physics thread.
#pragma once

// Makes the default world live, registers "MAKE_MATRIX_GLOBAL" and fills the lump hooks.
void* qv_Physics_Init();
int qv_Physics_Shutdown();
