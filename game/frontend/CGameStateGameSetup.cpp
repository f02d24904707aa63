// The front-end game state: its construction (the game-rules list and scripts, the Lua object "setup",
// the start settings), one front-end frame, its messages, leaving the front end and the player slots of
// the next race.
#include "game/frontend/CGameStateGameSetup.h"
#include "game/frontend/network/ServerListManager.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "game/profile/TriadRecords.h"

#include "game/frontend/CGameSetupInfo.h"
#include "game/graphics/CGraphics.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"
#include "engine/graphics/data/console/qv_MiniConsoleServer.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlState.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/Version.h"
#include "game/core/VersionDisplay.h"
#include "game/core/settings/GameSetupData.h"
#include "game/frontend/CLuaOpponent.h"
#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CarLotFilter.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/rules/RulesPropertyKeys.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/profile/CGameStats.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/network/qv_DataDist.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/network/CNetworkGame.h"
#include "game/input/CInput.h"
#include "game/profile/CCarRecord.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/race/rules/GameRulesDefinition.h"
#include "game/vehicles/garage/CLuaVehicleUIManager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

// The camera modes the reverse camera offers, in the order the menus list them.
constexpr const char* kQvCameraModes[] = {"Rotating", "Still", "UpLifting"};
// The menu textures message 6 preloads: every one but the background images.
constexpr const char* kQvMenuAssetsFolder = "[CONTENT_PATHS]\\UI\\Assets";
constexpr const char* kQvMenuAssetsPattern = "*.tdx";
constexpr const char* kQvMenuAssetsExclude = "background_images";
constexpr std::uint32_t kQvNoBudgetLimit = 0xFFFFFFFFu;
// The scripts the front end loads into the menus' Lua state when it is made.
constexpr const char* kQvCareerModules = "careers.default.*";
constexpr const char* kQvGameRulesModules = "game_rules.*";
constexpr const char* kQvEventValidation = "validate_events";
// The length of a game-rules script's extension (".lua" or ".lol").
constexpr std::size_t kQvRulesExtensionLength = 4;
// What a slot takes when the profile knows nothing of the car.
constexpr const char* kQvDefaultPaintJob = "default";
constexpr const char* kQvDefaultWheel = "default";

GameSetupData* FrontEndSetupData() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGameSetup() : nullptr;
}

// Splits "<a>.<b>" at the first "." into two integers (0 for a missing or unreadable part).
void SplitPair(const std::string& text, std::int32_t* first, std::int32_t* second) {
    const std::size_t dot = text.find('.');
    *first = static_cast<std::int32_t>(std::strtol(text.substr(0, dot).c_str(), nullptr, 10));
    *second = dot == std::string::npos ? 0 : static_cast<std::int32_t>(std::strtol(text.c_str() + dot + 1, nullptr, 10));
}

// The narrow copy of a wide name: characters above 255 become 0xA4.
std::string NarrowName(const std::u16string& name) {
    std::string narrow;
    narrow.reserve(name.size());
    for (const char16_t c : name) narrow.push_back(static_cast<char>(c > 0xFF ? 0xA4 : c));
    return narrow;
}

// The local player's name, as the platform services know it (empty without them).
std::u16string LocalPlayerName() {
    std::u16string name;
    if (QV::PlatformDependentServices::ServicesProvider* services =
            QV::PlatformDependentServices::ServicesProvider::GetInstance())
        services->GetLocalUserName(name);
    return name;
}

// A content entry's size: an archive entry's from the index, a loose file's from the disk.
std::uint32_t EntrySize(const QV::ContentFileInfo& item) {
    if (!item.source) return 0;
    if (item.source->size != 0 || item.source->storedSize != 0) return item.source->size;
    qvFindEntry entry{};
    if (item.path.CStr()[0] == '\0' || qv_FindFile(item.path.CStr(), &entry) != 0) return 0;
    return entry.size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(entry.size);
}

}  // namespace

// ---- Construction and destruction ---------------------------------------------------------------------

