// The application's start-up steps: bringing the engine up, reading the command line and the user's
// configuration, the machine's figures, the memory pool table and the game objects.
#include "game/app/CRustpail.h"
#include "game/app/GameMain.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/frontend/CLuaCollectibles.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/debug/automation/CAutoTaskManager.h"
#include "game/audio/CSkidSounds.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/front/qv_ContentMetadata.h"
#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_LeaderboardService.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "engine/graphics/device/qv_RenderBackend.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/input/qv_FlyCameraInput.h"
#include "engine/network/udp/qv_LocalNetProvider.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/input/qv_InputPC.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/binding/qv_LuaRandom.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/state/qv_LuaDebugStub.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_Window.h"
#include "game/cameras/CamerasState.h"
#include "game/graphics/HazeVolume.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/Version.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/targets/FireEffectsMaker.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "game/levels/lua/CAccessoryPicker.h"
#include "game/levels/video/CInGameVideoManager.h"
#include "game/players/PlayerDrivers.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/race/RaceGameView.h"
#include "game/race/RaceVfxAnchors.h"
#include "game/race/driver/CGraphicalVehicleDriver.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/vfx/CFireEffects.h"
#include "game/view/vfx/RaceEffectsManager.h"
#include "game/view/vfx/RaceVfxAnchorsManager.h"
#include "platform/win32/qvWin_ErrorMode.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Game threading needs more logical processors than this.
constexpr int kQvGameThreadingMinProcessors = 3;
// The module that declares the game's sounds through "audio" and the asset option.
constexpr const char* kSoundsLoader = "audio/sounds_loader";

// The archives start-up reads whole into memory and mounts under the content folder.
constexpr std::uint32_t kQvStartupArchiveOrder = 1;
constexpr const char* kQvScriptsArchive = "ZAD\\scripts.zad";
constexpr const char* kQvPreloadSmallTextures = "ZAD\\textures_small.zad";
constexpr const char* kQvPreloadUiArchives[] = {"ZAD\\UI_Assets.zad", "ZAD\\textures_powerups.zad",
                                                "ZAD\\textures_particle.zad", "ZAD\\effects.zad"};
// What the chunk installer learns the installation's chunks from.
constexpr const char* kQvChunkDefinitionFile = "chunkdef.bin";
// The preload set that lives from start-up to the first front end.
constexpr const char* kQvStartupPreloadSet = "startup";
// How many loading frames the splash movie is waited for while the real clock does not move at all.
constexpr int kQvSplashStillClockFrames = 100;
// Without archives the splash movies are read from their loose folder.
constexpr const char* kQvMoviesFolder = "Data_Core\\Content\\Movies";
// "netopt": the network delay factor, each step 40 ms; values outside 0..10 give the default.
constexpr int kQvNetOptDefault = 1;
constexpr int kQvNetOptMax = 10;
constexpr int kQvNetDelayStepMs = 40;
// The languages the game ships, in the order the localisation layer is given them: English, French,
// Italian, German, Spanish, Russian, Czech, Hungarian, Japanese, Polish, Brazilian Portuguese,
// Portuguese, Swedish, Turkish, simplified Chinese.
constexpr const char* kQvSupportedLanguageCodes[] = {"en", "fr", "it", "de", "es", "ru", "cs", "hu",
                                                     "ja", "pl", "pt-BR", "pt", "sv", "tr", "zh-CN"};
// The game's text file (its binary string files and spreadsheet are named from it).
constexpr const char* kQvTextFile = "[TEXT_PATH]\\_text";
// The string-table tag of the game's title, and the room the window name has for it (bytes).
constexpr const char* kQvTitleTag = "APPLICATION_TITLE";
constexpr std::size_t kQvWindowNameBytes = 31;
// The default physics world's collision-cache page: its entries, and the most one fill may take.
constexpr int kQvWorldCachePageFaces = 10000;
constexpr int kQvWorldCachePageFill = 4000;
// The engine's Lua file the game load runs first.
constexpr const char* kQvBootScript = "boot";
// The input action that shows and hides the build number.
constexpr const char* kQvVersionDisplayAction = "VERSION_DISPLAY";
// The menu packages the loader lane loads: the legal screen first, then the front end's own.
constexpr const char* kQvLegalPackage = "frontend.legal";
constexpr const char* kQvFrontEndPackages[] = {
    "frontend.start_screen", "frontend.background_tiled", "frontend.loop_background", "frontend.background",
    "frontend.ticker",       "frontend.button_bar",       "frontend.party_members",   "frontend.auto_save",
    "frontend.timer",        "frontend.settings_timer",   "frontend.watermark"};
// The shader archive start-up hands to the shader blob provider.
constexpr const char* kQvShaderArchive = "DATA_MISC\\PC\\Shader_000.ZAD";

// The texture cache's folders when the configuration names none.
constexpr const char* kQvTextureCacheFolder = "PixelCache";
constexpr const char* kQvTextureWorkingFolder = "StuffOfMine";

// The configuration's text, or the fallback when it is empty.
std::string ConfigTextOr(CConfig& config, const char* key, const char* fallback) {
    const std::string text = config.ReadString(key);
    return text.empty() ? std::string(fallback) : text;
}

// Takes the menus' Lua state lock into lock unless another thread holds it (false then). Without menus
// there is nothing to wait for.
bool TryLockMenus(CGameUI* ui, std::unique_lock<QV::CLuaLock>& lock) {
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    if (!lua) return true;
    lock = std::unique_lock<QV::CLuaLock>(*lua->GetLuaLock(), std::try_to_lock);
    return lock.owns_lock();
}

