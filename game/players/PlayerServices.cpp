/*
 * Answers the players' requests by fetching the shared service anew on each call, so no service
 * pointer is kept here between calls. Without a script context or an input table the call gives 0
 * or does nothing.
 */
#include "game/players/PlayerServices.h"

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/input/CInput.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The game's script context, taken as a service while the call runs.
template <class Use>
int WithGameScript(Use use) {
    // The guard is a local of this function, so it still holds the service while use runs and lets
    // go only after the result is computed.
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    return lua ? use(*lua) : 0;
}

}  // namespace

int Players_ActionIndex(const char* name) {
    CInput* input = qv_Cameras_GetServices().input;
    return input ? input->GetActionIndex(name) : 0;
}

int Players_RunScript(const std::string& path) {
    return WithGameScript([&path](QV::CLua& lua) { return lua.dofile(path); });
}

void Players_SetScriptCar(CVehicle* vehicle) {
    WithGameScript([vehicle](QV::CLua& lua) {
        CVehicle::SetGlobal(lua, "car", vehicle);
        return 0;
    });
}

SettingKey Players_IndexedSettingKey(const char* name, int n) {
    // Each append extends the key left by the one before, so their order matters: "Slot" with 3
    // builds Slot[3].
    SettingKey key = 0;
    PropKey_AppendText(key, name);
    PropKey_AppendText(key, "[");
    PropKey_AppendInt(key, n);
    PropKey_AppendText(key, "]");
    return key;
}