CGameStateGameSetup::CGameStateGameSetup(bool firstRun, CInput* input, QV::CLua* uiLua)
    : m_input(input), m_uiLua(uiLua) {
    // The application's graphics-frame flag is on from its start, and the front end's graphics step
    // renders every frame.
    // The session browser lives as long as the front end.
    m_serverList = std::make_unique<ServerListManager>(m_uiLua);
    // The garage's vehicle previews.
    if (CLuaCarLotManager* lot = GameSetupInfo_GetCarLot()) m_garageCarLot = std::make_unique<CarLotLink>(*lot);
    m_garage = std::make_unique<CLuaVehicleUIManager>();
    m_garage->SetCarLot(m_garageCarLot.get());
    if (m_uiLua) m_garage->Publish(*m_uiLua);
    m_gameRules = ScanGameRules(kGameRulesFolder, kGameRulesPattern);
    LoadRulesScripts();
    m_cameraModes.assign(std::begin(kQvCameraModes), std::end(kQvCameraModes));
    if (m_uiLua) CLuaOpponent::RegisterClass(*m_uiLua);
    PublishInterface();
    SetStartSettings(firstRun);
    // left out(game/view): the front-end flag of the graphics object's display record: the graphics'
    // description names the flag and nothing that reads it.
    m_garage->RequestEnvironmentMap();
}

CGameStateGameSetup::~CGameStateGameSetup() {
    // Scripts that kept "setup" see a null object from now on (the wrapper forgets it with m_interface).
    if (m_uiLua) {
        QV::CLuaState stack(*m_uiLua);
        lua_pushnil(stack.getState());
        lua_setglobal(stack.getState(), "setup");
        lua_pushnil(stack.getState());
        lua_setglobal(stack.getState(), "garage_cars");
    }
    // Its previews' wrappers forget them as they go.
    m_garage.reset();
    m_serverList.reset();
}

std::vector<GameRulesEntry> CGameStateGameSetup::ScanGameRules(const char* folder, const char* pattern) {
    std::vector<GameRulesEntry> rules;
    qvFindData search{};
    if (qv_FindFirst(folder, pattern, &search, false) != 0) return rules;
    while (const char* found = qv_FindNextFile(&search)) {
        std::string name = found;
        name.resize(name.size() > kQvRulesExtensionLength ? name.size() - kQvRulesExtensionLength : 0);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool known = std::any_of(rules.begin(), rules.end(),
                                       [&name](const GameRulesEntry& entry) { return entry.name == name; });
        if (!known) rules.push_back({name, std::string()});
    }
    qv_FindClose(folder, &search);
    return rules;
}

// A failing require or dofile is reported by the scripting layer; the front end opens regardless.
void CGameStateGameSetup::LoadRulesScripts() {
    if (!m_uiLua) return;
    m_uiLua->require(kQvCareerModules);
    // In the front end a rules module's declaration only marks its table.
    GameRulesDefinition_RegisterFrontEnd(*m_uiLua);
    m_uiLua->require(kQvGameRulesModules);
    m_uiLua->dofile(kQvEventValidation);
}

void CGameStateGameSetup::PublishInterface() {
    if (m_uiLua) CGameSetupInterface::SetGlobal(*m_uiLua, "setup", &m_interface);
}

void CGameStateGameSetup::SetStartSettings(bool firstRun) {
    using namespace SettingKeys;
    GameSetup_WriteBool(first_run(), firstRun);
    GameSetup_WriteBool(destroyed_game(), true);
    if (firstRun) {
        CGameUI* ui = GameUI_Get();
        if (QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr) wrapper->PushMenu("frontend.legal");
    }
    GameSetup_WriteBool(minimal_level(), false);
    GameSetup_WriteBool(enable_vfx_testbed(), false);
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetVersionDisplay()) {
        const std::u16string version = qv_StringToWString(GetBuildNumberText());
        if (CZorvProperty* property = GameSetup_GetProperty(version_message())) property->setWideString(version.c_str());
    }
}

// ---- Frames and messages --------------------------------------------------------------------------------