// Mounts one of the archives start-up reads whole; 0, or the mount's error (logged).
int MountStartupArchive(const char* path) {
    const int error = qv_Content_AddArchiveLoaded(path, kQvContentFolder, nullptr, kQvStartupArchiveOrder);
    if (error != 0) qv_Log("Start-up: %s not mounted (error %d)", path, error);
    return error;
}

// An optional sign and the leading digits; 0 when there are none.
int LeadingInteger(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Too long for an int: it stands as the largest, never wrapped into a small value.
        if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::string Startup_CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Back off continuation bytes, so that the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

int Startup_NetOptFactor(bool given, const std::string& value) {
    if (!given) return kQvNetOptDefault;
    const int factor = LeadingInteger(value);
    return factor >= 0 && factor <= kQvNetOptMax ? factor : kQvNetOptDefault;
}

bool CRustpail::StepAllowDeactivation() {
    qv_Window_SetMinimiseOnDeactivate(true);
    return true;
}

int CRustpail::StartEngine(qvEngineInput* input) { return qv_Engine_Startup(input); }

bool CRustpail::StepStartEngine() {
    const int code = StartEngine(&m_engineInput);
    // Whatever stages started are taken down again at the end.
    m_engineStarted = true;
    if (code != 0) {
        // With errors configured to continue, the report returns and start-up goes on.
        qv_SetErrorLocation("Common\\Basic_Structure\\Game", __LINE__);
        qv_FatalError("ERROR", "%s", qv_GetErrorString(code));
    }
    Vehicles_Startup();
    PropertyClassRegistry_Reset();
    m_scriptContext = std::make_unique<QV::CXMLScriptContext>();
    qv_Lua_SetGameScriptContext(m_scriptContext.get());
    // Scripts run in this context reach vehicles through their class from the first script on.
    if (QV::CLua* lua = m_scriptContext->GetLua()) {
        CVehicle::RegisterClass(*lua);
        HazeVolume::LuaRegister(lua->GetLuaState());
    }
    // A recorder that records from the start waits, suspended, until a race lets it run.
    if (qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
    return true;
}

bool CRustpail::StepReadCommandLine() {
    CConfig& config = *m_config;
    config.LoadTuningTables();
    config.ParseCommandLine(m_commandLine.c_str(), true);

    std::string value;
    if (config.GetOption("use_zads", value)) {
        const long zads = std::strtol(value.c_str(), nullptr, 10);
        m_useArchives = zads != 0;
        if (m_content) m_content->SetPreloadMode(zads > 1);
    }
    if (m_content) m_content->SetUseArchives(m_useArchives);
    // "noasserts": script errors never open the script debugger's window.
    qv_LuaDebugStub_SetSuppressed(config.FindOption("noasserts"));
    // The player sees no system error box for a failing disk, a crash or a missing file.
    if (config.FindOption("nocrashdialog"))
        qvWin_SetErrorMode(QVWIN_SEM_FAILCRITICALERRORS | QVWIN_SEM_NOGPFAULTERRORBOX | QVWIN_SEM_NOOPENFILEERRORBOX);
    const bool dumplogs = config.GetOption("dumplogs", value);
    SetUpSessionLog(dumplogs, dumplogs ? value : std::string());
    Game_LogDesktopStart();
    m_modsMode = config.FindOption("wrakkmods");
    if (m_content) m_content->SetModMode(m_modsMode);
    // The player sees the system's cursor, so the mouse follows it rather than reading the device.
    qv_Input_EnableSystemCursor();
    qv_Input_InstallFlyCameraReaders();
    if (m_modsMode || !m_useArchives || config.FindOption("disable_saving")) m_savingEnabled = false;
    const std::string configName = config.GetOption("use_config", value) ? value : std::string(kQvDefaultConfigName);

    SessionLog("Load user config.", true, false);
    config.ReadUserConfig(configName);
    // The render device's back end ("-renderer gl|record|auto"), before the display opens.
    const std::string renderer = config.GetOption("renderer", value) ? value : std::string();
    qv_Graphics_SelectBackend(renderer.c_str(), config.ReadString("display.renderer").c_str());
    // "-screenshot FILE.png": one frame written there, the last one presented, or with "-screenshot_frame N"
    // the N-th (1 the first).
    if (config.GetOption("screenshot", value) && !value.empty()) {
        std::uint64_t frame = 0;
        std::string frameText;
        if (config.GetOption("screenshot_frame", frameText)) {
            char* end = nullptr;
            const unsigned long long parsed = std::strtoull(frameText.c_str(), &end, 10);
            if (frameText.empty() || *end != '\0' || parsed == 0 || frameText[0] == '-')
                qv_Log("-screenshot_frame %s is not a frame number (1 the first); the last frame is written\n",
                       frameText.c_str());
            else
                frame = parsed;
        }
        qv_Graphics_SetFrameCapture(value.c_str(), frame);
        // Headless nobody sees the other frames: only the ones leading up to the kept one are drawn.
        qv_Graphics_SetFrameCaptureSkipsUnseen(!qvDesktop_IsDesktop());
    }

    if (!config.GetLuaDebugger())
        m_gameThreading = !config.FindOption("disable_game_threading") &&
                          qv_GetProcessorCount(true) > kQvGameThreadingMinProcessors;
    m_dumpCarArtStats = config.GetOption("dump_car_art_stats", m_dumpCarArtStatsName);
    if (config.GetOption("netdiagnostics", value)) m_networkDiagnostics = value.empty() ? "dv" : value;
    m_noAutoWheelSpin = config.FindOption("noautowheelspin");
    m_dontCullPhysicingPeds = config.FindOption("dont_cull_physicing_peds");
    m_forceUpgradePowerups = config.FindOption("force_upgrade_pups_on");
    if (config.GetOption("netpartialrewind", value)) m_partialRewind = value != "off";
    m_pedSubstitution = config.GetOption("pedsubstitution", value);
    if (m_pedSubstitution) m_pedSubstitutionScript = "[SCRIPTS]\\" + value;
    const bool netopt = config.GetOption("netopt", value);
    // The engine's network delay is the controls lag: this machine's controls go out that many steps ahead
    // of the step they drive.
    const int netoptFactor = Startup_NetOptFactor(netopt, netopt ? value : std::string());
    m_networkDelayMs = netoptFactor * kQvNetDelayStepMs;
    qv_Net_SetControlsLag(netoptFactor);
    if (config.ReadBool("debugging.potlog.enabled")) qv_Image_SetPotLog(true);
    return true;
}

bool CRustpail::StepStartPlatform() {
    // The platform services, with the command line and the version text; no configuration file feeds
    // their node.
    QV::CDataObject configuration;
    configuration.FindPath("gog", true);
    m_servicesProvider.reset(QV::PlatformDependentServices::GogServicesProvider::Create(
        configuration, m_commandLine.c_str(), std::string("v1.0.0.") + kQvBuildNumber));
    // The leaderboards fetch 15 detail values with each entry.
    QV::PlatformDependentServices::LeaderboardService* leaderboards = nullptr;
    if (m_servicesProvider && m_servicesProvider->GetLeaderboardService(&leaderboards) && leaderboards)
        leaderboards->SetDetailsCount(15);
    qv_Gog_ProcessData();
    // The profiles' storage: the cloud is wanted unless the player turned it off.
    if (m_storage) m_storage->Setup(!(m_config && m_config->FindOption("disable_cloud")));
    m_splashWindow = std::make_unique<SplashWindow>();
    m_splashWindow->Start();
    m_physicalMemoryMB = static_cast<std::int32_t>(qv_System_GetTotalPhysicalKB64() >> 10);
    m_64BitSystem = qvWin_Is64BitSystem();
    const std::string lines = "Physical RAM : " + std::to_string(m_physicalMemoryMB) + "MB\n64bit OS     : " +
                              (m_64BitSystem ? "Yes" : "No") +
                              "\nNum worker threads : " + std::to_string(m_engineInput.job_workers);
    SessionLog(lines.c_str(), false, false);
    return true;
}

bool CRustpail::StepConfigureEngine() {
    LoadMemoryPoolTable();
    CreateMemoryPools();
    if (m_config) {
        CConfig& config = *m_config;
        qv_Content_SetWatchEnabled(config.ReadBool("debugging.content_watch_enabled"));
        // The texture cache keeps converted textures; the working folder and the size cap apply with or
        // without it.
        if (config.ReadBool("debugging.tdxcache.enabled"))
            qv_Content_SetTdxCacheFolder(ConfigTextOr(config, "debugging.tdxcache.path", kQvTextureCacheFolder).c_str());
        qv_Content_SetWorkingTextureFolder(
            ConfigTextOr(config, "debugging.tdxcache.workingpath", kQvTextureWorkingFolder).c_str());
        const std::int32_t largest = config.ReadInt("debugging.tdxcache.maxtexres");
        qv_SetTextureSizeCap(largest > 0 ? static_cast<std::uint32_t>(largest) : 0);
        // Fast loading puts small placeholders in place of the normal and specular maps it ignores.
        qv_Image_SetPlaceholderSwitches(config.ReadBool("debugging.fastload.enabled"),
                                        config.ReadBool("debugging.fastload.ignore_normal"),
                                        config.ReadBool("debugging.fastload.ignore_specular"));
    }
    SessionLog("...", true, false);
    return true;
}

bool CRustpail::StepCreateGameObjects() {
    if (m_scriptContext && m_scriptContext->GetLua()) {
        QV::CLua* lua = m_scriptContext->GetLua();
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        // The closure owns the thunktor; it draws from the application's random source when called.
        qv_LuaPushThunktorClosure(lua->GetLuaState(),
                                  std::make_unique<QV::CLuaThunktor<CRustpail>>(this, &CRustpail::LuaRandom).release());
        lua_setglobal(lua->GetLuaState(), "random");
    }
    SessionLog("Create game setup info.", true, false);
    m_setupInfo = std::make_unique<CGameSetupInfo>();
    m_carLotLink = std::make_unique<CarLotLink>(*m_setupInfo->GetCarLot());
    Vehicles_SetCarLot(m_carLotLink.get());
    m_random = qv_ScriptRandom_Get();
    if (m_gameUI && m_config) m_gameUI->ReadDebugSettings(*m_config);
    m_desyncIcon = m_config && (m_config->FindOption("desync_icon_enabled") || m_config->FindOption("netdiagnostics"));
    SessionLog("...", true, false);
    m_networkGame = std::make_unique<CNetworkGame>();
    m_networkGame->SetApplicationSettings(m_networkDiagnostics, m_partialRewind);
    // "lan": sessions on the local network; without it they stay on this machine's loop-back.
    qv_LocalNet_SetLocalAreaNetwork(m_config && m_config->FindOption("lan"));
    SessionLog("...", true, false);
    SetWindowNameFromTitle();
    RecordPersistentModels();
    m_windowIcon = std::make_unique<WindowIcon>();
    m_windowIcon->SetOn(qv_Window_GetHandle());
    SessionLog("Load audio.", true, false);
    m_gameAudio = std::make_unique<CGameAudio>();
    m_gameAudio->Configure();
    // The camera grips switch the sound listener with their camera type.
    qv_Cameras_GetServices().audioListener = m_gameAudio.get();
    // The game's skid sounds replace the engine's module of the same name (registered at engine start-up).
    SkidSounds_Register();
    // The vehicles make their seats' driver figures through the race library's maker.
    GraphicalDriver_Install();
    m_command = std::make_unique<CRustpailCommand>(this);
    SessionLog("Initialise input.", true, false);
    // A missing keyboard mapping leaves the game without keyboard bindings but still running.
    if (m_input) m_input->InitialiseInput();
    // The network layer, its providers and the synchronisation service's types; the desync icon switch.
    if (m_networkGame) {
        if (const int result = m_networkGame->Initialise(); result != 0)
            SessionLog(("Network game: initialise answered " + std::to_string(result)).c_str(), true, false);
    }
    CNetworkGame::SetDesyncIconEnabled(m_desyncIcon);
    SessionLog("Startup UI.", true, false);
    if (m_gameUI) {
        m_gameUI->Start();
        m_customParts = std::make_unique<CustomPartStore>();
        m_customParts->RegisterLua(m_gameUI->GetLuaContext());
        GameUI_RegisterApplicationObject(*m_gameUI, m_command.get());
        if (m_saveManager) m_saveManager->Register(this);
        if (m_leaderboard) m_leaderboard->Register(this);
        if (m_networkPlaylist) m_networkPlaylist->Register(this);
        if (m_interface) m_interface->Register(this);
    }
    // The menu library is up: the network game's set joins it and the game's message types follow the
    // engine's, in the same place of start-up on every machine.
    if (m_networkGame) m_networkGame->RegisterScripting(m_gameUI ? m_gameUI->GetWrapper() : nullptr);
    // The menus' scripts reach the game audio as "audio".
    if (m_gameAudio && m_gameUI) m_gameAudio->GetScriptObject().Publish(m_gameUI->GetLuaContext());
    return true;
}

int CRustpail::LuaRandom(IStack& stack) {
    if (m_randomStateRef) {
        // The draw steps the race's state itself: a generator over it for the one call.
        QV::Random generator(*m_randomStateRef);
        const int results = qv_Random_LuaRandom(&generator, stack);
        *m_randomStateRef = generator.GetSeed();
        return results;
    }
    return qv_Random_LuaRandom(m_random ? m_random : qv_ScriptRandom_Get(), stack);
}

bool CRustpail::StepStartAutomation() {
    std::string value;
    // "bench" names the benchmark's task; without it "process_tasks" names a task file.
    const bool bench = m_config && m_config->FindOption("bench", &value);
    const bool tasks = !bench && m_config && m_config->FindOption("process_tasks", &value);
    if (!tasks && !bench) {
        // Only a run of the player's writes the configuration back at exit.
        m_writeConfig = true;
        return true;
    }
    auto manager = std::make_unique<CAutoTaskManager>();
    const bool replayCheck = bench && m_config->FindOption("bench_replay");
    const bool loaded = bench ? manager->LoadBenchmark(value, replayCheck) : manager->LoadTaskFile(value);
    if (!loaded) {
        // A run that cannot be had ends the game at once, with the reason in the log: an automated run has
        // nobody at the menus, so going on as a player's run would leave it waiting there for ever.
        SessionLog(bench ? "Automation: the benchmark could not be started" : "Automation: the task file could not be run",
                   true, false);
        RequestQuit();
        return true;
    }
    // The render device tracks its resources by name for the report from here on.
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use) use->GetRenderDevice()->EnableResourceTracking();
    }
    m_autoTasks = std::move(manager);
    // An automated run leaves the player's profile as it found it (and, with the write flag clear, the
    // configuration too).
    m_savingEnabled = false;
    CameraServices services = qv_Cameras_GetServices();
    services.automation = m_autoTasks.get();
    qv_Cameras_SetServices(services);
    return true;
}

