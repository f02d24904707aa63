// The methods scripts call on a "qvLump" value (lump:GetPos() ...): its physics object, position and
// matrix, pushes on its body, a speed cap, a random number fixed to the lump, and starting an effect
// found by name below it.
//
//   GetDynamics()            the body as a "qvDynObject" (one that holds nothing without a body)
//   GetPos(), GetMatrix()    copies of the local matrix's translation and of the matrix
//   AddForce(v), AddImpulse(v)   both queue a force request for one step (nothing for a body out of world)
//   AddImpulseAt(v, f)       a queued impulse at the point f (fractions) of the hierarchy's box
//   AddForceAt(v, f)         force x step applied at once at the point f of the shape's box; flag 0x8000
//   LimitSpeedMPH(s)         caps the world velocity at s x 0.447 m/s
//   DeterministicRandom(n)   0 .. n - 1 from the lump's user word (the same lump, the same answer)
//   ActivateVfxInstance([name])  true when the named lump of the subtree carries an effect instance,
//                                whose start is then queued (unless it plays or waits for its start)
//
// Where the data leaves no sound answer the methods refuse rather than guess, with one log line each: a
// value holding no lump (the constructor without an argument makes one) does nothing and gives its
// result's default; a hierarchy without bounds takes no impulse; a negative or NaN speed caps nothing.
//
// Threads: the Lua state's (under its lock); the physics writes are the script thread's, as for every
// script that moves bodies.
#pragma once

// Installs the methods on the "qvLump" class (the effects' start-up calls it).
void qv_VFX_InstallLumpMethods();
