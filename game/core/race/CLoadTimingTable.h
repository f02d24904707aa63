// CLoadTimingTable: the timing of a race's load, module by module, so that the loading screen can show one
// overall percentage and the session log can show where the time went. The race owns the table for its
// life; the race's set-up, the track and the level set-up manager time their steps in it by module index
// (the list below, in order). A module is timed as a whole (BeginModule/EndModule) or through its entries
// (one per item loaded: its progress then comes from the entries alone).
//
// The every-time modules (35 to 45) belong to the set-up that runs before every race session and are
// cleared before it; the others keep their figures for the race's life.
//
// Times are 32-bit microsecond counts of the engine timer: a step longer than about 35 minutes wraps.
//
// Threads: the race's set-up steps run as jobs on workers while the main thread reads the overall figure
// for the loading screen: every operation takes the table's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"

struct CLoadTimingEntry {
    std::int32_t start = 0;  // 0 while not running
    std::int32_t total = 0;
    bool done = false;
};

struct CLoadTimingModule {
    const char* name = "";
    std::int32_t weight = 1;
    std::int32_t progress = 0;  // percent
    std::int32_t start = 0;
    std::int32_t total = 0;
    bool done = false;
    std::vector<CLoadTimingEntry> entries;
};

// The module indices the callers time.
enum LoadTimingModuleIndex : int {
    kLoadAudioEngine = 0,
    kLoadSetupVT = 1,
    kLoadCrashSoundsManager = 4,
    kLoadTrackLump = 5,
    kLoadTrackMisc = 6,
    kLoadTrackModuleSubstance = 7,
    kLoadTrackUmbraSetup = 8,
    kLoadTrackEnvironment = 9,
    kLoadTrackModuleLevel = 10,
    kLoadTrackModulePowerup = 11,
    kLoadTrackModuleAudio = 12,
    kLoadTrackScript = 13,
    kLoadTrackLevelScript = 14,
    kLoadTrackVideo = 15,
    kLoadTrackIntros = 16,
    kLoadTrackCustomSetup = 17,
    kLoadTrackPedFiles = 18,
    kLoadTrackAccessories = 19,
    kLoadPlayersOnceLoad = 22,
    kLoadPlayersOnceGraphicalDriver = 23,
    kLoadPlayersOnceNetworkSetup = 24,
    kLoadPlayersOnceTrailers = 25,
    kLoadHud = 27,
    kLoadMaterialManager = 28,
    kLoadSplashEffectManager = 29,
    kLoadTutorialManager = 31,
    kLoadFirstEveryTime = 35,
    kLoadCollectiblesET = 35,
    kLoadTrackET = 36,
    kLoadPedManagerET = 37,
    kLoadAudioET = 38,
    kLoadDynamicsManagerET = 40,
    kLoadPowerUpManagerET = 42,
    kLoadWeaponsManagerET = 43,
    kLoadCrashSoundsET = 44,
    kLoadEveryTimeMT = 45,
    kLoadModuleCount = 46,
};

class CLoadTimingTable {
public:
    // Entry counts from this many on are reported as a count and the largest time.
    static constexpr std::size_t kReportEntryLimit = 50;

    CLoadTimingTable();

    void BeginModule(int index);
    void EndModule(int index);
    void SetEntryCount(int index, std::size_t count);
    void BeginEntry(int index, std::size_t entry);
    void EndEntry(int index, std::size_t entry);

    // The overall percentage: the weighted integer average of the modules' figures.
    std::int32_t GetProgress() const;
    // Clears modules 35 to 45 (their entries are kept, zeroed).
    void ResetEveryTimeModules();
    // One line per module, in index order.
    std::string BuildReport() const;
    // The report appended to the session log (time-stamped, without the memory figure).
    void WriteReport() const;
    // Frees every module's entries.
    void Release();

    std::size_t GetModuleCount() const;
    // A copy of the module; none for an index outside the table.
    std::optional<CLoadTimingModule> GetModule(int index) const;

private:
    CLoadTimingModule* Module(int index) QV_REQUIRES(m_lock);
    CLoadTimingEntry* Entry(int index, std::size_t entry) QV_REQUIRES(m_lock);

    mutable qvMutex m_lock;
    std::vector<CLoadTimingModule> m_modules QV_GUARDED_BY(m_lock);
};

// The current race's table, or null (no race, or a race without one).
CLoadTimingTable* LoadTiming_Current();

// Times one module of the current race's table for its scope (nothing without a table).
class LoadTimingScope {
public:
    explicit LoadTimingScope(int index);
    ~LoadTimingScope();
    LoadTimingScope(const LoadTimingScope&) = delete;
    LoadTimingScope& operator=(const LoadTimingScope&) = delete;

private:
    CLoadTimingTable* m_table;
    int m_index;
};

// Times one entry of a module of the current race's table for its scope (nothing without a table).
class LoadTimingEntryScope {
public:
    LoadTimingEntryScope(int index, std::size_t entry);
    ~LoadTimingEntryScope();
    LoadTimingEntryScope(const LoadTimingEntryScope&) = delete;
    LoadTimingEntryScope& operator=(const LoadTimingEntryScope&) = delete;

private:
    CLoadTimingTable* m_table;
    int m_index;
    std::size_t m_entry;
};
