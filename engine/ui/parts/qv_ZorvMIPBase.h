// CZorvMIPBase: the plain part, "QV_LuaMIPBase" to scripts. It adds nothing to the part base and draws
// nothing; every menu item owns one as its root part, with its drawable parts hung below it. Its script
// class has no methods of its own.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

class CZorvMIPBase : public QV::CLuaClass<CZorvMIPBase>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_LuaMIPBase";
    // Parts are made by their items, never by a script's constructor call.
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPBase> kLuaMethods[];

    void GetDescription(PartDescription& out) override { out.kind = "Part Base"; }
    // Its script object (the same one every time while the part lives).
    void PushToLua(IStack& stack) override;

    // Registers the class in the state and makes its objects readable as parts (set_anchor_part).
    static void Register(lua_State* L);
};
