/*
 * Brings the vehicle code up from a cleared state and takes it down again, with start-up running
 * the shut-down first.
 */
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/damage/ImpactDetails.h"

void Vehicles_Startup() {
    // Running this after the registrations would remove the post-cast hook that start-up has just
    // installed.
    Vehicles_Shutdown();
    // The attachment classes the vehicles' set-up files name.
    ComplicatedWheels_Register();
    ComplicatedWheels_InstallPostCast(true);
    CollisionShapeAdjustatron_Register();
    VehicleWheelsRenderAttachments_Register();
    VehicleLights_Register();
}

void Vehicles_Shutdown() {
    ComplicatedWheels_InstallPostCast(false);
    Vehicles_ResetShared();
    ImpactDetails_ClearPool();
}
