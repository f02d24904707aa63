/*
 * Publishes the object as a global of a Lua state and clears that global when the object is
 * destroyed.
 */
#include "game/profile/CRichPresence.h"

#include "engine/scripting/state/qv_LuaState.h"

const QV::LuaClassMethod<CRichPresence> CRichPresence::kLuaMethods[] = {
    {"set_next_presence", &CRichPresence::set_next_presence},
    {nullptr, nullptr},
};

CRichPresence::~CRichPresence() {
    // Without a Register call there is no global to clear.
    if (!m_registeredIn) return;
    QV::CStack stack(*m_registeredIn);
    stack.clearGlobal(kGlobalName);
}

void CRichPresence::Register(QV::ILuaStateProvider& lua) {
    SetGlobal(lua, kGlobalName, this);
    m_registeredIn = &lua;
}

int CRichPresence::set_next_presence(IStack& stack) {
    qvS32 presence = -1;
    if (stack.size() > 0) stack.get_qvS32(presence);
    // The arguments go and no result is returned.
    stack.clear();
    return 0;
}
