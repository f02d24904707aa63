// CRustpail: the application object, the spine of the game.
//
// One exists per process (QV::Singleton). It owns every game-wide manager, the engine's start-up
// parameters, the session log and the start-up steps that bring the engine and the game up; lower game
// libraries reach it through IGameApplication. The process entry (GameMain) makes it on the engine heap,
// runs it (MainLoop: start-up, then saving on exit) and deletes it.
//
// Managers are created and deleted in two fixed orders, each kept as one table of rows
// (kManagerCreation, kManagerCleanup in CRustpail.cpp): a manager whose subsystem is not built yet keeps
// its row, empty, so that it lands in its place when it is.
//
// Threads: construction, destruction and the main-lane steps run on the main thread; SessionLog may be
// called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/startup/qv_Startup.h"
#include "engine/system/objects/qv_Singleton.h"
#include "game/app/VersionDisplay.h"
#include "game/core/CConfig.h"
#include "game/core/CSessionLog.h"
#include "game/core/IGameApplication.h"

namespace QV {
class ChunkInstaller;
class CXMLScriptContext;
class Random;
}  // namespace QV

// One row of the memory pool table: the request sizes it serves and the pool's growth.
struct MemoryPoolRange {
    std::int32_t fromSize = 0;
    std::int32_t toSize = 0;
    std::int32_t elementsPerBunch = 0;
    std::int32_t initialBunches = 0;
};

// The memory pool table the game reads at start-up.
inline constexpr const char* kQvMemoryPoolTable = "[SCRIPTS]\\AutoPools.xml";

class CRustpail : public IGameApplication, public QV::Singleton<CRustpail> {
public:
    // The application (IGameApplication::GetInstance gives the same object through its interface).
    using QV::Singleton<CRustpail>::GetInstance;

    // The job workers for a machine with that many logical processors: one fewer than the processors
    // when that is more than 2, else 2.
    static std::int32_t JobWorkersFor(int logicalProcessors);

    CRustpail(void* instance, const char* commandLine);
    ~CRustpail() override;
    CRustpail(const CRustpail&) = delete;
    CRustpail& operator=(const CRustpail&) = delete;

    // Start-up, then saving on exit.
    void MainLoop();

    // ---- IGameApplication ----
    void SessionLog(const char* text, bool stamp, bool memory) override { m_sessionLog.Write(text, stamp, memory); }
    CConfig* GetConfig() override { return m_config.get(); }
    bool IsBenchmarking() const override;
    bool SaveSettings() override;

    // Sets up the session log and the diagnostics folder from "dumplogs" (given, and its value).
    void SetUpSessionLog(bool dumplogsGiven, const std::string& value);
    CSessionLog& GetSessionLog() { return m_sessionLog; }

    // ---- Start-up steps (each returns true when finished) ----
    bool StepAllowDeactivation();
    bool StepStartEngine();
    bool StepReadCommandLine();
    bool StepStartPlatform();
    bool StepConfigureEngine();
    bool StepCreateGameObjects();
    bool StepStartAutomation();

    // Reads the memory pool table into the pool ranges (rows after the first with four integer cells).
    void LoadMemoryPoolTable(const char* path = kQvMemoryPoolTable);
    // Registers one pool per range as the size classes of its sizes.
    void CreateMemoryPools();

    // ---- State read by the game and by tests ----
    const qvEngineInput& GetEngineInput() const { return m_engineInput; }
    const std::string& GetCommandLine() const { return m_commandLine; }
    const std::string& GetConfigFileName() const { return m_configFileName; }
    bool GetWriteConfig() const { return m_writeConfig; }
    void SetWriteConfig(bool on) { m_writeConfig = on; }
    bool IsSavingEnabled() const { return m_savingEnabled; }
    void SetSavingEnabled(bool on) { m_savingEnabled = on; }
    bool GetUseArchives() const { return m_useArchives; }
    bool GetModsMode() const { return m_modsMode; }
    bool GetGameThreading() const { return m_gameThreading; }
    const std::string& GetNetworkDiagnostics() const { return m_networkDiagnostics; }
    bool GetPartialRewind() const { return m_partialRewind; }
    bool GetNoAutoWheelSpin() const { return m_noAutoWheelSpin; }
    bool GetPedSubstitution() const { return m_pedSubstitution; }
    const std::string& GetPedSubstitutionScript() const { return m_pedSubstitutionScript; }
    bool GetDontCullPhysicingPeds() const { return m_dontCullPhysicingPeds; }
    bool GetForceUpgradePowerups() const { return m_forceUpgradePowerups; }
    bool GetDumpCarArtStats() const { return m_dumpCarArtStats; }
    const std::string& GetDumpCarArtStatsName() const { return m_dumpCarArtStatsName; }
    std::int32_t GetPhysicalMemoryMB() const { return m_physicalMemoryMB; }
    bool Is64BitSystem() const { return m_64BitSystem; }
    const std::vector<MemoryPoolRange>& GetMemoryPoolRanges() const { return m_memoryPoolRanges; }
    VersionDisplay* GetVersionDisplay() const { return m_versionDisplay.get(); }
    QV::CXMLScriptContext* GetScriptContext() const { return m_scriptContext.get(); }
    QV::ChunkInstaller* GetChunkInstaller() const { return m_chunkInstaller.get(); }
    QV::Random* GetRandomSource() const { return m_random; }
    bool IsEngineStarted() const { return m_engineStarted; }
    // Asks the main loop to end (any thread, also a signal handler: one atomic store).
    void RequestQuit() { m_quit.store(true, std::memory_order_relaxed); }
    bool IsQuitRequested() const { return m_quit.load(std::memory_order_relaxed); }

private:
    // One row of a manager order: what it is and the member operation that creates or deletes it (null
    // while its subsystem is not built).
    struct ManagerRow {
        const char* name;
        void (CRustpail::*run)();
    };
    static const ManagerRow kManagerCreation[];
    static const ManagerRow kManagerCleanup[];

    void FillEngineInput();
    void CreateConfig();
    void CreateChunkInstaller();
    void DeleteScriptContext();
    void DeleteChunkInstaller();
    void DeleteVersionDisplay();
    void DeleteConfig();
    void ShutDownEngine();
    void RemoveMemoryPools();

    bool m_writeConfig = false;
    std::string m_configFileName;
    bool m_graphicsFrameEnabled = true;
    bool m_modsMode = false;
    bool m_savingEnabled = true;
    bool m_useArchives = true;
    std::unique_ptr<VersionDisplay> m_versionDisplay;
    QV::Random* m_random = nullptr;
    qvEngineInput m_engineInput{};
    std::unique_ptr<QV::CXMLScriptContext> m_scriptContext;
    std::unique_ptr<CConfig> m_config;
    std::atomic<bool> m_quit{false};
    std::unique_ptr<QV::ChunkInstaller> m_chunkInstaller;
    std::string m_networkDiagnostics;
    bool m_partialRewind = true;
    bool m_noAutoWheelSpin = false;
    bool m_pedSubstitution = false;
    std::string m_pedSubstitutionScript;
    bool m_dontCullPhysicingPeds = false;
    bool m_forceUpgradePowerups = false;
    bool m_gameThreading = false;
    void* m_instance = nullptr;
    std::vector<MemoryPoolRange> m_memoryPoolRanges;
    bool m_64BitSystem = false;
    std::int32_t m_physicalMemoryMB = 0;
    CSessionLog m_sessionLog;
    bool m_dumpCarArtStats = false;
    std::string m_dumpCarArtStatsName;
    std::string m_commandLine;
    bool m_engineStarted = false;
};
