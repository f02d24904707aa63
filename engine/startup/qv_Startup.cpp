// Engine start-up and shut-down.
//
// Both sequences are written out as numbered steps, in their fixed order. A step whose service belongs to
// a library that comes later keeps its place as a "left out(<library>)" note, so the service slots in
// where it belongs when it lands; nothing stands in for it meanwhile.
#include "engine/startup/qv_Startup.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/qv_ContentState.h"
#include "engine/files/qv_FilesState.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/network/qv_DataDist.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_World.h"
#include "engine/debugging/qv_AssertDialog.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/debugging/qv_DebuggingState.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/startup/qv_StartupScripting.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_Mechanics.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/dynamics/simple/qv_DynSimpleObjectLua.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/files/io/qv_FileConsoleListing.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/files/sheets/qv_XmlSheetStringTable.h"
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"
#include "engine/graphics/data/console/qv_MiniConsoleServer.h"
#include "engine/graphics/data/debug/qv_MemoryDiagnosticsSources.h"
#include "engine/graphics/data/debug/qv_MemoryStats.h"
#include "engine/graphics/data/decal/qv_ModelRecord.h"
#include "engine/graphics/data/dent/qv_ModelDent.h"
#include "engine/graphics/data/draw2d/qv_ScreenFade.h"
#include "engine/graphics/data/debug/qv_2DEngineHooks.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageReport.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/render/qv_PolyLineDraw.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_BoneLumps.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/graphics/effects/qv_VfxImp.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_MouseTouch.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/qv_SystemState.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "platform/win32/qvWin_Cursor.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {
constexpr int kErrorNullArgument = 30;
constexpr const char* kDefaultDataRoot = "DATA";
constexpr const char* kDefaultLogFolder = "LOGS";
constexpr const char* kDefaultWindowName = "Ferrowood Games Application";
// The graphic system's presentation defaults.
constexpr std::uint32_t kPresentationFlag = 1;
constexpr std::uint32_t kPresentationCount = 5;

// The engine's own process-wide state: what start-up was given and made, and whether shut-down began.
struct EngineState {
    // Written on the main thread during start-up, before any reader can need them; read-only afterwards.
    char dataRoot[kQvDataRootMax + 1] = {};
    char windowName[kQvWindowNameMax + 1] = {};
    std::atomic<std::thread::id> mainThread{};
    std::atomic<void*> instance{nullptr};
    std::atomic<const char*> commandLine{nullptr};
    std::atomic<qvWindowPrehook> windowPrehook{nullptr};
    std::atomic<qvShutdownCallback> shutdownCallback{nullptr};
    std::atomic<bool> logOnExit{false};
    // Set when shut-down begins, so that quitting from the assert dialog runs it at most once.
    std::atomic<bool> shutdownBegun{false};
    // Created by the services stage, deleted by shut-down.
    std::unique_ptr<LogManager> logManager;
    // Created by the services stage (it registers itself as the singleton), deleted by shut-down.
    std::unique_ptr<qvAppLifeManager> appLifeManager;
};
EngineState g_engine;

void CopyCut(char* dst, std::size_t max_chars, const char* text) {
    QV_ASSERT_MSG(dst && text, "a text and room to copy it into");
    std::size_t n = 0;
    for (; n < max_chars && text[n] != '\0'; ++n) dst[n] = text[n];
    dst[n] = '\0';
}

bool HasText(const char* text) { return text && text[0] != '\0'; }

// Makes a folder and every missing folder above it through the file layer; existing ones are kept.
void MakeFolderPath(const std::string& path) {
    for (std::size_t end = path.find_first_of("/\\", 1);; end = path.find_first_of("/\\", end + 1)) {
        qv_MakeFolder(path.substr(0, end).c_str());
        if (end == std::string::npos) return;
    }
}

// The console's "qv_MungeFiles": profile 1, both records.
int MungeDataFolder() {
    return qv_ShortNames_ProcessTree(g_engine.dataRoot, 1, kQvShortNamesSummary | kQvShortNamesChangeFiles);
}