void CRustpail::LoadMemoryPoolTable(const char* path) {
    QV::XMLSSWorkbook workbook;
    const QV::XMLPath file(path ? path : "");
    if (workbook.LoadFile(file) != 0 && workbook.LoadFile(file) != 0) return;
    m_memoryPoolRanges = MemoryPoolTable_Read(workbook, path ? path : "");
}

void CRustpail::CreateMemoryPools() {
    for (MemoryPoolRange& range : m_memoryPoolRanges) {
        if (range.toSize > kQvLargestPooledSize) range.toSize = kQvLargestPooledSize;
        if (range.fromSize == 0) range.fromSize = 1;
        if (qv_Mem_AddSmallBlockPool(range.toSize, range.fromSize, range.elementsPerBunch, range.initialBunches) == 0)
            qv_Log("Memory pool for sizes %d to %d not made", range.fromSize, range.toSize);
    }
}

// ---- The two lanes -------------------------------------------------------------------------------------------

using Lane = CRustpail::Sequencer;

const CRustpail::Sequencer::Row CRustpail::kMainLane[kMainLaneSteps] = {
    Lane::Work(&CRustpail::StepAllowDeactivation),
    Lane::Work(&CRustpail::StepStartEngine),
    Lane::Work(&CRustpail::StepReadCommandLine),
    Lane::Work(&CRustpail::StepStartPlatform),
    Lane::Barrier(&CRustpail::StepMountScripts),
    Lane::Pump(),
    Lane::Work(&CRustpail::StepOpenDisplay),
    Lane::Work(&CRustpail::StepPlaySplashMovie),
    Lane::Pump(),
    Lane::Work(&CRustpail::StepCloseSplash),
    Lane::ModeTwo(),
    Lane::Work(&CRustpail::StepWaitSplashMovie),
    Lane::Pump(),
    Lane::NoOp(),
    Lane::Work(&CRustpail::StepConfigureEngine),
    Lane::NoOp(),
    Lane::Barrier(&CRustpail::StepFetchProfile),
    Lane::Pump(),
    Lane::NoOp(),
    Lane::Work(&CRustpail::StepCreateGameObjects),
    Lane::Barrier(&CRustpail::StepStartMenus),
    Lane::Pump(),
    Lane::Work(&CRustpail::StepStartAutomation),
    Lane::Work(&CRustpail::StepLoadGame),
    Lane::Barrier(&CRustpail::StepLoadFrontEnd),
    Lane::Pump(),
    Lane::NoOp(),
    Lane::ModeOne(),
    Lane::NoOp(),
    Lane::Work(&CRustpail::StepStartCarLotFeed),
    Lane::NoOp(),
    Lane::Work(&CRustpail::StepFeedCarLot),
    Lane::Work(&CRustpail::StepRecordCarStats),
    Lane::NoOp(),
    Lane::NoOp(),
    Lane::NoOp(),
    Lane::Barrier(&CRustpail::StepMarkDownloadsDone),
};

