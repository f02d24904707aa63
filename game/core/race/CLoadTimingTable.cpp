/*
 * Accumulates elapsed microseconds per load module and per entry, then turns them into one
 * percentage and a text report. The scope objects fetch the current race's table, begin a timing
 * when constructed and end the same one when destroyed. Module and Entry look up a slot with the
 * lock already held and give null for a bad index, which the timing calls ignore. SetEntryCount
 * therefore has to run before a module's entries are timed.
 */
#include "game/core/race/CLoadTimingTable.h"

#include "engine/system/time/qv_Timer.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"

#include <algorithm>
#include <sstream>

namespace {

// The position is the module index, so the order must follow LoadTimingModuleIndex:
// "CollectiblesET" is at 35, kLoadFirstEveryTime. A list that is too short still compiles and
// leaves null names at the end.
constexpr const char* kModuleNames[kLoadModuleCount] = {
    "AudioEngine",          "SetupVT",
    "WeaponManager",        "PowerupManager",
    "CrashSoundsManager",   "TrackLoadLump",
    "TrackLoadMisc",        "TrackModuleSubstance",
    "TrackUmbraSetup",      "TrackLoadEnvironment",
    "TrackModuleLevel",     "TrackModulePowerup",
    "TrackModuleAudio",     "TrackLoadScript",
    "TrackLevelScript",     "TrackLoadVideo",
    "TrackLoadIntros",      "TrackCustomSetup",
    "TrackPedFiles",        "TrackLoadAccessories",
    "TrackNodeRoute",       "PedManager",
    "PlayersOnceLoad",      "PlayersOnceGraphicalDriver",
    "PlayersOnceNetworkSetup", "PlayersOnceTrailers",
    "PlayersOnce_MT",       "HUD",
    "MaterialManager",      "SplashEffectManager",
    "InGamePicker",         "TutorialManager",
    "TutorialManagerMT",    "GameBalancingManMT",
    "GameRulesOnceMT",      "CollectiblesET",
    "TrackET",              "PedManagerET",
    "AudioET",              "PlayerManagerET",
    "DynamicsManagerET",    "SubstancePreloadET",
    "PowerUpManagerET",     "WeaponsManagerET",
    "CrashSoundsET",        "EveryTimeMT",
};

// The engine timer cut to the table's 32-bit microsecond counts (differences stay right across a wrap).
std::int32_t Now() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(qv_Timer_GetMicroseconds())); }

// The subtraction is unsigned because signed overflow is undefined. With start 2147483000 and 1000
// microseconds gone, Now() reads -2147483296 and the result is still 1000.
std::int32_t Elapsed(std::int32_t start) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Now()) - static_cast<std::uint32_t>(start));
}

// Whole milliseconds as seconds.
float Seconds(std::int32_t microseconds) { return static_cast<float>(microseconds / 1000) * 0.001f; }

}  // namespace

CLoadTimingTable::CLoadTimingTable() {
    qvLockGuard hold(m_lock);
    m_modules.resize(kLoadModuleCount);
    for (int i = 0; i < kLoadModuleCount; ++i) m_modules[static_cast<std::size_t>(i)].name = kModuleNames[i];
}

std::size_t CLoadTimingTable::GetModuleCount() const {
    qvLockGuard hold(m_lock);
    return m_modules.size();
}

CLoadTimingModule* CLoadTimingTable::Module(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < m_modules.size() ? &m_modules[static_cast<std::size_t>(index)] : nullptr;
}

std::optional<CLoadTimingModule> CLoadTimingTable::GetModule(int index) const {
    qvLockGuard hold(m_lock);
    // Copied under the lock, so the caller can read the entries even after another thread resizes
    // or frees them.
    if (index < 0 || static_cast<std::size_t>(index) >= m_modules.size()) return std::nullopt;
    return m_modules[static_cast<std::size_t>(index)];
}

// The pointer is good only while the lock is held, since SetEntryCount and Release can reallocate
// or free the entries.
CLoadTimingEntry* CLoadTimingTable::Entry(int index, std::size_t entry) {
    CLoadTimingModule* module = Module(index);
    return module && entry < module->entries.size() ? &module->entries[entry] : nullptr;
}

void CLoadTimingTable::BeginModule(int index) {
    qvLockGuard hold(m_lock);
    if (CLoadTimingModule* module = Module(index)) module->start = Now();
}

void CLoadTimingTable::EndModule(int index) {
    qvLockGuard hold(m_lock);
    CLoadTimingModule* module = Module(index);
    if (!module) return;
    // Repeated timings add up: a begin at 1000 and an end at 4000 add 3000 to the earlier total.
    // BeginModule must come first, because a start of 0 would add the timer's whole count.
    module->total += Elapsed(module->start);
    module->start = 0;
    module->done = true;
    // The cap keeps a module that ends twice at 100 instead of 200.
    module->progress = std::min(module->progress + 100, 100);
}

