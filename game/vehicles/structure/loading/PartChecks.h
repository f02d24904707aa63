// The checks a part's scene lump gets once its crumple model exists: the lump should carry a model, and the
// model should not be too small to be a part. They only write to the engine log, for the vehicle's authors;
// nothing is changed and loading never stops.
#pragma once

namespace QV {
class Lump;
}
class CCarStructure;
class CVehiclePart;

// The size checks against the game's thresholds (crushable or solid), and "has no model" unless the part has
// a wheel role of its own (a physics property or an indexed physics property).
void PartChecks_Run(QV::Lump* lump, const CCarStructure* structure, const CVehiclePart* part);

// The volume of the extents, and the area of the face across the smallest one (the two larger extents).
float PartChecks_Volume(float dx, float dy, float dz);
float PartChecks_Area(float dx, float dy, float dz);