// The console's "qv_Video": the adapter, driver and mode of the open display.
const char* DriverText(std::uint32_t type) {
    switch (type) {
        case QVD3D_DRIVER_TYPE_HARDWARE: return "Hardware";
        case QVD3D_DRIVER_TYPE_WARP: return "WARP";
        case QVD3D_DRIVER_TYPE_REFERENCE: return "Reference";
        default: return "Unknown";
    }
}
bool ConsoleVideoInfo(qvConsoleVideoInfo* out) {
    qvVideoAdapterDetails adapter;
    if (qv_Display_GetVideoAdapterDetails(&adapter) != 0) return false;
    out->adapter = qv_WStringToUTF8(adapter.description);
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        const QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
        out->driver = DriverText(device ? device->GetDriverType() : QVD3D_DRIVER_TYPE_UNKNOWN);
    }
    out->width = static_cast<int>(qv_Display_GetBackBufferWidth());
    out->height = static_cast<int>(qv_Display_GetBackBufferHeight());
    const qvImage* target = qv_Image_GetDefaultRenderTarget();
    const char* format = target ? qv_Image_HardwareFormatName(target) : nullptr;
    out->format = format ? format : "";
    return true;
}
// The console's "qv_ShowFPS": the debug font's scaled character cell.
bool ConsoleDebugFontCell(float* charWidth, float* lineHeight) {
    qvFont* font = qv_Font_GetDefault();
    if (!font || font->glyphCount == 0) return false;
    *charWidth = qv_Font_GetDefaultMonoWidth();
    *lineHeight = qv_Font_GetScaledLineHeight(font);
    return true;
}
constexpr qvConsoleDisplayHooks kConsoleDisplayHooks = {ConsoleVideoInfo,
                                                         ConsoleDebugFontCell,
                                                         qv_AR_CreateDiagnosticsPanel,
                                                         qv_AR_ClearDiagnosticsPanel,
                                                         qv_Console_GetPanelCell,
                                                         qv_Console_MeasureConsoleText};

bool GraphicsLockHeldByCaller() { return qv_Graphics_LockOwner() == std::this_thread::get_id(); }
void JobsGraphicsLock() { qv_Graphics_Lock(); }
constexpr qvJobsGraphicsLock kJobsGraphicsLock = {JobsGraphicsLock, qv_Graphics_Unlock, GraphicsLockHeldByCaller};

// ---- Start-up stages ------------------------------------------------------------------------------

