/*
 * Exposes the general powerup data to Lua and hands it to the game's own code. RegisterLua fills
 * the globals first and requires the script module last, because the module calls the data
 * function while it loads. That call travels through ManagerThunktor to LuaSetData, which puts the
 * data's metatable on the module's table. The thunktor and the manager share one flag, which
 * outlives whichever of them goes first.
 */
#include "game/powerups/general/CPowerupGeneralDataManager.h"

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/core/IGameApplication.h"

namespace {

// The script constants of the exclusion kinds.
constexpr std::pair<const char*, std::int32_t> kQvExclusionConstants[] = {
    {"groups_only", kPowerupExcludeGroupsOnly},
    {"single_powerups_only", kPowerupExcludeSinglesOnly},
    {"both", kPowerupExcludeBoth},
};

class ManagerThunktor : public QV::ILuaThunktor {
public:
    ManagerThunktor(CPowerupGeneralDataManager* manager, std::shared_ptr<bool> alive)
        : m_manager(manager), m_alive(std::move(alive)) {}
    int Call(QV::CLuaStack& stack) override {
        // The flag is tested before the raw pointer is used. The pointer itself cannot show that
        // the manager is gone, but the shared flag stays readable for as long as this object holds
        // it.
        if (!*m_alive) QV::qv_LuaRaiseInvalidReference(stack);
        return m_manager->LuaSetData(stack);
    }

private:
    CPowerupGeneralDataManager* m_manager;
    std::shared_ptr<bool> m_alive;
};

}  // namespace

const QV::LuaClassMethod<CPowerupGeneralDataManagerLuaInterface> CPowerupGeneralDataManagerLuaInterface::kLuaMethods[] = {
    {nullptr, nullptr},
};

CPowerupGeneralDataManager::CPowerupGeneralDataManager()
    : m_interface(this), m_data(std::make_unique<CPowerupGeneralData>()) {}

// The flag turns false before the data is released, so a script call that comes later ends in the
// Lua error and does not reach LuaSetData.
CPowerupGeneralDataManager::~CPowerupGeneralDataManager() {
    *m_alive = false;
    m_data.reset();
}

void CPowerupGeneralDataManager::RegisterLua(QV::CLua* lua) {
    if (!lua) return;
    {
        // The block ends this stack object's life before the module is required below.
        QV::CStack stack(*lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        lua_newtable(L);
        for (const auto& [name, value] : kQvExclusionConstants) {
            lua_pushinteger(L, value);
            // The value lies on top and the table just under it, hence -2. lua_setfield pops the
            // value, which leaves the table on top for the next constant.
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, kExclusionGlobal);
        CPowerupGeneralDataManagerLuaInterface::RegisterClass(L);
        CPowerupGeneralDataManagerLuaInterface::Push(L, &m_interface);
        lua_setglobal(L, CPowerupGeneralDataManagerLuaInterface::kLuaClassName);
        qv_LuaPushThunktorClosure(L, new ManagerThunktor(this, m_alive));
        lua_setglobal(L, kDataFunction);
        lua_settop(L, base);
    }
    // The module's errors are the host's to report.
    lua->require(kModule);
}

int CPowerupGeneralDataManager::LuaSetData(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);  // raises "expected table"
    // Clearing the stack and pushing the table back puts it at index 1 with nothing above it,
    // however many arguments the script passed.
    lua_settop(L, 0);
    stack.push_CLuaTable(table);
    // The module's name is read and has no further use.
    lua_getfield(L, 1, "_NAME");
    lua_pop(L, 1);
    m_data->InstallMetatable(L, 1);
    lua_settop(L, 0);
    return 0;
}

// The pointer leads into the manager's own data, so it must not be kept beyond the manager's life.
CPowerupGeneralData* Powerups_GetGeneralData() {
    IGameApplication* application = IGameApplication::GetInstance();
    CPowerupGeneralDataManager* manager = application ? application->GetPowerupGeneralData() : nullptr;
    return manager ? &manager->GetData() : nullptr;
}
