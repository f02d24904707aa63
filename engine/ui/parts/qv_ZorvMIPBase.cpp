/*
 * Gives the plain part its script side: registration adds its class to the Lua state and supplies
 * the reader that returns its objects as menu item parts.
 */
#include "engine/ui/parts/qv_ZorvMIPBase.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

const QV::LuaClassMethod<CZorvMIPBase> CZorvMIPBase::kLuaMethods[] = {
    {nullptr, nullptr},
};

namespace {

CZorvMenuItemPart* ReadBase(QV::CLuaStack& stack) { return CZorvMIPBase::Read(stack); }

}  // namespace

void CZorvMIPBase::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPBase::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadBase);
}
