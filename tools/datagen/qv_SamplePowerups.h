// The sample's power-up pick-ups: one accessory type per power-up type ("Accessories\pup_<type>", the type
// named by its "type" key), and where each level places them, its powerups module ("levels.<level>.powerups",
// made here from the level's own layout). The power-up types themselves are written by hand
// ("powerups\Types\<TYPE>\<TYPE>.xml"): between them they are of every kind a type can be (instant, timed,
// activated, momentary, activated and fused), of every scope (a player's, the race's, none) and aim at every
// kind of target (the owner, other cars, their loose parts, pedestrians, accessories).
//
// A pick-up is a box on the road whose marker breaks (and vanishes) under any push harder than its own
// weight, so that a car driving through it breaks it and collects the power-up; it comes back a second
// later (the race-wide blackout fifteen).
//
// Threads: call from one thread; the graphics data's hooks installed and the file layer started.
#pragma once

#include <string>
#include <vector>

// The power-up types, in the order the levels place them.
std::vector<std::string> qv_Datagen_SamplePowerupTypes();
// The files qv_Datagen_WriteSamplePowerups writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SamplePowerupFiles();
// Writes them below dataRoot; false when a file cannot be written.
bool qv_Datagen_WriteSamplePowerups(const std::string& dataRoot);
