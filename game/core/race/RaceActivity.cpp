/*
 * Keeps process-wide tallies in one record: a fixed array of atomics indexed by the enumeration,
 * and a map of named counters under a mutex. Notes on the fixed counters take no lock, while each
 * use of the map holds the mutex. An out-of-range kind is ignored when noted and reads as 0.
 */
#include "game/core/race/RaceActivity.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

namespace {

struct RaceActivityRecord {
    std::array<std::atomic<std::int64_t>, kRaceActivityCount> counts{};
    std::mutex namedLock;
    std::map<std::string, std::int64_t> named;  // guarded by namedLock
};

// Built on the first call, which C++ makes safe even when several threads arrive at once.
RaceActivityRecord& Record() {
    static RaceActivityRecord record;
    return record;
}

// In the order of the enumeration.
constexpr const char* kRaceActivityNames[] = {
    "driver poses", "peds killed", "blood pools", "blood splats", "blood splatters", "hit effects", "scrape sparks",
    "impact marks", "skid marking frames", "crumples", "crash sounds", "hud position changes", "hud laps changes",
    "hud speed changes", "hud damage changes", "hud race order changes", "hud announcements", "powerups awarded",
    "powerups fired", "camera follow frames", "ped walk targets", "peds scared", "vehicles wrecked",
    "wreck explosions", "vehicles split", "dirt decals", "soot decals", "water splashes", "breakables broken",
};
// This checks the number of names, not their order: a kind inserted mid-enumeration needs its name
// at the same position, or later counters are logged under the wrong label.
static_assert(std::size(kRaceActivityNames) == kRaceActivityCount, "a name for every counter");

// kRaceActivityCount itself is refused, since it would index one past both arrays.
bool Valid(RaceActivity what) { return what >= 0 && what < kRaceActivityCount; }

}  // namespace

void RaceActivity_Note(RaceActivity what, std::int64_t n) {
    if (Valid(what)) Record().counts[static_cast<std::size_t>(what)].fetch_add(n, std::memory_order_relaxed);
}

std::int64_t RaceActivity_Get(RaceActivity what) {
    return Valid(what) ? Record().counts[static_cast<std::size_t>(what)].load(std::memory_order_relaxed) : 0;
}

// The reset is not one atomic step: a note made by another thread meanwhile may survive it or be
// wiped.
void RaceActivity_Reset() {
    RaceActivityRecord& record = Record();
    for (std::atomic<std::int64_t>& count : record.counts) count.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(record.namedLock);
    record.named.clear();
}

void RaceActivity_NoteNamed(const std::string& name, std::int64_t n) {
    RaceActivityRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.namedLock);
    // A name not seen before starts at 0, so its first note leaves exactly n.
    record.named[name] += n;
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep noting.
std::map<std::string, std::int64_t> RaceActivity_GetNamed() {
    RaceActivityRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.namedLock);
    return record.named;
}

const char* RaceActivity_Name(RaceActivity what) { return Valid(what) ? kRaceActivityNames[what] : "?"; }