int qv_Startup_Core(qvEngineInput* input) {
    QV_ASSERT_MSG(input, "the application's start-up record");
    // 1. The main thread is the one that starts the engine.
    g_engine.mainThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // 2. Job system with input->job_workers and input->job_queue_capacity. Its frame flip and immediate
    //    run hold the graphics lock, which the job system reaches through the entry installed here.
    qv_Jobs_SetGraphicsLock(&kJobsGraphicsLock);
    qv_Jobs_Init(input->job_workers, input->job_queue_capacity);
    // 3. Data root.
    CopyCut(g_engine.dataRoot, kQvDataRootMax, HasText(input->root_folder) ? input->root_folder : kDefaultDataRoot);
    // 4. Memory manager. On its first start it also takes the heap limit and reports the obsolete
    //    corruption size, and writes back the base alignment in force.
    qvMemInitBlock memory{};
    memory.alignment = input->alignment;
    memory.heap_limit = input->heap_limit;
    memory.temp_stack_size = input->temp_stack_size;
    memory.memory_corruption_size = input->memory_corruption_size;
    qv_Mem_Init(&memory);
    input->alignment = memory.alignment;
    //    Until the application registers the game's own size classes from its pool list, small
    //    requests go to the engine's default set (the list replaces it).
    qv_Mem_AddDefaultSmallBlockPools();
    // 5. Effects system globals reset.
    qv_VFX_ResetGlobals();
    // 6. The wide-string pool's two pools.
    //    left out(debugging): the stack back-trace recorder's two tables cleared: nothing describes what
    //    records into them, so no such tables exist to clear.
    qv_WString_PoolInit();
    // 7. Action-replay recorder reset; the frame tick's mechanics slot and record switch go to it.
    qv_AR_Construct();
    qv_BoneLumps_ResetState();
    ModelRecord::ResetTypes();
    qv_Mechanics_InstallFrameHooks();
    // 8. File layer: the disk call-back table installed, the 1024 file slots cleared, the working
    //    directory saved.
    qv_File_Init();
    //    The string table reads its files through the file layer, and its spreadsheets through the
    //    XML spreadsheet reader.
    qv_XmlSheet_InstallStringTableIO();
    // 9. The content system, with input->content_io_threads I/O threads. Its lump animations advance in
    //    the system's clocks step.
    qv_Content_Init(input->content_io_threads);
    //    Every frame's clocks step advances the lump animation players.
    qv_LumpAnimations_InstallFrameHook(true);
    //    Model files: the lump code loads and saves models, and reads "MODL" chunks, through them. The
    //    content library's record starts from its values before start-up (the models' counters with it).
    qv_Content_ResetState();
    qv_GraphicsData_Startup();
    //    The virtual-texturing manager lives as long as the graphics system: the renderer, the materials and
    //    the race's level set-up reach it; it stays disabled until a level sets it up.
    qv_Vt_CreateManager();
    qv_2D_Reset();
    qv_Fade_Reset();
    //    The job timeline draws its frame through the 2D layer.
    qv_2D_InstallEngineHooks();
    //    Poly-lines hung in a scene draw through the renderer's poly-line display.
    qv_PolyLine_InstallDisplay();
    // 10. Class-factory registry and named-object map.
    QV::ClassFactory::CreateRegistries();
    // 11. Developer console: cleared, then its built-in commands registered; its folder listing
    //     searches through the file layer.
    qv_Console_Init();
    qv_Console_SetFolderListing(qv_File_GetConsoleListing());
    //     "qv_MungeFiles" shortens the names under the data folder, and only there.
    qv_ShortNames_SetDataRoot(g_engine.dataRoot);
    qv_Console_SetMungeFilesHook(MungeDataFolder);
    //     "TexDump" writes the image library's texture report.
    qv_Console_SetTexDumpHook(qv_TextureReport_ConsoleCommand);
    //     "qv_GPUMon" switches the graphics memory overlay.
    qv_Console_SetGpuMonitorHook(qv_MemoryStats_SetMonitor);
    //     "qv_Video", "qv_ShowFPS", "qv_ShowAR" and "qv_HideAR" reach the display, its debug font and the
    //     action replay's diagnostics panel.
    qv_Console_SetDisplayHooks(&kConsoleDisplayHooks);
    // 12. Replay staging buffers and frame ring from input->replay_chunk_bytes and input->replay_frames,
    //     unless the recorder is already set up. Its result is not a start-up failure: without a ring
    //     the game simply records nothing.
    if (input->replay_frames != 0 && !qv_AR_IsInitialised()) {
        qv_AR_Initialise(input->replay_chunk_bytes, input->replay_frames);
    }
    return 0;
}