const CRustpail::Sequencer::Row CRustpail::kLoaderLane[kLoaderLaneSteps] = {
    Lane::Barrier(&CRustpail::StepStartEngine),
    Lane::Barrier(&CRustpail::StepReadCommandLine),
    Lane::Work(&CRustpail::StepMountScripts),
    Lane::Barrier(&CRustpail::StepOpenDisplay),
    Lane::Barrier(&CRustpail::StepCloseSplash),
    Lane::Work(&CRustpail::StepInitPlatformServices),
    Lane::Barrier(&CRustpail::StepConfigureEngine),
    Lane::Work(&CRustpail::StepMountUiArchives),
    Lane::Work(&CRustpail::StepLoadLocalisation),
    Lane::Work(&CRustpail::StepFetchProfile),
    Lane::Barrier(&CRustpail::StepCreateGameObjects),
    Lane::Work(&CRustpail::StepStartMenus),
    Lane::Barrier(&CRustpail::StepLoadGame),
    Lane::Work(&CRustpail::StepLoadLegal),
    Lane::Work(&CRustpail::StepEnterFrontEnd),
    Lane::Work(&CRustpail::StepLoadFrontEnd),
    Lane::Work(&CRustpail::StepLoadShaders),
    Lane::Barrier(&CRustpail::StepRecordCarStats),
    Lane::Work(&CRustpail::StepMarkDownloadsDone),
};