void CGameStateGameSetup::Update() {
    // The menus draw over a black backdrop.
    IGameApplication* host = IGameApplication::GetInstance();
    if (const CGraphics* graphics = host ? host->GetGraphics() : nullptr) graphics->DrawBlackScreen();
    AdvanceToGame();
    if (m_input) m_input->Update();
    CGameUI* ui = GameUI_Get();
    if (ui) {
        // While the menus run as jobs, last frame's menu jobs finish before this frame's update pass.
        const QV::CMenuSystemWrapper* wrapper = ui->GetWrapper();
        const bool jobMode = wrapper && wrapper->GetJobMode();
        if (jobMode) ui->WaitForUITasks();
        ui->Update(jobMode);
    }
    // The material manager's per-frame step (its picker), and the manager made on the first frame that
    // finds none, for the pick action, picking through the graphics object's first view.
    qv_MaterialManager_UpdatePicker();
    if (!qv_MaterialManager_GetCurrent() && m_input) {
        const IGameApplication* application = IGameApplication::GetInstance();
        CGraphics* graphics = application ? application->GetGraphics() : nullptr;
        // Engine shut-down deletes the current manager.
        auto* manager = new QV::CLuaMaterialManager();
        manager->Initialise(graphics ? graphics->GetView(0) : nullptr, m_input->GetActionIndex("MATERIAL_PICK"));
    }
    ToggleVersionDisplay();
    m_garage->Update();
    IGameApplication* application = IGameApplication::GetInstance();
    if (PlayerProfile::CManager* profiles = application ? application->GetProfileManager() : nullptr) profiles->Update();
    if (ui) ui->PostUpdate();
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->Update();
    qv_System_ClocksStep();
    if (CNetworkGame* network = CNetworkGame::Get()) network->Update(qv_Time_GetFrameDelta());
    if (ui) ui->Draw();
    // The engine's graphics frame step: the frame's views queued and their preparation run.
    qv_Graphics_FrameUpdate(true);
    qv_System_ServiceFrame(false);
    // The mini consoles' keys and windows, and the developer console's panel (both draw nothing while
    // closed).
    if (QV::CMiniConsoleServer* consoles = QV::CMiniConsoleServer::GetInstance()) {
        consoles->ProcessInput();
        consoles->Draw(nullptr);
    }
    qv_Console_Draw(nullptr);
    qv_System_FrameTick();
    // A screenshot asked for last frame is written now that this one has been rendered.
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) graphics->CaptureScreenshot(qv_GetRenderer());
}

void CGameStateGameSetup::ToggleVersionDisplay() {
    IGameApplication* application = IGameApplication::GetInstance();
    VersionDisplay* display = application ? application->GetVersionDisplay() : nullptr;
    if (display && display->enabled && qv_Control_IsActionPressed(display->actionIndex, kQvSlotAny))
        display->shown = !display->shown;
}

void CGameStateGameSetup::HandleMessage(int id) {
    if (id == kGameMessageEnterFrontEnd) {
        PreloadFilesOverSize(kQvMenuAssetsFolder, kQvMenuAssetsPattern, kQvMenuAssetsExclude, 0, kQvNoBudgetLimit);
    } else if (id == kGameMessageApplyDisplay) {
        const DisplayModeRequest request = ReadDisplayRequest();
        IGameApplication* application = IGameApplication::GetInstance();
        if (CConfig* config = application ? application->GetConfig() : nullptr)
            config->SetAspectRatio(request.aspectRatio);
        if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) {
            graphics->ApplyDisplayMode(request.width, request.height, request.fullScreen, request.aspectRatio, request.vsync,
                                       std::uint32_t(std::max(0, request.refreshNumerator)),
                                       std::uint32_t(std::max(0, request.refreshDenominator)));
            // What was asked and what the display opened: the two differ when the display has no such mode.
            std::int32_t width = 0;
            std::int32_t height = 0;
            graphics->GetDisplaySize(&width, &height);
            application->SessionLog((std::string("Display mode: asked ") + std::to_string(request.width) + "x" +
                                     std::to_string(request.height) + (request.fullScreen ? " full screen" : " windowed") +
                                     ", opened " + std::to_string(width) + "x" + std::to_string(height))
                                        .c_str(),
                                    true, false);
        }
    }
}

DisplayModeRequest CGameStateGameSetup::ReadDisplayRequest() {
    using namespace SettingKeys;
    DisplayModeRequest request;
    SplitPair(GameSetup_ReadText(resolution()), &request.width, &request.height);
    request.aspectRatio = GameSetup_ReadText(aspect_ratio());
    request.fullScreen = GameSetup_ReadBool(full_screen());
    const std::string refresh = GameSetup_ReadText(refresh_rate());
    if (refresh != "N/A") SplitPair(refresh, &request.refreshNumerator, &request.refreshDenominator);
    request.vsync = GameSetup_ReadBool(vsync());
    return request;
}

// ---- Leaving the front end ------------------------------------------------------------------------------

