/*
 * Lets Lua list the names of the manager's powerup types and drop its global instances by class,
 * with both calls returning no results and dropping nothing when the manager pointer is null.
 */
#include "game/powerups/manager/CPowerupManagerInterface.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/manager/CPowerupManager.h"

const QV::LuaClassMethod<CPowerupManagerInterface> CPowerupManagerInterface::kLuaMethods[] = {
    {"get_powerup_types", &CPowerupManagerInterface::GetPowerupTypes},
    {"remove_all_powerups", &CPowerupManagerInterface::RemoveAllPowerups},
    {nullptr, nullptr},
};

CPowerupManagerInterface::~CPowerupManagerInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPowerupManagerInterface>*>(this));
}

int CPowerupManagerInterface::GetPowerupTypes(IStack& stack) {
    int count = 0;
    if (!m_manager) return 0;
    for (const auto& type : m_manager->GetTypes()) {
        stack.push_qvText(type->GetName().c_str());
        ++count;
    }
    return count;
}

int CPowerupManagerInterface::RemoveAllPowerups(IStack& stack) {
    bool activatable = false;
    if (stack.size() > 0) {
        // An explicit nil is popped and leaves the default false, so it acts like a call without
        // arguments; anything else is read as the bool.
        if (stack.isNil(1)) stack.popFront(1);
        else stack.get_qvBool(activatable);
    }
    if (m_manager) m_manager->GetGlobalInstances().DropByClass(activatable);
    return 0;
}