void CLoadTimingTable::SetEntryCount(int index, std::size_t count) {
    qvLockGuard hold(m_lock);
    // Entries below the new count keep their timings; a smaller count drops the rest.
    if (CLoadTimingModule* module = Module(index)) module->entries.resize(count);
}

void CLoadTimingTable::BeginEntry(int index, std::size_t entry) {
    qvLockGuard hold(m_lock);
    if (CLoadTimingEntry* e = Entry(index, entry)) e->start = Now();
}

void CLoadTimingTable::EndEntry(int index, std::size_t entry) {
    qvLockGuard hold(m_lock);
    CLoadTimingEntry* e = Entry(index, entry);
    if (!e) return;
    e->total += Elapsed(e->start);
    e->start = 0;
    e->done = true;
    // Module cannot give null here, as Entry has just found the same index under the same lock.
    Module(index)->total += e->total;
}

std::int32_t CLoadTimingTable::GetProgress() const {
    qvLockGuard hold(m_lock);
    std::int64_t sum = 0;
    std::int64_t weights = 0;
    for (const CLoadTimingModule& module : m_modules) {
        std::uint32_t percent = static_cast<std::uint32_t>(module.progress);
        // Entries override the module's own progress: 1 done out of 3 gives 33 percent. Without
        // entries a module counts 0 until EndModule sets it to 100.
        if (!module.entries.empty()) {
            const auto done = static_cast<std::uint32_t>(
                std::count_if(module.entries.begin(), module.entries.end(), [](const CLoadTimingEntry& e) { return e.done; }));
            percent = done * 100u / static_cast<std::uint32_t>(module.entries.size());
        }
        sum += static_cast<std::int64_t>(percent) * module.weight;
        weights += module.weight;
    }
    // With every weight at 1, 23 finished modules out of 46 give 2300 / 46 = 50. The check avoids
    // a division by zero.
    return weights > 0 ? static_cast<std::int32_t>(sum / weights) : 0;
}

void CLoadTimingTable::ResetEveryTimeModules() {
    qvLockGuard hold(m_lock);
    for (int i = kLoadFirstEveryTime; i <= kLoadEveryTimeMT; ++i) {
        CLoadTimingModule& module = m_modules[static_cast<std::size_t>(i)];
        module.progress = 0;
        module.start = 0;
        module.total = 0;
        module.done = false;
        // Entries are blanked in place so their number survives: a module of 4 entries goes back
        // to 0 percent and needs no new SetEntryCount.
        for (CLoadTimingEntry& e : module.entries) e = CLoadTimingEntry{};
    }
}

std::string CLoadTimingTable::BuildReport() const {
    qvLockGuard hold(m_lock);
    std::ostringstream out;
    for (const CLoadTimingModule& module : m_modules) {
        // Seconds drops the part below a millisecond, so 1234999 microseconds are shown as 1.234.
        out << module.name << ": " << Seconds(module.total);
        if (!module.entries.empty()) {
            out << "  {";
            // 49 entries are listed one by one, 50 are summed up.
            if (module.entries.size() >= kReportEntryLimit) {
                std::int32_t largest = 0;
                for (const CLoadTimingEntry& e : module.entries) largest = std::max(largest, e.total);
                out << module.entries.size() << " entries, max time: " << Seconds(largest);
            } else {
                for (const CLoadTimingEntry& e : module.entries) out << Seconds(e.total) << ", ";
            }
            out << "}";
        }
        out << "\n";
    }
    return out.str();
}

void CLoadTimingTable::WriteReport() const {
    // BuildReport has released the lock by the time SessionLog runs, so slow logging does not hold
    // up the timing calls.
    if (IGameApplication* application = IGameApplication::GetInstance())
        application->SessionLog(BuildReport().c_str(), true, false);
}

void CLoadTimingTable::Release() {
    qvLockGuard hold(m_lock);
    // Swapping with an empty vector frees the storage, which clear() would keep. Afterwards
    // GetProgress falls back on each module's own progress.
    for (CLoadTimingModule& module : m_modules) std::vector<CLoadTimingEntry>().swap(module.entries);
}

CLoadTimingTable* LoadTiming_Current() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetLoadTimingTable() : nullptr;
}

// The table is looked up once and kept, so begin and end reach the same one even if the current
// race changes; it must outlive the scope.
LoadTimingScope::LoadTimingScope(int index) : m_table(LoadTiming_Current()), m_index(index) {
    if (m_table) m_table->BeginModule(m_index);
}

LoadTimingScope::~LoadTimingScope() {
    if (m_table) m_table->EndModule(m_index);
}

LoadTimingEntryScope::LoadTimingEntryScope(int index, std::size_t entry)
    : m_table(LoadTiming_Current()), m_index(index), m_entry(entry) {
    // An entry beyond the count set for the module is ignored here and again in the destructor.
    if (m_table) m_table->BeginEntry(m_index, m_entry);
}

LoadTimingEntryScope::~LoadTimingEntryScope() {
    if (m_table) m_table->EndEntry(m_index, m_entry);
}