void CGameStateGameSetup::AdvanceToGame() {
    if (m_advanceRequest != kAdvanceRestart && m_advanceRequest != kAdvanceToRace) return;
    IGameApplication* application = IGameApplication::GetInstance();
    // No menu job may still run while the state changes.
    if (CGameUI* ui = GameUI_Get()) ui->WaitForUITasks();
    RecordFavourites();
    GameSetup_WriteBool(SettingKeys::triad_display(), !GameSetup_IsNetworkSession());
    // The career's progress decides which upgrade slots the next race offers.
    if (ITriadManagerUserInterface* triad = application ? application->GetTriadManager() : nullptr) {
        triad->CalculateUnlockedSlots();
    }
    // The cars won by wrecking them in the last race are marked until the next race starts.
    if (CLuaCarLotManager* lot = GameSetupInfo_GetCarLot()) lot->ClearStolenFlags();
    if (m_advanceRequest == kAdvanceRestart) {
        if (application) application->PostMessage(kGameMessageFrontEnd);
        return;
    }
    if (application) application->SessionLog("AdvanceToGame", true, false);
    if (!GameSetup_IsNetworkSession()) BuildPlayerSlots();
    if (application) application->PostMessage(kGameMessageStartRace);
}

void CGameStateGameSetup::RecordFavourites() {
    const bool networked = GameSetup_IsNetworkSession();
    const std::string route = GameSetup_ReadText(SettingKeys::environment()) + "$" +
                              GameSetup_ReadText(SettingKeys::level()) + "$" + GameSetup_ReadText(SettingKeys::race());
    const std::string gameType = GameSetup_ReadText(PropKey_GameTypeGeneric());
    if (CGameStats* stats = GameStats_Get()) {
        stats->SetStatText("most_played_route", route);
        IGameApplication* application = IGameApplication::GetInstance();
        LocalProfileTrees trees;
        if (application && application->GetLocalProfile(0, &trees) && trees.slot)
            stats->SetStatText("favourite_vehicle", ProfileSlot_GetCar(*trees.slot));
        stats->SetStatText("favourite_game_mode", gameType);
        stats->SetStatText("favourite_difficulty", "FE_" + GameSetup_ReadText(SettingKeys::difficulty()) + "_UCASE");
        if (networked) stats->SetStatText("most_played_mp_route_" + gameType, route);
    }
    if (!networked) return;
    // This machine's players start the next match unrated until the match rates them again; the change goes
    // to every machine.
    for (int id = 0; id < kQvNetMaxPlayers; ++id) {
        QV::NetworkPlayer* player = qv_DataDist_FindPlayer(id);
        QV::NetworkProperties* set = player && player->IsLocal() ? player->GetPropertySet() : nullptr;
        if (!set) continue;
        CZorvProperty unrated(qv_String_Crc32OrZero("elo_score"));
        unrated.setS32(-1);
        set->SetProperty(unrated.getIndex(), unrated);
    }
}

void CGameStateGameSetup::BuildPlayerSlots() {
    GameSetupData* setup = FrontEndSetupData();
    if (!setup) return;
    const std::int32_t localPlayers = Game_GetLocalPlayerCarCount();
    const std::int32_t computers = std::max<std::int32_t>(
        0, std::min<std::int32_t>(static_cast<std::int32_t>(setup->opponents.size()), GameSetup_GetNumberAICars()));
    const std::int32_t slotCount = localPlayers + computers;
    std::vector<GameSetupSlot> slots(static_cast<std::size_t>(slotCount));
    for (GameSetupSlot& slot : slots) slot.type = kQvSlotFree;

    LocalProfileTrees profile;
    IGameApplication* application = IGameApplication::GetInstance();
    const bool haveProfile = application && application->GetLocalProfile(0, &profile) && profile.slot;
    const std::u16string playerName = LocalPlayerName();
    for (std::int32_t player = 0; player < localPlayers; ++player) {
        std::int32_t index = GameSetup_GetPlayerSlot(player);
        if (index < 0) index += slotCount;
        if (index < 0 || index >= slotCount) index = 0;
        GameSetupSlot& slot = slots[static_cast<std::size_t>(index)];
        slot.type = kQvSlotHuman;
        slot.car = haveProfile ? ProfileSlot_GetCar(*profile.slot) : std::string();
        slot.paintJob = kQvDefaultPaintJob;
        slot.wheel = kQvDefaultWheel;
        if (haveProfile && !slot.car.empty()) {
            if (QV::CDataObject* section = PlayerProfile_FindCarRecord(*profile.slot, slot.car)) {
                slot.paintJob = ProfileSetting_GetText(*section, "paint_job");
                slot.wheel = ProfileSetting_GetText(*section, "wheel");
            }
        }
        slot.name = playerName;
        slot.narrowName = NarrowName(playerName);
        slot.playerNumber = player + 1;
        slot.localOrder = player == 0 ? 0 : 1;
        slot.driver = haveProfile ? ProfileSetting_GetText(*profile.slot, "Driver") : std::string();
        // A player who has chosen no driver yet has no driver name: the car seats its own default drivers
        // (the marker would be looked up as a ped type, find none and leave the seat's figure without a body).
        if (slot.driver == PlayerProfile::kQvProfileNoDriver) slot.driver.clear();
    }

    const CLuaCarLotManager* lot = GameSetupInfo_GetCarLot();
    std::size_t next = 0;
    for (GameSetupSlot& slot : slots) {
        if (slot.type != kQvSlotFree || next >= static_cast<std::size_t>(computers)) continue;
        const GameSetupOpponent& opponent = setup->opponents[next];
        slot.type = kQvSlotComputer;
        slot.paintJob = opponent.paintJob;
        slot.wheel = kQvDefaultWheel;
        // The car lot files cars with blanks as underscores.
        std::string key = opponent.carName;
        std::replace(key.begin(), key.end(), ' ', '_');
        const CLuaCarLotCar* car = lot ? lot->FindCar(key) : nullptr;
        slot.name = car ? car->GetDriverName() : std::u16string();
        slot.shortName = car ? car->GetDriverShortName() : std::u16string();
        slot.narrowName = NarrowName(slot.name);
        slot.playerNumber = localPlayers + static_cast<std::int32_t>(next) + 1;
        slot.localOrder = -1;
        slot.car = opponent.carName;
        slot.driver.clear();
        ++next;
    }
    setup->participants = std::move(slots);
}

