// The maker of a vehicle's fire effects (its smoke, fire, heat haze and their sounds): the vehicle builds
// one for its rig through it. The effects are the game view's, which sits above the vehicles, so the
// application installs the view's maker at its start-up; without one a vehicle simply has no fire effects.
//
// The attachment made belongs to whoever adds it to a rig (the rig deletes it with itself).
//
// Threads: installed and cleared on the main thread while no vehicle is being made.
#pragma once

class qvDynRigAttachment;

using FireEffectsMaker = qvDynRigAttachment* (*)();

// Installs the maker (null: vehicles get no fire effects).
void FireEffects_SetMaker(FireEffectsMaker maker);
// A new attachment from the installed maker, or null.
qvDynRigAttachment* FireEffects_Make();