int qv_Startup_Simulation(qvEngineInput* input) {
    QV_ASSERT_MSG(input, "the application's start-up record");
    // 1. Image library marked open (its switches and error code reset). The clocks run from here on,
    //    reset so that the game clock starts at 0 and the frame clock at 30.
    qv_ImageMaps_Open();
    // The thread that starts the engine drives the graphics device and runs its deferred work.
    qv_PendingWork_Reset(std::this_thread::get_id());
    //    The font system belongs to that thread too; its queued builds run in the deferred work.
    qv_Font_InitSystem();
    //    Models queued for their vertex buffers get them in the deferred work too.
    qv_ModelRenderBuffers_InstallDeferredCreator();
    qv_Time_SetClocksRunning(true);
    qv_Time_ResetClocks();
    // 2. Frame-statistics table reset.
    qv_FrameStats_Reset();
    // 3. Frame pacing (mode 0 taken as 1) and interval, then the frame-rate statistics reset.
    qv_Time_SetFrameSync(input->frame_sync_mode, input->frame_interval);
    qv_FrameStats_ResetFPS();
    // 4. Random generator seeded from the calendar time and the microsecond timer, made current, and
    //    the script generator created.
    qv_Random_InitDefault();
    // 5. Unless input->no_dynamics: the "DENT" replay session type registered with the model dents'
    //    size and playback callbacks (only when the recorder is set up).
    if (!input->no_dynamics) qv_Dent_RegisterRecordType();
    // 6. left out(graphics/render): the animated-object list lock of the per-frame layer: nothing
    //    describes an animated object or puts one on that list, so the per-frame layer keeps none.
    // 7. Effects system started with the block: the VFX memory (the replay chunk size) and the two pool
    //    sizes.
    qvVFXStartParameters effects;
    effects.vfxMemory = input->replay_chunk_bytes;
    effects.instancePoolSize = input->effects_size_a;
    effects.tendrilPoolSize = input->effects_size_b;
    qv_VFX_Init(effects);
    //    The scripts' VFX object: the instance library owns it; scripts reach it as "CVfxImp".
    auto* scripts = new CVfxImp();
    qv_InstanceLibrary_Register(CVfxImp::kLuaTypeName, scripts);
    qv_VFX_SetScriptObject(scripts);
    // 8. Navigation: its node pools, and the obstacle queues marked for discarding.
    qv_Nav_StartUp();
    return 0;
}

int qv_Startup_Services(qvEngineInput* input) {
    QV_ASSERT_MSG(input, "the application's start-up record");
    // 1. Keyboard translation tables.
    qv_Input_SetDefaultCharTables();
    // 2. The engine is running from here on.
    qv_Engine_SetRunning(true);
    // 3. Unless input->no_dynamics: physics and dynamics started; a non-zero code ends start-up with it.
    if (!input->no_dynamics) {
        if (const int code = qv_Dynamics_Startup()) return code;
        //    The diagnostics mark the lines written while the world re-simulates a network rewind.
        qv_Diagnostics_SetResimulationQuery(qv_Physics_IsRewinding);
    }
    // 4. Log manager, with its folder.
    g_engine.logManager = std::make_unique<LogManager>();
    g_engine.logManager->SetLogFolder(HasText(input->root_folder) ? input->root_folder : kDefaultLogFolder);
    //    The folder is made when missing (on a first run there is none), so that the logs are written.
    MakeFolderPath(g_engine.logManager->GetLogFolder());
    //    The system log: "SystemLog.txt" in that folder.
    if (QV::IDebugLog* system_log = g_engine.logManager->CreateDebugLog(LogManager::LOG_FILE, "SystemLog", 2))
        system_log->Write("Logging system initialised", 2);
    // 5. Cursor display count raised or lowered once.
    qvWin_ShowCursor(input->show_cursor != 0);
    // 6. Unless input->no_audio, the audio system with input->audio_channels (0 taken as 64) and
    //    input->audio_memory. Without a sound device it runs on the no-sound output.
    qv_Startup_CreateAudio(input);
    //    A movie's sound takes its speaker volumes from the game's audio set-up (once the game makes one).
    qv_Movie_SetSpeakerVolumeFill(&qv_GameAudioSetup_FillMovieVolumes);
    // 7. Application life manager. At its start the text input starts and is enabled (input shut-down
    //    disables and stops it again).
    g_engine.appLifeManager = std::make_unique<qvPlatform_AppLifeManager>();
    qv_TextInput_Start();
    // 8. The operating-system version check.
    if (input->check_os_version) qvPC_System_ReadVersion();
    return 0;
}

int RunStages(qvEngineInput* input) {
    if (int code = qv_Startup_Core(input)) return code;
    // Language and country from the user's default interface language.
    qv_Locale_InitFromSystem();
    qv_Startup_SetCallbacks(input);
    if (int code = qv_Startup_Platform(input)) return code;
    if (int code = qv_Startup_Simulation(input)) return code;
    return qv_Startup_Services(input);
}

