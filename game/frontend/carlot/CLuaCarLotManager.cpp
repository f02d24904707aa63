#include "game/frontend/carlot/CLuaCarLotManager.h"

#include <mutex>

#include <lua.hpp>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/frontend/carlot/CarLotProfile.h"
#include "game/frontend/carlot/CarLotScript.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

std::string CarKey(const std::string& name) {
    std::string lower;
    qv_String_CopyToLower(lower, name);
    return lower;
}

// The tests of GetFilteredCars, in the order they run.
struct FilterTest {
    std::uint32_t bit;
    bool (*passes)(const CLuaCarLotCar& car, const CarLotFilter& filter);
};

const FilterTest kQvFilterTests[] = {
    {kCarLotFilterSinglePlayer, [](const CLuaCarLotCar& car, const CarLotFilter&) { return !car.IsCop() || car.IsOwned(); }},
    {kCarLotFilterCop, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsCop() == f.cop; }},
    {kCarLotFilterDev, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsDev() == f.dev; }},
    {kCarLotFilterVanguardOrValkyrie,
     [](const CLuaCarLotCar& car, const CarLotFilter& f) { return (car.IsVanguard() || car.IsValkyrie()) == f.vanguard_or_valkyrie; }},
    {kCarLotFilterShipped, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsShipped() == f.shipped; }},
    {kCarLotFilterMinProgress, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.GetProgress() >= f.min_progress; }},
    {kCarLotFilterTier, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.GetTier() == f.tier; }},
    {kCarLotFilterNagged, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsNagged() == f.nagged; }},
    {kCarLotFilterLeaderboardId,
     [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.GetLeaderboardId() == f.leaderboard_id; }},
    {kCarLotFilterClassRounded, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsClassRounded() == f.class_rounded; }},
    {kCarLotFilterClassSpeedy, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsClassSpeedy() == f.class_speedy; }},
    {kCarLotFilterClassSmashy, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsClassSmashy() == f.class_smashy; }},
    {kCarLotFilterVanguard, [](const CLuaCarLotCar& car, const CarLotFilter& f) { return car.IsVanguard() == f.vanguard; }},
    {kCarLotFilterNotBarredFromEasy, [](const CLuaCarLotCar& car, const CarLotFilter&) { return !car.IsBarredFromEasyOnRamp(); }},
};

bool Passes(const CLuaCarLotCar& car, const CarLotFilter& filter) {
    for (const FilterTest& test : kQvFilterTests) {
        if ((filter.flags & test.bit) && !test.passes(car, filter)) return false;
    }
    return true;
}

}  // namespace

CLuaCarLotManager::~CLuaCarLotManager() {
    m_luaWraps.ReleaseAll(this);
    Clear();
}

// ---- Building ----------------------------------------------------------------------------------------

CLuaCarLotCar* CLuaCarLotManager::GetOrCreateCar(const std::string& name) {
    const std::string key = CarKey(name);
    const auto found = m_cars.find(key);
    if (found != m_cars.end()) return found->second.get();
    std::unique_ptr<CLuaCarLotCar> car(new CLuaCarLotCar(this, key));
    CLuaCarLotCar* made = car.get();
    m_cars.emplace(key, std::move(car));
    return made;
}

void CLuaCarLotManager::AddCars(const std::vector<GameSetupCarEntry>& entries) {
    for (const GameSetupCarEntry& entry : entries) GetOrCreateCar(entry.name);
}

void CLuaCarLotManager::Clear() {
    // Each car's destructor may clear the default car, so the map is emptied one car at a time.
    while (!m_cars.empty()) m_cars.erase(m_cars.begin());
    m_defaultCar = nullptr;
}

void CLuaCarLotManager::RegisterLua(QV::CLua& host) {
    m_host = &host;
    std::lock_guard<QV::CLuaLock> hold(*host.GetLuaLock());
    lua_State* L = host.GetLuaState();
    CarLot_RegisterScriptClasses(L);
    CarLot_PushLot(L, this);
    lua_setglobal(L, kGlobalName);
    host.require(kDefaultSetupModule);
    // The cars' set-up scripts reach a vehicle through its own script class.
    CVehicle::RegisterClass(L);
}

// ---- Finding -----------------------------------------------------------------------------------------

CLuaCarLotCar* CLuaCarLotManager::FindCar(const std::string& name) const {
    const auto found = m_cars.find(CarKey(name));
    return found == m_cars.end() ? nullptr : found->second.get();
}

CLuaCarLotCarSkinned* CLuaCarLotManager::FindCarSkin(const std::string& car, const std::string& skin) const {
    CLuaCarLotCar* found = FindCar(car);
    return found ? found->FindSkin(skin) : nullptr;
}

CLuaCarLotCarWheel* CLuaCarLotManager::FindCarWheel(const std::string& car, const std::string& wheelSet) const {
    CLuaCarLotCar* found = FindCar(car);
    return found ? found->FindWheel(wheelSet) : nullptr;
}

CLuaCarLotCar* CLuaCarLotManager::GetCarByIndex(std::int64_t n) const {
    if (n < 1 || n > static_cast<std::int64_t>(m_cars.size())) return nullptr;
    auto it = m_cars.begin();
    std::advance(it, n - 1);
    return it->second.get();
}

std::vector<CLuaCarLotCar*> CLuaCarLotManager::GetFilteredCars(CarLotFilter filter) const {
    std::vector<CLuaCarLotCar*> out;
    for (const auto& [name, car] : m_cars) {
        if (Passes(*car, filter)) out.push_back(car.get());
    }
    return out;
}

// ---- Whole-lot operations ----------------------------------------------------------------------------

std::int32_t CLuaCarLotManager::CountUnlockedCarsInSlot(int slot) const {
    PlayerProfile::CSaveSlot* saveSlot = CarLot_GetSaveSlot(0, slot);
    std::int32_t count = 0;
    for (const auto& [name, car] : m_cars) {
        const QV::CDataObject* section = CarLot_GetCarSection(saveSlot, name, false);
        const QV::CDataObject* stored = section ? section->FindPath("progress") : nullptr;
        if (stored) {
            if (stored->GetInt() == CLuaCarLotCar::kUnlocked) ++count;
            continue;
        }
        bool counts = true;
        if (m_host) {
            std::lock_guard<QV::CLuaLock> hold(*m_host->GetLuaLock());
            lua_State* L = m_host->GetLuaState();
            const int base = lua_gettop(L);
            const std::string module = "vehicles." + name + ".vehicle_setup";
            m_host->requireOptional(module.c_str());
            qv_LuaGetGlobalPath(L, module.c_str());
            if (lua_istable(L, -1)) {
                lua_pushstring(L, "progress");
                lua_rawget(L, -2);
                if (lua_isnumber(L, -1)) counts = lua_tonumber(L, -1) == CLuaCarLotCar::kUnlocked;
            }
            lua_settop(L, base);
        }
        if (counts) ++count;
    }
    return count;
}

void CLuaCarLotManager::ClearStolenFlags() {
    for (const auto& [name, car] : m_cars) car->ClearStolen();
}

void CLuaCarLotManager::UnlockAllSkins() {
    for (const auto& [name, car] : m_cars) car->UnlockAllSkins();
}

void CLuaCarLotManager::UnlockAllRims() {
    for (const auto& [name, car] : m_cars) car->UnlockAllRims();
}
