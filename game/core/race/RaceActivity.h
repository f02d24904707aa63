// RaceActivity: how often a race did the things a player sees it do (a driver figure posed, a body that
// bled, a spark, a skid mark, a crumple, a crash sound, a pedestrian that fled, a power-up picked up), one
// counter for each, so that a run nobody watches (a benchmark, a scripted run, a test) can say afterwards
// whether its race showed them. The race zeroes the counters when it is made and its results block logs
// every one ("Race activity: <name> <count>", RaceProgressLog).
//
// The counters only count: nothing in the game reads them to decide anything.
//
// Threads: any thread notes (relaxed atomic additions: only the totals matter; the named counters under a
// lock of their own); the race reads and resets on the game-update thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

enum RaceActivity : int {
    kRaceActivity_DriverPosed,        // a seated driver figure's bones posed for a frame
    kRaceActivity_PedKilled,          // a pedestrian died
    kRaceActivity_BloodPool,          // a dead body's blood pool laid
    kRaceActivity_BloodSplat,         // a blood splat laid on the ground or on an accessory
    kRaceActivity_BloodSplatter,      // a blood splatter laid
    kRaceActivity_HitEffect,          // a vehicle's hit effect started at a contact
    kRaceActivity_ScrapeSparks,       // a vehicle's scrape effect (its sparks) started
    kRaceActivity_ImpactMark,         // an impact mark placed where a vehicle hit
    kRaceActivity_SkidMarking,        // a vehicle's frame that laid skid marks
    kRaceActivity_Crumple,            // a vehicle part's crumple written into its model
    kRaceActivity_CrashSound,         // a vehicle's crash sound started
    kRaceActivity_HudPosition,        // a local player's race position changed on the HUD
    kRaceActivity_HudLaps,            // a local player's laps line changed on the HUD
    kRaceActivity_HudSpeed,           // a local player's speed read-out changed
    kRaceActivity_HudDamage,          // a local player's damage panel changed
    kRaceActivity_HudRaceOrder,       // the HUD's race order changed
    kRaceActivity_HudAnnouncement,    // an announcement queued on the HUD
    kRaceActivity_PowerupAwarded,     // a power-up given to a vehicle (a pick-up collected)
    kRaceActivity_PowerupFired,       // a held power-up used
    kRaceActivity_CameraFollowed,     // a frame the race camera moved after the target it follows
    kRaceActivity_PedWalkTarget,      // a pedestrian chose a new place to walk to
    kRaceActivity_PedScared,          // a pedestrian took fright
    kRaceActivity_VehicleWrecked,     // a vehicle wrecked (its wreck handled: drivers out, the blast)
    kRaceActivity_WreckExplosion,     // a wrecked vehicle's explosion effect started
    kRaceActivity_VehicleSplit,       // a car cut in two (its twin put in the world)
    kRaceActivity_DecalDirt,          // dirt thrown onto a vehicle's bodywork
    kRaceActivity_DecalSoot,          // soot left on a burning vehicle's bodywork
    kRaceActivity_WaterSplash,        // an object or a vehicle entered water (its splash started)
    kRaceActivity_BreakableBroken,    // a breakable accessory broke into its replacement
    kRaceActivityCount
};

// Adds n to the counter.
void RaceActivity_Note(RaceActivity what, std::int64_t n = 1);
std::int64_t RaceActivity_Get(RaceActivity what);
// Every counter back to 0.
void RaceActivity_Reset();
// The counter's name in the log ("driver poses", ...).
const char* RaceActivity_Name(RaceActivity what);

// Counters known by name only (one per power-up type, say), kept beside the fixed ones, reset with them and
// logged after them in name order.
void RaceActivity_NoteNamed(const std::string& name, std::int64_t n = 1);
std::map<std::string, std::int64_t> RaceActivity_GetNamed();
