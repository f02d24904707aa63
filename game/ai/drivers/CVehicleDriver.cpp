#include "game/ai/drivers/CVehicleDriver.h"

const QV::LuaClassMethod<CVehicleDriver> CVehicleDriver::kLuaMethods[] = {{nullptr, nullptr}};

bool CVehicleDriver::IsStunned(const char* /*name*/) const { return false; }
