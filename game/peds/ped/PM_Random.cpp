/*
 * Derives the generator's seed for a step from a fixed base, an offset and the mechanics time, and
 * keeps a time-keyed map of past seeds. RecordSeed stores whatever seed is current when it is
 * called, so calling it before or after Reseed at the same time leaves a different entry.
 */
#include "game/peds/ped/PM_Random.h"

#include "engine/system/hash/qv_Hash.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"

#include <algorithm>
#include <climits>

PM_Random::PM_Random() { qv_RecordedObjects_Register(this); }

PM_Random::~PM_Random() { qv_RecordedObjects_Unregister(this); }

std::int32_t PM_Random::GetSeedAt(std::int32_t time) const {
    const auto it = m_history.find(time);
    return it == m_history.end() ? 0 : it->second;
}

void PM_Random::SetRecordFlag(int n) { qv_RecordedObjects_SetRecordFlag(n); }

void PM_Random::ClearRecordFlag(int n) { qv_RecordedObjects_ClearRecordFlag(n); }

void PM_Random::SetSeed(std::uint32_t value) {
    QV::Random::SetSeed(value);
    m_base = value;
}

std::uint32_t PM_Random::SeedFor(std::uint32_t base, std::uint32_t offset, std::int32_t time) {
    // Only the wrapped sum counts: base 5 with offset 2 gives the same seed as base 6 with offset
    // 1.
    const std::uint32_t start = base + offset;
    const std::uint32_t when = static_cast<std::uint32_t>(time);
    std::uint32_t hash = qvHash_NameSeed;
    // Byte by byte, least significant first, so the seed is the same on every machine.
    for (const std::uint32_t word : {start, when}) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (word >> shift) & 0xFFu;
            hash *= qvHash_FNV32Prime;
        }
    }
    return hash;
}

// Calls the engine's SetSeed directly, so m_base stays as it was and seeds do not chain from one
// another.
void PM_Random::Reseed(std::uint32_t offset) { QV::Random::SetSeed(SeedFor(m_base, offset, qv_Time_GetMechanicsMs())); }

void PM_Random::StoreSeed(std::int32_t time, std::int32_t seed) {
    // In 64 bits: a time near the bottom of the range must not wrap the cut-off round to the top.
    const std::int64_t oldest = static_cast<std::int64_t>(time) - std::int64_t{kHistorySteps} * qv_Time_GetMechanicsStepMs();
    // With a 10 ms step and time 5000 the cut-off is 3800: the entry at 3800 stays, the one at
    // 3790 goes.
    m_history.erase(m_history.begin(), m_history.lower_bound(static_cast<std::int32_t>(std::max<std::int64_t>(oldest, INT32_MIN))));
    m_history[time] = seed;
}

void PM_Random::RecordSeed() {
    const ICurrentRace* race = ICurrentRace::Get();
    if (!race || !race->IsInNetworkSession()) return;
    StoreSeed(qv_Time_GetMechanicsMs(), static_cast<std::int32_t>(GetSeed()));
}
