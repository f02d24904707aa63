// The dynamics vehicle's body form: a collision hull shaped like a car (a prism along x with a low
// bonnet and boot and a roof) fitted to the model vertices of the lumps that make up the car body.
//
// The fit: the box of the body parts gives the length; vertices below the cut height (90 % of the box's
// height) shape the lower body, vertices in the front and rear 5 % raise the bonnet and the boot, and
// vertices above the cut between them give the roof's length. When nothing stands above the cut, the cut
// is lowered and the parts visited again.
//
// The vehicle's set-up code knows these three under other names: qv_DynVehicle_HullPartFilter is
// qv_DynVehicle_IsBodyPart, qv_DynVehicle_CreateHullForm is qv_DynVehicle_BuildBodyForm and
// qv_DynVehicle_HullFormFromProfile is qv_DynVehicle_MakeBodyForm, and the hull profile pass is the vertex
// visit inside the build; one builder serves both.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// Whether a lump is part of the car body: unnamed lumps are; lumps jointed to a parent body, lumps with
// neither a model nor children, and the lights, spoilers, nose, driver, flames and flares are not.
bool qv_DynVehicle_IsBodyPart(const QV::Lump* lump);
// The fitted form of the lump's body parts (kind 2 gives a sharp-edged polyhedron, any other kind a
// rounded one); a new form with count 0, or null when the parts give no box or no hull.
qvForm* qv_DynVehicle_BuildBodyForm(QV::Lump* lump, float wheel_height, int kind);
// The 12-point prism (see the file comment); kind 2 when radius is 0, else kind 10 rounded by radius.
// Null when its hull cannot be built.
qvForm* qv_DynVehicle_MakeBodyForm(const qvBox& box, float roof_rear_z, float roof_front_z, float bonnet_height,
                                   float boot_height, float radius);