// ---- Shut-down steps ------------------------------------------------------------------------------

void ShutdownBeforeQuitting() {
    if (qv_Engine_IsMainThread() && !g_engine.shutdownBegun.load(std::memory_order_relaxed)) qv_Engine_Shutdown();
}

void CallApplicationShutdown() {
    if (qvShutdownCallback callback = g_engine.shutdownCallback.load(std::memory_order_relaxed)) callback();
}

void DeleteLogManager() { g_engine.logManager.reset(); }

// Closes the script log. Nothing is ever launched at exit: when the application asked for the log at
// exit and something was written to it, its path is announced on standard error instead.
void CloseScriptLog() {
    void* file = qv_Log_GetFile();
    if (!file) return;
    bool written = false;
    if (g_engine.logOnExit.load(std::memory_order_relaxed)) written = qv_Log_GetFileIO().tell(file) > 0;
    const std::string path = qv_Log_GetFileName();
    qv_Log_CloseFile();
    if (written) {
        std::fprintf(stderr, "Script log written to %s\n", path.c_str());
        std::fflush(stderr);
    }
}
}  // namespace

int qv_Engine_Startup(qvEngineInput* input) {
    if (!input) return kErrorNullArgument;

    // Fatal errors raise from here on unless the application asks otherwise later.
    qv_SetContinueAfterError(false);
    // Quitting from the assert dialog shuts the engine down first, when it happens on the main thread.
    qv_Assert_SetQuitHook(ShutdownBeforeQuitting);

    // Start-up holds the graphics lock throughout, unless some thread already owns it.
    const bool took_graphics_lock = !qv_Graphics_LockIsOwned();
    if (took_graphics_lock) qv_Graphics_Lock();

    // The Lua layer's state starts afresh (a second start-up in one process finds it as the first did).
    qv_Lua_Startup();
    // Active-data service created and registered.
    // The scripting layer's hooks first: the service makes the shared Lua context through them. The
    // handle types' methods are filled in before that context registers the classes.
    qv_DynSimpleObject_InstallLuaMethods();
    qv_Startup_InstallScriptHooks();
    qv_Service_CreateActiveData();
    // The mini console server: the windows' owner and the engine's print service. The console panel's
    // banner names the application.
    if (!QV::CMiniConsoleServer::GetInstance()) new QV::CMiniConsoleServer();
    qv_Console_SetApplicationName(qv_Engine_GetWindowName());
    // Graphic-system service created and registered: the frame-flip thread is this one (the main thread),
    // the window's resize and full-screen messages reach its display, and the display open tells the touch
    // input when the screen changes.
    // The graphics device library's record starts from its values before start-up: the texture size
    // limits wait for the device (the largest side) and the application's settings (the cap), 2D drawing
    // waits for the display to open, and the transient vertex state starts empty. Before the service is
    // made: the service registers its renderer's vertex pools there.
    qv_GraphicsDevice_ResetState();
    // The makers go in before the service is made, which makes its parts with them: the pool of shadow
    // maps that local lights borrow, the renderer (right after its render device) and the post-process
    // system.
    qv_ShadowMapPool_InstallMaker();
    qv_Renderer_InstallMaker();
    qv_PostProcess_InstallDefaultMaker();
    QV::GraphicSystem::Get()->SetFrameFlipThread(std::this_thread::get_id());
    qv_Startup_ConfigureGraphicSystem();
    // Shaders are compiled and looked up for shader model 4.1: "vs_4_1", "gs_4_1", "ps_4_1".
    QV::GraphicSystem::Get()->GetRenderDevice()->SetShaderProfiles(kQvShaderProfileVertex41, kQvShaderProfileGeometry41,
                                                                   kQvShaderProfilePixel41);
    qv_GraphicSystem_InstallWindowHooks();
    // The system toolbox reads the video memory from the open display's adapter.
    qvPC_System_SetVideoMemorySource(qv_Display_ReadVideoMemory);
    qv_DefaultRenderTarget_Install();
    // After a display open the font system is set up if it is not yet (it is once per run; later opens
    // leave it as it is).
    qv_DisplayOpen_SetHooks({qv_Input_ResetTouchPoints, qv_Font_InitSystem, qv_Input_Init});
    // The input layer starts from its reset state, in the engine's frame and window hooks; then the
    // engine-wide pointer-input flag and the read-input-while-inactive flag (the inverse of
    // input->input_needs_focus).
    qv_Input_ResetState();
    qv_Control_ResetState();
    qv_Input_InstallEngineHooks();
    qv_Input_SetMouseTouchEmulation(input->pointer_input != 0);
    qv_TouchInputEnabled = input->pointer_input != 0;
    qv_Input_SetProcessWhileInactive(input->input_needs_focus == 0);
    // Per-thread COM start-up has no counterpart on this system.

    const int result = RunStages(input);

    if (took_graphics_lock) qv_Graphics_Unlock();
    return result;
}

