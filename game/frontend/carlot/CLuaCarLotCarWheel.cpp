#include "game/frontend/carlot/CLuaCarLotCarWheel.h"

#include <mutex>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CarLotProfile.h"

namespace {

// "wheel_setup" bound to a wheel set through a handle the set clears when it goes: a late call raises a
// script error instead of reaching a deleted set.
class WheelSetupThunktor : public QV::ILuaThunktor {
public:
    explicit WheelSetupThunktor(std::shared_ptr<CLuaCarLotCarWheel*> handle) : m_handle(std::move(handle)) {}
    int Call(QV::CLuaStack& stack) override {
        CLuaCarLotCarWheel* wheel = *m_handle;
        if (!wheel) stack.error("%s: the wheel set it was bound to is gone", CLuaCarLotCarWheel::kSetupGlobal);
        return wheel->LuaWheelSetup(stack);
    }

private:
    std::shared_ptr<CLuaCarLotCarWheel*> m_handle;
};

// Turns the engine log off for a scope and restores what it was.
class WheelSetupLogSilence {
public:
    WheelSetupLogSilence() : m_wasEnabled(qv_Log_IsEnabled()) { qv_Log_Disable(); }
    ~WheelSetupLogSilence() {
        if (m_wasEnabled) qv_Log_Enable();
    }
    WheelSetupLogSilence(const WheelSetupLogSilence&) = delete;
    WheelSetupLogSilence& operator=(const WheelSetupLogSilence&) = delete;

private:
    bool m_wasEnabled;
};

}  // namespace

CLuaCarLotCarWheel::CLuaCarLotCarWheel(CLuaCarLotCar* car, const VehicleWheelSet& record, QV::CLua* host)
    : m_displayName(CarLot_Localise(record.label)), m_car(car), m_record(record), m_host(host) {
    m_tickerText = CarLot_LocaliseIfPresent("FE_RIM_" + record.name + "_TICKER", car ? car->GetVehicleName() : u"");
    if (m_host) RunSetupModules();
}

CLuaCarLotCarWheel::~CLuaCarLotCarWheel() {
    m_luaWraps.ReleaseAll(this);
    if (m_handle) *m_handle = nullptr;
    if (m_host && !m_moduleName.empty()) {
        std::lock_guard<QV::CLuaLock> hold(*m_host->GetLuaLock());
        m_host->unloadModule(m_moduleName.c_str());
    }
}

void CLuaCarLotCarWheel::RunSetupModules() {
    QV_ASSERT_MSG(m_host, "a car lot wheel runs its modules on the car that holds it");
    std::lock_guard<QV::CLuaLock> hold(*m_host->GetLuaLock());
    lua_State* L = m_host->GetLuaState();
    m_handle = std::make_shared<CLuaCarLotCarWheel*>(this);
    qv_LuaPushThunktorClosure(L, new WheelSetupThunktor(m_handle));
    lua_setglobal(L, kSetupGlobal);
    WheelSetupLogSilence silence;
    for (const std::string& folder : m_record.folderNames) {
        m_moduleName = "vehicles.wheels." + folder + ".setup";
        qv_String_ToLower(m_moduleName);
        m_host->requireOptional(m_moduleName.c_str());
    }
}

int CLuaCarLotCarWheel::LuaWheelSetup(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    // The table the call handed over is the one at the top.
    if (lua.size() > 1) lua.popFront(lua.size() - 1);
    std::unique_ptr<CLuaSimpleScript> table(ScriptTable_CreateFromStack(lua));  // raises "expected table"
    lua.popFront(lua.size());
    m_setupTable = std::move(table);
    return 0;
}

std::uint32_t CLuaCarLotCarWheel::GetProductId() const {
    if (!m_setupTable) return 0;
    const QV::CDataObject* node = m_setupTable->GetData()->FindPath("product_id");
    if (!node) return 0;
    switch (node->GetType()) {
    case QV::CDataObject::kBool:
        return node->GetBool() ? 1u : 0u;
    case QV::CDataObject::kInt:
        return static_cast<std::uint32_t>(node->GetInt());
    case QV::CDataObject::kDouble: {
        // The integer part; a value no 64-bit integer holds gives 0 rather than an undefined cast.
        const double value = node->GetDouble();
        if (!(value > -9.2e18 && value < 9.2e18)) return 0;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
    }
    default:
        return 0;
    }
}
