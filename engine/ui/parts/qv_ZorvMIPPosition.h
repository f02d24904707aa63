// CZorvMIPPosition: a part that draws nothing and remembers where on the screen its own local origin
// landed at the last draw, so that a script can place something else there. It is exempt from the item's
// bulk show, hide and remove. "QV_ZorvMIPPositionReporter" to scripts, whose one method is
// get_screen_position.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

class CZorvMIPPosition : public QV::CLuaClass<CZorvMIPPosition>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPPositionReporter";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPPosition> kLuaMethods[];

    CZorvMIPPosition();
    ~CZorvMIPPosition() override = default;

    // Records the screen image of the local (0, 0), always through the screen transform.
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Position reporter"; }
    void PushToLua(IStack& stack) override;

    qvV2 GetReported() const { return m_reported; }

    static void Register(lua_State* L);

    int get_screen_position(IStack& stack);

private:
    qvV2 m_reported{0.0f, 0.0f};
};
