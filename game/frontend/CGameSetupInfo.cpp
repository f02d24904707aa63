#include "game/frontend/CGameSetupInfo.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CGameUI.h"
#include "game/core/ContentFolders.h"
#include "game/core/IGameApplication.h"
#include "game/frontend/CLuaCollectibles.h"
#include "game/frontend/ScriptChecksum.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/profile/CGameStats.h"
#include "game/tuning/CGameParameters.h"
#include "game/race/CActionReplayConfig.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/tuning/CSlickStuntParameters.h"

#include <strings.h>

#include <mutex>
#include <string>

namespace {

// Vehicle folders that hold parts shared by every car, not cars.
constexpr const char* kQvSharedVehicleFolders[] = {"WHEELS", "TRAILERS"};
// The statistic of the cars unlocked, and what the statistics manager is built with.
constexpr const char* kQvCarsUnlockedStat = "cars_unlocked_only";
constexpr const char* kQvInitialCarsKey = "number_of_initial_cars";

bool IsSharedVehicleFolder(const std::string& name) {
    // The whole name is compared: a car folder called "W" or "Trail" is a car.
    for (const char* shared : kQvSharedVehicleFolders) {
        if (strcasecmp(name.c_str(), shared) == 0) return true;
    }
    return false;
}

}  // namespace

CGameSetupInfo::CGameSetupInfo()
    : m_carLot(std::make_unique<CLuaCarLotManager>()),
      m_gameStats(std::make_unique<CGameStats>()),
      m_ticker(std::make_unique<CLuaTickerManager>()) {
    // The libraries below the HUD post to this ticker while it lives.
    ITickerMessages::Set(m_ticker.get());
    m_carLot->SetGameSetup(this);
}

CGameSetupInfo::~CGameSetupInfo() {
    if (ITickerMessages::Get() == m_ticker.get()) ITickerMessages::Set(nullptr);
    // The host may outlive this object (it is deleted after it): it must not call a deleted listener.
    if (m_listeningTo && m_listeningTo == GameUI_Get()) {
        m_listeningTo->RemovePropertyChangeListener(this);
        // The menus' scripts may keep the module's table: it must not reach the map once it is gone.
        if (QV::CLua* lua = m_listeningTo->GetLuaContext()) {
            std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
            RulesParameters_Withdraw(lua->GetLuaState(), m_rulesModule);
        }
    }
    m_listeningTo = nullptr;
    m_rulesModule = LUA_NOREF;
    // Its global goes from the menus' state while the host still runs.
    m_collectibles.reset();
    // The settings the menus changed reach the profile before the objects they came from go.
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SaveSettings();
    m_actionReplayConfig.reset();
    m_gameParameters.reset();
    m_recoveryParameters.reset();
    m_slickStuntParameters.reset();
    m_rulesParameters.reset();
    m_gameStats.reset();
}

CZorvProperty* CGameSetupInfo::FindRulesParameter(const char* name, bool create) {
    if (!m_rulesParameters || !name) return nullptr;
    const auto found = m_rulesParameters->find(name);
    if (found != m_rulesParameters->end()) return found->second.get();
    if (!create) return nullptr;
    std::unique_ptr<CZorvProperty>& entry = (*m_rulesParameters)[name];
    entry = std::make_unique<CZorvProperty>();
    return entry.get();
}

std::vector<std::pair<std::string, std::string>> CGameSetupInfo::ListRulesParameters() const {
    std::vector<std::pair<std::string, std::string>> listed;
    if (!m_rulesParameters) return listed;
    for (const auto& [name, property] : *m_rulesParameters) {
        std::string value;
        if (property) property->appendValueText(value);
        listed.emplace_back(name, std::move(value));
    }
    return listed;
}

void CGameSetupInfo::CreateParameterObjects() {
    if (m_gameParameters || m_recoveryParameters) return;
    // The replay's configuration takes no part in the scripts' checksum.
    m_actionReplayConfig = std::make_unique<CActionReplayConfig>();
    // The checksum takes the scripts in the order they are parsed, so every machine builds the three in
    // this one order: the stunts, the game, the recovery.
    ScriptChecksum checksum;
    m_slickStuntParameters = std::make_unique<CSlickStuntParameters>();
    m_gameParameters = std::make_unique<CGameParameters>();
    m_recoveryParameters = std::make_unique<CRecoveryParameters>();
    scriptChecksum = checksum.Finish();
}

void CGameSetupInfo::ScanCarList(bool rescan, bool feedCarLot) {
    if (rescan) {
        carList.clear();
        for (const std::string& folder : Content_ListFolder(kQvVehiclesFolder, true)) {
            if (IsSharedVehicleFolder(folder)) continue;
            const std::string path = std::string(kQvVehiclesFolder) + "\\" + folder + "\\";
            if (!Content_FolderHasEntry(path.c_str(), kQvCarFile, true)) {
                qv_DebugPrintf("Warning! Couldn't find \"%s\" in: %s", kQvCarFile, path.c_str());
                continue;
            }
            GameSetupCarEntry entry;
            entry.name = folder;
            qv_String_ToUpper(entry.name);
            entry.path = "Vehicles\\" + folder;
            entry.modelPath = path + kQvCarFile;
            carList.push_back(std::move(entry));
        }
        if (CGameUI* ui = GameUI_Get()) {
            if (QV::CLua* lua = ui->GetLuaContext()) m_carLot->RegisterLua(*lua);
        }
    }
    if (feedCarLot) {
        m_carLot->Clear();
        m_carLot->AddCars(carList);
        carLotFeed = carList.size();
    }
}

void CGameSetupInfo::ResetCarLotFeed() { carLotFeed = 0; }

bool CGameSetupInfo::FeedNextCarToCarLot() {
    if (carLotFeed >= carList.size()) return true;
    m_carLot->GetOrCreateCar(carList[carLotFeed].name);
    ++carLotFeed;
    return carLotFeed >= carList.size();
}

void CGameSetupInfo::RecordUnlockedCarStat() {
    CarLotFilter unlocked;
    unlocked.flags = kCarLotFilterMinProgress;
    unlocked.min_progress = CLuaCarLotCar::kUnlocked;
    const std::size_t count = m_carLot->GetFilteredCars(unlocked).size();
    m_gameStats->RecordStatByName(kQvCarsUnlockedStat, static_cast<std::int32_t>(count), true);
}

void CGameSetupInfo::InitialiseGameStats() {
    QV::CDataObject data;
    data.FindNamed(kQvInitialCarsKey, true)->SetInt(static_cast<int>(carList.size()));
    m_gameStats->BuildStatTable(data);
    RecordUnlockedCarStat();
}

CLuaTickerManager* GameSetupInfo_GetTicker() {
    IGameApplication* application = IGameApplication::GetInstance();
    auto* setup = application ? dynamic_cast<CGameSetupInfo*>(application->GetGameSetup()) : nullptr;
    return setup ? setup->GetTicker() : nullptr;
}

CLuaCarLotManager* GameSetupInfo_GetCarLot() {
    IGameApplication* application = IGameApplication::GetInstance();
    auto* setup = application ? dynamic_cast<CGameSetupInfo*>(application->GetGameSetup()) : nullptr;
    return setup ? setup->GetCarLot() : nullptr;
}
