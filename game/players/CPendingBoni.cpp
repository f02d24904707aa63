/*
 * Holds bonus texts in a map sorted by text and releases them from the front, so the order of Add
 * calls has no effect on the order shown. A release and a successful Add both set the same release
 * time, against which UpdateAt detects a clock that has run backwards.
 */
#include "game/players/CPendingBoni.h"

#include "engine/system/time/qv_Time.h"
#include "game/players/CGamePlayer.h"

void CPendingBoni::Announce(const BonusEntry& entry) const {
    if (entry.kind != BonusEntry::kSilent) m_owner.AnnounceText(entry.text, entry.kind);
}

void CPendingBoni::Clear(bool silent) {
    if (!silent) {
        for (const auto& [text, entry] : m_entries) Announce(entry);
    }
    m_entries.clear();
    m_lastRelease = 0;
}

void CPendingBoni::Update() { UpdateAt(qv_Time_GetPrevFrameTimeMs()); }

void CPendingBoni::UpdateAt(std::int32_t now) {
    if (m_entries.empty()) return;
    // A clock gone back past the last release (a replay rewinding) releases nothing until it passes it.
    if (m_lastRelease != 0 && now - m_lastRelease < 0) return;
    m_lastRelease = now;
    const auto first = m_entries.begin();
    // Copied because the erase destroys the map's entry; the queue is already without it when the
    // owner is called.
    const BonusEntry entry = first->second;
    m_entries.erase(first);
    Announce(entry);
}

void CPendingBoni::Add(const BonusEntry& entry) { AddAt(entry, qv_Time_GetPrevFrameTimeMs()); }

void CPendingBoni::AddAt(const BonusEntry& entry, std::int32_t now) {
    // For a duplicate, the entry queued first keeps its kind and the release time stays as it was.
    if (!m_entries.emplace(entry.text, entry).second) return;
    m_lastRelease = now;
}

std::vector<std::u16string> CPendingBoni::GetTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& [text, entry] : m_entries) texts.push_back(text);
    return texts;
}