void qv_Engine_Shutdown() {
    // The job system, the graphics device and the windows were made by the starting thread and are
    // stopped and destroyed by it.
    const std::thread::id starter = g_engine.mainThread.load(std::memory_order_relaxed);
    QV_ASSERT_MSG(starter == std::thread::id{} || starter == std::this_thread::get_id(),
                  "the engine is shut down by the thread that started it");
    g_engine.shutdownBegun.store(true, std::memory_order_relaxed);
    // 1. Lua script registry cleared: the global property groups and the script cache.
    qv_LuaGlobalProperties_Shutdown();
    qv_LuaScriptCache_Purge();
    // 2. Job system stopped.
    qv_Jobs_Shutdown();
    // 3. The mini console server deleted, with its windows.
    delete QV::CMiniConsoleServer::GetInstance();
    // 4. The application's shut-down callback.
    CallApplicationShutdown();
    // 5. The network data distribution stopped.
    qv_DataDist_Shutdown();
    // 6. The audio system destroyed (nothing when it never started).
    qv_Audio_Delete();
    // 7. left out(debugging): the debug-drawing object deleted: the debug drawing (qv_DebugLines) is free
    //    functions and makes no such object, so there is none to delete.
    // 8. Spline knot pool destroyed.
    qv_SplineKnot_DestroyPool();
    // 9. Action-replay memory diagnostics and recorder shut-down.
    qv_AR_PrintMemoryDiagnostics();
    //    The record types registered by the skinned figures and the decal models went with the recorder.
    qv_BoneLumps_ResetState();
    ModelRecord::ResetTypes();
    // 10. Effects system shut down: the VFX manager server destroyed (its manager unloads first) and the
    //     lump system no longer told of it, the global properties deleted; its replay records went with
    //     the recorder.
    qv_VFX_SetScriptObject(nullptr);
    qv_VFX_Shutdown();
    qv_VfxRec_ForgetSessionTypes();
    // 11. Physics and dynamics shut down (result ignored; nothing when they never started).
    qv_Diagnostics_SetResimulationQuery(nullptr);
    qv_Dynamics_Shutdown();
    // 12. Navigation shut down: its node pools destroyed.
    qv_Nav_ShutDown();
    // 13. Standard output flushed.
    std::fflush(stdout);
    // 14. Font system: the default font's image and glyph table released, the registries emptied.
    qv_Font_ShutdownSystem();
    // 15. Material system shared references released: the two default materials.
    qv_Material_ReleaseDefaults();
    // 16. Input devices shut down (the text input disabled and stopped with them); the control wrapper,
    //     which the game keeps to the end, goes with them while frees still count. The mouse's drawn
    //     pointer gives its image back first.
    qv_Mouse_ReleasePointer();
    qv_Input_RemoveEngineHooks();
    qv_Input_ResetState();
    qv_Control_ResetState();
    // 17. Graphics shut-down step: 2D commands still queued let go of their images before the image
    //     library closes; 2D drawing is unavailable from here on.
    //     The movies go first: the splash movie, the movie list and the data registry, with their images.
    qv_Movie_Reset();
    qv_Movie_SetSpeakerVolumeFill(nullptr);
    //     The image that wraps the back buffer goes with the images; the display keeps its back buffer.
    qv_DefaultRenderTarget_Release();
    qv_2D_RemoveEngineHooks();
    qv_PolyLine_RemoveDisplay();
    qv_2D_Reset();
    qv_Fade_Reset();
    qv_DisplayState_Reset();
    qv_DynamicVertices_Reset();
    //     Then, inside the graphic system's use bracket, every level of the graphics lock this thread still
    //     holds (a frame that never reached its submit) is let go.
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        qv_Graphics_UnlockAll();
    }
    // 18. Material manager deleted.
    qv_MaterialManager_Destroy();
    // 19. Image library closed and its image count reset; the image loader thread first, once its request
    //     in flight has completed.
    qv_AsyncImageLoader_Destroy();
    qv_ImageDecode_Shutdown();
    //     Images waiting for release give their references back through the postponed work's own step,
    //     under its exclusive bracket (no loader is left to queue more); the reset drops what remains.
    qv_Graphics_BeginExclusivePostponedWork();
    qv_Graphics_EndExclusivePostponedWork();
    qv_PendingWork_Reset(std::thread::id());
    qv_ImageMaps_Close();
    // 20. Working directory saved by the file layer restored.
    qv_File_RestoreWorkingFolder();
    // 21. Mounted WADs released and the callbacks they replaced restored; then the file layer shut down
    //     (its table stays, so the script log can still be closed below).
    qv_WAD_Shutdown();
    qv_File_Shutdown();
    // 22. Content system shut down until it reports finished; the lump life-cycle listener list released.
    //     Then the frame-statistics display hidden.
    //     The worlds go first, with the roots they made.
    qv_World_DestroyAll();
    qv_LumpAnimations_InstallFrameHook(false);
    while (!qv_Content_Shutdown()) std::this_thread::yield();
    QV::Lump::ClearLifeCycleListeners();
    qv_FrameStats_Hide();
    qv_JobTimeline_SetEnabled(false);
    // 23. Developer console shut down (its command thread stopped, its text freed). The memory overlay it
    //     may have switched on goes with it.
    qv_Console_Shutdown();
    qv_Console_SetGpuMonitorHook(nullptr);
    qv_Console_SetDisplayHooks(nullptr);
    qv_MemoryStats_SetMonitor(false);
    // 24. Active-data service deleted and removed from the service table.
    qv_Service_DeleteActiveData();
    qv_Startup_RemoveScriptHooks();
    // 25. Graphic-system service released, graphic system (and its render device) deleted and removed
    //     from the service table.
    //     The renderer goes with the graphic system, before its device: its world and lump listeners are
    //     removed and its device objects released (GraphicSystem's destruction).
    //     The virtual-texturing manager goes first (its agent job done, its page textures released).
    qv_Vt_DestroyManager();
    qv_DisplayOpen_SetHooks({nullptr, nullptr, nullptr});
    qv_GraphicSystem_RemoveWindowHooks();
    qvPC_System_SetVideoMemorySource(nullptr);
    QV::GraphicSystem::ClearUse();
    QV::GraphicSystem::Destroy();
    // The Lua layer's state emptied: no context or Lua state is left. The graphic system's effect-script
    // library held the last one, so this comes after it.
    qv_Lua_Shutdown();
    qv_TextureLimits_Reset();
    // 26. Text input stopped (its work strings go before their pool).
    qv_TextInput_Stop();
    // 27. The wide-string pool's two pools destroyed.
    qv_WString_PoolShutdown();
    // 28. Log manager deleted.
    DeleteLogManager();
    // 29. Script log closed.
    CloseScriptLog();
    // The file library's settings and hooks back to their values before start-up (the script key with
    // them), so that a second start-up in this process begins where the first did.
    qv_Files_ResetState();
    qv_ModelRenderBuffers_Uninstall();
    qv_MemoryDiagnostics_RemoveSources();
    qv_Content_ResetState();
    // 30. The effects' engine-wide flag cleared: VFX inactive (no level root) from here on.
    qv_VFX_Globals().active = false;
    // The application life manager goes while frees still count; its singleton reads null from here on.
    g_engine.appLifeManager.reset();
    // The core's and the debugging tools' records back to their values before start-up, while frees
    // still count (what they hold goes back to the heap). Nothing above uses them from here on; what
    // outlives the engine (the window, the script log, the memory manager) keeps its state.
    qv_System_ResetState();
    qv_Debugging_ResetState();
    // 31. Memory manager shut down: from here on every free is ignored.
    qv_Mem_Shutdown();
    // 32. The engine is no longer running.
    qv_Engine_SetRunning(false);
}

