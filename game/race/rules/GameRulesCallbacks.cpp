// The game rules' delayed callbacks (GameRulesCallbacks.h).
#include "game/race/rules/GameRulesCallbacks.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "engine/system/diag/qv_Assert.h"

// Keeps script callbacks by creation time and finds them again by due time. Create stores the
// record in one multimap and a pointer to it in the other, FireDue looks up through the pointers,
// and DropCreatedAfter takes entries out of both. The pointers hold because multimap nodes stay
// put until erased.
std::int32_t CGameRulesCallbacks::DueTime(std::int32_t delay, std::int32_t now) {
    // Adding 39 before the division rounds a positive sum up: delay 50 at time 100 gives 189 / 40
    // = 4, so 160.
    const std::int64_t due = (static_cast<std::int64_t>(delay) + now + (kGrainMs - 1)) / kGrainMs * kGrainMs;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(due, INT32_MIN, INT32_MAX));
}

const GameRulesCallback& CGameRulesCallbacks::Create(std::int32_t delay, std::string function, std::int32_t playerId,
                                                     const CZorvProperty& value, std::int32_t now) {
    GameRulesCallback record;
    record.function = std::move(function);
    record.playerId = playerId;
    record.value = value;
    record.created = now;
    record.due = DueTime(delay, now);
    // Equal keys keep their order of insertion, so both indexes keep the order of creation.
    const auto made = m_byCreation.emplace(now, std::move(record));
    m_byDue.emplace(made->second.due, &made->second);
    return made->second;
}

void CGameRulesCallbacks::FireDue(std::int32_t now, const std::function<void(const GameRulesCallback&)>& fire) const {
    std::vector<GameRulesCallback> due;
    const auto [first, last] = m_byDue.equal_range(now);
    // Whole records are copied, so a fire that changes either multimap cannot disturb the loop
    // below.
    for (auto it = first; it != last; ++it) due.push_back(*it->second);
    for (const GameRulesCallback& callback : due) fire(callback);
}

void CGameRulesCallbacks::DropCreatedAfter(std::int32_t time) {
    for (auto it = m_byCreation.upper_bound(time); it != m_byCreation.end();) {
        const GameRulesCallback* record = &it->second;
        const auto [first, last] = m_byDue.equal_range(record->due);
        for (auto entry = first; entry != last; ++entry) {
            // Several callbacks can share a due time, so the address tells which entry belongs to
            // this record.
            if (entry->second != record) continue;
            m_byDue.erase(entry);
            break;
        }
        // The record goes after its index entry, which was found through the record's due time and
        // would otherwise be left dangling.
        it = m_byCreation.erase(it);
    }
}

void CGameRulesCallbacks::Validate() const {
    QV_ASSERT(m_byDue.size() == m_byCreation.size());
    for (const auto& [due, record] : m_byDue) {
        QV_ASSERT(record && record->due == due);
        const auto [first, last] = m_byCreation.equal_range(record->created);
        // An init-capture: clang 14 cannot capture a structured binding.
        QV_ASSERT(std::any_of(first, last, [held = record](const auto& entry) { return &entry.second == held; }));
    }
}
