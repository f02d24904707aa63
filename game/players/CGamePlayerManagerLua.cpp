// CGamePlayerManager: the methods of the script class "PlayerManager". They check their arguments and post
// commands; the next frame carries the commands out (ProcessCommands).
#include "game/players/CGamePlayerManager.h"

#include <string>
#include <vector>

#include "engine/scripting/stack/qv_IStack.h"
#include "game/players/PlayerVehicleNames.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/IVehicleCarLot.h"
#include "game/vehicles/car/VehicleShared.h"

const QV::LuaClassMethod<CGamePlayerManager> CGamePlayerManager::kLuaMethods[] = {
    QV_CONDITION_LUA_METHODS(CGamePlayerManager),
    {"Add", &CGamePlayerManager::LuaAdd},
    {"Switch", &CGamePlayerManager::LuaSwitch},
    {"Delete", &CGamePlayerManager::LuaDelete},
    {"Bash", &CGamePlayerManager::LuaBash},
    {"AddAndSwitch", &CGamePlayerManager::LuaAddAndSwitch},
    {"AddSwitchAndDelete", &CGamePlayerManager::LuaAddSwitchAndDelete},
    {"ListAvailable", &CGamePlayerManager::LuaListAvailable},
    {"ListLoaded", &CGamePlayerManager::LuaListLoaded},
    {nullptr, nullptr},
};

namespace {

constexpr const char* kQvIndexOutOfRange = "Player index out of range";
constexpr const char* kQvLastPlayer = "Can't delete the last player";

// The optional player number that follows a vehicle name: its index (number - 1), -1 without one.
int TakeOptionalIndex(IStack& stack) {
    if (stack.size() == 0) return -1;
    qvS32 number = 0;
    stack.get_qvS32(number);
    return number - 1;
}

// The vehicle name of an "Add..." call: false (nothing to post) without one or for a refused name.
bool TakeVehicleName(IStack& stack, std::string* name) {
    if (stack.size() == 0) return false;
    stack.get_textAsString(*name);
    return Players_AcceptVehicleName(*name);
}

}  // namespace

int CGamePlayerManager::LuaAdd(IStack& stack) {
    std::string name;
    if (TakeVehicleName(stack, &name)) PostCommand({name, -1, PlayerCommand::kAddTestPlayer});
    stack.clear();
    return 0;
}

int CGamePlayerManager::LuaSwitch(IStack& stack) {
    const int index = TakeOptionalIndex(stack);
    stack.clear();
    // Only a human's player may be switched; no argument is out of range too (as an unsigned index).
    if (index >= static_cast<int>(m_humans.size()) || static_cast<unsigned>(index) >= m_racers.size()) {
        stack.error("%s", kQvIndexOutOfRange);
    }
    PostCommand({std::string(), index, PlayerCommand::kSwitch});
    return 0;
}

int CGamePlayerManager::LuaDelete(IStack& stack) {
    stack.clear();
    if (m_racers.size() < 2) stack.error("%s", kQvLastPlayer);
    PostCommand({std::string(), -1, PlayerCommand::kDeleteLastRacer});
    return 0;
}

int CGamePlayerManager::LuaBash(IStack& stack) {
    stack.clear();
    PostCommand({std::string(), -1, PlayerCommand::kBash});
    return 0;
}

int CGamePlayerManager::LuaAddAndSwitch(IStack& stack) {
    std::string name;
    const bool named = TakeVehicleName(stack, &name);
    const int index = TakeOptionalIndex(stack);
    stack.clear();
    if (named) PostCommand({name, index, PlayerCommand::kAddTestPlayer | PlayerCommand::kSwitch});
    return 0;
}

int CGamePlayerManager::LuaAddSwitchAndDelete(IStack& stack) {
    if (m_racers.size() < 2) {
        stack.clear();
        stack.error("%s", kQvLastPlayer);
    }
    std::string name;
    const bool named = TakeVehicleName(stack, &name);
    const int index = TakeOptionalIndex(stack);
    stack.clear();
    if (named) {
        PostCommand({name, index, PlayerCommand::kAddTestPlayer | PlayerCommand::kSwitch | PlayerCommand::kDeleteLastRacer});
    }
    return 0;
}

int CGamePlayerManager::LuaListAvailable(IStack& stack) {
    stack.clear();
    // The cars a test player may be given: the car lot's, less its development cars.
    IVehicleCarLot* lot = Vehicles_GetCarLot();
    for (const std::string& name : lot ? lot->ListCarsOutOfDevelopment() : std::vector<std::string>{}) stack.push_qvString(name);
    stack.pushGlobal("print");
    stack.call();
    stack.clear();
    return 0;
}

int CGamePlayerManager::LuaListLoaded(IStack& stack) {
    stack.clear();
    for (CGamePlayer* racer : m_racers) {
        if (const CVehicle* vehicle = racer->GetVehicle()) stack.push_qvString(vehicle->GetVehicleName());
    }
    stack.pushGlobal("print");
    stack.call();
    stack.clear();
    return 0;
}
