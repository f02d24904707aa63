/*
 * Builds the shared recorder on first use, once even across racing threads.
 */
#include "game/vehicles/handling/CTowingVehicleParameterChangeRecorder.h"

CTowingVehicleParameterChangeRecorder& CTowingVehicleParameterChangeRecorder::Instance() {
    static CTowingVehicleParameterChangeRecorder instance;
    return instance;
}