void qv_Startup_CreateAudio(const qvEngineInput* input) {
    if (input && !input->no_audio) qv_Audio_Create(true, input->audio_channels, input->audio_memory);
}

void qv_Startup_ConfigureGraphicSystem() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return;
    QV::Graphics::PresentationDefaults& defaults = use->GetDisplayTarget().GetPresentationDefaults();
    defaults.flag = kPresentationFlag;
    for (std::uint32_t& count : defaults.counts) count = kPresentationCount;
    defaults.swapChainFlag = defaults.flag;
    defaults.swapChainCount = defaults.counts[0];
}

int qv_Startup_SetCallbacks(const qvEngineInput* input) {
    if (!input) return 0;
    g_engine.windowPrehook.store(input->window_prehook, std::memory_order_relaxed);
    qv_Window_SetPreHook(input->window_prehook);
    g_engine.shutdownCallback.store(input->shutdown_callback, std::memory_order_relaxed);
    return 0;
}

int qv_Startup_Platform(const qvEngineInput* input) {
    QV_ASSERT_MSG(input, "qv_Startup_Platform needs its input");
    g_engine.instance.store(input->instance, std::memory_order_relaxed);
    if (input->commandLine) g_engine.commandLine.store(input->commandLine, std::memory_order_relaxed);
    CopyCut(g_engine.windowName, kQvWindowNameMax, HasText(input->title) ? input->title : kDefaultWindowName);
    // The game window takes its class instance and title from here when the display creates it.
    qv_Window_SetInstance(input->instance);
    qv_Window_SetName(g_engine.windowName);
    qv_Timer_Init();
    return 0;
}

