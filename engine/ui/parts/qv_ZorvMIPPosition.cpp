#include "engine/ui/parts/qv_ZorvMIPPosition.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

const QV::LuaClassMethod<CZorvMIPPosition> CZorvMIPPosition::kLuaMethods[] = {
    {"get_screen_position", &CZorvMIPPosition::get_screen_position},
    {nullptr, nullptr},
};

namespace {

CZorvMenuItemPart* ReadPosition(QV::CLuaStack& stack) { return CZorvMIPPosition::Read(stack); }

}  // namespace

// Detached: the item's show_all_parts, hide_all_parts and remove_all_parts leave it as it is.
CZorvMIPPosition::CZorvMIPPosition() { SetDetached(true); }

void CZorvMIPPosition::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadPosition);
}

void CZorvMIPPosition::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPPosition::Draw(const CZorvDrawState& state) {
    m_reported = {state.screenTransform.m[2][0], state.screenTransform.m[2][1]};
}

int CZorvMIPPosition::get_screen_position(IStack& stack) {
    // Takes no arguments: any left over make the call's result count wrong, which the binding reports.
    stack.push_qvScalar(m_reported.x);
    stack.push_qvScalar(m_reported.y);
    return 2;
}