// The display step: the graphics object's display start (the mode from the configuration, the write-backs,
// the scene root, the views' placement, the screen effects service, the graphics settings), then the
// in-game video manager service, before the movie decoder is registered and the splash movie plays.
bool CRustpail::StepOpenDisplay() {
    if (m_graphics) m_graphics->OpenDisplay();
    CInGameVideoManager::Create();
    return true;
}
bool CRustpail::StepPlaySplashMovie() {
    if (!m_useArchives) qv_Content_AddLooseFolder(kQvMoviesFolder, kQvMoviesFolder, true, kQvStartupArchiveOrder);
    qv_Movie_RegisterBinkDecoder();
    // Without the splash movie (9) start-up simply goes on.
    qv_Splash_Play();
    return true;
}
bool CRustpail::StepCloseSplash() {
    m_splashWindow.reset();
    return true;
}
// The loading frames step the splash movie; at its end it has been rewound, and the step is done.
bool CRustpail::StepWaitSplashMovie() {
    if (qv_Splash_GetStatus() != kQvSplash_Running) return true;
    // On a virtual clock only the main loop's passes move the time, and start-up has none yet: each
    // loading frame spent waiting for the movie is one step later, or the movie would never end.
    qv_VirtualClock_Advance();
    // A clock that still stands (one a test moves only between main-loop passes) would hold start-up
    // for ever: after so many loading frames without a millisecond passing, start-up goes on without
    // the movie's end.
    const std::int32_t now = qv_Time_GetRealTimeMs();
    if (m_splashWaitFrames++ == 0) m_splashWaitStartMs = now;
    return now == m_splashWaitStartMs && m_splashWaitFrames >= kQvSplashStillClockFrames;
}
// The loader lane boots the menus meanwhile: while it holds their Lua state, the load waits a pass.
bool CRustpail::StepLoadGame() {
    std::unique_lock<QV::CLuaLock> menus;
    if (!TryLockMenus(m_gameUI.get(), menus)) return false;
    LoadGame();
    return true;
}

