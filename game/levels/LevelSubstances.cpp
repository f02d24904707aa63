/*
 * Applies fixed tuning to the built-in substances and answers look-ups by name. Tuning first
 * writes the surface rows, then clears restitution, then edits tarmac's description; all of it
 * goes to the shared substance table by slot.
 */
#include "game/levels/LevelSubstances.h"

#include <strings.h>

#include "engine/physics/substances/qv_Substances.h"

namespace {

struct SurfaceRow {
    const char* name;
    qvSubstanceSurface surface;
};

// Grass and dirt slip and shake; the hard roads grip evenly.
constexpr SurfaceRow kQvTunedSurfaces[] = {
    {"SHORT_GRASS", {{0.1f, 0.6f, 0.05f, 3.0f, 0.1f}}},
    {"DIRT_TRACK", {{0.05f, 0.7f, 0.07f, 3.0f, 0.1f}}},
    {"ROAD_TARMAC", {{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}}},
    {"ROUGH_CONCRETE", {{0.0f, 1.0f, 0.0f, 1.0f, 0.0f}}},
};
// The one built-in substance that keeps its bounce.
constexpr const char* kQvBouncySubstance = "RUBBER";
constexpr const char* kQvTarmac = "ROAD_TARMAC";
constexpr float kQvTarmacBumpMagnitude = 0.1f;
constexpr float kQvTarmacBumpWavelength = 2.0f;
constexpr float kQvTarmacBumpIrregularity = 100.0f;

// The slot of a built-in substance's name, or -1 when no built-in has it.
int BuiltInSlot(const std::string& name) {
    // Index 0 is ambiguous: it can be a real match or the answer for an unknown name. The name is
    // therefore compared with that of slot 0, so an unknown name cannot alter the default
    // substance.
    const int slot = qv_Substance_IndexOf(name.c_str());
    if (slot == 0 && strcasecmp(name.c_str(), qv_Substance_NameOf(0).c_str()) != 0) return -1;
    return slot;
}

}  // namespace

void Level_SetSubstanceExtra(const std::string& name, float slip, float friction, float bumpMagnitude,
                             float bumpWavelength, float rollingResistance) {
    const int slot = BuiltInSlot(name);
    if (slot < 0) return;
    qv_Substance_SetSurface(slot, qvSubstanceSurface{{slip, friction, bumpMagnitude, bumpWavelength, rollingResistance}});
}

void Level_TuneSubstances() {
    for (const SurfaceRow& row : kQvTunedSurfaces) {
        // The values stand in the parameter order of Level_SetSubstanceExtra: slip, friction, bump
        // magnitude, bump wavelength, rolling resistance.
        const float* v = row.surface.values;
        Level_SetSubstanceExtra(row.name, v[0], v[1], v[2], v[3], v[4]);
    }
    for (int slot = 0; slot < kQvSubstanceBuiltIns; ++slot) {
        if (strcasecmp(qv_Substance_NameOf(slot).c_str(), kQvBouncySubstance) == 0) continue;
        // Slots not in use are left alone.
        if (qv_Substance_IsUsed(slot)) qv_Substance_SetRestitution(slot, 0.0f);
    }
    const int tarmac = BuiltInSlot(kQvTarmac);
    if (tarmac < 0 || !qv_Substance_IsUsed(tarmac)) return;
    qvSubstanceDesc description;
    // The whole description is read, three fields are changed and it is written back, so tarmac
    // keeps its other properties, including the restitution just set to zero.
    qv_Substance_GetDescription(&description, tarmac);
    description.bumpMagnitude = kQvTarmacBumpMagnitude;
    description.bumpWavelength = kQvTarmacBumpWavelength;
    description.bumpIrregularity = kQvTarmacBumpIrregularity;
    qv_Substance_SetDescription(tarmac, description);
}

const qvSubstance* Level_FindSubstance(const std::string& name) { return qv_Substance_FindRecord(name); }

const qvSubstance* Level_GetSubstanceOrDefault(const std::string& name) {
    // An empty name goes straight to the default, slot 0, without a search.
    const qvSubstance* found = name.empty() ? nullptr : Level_FindSubstance(name);
    return found ? found : qv_Substance_Get(0);
}