void qv_Startup_SetLogOnExit() { g_engine.logOnExit.store(true, std::memory_order_relaxed); }
void qv_Startup_ClearLogOnExit() { g_engine.logOnExit.store(false, std::memory_order_relaxed); }
bool qv_Startup_GetLogOnExit() { return g_engine.logOnExit.load(std::memory_order_relaxed); }

std::thread::id qv_Engine_GetMainThreadId() { return g_engine.mainThread.load(std::memory_order_relaxed); }
bool qv_Engine_IsMainThread() { return qv_Engine_GetMainThreadId() == std::this_thread::get_id(); }
const char* qv_Engine_GetDataRoot() { return g_engine.dataRoot; }
const char* qv_Engine_GetWindowName() { return g_engine.windowName; }
void* qv_Engine_GetInstance() { return g_engine.instance.load(std::memory_order_relaxed); }
void qv_Engine_SetCommandLine(const char* commandLine) { g_engine.commandLine.store(commandLine, std::memory_order_relaxed); }
const char* qv_Engine_GetCommandLine() {
    const char* text = g_engine.commandLine.load(std::memory_order_relaxed);
    return text ? text : "";
}
qvWindowPrehook qv_Engine_GetWindowPrehook() { return g_engine.windowPrehook.load(std::memory_order_relaxed); }
qvShutdownCallback qv_Engine_GetShutdownCallback() { return g_engine.shutdownCallback.load(std::memory_order_relaxed); }