void CRustpail::LoadGame() {
    SessionLog("Game:Load.", true, false);
    if (QV::CLua* lua = m_scriptContext ? m_scriptContext->GetLua() : nullptr) {
        lua->dofile(kQvBootScript);
        // The vehicles' defaults, with their effects looked up before the first explosion needs them.
        m_vehicleDefaults = std::make_unique<VehicleDefaultConfig>();
        m_vehicleDefaults->Load(lua);
        m_vehicleDefaults->PreloadEffects();
        Vehicles_SetDefaultConfig(m_vehicleDefaults.get());
    }
    // A race makes its VFX anchors manager on the game's Lua context.
    Race_SetVfxAnchorsMaker(&VfxAnchors_MakeRaceManager);
    // Its decals and the classes of the vehicles' effect modules.
    Race_SetEffectsMaker(&Effects_MakeRaceManager);
    FireEffects_SetMaker(&FireEffects_MakeForVehicle);
    Race_SetGameViewMaker(&GameView_MakeRaceView);
    // A race's debug and cheat commands, with the shortcuts of "scripts.cheat_config".
    Race_SetCheatsMaker(&Cheats_MakeRaceManager);
    // The players make their vehicles' drivers by kind.
    Players_SetDriverFactory(&Players_MakeDriver);
    if (m_setupInfo) m_setupInfo->LoadFromProfile(true, false);
    // The maps' height bands: the setup function, and the default bands.
    if (m_mapHeightIndicators) {
        if (const int error = m_mapHeightIndicators->Initialise())
            qv_Log("Game:Load: no default map height bands (error %d)", error);
    }
    // The levels' powerups modules declare their accessory lists through "level_powerup_setup", in the
    // menus' Lua state where the race catalogue runs the levels' modules.
    m_levelAccessories->RegisterLua(m_gameUI ? m_gameUI->GetLuaContext() : nullptr);
    // The accessory picking switch the front end's scripts turn on and off.
    if (QV::CLua* lua = m_gameUI ? m_gameUI->GetLuaContext() : nullptr) {
        QV::CStack stack(*lua);
        LuaAccessoryManager_Publish(stack.getState(), m_input.get());
    }
    // The race catalogue from the level folders, with the levels' modules run in the menus' Lua state.
    if (m_raceConfig) {
        m_raceConfig->SetLevelAccessories(m_levelAccessories.get());
        m_raceConfig->Load();
    }
    // Which level holds which collectible.
    m_levelAccessories->BuildCollectibleLevelMap(m_collectibleLevels);
    if (CLuaCollectibles* collectibles = m_setupInfo ? m_setupInfo->GetCollectibles() : nullptr)
        collectibles->AssignLocations(m_collectibleLevels);
    // The wheels' class is registered with the vehicles at engine start-up.
    // The main scripting host's "audio", then the module that declares the game's sounds through it.
    if (m_gameAudio) {
        if (QV::CLua* host = m_gameAudio->GetScriptObject().GetHost()) {
            m_gameAudio->GetScriptObject().Publish(host);
            qv_Lua_RunChunk(kSoundsLoader);
        }
    }
    if (const int error = qv_DynPool_CreateRoot()) qv_Log("Game:Load: dynamics pool not made (error %d)", error);
    // Attached objects are damped by the game's factor, not the dynamics' own small default.
    qv_DynMedium_SetDragScale();
    // The TRIAD manager's script side and default definitions, in the menus' Lua state; the vehicles reach
    // it from now on.
    if (m_triadManager) {
        m_triadManager->Initialise();
        m_vehicleTriad = std::make_unique<VehicleTriadBridge>(*m_triadManager);
        Vehicles_SetTriadManager(m_vehicleTriad.get());
    }
    // (The collectibles took their levels above; the save, leaderboard, playlist and interface objects are
    // published with the menus' start.)
    // The options menus' face, "options", in the menus' state (locked by this step).
    if (m_gameOptions) m_gameOptions->Register(this);
    // The controls screens' face, "inputconfiguration", with "input_device_types".
    if (m_inputConfigurator && m_gameUI && m_gameUI->GetLuaContext()) m_inputConfigurator->Publish(*m_gameUI->GetLuaContext());
    // The powerup general data: its script constants and function, then the module that fills it.
    if (m_powerupGeneralData) m_powerupGeneralData->RegisterLua(m_scriptContext ? m_scriptContext->GetLua() : nullptr);
    // The action replay: its ring sized by the configuration the setup info loaded and the machine's memory.
    m_replayControl = CActionReplayControl::Create(
        CActionReplayControl::SettingsOf(m_setupInfo ? m_setupInfo->GetActionReplayConfig() : nullptr),
        ActionReplay_MakeInput(m_input.get()), m_physicalMemoryMB);
    // The vehicles record the action camera's incidents under the control's type.
    if (m_replayControl) {
        Vehicles_SetIncidentType(m_replayControl->GetIncidentType());
        Vehicles_SetRecoveryType(m_replayControl->GetRecoveryType());
    }
    // The version display's enable (VersionDisplay::Enable, as it is also called): the action looked up.
    if (m_versionDisplay) {
        m_versionDisplay->enabled = true;
        if (m_input) m_versionDisplay->actionIndex = m_input->GetActionIndex(kQvVersionDisplayAction);
    }
    SessionLog("Game:Load left.", true, false);
    // The cameras reach the game's scripting host, the input actions, the menus' properties and Lua state
    // and the graphics views through their services.
    QV::CLua* lua = m_scriptContext ? m_scriptContext->GetLua() : nullptr;
    CameraServices services = qv_Cameras_GetServices();
    services.scriptingHost = lua;
    services.input = m_input.get();
    services.uiProperties = GetSettings();
    services.uiLua = m_gameUI ? m_gameUI->GetLuaContext() : nullptr;
    services.actionReplay = m_replayControl.get();
    services.profile = m_cameraProfile.get();
    services.views = m_cameraViews.get();
    qv_Cameras_SetServices(services);
    if (m_cameraSetup) m_cameraSetup->Load(lua, m_gameUI ? m_gameUI->GetLuaContext() : nullptr);
    // The balancing table: "scripts.game_balancing" hands it over on the game's context.
    if (m_balancing) m_balancing->Init(lua);
    // The game rules object of the game load holds nothing but the front end's "game_rules_definition",
    // which needs no object: the front end's game set-up registers it before it loads the rules modules.
    // The scripts' platform presence, in the menus' state.
    m_richPresence = std::make_unique<CPDRichPresence>();
    if (QV::CLua* menus = m_gameUI ? m_gameUI->GetLuaContext() : nullptr) m_richPresence->Register(*menus);
    // The platform services hear that the game is loaded; the main loop updates them from now on.
    if (m_servicesProvider) {
        for (const auto& service : m_servicesProvider->GetServices())
            if (service) service->OnGameLoaded();
    }
    SetPlatformServicesRunning(true);
}
bool CRustpail::StepInitPlatformServices() {
    // The default world's collision caches draw their faces from a page of 10000 entries, at most 4000
    // per fill, instead of the small page the world starts with. The world belongs to the physics thread,
    // so the page waits for the main thread to hand it over.
    if (!m_worldCachePage && !m_pendingWorldCachePage.load())
        m_pendingWorldCachePage.store(qv_FaceList_Create(kQvWorldCachePageFaces, kQvWorldCachePageFill));
    // left out(debugging): the engine's diagnostics-quiet switch: nothing described reads it (only its
    // writers are named), so the engine keeps no such switch to turn on.
    // The services' initialisation runs here, on the loader lane, while the main lane pumps the platform.
    if (m_servicesProvider) m_servicesProvider->InitialiseServices();
    QV::PlatformDependentServices::MultiplayerService* multiplayer = nullptr;
    if (m_servicesProvider && m_servicesProvider->GetMultiplayerService(&multiplayer) && multiplayer)
        multiplayer->SetListener(this);
    return true;
}

