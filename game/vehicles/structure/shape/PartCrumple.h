// The part's side of crumpling: requests forwarded to the part's crumple model, the begin and end of a
// crumple update, the crush amount that follows a commit, and the vertex writes a replay leaves pending.
// Each does nothing for a part without a crumple model (and the requests nothing for a solid part).
//
// Threads: one damage job per zone runs the requests of a part; begin, end, commit and the vertex writes
// run once per part.
#pragma once

#include <cstdint>

class CCarStructure;
class CVehiclePart;
struct CCrumpleJitter;
struct CCrumplePlanePush;
struct CCrumpleSettleStep;
struct CCrumpleTwist;
struct VehicleCollisionRecord;

void VehiclePart_Twist(CVehiclePart* part, std::int32_t zone, const CCrumpleTwist& twist, CCrumpleJitter* jitter);
void VehiclePart_PushByPlane(CVehiclePart* part, std::int32_t zone, const CCrumplePlanePush& push,
                             CCrumpleJitter* jitter);
// Random crumpling of the zone: amplitude Crushability x min(amount, 1) x the vehicle's random crumpling
// maximum, seeded from the part's index, the mechanics time and the zone.
void VehiclePart_Jitter(CVehiclePart* part, float amount, std::int32_t zone);
// The first call of a crumple update makes the current shape the rest shape; every call ANDs its commit
// flag into the part's.
void VehiclePart_BeginCrumple(CVehiclePart* part, bool commit, float level);
// Settles the part's model with the stored commit flag, which is then cleared.
void VehiclePart_EndCrumple(CVehiclePart* part, float level, CCrumpleSettleStep* step);
// Writes the model's vertices when a commit in replay left them pending.
void VehiclePart_WriteCrumpleVertices(CVehiclePart* part);
// Every part's pending vertex writes, when the structure has any.
void CarStructure_WriteCrumpleVertices(CCarStructure* structure);
// Commits the model; the crush amount becomes its mean displacement, with its events and crash sound.
float VehiclePart_UpdateCrushAmount(CVehiclePart* part, bool quiet);
// A crushable part that is attached and with its own car is crushed by the collision (unless quiet).
void VehiclePart_CrushFromCollision(CVehiclePart* part, const VehicleCollisionRecord& record, bool quiet);
// Every crumple point of the subtree's crushable parts back at its committed place, shown, and changed;
// detached and hanging parts below the first are skipped with their subtrees.
void VehiclePart_ResetCrumpleState(CVehiclePart* part);
