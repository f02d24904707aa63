// What the suspension's role assignments and solves ask of a car-structure part: its name for messages,
// whether it has come off the car, and filling a suspension slot (a second part logged with the vehicle's
// name, the new part and the one it replaces).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CComplicatedWheels;
class CVehiclePart;

const char* SuspensionPart_Name(const CVehiclePart* part);
// A point in the part's coordinates, in the vehicle body's space.
qvV3 SuspensionPart_ToVehicleSpace(CVehiclePart* part, const qvV3& point);
// The part or one of its ancestors is torn off.
bool SuspensionPart_IsDetached(CVehiclePart* part);
// The slot takes the part; when it held one, the message gets the vehicle's name, the new part's name and
// the old part's name (nothing is logged while the wheels do not know their vehicle).
void SuspensionPart_Fill(const CComplicatedWheels* wheels, CVehiclePart** slot, CVehiclePart* part,
                         const char* message);