void CRustpail::InstallWorldCachePage() {
    qvFaceList* page = m_pendingWorldCachePage.exchange(nullptr);
    if (!page) return;
    if (!qv_Physics_GetDefaultWorld()) {
        qv_FaceList_Free(page);
        return;
    }
    qv_World_SetDefaultCachePage(page);
    m_worldCachePage = page;
}

bool CRustpail::StepStartCarLotFeed() {
    if (m_setupInfo) m_setupInfo->ResetCarLotFeed();
    return true;
}

// One car per main pass, so that a loading frame is drawn between two cars; a pass on which another
// thread holds the menus' Lua state feeds none.
bool CRustpail::StepFeedCarLot() {
    std::unique_lock<QV::CLuaLock> menus;
    if (!TryLockMenus(m_gameUI.get(), menus)) return false;
    return !m_setupInfo || m_setupInfo->FeedNextCarToCarLot();
}

bool CRustpail::StepRecordCarStats() {
    if (m_setupInfo) m_setupInfo->InitialiseGameStats();
    return true;
}

bool CRustpail::StepMountScripts() {
    // An installation without the archive has its scripts in the loose folders; one whose archive is there
    // but does not mount (damaged, unreadable) has none the game could start with: no menu would ever come
    // up. That ends the game with a fatal error that names the archive (standard error and a non-zero
    // exit code), instead of a run that only says so in the script log.
    const int scripts = MountStartupArchive(kQvScriptsArchive);
    if (scripts != 0 && m_useArchives && qv_FileExists(kQvScriptsArchive)) {
        // The mount's code alone: its engine text ("file not found") would mislead about a file that is there.
        qv_FatalError("ERROR",
                      "The game's scripts archive %s could not be mounted (error %d): the game cannot start without "
                      "its scripts",
                      kQvScriptsArchive, scripts);
    }
    if (m_content && m_content->IsPreloadMode()) MountStartupArchive(kQvPreloadSmallTextures);
    if (!m_content) return true;
    m_content->BeginPreloadSet(kQvStartupPreloadSet);
    if (m_chunkInstaller) m_chunkInstaller->LoadDefinitions(kQvChunkDefinitionFile);
    m_content->RegisterContent();
    // From here on scripts, textures and models are found in the registered content: until now look-ups
    // handed names back as they were, which is what the command line's and the user configuration's own
    // files (read before any content was mounted) relied on.
    qv_Content_SetEnabled(true);
    // An installation whose archives differ from the release's keeps its saves apart: saving stays off.
    if (m_content->IsModified()) m_savingEnabled = false;
    return true;
}

bool CRustpail::StepMountUiArchives() {
    if (m_content && m_content->IsPreloadMode()) {
        for (const char* archive : kQvPreloadUiArchives) MountStartupArchive(archive);
    }
    return true;
}
bool CRustpail::StepLoadLocalisation() {
    if (m_config) m_config->ApplyPlatformLanguage();
    SetUpLocalisation();
    SetWindowNameFromTitle();
    return true;
}

