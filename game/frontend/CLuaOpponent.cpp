/*
 * Gives menu scripts read access to an opponent's stored name and image name; each getter pushes
 * one value and returns that count.
 */
#include "game/frontend/CLuaOpponent.h"

#include "engine/scripting/stack/qv_IStack.h"

const QV::LuaClassMethod<CLuaOpponent> CLuaOpponent::kLuaMethods[] = {
    {"get_name", &CLuaOpponent::get_name},
    {"get_car_image_path", &CLuaOpponent::get_car_image_path},
    {"__tostring", &CLuaOpponent::to_string},
    {"__gc", &CLuaOpponent::collect},
    {nullptr, nullptr},
};

int CLuaOpponent::get_name(IStack& stack) {
    stack.push_widestr(m_name);
    return 1;
}

int CLuaOpponent::get_car_image_path(IStack& stack) {
    stack.push_qvText(m_imagePath.c_str());
    return 1;
}

int CLuaOpponent::to_string(IStack& stack) {
    stack.push_qvText(kLuaClassName);
    return 1;
}

// Frees nothing, since the record outlives the script objects that show it.
int CLuaOpponent::collect(IStack&) { return 0; }