void CGameStateGameSetup::PopulateOpponents() {
    m_opponents.clear();
    const CLuaCarLotManager* lot = GameSetupInfo_GetCarLot();
    std::vector<std::string> cars;
    if (lot) {
        CarLotFilter filter;
        filter.flags = kCarLotFilterDev;
        filter.dev = true;
        for (const CLuaCarLotCar* car : lot->GetFilteredCars(filter)) {
            std::string name = car->GetName();
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(cars.begin(), cars.end(), name) != cars.end()) continue;
            // Only a car whose files are there can race.
            const std::string file = "[VEHICLES]\\" + name + "\\car.cnt";
            if (qvFileHandle* handle = qv_FOpen(file.c_str(), "rb")) {
                qv_FClose(handle);
                cars.push_back(name);
            }
        }
    }
    const std::int32_t wanted = GameSetup_GetNumberAICars();
    if (wanted > static_cast<std::int32_t>(cars.size())) {
        qv_Log("Have more ai players than cars (%d > %d), will be playing with reduced grid", wanted,
               static_cast<int>(cars.size()));
    }
    const std::vector<std::string> paintJobs(cars.size(), "default");
    if (GameSetupData* setup = FrontEndSetupData()) setup->SetOpponents(&cars, &paintJobs);
    for (const std::string& name : cars) {
        std::string key = name;
        std::replace(key.begin(), key.end(), ' ', '_');
        const CLuaCarLotCar* car = lot ? lot->FindCar(key) : nullptr;
        // left out(content): the lobby image "car_lobby_image_<name>" when the content's catalogue of loaded
        // assets has it: the content's descriptions name a look-up in such a catalogue but not which loads
        // enter it or under what key (its load registers file paths of one content type each), so every
        // opponent shows the placeholder.
        m_opponents.push_back(std::make_unique<CLuaOpponent>(car ? car->GetDriverName() : std::u16string(CLuaOpponent::kUnknownCarName),
                                                             CLuaOpponent::kPlaceholderImage));
    }
}

// ---- Preloading ---------------------------------------------------------------------------------------

std::vector<std::string> PreloadFilesOverSize(const char* folder, const char* pattern, const char* exclude,
                                              std::uint32_t minimumSize, std::uint32_t budget) {
    struct Candidate {
        std::uint32_t size;
        std::string name;
    };
    QV::CSearchResults results;
    QV::QueryContext query;
    query.SetStripExtension(false);
    qv_Content_Search(folder, pattern, true, results, &query);
    std::vector<Candidate> kept;
    const std::string excluded = exclude ? exclude : "";
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        const std::uint32_t size = EntrySize(item);
        const std::string name = item.name.CStr();
        if (size <= minimumSize) continue;
        if (!excluded.empty() && name.find(excluded) != std::string::npos) continue;
        kept.push_back({size, name});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.size < b.size; });
    std::vector<std::string> picked;
    std::uint64_t total = 0;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        total += it->size;
        if (total >= budget) break;
        // The menus hold the image (or every image of a pattern) from now on.
        CZorvGFXInterface::AcquireImageOrImages(it->name.c_str());
        picked.push_back(it->name);
    }
    return picked;
}