bool CRustpail::StepFetchProfile() {
    SessionLog("Fetch player profile.", true, false);
    if (m_profileManager) {
        m_profileManager->Initialise();
        m_profileManager->RefreshProfileList();
    }
    RegisterLocalPlayers();
    return true;
}
bool CRustpail::StepStartMenus() {
    if (!m_gameUI) return true;
    m_gameUI->Boot();
    GameSetup_WriteBool(SettingKeys::political_disclaimer(), m_pedSubstitution);
    return true;
}
bool CRustpail::StepLoadLegal() {
    if (m_gameUI) m_gameUI->LoadPackage(kQvLegalPackage);
    return true;
}

bool CRustpail::StepLoadFrontEnd() {
    if (!m_gameUI) return true;
    // A package that fails to load is reported by the menus' script layer; the others still load.
    for (const char* package : kQvFrontEndPackages) m_gameUI->LoadPackage(package);
    return true;
}
bool CRustpail::StepLoadShaders() {
    // The effect scripts register the shader effects that materials bind to; the two default materials
    // are made right after them, since they name effects of those scripts. A script that fails is
    // reported by the script layer, and start-up goes on.
    qv_Graphics_LoadEffectScripts();
    if (!qv_Material_GetDefault()) qv_Material_CreateDefaults();
    // The archive block stays with the application for the run: the archive is mounted from it in place.
    m_shaderArchive.clear();
    std::size_t size = 0;
    if (void* data = qv_LoadFile(kQvShaderArchive, &size, false)) {
        m_shaderArchive.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        qv_Mem_Free(data);
    }
    // The renderer's shader cache reads the blobs from the mounted archive and learns every shader's digest
    // from its hash list; without the archive the provider knows no name.
    qv_Content_LoadShaderArchiveFromMemory(m_shaderArchive.empty() ? nullptr : m_shaderArchive.data(), m_shaderArchive.size());
    return true;
}

bool CRustpail::StepEnterFrontEnd() {
    // The front end starts once the images asked for so far have arrived.
    if (qv_AsyncImageLoader_IsBusy()) return false;
    SetFrameInterval();
    SessionLog("Game:Startup left.", true, false);
    // The soundtrack's request 0: the start-up's music gives way to the menus' playlist.
    if (m_gameAudio) m_gameAudio->GetMusicPlayer().SetState(QV::qvMusicPlayer::kPlaying);
    // An automated run that names a race boots into it: message 2 without a front end.
    if (m_autoTasks && !IsQuitRequested() && m_autoTasks->ApplyGameSettings()) {
        PostMessage(kGameMessageStartRace);
    } else if (!IsQuitRequested() && m_stateFactory.makeFrontEnd) {
        m_currentState = m_stateFactory.makeFrontEnd(true);
    }
    if (m_content) m_content->EndPreloadSet(kQvStartupPreloadSet);
    qv_Splash_Release();
    return true;
}

bool CRustpail::StepMarkDownloadsDone() {
    MarkStreamingComplete();
    return true;
}

// ---- Localisation, players and models -----------------------------------------------------------------

void CRustpail::SetUpLocalisation() {
    std::vector<int> languages;
    for (const char* code : kQvSupportedLanguageCodes) languages.push_back(qv_LanguageFromCode(code));
    qv_Locale_SetSupportedLanguages(languages);
    const std::string country = m_config ? m_config->ReadString("localisation.country") : std::string();
    const std::string language = m_config ? m_config->ReadString("localisation.language") : std::string();
    // A language outside the list becomes the default, English.
    qv_Locale_SetCountryAndLanguage(qv_CountryFromCode(country.c_str()), qv_LanguageFromCode(language.c_str()));
    if (!m_stringTable) m_stringTable = std::make_unique<QV::StringTable>();
    // The game's texts: the binary string file of the language, else the spreadsheet. A missing file is
    // logged by the table, and the game runs with the tags as they are.
    m_stringTable->AddStringFile(false, kQvTextFile);
    m_stringTable->ApplyCurrentLanguage();
}

void CRustpail::SetWindowNameFromTitle() {
    const std::u16string* title = nullptr;
    if (!m_stringTable || !m_stringTable->FindString(kQvTitleTag, &title) || !title) return;
    qv_Window_SetName(Startup_CutUtf8(qv_WStringToUTF8(*title), kQvWindowNameBytes).c_str());
}

void CRustpail::RecordPersistentModels() {
    m_persistentModels.clear();
    qv_Model_ForEachLoaded(
        [](QV::Model* model, void* user) -> void* {
            static_cast<std::vector<std::string>*>(user)->emplace_back(model->GetName());
            return nullptr;
        },
        &m_persistentModels);
}

void CRustpail::CheckPersistentModels() {
    struct Visit {
        const std::vector<std::string>* persistent;
        std::vector<std::string> found;
    } visit{&m_persistentModels, {}};
    qv_Model_ForEachLoaded(
        [](QV::Model* model, void* user) -> void* {
            auto* v = static_cast<Visit*>(user);
            const char* name = model->GetName();
            for (const std::string& kept : *v->persistent)
                if (strcasecmp(kept.c_str(), name) == 0) return nullptr;
            v->found.emplace_back(name);
            return nullptr;
        },
        &visit);
    if (visit.found.empty()) return;
    qv_Log("ERROR: Models still persistent");
    for (const std::string& name : visit.found) qv_Log("-> %s", name.c_str());
}
