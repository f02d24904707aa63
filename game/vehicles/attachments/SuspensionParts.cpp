/*
 * Small helpers through which the suspension code names a part, takes a point through its world
 * matrix, tests whether it has come off and fills a role's slot.
 */
#include "game/vehicles/attachments/SuspensionParts.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"

const char* SuspensionPart_Name(const CVehiclePart* part) { return part ? part->name.c_str() : ""; }

qvV3 SuspensionPart_ToVehicleSpace(CVehiclePart* part, const qvV3& point) {
    qvV3 out{};
    qv_V3_MulM34To(&out, point, VehiclePart_GetWorldMatrix(part));
    return out;
}

bool SuspensionPart_IsDetached(CVehiclePart* part) {
    // The search needs somewhere to put the ancestor it finds; here the yes or no is enough.
    CVehiclePart* found = nullptr;
    return VehiclePart_FindDetachedAncestor(part, &found);
}

void SuspensionPart_Fill(const CComplicatedWheels* wheels, CVehiclePart** slot, CVehiclePart* part,
                         const char* message) {
    QV_ASSERT_MSG(wheels, "SuspensionPart_Fill needs its wheels");
    const CVehicle* vehicle = wheels->GetVehicle();
    // A known vehicle is needed for the message alone: the new part takes the slot either way. The
    // message must hold three %s, in the order of these arguments.
    if (*slot && vehicle) {
        qv_Log(message, Vehicle_Car(vehicle)->GetVehicleName().c_str(), SuspensionPart_Name(part),
               SuspensionPart_Name(*slot));
    }
    *slot = part;
}
