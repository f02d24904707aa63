// LevelSubstances: how a level tunes the built-in substances before it loads, and the track's look-ups of
// substances by name.
//
// The tuning gives the ground kinds a car races on their tyre surface values (slip, friction multiplier,
// bumpiness magnitude, bumpiness wavelength, rolling resistance: the substance's surface block, made on
// first use), takes the bounce out of every built-in substance but rubber, and gives road tarmac a gentle
// bumpiness. It runs at the start of every level load, so a level's own set-up script can change the
// values again afterwards.
//
// Threads: the race's set-up steps (the substance table is process-wide and not locked).
#pragma once

#include <string>

struct qvSubstance;

void Level_TuneSubstances();
// The substance record of a name (its registered name), null when there is none.
const qvSubstance* Level_FindSubstance(const std::string& name);
// Stores the five surface values in the surface block of the built-in substance of that name (made on
// first use); an unknown name changes nothing.
void Level_SetSubstanceExtra(const std::string& name, float slip, float friction, float bumpMagnitude,
                             float bumpWavelength, float rollingResistance);
// The substance of a non-empty known name, else the default substance.
const qvSubstance* Level_GetSubstanceOrDefault(const std::string& name);
